/*
 * Implements the value field, a touch panel whose value is changed through one of three editors:
 * the on-screen keyboard form, an in-place QLineEdit, or a grid of choices. A left press starts a
 * 250 ms timer, and a release inside the field runs Click. Click picks the editor from ReadOnly,
 * the long-press Typing flag and the TouchScreenKeyboard option. Application-wide focus changes
 * drive DoEnter and DoExit: entering opens the in-place edit or highlights the field, and leaving
 * clamps, reports and commits the typed text. TEditLengthLimit and FRefusedPastLimit carry a
 * length refusal from one opening of an editor to the next.
 */
#include "touchkit/touch_edit.h"

#include "core/date_time.h"
#include "core/message_hook.h"
#include "core/sound_cue.h"
#include "core/touch_screen_keyboard.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_bitmaps.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QValidator>

// Keeps the in-place edit to the field's character limit without cutting
// anything: an edit that would leave the text longer than the limit, and
// longer than it was, is refused whole (a paste too long for the room left
// is not cut to fit), while a text already longer than the limit (stored
// before the limit applied) stays whole until the operator shortens it.
// It remembers whether the last edit was refused so (a look at the text
// as it stands, as when the edit loses the focus, is no edit), and carries
// a refusal from before the edit box opened until an edit is taken.
class TEditLengthLimit : public QValidator {
public:
    // Each textChanged, from typing or from setText, updates text_ so that validate can tell the
    // text as it stands from a proposed edit.
    explicit TEditLengthLimit(QLineEdit* edit) : QValidator(edit) {
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { text_ = text; });
    }
    void SetLimit(int limit) { limit_ = limit; }
    // An input equal to the current text leaves refused_ untouched, so a refusal carried in by
    // Carry survives focus-out checks. Any other input recomputes the flag from the new and old
    // lengths against limit_.
    State validate(QString& input, int&) const override {
        if (input == text_) return Acceptable;
        refused_ = !WithinLengthLimit(input.size(), text_.size(), limit_);
        return refused_ ? Invalid : Acceptable;
    }
    bool Refused() const { return refused_; }
    // Sets the refusal flag with no edit; OpenInPlaceEdit uses it to carry FRefusedPastLimit into
    // a newly opened edit box.
    void Carry(bool refused) { refused_ = refused; }

private:
    int limit_ = 0;
    QString text_;
    // Mutable because validate is a const override, yet it must record each verdict.
    mutable bool refused_ = false;
};

namespace {
// A press held for four ticks of 250 ms is a long press.
constexpr int LongPressInterval = 250;
// 4 × 250 = 1000 ms.
constexpr int64_t LongPressMs = 4 * LongPressInterval;
// Shared by DrawCellText and GridDrawCell, so owner-drawn and grid cells wrap and centre text the
// same way.
constexpr int CellTextFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
}  // namespace

TTouchEdit::TTouchEdit(QWidget* owner) : TTouchPanel(owner) {
    setFocusPolicy(Qt::StrongFocus);
    // The grid's cell and selection colours are taken from the application palette at
    // construction.
    FCellColor = QApplication::palette().color(QPalette::Button);
    FSelectedColor = QApplication::palette().color(QPalette::Highlight);
    // The panel's current colours become the normal colours that DoExit and SetEnabled restore.
    FNormalColor = GetColor();
    FNormalFontColor = GetFontColor();

    FEdit = new QLineEdit(this);
    FEdit->setFrame(false);
    // Parented to FEdit, so the validator goes away with the edit box.
    FLengthLimit = new TEditLengthLimit(FEdit);
    FEdit->setValidator(FLengthLimit);
    FEdit->hide();
    // The edit's key events pass through eventFilter first, which routes typed characters to
    // HandleKey.
    FEdit->installEventFilter(this);
    // textEdited fires only for user edits. With CapsOnly, lowercase input is replaced by its
    // uppercase form, and the caret is put back because setText moves it to the end.
    connect(FEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!FLogic.CapsOnly || text == text.toUpper()) return;
        const int caret = FEdit->cursorPosition();
        FEdit->setText(text.toUpper());
        FEdit->setCursorPosition(caret);
    });
    // FocusChanged filters these application-wide changes down to ones that enter or leave this
    // field.
    connect(qApp, &QApplication::focusChanged, this, &TTouchEdit::FocusChanged);
}

