// The Export dialog: settings texts, the sheet laid out vertically and
// horizontally against golden files, file names, and pictures.

#include "engine/sample_test.h"
#include "screen_grab.h"

#include "core/message_hook.h"
#include "core/program_folder.h"
#include "screens/export_form.h"
#include "screens/stored_tests.h"
#include "support/filling_disk.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTest>

#include <sys/stat.h>

namespace {

// The host of an export: an export folder, the shipped separators and
// module descriptions.
class ExportHost : public RecordingHost {
public:
    QString exportFolder;
    QString HostText(const QString& module, int32_t index) override {
        if (index == 20) return exportFolder;
        if (index == 21) return QStringLiteral("Export Separator=Tab|Comma|Space|Semicolon|Colon|SMNU:0:9:0:0:0:0");
        if (index == -4) return QStringLiteral("%1 module").arg(module);
        return RecordingHost::HostText(module, index);
    }
};

QStringList Lines(const QByteArray& bytes) {
    QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

class ExportTest : public SampleTest {
protected:
    void SetUp() override {
        SampleTest::SetUp();
        exportHost.parameters.Assign(host.parameters);
        exportHost.programFolder = host.programFolder;
        exportHost.exportFolder = out.Path();
        context.SetHost(&exportHost);
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            messages << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return answer;
        });
        test = Sample();
        test->CurrentStep = 0;
        test->CurrentChannel = 0;
        test->RemeasureAll();
        // The screen's marker grid with its header row.
        table = std::make_unique<TCELLTable>(nullptr);
        test->AttachDisplay(nullptr, table.get());
        test->FillMarkerTable(0, false);
    }
    void TearDown() override {
        test->AttachDisplay(nullptr, nullptr);
        test.reset();
        SampleTest::TearDown();
    }

    std::unique_ptr<TVEPExportForm> Dialog(const QString& settings) {
        auto form = std::make_unique<TVEPExportForm>(*test, TTestScreenParts{nullptr, table.get()});
        form->Initialise(settings);
        return form;
    }

    // The export file against its golden copy (TAMRIX_WRITE_GOLDEN=1 writes it).
    void ExpectGolden(const QString& file, const char* golden) {
        const QByteArray bytes = out.Read(file);
        const QString path = SourceFolder() + QStringLiteral("/tests/screens/data/") + QString::fromLatin1(golden);
        if (qEnvironmentVariableIsSet("TAMRIX_WRITE_GOLDEN")) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(bytes, f.readAll()) << golden;
    }

    TestFolder out;
    ExportHost exportHost;
    int answer = 1;
    std::unique_ptr<TTESTCLASS> test;
    std::unique_ptr<TCELLTable> table;
};

TEST_F(ExportTest, SettingsTextsOfTheDialog) {
    // Header and titles, text file, graphs as picture content, comma.
    auto form = Dialog(QStringLiteral("100|5123|1|N"));
    EXPECT_TRUE(form->headerButton->GetDown() && form->TitlesButton->GetDown());
    EXPECT_FALSE(form->DataButton->GetDown() || form->MarkersButton->GetDown());
    EXPECT_EQ(form->SeparatorCombo->GetItemIndex(), 1);
    EXPECT_EQ(form->Separator(), QLatin1Char(','));
    EXPECT_EQ(form->SaveData(), QStringLiteral("100|5123|1|N"));
    EXPECT_FALSE(form->AnalysisRadio->GetEnabled());  // VEP/ERG kind
    EXPECT_FALSE(form->ResultsColumnRadio->GetEnabled() || form->TrialsColumnRadio->GetEnabled());

    // The clipboard: no file name, the graphics page.
    auto clip = Dialog(QStringLiteral("100|%1|-1|x.svg").arg(16384 + 2048 + 1048576));
    EXPECT_TRUE(clip->GraphicsClipboardSpeed->GetDown() && clip->MarkerMetaRadio->GetDown());
    EXPECT_FALSE(clip->FileNameEdit->GetEnabled() || clip->BrowseButton->GetEnabled());
    EXPECT_EQ(clip->Notebook->currentIndex(), 1);
    EXPECT_EQ(clip->Separator(), QLatin1Char('\t'));
    EXPECT_EQ(clip->SaveData(), QStringLiteral("100|1067008|-1|x.svg"));

    // A test never exported: the export flag word (1 titles, 2 header, 4
    // data, 4096 results columns) and its file name.
    test->ExportFlags = 1 | 2 | 4 | 4096;
    test->ExportFileName = QStringLiteral("vep.txt");
    auto fresh = Dialog(QString());
    EXPECT_TRUE(fresh->TitlesButton->GetDown() && fresh->headerButton->GetDown() && fresh->DataButton->GetDown());
    EXPECT_TRUE(fresh->ResultsColumnRadio->GetDown() && fresh->ResultsColumnRadio->GetEnabled());
    EXPECT_EQ(fresh->FileNameEdit->GetText(), QStringLiteral("vep.txt"));
    EXPECT_EQ(fresh->SaveData(), QStringLiteral("100|%1|0|vep.txt").arg(1 + 2 + 4 + 1024 + 4096 + 131072));
    Grab(*fresh, "export_dialog");
}

