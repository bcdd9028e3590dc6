/*
 * Tests the touch message box: which of five button slots each flag value shows, what each slot
 * answers, which button takes the focus, how caption, icon and text are laid out, and how progress
 * messages and core message calls reach the same form. AnswerWith registers a handler with
 * WhenModal before TouchMessageDlg runs. The handler receives the box as a QWidget and presses a
 * button or closes it. Tests that need no answer build TMessageForm directly and read its widgets.
 */
#include "core/message_hook.h"
#include "touch_test_support.h"
#include "touchkit/message_form.h"
#include "touchkit/touch_btn.h"
#include "touchkit/wrapped_label.h"

#include <QLabel>
#include <QTest>

namespace {

// What the box shows: the visible buttons from far left to far right.
QStringList VisibleButtons(TMessageForm* form) {
    // An empty string stands for a hidden slot, so every result has exactly five entries and can
    // be compared with a five-item list.
    QStringList out;
    // isVisibleTo(form) is used rather than isVisible because forms built directly in the tests
    // are never shown, and isVisible would then be false for every button.
    for (TTouchBtn* b : {form->ButtonfarLeft, form->Buttonleft, form->ButtonMiddle, form->ButtonRight,
                         form->ButtonFarRight})
        out << (b->isVisibleTo(form) ? b->text() : QString());
    return out;
}

// Runs TouchMessageDlg and presses the button found by `pick` on the box.
int AnswerWith(int flags, std::function<TTouchBtn*(TMessageForm*)> pick, QString* caption = nullptr,
               const QString& title = QString()) {
    // The handler must be registered before TouchMessageDlg, which does not return until the box
    // is answered; the caption is read before any button is pressed.
    WhenModal([&](QWidget* w) {
        auto* form = qobject_cast<TMessageForm*>(w);
        ASSERT_NE(form, nullptr);
        if (caption) *caption = form->windowTitle();
        // A null pick stands for the close box. The answer then comes from the flags alone: for
        // example 2 for 0x31 and 7 for 36 in the table below.
        if (TTouchBtn* b = pick(form))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            form->close();  // the close box
    });
    // The text is fixed. An empty title by default gives the default caption, as
    // TitleIconAndPlainText checks.
    return TouchMessageDlg(nullptr, title, QStringLiteral("Text"), flags);
}

}  // namespace

class MessageBox : public TouchKitTest {};

TEST_F(MessageBox, EachSetShowsItsButtonsAndAnswers) {
    using Pick = TTouchBtn* (*)(TMessageForm*);
    // None of these lambdas captures, so they convert to plain function pointers and then to the
    // std::function that AnswerWith takes.
    const Pick farLeft = [](TMessageForm* f) { return f->ButtonfarLeft; };
    const Pick left = [](TMessageForm* f) { return f->Buttonleft; };
    const Pick middle = [](TMessageForm* f) { return f->ButtonMiddle; };
    const Pick right = [](TMessageForm* f) { return f->ButtonRight; };
    const Pick farRight = [](TMessageForm* f) { return f->ButtonFarRight; };
    // Returning null makes AnswerWith close the form instead of clicking a button.
    const Pick closeBox = [](TMessageForm*) -> TTouchBtn* { return nullptr; };
    // Each row is one run: the flags, the slot to press, and the answer TouchMessageDlg must
    // return. Close-box rows show the answer given without a button: 1 for 48, 2 for 0x31, 35 and
    // 294, and 7 for 36.
    const struct {
        int flags;
        Pick pick;
        int answer;
    } cases[] = {
        {48, middle, 1},     {48, closeBox, 1},   {0x1031, right, 1},  {0x31, left, 2},    {0x31, closeBox, 2},
        {35, right, 6},      {35, left, 7},       {35, middle, 2},     {35, closeBox, 2},  {36, right, 6},
        {36, left, 7},       {36, closeBox, 7},   {548, right, 6},     {294, right, 3},    {294, closeBox, 2},
        {12, farLeft, 5},    {12, left, 1},       {12, middle, 2},     {12, right, 3},     {12, farRight, 4},
        {558, left, 1},      {317, middle, 2},    {11, right, 3},      {15, left, 1},
    };
    // Each case opens its own modal box in turn; the flags are streamed into the failure message
    // so a failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(AnswerWith(c.flags, c.pick), c.answer) << "flags " << c.flags;
}

