#include "touchkit/graph.h"
#include "touchkit/trace_reduction.h"

#include "support/test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Saves a picture for looking at when TAMRIX_TEST_OUTPUT names a folder.
void Keep(const QImage& image, const QString& name) {
    const QByteArray dir = qgetenv("TAMRIX_TEST_OUTPUT");
    if (!dir.isEmpty()) image.save(QString::fromLocal8Bit(dir) + "/" + name);
}

// A graph at 72 pixels per inch, so points are pixels.
struct GraphFixture : ::testing::Test {
    TGraph graph;
    void SetUp() override {
        graph.SetChannels(8, false);
        graph.SetPixelsPerInch(72);
    }
    QRect Bounds(QWidget* w) const { return w->geometry(); }
};

// One channel whose data area is 400 x 200 pixels at (27, 3): 1000 us and
// 100 nV per pixel, time 0 at column 100, value 0 at row 100.
struct OneChannel : GraphFixture {
    void SetUp() override {
        GraphFixture::SetUp();
        graph.SetChannelEnabled(0, true);
        graph.SetLayout(2);
        graph.SetXScale(AxisScale::kDivisions, 4);
        graph.SetXScale(AxisScale::kValuePerDivision, 100000);
        graph.SetXScale(AxisScale::kZeroPosition, 0.25);
        graph.SetYScale(0, AxisScale::kDivisions, 4);
        graph.SetYScale(0, AxisScale::kValuePerDivision, 5000);
        graph.SetYScale(0, AxisScale::kZeroPosition, 0.5);
        graph.Layout(QRect(0, 0, 433, 221));
    }
};

}  // namespace

TEST_F(GraphFixture, TwoColumnsForThreeChannels) {
    for (int i = 0; i < 3; ++i) graph.SetChannelEnabled(i, true);
    graph.SetLayout(1);
    graph.Layout(QRect(0, 0, 600, 400));
    EXPECT_TRUE(graph.TwoColumns());
    EXPECT_FALSE(graph.LayoutDirty());
    EXPECT_EQ(Bounds(graph.XAxis(0)), QRect(0, 384, 300, 16));
    EXPECT_EQ(Bounds(graph.XAxis(1)), QRect(300, 384, 300, 16));
    EXPECT_TRUE(graph.XAxis(1)->isEnabled());
    // Column height 383 over 2 rows: 191.5 each; 192.5 rounds to 192.
    EXPECT_EQ(Bounds(graph.YAxis(0)), QRect(0, 1, 27, 191));
    EXPECT_EQ(Bounds(graph.DataArea(0)), QRect(27, 3, 267, 188));
    EXPECT_EQ(Bounds(graph.YAxis(1)), QRect(0, 192, 27, 192));
    EXPECT_EQ(Bounds(graph.DataArea(1)), QRect(27, 194, 267, 188));
    EXPECT_EQ(Bounds(graph.YAxis(2)), QRect(300, 1, 27, 191));
    EXPECT_EQ(Bounds(graph.DataArea(2)), QRect(327, 3, 267, 188));
    EXPECT_EQ(graph.YAxis(2)->Column(), 1);
    EXPECT_EQ(graph.XAxis(1)->ColumnBottom(), 192);
    EXPECT_FALSE(graph.DataArea(3)->isVisible());

    // The right column's empty space is filled with the graph colour.
    graph.setPalette(QPalette(QColor(10, 20, 30)));
    const QImage image = graph.grab().toImage();
    Keep(image, "graph_three_channels.png");
    EXPECT_EQ(image.pixelColor(450, 300), QColor(10, 20, 30));
    EXPECT_EQ(image.pixelColor(450, 100), QColor(Qt::white));
}