TEST_F(ExportTest, VerticalHeaderTableWithTitlesAndContents) {
    auto form = Dialog(QStringLiteral("100|%1|0|header.txt").arg(1 + 2 + 4096 + 262144 + 524288));
    ASSERT_TRUE(form->ExportText());
    const QStringList lines = Lines(out.Read(QStringLiteral("header.txt")));
    ASSERT_EQ(lines.size(), 23);
    for (const QString& line : lines) EXPECT_EQ(line.count(QLatin1Char('\t')), 5) << line.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Contents Table\t\t\t\t\t"));
    EXPECT_EQ(lines[1], QStringLiteral("Table\tLeft\tTop\tRight\tBottom\t"));
    EXPECT_EQ(lines[3], QStringLiteral("Spreadsheet\t1\t1\t5\t23\t"));
    EXPECT_EQ(lines[4], QStringLiteral("Header Table\t1\t15\t2\t23\t"));
    EXPECT_EQ(lines[11], QStringLiteral("Header Table\t\t\t\t\t"));
    EXPECT_EQ(lines[12], QStringLiteral("Parameter\tValue\t\t\t\t"));
    EXPECT_EQ(lines[13], QStringLiteral("\t\t\t\t\t"));
    EXPECT_EQ(lines[14], QStringLiteral("Protocol\tPattern VEP\t\t\t\t"));
    EXPECT_EQ(lines[17], QStringLiteral("Date performed\t9-Dec-2025 12:00:00\t\t\t\t").replace(QLatin1String("9-"), QLatin1String("09-")));
    EXPECT_EQ(lines[22], QStringLiteral("Hospital number\tfield 2\t\t\t\t"));
}

TEST_F(ExportTest, GoldenSheetsVerticalAndHorizontal) {
    // Vertical with titles and contents: every table of every step, channel
    // and result, the data with its contents block, results and trials; tab.
    const int32_t everything = 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 + 256 + 512 + 4096 + 65536 + 131072 + 262144 + 524288;
    auto vertical = Dialog(QStringLiteral("100|%1|0|vertical.txt").arg(everything));
    ASSERT_TRUE(vertical->ExportText());
    ExpectGolden(QStringLiteral("vertical.txt"), "export_vertical.txt");

    // Horizontal without titles or contents: the current step only, comma.
    const int32_t some = 1 + 8 + 16 + 4 + 4096 + 65536 + 131072;
    auto horizontal = Dialog(QStringLiteral("100|%1|1|horizontal.csv").arg(some));
    ASSERT_TRUE(horizontal->ExportText());
    ExpectGolden(QStringLiteral("horizontal.csv"), "export_horizontal.csv");
    const QStringList lines = Lines(out.Read(QStringLiteral("horizontal.csv")));
    // The header fills columns 0-1 of rows 0-8; the marker table starts at
    // column 3 in row 0.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Protocol,Pattern VEP,,N75,")));
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Hospital number,field 2,,")));
    EXPECT_FALSE(lines[0].contains(QLatin1Char('*')));  // starred cells lose their mark
}

