#include "huecraft_fixture.h"

#include "core/number_text.h"
#include "hardware/calibration_file.h"
#include "support/calibration_spellings.h"
#include "support/bounded_steps.h"
#include "support/look_alike_scene.h"
#include "support/not_a_file.h"

#include <QGroupBox>
#include <QStringEncoder>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

namespace CO = CalibrationOffset;

// The golden dome file of the run tests, as a head's calibration file.
QByteArray DomeFile() {
    QFile file(SourceFolder() + QStringLiteral("/tests/huecraft/golden/AVLT1234.CAL"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StartTest : public HuecraftTest {
protected:
    // "Load" is given the file `chosen` names when it asks; its messages
    // are answered with Ok.
    void LoadChoosing(const QString& chosen) {
        operator_.answer = [&chosen](QWidget* w) {
            if (auto* files = qobject_cast<QFileDialog*>(w)) {
                files->selectFile(chosen);
                QMetaObject::invokeMethod(files, "accept");
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                TestOperator::Push(box, QMessageBox::Ok);
            }
        };
    }
};

TEST_F(StartTest, StartsIdleOnTheConsoleTheSettingsChoose) {
    folder_.Write(QStringLiteral("TXLOCAL.INI"), "[MODULES]\r\nVERSION=2\r\n[HARDWARE]\r\n"
                                                 "IO Card Voltage Reading=3071|IMN:0:5:0:0:65535:1\r\n");
    Start(0);
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Brenmoric Color Calibration Program"));
    EXPECT_EQ(Form().size(), QSize(783, 565));
    QStringList pages;
    for (int i = 0; i < Form().PageControl->count(); ++i) pages << Form().PageControl->tabText(i);
    EXPECT_EQ(pages, QStringList({"LEDs", "Xenon", "Manual Test", "Automatic Test", "Camera"}));
    EXPECT_FALSE(Form().PageControl->isTabVisible(3));
    EXPECT_EQ(Form().PageControl->currentIndex(), 0);
    // The head goes idle: low range off, stop, camera off, fixation LEDs;
    // then the local file's voltage reading.
    const std::vector<Words> idle = {Packets(kCmdCommand25)[0], Packets(kCmdCommand8)[0], Packets(kCmdCamera)[0],
                                     Packets(kCmdStimulatorMode)[0]};
    EXPECT_EQ(idle, (std::vector<Words>{{0x00190002, 0, 0}, {0x00080002, 0, 0x8003}, {0x00180001, 0}, {0x00020003, 0, 255, 0}}));
    EXPECT_EQ(Packets(kCmdVoltageReading), (std::vector<Words>{{0x000B0001, 3071}}));
    // The record's defaults on the screen.
    EXPECT_EQ(Form().PanelPLedBrightCount->text(), QStringLiteral("100"));
    EXPECT_EQ(Form().PanelCalIntensity->text(), QStringLiteral("64000"));
    EXPECT_EQ(Form().EditBX[0]->text(), QStringLiteral("0.694"));
    EXPECT_EQ(Form().EditDY[3]->text(), QStringLiteral("0.401"));
    EXPECT_EQ(Form().PanelXCount[1][1][2]->text(), QStringLiteral("4"));
    EXPECT_EQ(Form().PanelXenonTubes->text(), QStringLiteral("2"));
    Poll();
    EXPECT_FALSE(Form().ButtonCalibrate->isEnabled());
    EXPECT_FALSE(Form().GroupCalibration->isEnabled());
    // Loading a file is for a start with CONFIGURE.
    EXPECT_FALSE(Form().ButtonLoad->isEnabled());
    EXPECT_FALSE(Form().ManualEditing);
    // While a run waits on a box the poll beeps.
    Form().MessageBoxOpen = true;
    Poll();
    Form().MessageBoxOpen = false;
    EXPECT_EQ(beeps_, 1);
}

TEST_F(StartTest, ConfigureInAnyCaseOpensLoading) {
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("Configure")});
    EXPECT_TRUE(Form().ManualEditing);
    Poll();
    EXPECT_TRUE(Form().ButtonLoad->isEnabled());
}

// The README's command: the simulated station with its first connector
// empty, so "Load" can be reached.
TEST_F(StartTest, TheSimulatedStationWithoutAHeadOpensLoading) {
    Start(-1, 0, {QStringLiteral("--simulate"), QStringLiteral("--simulate=NONE"), QStringLiteral("CONFIGURE")});
    Poll();
    EXPECT_FALSE(Form().Attached);
    EXPECT_TRUE(Form().ButtonLoad->isEnabled());
}

TEST(HuecraftConsole, ACardThatDoesNotStartLeavesTheDemonstrationCard) {
    struct Case {
        const char* local;
        QStringList warnings;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"IO Card Enabled=False|True|BMN:1:5:0:0:0:0\r\nIO Card Type=ISA Card|USB Console|SMNU:0:11:0:0:0:0\r\n",
         {"ADI DSP did not initialise correctly, disabling DSP interface"}},
        {"IO Card Enabled=False|True|BMN:1:5:0:0:0:0\r\n",
         {"USB DSP did not initialise correctly, disabling USB interface"}},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        QFile::copy(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"), folder.File(QStringLiteral("TAMRIX.INI")));
        folder.Write(QStringLiteral("TXLOCAL.INI"), QByteArray("[MODULES]\r\nVERSION=2\r\n[HARDWARE]\r\n") + c.local);
        SetProgramFolder(folder.Path());
        QStringList warnings;
        SetMessageHandler([&](const QString&, const QString& text, int) {
            warnings << text;
            return 1;
        });
        {
            THuecraftForm form({QStringLiteral("/opt/tamrix/huecraft")});
            form.Timer->stop();
            form.TimerTimer();
            form.Timer->stop();
            EXPECT_EQ(warnings, c.warnings);
            EXPECT_FALSE(form.ButtonCalibrate->isEnabled());
        }
        CloseIOCard();
        SetMessageHandler({});
        SetProgramFolder(QString());
    }
}

TEST_F(StartTest, AttachingLoadsTheHeadsFileAndRemovingClears) {
    folder_.Write(QStringLiteral("AVLT1234.CAL"), DomeFile());
    Start(6, 1234);
    const size_t mark = Mark();
    Poll();
    EXPECT_TRUE(Form().Attached);
    EXPECT_TRUE(Form().CheckFile->isChecked());
    EXPECT_TRUE(Form().CheckXenon->isChecked());
    EXPECT_TRUE(Form().CheckXenon->isEnabled());
    EXPECT_TRUE(Form().RadioAuravault->isChecked());
    EXPECT_FALSE(Form().RadioGlintrover->isChecked());
    EXPECT_EQ(Form().PanelSN->text(), QStringLiteral("1234"));
    EXPECT_TRUE(Form().RadioFAmber->isEnabled() && Form().RadioBAmber->isEnabled() && Form().RadioFXenon->isEnabled());
    EXPECT_TRUE(Form().ButtonCalibrate->isEnabled());
    EXPECT_TRUE(Form().GroupCalibration->isEnabled() && Form().GroupS2000->isEnabled());
    EXPECT_FALSE(Packets(kCmdCamera, mark).empty());  // the head was put idle
    // The file's values, and its luminances came through the S2000.
    EXPECT_EQ(Form().EditPBLed[1]->text(), QStringLiteral("11501"));
    EXPECT_EQ(Form().EditXMax[0][0][2]->text(), QStringLiteral("12.5"));
    EXPECT_TRUE(Form().CheckCalculation->isChecked());
    EXPECT_EQ(Form().StatusPanels[1]->text(), QStringLiteral("14/03/2026"));
    EXPECT_FALSE(Form().LedEdited || Form().XenonEdited || Form().CameraEdited);
    SaveGrab(&Form(), "huecraft_attached");

    // Nothing edited: the head goes without a question; its values stay.
    Station().Unplug(0);
    Poll();
    EXPECT_TRUE(operator_.texts.isEmpty());
    EXPECT_FALSE(Form().Attached);
    EXPECT_FALSE(Form().CheckFile->isChecked());
    EXPECT_FALSE(Form().RadioAuravault->isChecked());
    EXPECT_TRUE(Form().PanelSN->text().isEmpty());
    EXPECT_EQ(Form().EditPBLed[1]->text(), QStringLiteral("11501"));
    EXPECT_FALSE(Form().RadioFAmber->isEnabled());

    // A Glintrover head without a file.
    Station().Plug(0, 5, 77);
    Poll();
    EXPECT_TRUE(Form().Attached);
    EXPECT_FALSE(Form().CheckFile->isChecked());
    EXPECT_FALSE(Form().CheckXenon->isChecked());
    EXPECT_FALSE(Form().CheckXenon->isEnabled());
    EXPECT_TRUE(Form().RadioGlintrover->isChecked());
    EXPECT_FALSE(Form().RadioFAmber->isEnabled());
}

// The attached head's file is the one of exactly its name; where several
// files match it only by case, none is loaded and the operator is told which.
TEST_F(StartTest, AttachingAHeadWhoseFileNameSeveralFilesMatchByCaseLoadsNone) {
    folder_.Write(QStringLiteral("avlt1234.cal"), DomeFile());
    folder_.Write(QStringLiteral("Avlt1234.CAL"), DomeFile());
    Start(6, 1234);
    const TCalibrationRecord before = Form().WorkingRecord;
    Poll();
    EXPECT_TRUE(Form().Attached);
    EXPECT_FALSE(Form().CheckFile->isChecked());
    EXPECT_TRUE(Form().WorkingRecord == before);
    EXPECT_EQ(operator_.texts.join('\n'),
              QStringLiteral("AVLT1234.CAL in %1 names several files that differ only in case: Avlt1234.CAL, "
                             "avlt1234.cal")
                  .arg(folder_.Path()));
}

// The attached head's file named by a link that leads nowhere (a share not
// mounted) is that file: nothing is loaded, as with the link alone, whatever
// look-alike is beside it; the look-alike alone is loaded.
TEST_F(StartTest, ALinkLeadingNowhereIsTheHeadsFileAndNoLookAlikeLoads) {
    ExpectTheExactNameBeforeALookAlike(folder_.Path(), {"AVLT1234.CAL", "avlt1234.cal", DomeFile(), "file loaded"}, [&] {
        operator_.texts.clear();
        Start(6, 1234);
        Poll();
        QString outcome = Form().CheckFile->isChecked() ? QStringLiteral("file loaded\n") : QStringLiteral("none\n");
        outcome += Form().PanelSN->text() + QLatin1Char('\n') + operator_.texts.join('\n');
        form_.reset();
        CloseIOCard();
        SetTickSource({});
        run_.reset();
        return outcome;
    });
}

// An attached head's file that is no text the reader reads, or no file at
// all, is said for what it is (where a head without a file says nothing):
// UTF-16 without its mark, UTF-32, links in a loop, a pipe and links to a
// pipe or to /dev/zero; nothing is loaded and the head is attached. Each
// step runs in a process of its own under a time limit, so that a hang
// fails it.
TEST_F(StartTest, AnAttachedHeadsFileThatCannotBeReadIsSaidForWhatItIs) {
    const QString text = QString::fromLatin1(DomeFile());
    const auto encoded = [&text](QStringConverter::Encoding encoding, bool mark) {
        return QByteArray(QStringEncoder(encoding, mark ? QStringConverter::Flag::WriteBom
                                                        : QStringConverter::Flag::Default)(text));
    };
    const QString file = folder_.File(QStringLiteral("AVLT1234.CAL"));
    TestFolder elsewhere;
    struct Case {
        std::string name;
        std::function<bool()> lay;
        QString words;
    };
    const auto write = [&](QStringConverter::Encoding encoding, bool mark) {
        return [&, encoding, mark] {
            folder_.Write("AVLT1234.CAL", encoded(encoding, mark));
            return true;
        };
    };
    std::vector<Case> cases = {
        {"UTF-16 without its mark", write(QStringConverter::Utf16LE, false),
         "it is UTF-16 text without its byte-order mark"},
        {"UTF-16 big-endian without its mark", write(QStringConverter::Utf16BE, false),
         "it is UTF-16 text without its byte-order mark"},
        {"UTF-32 with its mark", write(QStringConverter::Utf32LE, true), "it is UTF-32 text"},
        {"UTF-32 without its mark", write(QStringConverter::Utf32BE, false), "it is UTF-32 text"},
        {"links in a loop",
         [&] {
             return QFile::link(folder_.File("LOOP.CAL"), file) && QFile::link(file, folder_.File("LOOP.CAL"));
         },
         "its links go round in a loop"},
    };
    for (const TNotAFileKind& k : kNotAFileKinds)
        cases.push_back({k.name, [&, kind = k.kind] { return LayNotAFile(file, kind, elsewhere.Path()); },
                         NotAFileWords(k.kind)});
    std::vector<TBoundedStep> steps;
    for (const Case& c : cases)
        steps.push_back({c.name, [&] {
                             if (!c.lay()) return QStringLiteral("not laid");
                             Start(6, 1234);
                             Poll();
                             return QString(Form().Attached && !Form().CheckFile->isChecked() ? "attached, no file\n"
                                                                                             : "other\n") +
                                    operator_.texts.join('\n').replace(folder_.Path(), QStringLiteral("<folder>"));
                         }});
    const auto outcomes = RunBoundedSteps(steps);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const TStepOutcome& o = outcomes[i];
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(o.ended) << o.output.toStdString();
        EXPECT_TRUE(o.outcome.startsWith(QStringLiteral("attached, no file\nUnable to read the calibration file "
                                                        "<folder>/AVLT1234.CAL: ") +
                                         cases[i].words))
            << o.outcome.toStdString();
    }
}