TEST_F(GraphFixture, LayoutModes) {
    graph.SetChannelEnabled(0, true);
    graph.SetLayout(1);
    graph.Layout(QRect(0, 0, 600, 400));
    EXPECT_FALSE(graph.TwoColumns());  // one channel: one column
    EXPECT_FALSE(graph.XAxis(1)->isEnabled());

    // Mode 0 shows only the selected channel.
    graph.SetChannelEnabled(2, true);
    graph.SetLayout(0);
    graph.SetSelectedChannel(2);
    graph.Layout(QRect(0, 0, 600, 400));
    EXPECT_FALSE(graph.ChannelShown(0));
    EXPECT_TRUE(graph.ChannelShown(2));
    // Selecting relayouts only in mode 0.
    graph.SetLayout(2);
    graph.Layout(QRect(0, 0, 600, 400));
    graph.SetSelectedChannel(0);
    EXPECT_FALSE(graph.LayoutDirty());
    graph.SetLayout(0);
    graph.Layout(QRect(0, 0, 600, 400));
    graph.SetSelectedChannel(2);
    EXPECT_TRUE(graph.LayoutDirty());

    // All eight flags at once leave the layout alone; one flag marks it.
    graph.Layout(QRect(0, 0, 600, 400));
    graph.SetChannelEnabled(-1, true);
    EXPECT_FALSE(graph.LayoutDirty());
    EXPECT_TRUE(graph.GetChannelEnabled(7));
    graph.SetChannelEnabled(7, false);
    EXPECT_TRUE(graph.LayoutDirty());
}

TEST_F(GraphFixture, ZeroSizeStaysHidden) {
    graph.SetChannelEnabled(0, true);
    graph.Layout(QRect(0, 0, 0, 300));
    EXPECT_FALSE(graph.IsShown());
    EXPECT_TRUE(graph.LayoutDirty());
    graph.Layout(QRect(0, 0, 300, 300));
    EXPECT_TRUE(graph.IsShown());
    EXPECT_FALSE(graph.LayoutDirty());
}

TEST_F(OneChannel, Mapping) {
    const TData* d = graph.DataArea(0);
    EXPECT_EQ(Bounds(graph.DataArea(0)), QRect(27, 3, 400, 200));
    EXPECT_EQ(d->XUnitsPerPixel(), 1000);
    EXPECT_EQ(d->XOrigin(), 100);
    EXPECT_EQ(d->YUnitsPerPixel(), 100);
    EXPECT_EQ(d->YOrigin(), 100);
    EXPECT_TRUE(d->Inverted());

    EXPECT_EQ(graph.ValueToPixel(0, {50000, 2000}), QPoint(150, 80));
    EXPECT_EQ(graph.ValueToPixel(0, {-1999, -50}), QPoint(99, 100));  // truncated toward zero
    EXPECT_EQ(graph.PixelToValue(0, {150, 80}), QPoint(50000, 2000));
    EXPECT_EQ(graph.OffsetToValue(0, 50), -5000);  // half of half the height, upward
    EXPECT_EQ(graph.PixelToOffset(0, 150), 50);
    EXPECT_EQ(graph.GetOffset(0), 0);
    EXPECT_EQ(graph.HeightFraction(0, 4), 5000);
    EXPECT_EQ(graph.HeightFraction(0, 0), 20000);
    EXPECT_EQ(graph.AreaCentre(0), QPoint(200, 100));
    EXPECT_EQ(graph.PointText(0, {12500, 3250}), QString::fromUtf8("12.5ms,3.25µV"));
    EXPECT_TRUE(graph.ScaleInRange(false, 406));
    EXPECT_FALSE(graph.ScaleInRange(false, 405));

    // Positive values down when not inverted.
    graph.SetInverted(0, false);
    EXPECT_EQ(graph.ValueToPixel(0, {50000, 2000}), QPoint(150, 120));
}

