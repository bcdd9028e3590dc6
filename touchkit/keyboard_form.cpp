/*
 * An on-screen touch keyboard dialog for editing one text or numeric value. The constructor builds
 * two pages in a stacked widget, a letter keyboard and a number pad, and routes key pushes to
 * KeyPush, arrows to MovePush, Ok to EnterButtonPush and Cancel to done(2). Setup must run before
 * each showing: it picks the descriptor, callbacks, memo and length limit, and showEvent then
 * shows the matching page. Touch keys and physical keys (through eventFilter and keyPressEvent)
 * all meet in Processkey, which runs the caller's callbacks, filters numeric input and edits FText
 * through SendChar and ReplaceSelection, while the memo shows a masked copy. Holding a repeating
 * key starts a timer whose ticks push that key again.
 */
#include "touchkit/keyboard_form.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_speed.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

namespace {

// The timer runs at the rate the platform gives; the tick counts stay.
constexpr int kRepeatInterval = 16;

QFont KeyFont(int pixels, bool bold = true) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The character a physical key types, or 0 for keys that type nothing.
ushort KeyChar(const QKeyEvent* event) {
    // The editing keys become the control codes 8, 13, 9 and 27 before modifiers are looked at, so
    // these keys act even with Ctrl or Alt held; Return and Enter both give 13.
    switch (event->key()) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Escape: return 27;
        default: break;
    }
    // Ctrl or Alt chords type nothing. Only the first character of the key's text counts, and
    // control characters below 32 and DEL (127) give 0.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return 0;
    const QString text = event->text();
    if (text.isEmpty()) return 0;
    const ushort c = text.at(0).unicode();
    return (c >= 32 && c != 127) ? c : 0;
}

}  // namespace

// clang-format off
const unsigned char TouchKeyboardLayout[4][46] = {
    {'1','2','3','4','5','6','7','8','9','0','-','=',  0,0,0,0,0,0,0,0,0,0, '[',']',
     0,0,0,0,0,0,0,0,0, ';','\'','/',  0,0,0,0,0,0,0, ',','.','\\'},
    {'!','@','#','$','%','^','&','*','(',')','_','+',  0,0,0,0,0,0,0,0,0,0, '{','}',
     0,0,0,0,0,0,0,0,0, ':','"','~',  0,0,0,0,0,0,0, '<','>','?'},
    {0,0,0,0,0,0,0,0,0,0,0,0, 'q','w','e','r','t','y','u','i','o','p', 0,0,
     'a','s','d','f','g','h','j','k','l', 0,0,0, 'z','x','c','v','b','n','m', 0,0,0},
    {0,0,0,0,0,0,0,0,0,0,0,0, 'Q','W','E','R','T','Y','U','I','O','P', 0,0,
     'A','S','D','F','G','H','J','K','L', 0,0,0, 'Z','X','C','V','B','N','M', 0,0,0},
};
// clang-format on

bool WithinLengthLimit(qsizetype after, qsizetype before, int limit) {
    // A limit of zero or less means no limit, and an edit that does not lengthen the text always
    // passes even when the text is already over the limit: with limit 5, going from 7 characters
    // to 6 is allowed.
    return limit <= 0 || after <= limit || after <= before;
}

double StepValue(const TATTRIBUTES& descriptor, double value) {
    const double step = descriptor.GetReal(TATTRIBUTES::Step);
    if (step > 0) value = std::floor((value + step / 2) / step) * step;
    // A whole-number field keeps whole numbers whatever its step: a decimal
    // typed there is rounded, never read without its point.
    if (!descriptor.IsReal()) value = std::floor(value + 0.5);
    return value;
}

QString ClampToDescriptor(const TATTRIBUTES& descriptor, const QString& text) {
    // Text fields pass through unchanged. Numeric text is parsed with 0 as the default, stepped,
    // held within maximum and minimum, and written back with FormatGeneral.
    if (!descriptor.IsNumeric()) return text;
    double v = StepValue(descriptor, TextToFloatDef(text, 0));
    const double maximum = descriptor.GetReal(TATTRIBUTES::Maximum);
    const double minimum = descriptor.GetReal(TATTRIBUTES::Minimum);
    if (v > maximum)
        v = maximum;
    else if (v < minimum)
        v = minimum;
    return FormatGeneral(v);
}

