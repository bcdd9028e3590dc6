// The EOG's clinical result on the test screen: an EOG of a dark and a
// light step whose results carry chosen amplitudes (trials averaged and
// measured by the engine's markers), analysed with "Analysis", printed to a
// PDF file with its analysis table and charts, and exported with its
// analysis table; the dark trough, the light peak and the Arden ratio of
// each eye reach all three.
#include "screen_fixture.h"
#include "screen_grab.h"

#include "screens/eog_analysis.h"
#include "screens/eog_form.h"
#include "screens/export_form.h"
#include "screens/print_form.h"
#include "touchkit/print_preview.h"

#include <QProcess>
#include <QRegularExpression>
#include <cmath>

namespace {

constexpr double kStart = 46000.5;
constexpr double kMinute = 1.0 / 1440.0;
constexpr double kDegrees = 30;

// µV per degree of eye movement: a dark trough of 5 at 8 minutes and a
// light peak of 12 at 24 minutes (on parabolas a cubic fits exactly); the
// second eye's amplitudes are 1.5 times the first's.
double DarkValue(double x) { return 0.01 * (x - 8) * (x - 8) + 5; }
double LightValue(double x) { return 12 - 0.01 * (x - 24) * (x - 24); }

QString PdfText(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

class EogReportTest : public ScreenTest {
protected:
    // Two steps (dark, light) of two channels, one for each eye, each with
    // a trough and a peak marker; the peak, measured from the trough, is in
    // the marker average.
    void WriteEogProtocol() {
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("EOGTEST"));
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("EOG DARK LIGHT"));
        WriteProtocol(2, 1, [](TTESTCLASS& protocol) {
            for (int s = 0; s < 2; ++s) {
                TSTEPCLASS* step = protocol.GetStep(s);
                step->Description = s == 0 ? QStringLiteral("Dark") : QStringLiteral("Light");
                step->DeleteMarker(-1);
                for (int c = 0; c < 2; ++c) step->GetChannel(c)->Eye = c;
                TMARKCLASS* trough = step->AddMarker();
                trough->Name = QStringLiteral("T");
                trough->MarkerType = 1;
                trough->SearchRange = 100;
                trough->ChannelMask = 3;
                trough->SetFlag(mfVisible | mfAutoPlace, true);
                TMARKCLASS* peak = step->AddMarker();
                peak->Name = QStringLiteral("P");
                peak->MarkerType = 0;
                peak->SearchRange = 100;
                peak->ChannelMask = 3;
                peak->AmplitudeRelativeTo = QStringLiteral("T");
                peak->SetFlag(mfVisible | mfAutoPlace | mfAmplitudeRelative | mfInAverage, true);
            }
        });
    }

    // A result of the channel whose one trial swings by `microvolts`
    // (half the trace below the line, half above), recorded `minutes` after
    // the start.
    static void AddResult(TCHANCLASS& channel, double minutes, double microvolts) {
        TRESULTCLASS* result = channel.AddResult();
        std::vector<int64_t> sums(static_cast<std::size_t>(result->GetData().SampleCount()), 0);
        TTRIALCLASS* trial = result->AddTrial();
        const int32_t half = static_cast<int32_t>(std::lround(microvolts * 500));
        int32_t* samples = trial->GetData().Samples();
        const int32_t points = trial->GetData().Points();
        for (int32_t i = 0; i < points; ++i) samples[i] = i < points / 2 ? -half : half;
        trial->ValidPoints = points;
        trial->SamplePeriod = channel.Step->SamplePeriod;
        result->RunningAverage(*trial, sums);
        result->ResetLabels();
        result->TimeRecorded = kStart + minutes * kMinute;
    }

    // The dark results at minutes 0 to 12, the light ones at 14 to 30; the
    // light step started at minute 13.
    void Record() {
        TTESTCLASS& test = *Test();
        test.AnalysisValue = static_cast<int32_t>(kDegrees);
        test.GetStep(0)->FirstRunTime = kStart;
        test.GetStep(1)->FirstRunTime = kStart + 13 * kMinute;
        for (int c = 0; c < 2; ++c) {
            const double scale = c == 0 ? 1 : 1.5;
            for (int x = 0; x <= 12; x += 2)
                AddResult(*test.GetStep(0)->GetChannel(c), x, DarkValue(x) * scale * kDegrees);
            for (int x = 14; x <= 30; x += 2)
                AddResult(*test.GetStep(1)->GetChannel(c), x, LightValue(x) * scale * kDegrees);
        }
        test.SetModified(true);
    }

    // Print with the analysis table and the graphs on page 1, to a PDF file.
    QString Print(const QString& name) {
        const QString pdf = folder.File(name);
        WhenModal([&](QWidget* window) {
            auto* print = qobject_cast<TVEPPrintForm*>(window);
            ASSERT_NE(print, nullptr) << window->windowTitle().toStdString();
            for (TTouchRadio* block : {print->AnalysisTableRadio, print->GraphsRadio})
                if (!block->GetDown()) Tap(block);
            print->Report()->SetPdfFile(pdf);
            Tap(print->PrintButton);
        });
        Tap(Screen().PrintButton);
        return pdf;
    }