// A sheet whose first cell begins with "\u00ef\u00bb\u00bf" (a marker
// named so, the marker table alone without titles) would begin with the
// bytes of the UTF-8 byte-order mark in Windows-1252: it is written in UTF-8
// after its own mark, and reads back as it was named.
TEST_F(ExportTest, ASheetThatWouldBeginAsTheUtf8MarkIsWrittenInUtf8) {
    const QString name = QStringLiteral("\u00ef\u00bb\u00bfN75");
    TSTEPCLASS* step = test->GetStep(0);
    step->GetMarker(0)->Name = name;
    step->GetMarker(1)->AmplitudeRelativeTo = name;
    test->RemeasureAll();
    test->FillMarkerTable(0, false);
    auto form = Dialog(QStringLiteral("100|%1|0|markers.txt").arg(8 + 4096));
    ASSERT_TRUE(form->ExportText());
    const QByteArray bytes = out.Read(QStringLiteral("markers.txt"));
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << bytes.left(16).toHex().toStdString();
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].startsWith(name + QLatin1Char('\t'))) << lines[0].toStdString();
}

TEST_F(ExportTest, FileNamesAreCheckedBeforeAnythingIsWritten) {
    auto form = Dialog(QStringLiteral("100|4099|0|"));
    EXPECT_FALSE(form->ExportText());
    EXPECT_EQ(messages.last(), QStringLiteral("You must specify a filename (48)"));

    out.Write(QStringLiteral("old.txt"), "keep");
    form->FileNameEdit->SetText(QStringLiteral("old.txt"));
    answer = 7;
    EXPECT_FALSE(form->ExportText());
    EXPECT_EQ(messages.last(), out.File(QStringLiteral("old.txt")) +
                                   QStringLiteral(" file already exists, replace existing file (35)"));
    EXPECT_EQ(out.Read(QStringLiteral("old.txt")), QByteArray("keep"));
    answer = 6;
    EXPECT_TRUE(form->ExportText());
    EXPECT_TRUE(out.Read(QStringLiteral("old.txt")).startsWith("Header Table\t"));

    // A name without an extension gets ".txt"; another extension stays.
    for (const auto& [name, file] : {std::pair{"clinic", "clinic.txt"}, {"clinic.csv", "clinic.csv"}}) {
        form->FileNameEdit->SetText(QLatin1String(name));
        EXPECT_TRUE(form->ExportText()) << name;
        EXPECT_TRUE(out.Read(QLatin1String(file)).startsWith("Header Table\t")) << file;
    }
    EXPECT_FALSE(QFile::exists(out.File(QStringLiteral("clinic"))));

    // Windows-style folders read with "/"; a drive letter is refused.
    QDir(out.Path()).mkdir(QStringLiteral("sub"));
    form->FileNameEdit->SetText(out.Path() + QStringLiteral("\\sub\\new.txt"));
    EXPECT_TRUE(form->ExportText());
    EXPECT_TRUE(QFile::exists(out.File(QStringLiteral("sub/new.txt"))));
    form->FileNameEdit->SetText(QStringLiteral("C:\\DATA\\new.txt"));
    EXPECT_FALSE(form->ExportText());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("drive letter")));
}