// Backspace and escape always pass, and every key passes in a text field. In a numeric field only
// signs, digits, E or e, the point and the comma pass; anything else becomes the null character.
QChar FilterKey(const TATTRIBUTES& descriptor, QChar key) {
    const ushort c = key.unicode();
    if (c == 8 || c == 27) return key;
    if (!descriptor.IsNumeric()) return key;
    if (c == '+' || c == '-' || (c >= '0' && c <= '9') || c == 'E' || c == 'e') return key;
    // The decimal point, and a comma for it, in every numeric field: in a
    // whole-number field the value is then rounded to its step, and said,
    // never read as the digits without their point.
    if (c == '.' || c == ',') return key;
    return QChar(0);
}

TTouchSpeed* TKeyboardForm::MakeSpeed(QWidget* parent, const QString& caption, int left, int top, int width,
                                      int height, int sound, bool repeats) {
    auto* key = new TTouchSpeed(caption, parent);
    key->setGeometry(left, top, width, height);
    // A one-character caption such as an arrow or a digit gets a 20-pixel font, and longer
    // captions such as "Backspace" get 14.
    key->setFont(KeyFont(caption.size() == 1 ? 20 : 14));
    key->Sound = sound;
    // A repeating key starts the repeat timer on a left-button press and stops it on any release.
    // The key is captured so the timer knows which key to push again.
    if (repeats) {
        key->OnMouseDown = [this, key](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
            if (button == Qt::LeftButton) ButtonMouseDown(key);
        };
        key->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ButtonMouseUp(); };
    }
    return key;
}

