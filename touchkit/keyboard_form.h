#pragma once

#include "touchkit/auto_repeat.h"

#include "core/attributes.h"
#include "touchkit/touch_events.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class TTouchButton;
class TTouchPanel;
class TTouchSpeed;

// One character per key of the alphanumeric key panel (46 keys, row by row),
// in four layers: 0 symbols, 1 shifted symbols, 2 lower case, 3 upper case;
// 0 where a layer gives nothing.
extern const unsigned char TouchKeyboardLayout[4][46];

// A number on a numeric descriptor's steps (counted from 0), and a whole
// number for a descriptor that is not real; the limits not yet applied.
double StepValue(const TATTRIBUTES& descriptor, double value);
// The number after clamping to a numeric descriptor's step (StepValue) and
// limits, in the shortest general form; texts of other descriptors
// unchanged.
QString ClampToDescriptor(const TATTRIBUTES& descriptor, const QString& text);
// The key when a numeric descriptor takes it (also a decimal point or a
// comma in a whole-number field: ClampToDescriptor rounds what is typed),
// else 0; other descriptors take every key. Backspace and Esc always pass.
QChar FilterKey(const TATTRIBUTES& descriptor, QChar key);
// Whether an edit that leaves `after` characters where there were `before`
// keeps to a field's character limit (0: none): the result fits, or it is
// no longer than before, so that a text stored longer than the limit stays
// whole and can be shortened, but never made longer.
bool WithinLengthLimit(qsizetype after, qsizetype before, int limit);

// The on-screen keyboard: a full key panel or, for numbers, a number pad.
// Set it up, show it modally (1 OK, 2 Cancel), read the text back.
class TKeyboardForm : public QDialog {
    Q_OBJECT
public:
    explicit TKeyboardForm(QWidget* owner = nullptr);
    ~TKeyboardForm() override;

    void Setup(TATTRIBUTES* descriptor, const QString& text, TKeyPressEvent keyPress, TKeyEvent keyDown,
               TKeyEvent keyUp, bool tabAsSpace, bool newLine, bool nextField, const QString& caption);
    // Password fields: what is typed is never shown.
    void SetPasswordMode(bool on);
    bool PasswordMode() const { return FPassword; }

    QString GetText() const { return FText; }
    // The text as the operator last typed it, before the clamp to the
    // descriptor (its step and limits) made GetText of it.
    QString TypedText() const { return FTyped; }
    // Whether the last key's text was refused because the text would have
    // grown past the field's character limit.
    bool RefusedPastLimit() const { return FRefusedPastLimit; }
    // The text handed to Setup is what was left of one refused so: it stays
    // refused until an edit is taken.
    void CarryRefusal(bool refused) {
        FRefusedPastLimit = refused;
        ShowRefusal();
    }
    int GetTextLength() const { return int(FText.size()) + 1; }
    // Copies at most size - 1 characters and a terminating 0; returns the
    // number of characters copied.
    int GetTextBuf(QChar* buffer, int size) const;

    // One character as from a key: returns the final character (0: none).
    QChar Processkey(QChar key, bool send);
    // One tick of the auto-repeat timer.
    void RepeatTick();
    QTimer* RepeatTimer() const { return FTimer; }

    // The caret of the active memo (selection start and end).
    int SelStart() const;
    int SelEnd() const;
    void SetSelection(int start, int end);
    QPlainTextEdit* ActiveMemo() const { return FMemo; }

    QStackedWidget* Pages;
    QPlainTextEdit* StringText;
    QPlainTextEdit* NumberText;
    TTouchSpeed *UpButton, *DownButton, *leftButton, *RightButton;
    TTouchSpeed* AokButton;
    TTouchButton* ACancelButton;
    TTouchSpeed *backSpaceButton, *TabButton, *ReturnButton, *CapsButton, *ShiftButton;
    TTouchPanel* Keypanel;
    QList<TTouchSpeed*> Keys;  // the 46 character keys
    TTouchButton* SpaceButton;
    TTouchPanel* Numberpanel;
    QList<TTouchSpeed*> DigitKeys;  // "1" .. "9", "0"
    TTouchSpeed *EButton, *PlusButton, *MinusButton, *DPButton;
    TTouchSpeed *NumLeftButton, *NumRightButton;
    TTouchSpeed* NokButton;
    TTouchButton* NCancelButton;
    TTouchSpeed* BackSpace2Button;
    // Says at the memo, while a key is refused for the field's character
    // limit, how many characters the field takes.
    QLabel* LimitLabel;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LabelKeys(int shift, int caps);
    void CapsButtonPush();
    void ToggleShift();
    void KeyPush(QObject* sender);
    void EnterButtonPush();
    void MovePush(int tag);
    void ButtonMouseDown(QWidget* key);
    void ButtonMouseUp();
    void FormKeyPress(QChar key);
    void SendChar(QChar key);
    void ShowText();
    void ShowRefusal();
    // The text clamped to the descriptor (ClampToDescriptor).
    void Clamp();
    void ReplaceSelection(const QString& text);
    QString Masked(const QString& text) const;
    void FocusMemo();
    TTouchSpeed* MakeSpeed(QWidget* parent, const QString& caption, int left, int top, int width, int height,
                           int sound, bool repeats);

    TATTRIBUTES* FDescriptor = nullptr;
    TATTRIBUTES FDefaultDescriptor;
    bool FNumeric = false;
    QPlainTextEdit* FMemo = nullptr;
    QString FText;  // what the memo holds (shown masked in password mode)
    QString FTyped;
    std::optional<QString> FClamped;  // what the last clamp gave
    int FMaxLength = 0;
    bool FRefusedPastLimit = false;
    TKeyPressEvent FKeyPress;
    TKeyEvent FKeyDown;
    TKeyEvent FKeyUp;
    bool FNewLine = false;
    bool FTabAsSpace = false;
    bool FPassword = false;
    int FShift = 0;
    int FCaps = 0;
    int FSavedCaps = 0;
    QSize FFullSize;
    bool FReentry = false;
    QTimer* FTimer = nullptr;
    QPointer<QWidget> FHeld;
    TAutoRepeat FRepeat{10, 2};  // first repeat on the 12th tick, then every second
};
