/*
 * Builds touch message boxes: modal ones with up to five buttons, and unmodal progress messages.
 * TMessageForm lays out an icon, a wrapping text and five hidden buttons, and shows those named by
 * the button set in the low four flag bits. FitText grows the form to fit its text.
 * TouchMessageDlg and ExecMessageForm run a box modally, delete it, and map the pushed button to a
 * result with TouchMessageResult. Progress messages live on a heap list that the first one creates
 * and closing the last one deletes; the refresh and text functions act on its last entry.
 */
#include "touchkit/message_form.h"

#include "core/message_hook.h"
#include "core/program_folder.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_btn.h"
#include "touchkit/wrapped_label.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

struct ButtonSet {
    const char* farLeft;
    const char* left;
    const char* middle;
    const char* right;
    const char* farRight;
};

// Indexed by flags & 0x0F; a null caption leaves that button hidden, so sets 2 and 5 show none.
const ButtonSet kButtonSets[16] = {
    {nullptr, nullptr, "Ok", nullptr, nullptr},
    {nullptr, "Cancel", nullptr, "Ok", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, "No", "Cancel", "Yes", nullptr},
    {nullptr, "No", nullptr, "Yes", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
    {nullptr, "Shutdown", "No", "Windows", nullptr},
    {nullptr, "Markers", "No", "Steps", nullptr},
    {nullptr, "All", "Cancel", "Single", nullptr},
    {nullptr, "Channels", "No", "Steps", nullptr},
    {nullptr, "Insert After", "Cancel", "Append", nullptr},
    {nullptr, "Defaults", nullptr, "Copy File", nullptr},
    {"No to all", "No", "Cancel", "Yes", "Yes to all"},
    {nullptr, "Tests Only", "Cancel", "Protocol", nullptr},
    {nullptr, "Append", "Cancel", "Overwrite", nullptr},
    {nullptr, "All", "Cancel", "Yes", nullptr},
};

// Made on demand by ShowProgressMessage and freed by CloseProgressMessage when it empties, so it
// is null while no progress message is open; its QPointer entries turn null when a form is
// destroyed elsewhere.
QList<QPointer<TMessageForm>>*& Stack() {
    static QList<QPointer<TMessageForm>>* stack = nullptr;
    return stack;
}

// The topmost progress message that still exists.
TMessageForm* Top() {
    QList<QPointer<TMessageForm>>* stack = Stack();
    if (!stack || stack->isEmpty()) return nullptr;
    return stack->last().data();
}

QPixmap LoadIconFile(const QString& name) {
    if (name.isEmpty()) return QPixmap();
    QString path = name;
    // Relative names are looked up in the program's folder; an image that fails to load gives no
    // icon, one that loads is scaled into 32 by 32 keeping its aspect.
    if (QFileInfo(path).isRelative()) path = LookUpFileInFolder(ProgramFolder(), name).path;
    const QPixmap pixmap = LoadPictureFile(path);
    if (pixmap.isNull()) return QPixmap();
    return pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QFont MessageFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    return font;
}

QFont ButtonFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

// The form as designed: the text's place and the top of the button row.
constexpr int kFormWidth = 459;
constexpr int kFormHeight = 116;
constexpr int kLabelWidth = 409;
constexpr int kLabelHeight = 49;
constexpr int kButtonTop = 72;
// What a window's frame may take of the screen's height.
constexpr int kFrameAllowance = 48;

}  // namespace