TKeyboardForm::TKeyboardForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("Touch Keyboard"));
    setFont(KeyFont(14));
    resize(786, 262);
    // The full size is kept because showEvent shrinks the dialog to the number pad and must later
    // restore it.
    FFullSize = QSize(786, 262);

    Pages = new QStackedWidget(this);
    Pages->setGeometry(0, 0, 786, 262);
    auto* alpha = new QWidget;
    auto* numeric = new QWidget;
    Pages->addWidget(alpha);
    Pages->addWidget(numeric);

    auto makeMemo = [](QWidget* parent, int left, int top, int width, int height) {
        auto* memo = new QPlainTextEdit(parent);
        memo->setGeometry(left, top, width, height);
        memo->setFont(KeyFont(20, false));
        // Read-only, so nothing reaches FText except through the key path, but selection stays on
        // so the caret can still be placed and shown.
        memo->setReadOnly(true);  // every edit goes through the keys
        memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        memo->setContextMenuPolicy(Qt::NoContextMenu);
        memo->setTabChangesFocus(false);
        memo->setFrameShape(QFrame::Box);
        return memo;
    };

    // Alphanumeric page.
    StringText = makeMemo(alpha, 3, 2, 480, 50);
    // Shown only while an edit has been refused for the length limit; ShowRefusal places it and
    // hides it again.
    LimitLabel = new QLabel(alpha);
    LimitLabel->setObjectName(QStringLiteral("LimitLabel"));
    LimitLabel->setFont(KeyFont(12));
    LimitLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LimitLabel->setAutoFillBackground(true);
    {
        QPalette colours = LimitLabel->palette();
        colours.setColor(QPalette::Window, QColor(255, 255, 192));
        colours.setColor(QPalette::WindowText, QColor(192, 0, 0));
        LimitLabel->setPalette(colours);
    }
    LimitLabel->hide();
    UpButton = MakeSpeed(alpha, QStringLiteral("\u2191"), 489, 2, 50, 50, -1, true);
    DownButton = MakeSpeed(alpha, QStringLiteral("\u2193"), 543, 2, 50, 50, -1, true);
    leftButton = MakeSpeed(alpha, QStringLiteral("\u2190"), 597, 2, 50, 50, -1, true);
    RightButton = MakeSpeed(alpha, QStringLiteral("\u2192"), 651, 2, 50, 50, -1, true);
    // The tags tell MovePush the direction: 0 left, 1 up, 2 down, 3 right.
    UpButton->Tag = 1;
    DownButton->Tag = 2;
    leftButton->Tag = 0;
    RightButton->Tag = 3;
    AokButton = MakeSpeed(alpha, QStringLiteral("Ok"), 705, 2, 80, 50, -1, false);
    ACancelButton = new TTouchButton(alpha);
    ACancelButton->setGeometry(705, 54, 80, 50);
    ACancelButton->SetCaption(QStringLiteral("Cancel"));
    ACancelButton->setFont(KeyFont(14));
    backSpaceButton = MakeSpeed(alpha, QStringLiteral("Backspace"), 705, 106, 80, 50, -1, true);
    TabButton = MakeSpeed(alpha, QStringLiteral("Next Field"), 705, 158, 80, 50, -1, true);
    ReturnButton = MakeSpeed(alpha, QStringLiteral("New Line"), 705, 210, 80, 50, -2, false);
    CapsButton = MakeSpeed(alpha, QStringLiteral("Caps"), 3, 54, 50, 102, -1, false);
    CapsButton->SetGroupIndex(1);
    CapsButton->AllowAllUp = true;
    ShiftButton = MakeSpeed(alpha, QStringLiteral("Shift"), 3, 158, 50, 102, -1, false);
    ShiftButton->SetGroupIndex(2);
    ShiftButton->AllowAllUp = true;

    Keypanel = new TTouchPanel(alpha);
    Keypanel->setGeometry(57, 54, 646, 207);
    Keypanel->SetBevelOuter(TTouchPanel::bvNone);
    // 46 keys, in the same order as the 46 entries of each TouchKeyboardLayout row. From its sixth
    // key on, the bottom row moves two columns right: key 5 of row 3 goes to column 7, x = 1 + 7 *
    // 54 = 379, which leaves the gap the space bar fills.
    const int rowLength[4] = {12, 12, 12, 10};
    for (int row = 0; row < 4; ++row) {
        for (int i = 0; i < rowLength[row]; ++i) {
            const int column = (row == 3 && i >= 5) ? i + 2 : i;  // the space bar sits in the gap
            TTouchSpeed* key = MakeSpeed(Keypanel, QString(), 1 + column * 54, row * 52, 50, 50, -2, true);
            key->setFont(KeyFont(20));
            key->OnPush = [this](QObject* sender) { KeyPush(sender); };
            Keys.append(key);
        }
    }
    SpaceButton = new TTouchButton(alpha);
    SpaceButton->setGeometry(327, 210, 104, 50);
    SpaceButton->SetCaption(QStringLiteral("Spacebar"));
    SpaceButton->setFont(KeyFont(14));
    SpaceButton->setFocusPolicy(Qt::NoFocus);
    // The space bar repeats like the other keys, and its push types a space through KeyPush.
    SpaceButton->OnMouseDown = [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
        if (button == Qt::LeftButton) ButtonMouseDown(SpaceButton);
    };
    SpaceButton->OnMouseUp = [this](QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ButtonMouseUp(); };
    SpaceButton->OnPush = [this](QObject* sender) { KeyPush(sender); };

    // Number pad.
    Numberpanel = new TTouchPanel(numeric);
    Numberpanel->setGeometry(0, 0, 410, 158);
    NumberText = makeMemo(Numberpanel, 2, 2, 103, 50);
    const int lefts[5] = {3, 57, 111, 165, 219};
    // Digits run 1 to 9 and then 0, since (i + 1) % 10 turns i = 9 into "0". The first five sit on
    // the row at top 54 and the rest at 106, so "0" lands at left 219, top 106.
    for (int i = 0; i < 10; ++i) {
        const QString digit = QString::number((i + 1) % 10);
        TTouchSpeed* key = MakeSpeed(Numberpanel, digit, lefts[i % 5], i < 5 ? 54 : 106, 50, 50, -2, true);
        key->OnPush = [this](QObject* sender) { KeyPush(sender); };
        DigitKeys.append(key);
    }
    EButton = MakeSpeed(Numberpanel, QStringLiteral("E"), 219, 2, 50, 50, -2, true);
    PlusButton = MakeSpeed(Numberpanel, QStringLiteral("+"), 273, 2, 50, 50, -2, true);
    MinusButton = MakeSpeed(Numberpanel, QStringLiteral("-"), 273, 54, 50, 50, -2, true);
    DPButton = MakeSpeed(Numberpanel, QStringLiteral("."), 273, 106, 50, 50, -2, true);
    for (TTouchSpeed* key : {PlusButton, MinusButton, DPButton}) key->setFont(KeyFont(27));
    for (TTouchSpeed* key : {EButton, PlusButton, MinusButton, DPButton})
        key->OnPush = [this](QObject* sender) { KeyPush(sender); };
    NumLeftButton = MakeSpeed(Numberpanel, QStringLiteral("\u2190"), 111, 2, 50, 50, -1, true);
    NumRightButton = MakeSpeed(Numberpanel, QStringLiteral("\u2192"), 165, 2, 50, 50, -1, true);
    NumLeftButton->Tag = 0;
    NumRightButton->Tag = 3;
    NokButton = MakeSpeed(Numberpanel, QStringLiteral("Ok"), 327, 2, 80, 50, -1, false);
    NCancelButton = new TTouchButton(Numberpanel);
    NCancelButton->setGeometry(327, 54, 80, 50);
    NCancelButton->SetCaption(QStringLiteral("Cancel"));
    NCancelButton->setFont(KeyFont(14));
    BackSpace2Button = MakeSpeed(Numberpanel, QStringLiteral("Backspace"), 327, 106, 80, 50, -1, true);

    // Each arrow passes its own Tag, read when it is pushed, to MovePush; the number pad has only
    // left and right.
    for (TTouchSpeed* key : {UpButton, DownButton, leftButton, RightButton, NumLeftButton, NumRightButton})
        key->OnPush = [this, key](QObject*) { MovePush(key->Tag); };
    for (TTouchSpeed* key : {backSpaceButton, BackSpace2Button, TabButton, ReturnButton})
        key->OnPush = [this](QObject* sender) { KeyPush(sender); };
    AokButton->OnPush = NokButton->OnPush = [this](QObject*) { EnterButtonPush(); };
    // Both Cancel keys end the dialog with result 2, and Ok ends it with 1 after clamping.
    ACancelButton->OnPush = NCancelButton->OnPush = [this](QObject*) { done(2); };
    CapsButton->OnPush = [this](QObject*) { CapsButtonPush(); };
    ShiftButton->OnPush = [this](QObject*) { ToggleShift(); };

    FTimer = new QTimer(this);
    // Every tick calls RepeatTick, and FRepeat decides which ticks actually push the held key.
    FTimer->setInterval(kRepeatInterval);
    connect(FTimer, &QTimer::timeout, this, &TKeyboardForm::RepeatTick);

    // The letter memo is in use until Setup picks one. Every child gets the event filter so that a
    // physical key press reaches FormKeyPress whichever child has focus.
    FMemo = StringText;
    LabelKeys(0, 0);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