// A console that stops answering: one status wait at the poll, told once
// by the console layer; the head counts as gone. Later polls ask for the
// status without waiting for it, so an engineer editing a loaded file
// meanwhile has the window's answer to every action, poll included, within
// 0.2 s; a console that answers again is taken up by the next polls, with
// nothing done by the operator.
TEST_F(StartTest, ASilentConsoleIsToldOnceAndAskedWithoutWaiting) {
    folder_.Write(QStringLiteral("AVLT1234.CAL"), DomeFile());
    Start(6, 1234, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Poll();
    ASSERT_TRUE(Form().Attached);
    ASSERT_TRUE(Form().CheckFile->isChecked());
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    // The clock moves a millisecond at every look: waits show as what they
    // are, a look at it costs next to nothing.
    step_ = 1;
    Station().Peer().SetSilent(true);
    int64_t before = now_;
    Poll();
    EXPECT_GE(now_ - before, kReplyWaitMs);
    EXPECT_LT(now_ - before, 2 * kReplyWaitMs);
    EXPECT_EQ(consoleMessages_, QStringList{QStringLiteral("The console did not answer command 64")});
    EXPECT_TRUE(Form().ConsoleSilent());
    EXPECT_FALSE(Form().Attached);
    EXPECT_FALSE(Form().ButtonCalibrate->isEnabled());

    // The engineer goes on editing: a click into a field, a value typed, a
    // page changed, and the poll's tick between them.
    const size_t asked = Packets(kCmdStatus).size();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        before = now_;
        QTest::mouseClick(Form().EditSBLed[1], Qt::LeftButton);
        Form().EditSBLed[1]->selectAll();
        QTest::keyClicks(Form().EditSBLed[1], QString::number(9000 + i));
        QTest::mouseClick(Form().PageControl->tabBar(), Qt::LeftButton);
        Form().TimerTimer();
        EXPECT_TRUE(Form().Timer->isActive());
        Form().Timer->stop();
        EXPECT_LT(now_ - before, 200);
        EXPECT_TRUE(Form().ConsoleSilent());
    }
    EXPECT_TRUE(Form().LedEdited);
    EXPECT_EQ(Form().WorkingRecord.Matrix(CO::MatrixB, CO::MatrixScotopic, 1), 9003);
    // Each poll asked once.
    EXPECT_EQ(Packets(kCmdStatus).size(), asked + 4);
    EXPECT_EQ(consoleMessages_.size(), 1);

    // The console answers again: the polls find the head.
    Station().Peer().SetSilent(false);
    for (int i = 0; i < 2 && Form().ConsoleSilent(); ++i) Poll();
    EXPECT_FALSE(Form().ConsoleSilent());
    EXPECT_TRUE(Form().Attached);
    EXPECT_TRUE(Form().ButtonCalibrate->isEnabled());
    EXPECT_EQ(consoleMessages_.size(), 1);
}