TEST_F(OneChannel, TracesLandWhereTheMappingSays) {
    // 400 samples a millisecond apart with 100 ms before the trigger: sample i
    // falls in column i. 2 uV before the step, -3 uV after it.
    std::vector<int32_t> samples(400);
    for (int i = 0; i < 400; ++i) samples[i] = i < 200 ? 2000 : -3000;
    int32_t flags = -1;
    graph.OnDrawChannel = [&](TGraph* g, int channel, int) {
        g->PlotTrace(channel, 400, 100000, 0, 0, 0, samples.data(), Qt::red, true, false, 1, 0, 1000, 0, 0, "");
        flags = g->LastClipFlags();
    };
    graph.Redraw(0, 1);
    const QImage image = graph.grab().toImage();
    Keep(image, "graph_one_channel.png");
    const QImage area = graph.DataArea(0)->Bitmap();
    EXPECT_EQ(flags, 0);
    const QPoint high = graph.ValueToPixel(0, {50000, 2000});
    const QPoint low = graph.ValueToPixel(0, {250000, -3000});
    EXPECT_EQ(high, QPoint(150, 80));
    EXPECT_EQ(low, QPoint(350, 130));
    EXPECT_EQ(area.pixelColor(high), QColor(Qt::red));
    EXPECT_EQ(area.pixelColor(low), QColor(Qt::red));
    EXPECT_EQ(area.pixelColor(high + QPoint(0, 1)), QColor(Qt::white));
    EXPECT_EQ(area.pixelColor(low - QPoint(0, 1)), QColor(Qt::white));
    // The same pixel on the whole graph: the area sits at (27, 3).
    EXPECT_EQ(image.pixelColor(high + QPoint(27, 3)), QColor(Qt::red));

    // Twice the trial scale: half the height.
    graph.OnDrawChannel = [&](TGraph* g, int channel, int) {
        g->PlotTrace(channel, 400, 100000, 0, 0, 0, samples.data(), Qt::blue, true, false, 2, 0, 1000, 0, 0, "");
    };
    graph.Redraw(0, 1);
    graph.grab();
    EXPECT_EQ(graph.DataArea(0)->Bitmap().pixelColor(150, 90), QColor(Qt::blue));
    EXPECT_EQ(graph.DataArea(0)->Bitmap().pixelColor(150, 80), QColor(Qt::white));
}

TEST_F(OneChannel, ClipArrowsOnScreen) {
    std::vector<int32_t> samples(100, 50000);  // 50 uV: far above the area
    graph.OnDrawChannel = [&](TGraph* g, int channel, int) {
        g->PlotTrace(channel, 100, 0, 0, 0, 0, samples.data(), Qt::black, true, false, 1, 0, 1000, 0, 0, "");
    };
    graph.Redraw(0, 1);
    graph.grab();
    EXPECT_EQ(graph.LastClipFlags(), kClipAbove);
    // The up arrow is filled red around (18, height - 27).
    EXPECT_EQ(graph.DataArea(0)->Bitmap().pixelColor(18, 200 - 27), QColor(Qt::red));
}

TEST_F(OneChannel, CursorInvertsAndSurvivesARedraw) {
    int moves = 0;
    graph.OnCursorMove = [&] { ++moves; };
    graph.SetCursor(0, {250000, 5000});  // pixel (350, 50)
    EXPECT_EQ(moves, 1);
    auto shot = [&] { return graph.DataArea(0)->grab().toImage(); };
    QImage image = shot();
    EXPECT_EQ(image.pixelColor(10, 50), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(350, 10), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(10, 51), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(350, 50), QColor(Qt::white));  // inverted twice where the lines cross

    graph.Redraw(0, 1);
    image = shot();
    EXPECT_EQ(image.pixelColor(10, 50), QColor(Qt::black));

    graph.MoveCursor({250000, 0});  // row 100
    image = shot();
    EXPECT_EQ(image.pixelColor(10, 50), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(10, 100), QColor(Qt::black));
    EXPECT_EQ(moves, 2);

    graph.SetCursorZero(true);
    graph.MoveCursor({260000, 1000});
    EXPECT_EQ(graph.CursorText({0, 0}), QString::fromUtf8("10ms,1µV"));
    graph.SetCursorZero(false);
    EXPECT_EQ(graph.CursorText({0, 0}), QString::fromUtf8("260ms,1µV"));

    graph.HideCursor();
    image = shot();
    EXPECT_EQ(image.pixelColor(10, 90), QColor(Qt::white));
    EXPECT_FALSE(graph.CursorShown());
    graph.MoveCursor({0, 0});  // hidden: nothing happens
    EXPECT_EQ(moves, 3);
}

