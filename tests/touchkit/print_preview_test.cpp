/*
 * Tests the print preview window and its report subclass: the TileRect layout helper, page
 * stepping, page-control geometry, the text-drawing calls and device-unit conversion, the framed
 * report header with its rules and logo, PDF output with its file naming and permissions,
 * independence from resolution, and the header-table drawer. Pages are checked by playing them
 * onto a white QImage, through RenderCurrent and Page or through RenderOnto, and counting dark or
 * coloured pixels at coordinates taken from the report's own geometry (PrintableRect, Rule,
 * ContentRect). PDF output is checked by its bytes and, for the header layout, by the word boxes
 * the pdftotext tool reports. A fixture points the program folder at a temporary folder, so each
 * test either ships the logo in or leaves it out.
 */
#include "core/cells.h"
#include "core/date_time.h"
#include "core/message_hook.h"
#include "touchkit/print_preview.h"
#include "touchkit/report_page.h"
#include "touchkit/touch_button.h"

#include "core/program_folder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

namespace {

void Keep(const QImage& image, const QString& name) {
    // Images are saved only when the output environment variable names a folder; otherwise nothing
    // is written.
    const QByteArray dir = qgetenv("TAMRIX_TEST_OUTPUT");
    if (!dir.isEmpty()) image.save(QString::fromLocal8Bit(dir) + "/" + name);
}

// The current page played onto an image of the page's size.
QImage PageImage(TPrintPreview& preview) {
    // The page must be rendered before Page() is drawn; the white fill stands in for paper, so
    // unmarked pixels read as light.
    preview.RenderCurrent();
    QImage image(preview.PageWidth(), preview.PageHeight(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawPicture(0, 0, preview.Page());
    return image;
}

// A pixel counts as ink when its grey value is below 100 out of 255.
bool Dark(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 100; }

// Counts ink pixels in row y over x from 'from' up to, but not including, 'to'.
int DarkInRow(const QImage& image, int y, int from, int to) {
    int n = 0;
    for (int x = from; x < to; ++x) n += Dark(image, x, y);
    return n;
}

struct ProgramFolderFixture : ::testing::Test {
    TestFolder folder;
    // Points the program folder at the test's own temporary folder and clears it afterwards, so
    // the report's logo lookup sees only what a test copies in.
    void SetUp() override { SetProgramFolder(folder.Path()); }
    void TearDown() override { SetProgramFolder(QString()); }
    void ShipLogo() {
        // A failed ASSERT here returns only from ShipLogo, not from the calling test, although
        // gtest still marks the test failed.
        const QString from = SourceFolder() + "/touchkit/files/TAMRIX.WMF";
        ASSERT_TRUE(QFile::copy(from, folder.File("TAMRIX.WMF"))) << from.toStdString();
    }
};

}  // namespace

TEST(TileRect, PicksTheGridWithTheLargestCells) {
    struct Case {
        int i, n, shape;
        QRect area;
        bool square;
        QRect rect;
        int columns, rows;
    };
    // Each case gives item i of n, a shape, the area and whether cells are square, then the
    // expected rect and grid. In the first case a 3x2 grid gives 300-pixel cells, and item 4 falls
    // at column 4%3=1, row 4/3=1, so it sits at (300,300). With one square item in 900x600, the
    // 600x600 cell is centred: 10+(900-600)/2 = 160. With two square items in 100x400, each cell
    // is 100x200, and the second square sits at 200+(200-100)/2 = 250.
    const Case cases[] = {
        // 3 x 2 cells of 300 beat 5 x 1 (180) and 2 x 3 (200).
        {4, 5, 0, QRect(0, 0, 900, 600), false, QRect(300, 300, 300, 300), 3, 2},
        {0, 1, 0, QRect(10, 20, 900, 600), false, QRect(10, 20, 900, 600), 1, 1},
        {0, 1, 0, QRect(10, 20, 900, 600), true, QRect(160, 20, 600, 600), 1, 1},
        {2, 4, 1, QRect(0, 0, 100, 400), false, QRect(0, 200, 100, 100), 1, 1},
        {3, 4, 2, QRect(0, 0, 400, 100), false, QRect(300, 0, 100, 100), 1, 1},
        {1, 2, 0, QRect(0, 0, 100, 400), true, QRect(0, 250, 100, 100), 1, 2},
        {0, 0, 1, QRect(0, 0, 100, 100), false, QRect(0, 0, 100, 100), 1, 1},  // no items: one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i * 100 + c.n);
        // The trace value i*100+n shows which case failed.
        const TileResult r = TPrintPreview::TileRect(c.i, c.n, c.shape, c.area, c.square);
        EXPECT_EQ(r.rect, c.rect);
        EXPECT_EQ(r.columns, c.columns);
        EXPECT_EQ(r.rows, c.rows);
    }
}

// Beyond 36 items the test asks only that every rect lies inside the area, has a positive width
// and starts at a top-left corner of its own.
TEST(TileRect, MoreThanThirtySixItemsEachGetTheirOwnArea) {
    const QRect area(0, 0, 1000, 700);
    for (int n : {37, 50, 100}) {
        std::set<std::pair<int, int>> corners;
        for (int i = 0; i < n; ++i) {
            const QRect r = TPrintPreview::TileRect(i, n, 0, area, false).rect;
            EXPECT_TRUE(area.contains(r)) << n << " " << i;
            EXPECT_GT(r.width(), 0);
            corners.insert({r.left(), r.top()});
        }
        EXPECT_EQ(static_cast<int>(corners.size()), n);
    }
}

TEST(PrintPreview, StepsThroughPagesWithWrapAround) {
    TPrintPreview preview;
    preview.SetPageCount(3);
    // Stepping back from page 0 wraps to the last page, 2, and stepping forward from the last page
    // wraps to 0.
    preview.PreviewButtonPush();
    EXPECT_EQ(preview.CurrentPage(), 2);  // before the first page is the last
    preview.NextButtonPush();
    EXPECT_EQ(preview.CurrentPage(), 0);
    preview.NextButtonPush();
    EXPECT_EQ(preview.CurrentPage(), 1);
    preview.show();
    EXPECT_TRUE(preview.PreviewButton->isVisible());
    EXPECT_EQ(preview.windowTitle(), "Print Preview");
    EXPECT_EQ(preview.CloseButton->GetCaption(), "Close");
    preview.close();

    // A preview whose page count was never set stays on page 0 and, once shown, hides both
    // stepping buttons while Print stays visible.
    TPrintPreview single;
    single.NextButtonPush();
    EXPECT_EQ(single.CurrentPage(), 0);
    single.show();
    EXPECT_FALSE(single.PreviewButton->isVisible());
    EXPECT_FALSE(single.NextButton->isVisible());
    EXPECT_TRUE(single.PrintButton->isVisible());
    single.close();
}

TEST(PrintPreview, PageControlKeepsThePaperShape) {
    TPrintPreview preview;
    preview.resize(1000, 700);
    preview.show();
    // The page control takes 95% of the window height, keeps the printer's width-to-height ratio
    // to within 0.01, and stays left of the button panel.
    const QRect page = preview.PagePreview()->geometry();
    EXPECT_EQ(page.height(), preview.height() * 95 / 100);
    const double paper = double(preview.Printer()->width()) / preview.Printer()->height();
    EXPECT_NEAR(double(page.width()) / page.height(), paper, 0.01);
    EXPECT_LE(page.right(), preview.ButtonPanel->x());
    // The right shadow is a 5-pixel strip just right of the page, starting 5 pixels below its top.
    EXPECT_EQ(preview.RightShadow->geometry(), QRect(page.right() + 1, page.top() + 5, 5, page.height()));
    preview.close();
}

TEST(PrintPreview, DrawingToolkit) {
    TPrintPreview preview;
    QSize right, blank, empty;
    PageRect rightRect{100, 100, 1000, 200}, leftRect{100, 100, 1000, 200};
    int32_t points = 0;
    // The callback runs inside RenderToMetafile, so its results are captured into locals and
    // checked after rendering.
    preview.OnRender = [&](TPrintPreview* p) {
        p->SetFont("arial", 10, kFontBold, Qt::black);
        const QSize extent = p->TextExtent("Report");
        // Right-aligned DrawText moves rect.left to the text's left edge, which is the right edge
        // of 1000 minus the text width minus 1.
        right = p->DrawText(rightRect, kTextRight, "Report");
        EXPECT_EQ(rightRect.left, 1000 - extent.width() - 1);
        // Left-aligned text begins half a space's width in, and DrawText writes that start back
        // into leftRect.left.
        p->DrawText(leftRect, kTextLeft, "Report");
        blank = p->TextExtent(" ");
        // Empty text measures 0x0.
        empty = p->DrawText(leftRect, 0, "");
        points = p->ToDevice(0, 600);
    };
    // The 300 here is the resolution ToDevice uses below: unit 2 multiplies by it, so 0.75 gives
    // 225.
    preview.RenderToMetafile(2000, 3000, nullptr, 300);
    EXPECT_GT(right.height(), 0);
    EXPECT_GT(right.width(), 0);
    EXPECT_EQ(leftRect.left, 100 + blank.width() / 2);
    EXPECT_EQ(empty, QSize(0, 0));
    EXPECT_EQ(points, 144);
    EXPECT_EQ(preview.ToDevice(2, 0.75), 225);
    // Unit 1 rounds halves to even, 2.5 to 2 and 3.5 to 4, and unit 7 gives 0.
    EXPECT_EQ(preview.ToDevice(1, 2.5), 2);  // halves to even
    EXPECT_EQ(preview.ToDevice(1, 3.5), 4);
    EXPECT_EQ(preview.ToDevice(7, 3), 0);
    // A plain preview's content rect is the whole 2000x3000 page.
    EXPECT_EQ(preview.ContentRect(), (PageRect{0, 0, 2000, 3000}));
}

TEST_F(ProgramFolderFixture, TwoPageReportToPdf) {
    // The logo is copied in before the report is created, so HasLogo is true.
    ShipLogo();
    TTAMRIXPRINT report;
    ASSERT_TRUE(report.HasLogo());
    TReportHeaderSource source;
    // HostText and SubjectField return header texts by field number; numbers a test does not use
    // give empty strings.
    source.HostText = [](int i) {
        switch (i) {
        case 1: return QString("St. Elsewhere Eye Hospital");
        case 2: return QString("1 Retina Road, Maculaville");
        default: return QString();
        }
    };
    source.SubjectField = [](int i) { return i == 7 ? QString("DOE, Jane  born 1970-01-01  #12-345") : QString(); };
    // A stored test date beyond what a date holds is no date.
    report.SetHeader(source, "Pattern VEP", 1e300, "Dr. Who", 4.5, 5);
    // SetHeader runs twice: the first stored date gives an empty DateTested, and the second fills
    // it in.
    EXPECT_EQ(report.DateTested, QString());
    report.SetHeader(source, "Pattern VEP", 46000.5, "Dr. Who", 4.5, 5);
    EXPECT_FALSE(report.DateTested.isEmpty());
    EXPECT_EQ(report.PatientLine, "DOE, Jane  born 1970-01-01  #12-345");
    report.SetPageCount(2);
    std::vector<PageRect> contents;
    // OnRender draws each page's body with that page's number, so page 2 differs from page 1.
    report.OnRender = [&](TPrintPreview* p) {
        p->SetFont("arial", 24, 0, Qt::black);
        PageRect r{200, 1200, 2000, 1400};
        p->DrawText(r, 0, "Page body " + QString::number(p->CurrentPage() + 1));
    };
    const QString pdf = folder.File("report.pdf");
    // With a PDF file set, PrintAll writes the pages to it.
    report.SetPdfFile(pdf);

    const QImage page = PageImage(report);
    Keep(page, "report_page1.png");
    const PageRect c = report.ContentRect();
    const PageRect f = report.PrintableRect();
    // gap is the distance by which the frame stands outside the printable rectangle.
    const int gap = report.ToDevice(2, 0.05);
    // Frame around the printable rectangle grown by the gap; binding margin
    // on the left.
    EXPECT_EQ(f.left, report.ToDevice(2, 0.75) - gap);
    EXPECT_EQ(f.top, report.ToDevice(2, 0.3) - gap);
    // Ink lies on both vertical frame lines at mid-height, and none lies 3 pixels outside the left
    // one.
    EXPECT_TRUE(Dark(page, f.left, (f.top + f.bottom) / 2));
    EXPECT_TRUE(Dark(page, f.right - 1, (f.top + f.bottom) / 2));
    EXPECT_FALSE(Dark(page, f.left - 3, (f.top + f.bottom) / 2));
    // No title: content right under rule 2; no footer: down to the frame.
    EXPECT_EQ(report.Rule(3), report.Rule(2));
    EXPECT_EQ(c, (PageRect{f.left, report.Rule(2), f.right, f.bottom}));
    EXPECT_GT(report.Rule(2), report.Rule(1));
    // Rules 1 and 2 each run with ink across more than 90% of the frame width.
    for (int i = 1; i <= 2; ++i) EXPECT_GT(DarkInRow(page, report.Rule(i), f.left, f.right), f.Width() * 9 / 10);
    // The logo's blue at the top left, the hospital name at the top right.
    int blue = 0;
    // Pixels of exactly the logo's colour are counted in the left third of the page above rule 1.
    for (int y = f.top; y < report.Rule(1); ++y)
        for (int x = f.left; x < f.left + report.PageWidth() / 3; ++x) blue += page.pixelColor(x, y) == QColor(0x1f, 0x4e, 0x8c);
    EXPECT_GT(blue, 1000);
    int header = 0;
    // The header text at the top right is found as ink in a 290-pixel band inside the right frame
    // line.
    for (int y = f.top; y < report.Rule(1); ++y) header += DarkInRow(page, y, f.right - 300, f.right - 10);
    EXPECT_GT(header, 100);
    // The page number at the bottom right.
    int number = 0;
    for (int y = f.bottom - 60; y < f.bottom - 1; ++y) number += DarkInRow(page, y, f.right - 200, f.right - 5);
    EXPECT_GT(number, 50);

    // PrintAll writes both pages to the PDF and leaves the current page at 0.
    report.PrintAll();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The lookahead counts /Type /Page objects but not the /Pages tree, so a two-page file gives
    // 2.
    EXPECT_EQ(QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page\\b(?!s)")), 2);
    EXPECT_EQ(report.CurrentPage(), 0);
}

namespace {
// A report page with a body, as the test report printer builds it.
class SampleReport : public TTAMRIXPRINT {
public:
    std::function<void()> Body;
    // Draws the standard report page first and then the test's body, so Body sees the ContentRect
    // the header left.
    void RenderPage() override {
        TTAMRIXPRINT::RenderPage();
        if (Body) Body();
    }
};
}  // namespace

TEST_F(ProgramFolderFixture, TitleFooterLandscapeAndNoLogo) {
    SampleReport report;  // no logo in the program folder
    EXPECT_FALSE(report.HasLogo());
    TReportHeaderSource source;
    source.HostText = [](int i) {
        if (i == 12) return QString("Visual Electrophysiology Report");
        if (i == 13) return QString("Confidential");
        return QString();
    };
    // Fields 12 and 13 give a title and a footer, which add rules 3 and 4 around the content.
    report.SetHeader(source, "Flash ERG", 46000, "", 0, 0);
    // SetOrientation(1) gives a page wider than it is tall, as checked below.
    report.SetOrientation(1);
    int32_t paragraphEnd = 0;
    PageRect body;
    report.Body = [&] {
        body = report.ContentRect();
        paragraphEnd = report.DrawParagraph(body, "Conclusion: normal scotopic and photopic responses in both eyes.");
    };
    const QImage page = PageImage(report);
    Keep(page, "report_landscape.png");
    EXPECT_GT(report.PageWidth(), report.PageHeight());
    const PageRect f = report.PrintableRect();
    // The frame bottom is the page height less the 0.75 margin, plus the gap the frame stands
    // outside the printable rectangle.
    EXPECT_EQ(f.bottom, report.PageHeight() - report.ToDevice(2, 0.75) + report.ToDevice(2, 0.05));
    EXPECT_GT(report.Rule(3), report.Rule(2));
    EXPECT_LT(report.Rule(4), f.bottom);
    // With both title and footer, the content lies between rules 3 and 4.
    EXPECT_EQ(report.ContentRect(), (PageRect{f.left, report.Rule(3), f.right, report.Rule(4)}));
    EXPECT_GT(DarkInRow(page, report.Rule(4), f.left, f.right), f.Width() * 9 / 10);
    // The paragraph's rule below its text, across the whole rectangle.
    EXPECT_GT(paragraphEnd, body.top + 10);
    EXPECT_GT(DarkInRow(page, paragraphEnd, body.left, body.right), body.Width() * 9 / 10);
    // One page: no page number in the bottom right corner.
    int number = 0;
    // With only one page, the corner where page numbers go stays free of ink.
    for (int y = f.bottom - 60; y < f.bottom - 1; ++y) number += DarkInRow(page, y, f.right - 200, f.right - 5);
    EXPECT_EQ(number, 0);
}

namespace {

// A word of a PDF file and its box in points from the page's top left, as
// pdftotext finds it.
struct PdfWord {
    // 1-based page number, counted from the "<page" tags seen before the word.
    int page = 0;
    QRectF box;
    QString text;
};

std::vector<PdfWord> PdfWords(const QString& pdf) {
    QProcess tool;
    // -bbox writes an HTML listing with a box for each word, and "-" sends it to standard output.
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // If the tool is missing or fails, the output is empty, no words come back, and the caller's
    // ASSERT on an empty list fails.
    tool.waitForFinished(60000);
    const QString html = QString::fromUtf8(tool.readAllStandardOutput());
    // One pattern matches either a page start or a word with its four coordinates and text, so
    // globalMatch yields both in document order and page numbers attach to the right words.
    static const QRegularExpression tag(QStringLiteral(
        "<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    int page = 0;
    for (auto m = tag.globalMatch(html); m.hasNext();) {
        const QRegularExpressionMatch w = m.next();
        if (w.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        const QRectF box(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                         QPointF(w.captured(3).toDouble(), w.captured(4).toDouble()));
        QString text = w.captured(5);
        // Undoes HTML entities with &amp; last, so a text such as "&amp;lt;" becomes "&lt;" and
        // not "<".
        for (const auto& [entity, character] : {std::pair{"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"},
                                                {"&gt;", ">"}, {"&amp;", "&"}})
            text.replace(QLatin1String(entity), QLatin1String(character));
        words.push_back({page, box, text});
    }
    return words;
}

}  // namespace

// Every header field keeps to a box of its own: with the longest texts the
// settings and the database allow in every field, on portrait and landscape
// pages of two, no printed word of the page lies over another or outside the
// frame; the test name is broken onto lines beside the date and the pupil
// sizes, which print whole.
TEST_F(ProgramFolderFixture, HeaderFieldsKeepToTheirBoxes) {
    ShipLogo();
    // Hospital name, address and title as long as the settings hold them
    // (60, 80, 60), an examiner of 30 and a description of 80 characters.
    const QString hospital = "St. Elsewhere Regional Eye Hospital - Electrophysiology Unit";
    const QString address = "Department of Clinical Neurophysiology, 11 Retina Road, Maculaville MV12 3AB, UK";
    const QString title = "Visual Electrophysiology Report for the Referring Consultant";
    const QString footer = "Confidential: the named patient's own medical records only";
    const QString examiner = "Dr. Annelies Okonkwo-Lindqvist";
    const QString description = "PATTERN REVERSAL VEP 60' AND 15' CHECKS, BOTH EYES, WITH FLASH ERG AND EOG ADDED";
    ASSERT_EQ(description.size(), 80);
    TReportHeaderSource source;
    source.HostText = [&](int i) {
        switch (i) {
        case 1: return hospital;
        case 2: return address;
        case 12: return title;
        case 13: return footer;
        default: return QString();
        }
    };
    source.SubjectField = [](int i) {
        return i == 7 ? QString("LINDQVIST-OKONKWO, Maja Elisabeth Charlotte  born 14-Mar-1990  Hospital number "
                                "H-22310045  Referred by Dr. Annelise Bergström-Whitaker, Neuro-Ophthalmology")
                      : QString();
    };
    // The same header is checked on a portrait page and then on a landscape page.
    for (const int orientation : {0, 1}) {
        SCOPED_TRACE(orientation ? "landscape" : "portrait");
        TTAMRIXPRINT report;
        report.SetHeader(source, description, 46000.5, examiner, 4.5, 5.25);
        report.SetPageCount(2);
        report.SetOrientation(orientation);
        const QString pdf = folder.File(QStringLiteral("header%1.pdf").arg(orientation));
        report.SetPdfFile(pdf);
        const QImage page = PageImage(report);
        Keep(page, QStringLiteral("report_header_%1.png").arg(orientation ? "landscape" : "portrait"));
        ASSERT_TRUE(report.PrintAll());
        const PageRect f = report.PrintableRect();
        // The frame in points on the PDF page, whose printable area the
        // page's pixels start at.
        const double pt = 72.0 / report.Resolution();
        // Page pixels start at the printable area's top-left corner, so the frame is shifted by
        // that offset in points.
        const QPointF origin = report.Printer()->pageLayout().paintRect(QPageLayout::Point).topLeft();
        const QRectF frame = QRectF(f.left * pt, f.top * pt, f.Width() * pt, f.Height() * pt).translated(origin);

        const std::vector<PdfWord> words = PdfWords(pdf);
        ASSERT_FALSE(words.empty());
        QStringList firstPage;
        for (const PdfWord& w : words) {
            if (w.page == 1) firstPage << w.text;
            // A half-point tolerance allows for rounding in the tool's word boxes.
            EXPECT_TRUE(frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box))
                << w.text.toStdString() << " page " << w.page;
        }
        // Two words on one page count as overlapping only if they share more than 0.5 pt of width
        // and more than 30% of the shorter word's height.
        for (std::size_t i = 0; i < words.size(); ++i)
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                const PdfWord &a = words[i], &b = words[j];
                if (a.page != b.page) continue;
                const QRectF both = a.box & b.box;
                const double lower = std::min(a.box.height(), b.box.height());
                EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.3 * lower)
                    << "\"" << a.text.toStdString() << "\" over \"" << b.text.toStdString() << "\" on page " << a.page;
            }
        // The fields that were overprinted read whole, the description too.
        const QString text = firstPage.join(QLatin1Char(' '));
        for (const QString& whole : {QStringLiteral("Date Tested: ") + report.DateTested.simplified(),
                                     QStringLiteral("Pupil mm (OS/OD): 4.5/5.25"), QStringLiteral("Examiner: ") + examiner,
                                     description, hospital})
            EXPECT_TRUE(text.contains(whole)) << whole.toStdString() << "\n" << text.toStdString();
    }
}

TEST(PrintPreview, PrintingWithoutAnywhereToPrintDoesNothing) {
    TPrintPreview preview;
    // The test applies only where no printer is installed.
    if (preview.CanPrint()) GTEST_SKIP() << "a printer is installed";
    int renders = 0;
    preview.OnRender = [&](TPrintPreview*) { ++renders; };
    // With no printer and no PDF file or folder set, PrintAll calls OnRender no times.
    preview.PrintAll();
    EXPECT_EQ(renders, 0);
}

// The preview covers the screen by its own geometry (no window manager has
// to maximise it), with its buttons at the right edge in view.
TEST(PrintPreview, FillsTheScreenWithoutAWindowManager) {
    TPrintPreview preview;
    // The geometry is already the screen's available area before show.
    const QRect screen = preview.screen()->availableGeometry();
    EXPECT_EQ(preview.geometry(), screen);
    preview.show();
    EXPECT_EQ(preview.size(), screen.size());
    // The button panel is an 88-pixel strip down the right edge, and the Print button, in window
    // coordinates, lies inside the window.
    EXPECT_EQ(preview.ButtonPanel->geometry(), QRect(screen.width() - 88, 0, 88, screen.height()));
    EXPECT_TRUE(preview.rect().contains(preview.PrintButton->geometry().translated(preview.ButtonPanel->pos())));
    preview.close();
}

// Without a printer the Print button writes a new PDF file into the PDF
// folder and says where; a print that cannot be written says so and keeps
// the preview open.
namespace {
// A report printed without a printer on 14 Dec 2026 at 12:00, into the
// folder: the boxes' texts and flags are kept.
struct PdfPrinting {
    PdfPrinting() {
        // Records each message box as its text followed by its flags in brackets, and answers 1.
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return 1;
        });
        // A fixed clock makes the timestamped file names predictable.
        SetNowSource([] { return 46370.5; });
        preview.SetPdfFolder(folder.Path());
        preview.OnRender = [](TPrintPreview* p) {
            p->SetFont(QStringLiteral("arial"), 12, 0, Qt::black);
            PageRect r = p->ContentRect();
            p->DrawText(r, 0, QStringLiteral("Report text"));
        };
    }
    // Clears both hooks so that later tests do not use this recorder or clock.
    ~PdfPrinting() {
        SetMessageHandler({});
        SetNowSource({});
    }
    TPrintPreview preview;
    TestFolder folder;
    QStringList messages;
};
}  // namespace

TEST(PrintPreview, PrintingWithoutAPrinterGoesToAPdfFile) {
    PdfPrinting printing;
    TPrintPreview& preview = printing.preview;
    if (preview.CanPrint()) GTEST_SKIP() << "a printer is installed";
    TestFolder& folder = printing.folder;
    QStringList& messages = printing.messages;
    const struct {
        const char* file;
    } prints[] = {{"Report 2026-12-14 12.00.00.pdf"}, {"Report 2026-12-14 12.00.00 (2).pdf"}};
    for (const auto& print : prints) {
        messages.clear();
        preview.setResult(0);
        preview.PrintButtonPush();
        const QString file = folder.File(QString::fromLatin1(print.file));
        EXPECT_GT(QFileInfo(file).size(), 0) << print.file;
        // A patient's report: the owner's only.
        struct stat st {};
        // The mode bits must be exactly 0600: only the owner may read and write.
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << print.file;
        EXPECT_EQ(messages, QStringList{QStringLiteral("No printer is installed: the report was written to the PDF "
                                                       "file %1 (64)").arg(file)});
        // A successful print sets the dialog result to 1 and clears the PDF file name, so the next
        // print picks a new name.
        EXPECT_EQ(preview.result(), 1);
        EXPECT_TRUE(preview.PdfFile().isEmpty());
    }

    // A file the caller names that is there already (another's mode): the
    // report replaces what it held, and it is the owner's only.
    const QString named = folder.File(QStringLiteral("named.pdf"));
    folder.Write(QStringLiteral("named.pdf"), "an older report");
    // Making the existing file readable by others lets the test see the print reduce its mode to
    // 0600.
    ASSERT_TRUE(QFile::setPermissions(named, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    messages.clear();
    preview.SetPdfFile(named);
    preview.PrintButtonPush();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(folder.Read(QStringLiteral("named.pdf")).startsWith("%PDF"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(named).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    preview.SetPdfFile(QString());

    messages.clear();
    preview.setResult(0);
    // A PDF folder that does not exist makes the write fail: one message is shown and the result
    // stays 0, so the preview stays open.
    preview.SetPdfFolder(folder.File(QStringLiteral("missing")));
    preview.PrintButtonPush();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The report could not be printed: the PDF file ") +
                                       folder.File(QStringLiteral("missing/Report"))))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral(" could not be written: Unable to create a file in %1: No such "
                                                    "file or directory (48)")
                                         .arg(folder.File(QStringLiteral("missing")))))
        << messages[0].toStdString();
    EXPECT_EQ(preview.result(), 0);
}

// The PDF file is written as a file where it is named: a link at the name
// the time of printing gives (one leading nowhere too) is passed over for
// the next name, which the box names; a file the caller names that leads to
// a pipe is refused in words, and the pipe stays a pipe.
TEST(PrintPreview, APdfFileIsWrittenOnlyWhereItIsNamed) {
    PdfPrinting printing;
    TPrintPreview& preview = printing.preview;
    if (preview.CanPrint()) GTEST_SKIP() << "a printer is installed";
    TestFolder& folder = printing.folder;
    QStringList& messages = printing.messages;
    TestFolder elsewhere;
    const QString stamped = folder.File(QStringLiteral("Report 2026-12-14 12.00.00.pdf"));
    const QString nowhere = elsewhere.File(QStringLiteral("gone.pdf"));
    // A dangling link takes the first timestamped name before printing.
    ASSERT_TRUE(QFile::link(nowhere, stamped));
    preview.PrintButtonPush();
    const QString next = folder.File(QStringLiteral("Report 2026-12-14 12.00.00 (2).pdf"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("No printer is installed: the report was written to the PDF file "
                                                   "%1 (64)").arg(next)});
    EXPECT_TRUE(folder.Read(QStringLiteral("Report 2026-12-14 12.00.00 (2).pdf")).startsWith("%PDF"));
    // The link's target is never created and the link is left as it was.
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_EQ(QFile::symLinkTarget(stamped), nowhere);

    messages.clear();
    const QString pipe = elsewhere.File(QStringLiteral("pipe"));
    // A FIFO that the named PDF file links to.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString named = folder.File(QStringLiteral("named.pdf"));
    ASSERT_TRUE(QFile::link(pipe, named));
    preview.SetPdfFile(named);
    preview.setResult(0);
    preview.PrintButtonPush();
    // The message gives the pipe by its canonical path.
    EXPECT_EQ(messages, QStringList{QStringLiteral("The report could not be printed: the PDF file %1 could not be "
                                                   "written: its link leads to the pipe %2, not to a file (48)")
                                        .arg(named, QDir(elsewhere.Path()).canonicalPath() + QStringLiteral("/pipe"))});
    EXPECT_EQ(preview.result(), 0);
    struct stat st {};
    // lstat checks the pipe itself, which must still be a FIFO.
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    preview.SetPdfFile(QString());
}

TEST_F(ProgramFolderFixture, OutputDoesNotDependOnTheTargetResolution) {
    ShipLogo();
    TTAMRIXPRINT report;
    TReportHeaderSource source;
    source.HostText = [](int i) { return i == 1 ? QString("Hospital") : QString(); };
    report.SetHeader(source, "Test", 46000, "", 0, 0);
    // Renders onto an image of the printer's size where only the DPI changes; 300 dpi becomes 300
    // × 10000 / 254 = 11811 dots per metre.
    auto render = [&](int dpi) {
        QImage image(report.Printer()->width(), report.Printer()->height(), QImage::Format_RGB32);
        image.setDotsPerMeterX(dpi * 10000 / 254);
        image.setDotsPerMeterY(dpi * 10000 / 254);
        image.fill(Qt::white);
        QPainter p(&image);
        report.RenderOnto(&p);
        return image;
    };
    const QImage screen = render(96), printer = render(300);
    int differ = 0;
    QRect where;
    // Compares every pixel, and `where` grows to the bounding box of the ones that differ, for the
    // failure message.
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixel(x, y) != printer.pixel(x, y)) {
                ++differ;
                where |= QRect(x, y, 1, 1);
            }
    EXPECT_EQ(differ, 0) << where.x() << "," << where.y() << " " << where.width() << "x" << where.height();
    Keep(printer, "report_300.png");

