#include "tesslate_fixture.h"

#include "core/win1252.h"
#include "support/bounded_steps.h"
#include "support/filling_disk.h"
#include "support/not_a_file.h"

#include <QFileInfo>

namespace {
const QString kTrigger = QStringLiteral("EXTOUTTRIG:256:25:975:0:0:0:0:0");
}

// "Open" and "Save" go through the stimulus file dialogs and keep a stimulus
// file byte for byte: one line and CR LF; further lines are not read.
TEST_F(TesslateTest, OpenAndSaveKeepTheFirstLineByteForByte) {
    Start();
    const QString glintrover = Defaults(QStringLiteral("GLINTROVER")).replace(QStringLiteral(":Stimulus:"),
                                                                              QStringLiteral(":R\xe9tine \xb5:"));
    const QByteArray line = ToWin1252(glintrover);
    folder_.Write(QStringLiteral("flash.Stm"), line + "\r\nVSGPATTERN:260\r\n");
    Open(folder_.File(QStringLiteral("flash.Stm")));
    EXPECT_EQ(Form().Client()->ModuleName(), "GLINTROVER");
    EXPECT_EQ(Form().StimulusCombo->currentText(), "GLINTROVER");
    EXPECT_EQ(Form().Settings(), glintrover);

    chosen_ = folder_.File(QStringLiteral("copy.stm"));
    Push(Form().SaveButton);
    EXPECT_EQ(folder_.Read(QStringLiteral("copy.stm")), line + "\r\n");

    ASSERT_EQ(dialogs_.size(), 2u);
    EXPECT_EQ(dialogs_[0].mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(dialogs_[0].files, QFileDialog::ExistingFile);
    EXPECT_EQ(dialogs_[1].mode, QFileDialog::AcceptSave);
    EXPECT_FALSE(dialogs_[1].noOverwriteQuestion);
    for (const Dialog& d : dialogs_) {
        EXPECT_EQ(d.filters, "Stimulus Files (*.Stm)");
        EXPECT_EQ(d.suffix, "stm");
    }
    // A file that cannot be written is reported; Tesslate runs on.
    messages_.clear();
    chosen_ = folder_.File(QStringLiteral("no/such/folder/x.stm"));
    Push(Form().SaveButton);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_.first().startsWith(QLatin1String("Unable to write ") + chosen_));
    EXPECT_FALSE(Form().Ended());

    // Cancel in either dialog changes nothing.
    chosen_.clear();
    Push(Form().OpenButton);
    Push(Form().SaveButton);
    EXPECT_EQ(Form().Settings(), glintrover);
}

// A file of the module already selected keeps the client; its settings reach
// the module with the next call, which sends them.
TEST_F(TesslateTest, AFileOfTheSelectedModuleKeepsTheClient) {
    Start();
    Choose(QStringLiteral("EXTOUTTRIG"));
    TDLLSTIMULUS* client = Form().Client();
    folder_.Write(QStringLiteral("train.stm"), ToWin1252(kTrigger) + "\r\n");
    Open(folder_.File(QStringLiteral("train.stm")));
    EXPECT_EQ(Form().Client(), client);
    EXPECT_EQ(Form().Settings(), kTrigger);
    EXPECT_NE(client->GetSettings(0), kTrigger);
    const size_t from = Mark();
    Push(Form().ApplyButton);
    EXPECT_EQ(client->GetSettings(0), kTrigger);
    EXPECT_TRUE(Sent(from).contains("5:0,1,0,0,0,0,0,25,1000,0,0,0,1,0"));
}

