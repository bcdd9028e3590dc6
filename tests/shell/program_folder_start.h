#pragma once

#include "support/test_support.h"

#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/tamrix_error.h"
#include "hardware/console_routines.h"
#include "hardware/hardware_module.h"
#include "platform/temp_folder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <memory>

// A program folder of the test's own with the shipped default settings,
// loaded as the start loads them, with the hardware module: each message
// box is kept (as "text (flags)") and a question is answered Yes.
class ProgramFolderStart : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetMessageHandler([this](const QString&, const QString& text, int flags) {
            said << QStringLiteral("%1 (%2)").arg(text).arg(flags);
            return 6;  // Yes to a question
        });
        QFile shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        defaults = shipped.readAll();
        InstallModuleFramework();
        RegisterHardwareModule();
    }
    void TearDown() override {
        registry.reset();
        CloseIOCard();
        ClearModuleEntries();
        SetConsoleLinkFactory({});
        SetSoundPlayer({});
        SetPlaySounds(false);
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    // The default settings with the local lines given, as the start reads
    // them (`openModules`: the modules opened too, the console, its
    // calibrations and its filters among them); what was said is cleared
    // first. Empty, or the words that ended the start.
    QString Start(const QByteArray& local, bool openModules) {
        said.clear();
        folder.Write(QStringLiteral("TAMRIX.INI"), defaults);
        folder.Write(QStringLiteral("TXLOCAL.INI"), local);
        return Load(openModules);
    }
    QString Load(bool openModules) {
        registry.reset();
        registry = std::make_unique<TGlobal>();
        try {
            if (openModules)
                registry->Reload();
            else
                registry->LoadSettings();
        } catch (const ETAMRIXERROR& e) {
            registry.reset();
            return QStringLiteral("ended: ") + e.Message();
        }
        return QString();
    }
    QString Said() const { return said.join(QLatin1Char('\n')); }

    TestFolder folder;
    TestFolder temp;
    QByteArray defaults;
    QStringList said;
    std::unique_ptr<TGlobal> registry;
};
