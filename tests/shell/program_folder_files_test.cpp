// The files a program finds in its folder, each through the real module that
// uses it, with something at its name that is not a file: a pipe, a link to
// one, and a link to the device /dev/zero. None is opened (opening a pipe
// waits for a writer for ever; reading the device never ends), each is
// refused in words that say what it is, and a caller that can go on without
// the file goes on and says so once. Every step runs in a process of its own
// under a time limit, so that a hang fails it.
#include "../hardware/console_test_support.h"
#include "program_folder_start.h"
#include "support/bounded_steps.h"
#include "support/not_a_file.h"

#include "database/diagnosis_codes.h"
#include "hardware/calibration_store.h"
#include "hardware/io_card.h"
#include "screens/module_icon.h"
#include "touchkit/message_form.h"
#include "touchkit/report_page.h"
#include "touchkit/touch_dialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ProgramFolderFiles : public ProgramFolderStart {
protected:
    // One step for each kind of thing at the file's name: it is laid, the
    // caller runs, and what it did and said comes back.
    void AddSteps(std::vector<TBoundedStep>& steps, const char* caller, const QString& name,
                  const std::function<QString()>& run) {
        for (const TNotAFileKind& k : kNotAFileKinds) {
            steps.push_back({std::string(caller) + ", " + k.name, [this, name, kind = k.kind, run] {
                                 if (!LayNotAFile(folder.File(name), kind, elsewhere.Path()))
                                     return QStringLiteral("cannot lay ") + name;
                                 said.clear();
                                 QString outcome = run();
                                 outcome += QLatin1Char('\n') + Said();
                                 // The folders as the test's own process knows them.
                                 return QString(outcome)
                                     .replace(folder.Path(), QStringLiteral("<folder>"))
                                     .replace(elsewhere.Path(), QStringLiteral("<elsewhere>"));
                             }});
        }
    }
    // Checks each outcome: the step came back, and what it said holds the
    // words for what it found and the caller's own.
    static void Expect(const std::vector<TStepOutcome>& outcomes, const QString& callerWords) {
        for (size_t i = 0; i < outcomes.size(); ++i) {
            const TStepOutcome& o = outcomes[i];
            SCOPED_TRACE(o.name);
            ASSERT_TRUE(o.ended) << o.output.toStdString();
            const QString words = NotAFileWords(kNotAFileKinds[i % std::size(kNotAFileKinds)].kind);
            EXPECT_TRUE(o.outcome.contains(words)) << o.outcome.toStdString();
            EXPECT_TRUE(o.outcome.contains(callerWords)) << o.outcome.toStdString();
        }
    }

    TestFolder elsewhere;
};

const QByteArray kNoDatabaseQuestion = "[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n";
const QByteArray kNoConsole = "[HARDWARE]\r\nIO Card Enabled=False|True|BMN:0:5:0:0:0:0\r\n";

}  // namespace

// The console's firmware, as the console starts over USB and downloads it:
// the start goes on with the demonstration card.
TEST_F(ProgramFolderFiles, TheConsolesFirmwareIsRefusedAndTheDemonstrationCardTakesOver) {
    std::vector<TBoundedStep> steps;
    AddSteps(steps, "firmware", QStringLiteral("PROGRAM.S"), [this] {
        TConsolePeer peer;
        peer.SetAwaitFirmware(true);
        SetConsoleLinkFactory([&peer] { return std::make_unique<TLoopbackLink>(peer); });
        folder.Write(QStringLiteral("BOOT.S"), SLine(0, {0, 0}, {}) + SLine(9, {0x10, 0x00}, {}));
        OpenIOCard(1, 0, QStringLiteral("PROGRAM.S"), QString(), QStringLiteral("BOOT.S"));
        const QString outcome = peer.FirmwareLoaded() ? QStringLiteral("firmware loaded")
                                                      : QStringLiteral("card %1").arg(IOCardParam(3, 0, 0));
        CloseIOCard();
        SetConsoleLinkFactory({});
        return outcome;
    });
    const auto outcomes = RunBoundedSteps(steps);
    Expect(outcomes, QStringLiteral("Unable to read the console's firmware file <folder>/PROGRAM.S: "));
    for (const TStepOutcome& o : outcomes) {
        EXPECT_TRUE(o.outcome.startsWith(QLatin1String("card -1\n"))) << o.outcome.toStdString();
        EXPECT_TRUE(o.outcome.contains(QLatin1String("USB DSP did not initialise correctly")))
            << o.outcome.toStdString();
    }
}