// TESSLAT.INI at the start: the last settings, or the pattern stimulator's
// defaults when the file is missing, empty, not usable or names a module that
// cannot run (with the client's message).
TEST_F(TesslateTest, TheLastSettingsFileAtTheStart) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString module;
        QString message;
    };
    const QString tooLong = QStringLiteral("EXTOUTTRIG:256:") + QString(8200, QLatin1Char('1'));
    const std::vector<Case> cases = {
        {"last settings", ToWin1252(kTrigger) + "\r\nmore\r\n", "EXTOUTTRIG", QString()},
        {"empty file", QByteArray(), "VSGPATTERN", QString()},
        {"empty first line", "\r\nEXTOUTTRIG:256\r\n", "VSGPATTERN", QString()},
        {"a test method", "VEPERG:1:2\r\n", "VSGPATTERN", "VEPERG module not installed (DLL not found)"},
        {"the trigger input", "EXTINTRIG:256\r\n", "VSGPATTERN", "EXTINTRIG module not installed (DLL not found)"},
        {"a hardware module", "GLINTROVERHARDWARE:1\r\n", "VSGPATTERN",
         "GLINTROVERHARDWARE module not installed (DLL not found)"},
        {"not text", QByteArray("EXTOUTTRIG:256\0\x01\x02", 17), "VSGPATTERN",
         "The stimulus file " + folder_.File("TESSLAT.INI") + " is not a text file"},
        {"line too long", ToWin1252(tooLong) + "\r\n", "VSGPATTERN",
         "The first line of the stimulus file " + folder_.File("TESSLAT.INI") +
             " is too long for the 8192-byte transfer buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        folder_.Write(QStringLiteral("TESSLAT.INI"), c.bytes);
        Start();
        ASSERT_FALSE(Form().Ended());
        EXPECT_EQ(Form().Client()->ModuleName(), c.module);
        if (c.module == "VSGPATTERN") {
            EXPECT_EQ(Form().Settings(), Defaults(c.module));
        }
        EXPECT_EQ(messages_.join(QLatin1Char('\n')), c.message);
        form_.reset();
        CloseIOCard();
        run_.reset();
    }
}

// Something at the name of the last settings, or of a stimulus file opened,
// that is not a file (a pipe, a link to one or to /dev/zero) is not opened:
// the start goes on with the pattern stimulator's defaults, "Open" changes
// nothing, and each says what stands there. Each step runs in a process of
// its own under a time limit, so that a hang fails it.
TEST_F(TesslateTest, ThePipeOrDeviceAtAStimulusFilesNameIsNotOpened) {
    TestFolder elsewhere;
    std::vector<TBoundedStep> steps;
    for (const TNotAFileKind& k : kNotAFileKinds) {
        steps.push_back({std::string("the start, ") + k.name, [this, &elsewhere, kind = k.kind] {
                             if (!LayNotAFile(folder_.File(QStringLiteral("TESSLAT.INI")), kind, elsewhere.Path()))
                                 return QStringLiteral("not laid");
                             Start();
                             const bool defaults = !Form().Ended() && Form().Client() &&
                                                   Form().Client()->ModuleName() == QLatin1String("VSGPATTERN") &&
                                                   Form().Settings() == Defaults(QStringLiteral("VSGPATTERN"));
                             // The close writes the last settings: not
                             // into what stands there.
                             Form().close();
                             const QFileInfo last(folder_.File(QStringLiteral("TESSLAT.INI")));
                             const bool left = !last.isFile() && last.isSymLink() == (kind != TNotAFile::Pipe);
                             QString outcome = QString(defaults ? "defaults\n" : "other\n") +
                                               QString(left ? "left as it was\n" : "replaced\n") +
                                               messages_.join(QLatin1Char('\n'));
                             return outcome.replace(folder_.Path(), QStringLiteral("<folder>"));
                         }});
        steps.push_back({std::string("Open, ") + k.name, [this, &elsewhere, kind = k.kind] {
                             folder_.Write(QStringLiteral("TESSLAT.INI"), ToWin1252(kTrigger) + "\r\n");
                             Start();
                             const QString path = folder_.File(QStringLiteral("OTHER.Stm"));
                             if (!LayNotAFile(path, kind, elsewhere.Path())) return QStringLiteral("not laid");
                             messages_.clear();
                             Open(path);
                             const bool kept = !Form().Ended() && Form().Settings() == kTrigger;
                             return QString(kept ? "kept\n" : "changed\n") + messages_.join(QLatin1Char('\n'));
                         }});
    }
    const auto outcomes = RunBoundedSteps(steps);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const TStepOutcome& o = outcomes[i];
        SCOPED_TRACE(o.name);
        ASSERT_TRUE(o.ended) << o.output.toStdString();
        const QString words = NotAFileWords(kNotAFileKinds[i / 2].kind);
        const bool start = i % 2 == 0;
        EXPECT_TRUE(
            o.outcome.startsWith(start ? QLatin1String("defaults\nleft as it was\n") : QLatin1String("kept\n")))
            << o.outcome.toStdString();
        if (start) {
            EXPECT_TRUE(o.outcome.contains(QStringLiteral("Unable to write <folder>/TESSLAT.INI: ") + words))
                << o.outcome.toStdString();
        }
        EXPECT_TRUE(o.outcome.contains(QStringLiteral("Unable to read the stimulus file ")))
            << o.outcome.toStdString();
        const QString file = start ? QStringLiteral("TESSLAT.INI: ") : QStringLiteral("OTHER.Stm: ");
        EXPECT_TRUE(o.outcome.contains(file + words)) << o.outcome.toStdString();
    }
}

