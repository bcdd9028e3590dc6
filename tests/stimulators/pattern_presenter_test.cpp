#include "platform/pattern_presenter.h"

#include "stimulators/pattern/pattern_settings.h"
#include "stimulators/pattern/vsg_stimulus.h"

#include "pattern_test_support.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace {

// Every pixel of a presenter frame is the page's index through the palette
// and the monitor's gamma, except the trigger patch, which is white while
// the trigger line is high.
void ExpectFrameShowsPage(const QImage& frame, const TSoftPatternCard& card, bool triggerHigh) {
    const TIndexPage page = card.Page(card.ShownPage());
    std::array<TLinearRGB, 256> palette{};
    for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(i)] = card.PaletteEntry(i);
    const std::array<QRgb, 256> levels = ScreenLevels(palette, card.Config().monitor.gamma);
    const QRect patch = TPatternPresenter::PatchRect(card.Config(), page.width, page.height);
    ASSERT_EQ(frame.size(), QSize(page.width, page.height));
    int wrong = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const QRgb want = patch.contains(x, y) ? (triggerHigh ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                                                   : levels[page.At(x, y)];
            if ((frame.pixel(x, y) | 0xFF000000u) != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

int Screen(double linear, double gamma = 2.2) { return static_cast<int>(std::nearbyint(255 * std::pow(linear, 1 / gamma))); }

}  // namespace

TEST(PatternPresenter, FramesShowThePagesThroughPaletteAndGamma) {
    TPatternSettings s = PlainSettings();
    s.contrast = 50;
    s.options.SetOptionBits(kOptionFixation | kOptionPatch, true);
    s.patchShape = 4;  // left half
    s.fixationShape = kFixCircle;
    Built b(s);
    TSoftPatternCard& card = b.f.card;
    EXPECT_EQ(b.vsg.ErrorFlag(), 0);

    // Peak at 50 cd/m2 of the monitor's 100 against black, at 50 % contrast:
    // a quarter of full drive either side of the mean.
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(card.PaletteEntry(kEntryColour1)[c], 0.375, 2e-4) << c;
        EXPECT_NEAR(card.PaletteEntry(kEntryColour2)[c], 0.125, 2e-4) << c;
        EXPECT_NEAR(card.PaletteEntry(kEntryBackground)[c], 64 / 255.0, 1e-12) << c;
    }
    EXPECT_EQ(card.PaletteEntry(kEntryFixation), (TLinearRGB{1, 0, 0}));
    EXPECT_EQ(card.PaletteEntry(kEntryBlack), (TLinearRGB{0, 0, 0}));

    TPatternPresenter presenter(card, TPatternPresenter::kOnDemand);
    presenter.Start();
    ASSERT_NE(presenter.Window(), nullptr);
    EXPECT_TRUE(presenter.Window()->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(presenter.Window()->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(presenter.UsesOpenGL());

    b.vsg.Run();
    QImage frame = presenter.RenderFrame();
    SaveImageForLooking(frame, QStringLiteral("presenter-phase-b"));
    ExpectFrameShowsPage(frame, card, false);
    EXPECT_EQ(QColor(frame.pixel(600, 300)).red(), Screen(64 / 255.0));   // the background
    EXPECT_EQ(QColor(frame.pixel(400, 300)), QColor(255, 0, 0));          // the fixation mark

    // The reversal to page 1 fires the trigger: the patch lights for one frame.
    b.f.clock.Step(51);
    EXPECT_EQ(card.ShownPage(), 1);
    frame = presenter.RenderFrame();
    SaveImageForLooking(frame, QStringLiteral("presenter-phase-a-trigger"));
    ExpectFrameShowsPage(frame, card, true);
    EXPECT_EQ(QColor(frame.pixel(0, 599)), QColor(255, 255, 255));
    b.f.clock.Step();
    frame = presenter.RenderFrame();
    ExpectFrameShowsPage(frame, card, false);
    EXPECT_EQ(presenter.LastFrame(), frame);

    // Dark after the shut-down.
    b.vsg.ShutDown(false);
    frame = presenter.RenderFrame();
    EXPECT_EQ(frame.pixel(0, 0) | 0xFF000000u, qRgb(0, 0, 0));
    EXPECT_EQ(frame.pixel(400, 300) | 0xFF000000u, qRgb(0, 0, 0));
    presenter.Stop();
}

// Bars take two colours, gratings the sine between them.
TEST(PatternPresenter, BarsAndGratingsProfiles) {
    for (int type : {kBars, kSineGrating}) {
        TPatternSettings s = PlainSettings();
        s.type = type;
        s.spatialSize = 0.5;
        Built b(s);
        TPatternPresenter presenter(b.f.card, TPatternPresenter::kOnDemand);
        const QImage frame = presenter.RenderFrame();
        SaveImageForLooking(frame, QStringLiteral("presenter-type-%1").arg(type));
        ExpectFrameShowsPage(frame, b.f.card, false);
        std::set<int> greys;
        for (int x = 0; x < 800; ++x) greys.insert(QColor(frame.pixel(x, 100)).green());
        if (type == kBars) {
            EXPECT_EQ(greys, (std::set<int>{0, Screen(0.5)}));
        } else {
            EXPECT_GT(greys.size(), 50u);
            EXPECT_LE(*greys.begin(), 5);
            EXPECT_LE(*greys.rbegin(), Screen(0.5));
            EXPECT_GE(*greys.rbegin(), Screen(0.49));
        }
    }
}

// With its own frames the presenter steps the card by itself and shows
// what the card shows: by raster on the offscreen platform, through OpenGL
// where a display offers it (the window is then grabbed from the screen).
TEST(PatternPresenter, OwnFramesStepTheCardAndShowIt) {
    TPatternSettings s = PlainSettings();
    s.options.SetOptionBits(kOptionFixation, true);
    Built b(s);  // built, not running: page 0 stays
    TPatternPresenter presenter(b.f.card, TPatternPresenter::kOwnFrames);
    b.f.card.AttachFrameClock(presenter);
    presenter.Start();
    const int64_t start = b.f.card.Frame();
    QElapsedTimer timer;
    timer.start();
    while (presenter.Frames() < 5 && timer.elapsed() < 10000) QTest::qWait(20);
    ASSERT_GE(presenter.Frames(), 5) << "five frames were not shown within 10 s";
    EXPECT_GE(b.f.card.Frame() - start, 5);
    // One frame more: the one before it is on the screen whole.
    const int64_t shownFrames = presenter.Frames();
    EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.Frames() > shownFrames; }, 10000)) << "no further frame";
    QImage shown;
    RecordProperty("opengl", presenter.UsesOpenGL() ? "yes" : "no");
    if (presenter.UsesOpenGL()) {
        QWindow* window = presenter.Window();
        ASSERT_NE(window, nullptr);
        shown = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    } else {
        shown = presenter.LastFrame();
    }
    SaveImageForLooking(shown, QStringLiteral("presenter-own-frames"));
    presenter.Stop();
    ExpectFrameShowsPage(shown, b.f.card, false);
}