TTouchEdit::~TTouchEdit() {
    disconnect(qApp, &QApplication::focusChanged, this, &TTouchEdit::FocusChanged);
    // Frees a timer left running by a press that is still held.
    StopLongPress();
}

// ---- properties ------------------------------------------------------------------

QString TTouchEdit::GetAttribute() const { return FLogic.Attributes().GetText(TATTRIBUTES::Descriptor); }

void TTouchEdit::SetAttribute(const QString& value) { FLogic.Attributes().SetText(TATTRIBUTES::Descriptor, value); }

// Changes only the shown colours, leaving FNormalColor and FNormalFontColor as they are. The focus
// highlight and the disabled look use it so that DoExit and re-enabling can restore the normal
// colours.
void TTouchEdit::SetOwnColors(const QColor& color, const QColor& fontColor) {
    TTouchPanel::SetColor(color);
    TTouchPanel::SetFontColor(fontColor);
}

void TTouchEdit::SetColor(const QColor& value) {
    FNormalColor = value;
    TTouchPanel::SetColor(value);
}

void TTouchEdit::SetFontColor(const QColor& value) {
    FNormalFontColor = value;
    TTouchPanel::SetFontColor(value);
}

void TTouchEdit::SetEnabled(bool value) {
    // The enable group may refuse the change; the field then stays as it is.
    if (!AskGroup(this, value)) return;
    setEnabled(value);
    // A disabled field shows the palette's Dark colour while FNormalColor is kept for re-enabling.
    SetOwnColors(value ? FNormalColor : QApplication::palette().color(QPalette::Dark), FNormalFontColor);
}

// ---- value -----------------------------------------------------------------------------

void TTouchEdit::ShowText() {
    // An owner-drawn field sets no caption; paintEvent hands the item to OnDrawCell instead.
    if (OnDrawCell) {
        update();
        return;
    }
    SetCaption(FLogic.StoredText());
    if (OnDrawOverCell) update();
}

void TTouchEdit::SetText(const QString& text) {
    // When FLogic does not take the text, the refusal flag and the shown text stay as they were.
    if (!FLogic.SetText(text)) return;
    // A new text from outside ends any carried length refusal.
    FRefusedPastLimit = false;
    ShowText();
}

bool TTouchEdit::TypedPastLimit() const {
    // An open edit box is asked first, then an open keyboard, and otherwise the flag saved when
    // the last editor closed.
    if (FEdit && FEdit->isVisible()) return FLengthLimit->Refused();
    if (FKeyboard) return FKeyboard->RefusedPastLimit();
    return FRefusedPastLimit;
}

QString TTouchEdit::GetText() const {
    QString text;
    // Live text from an open editor is uppercased for CapsOnly; a stored text is returned as
    // FLogic gives it.
    if (FEdit && FEdit->isVisible())
        text = FEdit->text();
    else if (FKeyboard)
        text = FKeyboard->GetText();
    else
        return FLogic.GetText();
    return FLogic.CapsOnly ? text.toUpper() : text;
}

QString GetEditText(const QObject* object) {
    const auto* field = qobject_cast<const TTouchEdit*>(object);
    return field ? field->GetText() : QString();
}

void TTouchEdit::SetItemIndex(int index) {
    update();
    FLogic.SetItemIndex(index);
    ShowText();
    // An open grid is repainted so its highlighted cell follows the new index.
    if (FGrid) FGrid->update();
}

void TTouchEdit::SetItemsString(const QString& itemsString) {
    const int index = FLogic.SetItemsString(itemsString);
    // An empty items string changes nothing but the repaint.
    if (!itemsString.isEmpty()) {
        // Choices with the index -1: none of them is shown.
        if (index < 0 && FLogic.Count() > 0) SetText(QString());
        SetItemIndex(index);
    }
    update();
}

void TTouchEdit::SetValue(const QString& text, bool byIndex) {
    FLogic.SetValue(text, byIndex);
    ShowText();
    update();
}

void TTouchEdit::Change() {
    if (OnChange) OnChange(this);
}