// A module the settings lack: at the start the client's message and the
// pattern stimulator; chosen with "Open" it ends the program with that
// message. Not text or too long from "Open": refused, nothing changes.
TEST_F(TesslateTest, FilesNamingAModuleTheSettingsLack) {
    QByteArray shipped = folder_.Read(QStringLiteral("TAMRIX.INI"));
    shipped.replace("LANTERNWISP=STIMULUS\r\n", "");
    folder_.Write(QStringLiteral("TAMRIX.INI"), shipped);
    folder_.Write(QStringLiteral("TESSLAT.INI"), "LANTERNWISP:263:1\r\n");
    Start();
    EXPECT_EQ(messages_, QStringList({"LANTERNWISP module not installed (DLL not found)"}));
    EXPECT_EQ(Form().Client()->ModuleName(), "VSGPATTERN");
    EXPECT_EQ(Form().StimulusCombo->IndexOfModule(QStringLiteral("LANTERNWISP")), -1);

    Choose(QStringLiteral("EXTOUTTRIG"));
    const QString settings = Form().Settings();
    TDLLSTIMULUS* client = Form().Client();
    folder_.Write(QStringLiteral("binary.stm"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    folder_.Write(QStringLiteral("long.stm"), "EXTOUTTRIG" + QByteArray(1100, ':') + "\r\n");
    for (const char* name : {"binary.stm", "long.stm"}) {
        messages_.clear();
        Open(folder_.File(QString::fromLatin1(name)));
        EXPECT_EQ(messages_.size(), 1);
        EXPECT_EQ(Form().Client(), client);
        EXPECT_EQ(Form().Settings(), settings);
    }

    messages_.clear();
    folder_.Write(QStringLiteral("dome.stm"), "LANTERNWISP:263:1\r\n");
    Open(folder_.File(QStringLiteral("dome.stm")));
    EXPECT_TRUE(Form().Ended());
    EXPECT_EQ(messages_, QStringList({"LANTERNWISP module not installed (DLL not found)"}));
    EXPECT_EQ(Form().Client(), nullptr);
    EXPECT_EQ(Form().Registry(), nullptr);
    EXPECT_FALSE(Form().isVisible());
    // The failed settings are not written over the last ones.
    EXPECT_EQ(LastSettings(), "LANTERNWISP:263:1\r\n");
}

// A file of another module opened while a train runs stops the train with
// its own settings first; the program runs on with the file's module.
TEST_F(TesslateTest, OpeningAnotherModulesFileWhileRunningStopsFirst) {
    Start();
    Choose(QStringLiteral("EXTOUTTRIG"));
    Push(Form().ApplyButton);
    folder_.Write(QStringLiteral("flash.stm"), ToWin1252(Defaults(QStringLiteral("GLINTROVER"))) + "\r\n");
    const size_t from = Mark();
    Open(folder_.File(QStringLiteral("flash.stm")));
    EXPECT_FALSE(Form().Ended());
    const QStringList sent = Sent(from);
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), "8:0,32770");
    EXPECT_FALSE(Form().Running());
    EXPECT_FALSE(Form().ApplyButton->GetDown());
    EXPECT_EQ(Form().Client()->ModuleName(), "GLINTROVER");
}