TKeyboardForm::~TKeyboardForm() { FTimer->stop(); }

void TKeyboardForm::Setup(TATTRIBUTES* descriptor, const QString& text, TKeyPressEvent keyPress, TKeyEvent keyDown,
                          TKeyEvent keyUp, bool tabAsSpace, bool newLine, bool nextField, const QString& caption) {
    // A null descriptor falls back to the form's own default descriptor.
    FDescriptor = descriptor ? descriptor : &FDefaultDescriptor;
    FKeyPress = std::move(keyPress);
    FKeyDown = std::move(keyDown);
    FKeyUp = std::move(keyUp);
    FNumeric = FDescriptor->IsNumeric();
    FNewLine = newLine;
    ReturnButton->SetEnabled(newLine);
    FTabAsSpace = tabAsSpace;
    TabButton->SetEnabled(nextField);
    setWindowTitle(caption);
    FMemo = FNumeric ? NumberText : StringText;
    FMaxLength = FDescriptor->GetInteger(TATTRIBUTES::Characters);
    FText = text;
    // The typed and shown text both start as the given text, and clearing FClamped makes the next
    // Clamp take the current text as typed. The whole text is then selected, so the first key
    // typed replaces it.
    FTyped = text;
    FClamped.reset();
    ShowText();
    SetSelection(0, int(FText.size()));
}

// FTyped keeps the operator's unclamped entry. When FText still equals the last clamped result,
// FTyped is left alone: typing "12.7" into a whole-number field stores "12.7" in FTyped and shows
// "13", and clamping again keeps "12.7".
void TKeyboardForm::Clamp() {
    // What the operator typed since the last clamp is what he meant.
    if (!FClamped || FText != *FClamped) FTyped = FText;
    FText = ClampToDescriptor(*FDescriptor, FText);
    FClamped = FText;
    ShowText();
}