bool TTouchEdit::CommitText(QString text) {
    if (!TValueFieldLogic::TextStorable(text)) {
        // The items string would split or rename this value: keep the old one
        // and say why.
        const QString caption = Description();
        // Queued so the message box opens after the current key or focus handling has finished,
        // not inside it.
        QMetaObject::invokeMethod(
            this, [caption]() { ShowMessageBox(caption, TValueFieldLogic::NotStorableMessage(), 48); },
            Qt::QueuedConnection);
        return false;
    }
    SetText(text);
    Change();
    return true;
}

void TTouchEdit::SayTaken(const QString& typed, const QString& taken) {
    const QString note = FLogic.ClampNote(typed, taken);
    // An empty note means the typed value was taken as typed.
    if (note.isEmpty()) return;
    const QString caption = Description();
    QMetaObject::invokeMethod(this, [caption, note]() { ShowMessageBox(caption, note, 64); }, Qt::QueuedConnection);
}

// ---- drawing -----------------------------------------------------------------------------

void TTouchEdit::DrawCellText(const QRect& rect, const QString& text, TGridDrawState state) {
    // Draws only while a paint is running, which is when FCanvas points at its painter.
    if (!FCanvas) return;
    QPainter& p = *FCanvas;
    // save and restore return the pen to what the caller set.
    p.save();
    if (state & gdSelected) {
        p.fillRect(rect, QApplication::palette().color(QPalette::Highlight));
        p.setPen(QApplication::palette().color(QPalette::HighlightedText));
    }
    p.drawText(rect, CellTextFlags, text);
    p.restore();
}

void TTouchEdit::paintEvent(QPaintEvent* event) {
    // The panel paints first; the owner's callbacks draw over it only when one is set.
    TTouchPanel::paintEvent(event);
    if (!OnDrawCell && !OnDrawOverCell) return;
    QPainter p(this);
    p.setFont(font());
    p.setPen(GetFontColor());
    p.setBrush(hasFocus() ? FSelectedColor : GetColor());
    // Points at this stack painter only for the callbacks and is nulled before the painter is
    // destroyed.
    FCanvas = &p;
    const QRect r = rect().adjusted(1, 1, -1, -1);
    const int index = FLogic.ItemIndex();
    // The field's own cell is always gdFixed, and gdSelected while it has the focus.
    const TGridDrawState state = gdFixed | (hasFocus() ? gdSelected : 0);
    const QString text = FLogic.Item(index);
    if (OnDrawCell) OnDrawCell(this, 0, index, index, text, r, state);
    if (OnDrawOverCell) OnDrawOverCell(this, 0, index, index, text, r, state);
    FCanvas = nullptr;
}

// ---- press, release, click -----------------------------------------------------------

void TTouchEdit::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // OnMouseDown hears every button, before the left-button filter below.
    if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() != Qt::LeftButton) return;
    PlaySoundCue(-1);
    // Fields that cannot be edited, or that hold no value, get the sound but no long-press timer.
    if (DisableEdit || FLogic.NoValue()) return;
    // A press while a timer already runs, as in a double click, keeps that timer; only FPressTick
    // restarts.
    if (!FTimer) {
        FTimer = new QTimer(this);
        FTimer->setInterval(LongPressInterval);
        connect(FTimer, &QTimer::timeout, this, &TTouchEdit::LongPressTick);
        FTimer->start();
    }
    // Each press starts as a short one, and LongPressTick may later switch it to typing.
    FLogic.Typing = false;
    FPressTick = TickCount();
}

void TTouchEdit::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TTouchEdit::LongPressTick() {
    // Timed on the program's clock: a tick that comes late does not lengthen
    // the press.
    if (TickCount() - FPressTick < LongPressMs) return;
    // Stopping the timer here makes the long-press cue play once per press.
    StopLongPress();
    PlaySoundCue(-3);
    FLogic.Typing = true;
}

void TTouchEdit::StopLongPress() {
    if (!FTimer) return;
    FTimer->stop();
    // deleteLater, because this can run from the timer's own timeout.
    FTimer->deleteLater();
    FTimer = nullptr;
}

void TTouchEdit::mouseReleaseEvent(QMouseEvent* event) {
    // OnMouseUp and Click run outside code that may delete the field; self guards each later step.
    QPointer<TTouchEdit> self(this);
    const QPoint pos = event->position().toPoint();
    if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (!self) return;
    // A press held long enough whose last tick has not come yet is long too.
    if (FTimer && event->button() == Qt::LeftButton) LongPressTick();
    // A release outside the field cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(pos)) Click();
    if (self) StopLongPress();
}

