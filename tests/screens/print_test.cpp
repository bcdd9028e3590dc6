// The Print dialog's settings and the test report rendered to PDF.

#include "engine/sample_test.h"
#include "screen_grab.h"

#include "core/cells.h"
#include "core/tamrix_error.h"
#include "screens/print_form.h"
#include "screens/stored_tests.h"
#include "support/filling_disk.h"
#include "touchkit/cell_table.h"
#include "touchkit/print_preview.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// A tool of poppler-utils on the file; its standard output.
QString Poppler(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class PrintTest : public SampleTest {
protected:
    // The sample's first two steps: markers and results on both.
    std::unique_ptr<TTESTCLASS> TwoSteps() {
        auto test = Sample();
        test->DeleteStep(2);
        test->CurrentStep = 0;
        test->CurrentChannel = 0;
        test->Description = QStringLiteral("Pattern VEP");
        test->RemeasureAll();
        return test;
    }

    // The report of the dialog printed into a PDF file; the file's path.
    QString PrintToPdf(TVEPPrintForm& form, const char* name) {
        const QString path = folder.File(QString::fromLatin1(name));
        form.Report()->SetPdfFile(path);
        form.Report()->SetOrientation(form.Report()->Orientation());
        form.PrintButtonPush();
        if (const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR"); !dir.isEmpty()) {
            QFile::remove(QDir(dir).filePath(QString::fromLatin1(name)));
            QFile::copy(path, QDir(dir).filePath(QString::fromLatin1(name)));
        }
        return path;
    }
};

TEST_F(PrintTest, SettingsTextComesFromTheFlagsUntilTheTestIsPrinted) {
    auto test = TwoSteps();
    test->SetFlags(tfPrintMarkerTable | tfPrintGraphs | tfPrintLandscape | tfPrintAllSteps | tfPrintNotes);
    test->OptionWord = 2 | 16 | 128;  // thicken; page 2 marker table and notes
    TVEPPrintForm form(*test, {});
    form.Initialise(QString());
    EXPECT_TRUE(form.landscapeRadio->GetDown());
    EXPECT_FALSE(form.PortraitRadio->GetDown());
    EXPECT_TRUE(form.Page1Speed->GetDown());
    EXPECT_TRUE(form.TablesRadio->GetDown() && form.GraphsRadio->GetDown() && form.CommentRadio->GetDown());
    EXPECT_FALSE(form.ParametersRadio->GetDown());
    EXPECT_FALSE(form.AnalysisTableRadio->GetEnabled());  // VEP/ERG kind
    EXPECT_EQ(form.PageCount(), 2);
    // 1 landscape, 2 graphs, 16 markers, 32 notes, 64 all steps, 512
    // thicken, 2048 and 65536 page 2; no printer here: the PDF file, item 0.
    EXPECT_EQ(form.SaveData(), QStringLiteral("100|68211|0"));

    form.ShowPage(1);
    EXPECT_TRUE(form.TablesRadio->GetDown() && form.CommentRadio->GetDown());
    EXPECT_FALSE(form.GraphsRadio->GetDown());
    form.TablesRadio->SetDown(false);
    form.CommentRadio->SetDown(false);
    form.RecordPage();
    EXPECT_EQ(form.PageCount(), 1);

    TVEPPrintForm again(*test, {});
    again.Initialise(QStringLiteral("100|16394|3"));  // portrait, page 1 graphs and parameters, page 2 graphs
    EXPECT_TRUE(again.PortraitRadio->GetDown());
    EXPECT_TRUE(again.PageBlock(TVEPPrintForm::kParameters, 0) && again.PageBlock(TVEPPrintForm::kGraphs, 1));
    EXPECT_EQ(again.SaveData(), QStringLiteral("100|16394|0"));

    // The EOG kind always prints all steps, never clip regions or thick traces.
    context.State().VepErgKind = false;
    TVEPPrintForm eog(*test, {});
    eog.Initialise(QStringLiteral("100|516|0"));
    EXPECT_TRUE(eog.AllStepsRadio->GetDown());
    EXPECT_FALSE(eog.AllStepsRadio->GetEnabled() || eog.ClipRegionRadio->GetEnabled() || eog.ThickenRadio->GetEnabled());
    EXPECT_FALSE(eog.ClipRegionRadio->GetDown() || eog.ThickenRadio->GetDown());
    EXPECT_TRUE(eog.AnalysisTableRadio->GetEnabled());
    Grab(eog, "print_dialog");
}

TEST_F(PrintTest, FontStylesAreReadFromTheirNames) {
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"Bold", 1}, {"BoldItalic", 3}, {"Italic Underline", 6}, {"bold", 0}, {"UnderlineBold", 5}};
    for (const auto& [text, style] : cases) EXPECT_EQ(ParseFontStyle(QString::fromLatin1(text)), style) << text;
}

