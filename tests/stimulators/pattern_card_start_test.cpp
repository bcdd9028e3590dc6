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

#include "support/bounded_steps.h"
#include "support/not_a_file.h"
#include "support/test_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray Shipped(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A station's program folder with the shipped settings and the card's
// shipped configuration, the local settings given: `Start` loads them and
// opens the modules, the hardware module starting the software card, as the
// program's start does. The messages said are kept; everything is undone
// when it goes.
class TPatternStation {
public:
    TPatternStation(const TestFolder& folder, const TestFolder& temp, const QByteArray& local) : folder_(folder) {
        SetProgramFolder(folder.Path());
        SetPrivateTempFolder(temp.Path());
        SetMessageHandler([this](const QString&, const QString& text, int) {
            messages << text;
            return 1;
        });
        folder.Write(QStringLiteral("TAMRIX.INI"), Shipped(SourceFolder() + QStringLiteral("/core/files/TAMRIX.INI")));
        folder.Write(QStringLiteral("VSGCONF.VSG"),
                     Shipped(qEnvironmentVariable("TAMRIX_PROGRAM_DIR") + QStringLiteral("/VSGCONF.VSG")));
        folder.Write(QStringLiteral("TXLOCAL.INI"), local);
    }
    void Start() {
        InstallModuleFramework();
        RegisterHardwareModule();
        InstallPatternCard();
        registry = std::make_unique<TGlobal>();
        registry->Reload();
    }
    ~TPatternStation() {
        registry.reset();
        ClearModuleEntries();
        SetModuleBinder({});
        SetModuleOpenHandlers({}, {});
        SetPatternCard(nullptr);
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }
    // What was said, the folder written "<folder>".
    QString Said() const {
        return messages.join(QLatin1Char('\n')).replace(folder_.Path(), QStringLiteral("<folder>"));
    }

    QStringList messages;
    std::unique_ptr<TGlobal> registry;

private:
    const TestFolder& folder_;
};

const QByteArray kPatternOn = "[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n"
                              "[VSGPATTERNHARDWARE]\r\nPattern Stimulator Enabled=False|True|BMN:1:5:0:0:0:0\r\n";

}  // namespace

// The program starts the software card through the hardware module with
// the shipped configuration file, as a station with the pattern
// stimulator switched on does.
TEST(PatternCardStart, TheHardwareModuleStartsTheShippedCard) {
    TestFolder folder, temp;
    ASSERT_FALSE(Shipped(qEnvironmentVariable("TAMRIX_PROGRAM_DIR") + QStringLiteral("/VSGCONF.VSG")).isEmpty());
    TPatternStation station(folder, temp, kPatternOn);
    station.Start();
    // The offscreen platform has no screen 1: that alone is said.
    QStringList messages = station.messages;
    messages.removeAll(QStringLiteral(
        "There is no screen 1 for the pattern stimulus: its pages show in a window on this screen instead."));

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
    // screen, so the pages show in a window on the first, which says so.
    ASSERT_NE(card->Presenter(), nullptr);
    EXPECT_NE(card->Presenter()->Window(), nullptr);
    EXPECT_TRUE(card->Presenter()->InWindow());
    EXPECT_EQ(card->Presenter()->Note(), QStringLiteral("There is no screen 1 for the pattern stimulus: its pages "
                                                        "show in a window on this screen instead."));
}

// The card's configuration and logo files named by the settings, with a
// pipe, a link to one or to /dev/zero at their names, are not opened: a
// configuration that is no file disables the generator saying what stands
// there; a logo that is no file is left out, said once, and the card
// starts. Each step runs in a process of its own under a time limit, so
// that a hang fails it.
TEST(PatternCardStart, AConfigurationOrLogoThatIsNoFileIsSaid) {
    TestFolder folder, temp, elsewhere;
    const QByteArray local = kPatternOn + "Pattern Stimulator Logo File=LOGO.BMP|PMN:0:80:0:0:0:0\r\n";
    // The station started with the file laid; whether the card started and
    // what was said.
    const auto start = [&](const QString& file, TNotAFile kind) {
        TPatternStation station(folder, temp, local);
        if (!LayNotAFile(folder.File(file), kind, elsewhere.Path())) return QStringLiteral("not laid");
        station.Start();
        const bool started = GLOBALCommand(HostServiceHandle, 0, HostHardwareStatus, 0, 0) & 0x80;
        // The offscreen platform has no screen 1: that is said besides.
        QString said = station.Said();
        said.remove(QStringLiteral("There is no screen 1 for the pattern stimulus: its pages show in a window on this "
                                   "screen instead.\n"));
        return (started ? QStringLiteral("started\n") : QStringLiteral("disabled\n")) + said;
    };
    std::vector<TBoundedStep> steps;
    for (const char* file : {"VSGCONF.VSG", "LOGO.BMP"})
        for (const TNotAFileKind& k : kNotAFileKinds)
            steps.push_back({std::string(file) + ", " + k.name,
                             [&, file, kind = k.kind] { return start(QLatin1String(file), kind); }});
    const auto outcomes = RunBoundedSteps(steps);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(outcomes[i].name);
        ASSERT_TRUE(outcomes[i].ended) << outcomes[i].output.toStdString();
        const QString words = NotAFileWords(kNotAFileKinds[i % 3].kind);
        const QString expected =
            i < 3 ? QStringLiteral("disabled\nPattern stimulator configuration file <folder>/VSGCONF.VSG cannot be "
                                   "read: ")
                  : QStringLiteral("started\nThe pattern stimulator logo <folder>/LOGO.BMP is left out: ");
        EXPECT_TRUE(outcomes[i].outcome.startsWith(expected + words)) << outcomes[i].outcome.toStdString();
        EXPECT_EQ(outcomes[i].outcome.count(QLatin1Char('\n')), 1) << outcomes[i].outcome.toStdString();
    }
}