TMessageForm::TMessageForm(QWidget* owner, const QString& text, const QString& title, const QString& iconFile,
                           int flags)
    : TTouchDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setWindowTitle(title);
    setFixedSize(kFormWidth, kFormHeight);

    CaptionLabel = new TWrappedLabel(this);
    CaptionLabel->setObjectName(QStringLiteral("CaptionLabel"));
    CaptionLabel->setFont(MessageFont());
    CaptionLabel->setGeometry(48, 8, kLabelWidth, kLabelHeight);
    CaptionLabel->setText(text);
    // The text keeps from the box's right edge the gap it keeps from the
    // icon: a line that fills the label never seems to run past the box.
    static_cast<TWrappedLabel*>(CaptionLabel)->SetRightMargin(48 - (8 + 33));

    IconImage = new QLabel(this);
    IconImage->setObjectName(QStringLiteral("IconImage"));
    IconImage->setGeometry(8, 8, 33, 33);
    IconImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto makeButton = [this](const char* name, int left, void (TMessageForm::*push)()) {
        auto* button = new TTouchBtn(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(left, kButtonTop, 80, 41);
        button->setFont(ButtonFont());
        button->hide();
        // Each button's push ends the box through its own handler with that button's result
        // number.
        button->OnPush = [this, push](QObject*) { (this->*push)(); };
        return button;
    };
    ButtonfarLeft = makeButton("ButtonfarLeft", 0, &TMessageForm::ButtonfarLeftPush);
    Buttonleft = makeButton("Buttonleft", 95, &TMessageForm::ButtonLeftPush);
    ButtonMiddle = makeButton("ButtonMiddle", 189, &TMessageForm::ButtonMiddlePush);
    ButtonRight = makeButton("ButtonRight", 284, &TMessageForm::ButtonRightPush);
    ButtonFarRight = makeButton("ButtonFarRight", 378, &TMessageForm::ButtonFarRightPush);
    ButtonMiddle->ModalResult = 2;
    setTabOrder(ButtonfarLeft, Buttonleft);
    setTabOrder(Buttonleft, ButtonMiddle);
    setTabOrder(ButtonMiddle, ButtonRight);
    setTabOrder(ButtonRight, ButtonFarRight);

    // Icon: the system's icons by the icon bits, else the icon file.
    QStyle* style = QApplication::style();
    QIcon icon;
    // Bits 0x70 choose a standard icon: 0x10 critical, 0x20 question, 0x30 warning, 0x40
    // information; any other value falls back to the icon file.
    switch (flags & 0x70) {
        case 0x10: icon = style->standardIcon(QStyle::SP_MessageBoxCritical); break;
        case 0x20: icon = style->standardIcon(QStyle::SP_MessageBoxQuestion); break;
        case 0x30: icon = style->standardIcon(QStyle::SP_MessageBoxWarning); break;
        case 0x40: icon = style->standardIcon(QStyle::SP_MessageBoxInformation); break;
        default: break;
    }
    QPixmap picture = icon.isNull() ? LoadIconFile(iconFile) : icon.pixmap(32, 32);
    // Without a picture the text moves left into the icon's place.
    if (picture.isNull()) {
        IconImage->hide();
        CaptionLabel->move(8, CaptionLabel->y());
    } else {
        IconImage->setPixmap(picture);
    }

    buttonRow_ = flags & mfWithButtons;
    // buttonRow_ must be set first, since FitText sizes the form with or without the button row.
    FitText();
    if (!buttonRow_) return;

    const int set = flags & 0x0F;
    // Set 0 has only the middle Ok button, so it becomes the default.
    if (set == 0) flags |= mfDefaultMiddle;
    const ButtonSet& captions = kButtonSets[set];
    auto showButton = [](TTouchBtn* button, const char* caption) {
        if (!caption) return;
        button->setText(QString::fromLatin1(caption));
        button->show();
    };
    showButton(ButtonfarLeft, captions.farLeft);
    showButton(Buttonleft, captions.left);
    showButton(ButtonMiddle, captions.middle);
    showButton(ButtonRight, captions.right);
    showButton(ButtonFarRight, captions.farRight);

    // The default is the middle button when asked for and shown, else the left when asked for and
    // shown, else the right when it has a caption.
    if ((flags & mfDefaultMiddle) && captions.middle)
        FDefault = ButtonMiddle;
    else if ((flags & mfDefaultLeft) && captions.left)
        FDefault = Buttonleft;
    else if (captions.right)
        FDefault = ButtonRight;
    if (FDefault) FDefault->setFocus();
}

TMessageForm* TMessageForm::CreateMessage(QWidget* owner, const QString& text, const QString& title,
                                          const QString& iconFile, int flags) {
    return new TMessageForm(owner, text, title, iconFile, flags);
}

// Each button ends the box with its own number.
void TMessageForm::ButtonLeftPush() { done(1); }
void TMessageForm::ButtonMiddlePush() { done(2); }
void TMessageForm::ButtonRightPush() { done(3); }
void TMessageForm::ButtonFarRightPush() { done(4); }
void TMessageForm::ButtonfarLeftPush() { done(5); }

void TMessageForm::SetMessageText(const QString& text) {
    CaptionLabel->setText(text);
    FitText();
}
QString TMessageForm::MessageText() const { return CaptionLabel->text(); }

void TMessageForm::FitText() {
    // The form as designed, without its button row when it has none.
    const int designed = buttonRow_ ? kFormHeight : kFormHeight - kButtonTop;
    // grow is how far the wrapped text runs past the 49-pixel label, capped so the form fits the
    // screen's free height less 48. A text needing 80 pixels gives grow 31: a 147-high form with
    // buttons at 103.
    int grow = std::max(0, CaptionLabel->heightForWidth(kLabelWidth) - kLabelHeight);
    if (QScreen* screen = QApplication::primaryScreen())
        grow = std::min(grow, std::max(0, screen->availableGeometry().height() - kFrameAllowance - designed));
    const QSize before = size();
    setFixedSize(kFormWidth, designed + grow);
    CaptionLabel->resize(kLabelWidth, kLabelHeight + grow);
    static_cast<TWrappedLabel*>(CaptionLabel)->Fit();
    for (TTouchBtn* button : {ButtonfarLeft, Buttonleft, ButtonMiddle, ButtonRight, ButtonFarRight})
        button->move(button->x(), kButtonTop + grow);
    // Only a visible box that changed size is re-centred; showEvent centres one being shown.
    if (isVisible() && size() != before) Centre();
}