TEST_F(PrintTest, ModeFlagsAndCurrentStepComeBackAfterAFailure) {
    auto test = TwoSteps();
    test->CurrentStep = 1;
    EXPECT_THROW(WithTestDrawnAs(*test, 0x400, 0,
                                 [&] {
                                     EXPECT_EQ(test->ModeFlags(), 0x400);
                                     EXPECT_EQ(test->CurrentStep, 0);
                                     throw ETAMRIXERROR(QStringLiteral("drawing failed"));
                                 }),
                 ETAMRIXERROR);
    EXPECT_EQ(test->ModeFlags(), tmProtocolOnly);
    EXPECT_EQ(test->CurrentStep, 1);
}

TEST_F(PrintTest, ATwoStepReportPrintsTwoPages) {
    auto test = TwoSteps();
    test->GetStep(0)->GetChannel(0)->Results().At(0)->Description = QStringLiteral("Steady fixation");
    test->OverlayMode = 1;
    TVEPPrintForm form(*test, {});
    // Page 1: notes, parameters, result summary, marker table and graphs of
    // step 1; page 2: the parameters of all steps and every step's graphs.
    form.Initialise(QStringLiteral("100|%1|0").arg(2 + 8 + 16 + 32 + 128 + 8192 + 16384 + 64));
    form.AllStepsRadio->SetDown(false);
    const QString pdf = PrintToPdf(form, "report_two_steps.pdf");
    EXPECT_TRUE(Poppler(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))));
    const QString page1 = Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                                 QStringLiteral("-l"), QStringLiteral("1"), pdf,
                                                                 QStringLiteral("-")});
    for (const char* text : {"Good fixation", "Step 1: Step 1", "Parameters", "Rate", "Steady fixation", "N75",
                             "1 of 2", "Pattern VEP"})
        EXPECT_TRUE(page1.contains(QString::fromLatin1(text))) << text;
    // Summary rows of step 1 only, with overlay of results: both results.
    EXPECT_EQ(page1.count(QStringLiteral("Steady fixation")), 1);
    EXPECT_EQ(test->ModeFlags(), tmProtocolOnly);
    EXPECT_EQ(test->CurrentStep, 0);

    form.AllStepsRadio->SetDown(true);
    TVEPPrintForm all(*test, {});
    all.Initialise(QStringLiteral("100|%1|0").arg(8 + 2 + 64 + 128));
    const QString both = PrintToPdf(all, "report_all_steps.pdf");
    const QString text = Poppler(QStringLiteral("pdftotext"), {both, QStringLiteral("-")});
    // No step title with all steps; each step's graphs titled.
    EXPECT_FALSE(text.contains(QStringLiteral("Step 1: Step 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("1 - Step 1")) && text.contains(QStringLiteral("2 - Step 2")));
    // Rate differs between the steps and stands in the all-steps table; the
    // width is the same and is printed once, in the common table.
    EXPECT_EQ(text.count(QStringLiteral("Width")), 1);
}

// Without a printer the dialog offers a PDF file and Print writes the report
// there, saying where; a print that fails says so and the dialog stays open.
TEST_F(PrintTest, WithoutAPrinterTheReportGoesToAPdfFile) {
    auto test = TwoSteps();
    TVEPPrintForm form(*test, {});
    if (form.Report()->CanPrint()) GTEST_SKIP() << "a printer is installed";
    form.Initialise(QStringLiteral("100|%1|0").arg(2 + 16));
    EXPECT_EQ(form.PrinterCombo->Items(), QStringList{QStringLiteral("PDF file")});
    EXPECT_EQ(form.PrinterCombo->GetText(), QStringLiteral("PDF file"));
    EXPECT_EQ(form.SaveData(), QStringLiteral("100|18|0"));

    form.Report()->SetPdfFolder(folder.Path());
    messages.clear();
    form.PrintButtonPush();
    EXPECT_EQ(form.result(), 2);
    ASSERT_EQ(messages.size(), 1);
    const QString prefix = QStringLiteral("No printer is installed: the report was written to the PDF file ");
    ASSERT_TRUE(messages[0].startsWith(prefix)) << messages[0].toStdString();
    const QString pdf = messages[0].mid(prefix.size()).chopped(5);  // " (64)"
    EXPECT_EQ(QFileInfo(pdf).absolutePath(), QFileInfo(folder.Path()).absoluteFilePath());
    EXPECT_TRUE(Poppler(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).contains(QStringLiteral("N75")));

    form.setResult(0);
    form.Report()->SetPdfFolder(folder.File(QStringLiteral("no such folder")));
    messages.clear();
    form.PrintButtonPush();
    EXPECT_EQ(form.result(), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The report could not be printed"))) << messages[0].toStdString();
}

// A report written as a PDF file goes where the exports go: into the folder
// "Export Destination" names, and is said to have gone there.
TEST_F(PrintTest, AReportWrittenAsPdfGoesWhereTheExportsGo) {
    auto test = TwoSteps();
    class ExportsHost : public RecordingHost {
    public:
        QString exports;
        QString HostText(const QString& module, int32_t index) override {
            return index == 20 ? exports : RecordingHost::HostText(module, index);
        }
    } exportsHost;
    exportsHost.parameters.Assign(host.parameters);
    exportsHost.programFolder = host.programFolder;
    QDir(folder.Path()).mkpath(QStringLiteral("reports"));
    exportsHost.exports = folder.File(QStringLiteral("reports"));
    context.SetHost(&exportsHost);
    {
        TVEPPrintForm form(*test, {});
        EXPECT_EQ(form.Report()->PdfFolder(), exportsHost.exports);
        if (!form.Report()->CanPrint()) {
            form.Initialise(QStringLiteral("100|%1|0").arg(2 + 16));
            messages.clear();
            form.PrintButtonPush();
            ASSERT_EQ(messages.size(), 1);
            const QString prefix = QStringLiteral("No printer is installed: the report was written to the PDF file ") +
                                   exportsHost.exports + QLatin1Char('/');
            EXPECT_TRUE(messages[0].startsWith(prefix)) << messages[0].toStdString();
        }
    }
    context.SetHost(&host);
}

// The printed marker table has the columns of its header row and no empty
// ones after the last "Limits".
TEST_F(PrintTest, ThePrintedMarkerTableEndsAtItsLastColumn) {
    auto test = TwoSteps();
    TCELLTable grid(nullptr);
    test->AttachDisplay(nullptr, &grid);
    for (const bool normals : {true, false}) {
        SCOPED_TRACE(normals);
        test->SetFlag(tfNormalsEnabled, normals);
        test->RemeasureAll();
        test->FillMarkerTable(0, false);
        const TCELLS& cells = grid.Cells();
        ASSERT_EQ(cells.ColCount(), normals ? 7 : 5);
        ASSERT_GT(cells.RowCount(), 1);
        TCELLS plain;
        for (int r = 0; r < cells.RowCount(); ++r)
            for (int c = 0; c < cells.ColCount(); ++c) plain.SetCell(c, r, cells.GetCell(c, r));
        QPoint printed, wanted;
        TPrintPreview page;
        page.OnRender = [&](TPrintPreview* p) {
            const PageRect all{0, 0, p->PageWidth(), p->PageHeight()};
            printed = p->DrawHeaderTable(all, cells, false, false, true);
            wanted = p->DrawHeaderTable(all, plain, false, false, true);
        };
        page.RenderToMetafile(3000, 2000, nullptr, 150);
        EXPECT_EQ(printed, wanted);
    }
    test->AttachDisplay(nullptr, nullptr);
}

// A report printed as a PDF file onto a disk that takes part of it and then
// refuses the rest (a small real file system where the test may mount one,
// and the stand-in): the pages are drawn in memory and written through the
// one writer, so the refusal is said in the system's words and nothing cut
// off is put in place: a new file is not there, a file given stays as it was.
class PrintOnAFillingDisk : public PrintTest, public ::testing::WithParamInterface<TDiskKind> {};

TEST_P(PrintOnAFillingDisk, IsRefusedInTheSystemsWordsAndNothingCutOffIsPutInPlace) {
    auto test = TwoSteps();
    TVEPPrintForm form(*test, {});
    if (form.Report()->CanPrint()) GTEST_SKIP() << "a printer is installed";
    form.Initialise(QStringLiteral("100|%1|0").arg(2 + 16 + 16384));
    // The whole report is larger than the room the disk has left.
    const QString whole = PrintToPdf(form, "whole.pdf");
    ASSERT_GT(QFileInfo(whole).size(), 3 * 4096);

    TFillingDisk disk(GetParam(), 4096);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    form.Report()->SetPdfFile(QString());
    form.Report()->SetPdfFolder(disk.Path());
    form.setResult(0);
    messages.clear();
    form.show();
    QTest::mouseClick(form.PrintButton, Qt::LeftButton, {},
                      QPoint(form.PrintButton->width() / 2, form.PrintButton->height() / 2));
    EXPECT_EQ(form.result(), 0);
    ASSERT_EQ(messages.size(), 1);
    const QRegularExpression said(QStringLiteral("^The report could not be printed: the PDF file %1/Report [^/]+\\.pdf could "
                                                 "not be written: No space left on device \\(48\\)$")
                                      .arg(QRegularExpression::escape(disk.Path())));
    EXPECT_TRUE(said.match(messages[0]).hasMatch()) << messages[0].toStdString();
    EXPECT_EQ(disk.Names(), QStringList());

    disk.Put(QStringLiteral("report.pdf"), "old");
    form.Report()->SetPdfFile(disk.File(QStringLiteral("report.pdf")));
    messages.clear();
    QTest::mouseClick(form.PrintButton, Qt::LeftButton, {},
                      QPoint(form.PrintButton->width() / 2, form.PrintButton->height() / 2));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("The report could not be printed: the PDF file %1 could not be written: No "
                                          "space left on device (48)")
                               .arg(disk.File(QStringLiteral("report.pdf"))));
    QFile old(disk.File(QStringLiteral("report.pdf")));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    EXPECT_EQ(disk.Names(), QStringList{QStringLiteral("report.pdf")});
}

INSTANTIATE_TEST_SUITE_P(Disks, PrintOnAFillingDisk,
                         ::testing::Values(TDiskKind::SmallFileSystem, TDiskKind::StandIn),
                         [](const ::testing::TestParamInfo<TDiskKind>& info) { return DiskKindName(info.param); });

// A test kept at a signal with a result cut short prints its mark: the
// first paragraph of its notes, on the choices of a test never printed and
// on choices made before without the notes; the results summary, where
// chosen, gives the result's comment.
TEST_F(PrintTest, AKeptTestPrintsThatItStoppedEarly) {
    for (const bool printedBefore : {false, true}) {
        SCOPED_TRACE(printedBefore);
        auto test = TwoSteps();
        TSTEPCLASS* step = test->GetStep(0);
        // The channel's current result, which the summary gives.
        TRESULTCLASS* result = step->GetChannel(0)->GetResult(-1);
        step->TrialsPerResult = result->TrialsInResult + 10;
        test->SetFlag(tfPrintNotes, false);
        test->SetFlag(tfCommentValid, false);
        // Before: the marker table and the results summary on page 1.
        test->PrintSettings = printedBefore ? QStringLiteral("100|%1|0").arg(16 + 128) : QString();
        TKeptAtSignal kept;
        kept.signal = 15;
        kept.duringRun = true;
        kept.shortResults.push_back({0, 0, result->Index, result->TrialsInResult, step->TrialsPerResult});
        MarkKeptAtSignal(*test, kept);
        ASSERT_EQ(kept.shortResults.size(), 1u);
        TVEPPrintForm form(*test, {});
        form.Initialise(test->PrintSettings);
        form.AllStepsRadio->SetDown(false);
        const QString pdf = PrintToPdf(form, printedBefore ? "report_kept_printed.pdf" : "report_kept.pdf");
        const QString text =
            Poppler(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified();
        EXPECT_TRUE(text.contains(QStringLiteral("RECORDING STOPPED EARLY. The program was asked to end (signal 15) "
                                                 "during the recording")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("step 1 result %3, %1 of %2 trials")
                                      .arg(result->TrialsInResult)
                                      .arg(step->TrialsPerResult)
                                      .arg(result->Index + 1)))
            << text.toStdString();
        if (printedBefore) {
            EXPECT_TRUE(text.contains(QStringLiteral("Stopped early: %1 of %2 trials")
                                          .arg(result->TrialsInResult)
                                          .arg(step->TrialsPerResult)))
                << text.toStdString();
        }
    }
}