void TKeyboardForm::SetPasswordMode(bool on) {
    FPassword = on;
    ShowText();
}

// Copies at most size - 1 characters and then a terminating null, and returns the count copied:
// size 4 with "hello" gives "hel" and 3.
int TKeyboardForm::GetTextBuf(QChar* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    const int n = qMin(size - 1, int(FText.size()));
    for (int i = 0; i < n; ++i) buffer[i] = FText.at(i);
    buffer[n] = QChar(0);
    return n;
}

// Each character except a line break becomes a bullet, one for one, so memo positions and lines
// still match FText.
QString TKeyboardForm::Masked(const QString& text) const {
    if (!FPassword) return text;
    QString out = text;
    for (QChar& c : out)
        if (c != QLatin1Char('\n')) c = QChar(0x2022);
    return out;
}

// Shows the label only after a refused edit, and hides it after any edit that was allowed.
void TKeyboardForm::ShowRefusal() {
    if (!FRefusedPastLimit) {
        LimitLabel->hide();
        return;
    }
    // Along the bottom of the memo in use, over the text that wraps there.
    if (LimitLabel->parentWidget() != FMemo->parentWidget()) LimitLabel->setParent(FMemo->parentWidget());
    const QRect memo = FMemo->geometry();
    LimitLabel->setText(QStringLiteral("At most %1 characters").arg(FMaxLength));
    // A 17-pixel strip inside the memo's bottom edge, inset one pixel on each side.
    LimitLabel->setGeometry(memo.left() + 1, memo.bottom() - 17, memo.width() - 2, 17);
    LimitLabel->raise();
    LimitLabel->show();
}

void TKeyboardForm::ShowText() {
    // The caret goes to the old selection end, cut to the text's length, because setPlainText
    // would otherwise lose it.
    const int caret = qMin(SelEnd(), int(FText.size()));
    FMemo->setPlainText(Masked(FText));
    SetSelection(caret, caret);
}

int TKeyboardForm::SelStart() const { return FMemo->textCursor().selectionStart(); }
int TKeyboardForm::SelEnd() const { return FMemo->textCursor().selectionEnd(); }

void TKeyboardForm::SetSelection(int start, int end) {
    // Both ends are bounded to 0..length of FText. This matches the memo, because Masked keeps the
    // length.
    const int length = int(FText.size());
    QTextCursor cursor(FMemo->document());
    cursor.setPosition(qBound(0, start, length));
    cursor.setPosition(qBound(0, end, length), QTextCursor::KeepAnchor);
    FMemo->setTextCursor(cursor);
}

void TKeyboardForm::FocusMemo() { FMemo->setFocus(); }

void TKeyboardForm::showEvent(QShowEvent* event) {
    // The decimal point is enabled only for real-valued fields, minus only when the minimum is
    // negative or the step is below 1, and plus only when the maximum is positive.
    if (FNumeric) {
        Pages->setCurrentIndex(1);
        DPButton->SetCaption(QStringLiteral("."));
        DPButton->SetEnabled(FDescriptor->IsReal());
        MinusButton->SetEnabled(FDescriptor->GetReal(TATTRIBUTES::Minimum) < 0 ||
                                FDescriptor->GetReal(TATTRIBUTES::Step) < 1);
        PlusButton->SetEnabled(FDescriptor->GetReal(TATTRIBUTES::Maximum) > 0);
        // Cuts away the part of the pages beyond the number panel: 786 - (786 - 410) = 410 wide
        // and 262 - (262 - 158) = 158 high.
        resize(FFullSize.width() - (Pages->width() - Numberpanel->width()),
               FFullSize.height() - (Pages->height() - Numberpanel->height()));
    } else {
        Pages->setCurrentIndex(0);
        resize(FFullSize);
    }
    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const int frameHeight = qMax(0, frameGeometry().height() - height());
        // Centred horizontally at the bottom of the primary screen, raised by the frame height so
        // the frame stays on screen.
        move(area.x() + (area.width() - width()) / 2, area.y() + area.height() - height() - frameHeight);
    }
    QDialog::showEvent(event);
    FocusMemo();
}