void TTouchEdit::Click() {
    QPointer<TTouchEdit> self(this);
    if (OnPush) OnPush(this);
    if (!self) return;
    // Taking the focus can itself run DoEnter through FocusChanged.
    if (isVisible()) setFocus(Qt::MouseFocusReason);
    // With Typing set, a choice field goes the typing way. Without the keyboard option it opens
    // the edit box through DoEnter, since the focus is already held and FocusChanged will not fire
    // again.
    if (!FLogic.ReadOnly || FLogic.Typing) {
        if (TouchScreenKeyboard)
            EditWithKeyboard();
        else if (FLogic.Typing && !FEdit->isVisible())
            DoEnter();
    } else {
        ShowChoiceGrid();
    }
}

// ---- focus -------------------------------------------------------------------------------

void TTouchEdit::FocusChanged(QWidget*, QWidget* now) {
    // isAncestorOf counts the in-place edit, a child, as inside the field.
    const bool inside = now && (now == this || isAncestorOf(now));
    // Only a move across the field's boundary runs DoEnter or DoExit; a move between the field and
    // its edit box runs neither.
    if (inside == FInside) return;
    FInside = inside;
    if (inside)
        DoEnter();
    else
        DoExit();
}

void TTouchEdit::DoEnter() {
    if (OnEnter) OnEnter(this);
    const bool focused = hasFocus() || FEdit->hasFocus();
    // Opens an editor only when the field or its edit box really holds the focus and the field
    // takes typed text.
    if (focused && (!FLogic.ReadOnly || FLogic.Typing)) {
        if (OnEdit) {
            OnEdit(this);
            return;
        }
        // (An edit box already open keeps what is typed in it.)
        if (!TouchScreenKeyboard && !FEdit->isVisible()) OpenInPlaceEdit();
    }
    // Choice fields and keyboard-mode fields show the highlight colours while focused; an in-place
    // edit field keeps its normal colours.
    if ((FLogic.ReadOnly && !FLogic.Typing) || TouchScreenKeyboard) {
        const QPalette pal = QApplication::palette();
        SetOwnColors(pal.color(QPalette::Highlight), pal.color(QPalette::HighlightedText));
    }
}

void TTouchEdit::OpenInPlaceEdit() {
    QString text = FLogic.StoredText();
    // OnBeginEdit may rewrite the text before it is shown.
    if (OnBeginEdit) OnBeginEdit(this, text);
    // The limit comes from the Characters attribute each time the box opens.
    FLengthLimit->SetLimit(FLogic.Attributes().GetInteger(TATTRIBUTES::Characters));
    FEdit->setText(FLogic.CapsOnly ? text.toUpper() : text);
    // What was left of a text refused for the limit stays refused until
    // the operator changes it.
    FLengthLimit->Carry(FRefusedPastLimit);
    QPalette pal = FEdit->palette();
    pal.setColor(QPalette::Text, Qt::black);
    FEdit->setPalette(pal);
    FEdit->setFont(font());
    const int inset = GetBevelWidth() + 1;
    // The box sits inside the panel's bevel plus one pixel.
    FEdit->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    FEdit->selectAll();
    FEdit->show();
    FEdit->setFocus(Qt::OtherFocusReason);
    // Inside a focus change the platform may hand the focus back to the
    // field afterwards; the edit takes it again once that has settled.
    QPointer<QLineEdit> edit(FEdit);
    QMetaObject::invokeMethod(
        FEdit,
        [edit]() {
            // Does nothing if the box has since closed or already holds the focus.
            if (!edit || !edit->isVisible() || edit->hasFocus()) return;
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        },
        Qt::QueuedConnection);
}