// Loading with CONFIGURE: the type and serial number come from the file's
// own name whatever its folder or letter case, and a refused file changes
// nothing.
TEST_F(StartTest, LoadTakesTypeAndSerialFromTheFilesOwnName) {
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    QDir(folder_.Path()).mkpath(QStringLiteral("GLRV-old"));
    folder_.Write(QStringLiteral("GLRV-old/AVLT0815.CAL"), DomeFile());
    folder_.Write(QStringLiteral("avlt0816.cal"), DomeFile());
    folder_.Write(QStringLiteral("AVLT0817.TXT"), DomeFile());
    QByteArray bad = DomeFile();
    bad.replace("XenonB Photopic Terms=4|", "XenonB Photopic Terms=12|");
    folder_.Write(QStringLiteral("AVLT0818.CAL"), bad);
    struct Case {
        const char* name;
        bool taken;
        int serial;
    };
    const std::vector<Case> cases = {
        {"GLRV-old/AVLT0815.CAL", true, 815}, {"avlt0816.cal", true, 816}, {"AVLT0817.TXT", false, 0},
        {"AVLT0819.CAL", false, 0},           {"AVLT0818.CAL", false, 0},
    };
    for (const Case& c : cases) {
        const TCalibrationRecord before = Form().WorkingRecord;
        EXPECT_EQ(Form().LoadCalibrationFile(folder_.File(QString::fromLatin1(c.name))), c.taken) << c.name;
        if (!c.taken) {
            EXPECT_TRUE(Form().WorkingRecord == before) << c.name;
            continue;
        }
        EXPECT_EQ(Form().WorkingRecord.Type(), 6);
        EXPECT_EQ(Form().WorkingRecord.Serial(), c.serial);
        EXPECT_EQ(Form().PanelSN->text(), QString::number(c.serial));
        EXPECT_TRUE(Form().RadioAuravault->isChecked());
    }
    EXPECT_EQ(operator_.texts.size(), 1);
    EXPECT_TRUE(operator_.texts.value(0).startsWith(QStringLiteral("\"XenonB Photopic Terms\" reads 12, outside 0 to")))
        << operator_.texts.value(0).toStdString();

    // The loaded dome file opens its fields, amber, adaptometer and camera
    // included; the Glintrover's amber stays shut.
    EXPECT_TRUE(Form().EditPBLed[3]->isEnabled());
    EXPECT_TRUE(Form().EditAdaptWDim->isEnabled() && Form().EditHue->isEnabled());
    EXPECT_TRUE(Form().EditXMin[1][1][1]->isEnabled());
    TCalibrationRecord glintrover = Form().WorkingRecord;
    glintrover.SetByte(CO::Type, 5);
    WriteCalibrationFile(glintrover, folder_.File(QStringLiteral("GLRV9.CAL")));
    Form().EditXMin[1][1][1]->setEnabled(false);
    ASSERT_TRUE(Form().LoadCalibrationFile(folder_.File(QStringLiteral("GLRV9.CAL"))));
    EXPECT_TRUE(Form().EditPBLed[2]->isEnabled());
    EXPECT_FALSE(Form().EditPBLed[3]->isEnabled());
    EXPECT_FALSE(Form().EditAdaptWDim->isEnabled());
    EXPECT_FALSE(Form().EditXMin[1][1][1]->isEnabled());

    // "Load" asks for the file and remembers its folder.
    operator_.answer = [&](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            files->selectFile(folder_.File(QStringLiteral("GLRV-old/AVLT0815.CAL")));
            QMetaObject::invokeMethod(files, "accept");
        }
    };
    Poll();
    QTest::mouseClick(Form().ButtonLoad, Qt::LeftButton);
    EXPECT_EQ(Form().ExportFolder, folder_.File(QStringLiteral("GLRV-old")));
    EXPECT_EQ(Form().WorkingRecord.Serial(), 815);
}