// "Open" of a file whose first item is damaged (a UTF-8 byte-order mark,
// no name) says the file is damaged; one whose items the module's check
// would correct says which. Either way Tesslate runs on with what it had,
// and the last settings it writes are those.
TEST_F(TesslateTest, DamagedFilesAndUnusableItemsAreRefused) {
    Start();
    Choose(QStringLiteral("EXTOUTTRIG"));
    Push(Form().ApplyButton);
    const QString settings = Form().Settings();
    TDLLSTIMULUS* client = Form().Client();
    QStringList flash = Defaults(QStringLiteral("GLINTROVER")).split(QLatin1Char(':'));
    flash[2] = QStringLiteral("900");  // the pulse frequency, after the name and the format
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;  // after the file's name
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + ToWin1252(kTrigger) + "\r\n", " is damaged: its first item is not a module name"},
        {"empty name", ":256:25:975:0:0:0:0:0\r\n", " is damaged: its first item is not a module name"},
        {"blank name", "  :256:25\r\n", " is damaged: its first item is not a module name"},
        {"mark not a number", "EXTOUTTRIG:256:abc:975:0:0:0:0:0\r\n",
         " holds values the stimulator cannot use:\nPulse Mark Period changed from abcms to 1ms"},
        {"mark below its range", "EXTOUTTRIG:256:-5:975:0:0:0:0:0\r\n",
         " holds values the stimulator cannot use:\nPulse Mark Period changed from -5ms to 1ms"},
        {"space above its range", "EXTOUTTRIG:256:25:99999:0:0:0:0:0\r\n",
         " holds values the stimulator cannot use:\nPulse Space Period changed from 99999ms to 60000ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        folder_.Write(QStringLiteral("bad.stm"), c.bytes);
        const size_t from = Mark();
        Open(folder_.File(QStringLiteral("bad.stm")));
        EXPECT_FALSE(Form().Ended());
        EXPECT_EQ(messages_, QStringList({"The stimulus file " + folder_.File(QStringLiteral("bad.stm")) + c.message}));
        EXPECT_EQ(Form().Client(), client);
        EXPECT_EQ(Form().Settings(), settings);
        EXPECT_TRUE(Form().Running());
        EXPECT_FALSE(Sent(from).contains("8:0,32770")) << "the train runs on";
    }
    // Another module's file: the train stops first, as for any file of
    // another module, and Tesslate stays on its module and settings.
    messages_.clear();
    folder_.Write(QStringLiteral("bad.stm"), ToWin1252(flash.join(QLatin1Char(':'))) + "\r\n");
    Open(folder_.File(QStringLiteral("bad.stm")));
    EXPECT_FALSE(Form().Ended());
    ASSERT_FALSE(messages_.isEmpty());
    EXPECT_EQ(messages_.last(), "The stimulus file " + folder_.File(QStringLiteral("bad.stm")) +
                                    " holds values the stimulator cannot use:\nPulse Frequency changed from 900Hz to 500Hz");
    EXPECT_EQ(Form().Client(), client);
    EXPECT_EQ(Form().Settings(), settings);
    EXPECT_FALSE(Form().Running());
    Push(Form().ExitButton);
    EXPECT_EQ(LastSettings(), ToWin1252(settings) + "\r\n");
}

// "Save" onto a disk that takes part of the file and then refuses the rest
// (the stand-in; a small real file system, where the test may mount one,
// gives room only in whole pages of memory, more than a stimulus file
// holds: there it has none left): said in the system's words, and the file
// that stood at the name stays as it was, nothing cut off beside it.
class SaveOnAFillingDisk : public TesslateTest, public ::testing::WithParamInterface<TDiskKind> {};

TEST_P(SaveOnAFillingDisk, IsRefusedInTheSystemsWordsAndTheOldFileStays) {
    Start();
    const qint64 room = GetParam() == TDiskKind::StandIn ? 20 : 0;
    ASSERT_GT(ToWin1252(Form().Settings()).size(), room + 20);
    TFillingDisk disk(GetParam(), room);
    if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
    disk.Put(QStringLiteral("flash.stm"), "old\r\n");
    chosen_ = disk.File(QStringLiteral("flash.stm"));
    messages_.clear();
    Push(Form().SaveButton);
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Unable to write %1: No space left on device").arg(chosen_)});
    QFile old(chosen_);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old\r\n"));
    EXPECT_EQ(disk.Names(), QStringList{QStringLiteral("flash.stm")});
    EXPECT_FALSE(Form().Ended());
}

INSTANTIATE_TEST_SUITE_P(Disks, SaveOnAFillingDisk,
                         ::testing::Values(TDiskKind::SmallFileSystem, TDiskKind::StandIn),
                         [](const ::testing::TestParamInfo<TDiskKind>& info) { return DiskKindName(info.param); });