void TKeyboardForm::closeEvent(QCloseEvent* event) {
    // No close box: the form ends only through its keys.
    event->ignore();
}

// Shift picks symbol row 0 or 1. A zero entry there is a letter position and takes row 2 (lower
// case) or row 3 (upper case) as caps says.
void TKeyboardForm::LabelKeys(int shift, int caps) {
    for (int i = 0; i < Keys.size() && i < 46; ++i) {
        unsigned char c = TouchKeyboardLayout[shift][i];
        if (c == 0) c = TouchKeyboardLayout[2 + caps][i];
        Keys[i]->SetCaption(QString(QChar(c)));
    }
}

void TKeyboardForm::CapsButtonPush() {
    FCaps = CapsButton->GetDown() ? 1 : 0;
    // Saved so that releasing Shift brings back this caps state.
    FSavedCaps = FCaps;
    LabelKeys(FShift, FCaps);
    FocusMemo();
}

void TKeyboardForm::ToggleShift() {
    // Shift forces upper case and saves the caps state; releasing Shift restores it. Processkey
    // releases Shift after one printable key.
    if (ShiftButton->GetDown()) {
        FShift = 1;
        FSavedCaps = FCaps;
        FCaps = 1;
    } else {
        FShift = 0;
        FCaps = FSavedCaps;
    }
    LabelKeys(FShift, FCaps);
    FocusMemo();
}

// Maps the pushed key to a character: Next Field gives a space or tab (9), Backspace gives 8, New
// Line gives 13, and any other key gives the first character of its caption. A key with an empty
// caption does nothing.
void TKeyboardForm::KeyPush(QObject* sender) {
    QChar c;
    if (sender == TabButton)
        c = FTabAsSpace ? QLatin1Char(' ') : QChar(9);
    else if (sender == backSpaceButton || sender == BackSpace2Button)
        c = QChar(8);
    else if (sender == SpaceButton)
        c = QLatin1Char(' ');
    else if (sender == ReturnButton)
        c = QChar(13);
    else if (auto* key = qobject_cast<TTouchSpeed*>(sender); key && !key->GetCaption().isEmpty())
        c = key->GetCaption().at(0);
    else
        return;
    Processkey(c, true);
    FocusMemo();
}

QChar TKeyboardForm::Processkey(QChar key, bool send) {
    ushort c = key.unicode();
    // The key-down callback may change the code before anything else sees it.
    if (FKeyDown) {
        quint16 k = c;
        FKeyDown(FMemo, k, Qt::NoModifier);
        c = k;
    }
    // Without new lines allowed, 13 becomes 10, which clamps and accepts the dialog. Tab only
    // clamps and is never inserted.
    if (c == 13 && !FNewLine) c = 10;
    if (c == 9) {
        Clamp();
    } else if (c == 10) {
        Clamp();
        done(1);
    } else if (c == 27) {
        done(2);
    } else {
        if (c != 8 && c != 13) {
            // Any printable key, not backspace or new line, releases a held Shift, so Shift acts
            // for one character only.
            if (ShiftButton->GetDown()) {
                ShiftButton->SetDown(false);
                ToggleShift();
            }
            if (FNumeric) {
                // A decimal point (or a comma for it) in a whole-number
                // field is typed too: the clamp rounds the value to the
                // field's step and the field says so.
                bool allowed = (c >= '0' && c <= '9') || c == 'E' || c == '.' || c == ',';
                // A sign is allowed only if the text does not hold that sign yet. A refused key
                // becomes 0: nothing is typed, but the callbacks below still see it.
                if ((c == '+' || c == '-') && !FText.contains(QChar(c))) allowed = true;
                if (!allowed) c = 0;
            }
        }
        if (send) {
            // FReentry stays set while sending, so any key event raised by the edit is not handled
            // again by FormKeyPress or eventFilter.
            FReentry = true;
            if (c != 0) SendChar(QChar(c));
            FReentry = false;
        }
    }
    QChar result(c);
    // The key-press and key-up callbacks run for every key, including tab, accept and cancel, and
    // each may replace the character returned.
    if (FKeyPress) FKeyPress(this, result);
    if (FKeyUp) {
        quint16 k = result.unicode();
        FKeyUp(FMemo, k, Qt::NoModifier);
        result = QChar(k);
    }
    return result;
}