// "Load" of a file it cannot use says why, naming the file, and changes
// nothing; a measurement count the program never writes (past the largest
// real, "-0", or with a thousands separator: "64,000" would load and save as
// 64) is such a file, not a head calibrated with the default count.
TEST_F(StartTest, LoadOfAnUnusableFileSaysWhyAndChangesNothing) {
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Poll();
    const QByteArray dome = DomeFile();
    ASSERT_FALSE(dome.isEmpty());
    QByteArray random;
    for (int i = 0; i < 4096; ++i) random += static_cast<char>((i * 7919 + 13) % 256);
    QByteArray serial0 = dome;
    serial0.replace("Serial Number=1234|", "Serial Number=0|");
    // A measurement count as the program never writes it.
    const auto counts = [&dome](const char* key, const char* value) {
        QByteArray bytes = dome;
        const QByteArray written = QByteArray(key) + (QByteArray(key).contains("Dim") ? "=64000|" : "=100|");
        EXPECT_TRUE(bytes.contains(written)) << key;
        return bytes.replace(written, QByteArray(key) + "=" + value + "|");
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"AVLT11.CAL", random, "holds no [AURAVAULTHARDWARE] or [AURAVAULT1HARDWARE] section"},
        {"GLRV12.CAL", dome,
         "holds no [GLINTROVERHARDWARE] or [GLINTROVER1HARDWARE] section: it is not the calibration file of a "
         "GLINTROVER head"},
        {"AVLT13.CAL", serial0, "gives no serial number above 0 in its [AURAVAULTHARDWARE] section"},
        {"AVLT0.CAL", dome, "gives no serial number above 0"},
        {"AVLT16.TXT", dome, "is not named as a calibration file"},
        {"AVLT17.CAL", counts("Photopic Bright Counts", "1e309"), "\"Photopic Bright Counts\" reads 1e309, outside 0 to 64000"},
        {"AVLT18.CAL", counts("Scotopic Dim Counts", "-1e309"), "\"Scotopic Dim Counts\" reads -1e309, outside 0 to 64000"},
        {"AVLT19.CAL", counts("Photopic Dim Counts", "-0"),
         "\"Photopic Dim Counts\" reads -0, a minus sign on a whole number that has none: write 0"},
        {"AVLT20.CAL", counts("Photopic Dim Counts", "64,000"),
         "\"Photopic Dim Counts\" reads 64,000, which may be 64000 with a thousands separator or 64 with a decimal "
         "comma: write 64000 or 64"},
        {"AVLT21.CAL", counts("Scotopic Dim Counts", "64.000"),
         "\"Scotopic Dim Counts\" reads 64.000, which may be 64000 with a thousands separator or 64 with a decimal "
         "point: write 64000 or 64"},
    };
    QString chosen;
    LoadChoosing(chosen);
    const TCalibrationRecord before = Form().WorkingRecord;
    const QString shown = Form().EditPBLed[1]->text();
    for (const Case& c : cases) {
        operator_.texts.clear();
        chosen = folder_.File(QString::fromLatin1(c.name));
        folder_.Write(QString::fromLatin1(c.name), c.bytes);
        QTest::mouseClick(Form().ButtonLoad, Qt::LeftButton);
        ASSERT_EQ(operator_.texts.size(), 1) << c.name;
        EXPECT_TRUE(operator_.texts[0].contains(QString::fromLatin1(c.why))) << operator_.texts[0].toStdString();
        EXPECT_TRUE(operator_.texts[0].contains(chosen)) << operator_.texts[0].toStdString();
        EXPECT_TRUE(Form().WorkingRecord == before) << c.name;
        EXPECT_FALSE(Form().CheckFile->isChecked()) << c.name;
        EXPECT_EQ(Form().EditPBLed[1]->text(), shown) << c.name;
    }
}