namespace {
QStringList* presenterWarnings = nullptr;
void CollectWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (presenterWarnings) presenterWarnings->append(text);
}
}  // namespace

// A stimulus screen that does not exist is told once when the presenter
// starts, not again at every frame; the pages show in an ordinary window
// on the screen there is, whose title says so, and the frames step the
// card.
TEST(PatternPresenter, AScreenThatDoesNotExistIsToldOnce) {
    TSoftCardConfig config = PatternTestConfig(1920, 1080);
    config.screen = 7;
    PatternCardFixture f;
    f.card.Open(config);
    QStringList warnings;
    presenterWarnings = &warnings;
    const QtMessageHandler before = qInstallMessageHandler(CollectWarning);
    {
        TPatternPresenter presenter(f.card, TPatternPresenter::kOwnFrames);
        f.card.AttachFrameClock(presenter);
        presenter.Start();
        ASSERT_NE(presenter.Window(), nullptr);
        EXPECT_EQ(presenter.Window()->screen(), QGuiApplication::primaryScreen());
        EXPECT_FALSE(presenter.Window()->flags() & Qt::FramelessWindowHint);
        EXPECT_EQ(presenter.Window()->title(), QStringLiteral("Pattern stimulus (screen 7 is absent)"));
        EXPECT_TRUE(presenter.InWindow());
        // Within the screen, in the page's proportions.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(area.contains(presenter.Window()->geometry())) << area.width() << "x" << area.height();
        EXPECT_NEAR(double(presenter.Window()->width()) / presenter.Window()->height(), 1920.0 / 1080.0, 0.02);
        const int64_t start = f.card.Frame();
        EXPECT_TRUE(QTest::qWaitFor([&] { return f.card.Frame() - start >= 20; }, 10000))
            << "the frames did not step the card twenty times within 10 s";
        presenter.Stop();
    }
    qInstallMessageHandler(before);
    presenterWarnings = nullptr;
    // Frames missed on a loaded machine are told too; the screen once.
    EXPECT_EQ(warnings.filter(QStringLiteral("screen")),
              QStringList{QStringLiteral("Pattern presenter: There is no screen 7 for the pattern stimulus: its pages "
                                         "show in a window on this screen instead.")})
        << warnings.join('\n').toStdString();
}

