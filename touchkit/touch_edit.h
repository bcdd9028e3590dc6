#pragma once

#include "touchkit/choice_grid.h"
#include "touchkit/choice_grid_layout.h"
#include "touchkit/touch_enable_group.h"
#include "touchkit/touch_events.h"
#include "touchkit/touch_panel.h"
#include "touchkit/value_field_logic.h"

#include <QPointer>
#include <functional>

class QLineEdit;
class QPainter;
class QTimer;
class TKeyboardForm;
class TEditLengthLimit;

// Events of the value field.
using TChangeStringEvent = std::function<void(QObject* Sender, QString& Text)>;
using TDrawCellEvent = std::function<void(QObject* Sender, int Col, int Row, int Index, const QString& Text,
                                          const QRect& Rect, TGridDrawState State)>;

// The value field: a panel that shows one value of a parameter and lets the
// operator change it by touch. A choice field (ReadOnly) opens a grid of its
// items; a typed field opens the on-screen keyboard (touch-screen option on)
// or an edit box in place. A press held for one second, or the keyboard cell
// of the grid, switches a choice field to typing. It is configured from an
// items string ("header=" optional, items separated by "|", the attribute
// descriptor last), whose descriptor also filters keys and clamps values.
class TTouchEdit : public TTouchPanel, public TTouchGroupMember {
    Q_OBJECT
public:
    explicit TTouchEdit(QWidget* owner = nullptr);
    ~TTouchEdit() override;

    // ---- properties ----------------------------------------------------------
    QString Description() const { return FLogic.Description; }
    // Also the field's name in the notes about typed values, kept when an
    // items string without a header empties the description.
    void SetDescription(const QString& value) {
        FLogic.Description = value;
        if (!value.isEmpty()) FLogic.Name = value;
    }
    bool ReadOnly() const { return FLogic.ReadOnly; }
    void SetReadOnly(bool value) { FLogic.ReadOnly = value; }
    QString GetAttribute() const;
    void SetAttribute(const QString& value);
    bool DisableEdit = false;
    // At most this many columns in the choice grid (0: as many as the room
    // beside the field holds).
    int GridColumns = 0;
    bool CapsOnly() const { return FLogic.CapsOnly; }
    void SetCapsOnly(bool value) { FLogic.CapsOnly = value; }
    bool Sorted() const { return FLogic.Sorted; }
    void SetSorted(bool value) { FLogic.Sorted = value; }
    void SetEnabled(bool value) override;
    bool GetEnabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }
    // A colour set from outside becomes the field's normal colour.
    void SetColor(const QColor& value);
    void SetFontColor(const QColor& value);

    TNotifyEvent OnEdit;
    TChangeStringEvent OnBeginEdit;
    TChangeStringEvent OnEndEdit;
    TNotifyEvent OnChange;
    TDrawCellEvent OnDrawCell;
    TDrawCellEvent OnDrawOverCell;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // ---- value -----------------------------------------------------------------
    void SetItemsString(const QString& itemsString);
    QString GetItemsString() const { return FLogic.GetItemsString(); }
    void SetText(const QString& text);
    QString GetText() const;
    int GetItemIndex() const { return FLogic.ItemIndex(); }
    void SetItemIndex(int index);
    void SetValue(const QString& text, bool byIndex);
    QString ClampValue(const QString& text) const { return FLogic.ClampValue(text); }
    QString CheckChoiceValue(const QString& value, bool byIndex, int& count, QString& message, bool& corrected) const {
        return FLogic.CheckChoiceValue(value, byIndex, count, message, corrected);
    }
    QString CheckNumericValue(const QString& value, int& count, QString& message, bool& corrected) const {
        return FLogic.CheckNumericValue(value, count, message, corrected);
    }
    void SortItems() { FLogic.SortItems(); }
    const QStringList& Items() const { return FLogic.Items(); }
    TATTRIBUTES& Attributes() { return FLogic.Attributes(); }

    // For owner drawing: the text word-wrapped and centred in the rectangle on
    // the canvas being drawn, in the highlight colours when selected.
    void DrawCellText(const QRect& rect, const QString& text, TGridDrawState state);
    // The painter of the cell being drawn while OnDrawCell runs; null outside.
    QPainter* Canvas() const { return FCanvas; }

    // ---- operation -------------------------------------------------------------
    virtual void Change();
    void ShowChoiceGrid();
    void CloseChoiceGrid();
    // Opens the on-screen keyboard; with `firstKey` the keyboard starts with
    // that key typed over the text (a key typed on a keyboard into a field
    // that showed no edit box).
    void EditWithKeyboard(QChar firstKey = QChar(0));

    // The open grid, in-place edit and keyboard (null when none).
    TGrid* ChoiceGrid() const { return FGrid; }
    QLineEdit* InPlaceEdit() const { return FEdit; }
    TKeyboardForm* Keyboard() const { return FKeyboard; }
    bool Typing() const { return FLogic.Typing; }
    bool NoValue() const { return FLogic.NoValue(); }
    const TChoiceGridLayout& GridLayout() const { return FLayout; }
    // Whether the keyboard cell is part of the open grid.
    bool GridHasKeyboardCell() const { return FKeyboardCell; }

    // Whether the last thing typed into the field was refused because the
    // text would have grown past the field's character limit (the field
    // then holds what it held before); it lasts while the edit box or the
    // keyboard is opened again, until an edit is taken or SetText gives the
    // field another text.
    bool TypedPastLimit() const;

    // The message shown when a typed value cannot be kept.
    static QString NotStorableMessage() { return TValueFieldLogic::NotStorableMessage(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Click();
    void LongPressTick();
    void StopLongPress();
    void FocusChanged(QWidget* old, QWidget* now);
    void DoEnter();
    void DoExit();
    void OpenInPlaceEdit();
    // Handles a typed character; returns the key to type (0: none).
    QChar HandleKey(QChar key);
    // A character typed on a keyboard while the field shows no edit box:
    // typing begins with it (the in-place edit or the on-screen keyboard
    // opens with the key typed over the text) where the field takes typed
    // values. False where it does not (choices only, an owner's editor, a
    // key that types nothing).
    bool BeginTypingWith(QChar key);
    // Stores an operator's text unless the items string cannot hold it.
    bool CommitText(QString text);
    // Tells the operator when what he typed is taken as another value (its
    // step, its limits: ClampNote).
    void SayTaken(const QString& typed, const QString& taken);
    void GridCellClick(int column, int row);
    void GridDrawCell(QPainter& painter, int column, TGridDrawState state, const QRect& rect, int row);
    void SetOwnColors(const QColor& color, const QColor& fontColor);
    void ShowText();

    TValueFieldLogic FLogic;
    TEditLengthLimit* FLengthLimit = nullptr;
    QTimer* FTimer = nullptr;
    // When the press began (TickCount).
    int64_t FPressTick = 0;
    QPointer<TKeyboardForm> FKeyboard;
    QPointer<TGrid> FGrid;
    TChoiceGridLayout FLayout;
    bool FKeyboardCell = false;
    QColor FCellColor;
    QColor FSelectedColor;
    QColor FNormalColor;
    QColor FNormalFontColor;
    QLineEdit* FEdit = nullptr;
    QPainter* FCanvas = nullptr;
    bool FInside = false;  // the focus is on the field or its edit box
    bool FRefusedPastLimit = false;  // TypedPastLimit() once the edit is closed
};

// GetText of a value field as a plain routine; empty for anything else.
QString GetEditText(const QObject* object);