// Every value of a calibration file, whole or with a fraction, reads as
// written: "Load" refuses any other spelling, naming the key, the value as
// written and the file, and the file, the record and the screen stay as they
// were; it is never read as the key's default or as 0 (a save would then
// write it over the value). A key without a value or without its line reads
// its default, as at the start.
TEST_F(StartTest, LoadReadsEveryValueAsWrittenOrRefusesIt) {
    namespace cs = calibration_spellings;
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Poll();
    const QByteArray dome = cs::GoldenDomeFile(SourceFolder());
    ASSERT_FALSE(dome.isEmpty());
    QString chosen;
    LoadChoosing(chosen);
    for (const cs::TSpelling& c : cs::Spellings()) {
        SCOPED_TRACE(cs::TraceOf(c));
        const QByteArray bytes = cs::FileOf(dome, c);
        ASSERT_FALSE(bytes.isEmpty());
        chosen = folder_.File(QStringLiteral("AVLT4321.CAL"));
        folder_.Write(QStringLiteral("AVLT4321.CAL"), bytes);
        const TCalibrationRecord before = Form().WorkingRecord;
        const bool loadedBefore = Form().CheckFile->isChecked();
        const QString shown = Form().EditPBLed[1]->text() + Form().PanelCalFlashes->text() +
                              Form().PanelXenonTubes->text();
        operator_.texts.clear();
        QTest::mouseClick(Form().ButtonLoad, Qt::LeftButton);
        EXPECT_EQ(folder_.Read(QStringLiteral("AVLT4321.CAL")), bytes);
        if (!c.refusal) {
            EXPECT_TRUE(operator_.texts.isEmpty()) << operator_.texts.join('\n').toStdString();
            EXPECT_EQ(Form().WorkingRecord.Serial(), cs::kSerial);
            EXPECT_EQ(cs::ValueOf(Form().WorkingRecord, c), c.read);
            continue;
        }
        if (operator_.texts.size() != 1) {
            ADD_FAILURE() << "said " << operator_.texts.size() << " messages: "
                          << operator_.texts.join('\n').toStdString();
            continue;
        }
        const QString& said = operator_.texts[0];
        EXPECT_TRUE(said.startsWith(cs::RefusalOf(c))) << said.left(cs::kLongestRefusal).toStdString();
        EXPECT_TRUE(said.contains(chosen)) << said.left(cs::kLongestRefusal).toStdString();
        EXPECT_LT(said.size(), cs::kLongestRefusal);
        EXPECT_TRUE(Form().WorkingRecord == before);
        EXPECT_EQ(Form().CheckFile->isChecked(), loadedBefore);
        EXPECT_EQ(Form().EditPBLed[1]->text() + Form().PanelCalFlashes->text() + Form().PanelXenonTubes->text(),
                  shown);
    }
}