TEST_F(ExportTest, ExportedFilesAreTheOwnersOnly) {
    const auto mode = [this](const char* name) {
        struct stat st {};
        return ::stat(QFile::encodeName(out.File(QLatin1String(name))).constData(), &st) == 0 ? st.st_mode & 0777
                                                                                              : 0u;
    };
    // A text file of mode 0644 that the export replaces.
    out.Write(QStringLiteral("old.txt"), "keep");
    ASSERT_EQ(::chmod(QFile::encodeName(out.File(QStringLiteral("old.txt"))).constData(), 0644), 0);
    answer = 6;
    struct Case {
        const char* file;
        int32_t flags;
        bool picture;
    };
    const Case cases[] = {
        {"new.txt", 4099, false},
        {"old.txt", 4099, false},
        {"graphs.svg", 8192 + 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto form = Dialog(QStringLiteral("100|%1|0|%2").arg(c.flags).arg(QLatin1String(c.file)));
        ASSERT_TRUE(c.picture ? form->ExportGraphics(false) : form->ExportText());
        EXPECT_NE(out.Read(QLatin1String(c.file)), QByteArray("keep"));
        EXPECT_EQ(mode(c.file), 0600u);
    }
}

TEST_F(ExportTest, PicturesOfGraphsAndMarkerTable) {
    auto form = Dialog(QStringLiteral("100|%1|0|graphs.svg").arg(8192 + 1024));
    form->ExportButtonPush();
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(form->LastPictureSize(), QSize(1024, 768));
    QDomDocument svg;
    ASSERT_TRUE(svg.setContent(out.Read(QStringLiteral("graphs.svg"))));
    EXPECT_EQ(svg.documentElement().attribute(QStringLiteral("viewBox")), QStringLiteral("0 0 1024 768"));

    auto markers = Dialog(QStringLiteral("100|%1|0|markers.svg").arg(8192 + 2048));
    ASSERT_TRUE(markers->ExportGraphics(false));
    const QSize size = markers->LastPictureSize();
    EXPECT_GT(size.width(), 50);
    EXPECT_LT(size.width(), 1024);
    EXPECT_EQ(markers->LastPicture().boundingRect().size().width() <= size.width(), true);

    // The EOG kind: both channels disabled still give an empty 1024 x 500 page.
    context.State().VepErgKind = false;
    for (int c = 0; c < 2; ++c) test->GetStep(0)->GetChannel(c)->SetFlag(cfDisabled, true);
    auto eog = Dialog(QStringLiteral("100|%1|0|eog.svg").arg(8192 + 1024));
    ASSERT_TRUE(eog->ExportGraphics(false));
    EXPECT_EQ(eog->LastPictureSize(), QSize(1024, 500));
    EXPECT_TRUE(QFile::exists(out.File(QStringLiteral("eog.svg"))));
}

// A picture file named without an extension is written as name.svg (asked
// about under that whole name when it exists), and its graph carries the
// channel's title as the screen shows it.
TEST_F(ExportTest, APictureFileGetsItsExtensionAndTheChannelTitles) {
    TGraph screenGraph(nullptr);
    screenGraph.SetChannels(2, false);
    screenGraph.setGeometry(0, 0, 800, 500);
    test->GetStep(0)->ShowOnGraph(screenGraph);
    screenGraph.SetSelectedChannel(0);
    screenGraph.SetShowChannelLabels(true);
    auto exporter = [&] {
        auto form = std::make_unique<TVEPExportForm>(*test, TTestScreenParts{&screenGraph, table.get()});
        form->Initialise(QStringLiteral("100|%1|0|pictures").arg(8192 + 1024));
        return form;
    };
    auto form = exporter();
    form->ExportButtonPush();
    EXPECT_EQ(form->result(), 1);
    EXPECT_FALSE(QFile::exists(out.File(QStringLiteral("pictures"))));
    const QString svg = QString::fromUtf8(out.Read(QStringLiteral("pictures.svg")));
    EXPECT_TRUE(svg.contains(QStringLiteral(" 1-Oz, 10") + QChar(0xB5) + QStringLiteral("V/Div")));

    answer = 7;
    EXPECT_FALSE(exporter()->ExportGraphics(false));
    EXPECT_EQ(messages.last(),
              out.File(QStringLiteral("pictures.svg")) + QStringLiteral(" file already exists, replace existing file (35)"));
    test->AttachDisplay(nullptr, table.get());
}

// Every export to a file says where the file went, in the same words as a
// report written as PDF. A bare name goes into the folder "Export
// Destination" names (a relative one within the program folder), else into
// the user's documents folder, where a setting that names no folder (a
// pipe, a missing folder, a drive) is said with it; a name with its folder
// goes there, and the browser's folder with its whole path.
TEST_F(ExportTest, EveryFileExportSaysWhereItWent) {
    TestFolder home;
    QDir(home.Path()).mkpath(QStringLiteral("Documents"));
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.Path()));
    QDir(ProgramFolder()).mkpath(QStringLiteral("exports"));
    const QString exports = QDir(ProgramFolder()).filePath(QStringLiteral("exports"));
    TestFolder typed;
    const QString pipe = typed.File(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString documents = home.File(QStringLiteral("Documents"));
    // A setting that names no folder an export can go to is said with it.
    const auto instead = [&documents](const QString& setting, const char* why) {
        return QStringLiteral("\n\"Export Destination\" names %1, %2: files go to %3 instead.")
            .arg(setting, QLatin1String(why), documents);
    };
    struct Case {
        const char* what;
        QString setting;
        QString name;
        int32_t flags;
        QString written;  // empty: nothing said
        QString note = QString();
    } const cases[] = {
        {"a setting that names a pipe", pipe, QStringLiteral("f.txt"), 4099, home.File(QStringLiteral("Documents/f.txt")),
         instead(pipe, "which is a pipe, not a folder")},
        {"a setting that names a missing folder", typed.File(QStringLiteral("gone")), QStringLiteral("g"), 8192 + 1024,
         home.File(QStringLiteral("Documents/g.svg")), instead(typed.File(QStringLiteral("gone")), "which does not exist")},
        {"a setting that names a drive", QStringLiteral("C:\\Exports"), QStringLiteral("h.txt"), 4099,
         home.File(QStringLiteral("Documents/h.txt")),
         instead(QStringLiteral("C:\\Exports"), "a drive letter, which this system cannot reach")},
        {"a setting that names a file, and a name with its folder", typed.File(QStringLiteral("d.txt")),
         out.File(QStringLiteral("i.txt")), 4099, out.File(QStringLiteral("i.txt"))},
        {"no setting", QString(), QStringLiteral("a.txt"), 4099, home.File(QStringLiteral("Documents/a.txt"))},
        {"a relative setting", QStringLiteral("exports"), QStringLiteral("b.txt"), 4099,
         QDir(exports).filePath(QStringLiteral("b.txt"))},
        {"a folder of the settings", out.Path(), QStringLiteral("c.txt"), 4099, out.File(QStringLiteral("c.txt"))},
        {"a name with its folder", out.Path(), typed.File(QStringLiteral("d.txt")), 4099,
         typed.File(QStringLiteral("d.txt"))},
        {"a picture", out.Path(), QStringLiteral("e"), 8192 + 1024, out.File(QStringLiteral("e.svg"))},
        {"the clipboard", out.Path(), QString(), 16384 + 1024, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exportHost.exportFolder = c.setting;
        messages.clear();
        auto form = Dialog(QStringLiteral("100|%1|0|%2").arg(c.flags).arg(c.name));
        form->ExportButtonPush();
        EXPECT_EQ(form->result(), 1);
        if (c.written.isEmpty()) {
            EXPECT_EQ(messages, QStringList());
            continue;
        }
        EXPECT_TRUE(QFileInfo(c.written).isFile());
        EXPECT_EQ(messages,
                  QStringList{QStringLiteral("The export was written to the file %1%2 (64)").arg(c.written, c.note)});
        EXPECT_EQ(form->WrittenFile(), c.written);
    }
    qputenv("HOME", oldHome);
}

// An export is written as a file where it is named: a name that leads to a
// pipe, or nowhere, is refused in words, the dialog stays open, and the
// pipe stays a pipe with nothing made at the end of the other link.
TEST_F(ExportTest, AnExportIsWrittenOnlyAsAFileWhereItIsNamed) {
    TestFolder elsewhere;
    const QString real = QDir(elsewhere.Path()).canonicalPath();
    const QString pipe = real + QStringLiteral("/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(pipe, out.File(QStringLiteral("text.txt"))));
    ASSERT_TRUE(QFile::link(real + QStringLiteral("/gone.svg"), out.File(QStringLiteral("picture.svg"))));
    const struct {
        int32_t flags;
        const char* name;
        QString said;
    } cases[] = {
        {4099, "text.txt",
         QStringLiteral("Cannot create file %1: its link leads to the pipe %2, not to a file (48)")
             .arg(out.File(QStringLiteral("text.txt")), pipe)},
        {8192 + 1024, "picture.svg",
         QStringLiteral("Cannot write file %1: its link leads to %2/gone.svg, which does not exist (48)")
             .arg(out.File(QStringLiteral("picture.svg")), real)},
    };
    // "Yes" to replacing what is there.
    answer = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        auto form = Dialog(QStringLiteral("100|%1|0|%2").arg(c.flags).arg(QLatin1String(c.name)));
        form->ExportButtonPush();
        EXPECT_EQ(form->result(), 0);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last(), c.said);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(QFileInfo::exists(real + QStringLiteral("/gone.svg")));
}

// An export onto a disk that takes part of it and then refuses the rest (a
// small real file system where the test may mount one, and the stand-in):
// the text sheet and the picture are both refused in the system's words,
// the dialog stays open, and the file that stood at the name stays as it
// was, with nothing cut off beside it. The picture is drawn in memory
// first: its generator never says that a write fell short.
class ExportOnAFillingDisk : public ExportTest, public ::testing::WithParamInterface<TDiskKind> {};

TEST_P(ExportOnAFillingDisk, IsRefusedInTheSystemsWordsAndTheOldFileStays) {
    TFillingDisk disk(GetParam(), 4096);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    const int32_t everything = 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 + 256 + 512 + 4096 + 65536 + 131072 + 262144 + 524288;
    const struct {
        const char* name;
        int32_t flags;
    } cases[] = {{"sheet.txt", everything}, {"markers.svg", 8192 + 2048}};
    answer = 6;  // "Yes" to replacing the file there
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        disk.Put(name, "old");
        messages.clear();
        auto form = Dialog(QStringLiteral("100|%1|0|%2").arg(c.flags).arg(disk.File(name)));
        form->show();
        QTest::mouseClick(form->ExportButton, Qt::LeftButton, {},
                          QPoint(form->ExportButton->width() / 2, form->ExportButton->height() / 2));
        EXPECT_TRUE(form->isVisible()) << "the dialog stays open";
        EXPECT_EQ(form->result(), 0);
        EXPECT_EQ(messages.value(messages.size() - 1),
                  QStringLiteral("Cannot write file %1: No space left on device (48)").arg(disk.File(name)));
        QFile file(disk.File(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("old"));
        EXPECT_EQ(disk.Names().size(), 1 + int(&c - cases)) << disk.Names().join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, ExportOnAFillingDisk,
                         ::testing::Values(TDiskKind::SmallFileSystem, TDiskKind::StandIn),
                         [](const ::testing::TestParamInfo<TDiskKind>& info) { return DiskKindName(info.param); });

// A test kept at a signal with a result cut short exports its mark: the
// results summary with the result's comment, on the choices of a test never
// exported and on choices made before without the summary.
TEST_F(ExportTest, AKeptTestExportsThatItStoppedEarly) {
    for (const bool exportedBefore : {false, true}) {
        SCOPED_TRACE(exportedBefore);
        if (exportedBefore) {
            test->AttachDisplay(nullptr, nullptr);
            test = Sample();
            test->CurrentStep = 0;
            test->CurrentChannel = 0;
            test->RemeasureAll();
            test->AttachDisplay(nullptr, table.get());
            test->FillMarkerTable(0, false);
        }
        TSTEPCLASS* step = test->GetStep(0);
        // The channel's current result, which the summary gives.
        TRESULTCLASS* result = step->GetChannel(0)->GetResult(-1);
        step->TrialsPerResult = result->TrialsInResult + 10;
        const QString file = exportedBefore ? QStringLiteral("kept-again.txt") : QStringLiteral("kept.txt");
        // Titles and the marker table, from the flags or chosen before.
        test->ExportFlags = 1 + 8;
        test->ExportSettings =
            exportedBefore ? QStringLiteral("100|%1|0|%2").arg(2 + 8 + 4096).arg(file) : QString();
        TKeptAtSignal kept;
        kept.signal = 1;
        kept.duringRun = true;
        kept.shortResults.push_back({0, 0, result->Index, result->TrialsInResult, step->TrialsPerResult});
        MarkKeptAtSignal(*test, kept);
        const QString mark =
            QStringLiteral("Stopped early: %1 of %2 trials").arg(result->TrialsInResult).arg(step->TrialsPerResult);
        EXPECT_EQ(result->Description, mark);
        auto form = Dialog(test->ExportSettings);
        form->FileNameEdit->SetText(file);
        ASSERT_TRUE(form->ExportText());
        const QStringList lines = Lines(out.Read(file));
        EXPECT_FALSE(lines.filter(QStringLiteral("Summary Table")).isEmpty()) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.filter(mark).isEmpty()) << lines.join('\n').toStdString();
    }
}