TEST_F(MessageBox, ButtonCaptionsAndDefaultButton) {
    // Each row lists the five slots from far left to far right, empty where a slot is hidden, and
    // the text of the button DefaultButton returns, empty when there is none.
    const struct {
        int flags;
        QStringList buttons;
        const char* focused;
    } cases[] = {
        {0x1030, {"", "", "Ok", "", ""}, "Ok"},
        {0x1021, {"", "Cancel", "", "Ok", ""}, "Ok"},
        {0x1221, {"", "Cancel", "", "Ok", ""}, "Cancel"},
        {0x1023, {"", "No", "Cancel", "Yes", ""}, "Yes"},
        {0x1124, {"", "No", "", "Yes", ""}, "Yes"},  // no middle button: right
        {0x1224, {"", "No", "", "Yes", ""}, "No"},
        {0x1026, {"", "Shutdown", "No", "Windows", ""}, "Windows"},
        {0x1007, {"", "Markers", "No", "Steps", ""}, "Steps"},
        {0x1008, {"", "All", "Cancel", "Single", ""}, "Single"},
        {0x1009, {"", "Channels", "No", "Steps", ""}, "Steps"},
        {0x100A, {"", "Insert After", "Cancel", "Append", ""}, "Append"},
        {0x100B, {"", "Defaults", "", "Copy File", ""}, "Copy File"},
        {0x100C, {"No to all", "No", "Cancel", "Yes", "Yes to all"}, "Yes"},
        {0x130D, {"", "Tests Only", "Cancel", "Protocol", ""}, "Cancel"},
        {0x100E, {"", "Append", "Cancel", "Overwrite", ""}, "Overwrite"},
        {0x100F, {"", "All", "Cancel", "Yes", ""}, "Yes"},
        {0x1002, {"", "", "", "", ""}, ""},
        {0x1005, {"", "", "", "", ""}, ""},
    };
    // Rows that differ only above the low byte, such as 0x1021 and 0x1221 or 0x1124 and 0x1224,
    // show the same buttons but a different default, so the default depends on those higher bits
    // too.
    for (const auto& c : cases) {
        // The form is built but not shown; VisibleButtons uses isVisibleTo, so that is enough.
        TMessageForm form(nullptr, QStringLiteral("Text"), QStringLiteral("T"), QString(), c.flags);
        EXPECT_EQ(VisibleButtons(&form), c.buttons) << c.flags;
        // DefaultButton can be null, as for 0x1002 and 0x1005, so its text is read only when a
        // button exists.
        EXPECT_EQ(form.DefaultButton() ? form.DefaultButton()->text() : QString(), QString::fromLatin1(c.focused))
            << c.flags;
    }
}