// "Load" over unsaved edits offers to save and export them first, as
// closing does; Cancel keeps everything as it is.
TEST_F(StartTest, LoadOverUnsavedEditsAsksFirst) {
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Poll();
    folder_.Write(QStringLiteral("AVLT1234.CAL"), DomeFile());
    Form().LedEdited = true;
    QStringList answers = {"Cancel"};
    bool dialogShown = false;
    operator_.answer = [&](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            dialogShown = true;
            files->selectFile(folder_.File(QStringLiteral("AVLT1234.CAL")));
            QMetaObject::invokeMethod(files, "accept");
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            const QString a = answers.isEmpty() ? QStringLiteral("No") : answers.takeFirst();
            TestOperator::Push(box, a == QLatin1String("Cancel") ? QMessageBox::Cancel : QMessageBox::No);
        }
    };
    QTest::mouseClick(Form().ButtonLoad, Qt::LeftButton);
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?"}));
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(Form().LedEdited);
    EXPECT_FALSE(Form().CheckFile->isChecked());

    operator_.texts.clear();
    QTest::mouseClick(Form().ButtonLoad, Qt::LeftButton);
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?",
                                            "Do you wish to export the calibration data ?"}));
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(Form().CheckFile->isChecked());
    EXPECT_FALSE(Form().LedEdited);
    EXPECT_EQ(Form().WorkingRecord.Serial(), 1234);
}