// The template of the database the start offers to make: nothing is made,
// and nothing is told as made; a regular file that is no database (an empty
// one) is refused too.
TEST_F(ProgramFolderFiles, TheDatabaseTemplateIsRefusedAtTheStartsOffer) {
    const QByteArray local = "[DATABASE]\r\nDatabase Path=NEW.FDB|PMN:0:80:0:0:0:0\r\n"
                             "Create Default Database=Off|On|BMN:1:3:0:0:0:0\r\n";
    const auto start = [this, local] {
        const QString ended = Start(local, false);
        return ended + (QFileInfo::exists(folder.File(QStringLiteral("NEW.FDB"))) ? QStringLiteral("database made")
                                                                                   : QStringLiteral("no database"));
    };
    std::vector<TBoundedStep> steps;
    AddSteps(steps, "the start's offer", QStringLiteral("EMPTY.DAT"), start);
    const QString made = QStringLiteral("Unable to create the database NEW.FDB: EMPTY.DAT in %1 cannot be used: ");
    const auto outcomes = RunBoundedSteps(steps);
    Expect(outcomes, made.arg(QStringLiteral("<folder>")));
    for (const TStepOutcome& o : outcomes) EXPECT_TRUE(o.outcome.startsWith(QLatin1String("no database\n")));
}

// A template that is a file but no database (empty, or text) makes no
// database and is said for what it is.
TEST_F(ProgramFolderFiles, ATemplateThatIsNoDatabaseMakesNone) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("empty database")}) {
        SCOPED_TRACE(bytes.constData());
        folder.Write(QStringLiteral("EMPTY.DAT"), bytes);
        EXPECT_EQ(Start("[DATABASE]\r\nDatabase Path=NEW.FDB|PMN:0:80:0:0:0:0\r\n"
                        "Create Default Database=Off|On|BMN:1:3:0:0:0:0\r\n",
                        false),
                  QString());
        EXPECT_FALSE(QFileInfo::exists(folder.File(QStringLiteral("NEW.FDB"))));
        EXPECT_TRUE(Said().contains(QStringLiteral("Unable to create the database NEW.FDB: EMPTY.DAT in %1 cannot be "
                                                   "used: it is not a database: ")
                                        .arg(folder.Path())))
            << Said().toStdString();
    }
}