void TMessageForm::Centre() {
    QScreen* screen = QApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    // Centres on the whole screen, then, when the framed box fits, pulls its top into the
    // available area.
    QPoint at(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    // A tall box keeps to the part of the screen that windows may take.
    const QRect free = screen->availableGeometry();
    const int frameHeight = std::max(frameGeometry().height(), height());
    if (frameHeight <= free.height()) at.setY(std::clamp(at.y(), free.top(), free.bottom() + 1 - frameHeight));
    move(at);
}

void TMessageForm::showEvent(QShowEvent* event) {
    TTouchDialog::showEvent(event);
    Centre();
    if (FDefault) FDefault->setFocus();
}

int TouchMessageResult(int flags, int m) {
    // Set 0 always gives 1; set 1 gives 1 for the right button and 2 otherwise; set 3 gives 6 for
    // the right, 7 for the left, 2 otherwise; set 4 gives 6 for the right and 7 otherwise; other
    // sets return the button number. So "No" in set 3, done(1), returns 7.
    switch (flags & 0x0F) {
        case 0: return 1;
        case 1: return m == 3 ? 1 : 2;
        case 3: return m == 3 ? 6 : m == 1 ? 7 : 2;
        case 4: return m == 3 ? 6 : 7;
        default: return m;
    }
}

int TouchMessageDlg(QWidget* owner, const QString& title, const QString& text, int flags) {
    // A modal box always shows the buttons of its set.
    flags |= mfWithButtons;
    // An empty title is replaced by a fixed caption.
    return ExecMessageForm(
        new TMessageForm(owner, text, title.isEmpty() ? QStringLiteral("Tamrix") : title, QString(), flags), flags);
}

int ExecMessageForm(TMessageForm* form, int flags) {
    // The guard turns null if the form is destroyed while exec runs, and deleting the null pointer
    // then does nothing.
    QPointer<TMessageForm> guard(form);
    const int m = form->exec();
    delete guard.data();
    // The box may have covered the progress messages.
    for (TMessageForm* progress : ProgressMessages()) progress->repaint();
    // exec gives 0 when the box is closed without a button; set 3 maps that to 2, set 4 to 7.
    return TouchMessageResult(flags, m);
}

QString FileWrittenText(const QString& what, const QString& kind, const QString& file) {
    // ("Report", "file", "out.txt") gives "Report written to the file " followed by the absolute
    // path of out.txt with the platform's separators.
    return what + QStringLiteral(" written to the ") + kind + QLatin1Char(' ') +
           QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
}

void InstallTouchMessageHandler() {
    SetMessageHandler([](const QString& caption, const QString& text, int flags) {
        // Every core message goes to a modal touch box without an owner.
        return TouchMessageDlg(nullptr, caption, text, flags);
    });
}

int ShowProgressMessage(QWidget* owner, const QString& title, const QString& text, const QString& iconFile) {
    // Flags 0 mean no button row, so the form is 44 pixels plus what the text needs, and its icon
    // comes only from iconFile.
    auto* form = new TMessageForm(owner, text, title, iconFile, 0);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    // repaint paints at once rather than waiting for the event loop, so the message is seen while
    // the caller keeps working.
    form->repaint();
    if (!Stack()) Stack() = new QList<QPointer<TMessageForm>>();
    Stack()->append(form);
    // Returns the new form's index on the stack, 0 for the first.
    return int(Stack()->size() - 1);
}

void RefreshProgressMessage() {
    if (TMessageForm* top = Top()) top->repaint();
}

void SetProgressMessageText(const QString& text) {
    if (TMessageForm* top = Top()) {
        top->SetMessageText(text);
        top->repaint();
    }
}

void CloseProgressMessage() {
    QList<QPointer<TMessageForm>>* stack = Stack();
    if (!stack || stack->isEmpty()) return;
    // Closes only the most recent progress message, last in first out; an emptied list is freed,
    // so Stack() is null again.
    QPointer<TMessageForm> top = stack->takeLast();
    delete top.data();
    if (stack->isEmpty()) {
        delete stack;
        Stack() = nullptr;
    }
}

QList<TMessageForm*> ProgressMessages() {
    // Forms already destroyed are skipped.
    QList<TMessageForm*> forms;
    if (QList<QPointer<TMessageForm>>* stack = Stack())
        for (const QPointer<TMessageForm>& form : *stack)
            if (form) forms.append(form.data());
    return forms;
}
