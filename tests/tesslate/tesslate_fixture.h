#pragma once

#include "core/dll_module.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "hardware/console_routines.h"
#include "platform/pattern_card.h"
#include "platform/temp_folder.h"
#include "programs/tesslate/name_form.h"
#include "programs/tesslate/stimulus_combo.h"
#include "programs/tesslate/tesslate_entry.h"
#include "programs/tesslate/tesslate_modules.h"
#include "simulators/simulated_station.h"
#include "stimulators/fullfield/calibration_screens.h"
#include "simulators/station_option.h"
#include "support/test_support.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_speed.h"
#include "../touchkit/touch_test_support.h"

#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

using Words = std::vector<uint32_t>;

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) { *out << list.join(QLatin1String(" | ")).toStdString(); }

// Tesslate started in-process with "--simulate" (and the test's further
// words) in a program folder with the shipped settings: the hardware module
// on the simulated station, the pattern stimulator on the software card.
class TesslateTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitTesslate();
        QFile::copy(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"), folder_.File(QStringLiteral("TAMRIX.INI")));
        QFile::copy(BuiltProgramFolder() + QStringLiteral("/VSGCONF.VSG"), folder_.File(QStringLiteral("VSGCONF.VSG")));
        folder_.Write(QStringLiteral("TXLOCAL.INI"), kLocal);
        SetProgramFolder(folder_.Path());
        SetPrivateTempFolder(temp_.Path());
        SetMessageHandler([this](const QString&, const QString& text, int) {
            // The offscreen platform has no screen 1 for the pattern card's
            // pages: its note at the card's start is no concern of these
            // tests (its own test is with the card's start).
            if (text.startsWith(QLatin1String("There is no screen 1 for the pattern stimulus"))) return 1;
            messages_.append(text);
            return 1;
        });
        RegisterTesslateModules();
    }
    void TearDown() override {
        form_.reset();
        CloseIOCard();
        run_.reset();
        ClearModuleEntries();
        RegisterFullFieldCalibrationScreens({});
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetPatternCard(nullptr);
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // `words`: what follows the program path on the command line.
    void Start(QStringList words = {QStringLiteral("--simulate")}) {
        words.prepend(QStringLiteral("/opt/tamrix/tesslate"));
        run_ = StartTesslateStation(words);
        form_ = std::make_unique<TNameForm>(words);
        // The file dialogs are answered by the test.
        form_->RunFileDialog = [this](QFileDialog& dialog) {
            dialogs_.push_back({dialog.acceptMode(), dialog.fileMode(), dialog.nameFilters().join(QLatin1Char(';')),
                                dialog.defaultSuffix(), dialog.testOption(QFileDialog::DontConfirmOverwrite)});
            return chosen_;
        };
        form_->FormCreate();
        form_->show();
    }
    TNameForm& Form() { return *form_; }
    TSimulatedStation& Station() { return run_->Station(); }
    size_t Mark() { return Station().PacketCount(); }
    std::vector<Words> Packets(int command, size_t from) { return Station().Packets(command, from); }
    // The stimulator commands the console took from packet `from` on, in
    // order, as "command:word,word" (the packet header left out).
    QStringList Sent(size_t from) {
        QStringList out;
        const size_t count = Mark();
        for (size_t i = from; i < count; ++i) {
            for (int command : {2, 4, 5, 8, 25, 26, 29, 31}) {
                const std::vector<Words> here = Packets(command, i);
                if (here.empty() || here.size() == Packets(command, i + 1).size()) continue;
                QStringList words;
                for (size_t w = 1; w < here.front().size(); ++w) words << QString::number(here.front()[w]);
                out << QString::number(command) + QLatin1Char(':') + words.join(QLatin1Char(','));
            }
        }
        return out;
    }

    // Starts with further sections in the local settings file and the
    // module chosen.
    void StartWithLocal(const QByteArray& sections, const QString& module) {
        folder_.Write(QStringLiteral("TXLOCAL.INI"), QByteArray(kLocal) + "\r\n" + sections);
        Start();
        Choose(module);
    }

    static void Push(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // The operator picks a module in the choice field.
    void Choose(const QString& module) {
        const int index = Form().StimulusCombo->IndexOfModule(module);
        ASSERT_GE(index, 0) << module.toStdString();
        Form().StimulusCombo->setCurrentIndex(index);
        emit Form().StimulusCombo->activated(index);
    }
    // Opens a file through "Open" (the dialog answered with it).
    void Open(const QString& path) {
        chosen_ = path;
        Push(Form().OpenButton);
    }
    // The module's defaults, asked of a client of its own.
    static QString Defaults(const QString& module) {
        TDLLSTIMULUS client(module, &GLOBALCommand);
        return client.GetSettings(1);
    }
    QByteArray LastSettings() const { return folder_.Read(QStringLiteral("TESSLAT.INI")); }

    struct Dialog {
        QFileDialog::AcceptMode mode;
        QFileDialog::FileMode files;
        QString filters;
        QString suffix;
        bool noOverwriteQuestion;
    };

    static constexpr const char* kLocal =
        "[MODULES]\r\nVERSION=2\r\n\r\n[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n";

    TestFolder folder_;
    TestFolder temp_;
    QStringList messages_;
    QString chosen_;
    std::vector<Dialog> dialogs_;
    std::unique_ptr<TStationRun> run_;
    std::unique_ptr<TNameForm> form_;
};