TEST_F(OneChannel, MouseRouting) {
    std::vector<std::pair<int, int>> events;  // (button, kind)
    graph.OnChannelMouse = [&](TGraph*, int channel, QPoint, int button, int kind) {
        EXPECT_EQ(channel, 0);
        events.emplace_back(button, kind);
    };
    TData* area = graph.DataArea(0);
    auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent e(type, QPointF(5, 5), area->mapToGlobal(QPointF(5, 5)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(area, &e);
    };
    send(QEvent::MouseMove, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_TRUE(events.empty());
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseMove, Qt::NoButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST_F(OneChannel, PrintGraphDrawsOnACanvasAndStaysSuspended) {
    std::vector<int32_t> samples(400, 2000);
    auto draw = [&](TGraph* g, int channel, int) {
        g->PlotTrace(channel, 400, 100000, 0, 0, 0, samples.data(), Qt::white, true, false, 1, 0, 1000, 0, 0, "P");
    };
    TGraph print;
    print.SetChannels(1, true);
    print.AssignSettings(graph);
    print.OnDrawChannel = draw;
    print.setGeometry(10, 20, 433, 221);

    QImage page(500, 300, QImage::Format_RGB32);
    page.fill(Qt::green);
    {
        QPainter p(&page);
        print.PrintTo(&p, 72);
    }
    Keep(page, "graph_print.png");
    EXPECT_TRUE(print.IsUpdating());
    EXPECT_FALSE(print.isVisible());
    // White traces print black; the area is at (10 + 27, 20 + 3).
    EXPECT_EQ(page.pixelColor(37 + 150, 23 + 80), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(37 + 150, 23 + 60), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(5, 5), QColor(Qt::green));
}

TEST_F(OneChannel, MarkersWindowsAndLabels) {
    graph.SetShowMarkerLabels(true);
    graph.OnDrawChannel = [&](TGraph* g, int channel, int) {
        g->DrawMarker(channel, 1, 0, Qt::blue, {50000, 2000}, "");   // cross, arms 4 pt at (150, 80)
        g->DrawMarker(channel, 9, 0, Qt::red, {250000, 2000}, "");   // small cross, arms 2 pt at (350, 80)
        g->DrawWindow(channel, 0, {100000, 0}, {20000, 1000}, true, true, Qt::black);  // (200, 100) +-20, -+10
        g->DrawBaselineMark(channel, 0, 0, Qt::darkGreen);  // time 0: (100, 100)
        g->DrawInputLevel(channel, 50, 100, false);        // row 50
    };
    graph.Redraw(0, 1);
    graph.grab();
    const QImage a = graph.DataArea(0)->Bitmap();
    Keep(a, "graph_markers.png");
    EXPECT_EQ(a.pixelColor(150, 76), QColor(Qt::blue));
    EXPECT_EQ(a.pixelColor(146, 80), QColor(Qt::blue));
    EXPECT_EQ(a.pixelColor(150, 75), QColor(Qt::white));
    EXPECT_EQ(a.pixelColor(348, 80), QColor(Qt::red));
    EXPECT_EQ(a.pixelColor(346, 80), QColor(Qt::white));
    EXPECT_EQ(a.pixelColor(112, 100), QColor(Qt::darkGreen));
    EXPECT_EQ(a.pixelColor(100, 94), QColor(Qt::darkGreen));
    EXPECT_EQ(a.pixelColor(5, 50), QColor(Qt::black));
    // Dotted window lines: some pixels of the left line are drawn.
    int dots = 0;
    for (int y = 90; y <= 110; ++y) dots += a.pixelColor(180, y) == QColor(Qt::black);
    EXPECT_GT(dots, 3);
    EXPECT_LT(dots, 21);
}

// A printed page keeps only the marker names a reader can see: a marker
// whose wave runs off the chart (a b-wave far above a 10 uV scale) is cut
// away with it, and leaves no stray text in the file above the page's
// header or below the chart, where its reader would find it.
TEST_F(OneChannel, PrintedMarkerNamesOffTheChartLeaveNoText) {
    TGraph print;
    print.SetChannels(1, true);
    graph.SetShowMarkerLabels(true);
    print.AssignSettings(graph);
    print.OnDrawChannel = [&](TGraph* g, int channel, int) {
        // On the page, but off the chart of +-10 uV from -100 to 300 ms.
        g->DrawMarker(channel, 1, 0, Qt::black, {50000, 2000}, "seen");
        g->DrawMarker(channel, 1, 0, Qt::black, {50000, 30000}, "above");
        g->DrawMarker(channel, 1, 0, Qt::black, {50000, -30000}, "below");
        g->DrawMarker(channel, 1, 0, Qt::black, {-180000, 2000}, "before");
        g->DrawLabel(channel, {50000, -5000}, "edge", Qt::black, false);
    };
    print.setGeometry(100, 300, 433, 221);
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("graph.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        QPainter p(&writer);
        print.PrintTo(&p, 72);
    }
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(tool.waitForFinished(60000));
    const QStringList words =
        QString::fromUtf8(tool.readAllStandardOutput()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    EXPECT_TRUE(words.contains(QStringLiteral("seen"))) << words.join(' ').toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("edge"))) << words.join(' ').toStdString();
    for (const char* off : {"above", "below", "before"})
        EXPECT_FALSE(words.contains(QString::fromLatin1(off))) << off << ": " << words.join(' ').toStdString();
}

TEST_F(OneChannel, PrintClipWindowCutsTheTrace) {
    // Samples from -100 ms, one per millisecond; the print clip window is
    // 0 ... 100 ms, columns 100 ... 200.
    std::vector<int32_t> samples(400);
    for (int i = 0; i < 400; ++i) samples[i] = i * 10;
    TGraph print;
    print.SetChannels(1, true);
    print.AssignSettings(graph);
    print.setGeometry(0, 0, 433, 221);
    int32_t flags = 0, count = 0;
    QPoint first;
    print.OnDrawChannel = [&](TGraph* g, int channel, int) {
        g->PlotTrace(channel, 400, 100000, 0, 0, 0, samples.data(), Qt::black, true, true, 1, 0, 1000, 0, 100, "");
        flags = g->LastClipFlags();
        count = g->LastPointCount();
        first = g->PointBuffer()[0];
    };
    QImage page(433, 221, QImage::Format_RGB32);
    QPainter p(&page);
    print.PrintTo(&p, 72);
    EXPECT_EQ(flags, kClipLeft | kClipRight);
    // The last sample before the window (index 99, column 99) leads in.
    EXPECT_EQ(first, QPoint(99, 200 - (990 / 100 + 100)));
    EXPECT_EQ(count, 1 + 100 + 1);  // lead-in, columns 100 ... 199 (the last as a pair)
}

TEST(GraphTexts, LaidOutTextsDrawWhatDrawTextDraws) {
    // One keeper of laid-out texts across fonts, sizes, backgrounds and
    // repeats: each text lands on the same pixels as drawn directly, so a
    // text laid out in another font is never reused.
    TLaidOutTexts texts;
    struct Case {
        QString text;
        int pixels;
        bool opaque;
    };
    const Case cases[] = {
        {"N75", 9, false}, {"N75", 12, false}, {"N75", 9, true},  {"1.2.3(OS)", 9, false},
        {"5µV/Div", 7, false}, {"N75", 7, false}, {"P100", 12, true}, {"N75", 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + std::to_string(c.pixels));
        QImage direct(120, 40, QImage::Format_RGB32), laidOut(120, 40, QImage::Format_RGB32);
        for (QImage* image : {&direct, &laidOut}) {
            image->fill(Qt::white);
            QPainter p(image);
            // A line under the text shows an opaque background.
            p.drawLine(0, 12, 119, 12);
            QFont font(QStringLiteral("Arial"));
            font.setPixelSize(c.pixels);
            p.setFont(font);
            p.setPen(Qt::darkRed);
            if (c.opaque) {
                p.setBackgroundMode(Qt::OpaqueMode);
                p.setBackground(Qt::yellow);
            }
            if (image == &direct)
                TextOutTopLeft(&p, 5, 4, c.text);
            else
                texts.Draw(&p, 5, 4, c.text);
        }
        EXPECT_EQ(laidOut, direct);
    }
}