// Files the start reads and goes on without: the filter file, a head's
// calibration (said for what it is, not as a file it cannot find) and a
// module's icon.
TEST_F(ProgramFolderFiles, TheStartSaysWhatStandsAtTheNamesOfItsFilesAndGoesOn) {
    std::vector<TBoundedStep> steps;
    AddSteps(steps, "the filter file", QStringLiteral("TXFILTER.INI"), [this] {
        return Start(kNoDatabaseQuestion + kNoConsole, true) + QStringLiteral("started");
    });
    AddSteps(steps, "a head's calibration", QStringLiteral("AVLT1234.CAL"), [this] {
        const QString ended = Start(
            kNoDatabaseQuestion + kNoConsole + "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IAN:0:8:0:0:0:0\r\n", true);
        const TMATRICES* store = ConsoleCalibrations();
        return ended + (store && store->Find(6, 1234) >= 0 ? QStringLiteral("calibration stored")
                                                            : QStringLiteral("no calibration"));
    });
    AddSteps(steps, "a module's icon", QStringLiteral("PIPE.ICO"), [this] {
        const QString ended = Start(
            kNoDatabaseQuestion + "[MODULES]\r\nVERSION=2\r\nICON0=STIMULUS\r\n[ICON0 MODULE]\r\nIconFile=PIPE.ICO\r\n",
            false);
        const TModule* module = registry ? registry->FindModule(QStringLiteral("ICON0")) : nullptr;
        return ended + (module && !module->HasIcon() ? QStringLiteral("no icon") : QStringLiteral("icon"));
    });
    const auto outcomes = RunBoundedSteps(steps);
    ASSERT_TRUE(outcomes.empty() || outcomes.size() == 9);
    const QString callers[] = {QStringLiteral("Filter file TXFILTER.INI:\nUnable to read the settings file "),
                               QStringLiteral("Unable to read the calibration file "),
                               QStringLiteral("Error in loading the icon PIPE.ICO: ")};
    for (size_t c = 0; c < outcomes.size() / 3; ++c)
        Expect({outcomes.begin() + 3 * c, outcomes.begin() + 3 * c + 3}, callers[c]);
    for (const TStepOutcome& o : outcomes) {
        EXPECT_FALSE(o.outcome.contains(QLatin1String("Unable to find the calibration file")))
            << o.outcome.toStdString();
        EXPECT_FALSE(o.outcome.contains(QLatin1String("ended:"))) << o.outcome.toStdString();
    }
}