void TTouchEdit::DoExit() {
    if (OnExit) OnExit(this);
    // Leaving always ends the typing mode that a long press or the keyboard cell set.
    FLogic.Typing = false;
    SetOwnColors(FNormalColor, FNormalFontColor);
    if (FEdit->isVisible()) {
        // Text, modified flag and refusal are read before the box is hidden.
        const QString typed = FEdit->text();
        const bool edited = FEdit->isModified();
        QString text = ClampValue(typed);
        if (FLogic.CapsOnly) text = text.toUpper();
        const bool refused = FLengthLimit->Refused();
        FEdit->hide();
        // Only text the operator changed gets a note about how it was taken.
        if (edited) SayTaken(typed, text);
        if (text != FLogic.GetText()) {
            // OnEndEdit receives the text by reference and may change it before CommitText stores
            // it.
            if (OnEndEdit) OnEndEdit(this, text);
            CommitText(text);
        }
        // Typing leaves no item chosen; a value that is one of the items is
        // that item again.
        FLogic.SelectItemOfText();
        // The refusal outlives the box, so TypedPastLimit still reports it and the next opening
        // carries it.
        FRefusedPastLimit = refused;
    } else {
        // With no edit box open, leaving closes a choice grid if one is shown.
        CloseChoiceGrid();
    }
}

// ---- keys ------------------------------------------------------------------------------------

QChar TTouchEdit::HandleKey(QChar key) {
    PlaySoundCue(-1);
    if (FGrid) {
        // While the grid tracks a touch, keys are swallowed; otherwise the grid closes and the key
        // goes on.
        if (FGrid->Tracking()) return QChar(0);
        CloseChoiceGrid();
    }
    // With no edit box, the key either begins typing, and is then consumed, or is handed back
    // unchanged.
    if (!FEdit->isVisible()) return BeginTypingWith(key) ? QChar(0) : key;
    // Escape restores the stored text without committing anything.
    if (key.unicode() == 27) {
        FEdit->setText(FLogic.StoredText());
        FEdit->selectAll();
        key = QChar(0);
    } else if (key.unicode() == 13) {
        const QString typed = FEdit->text();
        const bool edited = FEdit->isModified();
        const QString text = ClampValue(typed);
        FEdit->setText(text);
        FEdit->selectAll();
        if (edited) SayTaken(typed, text);
        if (text != FLogic.StoredText()) CommitText(text);
        key = QChar(0);
    } else {
        // FilterKey may replace the key or drop it, giving 0.
        key = FLogic.FilterKey(key);
    }
    // Any key in the edit box leaves no item chosen.
    FLogic.SetItemIndex(-1);
    if (OnKeyPress) OnKeyPress(FEdit, key);
    return key;
}

bool TTouchEdit::BeginTypingWith(QChar key) {
    const ushort c = key.unicode();
    // Control characters and DEL never begin typing, nor does a field edited by its owner or one
    // that is disabled or hidden.
    if (c < 32 || c == 127 || DisableEdit || OnEdit || !isEnabled() || !isVisible()) return false;
    // A field of choices is typed in as after its keyboard cell.
    if (FLogic.ReadOnly || FLogic.NoValue()) FLogic.Typing = true;
    StopLongPress();
    if (TouchScreenKeyboard) {
        EditWithKeyboard(key);
        return true;
    }
    // Taking the focus opens the edit box (DoEnter); it opens here when the
    // field had the focus already. The keys that follow go to the field's
    // window at once, where its grid (closed now) had been made the active
    // one.
    if (!window()->isActiveWindow()) QApplication::setActiveWindow(window());
    if (!FInside) setFocus(Qt::OtherFocusReason);
    if (!FEdit->isVisible()) OpenInPlaceEdit();
    if (!FEdit->isVisible()) return false;
    // The whole text is selected so the first key replaces it.
    FEdit->selectAll();
    FLogic.SetItemIndex(-1);
    QChar typed = FLogic.FilterKey(key);
    if (FLogic.CapsOnly) typed = typed.toUpper();
    if (OnKeyPress) OnKeyPress(FEdit, typed);
    // A key filtered down to a control character opens the box but inserts nothing; the call still
    // returns true.
    if (typed.unicode() >= 32) {
        FEdit->insert(QString(typed));
        // Marked modified so that DoExit or Return treat it as an edit and SayTaken runs.
        FEdit->setModified(true);
    }
    return true;
}

