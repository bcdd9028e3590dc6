#include "tesslate_fixture.h"

#include "../stimulators/stimulus_test_text.h"
#include "core/win1252.h"
#include "touchkit/message_form.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A message box as it stood once the display had it on the screen.
struct TShownBox {
    QString text;
    QRect frame;         // on the screen, with the window's frame
    QRect client;        // on the screen, without it
    QRect label;         // in the box
    QFont font;
    QList<QRect> buttons;  // the buttons that show, in the box
    int scrollRoom = 0;    // how far the text scrolls
};

// The height a text needs at least in a label of this width: wrapped at
// its blanks, and each of its lines as many rows as its width asks however
// it is wrapped (a path has no blank to wrap it at).
int HeightAtLeast(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    int rows = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        rows += std::max(1, (metrics.horizontalAdvance(line) + width - 1) / width);
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return std::max(rows * metrics.lineSpacing(), wrapped.height());
}

// The message boxes that an action shows, each taken as it stands on the
// screen and answered with its button.
std::vector<TShownBox> BoxesShownBy(const std::function<void()>& action) {
    std::vector<TShownBox> shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&]() {
        auto* box = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
        watcher.stop();
        QGuiApplication::sync();  // the display's own placing has come back
        TShownBox b;
        b.text = box->MessageText();
        b.frame = box->frameGeometry();
        b.client = box->geometry();
        b.label = box->CaptionLabel->geometry();
        b.font = box->CaptionLabel->font();
        for (QWidget* button : {static_cast<QWidget*>(box->ButtonfarLeft), static_cast<QWidget*>(box->Buttonleft),
                                static_cast<QWidget*>(box->ButtonMiddle), static_cast<QWidget*>(box->ButtonRight),
                                static_cast<QWidget*>(box->ButtonFarRight)})
            if (button->isVisibleTo(box)) b.buttons << button->geometry();
        if (auto* scroll = box->CaptionLabel->findChild<QScrollBar*>(); scroll && scroll->isVisibleTo(box))
            b.scrollRoom = scroll->maximum() - scroll->minimum();
        static int grabs = 0;
        SaveGrab(box, QStringLiteral("tesslate_message_%1").arg(++grabs));
        shown.push_back(b);
        box->done(2);
        watcher.start();
    });
    watcher.start(20);
    action();
    watcher.stop();
    return shown;
}

}  // namespace

// Tesslate's longer messages show whole in its message box: two colours the
// list lacks, a user file in a deep folder (a path longer than a line, with
// no blank to wrap it at), and a user file naming sixty colours the list
// lacks (more than the screen holds). The box keeps its width and grows
// downwards with its text, its buttons below the text, within the screen;
// text the screen cannot hold scrolls. On a real X display (an Xvfb of the
// test's own, the xcb platform) as offscreen: the test runs itself again
// there.
TEST_F(TesslateTest, LongMessagesShowWholeInTheBox) {
    Start();
    Choose(QStringLiteral("GLINTROVER"));
    InstallTouchMessageHandler();
    const QString defaults = Defaults(QStringLiteral("GLINTROVER"));

    // A stimulus file of the user file `name`.
    const auto userStimulus = [&](const QString& stm, const QString& name) {
        folder_.Write(stm, ToWin1252(WithLines(defaults, {{10, "2"}, {16, name}})) + "\r\n");
    };
    folder_.Write(QStringLiteral("TWO.COL"), "BLOCK\tCOLOR$\tPurple\tLUM$\t10\tMS$\t10\r\n"
                                             "BLOCK\tCOLOR$\tMauve\tLUM$\t10\tMS$\t10\r\n");
    userStimulus(QStringLiteral("two.stm"), QStringLiteral("TWO.COL"));
    const QString deep = QStringLiteral("clinic_stimuli/full_field_sequences_for_the_photopic_negative_response/"
                                        "long_steady_state_flicker_on_a_rod_saturating_background/"
                                        "second_protocol_revision_with_the_dim_red_flash_series");
    ASSERT_TRUE(QDir().mkpath(folder_.File(deep)));
    folder_.Write(deep + QStringLiteral("/SHORT_STEPS_OF_THE_FLICKER_SERIES.COL"),
                  "BLOCK\tRED$\t1\tMS$\t10\r\nBLOCK\tMS$\t-1\r\n");
    userStimulus(QStringLiteral("deep.stm"),
                 folder_.File(deep + QStringLiteral("/SHORT_STEPS_OF_THE_FLICKER_SERIES.COL")));
    QByteArray many;
    for (int i = 1; i <= 60; ++i) many += "BLOCK\tCOLOR$\tTint" + QByteArray::number(i) + "\tLUM$\t10\tMS$\t10\r\n";
    folder_.Write(QStringLiteral("MANY.COL"), many);
    userStimulus(QStringLiteral("many.stm"), QStringLiteral("MANY.COL"));

    const struct {
        const char* what;
        const char* file;
        const char* says;  // the start of the text
        bool scrolls;
    } cases[] = {
        {"two colours the list lacks", "two.stm", "Color Purple in user file ", false},
        {"a user file in a deep folder", "deep.stm", "Duration in user file ", false},
        {"sixty colours the list lacks", "many.stm", "Color Tint1 in user file ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(BoxesShownBy([&]() { Open(folder_.File(QString::fromLatin1(c.file))); }).empty());
        const std::vector<TShownBox> shown = BoxesShownBy([&]() { Push(Form().ApplyButton); });
        if (Form().Running()) Push(Form().ApplyButton);
        ASSERT_EQ(shown.size(), 1u);
        const TShownBox& b = shown[0];
        EXPECT_TRUE(b.text.startsWith(QLatin1String(c.says))) << b.text.toStdString();
        // Its width as ever; the text whole, above the buttons.
        EXPECT_EQ(b.client.width(), 459);
        const int needs = HeightAtLeast(b.text, b.font, b.label.width());
        EXPECT_GT(needs, 49);
        EXPECT_GE(b.label.height() + b.scrollRoom, needs);
        EXPECT_EQ(b.scrollRoom > 0, c.scrolls);
        ASSERT_FALSE(b.buttons.isEmpty());
        for (const QRect& button : b.buttons) {
            EXPECT_GE(button.top(), b.label.bottom());
            EXPECT_LE(button.bottom(), b.client.height() - 1);
        }
        // Within the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(b.frame)) << b.frame.y() << " " << b.frame.height() << " " << screen.height();
    }
    RunAgainOnXDisplay();
}