// A window of its own (the stimulus screen missing) has a close box: it
// neither closes the window nor stops the frames while the stimulus runs,
// so no frame is ever drawn into a window that is gone. Offscreen (by
// raster), then again on an X display, where the frames go through OpenGL
// on the presenter's thread.
TEST(PatternPresenter, ItsWindowStaysWhileItsFramesRun) {
    TSoftCardConfig config = PatternTestConfig(640, 480);
    config.screen = 7;
    PatternCardFixture f;
    f.card.Open(config);
    {
        TPatternPresenter presenter(f.card, TPatternPresenter::kOwnFrames);
        f.card.AttachFrameClock(presenter);
        presenter.Start();
        ASSERT_NE(presenter.Window(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.Frames() >= 5; }, 10000)) << "no frames within 10 s";
        EXPECT_FALSE(presenter.Window()->close());
        EXPECT_TRUE(presenter.Window()->isVisible());
        const int64_t frames = presenter.Frames();
        EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.Frames() >= frames + 5; }, 10000))
            << "the frames stopped at the close";
        presenter.Stop();
        EXPECT_EQ(presenter.Window(), nullptr);
    }
    RunAgainOnXDisplay();
}

// Frames missed while the pattern runs (a busy machine holds the frame
// thread up) are told once a run, when it ends, with their count and the
// longest gap between two frames, not with a line each; a second run
// tells its own. The frame thread is held up three times in each run.
TEST(PatternPresenter, MissedFramesAreToldOnceARun) {
    TSoftCardConfig config = PatternTestConfig(320, 240);
    config.screen = 7;
    PatternCardFixture f;
    f.card.Open(config);
    QStringList warnings;
    presenterWarnings = &warnings;
    const QtMessageHandler before = qInstallMessageHandler(CollectWarning);
    const auto missedLines = [&] { return warnings.filter(QStringLiteral("missed")); };
    {
        TPatternPresenter presenter(f.card, TPatternPresenter::kOwnFrames);
        f.card.AttachFrameClock(presenter);
        // The card steps as ever; while `holds` is above 0, every fifth
        // frame of a run keeps the frame thread 80 ms.
        std::atomic<int> holds{0};
        presenter.SetTick([&] {
            f.card.AdvanceFrame();
            if (holds.load() > 0 && f.card.Running() && f.card.Frame() % 5 == 0) {
                holds.fetch_sub(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
        });
        presenter.Start();
        ASSERT_NE(presenter.Window(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.Frames() >= 5; }, 10000)) << "no frames within 10 s";
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const int64_t missedBefore = presenter.MissedFrames();
            holds = 3;
            f.card.SetCommand(static_cast<int32_t>(0x40000000u));  // run
            ASSERT_TRUE(QTest::qWaitFor([&] { return holds.load() == 0; }, 10000)) << "the frames were not held";
            const int64_t frames = presenter.Frames();
            ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.Frames() >= frames + 3; }, 10000));
            // Not a word while the run goes on.
            EXPECT_EQ(missedLines().size(), run - 1) << warnings.join('\n').toStdString();
            f.card.SetCommand(static_cast<int32_t>(0x80000000u));  // hold
            ASSERT_TRUE(QTest::qWaitFor([&] { return missedLines().size() >= run; }, 10000))
                << "the run's missed frames were not told: " << warnings.join('\n').toStdString();
            const int64_t missed = presenter.MissedFrames() - missedBefore;
            EXPECT_GE(missed, 3 * 6);  // 80 ms held in frames of 10 ms (100 Hz), three times
            const QString line = missedLines().value(run - 1);
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^Pattern presenter: (\\d+) frame\\(s\\) missed during the stimulus "
                                                  "run \\(the longest gap between two frames ([0-9.]+) ms\\)$"))
                    .match(line);
            ASSERT_TRUE(m.hasMatch()) << line.toStdString();
            EXPECT_GE(m.captured(1).toLongLong(), 3 * 6);
            EXPECT_LE(m.captured(1).toLongLong(), missed);
            EXPECT_GE(m.captured(2).toDouble(), 80.0);
        }
        const int64_t frames = presenter.Frames();
        ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.Frames() >= frames + 5; }, 10000));
        presenter.Stop();
    }
    qInstallMessageHandler(before);
    presenterWarnings = nullptr;
    EXPECT_EQ(warnings.filter(QStringLiteral("missed")).size(), 2) << warnings.join('\n').toStdString();
}