bool TTouchEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FEdit) return TTouchPanel::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (OnKeyUp) {
            quint16 code = KeyEventCode(key->key());
            OnKeyUp(FEdit, code, key->modifiers());
            // A handler that sets the code to 0 swallows the key.
            if (code == 0) return true;
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (OnKeyDown) {
        quint16 code = KeyEventCode(key->key());
        OnKeyDown(FEdit, code, key->modifiers());
        if (code == 0) return true;
    }
    const QString text = key->text();
    // Keys without text, such as arrows, reach the QLineEdit unchanged.
    if (text.isEmpty()) return false;
    const QChar typed = text.at(0);
    QPointer<TTouchEdit> self(this);
    const QChar result = HandleKey(typed);
    // If the field was deleted during HandleKey, the event is consumed and nothing more touches
    // it.
    if (!self) return true;
    if (result.unicode() == 0) return true;
    // A key changed by the filter is inserted in its new form and the original is swallowed.
    if (result != typed) {
        FEdit->insert(QString(result));
        return true;
    }
    return false;
}

void TTouchEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A plain Enter acts as a touch on the field; with a modifier it falls through to the other
    // key handling.
    if (enter && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
        event->accept();
        Click();
        return;
    }
    if (OnKeyDown) {
        quint16 code = KeyEventCode(event->key());
        OnKeyDown(this, code, event->modifiers());
        if (code == 0) return;
    }
    if (!event->text().isEmpty()) {
        // HandleKey may begin typing when no edit box is open.
        HandleKey(event->text().at(0));
        event->accept();
        return;
    }
    TTouchPanel::keyPressEvent(event);
}

// ---- keyboard ---------------------------------------------------------------------------------

void TTouchEdit::EditWithKeyboard(QChar firstKey) {
    StopLongPress();
    if (OnEdit) {
        OnEdit(this);
        return;
    }
    QString text = GetText();
    if (OnBeginEdit) OnBeginEdit(this, text);
    // The keyboard gets at most 255 characters of the text.
    text = text.left(255);
    // The field's name heads it, also where its items string named none.
    QString caption = FLogic.FieldName();
    const QString units = FLogic.Attributes().GetText(TATTRIBUTES::Units);
    if (!units.isEmpty()) caption += QStringLiteral(" (") + units + QLatin1Char(')');

    QPointer<TTouchEdit> self(this);
    // Parented to the field's window; the QPointer turns null if the form is destroyed during
    // exec.
    QPointer<TKeyboardForm> keyboard = new TKeyboardForm(window());
    keyboard->Setup(&FLogic.Attributes(), text, OnKeyPress, OnKeyDown, OnKeyUp, true, false, false, caption);
    keyboard->CarryRefusal(FRefusedPastLimit);
    FKeyboard = keyboard;
    if (firstKey.unicode() != 0) keyboard->Processkey(firstKey, true);
    // Modal; the field may be deleted while the form is open, and self is checked afterwards.
    const int result = keyboard->exec();
    if (!self) {
        delete keyboard.data();
        return;
    }
    // A result of 1 is OK; any other result keeps the stored text and the saved refusal.
    if (result == 1 && keyboard) {
        const bool refused = keyboard->RefusedPastLimit();
        QString typed = keyboard->GetText();
        if (FLogic.CapsOnly) typed = typed.toUpper();
        // TypedText is what the operator typed and GetText what the keyboard took, so SayTaken can
        // report the difference.
        const QString meant = keyboard->TypedText();
        FKeyboard = nullptr;
        if (meant != text) SayTaken(meant, typed);
        if (typed != FLogic.StoredText()) {
            if (OnEndEdit) OnEndEdit(this, typed);
            CommitText(typed);
        }
        FRefusedPastLimit = refused;
    }
    FKeyboard = nullptr;
    delete keyboard.data();
    if (!self) return;
    FLogic.Typing = false;
    // The focus never left the field, so DoExit and then DoEnter reset the colours and the Typing
    // flag by hand.
    DoExit();
    DoEnter();
}

// ---- choice grid -------------------------------------------------------------------------