TEST_F(MessageBox, EnterPressesTheDefaultButtonAndEscapeNothing) {
    WhenModal([](QWidget* w) {
        // Escape comes first to show that it leaves the box open. Return then goes to the focused
        // widget, which answers with the default button, giving 2 for flags 0x221.
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_TRUE(w->isVisible()) << "Escape closes nothing";
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(TouchMessageDlg(nullptr, QString(), QStringLiteral("Leave?"), 0x221), 2);

    // Cleared so the check below sees only what this second box records.
    sounds_.clear();
    WhenModal([](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Return); });
    // With flags 36, Return answers 6, the same answer the right button gives in the first test.
    EXPECT_EQ(TouchMessageDlg(nullptr, QString(), QStringLiteral("Save?"), 36), 6);
    EXPECT_EQ(sounds_, "1");
}

TEST_F(MessageBox, TitleIconAndPlainText) {
    QString caption;
    // Without a title the box shows the default caption; with a title it shows that title.
    AnswerWith(48, [](TMessageForm* f) { return f->ButtonMiddle; }, &caption);
    EXPECT_EQ(caption, QStringLiteral("Tamrix"));
    AnswerWith(48, [](TMessageForm* f) { return f->ButtonMiddle; }, &caption, QStringLiteral("Export"));
    EXPECT_EQ(caption, QStringLiteral("Export"));

    // Icon values 0x00, 0x50, 0x60 and 0x70 hide the icon and put the text at x 8. Values 0x10 to
    // 0x40 show it and move the text to x 48, so the icon takes 40 pixels.
    for (int icon : {0x00, 0x50, 0x60, 0x70}) {
        TMessageForm form(nullptr, QStringLiteral("x"), QString(), QString(), 0x1000 | icon);
        EXPECT_FALSE(form.IconImage->isVisibleTo(&form)) << icon;
        EXPECT_EQ(form.CaptionLabel->x(), 8);
    }
    for (int icon : {0x10, 0x20, 0x30, 0x40}) {
        TMessageForm form(nullptr, QStringLiteral("x"), QString(), QString(), 0x1000 | icon);
        EXPECT_TRUE(form.IconImage->isVisibleTo(&form)) << icon;
        EXPECT_EQ(form.CaptionLabel->x(), 48);
    }
    // An icon file is used only without icon bits; a missing one is no error.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The file is saved as DISK.BMP and asked for as disk.bmp with flags 0, and the test expects
    // the icon to be found and shown all the same.
    image.save(folder_.File(QStringLiteral("DISK.BMP")));
    TMessageForm withFile(nullptr, QStringLiteral("x"), QString(), QStringLiteral("disk.bmp"), 0);
    EXPECT_TRUE(withFile.IconImage->isVisibleTo(&withFile));
    TMessageForm missing(nullptr, QStringLiteral("x"), QString(), QStringLiteral("NONE.ICO"), 0);
    EXPECT_FALSE(missing.IconImage->isVisibleTo(&missing));

    // The text holds markup and an ampersand, which must appear exactly as given, so the label
    // must use plain text rather than rich text.
    TMessageForm rich(nullptr, QStringLiteral("<b>bold</b> & more"), QString(), QString(), 48 | 0x1000);
    EXPECT_EQ(rich.CaptionLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(rich.CaptionLabel->text(), QStringLiteral("<b>bold</b> & more"));
    // 459 by 116 is the size of the box for this short text with flags 48; the progress test
    // compares against the same 116.
    EXPECT_EQ(rich.size(), QSize(459, 116));
}

TEST_F(MessageBox, CoreMessagesReachTheTouchBox) {
    // The handler is installed first, so the core's ShowMessageBox opens a TMessageForm. Its first
    // argument becomes the caption, and for flags 36 the right button returns 6.
    InstallTouchMessageHandler();
    QString caption;
    WhenModal([&](QWidget* w) {
        caption = w->windowTitle();
        QTest::mouseClick(static_cast<TMessageForm*>(w)->ButtonRight, Qt::LeftButton);
    });
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Console"), QStringLiteral("Retry?"), 36), 6);
    EXPECT_EQ(caption, QStringLiteral("Console"));
}

TEST_F(MessageBox, ProgressMessagesStack) {
    // Each call returns the position of the new message in the stack: 0 for the first, 1 for the
    // one opened over it.
    EXPECT_EQ(ShowProgressMessage(nullptr, QString(), QStringLiteral("Saving"), QString()), 0);
    EXPECT_EQ(ShowProgressMessage(nullptr, QStringLiteral("Export"), QStringLiteral("Writing"), QString()), 1);
    QList<TMessageForm*> open = ProgressMessages();
    ASSERT_EQ(open.size(), 2);
    EXPECT_EQ(open[0]->windowTitle(), QString());
    EXPECT_TRUE(open[0]->isVisible());
    // A progress message shows no middle button and is 72 pixels lower than the 116-pixel message
    // box.
    EXPECT_FALSE(open[0]->ButtonMiddle->isVisibleTo(open[0]));
    EXPECT_EQ(open[0]->height(), 116 - 72);

    // Only the message on top of the stack gets the new text; the one below keeps its own.
    SetProgressMessageText(QStringLiteral("Step 2"));
    EXPECT_EQ(open[1]->MessageText(), QStringLiteral("Step 2"));
    EXPECT_EQ(open[0]->MessageText(), QStringLiteral("Saving"));

    // A modal box on top leaves them open.
    AnswerWith(48, [](TMessageForm* f) { return f->ButtonMiddle; });
    EXPECT_EQ(ProgressMessages().size(), 2);
    EXPECT_TRUE(open[0]->isVisible());

    // Closing removes the top message, so the next text goes to the one that is left.
    CloseProgressMessage();
    SetProgressMessageText(QStringLiteral("Done"));
    EXPECT_EQ(open[0]->MessageText(), QStringLiteral("Done"));
    CloseProgressMessage();
    EXPECT_TRUE(ProgressMessages().isEmpty());
    // With the stack empty, these calls must do nothing and must not fail.
    RefreshProgressMessage();
    SetProgressMessageText(QStringLiteral("x"));
    CloseProgressMessage();

    // An owner that goes first takes its progress message with it.
    auto* owner = new QWidget;
    ShowProgressMessage(owner, QString(), QStringLiteral("a"), QString());
    // Deleting the owner removes its message from the stack, so the later calls must find nothing
    // to touch.
    delete owner;
    SetProgressMessageText(QStringLiteral("x"));
    CloseProgressMessage();
    EXPECT_TRUE(ProgressMessages().isEmpty());
}

TEST_F(MessageBox, Pictures) {
    TMessageForm warning(nullptr, QStringLiteral("The console does not answer. Check the USB cable and the power."),
                         QStringLiteral("Tamrix"), QString(), 48 | 0x1000);
    // Each form is shown before SaveGrab so the picture holds its real layout; the strings name
    // the saved pictures.
    warning.show();
    SaveGrab(&warning, QStringLiteral("message_48"));
    TMessageForm five(nullptr, QStringLiteral("Replace the file?"), QStringLiteral("Copy"), QString(), 0x102C);
    five.show();
    SaveGrab(&five, QStringLiteral("message_set12"));
    TMessageForm insert(nullptr, QStringLiteral("Where should the steps go?"), QStringLiteral("Steps"), QString(),
                        0x102A);
    insert.show();
    SaveGrab(&insert, QStringLiteral("message_set10"));
    TMessageForm progress(nullptr, QStringLiteral("Saving the test ..."), QString(), QString(), 0x40);
    progress.show();
    SaveGrab(&progress, QStringLiteral("progress"));
}

// The first start's questions, with a program folder of a long path: the
// text keeps from the box's right edge the gap it keeps from the icon, so
// that no line seems to run past the box, and it shows whole.
TEST_F(MessageBox, AQuestionsTextKeepsClearOfTheBoxsRightEdge) {
    // A long path makes the texts wrap over several lines, which is where a line could run past
    // the box.
    const QString folder = QStringLiteral("/home/clinic/projects/tamrix-build-of-the-week/build/bin");
    const QString texts[] = {
        folder + QStringLiteral("/TXLOCAL.INI file not found. Do you want to load the default system parameters or "
                                "copy an existing parameter file"),
        QStringLiteral("Unable to find default database TAMRIX.FDB , do you want to create a new database"),
        QStringLiteral("Unable to find default database ") + folder +
            QStringLiteral("/TAMRIX.FDB , do you want to create a new database"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        TMessageForm form(nullptr, text, QStringLiteral("Tamrix"), QString(), 571 | 0x1000);
        form.show();
        auto* label = static_cast<TWrappedLabel*>(form.CaptionLabel);
        // This is the gap between the icon's right edge and the text's left edge; the text's right
        // end must keep the same gap from the box's right edge.
        const int iconGap = label->x() - (form.IconImage->x() + form.IconImage->width());
        // The label's x is added to TextRight to compare the text's end with the box width.
        EXPECT_LE(label->x() + label->TextRight(), form.width() - iconGap);
        // The label must be at least as tall as its wrapped text needs at its width, so that no
        // line is cut off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        SaveGrab(&form, QStringLiteral("first-start-question"));
    }
}