    // Export of the analysis table alone into a text file; its text.
    QString Export(const QString& name) {
        const QString file = folder.File(name);
        WhenModal([&](QWidget* window) {
            auto* exporter = qobject_cast<TVEPExportForm*>(window);
            ASSERT_NE(exporter, nullptr) << window->windowTitle().toStdString();
            for (TTouchRadio* table : {exporter->headerButton, exporter->MarkersButton, exporter->SummaryButton,
                                       exporter->StimulusRadio, exporter->DataButton, exporter->ContentsRadio})
                if (table->GetDown()) Tap(table);
            if (!exporter->AnalysisRadio->GetDown()) Tap(exporter->AnalysisRadio);
            exporter->FileNameEdit->SetText(file);
            Tap(exporter->ExportButton);
        });
        Tap(Screen().ExportButton);
        QFile text(file);
        EXPECT_TRUE(text.open(QIODevice::ReadOnly)) << file.toStdString();
        return QString::fromLatin1(text.readAll());
    }
};

// Analysed first or never: the report and the export show the same trough,
// peak and Arden ratio of each eye, named by its channel's eye.
TEST_F(EogReportTest, TroughPeakAndArdenRatioReachTheWindowTheReportAndTheExport) {
    WriteEogProtocol();
    for (const bool analysed : {true, false}) {
        SCOPED_TRACE(analysed ? "analysed" : "never analysed");
        Open(64, [this] { Module().State().VepErgKind = false; });
        Record();
        // The engine measured each result: its marker average is the swing.
        EXPECT_EQ(Test()->GetStep(0)->GetChannel(1)->GetResult(4)->MarkerAverage,
                  std::lround(DarkValue(8) * 1.5 * kDegrees * 1000));

        if (analysed) {
            QStringList fields;
            WhenModal([&](QWidget* window) {
                auto* form = qobject_cast<TEOGAnalysisForm*>(window);
                ASSERT_NE(form, nullptr) << window->windowTitle().toStdString();
                for (TTouchPanel* panel : {form->ODDPTimePanel, form->ODDPAmpPanel, form->ODLPTimePanel,
                                           form->ODLPAmpPanel, form->ODArdenPanel, form->OSDPTimePanel,
                                           form->OSDPAmpPanel, form->OSLPTimePanel, form->OSLPAmpPanel,
                                           form->OSArdenPanel})
                    fields << panel->GetCaption();
                fields << form->ODButton->GetCaption() << form->OSButton->GetCaption() << form->ODNoteLabel->text();
                Grab(form, QStringLiteral("eog_report_analysis"));
                Tap(form->CloseButton);
            });
            Tap(Screen().AnalysisButton);
            // The light peak's time is counted from the light onset here.
            EXPECT_EQ(fields, QStringList({"8.0", "5.0", "11.0", "12.0", "240", "8.0", "7.5", "11.0", "18.0", "240",
                                           "OS", "OD", ""}));
            EXPECT_TRUE(Test()->AnalysisSettings.startsWith(QStringLiteral("100|23|23|3|3|3|3|8.000|5.000|8.000|7.500|")))
                << Test()->AnalysisSettings.toStdString();
        } else {
            EXPECT_EQ(Test()->AnalysisSettings, QString());
        }

        const QString report = PdfText(Print(analysed ? QStringLiteral("eog_analysed.pdf") : QStringLiteral("eog.pdf")));
        // One row per eye; the peak's time counted from the first dark result.
        static const QRegularExpression os(QStringLiteral("OS\\s+8\\s+5\\s+24\\s+12\\s+240%"));
        static const QRegularExpression od(QStringLiteral("OD\\s+8\\s+7\\.5\\s+24\\s+18\\s+240%"));
        EXPECT_TRUE(report.contains(os)) << report.toStdString();
        EXPECT_TRUE(report.contains(od)) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Arden Ratio")));
        // Under the table, the line that says from when its times count.
        const QString note = EogTimesNote();
        EXPECT_EQ(note, QStringLiteral("DP and LP mins count from the first dark result, not from the light onset."));
        EXPECT_GT(report.indexOf(note), report.indexOf(od)) << report.toStdString();
        // The charts: titled by their eyes, axes labelled in round numbers.
        EXPECT_GE(report.count(QStringLiteral("Time (min)")), 2) << report.toStdString();
        for (const char* eye : {"OS", "OD"}) {
            const QRegularExpression title(QStringLiteral("^\\s*%1\\s*$").arg(QLatin1String(eye)),
                                           QRegularExpression::MultilineOption);
            EXPECT_TRUE(report.contains(title)) << eye << " in " << report.toStdString();
        }
        static const QRegularExpression minutes(QStringLiteral("\\b0\\s+5\\s+10\\s+15\\s+20\\s+25\\s+30\\b"));
        EXPECT_EQ(report.count(minutes), 2) << report.toStdString();
        static const QRegularExpression unrounded(QStringLiteral("\\d\\.\\d{2,}"));
        EXPECT_FALSE(report.contains(unrounded)) << report.toStdString();

        const QString exported = Export(analysed ? QStringLiteral("eog_analysed.txt") : QStringLiteral("eog.txt"));
        EXPECT_TRUE(exported.contains(QStringLiteral("Channel\tDP mins\tDP \xB5V\tLP mins\tLP \xB5V\tArden Ratio\t")))
            << exported.toStdString();
        EXPECT_TRUE(exported.contains(QStringLiteral("OS\t8\t5\t24\t12\t240%\t\r\n"))) << exported.toStdString();
        // Under its rows the line that says from when its times count.
        const QString under =
            QStringLiteral("OD\t8\t7.5\t24\t18\t240%\t\r\n") + note + QStringLiteral("\t\t\t\t\t\t\r\n");
        EXPECT_TRUE(exported.contains(under)) << exported.toStdString();
        TearDownScreens();
    }
}