void TTouchEdit::ShowChoiceGrid() {
    if (FGrid) return;
    int n = FLogic.Count();
    // Choice fields and fields without a value get an extra keyboard cell unless editing is
    // disabled; e.g. 5 items, read-only, make n = 6.
    FKeyboardCell = (FLogic.ReadOnly || FLogic.NoValue()) && !DisableEdit;
    if (FKeyboardCell) ++n;
    if (n == 0) return;

    QScreen* desk = screen() ? screen() : QGuiApplication::primaryScreen();
    // Falls back to an 800×600 area when no screen is known.
    const QRect desktop = desk ? desk->geometry() : QRect(0, 0, 800, 600);
    // The layout is worked out in screen-relative coordinates and moved back by the screen's
    // top-left at placement.
    const QPoint origin = mapToGlobal(QPoint(0, 0)) - desktop.topLeft();
    FLayout = ChooseChoiceGridLayout(n, desktop.width(), desktop.height(), origin.x(), origin.y(), width(), height(),
                                     GridColumns);

    auto* grid = new TGrid(this);
    grid->CellColor = FCellColor;
    grid->SelectedColor = FSelectedColor;
    // Every cell has the field's own size.
    grid->CellWidth = width();
    grid->CellHeight = height();
    grid->ColCount = FLayout.Columns;
    grid->RowCount = FLayout.Rows;
    grid->FieldEnabled = isEnabled();
    grid->setFont(font());
    grid->OnCellClick = [this](int column, int row) { GridCellClick(column, row); };
    grid->OnDrawCell = [this](QPainter& p, int column, TGridDrawState state, const QRect& r, int row) {
        GridDrawCell(p, column, state, r, row);
    };
    grid->OnCancel = [this]() { CloseChoiceGrid(); };
    // Each grid paint repaints the field too, which shows the current item.
    grid->OnPainted = [this]() { update(); };
    grid->OnKey = [this](QKeyEvent* event) {
        if (!event->text().isEmpty()) HandleKey(event->text().at(0));
    };
    const QRect bounds = ChoiceGridBounds(FLayout, origin.x(), origin.y(), width(), height(), width(), height());
    grid->setGeometry(bounds.translated(desktop.topLeft()));
    FGrid = grid;
    grid->show();
}

void TTouchEdit::CloseChoiceGrid() {
    if (!FGrid) return;
    TGrid* grid = FGrid;
    // FGrid is cleared first so that a re-entrant call returns at once.
    FGrid = nullptr;
    // The grid may be in its own mouse handling: hide it now, free it later.
    grid->OnCellClick = nullptr;
    grid->OnCancel = nullptr;
    grid->OnKey = nullptr;
    grid->hide();
    grid->deleteLater();
}

void TTouchEdit::GridCellClick(int column, int row) {
    QPointer<TTouchEdit> self(this);
    // The grid closes before the choice is applied, so handlers run with no grid open.
    CloseChoiceGrid();
    PlaySoundCue(-1);
    // Clicks outside the layout's columns and rows choose nothing.
    if (column >= 0 && row >= 0 && column < FLayout.Columns && row < FLayout.Rows) {
        const int index = ChoiceGridCellIndex(FLayout, column, row);
        if (index < FLogic.Count()) {
            SetItemIndex(index);
            Change();
        } else if (FKeyboardCell && index == FLogic.Count()) {
            FLogic.Typing = true;
            // With Typing set, Click takes the typing branch and opens the keyboard or the edit
            // box.
            Click();
        }
    }
    if (self) update();
}

void TTouchEdit::GridDrawCell(QPainter& p, int column, TGridDrawState state, const QRect& rect, int row) {
    const int index = ChoiceGridCellIndex(FLayout, column, row);
    p.setFont(font());
    p.setPen((state & gdFocused) ? QApplication::palette().color(QPalette::HighlightedText) : FNormalFontColor);
    // The keyboard cell shows the KEYBOARD bitmap centred, or stays blank if the bitmap is
    // missing.
    if (FKeyboardCell && index == FLogic.Count()) {
        const QPixmap glyph = TouchBitmap(QStringLiteral("KEYBOARD"));
        if (!glyph.isNull()) {
            const QPoint at(rect.left() + (rect.width() - glyph.width()) / 2,
                            rect.top() + (rect.height() - glyph.height()) / 2);
            p.drawPixmap(at, glyph);
        }
        return;
    }
    // Layout cells beyond the items and the keyboard cell stay empty.
    if (index >= FLogic.Count()) return;
    const QString text = FLogic.Item(index);
    // Lets DrawCellText called from OnDrawCell draw with the grid's painter.
    FCanvas = &p;
    if (OnDrawCell) {
        OnDrawCell(this, column, row, index, text, rect, state);
    } else {
        p.drawText(rect, CellTextFlags, text);
        if (OnDrawOverCell) OnDrawOverCell(this, column, row, index, text, rect, state);
    }
    FCanvas = nullptr;
}