// The photopic "Bright" and "Dim" luminances are computed from the IL1700
// and S2000 values at every change: shown, never typed.
TEST_F(StartTest, TheComputedPhotopicLuminancesCannotBeTyped) {
    folder_.Write(QStringLiteral("AVLT1234.CAL"), DomeFile());
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    ASSERT_TRUE(Form().LoadCalibrationFile(folder_.File(QStringLiteral("AVLT1234.CAL"))));
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    for (QLineEdit* e : {Form().EditPBLed[0], Form().EditPDLed[2]}) {
        const QString shown = e->text();
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QStringLiteral("5"));
        EXPECT_EQ(e->text(), shown) << e->objectName().toStdString();
    }
    EXPECT_FALSE(Form().LedEdited);
    // The low ring's luminances, the smallest of the page, show whole: the
    // text each field shows, and a low value of five digits, look the same
    // in a line edit of the field's size scrolled to their start and to
    // their end.
    Form().PageControl->setCurrentIndex(0);
    for (int c = 0; c < 4; ++c) {
        for (QLineEdit* e : {Form().EditPLLed[c], Form().EditSLLed[c]}) {
            QLineEdit probe(e->parentWidget());
            probe.setFixedSize(e->size());
            for (const QString& text : {e->text(), QStringLiteral("0.0062814")}) {
                probe.setText(text);
                probe.home(false);
                const QImage start = probe.grab().toImage();
                probe.end(false);
                EXPECT_EQ(probe.grab().toImage(), start) << e->objectName().toStdString() << " " << text.toStdString();
            }
        }
    }
    // The low ring's luminances stay the operator's to type.
    Form().EditPLLed[0]->setFocus();
    Form().EditPLLed[0]->selectAll();
    QTest::keyClicks(Form().EditPLLed[0], QStringLiteral("5"));
    EXPECT_EQ(Form().EditPLLed[0]->text(), QStringLiteral("5"));
    EXPECT_TRUE(Form().LedEdited);
    Form().PageControl->setCurrentIndex(0);
    SaveGrab(&Form(), "huecraft_leds_page");
}

TEST_F(StartTest, TypingEditsTheRecordOnlyWhereTheOperatorTypes) {
    folder_.Write(QStringLiteral("AVLT1234.CAL"), DomeFile());
    Start(6, 1234, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Poll();
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    ASSERT_FALSE(Form().LedEdited);

    // A Dim Lux entry waits for "Update results".
    Form().CheckCalculation->setChecked(true);
    Form().EditPLEDDim[0]->setFocus();
    Form().EditPLEDDim[0]->selectAll();
    QTest::keyClicks(Form().EditPLEDDim[0], QStringLiteral("571.8"));
    EXPECT_FALSE(Form().LedEdited);
    EXPECT_EQ(ColourValue(Form().WorkingRecord, CO::S2000PhotopicDim, 0), 57.18);
    QTest::mouseClick(Form().ButtonPLEDUpdate, Qt::LeftButton);
    EXPECT_TRUE(Form().LedEdited);
    EXPECT_EQ(ColourValue(Form().WorkingRecord, CO::S2000PhotopicDim, 0), 571.8);
    EXPECT_NEAR(Form().WorkingRecord.Matrix(CO::MatrixD, CO::MatrixPhotopic, 0), 182.02, 0.01);

    // Typing a scotopic luminance rebuilds the colour matrices at once.
    Form().LedEdited = false;
    const double before = Form().ColourMatrices[1][0].maxLuminance;
    Form().EditSBLed[1]->setFocus();
    Form().EditSBLed[1]->selectAll();
    QTest::keyClicks(Form().EditSBLed[1], QStringLiteral("9000"));
    EXPECT_TRUE(Form().LedEdited);
    EXPECT_EQ(Form().WorkingRecord.Matrix(CO::MatrixB, CO::MatrixScotopic, 1), 9000);
    EXPECT_NE(Form().ColourMatrices[1][0].maxLuminance, before);
    // The program's own writes are no typing.
    Form().LedEdited = false;
    Form().RecordToScreen();
    Form().EditPBLed[0]->setText(QStringLiteral("1"));
    EXPECT_FALSE(Form().LedEdited);

    // A xenon limit; the camera; non-numbers give the defaults.
    Form().EditXMax[0][0][2]->setFocus();
    Form().EditXMax[0][0][2]->selectAll();
    QTest::keyClicks(Form().EditXMax[0][0][2], QStringLiteral("11"));
    EXPECT_TRUE(Form().XenonEdited);
    EXPECT_EQ(XenonMax(Form().WorkingRecord, CO::XenonBPhotopic, 2), 11);
    EXPECT_EQ(Form().WorkingRecord.XenonFactor(CO::XenonBPhotopic), 11);  // the luminance is the Time Max
    Form().EditHue->setText(QStringLiteral("bright"));
    Form().EditmaxPower->setText(QStringLiteral("lots"));
    EXPECT_TRUE(Form().CameraEdited);
    Form().ScreenToRecord();
    EXPECT_EQ(Form().WorkingRecord.Int(CO::CameraParameters), 50);
    EXPECT_EQ(Form().WorkingRecord.Int(CO::PowerLimits), 0);
    // The date as shown keeps no time of day.
    EXPECT_EQ(Form().WorkingRecord.Real(CO::Date), DateTimeFromQt(QDateTime(QDate(2026, 3, 14), QTime(0, 0))));
}

TEST_F(StartTest, ClosingWithEditsOffersSaveThenExport) {
    Start(6, 1234);
    Poll();
    Form().CameraEdited = true;
    QStringList answers = {"Cancel"};
    operator_.answer = [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return;
        const QString a = answers.isEmpty() ? QStringLiteral("No") : answers.takeFirst();
        TestOperator::Push(box, a == QLatin1String("Cancel") ? QMessageBox::Cancel
                                : a == QLatin1String("Yes")  ? QMessageBox::Yes
                                                             : QMessageBox::No);
    };
    Form().close();
    EXPECT_TRUE(Form().isVisible());
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?"}));
    answers = {"No", "Cancel"};
    Form().close();
    EXPECT_TRUE(Form().isVisible());
    answers = {"No", "No"};
    operator_.texts.clear();
    const size_t mark = Mark();
    Form().close();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(operator_.texts, QStringList({"Do you wish to save the calibration data ?",
                                            "Do you wish to export the calibration data ?"}));
    // The head was put idle and the console let go.
    EXPECT_FALSE(Packets(kCmdCamera, mark).empty());
    EXPECT_FALSE(Form().Console);
}

}  // namespace

