#include "core/host_command.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "hardware/hardware_module.h"
#include "platform/pattern_card.h"
#include "platform/pattern_presenter.h"
#include "platform/soft_pattern_card.h"
#include "platform/temp_folder.h"
#include "stimulators/pattern/pattern_card_install.h"

#include "support/test_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray Shipped(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The program starts the software card through the hardware module with
// the shipped configuration file, as a station with the pattern
// stimulator switched on does.
TEST(PatternCardStart, TheHardwareModuleStartsTheShippedCard) {
    TestFolder folder, temp;
    SetProgramFolder(folder.Path());
    SetPrivateTempFolder(temp.Path());
    QStringList messages;
    SetMessageHandler([&](const QString&, const QString& text, int) {
        messages << text;
        return 1;
    });
    folder.Write(QStringLiteral("TAMRIX.INI"), Shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI")));
    const QByteArray config = Shipped(qEnvironmentVariable("TAMRIX_PROGRAM_DIR") + QStringLiteral("/VSGCONF.VSG"));
    ASSERT_FALSE(config.isEmpty());
    folder.Write(QStringLiteral("VSGCONF.VSG"), config);
    folder.Write(QStringLiteral("TXLOCAL.INI"),
                 "[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n"
                 "[VSGPATTERNHARDWARE]\r\nPattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0\r\n");

    InstallModuleFramework();
    RegisterHardwareModule();
    InstallPatternCard();
    auto registry = std::make_unique<TGlobal>();
    registry->Reload();

    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Acquisition, and the pattern stimulator started (bits 3 and 7).
    EXPECT_EQ(GLOBALCommand(HostServiceHandle, 0, HostHardwareStatus, 0, 0), 1 | 64 | 0x88);

    auto* card = dynamic_cast<TSoftPatternCard*>(&PatternCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->ScreenWidth(), 1920);
    EXPECT_EQ(card->ScreenHeight(), 1080);
    EXPECT_EQ(card->ScreenLineWidth(), 277);
    EXPECT_GT(card->ScreenFrameTime(), 0);  // the screen's refresh rate
    EXPECT_EQ(card->GetStatus(12), 256);
    TVSGCARDCONFIG tiga;
    card->GSPTigaConfig(tiga);
    EXPECT_EQ(tiga.Width(), 1920);
    EXPECT_EQ(tiga.Height(), 1080);
    EXPECT_EQ(tiga.CardType(), 5);
    EXPECT_EQ(tiga.CoreVersion(), 100);
    const TSoftCardConfig& c = card->Config();
    EXPECT_EQ(c.ioAddress, 0x2C0);
    EXPECT_EQ(c.trigger, TTriggerLine::Patch);
    EXPECT_EQ(c.corner, TTriggerCorner::BottomLeft);
    EXPECT_EQ(c.monitor.luminance[1], 71.5);
    EXPECT_EQ(c.monitor.gamma[2], 2.2);
    // The presenter runs the frames; the offscreen platform has no second
    // screen, so it shows nothing.
    ASSERT_NE(card->Presenter(), nullptr);
    EXPECT_EQ(card->Presenter()->Window(), nullptr);

    registry.reset();
    ClearModuleEntries();
    SetModuleBinder({});
    SetModuleOpenHandlers({}, {});
    SetPatternCard(nullptr);
    SetMessageHandler({});
    SetProgramFolder(QString());
    SetPrivateTempFolder(QString());
}