    // The preview shows the same page scaled into its page control.
    report.resize(900, 700);
    report.show();
    const QImage shown = report.grab().toImage();
    Keep(shown, "report_preview.png");
    const QRect page = report.PagePreview()->geometry();
    int ink = 0;
    for (int y = page.top(); y < page.top() + page.height() / 5; ++y)
        for (int x = page.left(); x < page.right(); ++x) ink += qGray(shown.pixel(x, y)) < 128;
    EXPECT_GT(ink, 50);
    report.close();
}

namespace {

// A marker table: a header row and `rows` data rows of three columns.
void FillTable(TCELLS& cells, int rows) {
    cells.SetCell(0, 0, "Marker");
    cells.SetCell(1, 0, "Latency");
    cells.SetCell(2, 0, "Amplitude");
    for (int r = 1; r <= rows; ++r) {
        // Row r holds "P" followed by r×50, then r×50 with "ms", then r with ".25uV"; row 2 is
        // P100, 100ms, 2.25uV.
        cells.SetCell(0, r, "P" + QString::number(r * 50));
        cells.SetCell(1, r, QString::number(r * 50) + "ms");
        cells.SetCell(2, r, QString::number(r) + ".25uV");
    }
}

struct TablePage {
    TPrintPreview preview;
    QImage image;
    explicit TablePage(std::function<void(TPrintPreview*)> render) {
        // An empty PDF file name is set before rendering, and the render callback is installed
        // next.
        preview.SetPdfFile(QString());
        preview.OnRender = std::move(render);
        image = QImage(preview.Printer()->width(), preview.Printer()->height(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // Rendering happens in the constructor, so the test's lambdas have filled their captured
        // results by the time the test reads them.
        preview.RenderOnto(&p);
    }
};

}  // namespace

TEST(PrintTable, HeaderTableInOneBlock) {
    TCELLS cells;
    FillTable(cells, 5);
    QPoint size, end;
    const PageRect area{100, 200, 2300, 3000};
    TablePage page([&](TPrintPreview* p) {
        // A last argument of true yields the table's size, and false yields the point where the
        // table ends.
        size = p->DrawHeaderTable(area, cells, true, false, true);
        end = p->DrawHeaderTable(area, cells, true, false, false);
    });
    Keep(page.image, "table_one_block.png");
    // Measured: width plus 2, header and five rows plus one spare row height.
    const int h = (size.y() - 2) / 7;
    ASSERT_GT(h, 0);
    // end.y adds a third of a row above the table, six rows, and a third below; with h = 40 that
    // is top + 13 + 13 + 240.
    EXPECT_EQ(end.x(), area.right - 50);
    EXPECT_EQ(end.y(), area.top + h / 3 + h / 3 + 6 * h);
    // The block is centred: the grey header row starts after the gap.
    const int width = size.x() - 2;
    // The block is centred in the area less 50 on each side; with the area's 2200 width and a
    // table 700 wide, left = 100 + 50 + (2200 - 100 - 700)/2 = 850.
    const int left = area.left + 50 + (area.Width() - 100 - width) / 2;
    // The middle of the grey header row, below the third-of-a-row gap.
    const int headerRow = area.top + h / 3 + h / 2;
    EXPECT_EQ(page.image.pixelColor(left + 5, headerRow), QColor(192, 192, 192));
    EXPECT_EQ(page.image.pixelColor(left, headerRow), QColor(Qt::black));  // left grid line
    EXPECT_EQ(page.image.pixelColor(left - 5, headerRow), QColor(Qt::white));
    EXPECT_EQ(page.image.pixelColor(left + 5, headerRow + h), QColor(Qt::white));  // data rows on white
    // The underline runs across the whole given rectangle.
    EXPECT_EQ(page.image.pixelColor(area.left + 1, end.y()), QColor(Qt::black));
}

TEST(PrintTable, SeveralBlocksShareTheRows) {
    TCELLS cells;
    FillTable(cells, 7);
    QPoint size, end;
    const PageRect area{0, 0, 2400, 3000};
    TablePage page([&](TPrintPreview* p) {
        size = p->DrawHeaderTable(area, cells, false, true, true);
        end = p->DrawHeaderTable(area, cells, false, true, false);
    });
    Keep(page.image, "table_blocks.png");
    const int width = size.x() - 2;
    // As many blocks as fit at table width plus 100 within the area less 100, and at most one per
    // data row.
    const int blocks = std::min((area.Width() - 100) / (width + 100), 7);
    ASSERT_GT(blocks, 1);
    // Rows are shared out between blocks; 7 rows in 3 blocks gives 2 each and 1 extra, so one
    // block is a row taller.
    const int perBlock = 7 / blocks, extra = 7 % blocks;
    // The measured height holds the header, a block's rows and one spare row, plus 2.
    const int h = (size.y() - 2) / (perBlock + 2);
    EXPECT_EQ(end.y(), h / 3 + h / 3 + (perBlock + (extra > 0) + 1) * h);
    // Every block has its grey header row.
    const int gap = (area.Width() - 100 - blocks * width) / (blocks + 1);
    for (int k = 0; k < blocks; ++k) {
        const int left = 50 + gap + k * (width + gap);
        EXPECT_EQ(page.image.pixelColor(left + 5, h / 3 + h / 2), QColor(192, 192, 192)) << k;
    }
}

TEST(PrintTable, OnlyAHeaderRowDrawsNothing) {
    TCELLS cells;
    FillTable(cells, 0);
    QPoint end;
    TablePage page([&](TPrintPreview* p) { end = p->DrawHeaderTable(PageRect{10, 20, 900, 900}, cells, true, false, false); });
    // A table with only a header row draws nothing and returns the area's right edge and top:
    // (900, 20).
    EXPECT_EQ(end, QPoint(900, 20));
    int ink = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 1000; ++x) ink += page.image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_EQ(ink, 0);
}