// Every calibration file the program writes comes back as it was made:
// loaded, "Update results" and saved, it is the same file. Generated files
// of both heads, with and without "Use S2000 Lux", whose S2000 sees the
// colours as the IL1700 does to about 1E-4 (so the luminances of the two
// differ in their fifth digit or not at all), at counts and readings of
// every magnitude.
TEST_F(StartTest, EveryFileItWroteLoadsUpdatesAndSavesAlike) {
    Start(0, 0, {QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Poll();
    TestFolder out;
    QString chosen;
    operator_.answer = [&](QWidget* w) {
        if (auto* files = qobject_cast<QFileDialog*>(w)) {
            files->setDirectory(out.Path());
            files->selectFile(chosen);
            QMetaObject::invokeMethod(files, "accept");
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            TestOperator::Push(box, QMessageBox::Yes);
        }
    };
    std::mt19937 random(60);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto anyMagnitude = [&](double low, double high) { return std::pow(10.0, uniform(low, high)); };
    const int32_t counts[] = {100, 1000, 6400, 32000, 64000};
    int mismatches = 0;
    for (int i = 0; i < 200; ++i) {
        const int type = i % 2 ? kHardwareAuravault : kHardwareGlintrover;
        const bool useS2000 = i % 4 < 3;
        TCalibrationRecord r;
        SetRecordDefaults(r, true, true);
        r.SetByte(CO::Type, static_cast<uint8_t>(type));
        r.SetSerial(1000 + i);
        r.SetReal(CO::Date, 46000);
        r.SetInt(CO::PhotopicBrightCounts, counts[random() % 5]);
        r.SetInt(CO::PhotopicDimCounts, counts[random() % 5]);
        // Readings and lux of every magnitude a head gives (below kMostLight).
        double greenLux = 0, bright[4], dim[4];
        const auto largestLux = [&] {
            double most = 0;
            for (int c = 0; c < 4; ++c) most = std::max({most, bright[c], dim[c]});
            return most * greenLux / bright[kGreen] * 1.001;
        };
        do {
            greenLux = anyMagnitude(0, 4);
            for (int c = 0; c < 4; ++c) {
                bright[c] = anyMagnitude(-2, 3);
                dim[c] = anyMagnitude(-3, 2);
            }
        } while (largestLux() >= kMostLight);
        for (int c = 0; c < 4; ++c) {
            SetColourValue(r, CO::PhotopicBrightValues, c, FormatGeneral(bright[c], 5).toDouble());
            SetColourValue(r, CO::PhotopicDimValues, c, FormatGeneral(dim[c], 5).toDouble());
            // The S2000's lux: the IL1700's light seen through green's scale,
            // a little otherwise.
            const double scale = greenLux / bright[kGreen];
            const double brightLux = bright[c] * scale * (c == kGreen ? 1 : 1 + uniform(-1e-4, 1e-4));
            const double dimLux = dim[c] * scale * (1 + uniform(-1e-4, 1e-4));
            SetColourValue(r, CO::S2000PhotopicBright, c, FormatGeneral(brightLux, 5).toDouble());
            SetColourValue(r, CO::S2000PhotopicDim, c, FormatGeneral(dimLux, 5).toDouble());
        }
        ComputeLedLuminances(r, useS2000);
        const QString name = (type == kHardwareGlintrover ? QStringLiteral("GLRV") : QStringLiteral("AVLT")) +
                             QString::number(r.Serial()) + QStringLiteral(".CAL");
        WriteCalibrationFile(r, folder_.File(name));
        const QByteArray written = folder_.Read(name);

        ASSERT_TRUE(Form().LoadCalibrationFile(folder_.File(name))) << name.toStdString();
        QTest::mouseClick(Form().ButtonPLEDUpdate, Qt::LeftButton);
        chosen = out.File(name);
        Form().SaveCalibration(false);
        const QByteArray saved = out.Read(name);
        if (saved != written) {
            ADD_FAILURE() << name.toStdString() << (useS2000 ? " with" : " without") << " the S2000\n"
                          << written.toStdString() << "\nsaved as\n" << saved.toStdString();
            if (++mismatches >= 3) break;
        }
        Form().LedEdited = false;
    }
}