void TKeyboardForm::ReplaceSelection(const QString& text) {
    const int start = SelStart(), end = SelEnd();
    // The new length is worked out before editing: with limit 10, ten characters and two of them
    // selected, typing one gives 9, which passes.
    const qsizetype length = FText.size() - (end - start) + text.size();
    FRefusedPastLimit = !WithinLengthLimit(length, FText.size(), FMaxLength);
    ShowRefusal();
    if (FRefusedPastLimit) return;
    FText.replace(start, end - start, text);
    FMemo->setPlainText(Masked(FText));
    SetSelection(start + int(text.size()), start + int(text.size()));
}

void TKeyboardForm::SendChar(QChar key) {
    const ushort c = key.unicode();
    // Backspace deletes the selection, or else selects and deletes the character before the caret.
    // At position 0 with nothing selected it does nothing.
    if (c == 8) {
        const int start = SelStart(), end = SelEnd();
        if (start != end) {
            ReplaceSelection(QString());
        } else if (start > 0) {
            SetSelection(start - 1, start);
            ReplaceSelection(QString());
        }
    } else if (c == 13) {
        ReplaceSelection(QStringLiteral("\n"));
    } else if (c >= 32) {
        // Other control characters below 32 insert nothing.
        ReplaceSelection(QString(key));
    }
}

void TKeyboardForm::EnterButtonPush() {
    Clamp();
    done(1);
}

void TKeyboardForm::MovePush(int tag) {
    FocusMemo();
    const int start = SelStart(), end = SelEnd();
    const int length = int(FText.size());
    int caret = -1;
    // Left and right collapse the selection: left moves one back from its start, and right moves
    // one on from its end, no further than the text's length.
    if (tag == 0) {
        caret = start > 0 ? start - 1 : start;
    } else if (tag == 3) {
        caret = qMin(end + 1, length);
    } else if (tag == 1 || tag == 2) {
        const QStringList lines = FText.split(QLatin1Char('\n'));
        int line = 0, lineStart = 0;
        while (line + 1 < lines.size() && lineStart + lines[line].size() < start) {
            lineStart += int(lines[line].size()) + 1;
            ++line;
        }
        const int offset = start - lineStart;
        const int target = tag == 1 ? line - 1 : line + 1;
        if (target < 0 || target >= lines.size()) return;
        int targetStart = 0;
        for (int i = 0; i < target; ++i) targetStart += int(lines[i].size()) + 1;
        // Within the target line, never past its end.
        caret = targetStart + qMin(offset, int(lines[target].size()));
    }
    if (caret >= 0) SetSelection(caret, caret);
}

void TKeyboardForm::ButtonMouseDown(QWidget* key) {
    // Remembers the held key and starts counting afresh. Any mouse release stops the timer,
    // whichever key it comes from.
    FHeld = key;
    FRepeat.Reset();
    FTimer->start();
}

void TKeyboardForm::ButtonMouseUp() { FTimer->stop(); }

void TKeyboardForm::RepeatTick() {
    // The space bar is a TTouchButton and the other repeating keys are TTouchSpeed, so both kinds
    // are tried when pushing the held key again.
    if (!FRepeat.Tick()) return;
    if (auto* speed = qobject_cast<TTouchSpeed*>(FHeld.data())) {
        if (speed->OnPush) speed->OnPush(speed);
    } else if (auto* button = qobject_cast<TTouchButton*>(FHeld.data())) {
        if (button->OnPush) button->OnPush(button);
    }
}

void TKeyboardForm::FormKeyPress(QChar key) {
    // Keys raised while SendChar is editing are dropped, so they are not handled twice.
    if (FReentry) return;
    Processkey(key, true);
}

bool TKeyboardForm::eventFilter(QObject* watched, QEvent* event) {
    // A physical key that types a code is taken here and consumed. Keys that type nothing, such as
    // the arrows, go on to normal handling.
    if (event->type() == QEvent::KeyPress) {
        const ushort c = KeyChar(static_cast<QKeyEvent*>(event));
        if (c != 0 && !FReentry) {
            FormKeyPress(QChar(c));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The same handling for key presses that reach the dialog itself rather than a child.
void TKeyboardForm::keyPressEvent(QKeyEvent* event) {
    const ushort c = KeyChar(event);
    if (c != 0) {
        FormKeyPress(QChar(c));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