// A head's calibration file that the start cannot read for its encoding,
// or whose links go round in a loop, is said for what it is, not as a file
// it cannot find.
TEST_F(ProgramFolderFiles, AHeadsCalibrationFileIsSaidForWhatItIsAtTheStart) {
    QByteArray dome = "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IRN:0:0:1:0:0:0\r\n";
    const QString text = QString::fromLatin1(dome);
    const QString file = folder.File(QStringLiteral("AVLT1234.CAL"));
    const struct {
        const char* name;
        std::function<bool()> lay;
        QString words;
    } cases[] = {
        {"UTF-16 without its mark",
         [&] {
             folder.Write(QStringLiteral("AVLT1234.CAL"), QStringEncoder(QStringConverter::Utf16LE)(text));
             return true;
         },
         "it is UTF-16 text without its byte-order mark, which is not read"},
        {"UTF-32",
         [&] {
             folder.Write(QStringLiteral("AVLT1234.CAL"),
                          QStringEncoder(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom)(text));
             return true;
         },
         "it is UTF-32 text, which is not read"},
        {"links in a loop",
         [&] {
             QFile::remove(file);
             return QFile::link(folder.File(QStringLiteral("LOOP.CAL")), file) &&
                    QFile::link(file, folder.File(QStringLiteral("LOOP.CAL")));
         },
         "its links go round in a loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.lay());
        EXPECT_EQ(Start(kNoDatabaseQuestion + kNoConsole +
                            "[AURAVAULTHARDWARE]\r\nSerial Number=1234|IAN:0:8:0:0:0:0\r\n",
                        true),
                  QString());
        EXPECT_EQ(Said(), QStringLiteral("Unable to read the calibration file %1: ").arg(file) + c.words +
                              (c.words.endsWith(QLatin1String("not read"))
                                   ? (c.words.contains(QLatin1String("UTF-16"))
                                          ? QStringLiteral(": save it as UTF-8, or as UTF-16 with its mark")
                                          : QStringLiteral(": save it as UTF-8, or as UTF-16 with its byte-order mark"))
                                   : QString()) +
                              QStringLiteral(" (48)"));
        registry.reset();
        CloseIOCard();
    }
}

// The report logo, a sound cue, a dialog's and a message's icon, a
// module's icon on the test screens and the diagnoses file: each is left
// out, the program goes on, and that is said once however often it is
// asked for.
TEST_F(ProgramFolderFiles, WhatTheProgramGoesOnWithoutIsLeftOutAndSaidOnce) {
    std::vector<TBoundedStep> steps;
    AddSteps(steps, "the report logo", QStringLiteral("TAMRIX.WMF"), [] {
        TTAMRIXPRINT first(nullptr);
        TTAMRIXPRINT second(nullptr);
        return first.HasLogo() || second.HasLogo() ? QStringLiteral("logo") : QStringLiteral("no logo");
    });
    AddSteps(steps, "a sound cue", QStringLiteral("TXWAV2.WAV"), [] {
        QString played = QStringLiteral("not played");
        SetPlaySounds(true);
        SetSoundPlayer([&played](const QString&) { played = QStringLiteral("played"); });
        PlaySoundCue(-2);
        PlaySoundCue(-2);
        SetSoundPlayer({});
        return played;
    });
    AddSteps(steps, "a dialog's icon", QStringLiteral("DIALOG.BMP"), [] {
        TTouchDialog first;
        first.ShowIconFile(QStringLiteral("DIALOG.BMP"));
        TTouchDialog second;
        second.ShowIconFile(QStringLiteral("DIALOG.BMP"));
        return first.windowIcon().isNull() && second.windowIcon().isNull() ? QStringLiteral("no icon")
                                                                           : QStringLiteral("icon");
    });
    AddSteps(steps, "a message's icon", QStringLiteral("MESSAGE.BMP"), [] {
        TMessageForm first(nullptr, QStringLiteral("text"), QStringLiteral("title"), QStringLiteral("MESSAGE.BMP"), 0);
        TMessageForm second(nullptr, QStringLiteral("text"), QStringLiteral("title"), QStringLiteral("MESSAGE.BMP"), 0);
        return first.IconImage->pixmap().isNull() && second.IconImage->pixmap().isNull() ? QStringLiteral("no icon")
                                                                                         : QStringLiteral("icon");
    });
    AddSteps(steps, "a module's icon on the test screens", QStringLiteral("MODULE.BMP"), [] {
        ModuleIcon(QStringLiteral("MODULE.BMP"));
        ModuleIcon(QStringLiteral("MODULE.BMP"));
        return QStringLiteral("icon asked");
    });
    AddSteps(steps, "the diagnoses file", QStringLiteral("DIAGNOSE.INI"), [this] {
        TDiagnosisCodes first;
        TDiagnosisCodes second;
        const int read = first.ReadCodeFile(folder.File(QStringLiteral("DIAGNOSE.INI"))) +
                         second.ReadCodeFile(folder.File(QStringLiteral("DIAGNOSE.INI")));
        return QStringLiteral("%1 codes").arg(read);
    });
    const auto outcomes = RunBoundedSteps(steps);
    const std::pair<QString, QString> callers[] = {
        {QStringLiteral("no logo"), QStringLiteral("The report logo ")},
        {QStringLiteral("not played"), QStringLiteral("The sound ")},
        {QStringLiteral("no icon"), QStringLiteral("The picture ")},
        {QStringLiteral("no icon"), QStringLiteral("The picture ")},
        {QStringLiteral("icon asked"), QStringLiteral("The picture ")},
        {QStringLiteral("0 codes"), QStringLiteral("The diagnoses file ")},
    };
    for (size_t c = 0; c < outcomes.size() / 3; ++c) {
        const std::vector<TStepOutcome> three(outcomes.begin() + 3 * c, outcomes.begin() + 3 * c + 3);
        Expect(three, callers[c].second);
        for (const TStepOutcome& o : three) {
            SCOPED_TRACE(o.name);
            EXPECT_TRUE(o.outcome.startsWith(callers[c].first + QLatin1Char('\n'))) << o.outcome.toStdString();
            EXPECT_EQ(o.outcome.count(callers[c].second), 1) << o.outcome.toStdString();
        }
    }
}
