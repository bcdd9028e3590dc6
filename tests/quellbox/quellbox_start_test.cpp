#include "quellbox_fixture.h"

#include "hardware/console_packets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QTabWidget>

namespace {

TEST_F(QuellboxTest, StartsOnTheSimulatedStationWithItsPagesInOrder) {
    Start();
    EXPECT_EQ(Form().windowTitle(), QStringLiteral("Tamrix DSP card test program"));
    QStringList captions;
    for (int i = 0; i < Form().TabBook->count(); ++i) captions << Form().TabBook->tabText(i);
    EXPECT_EQ(captions, QStringList({"Glintrover", "Lanternwisp", "Trellix", "Desktop", "QVT", "HeadBox", "MWX",
                                     "Imped.", "Channels", "Debug"}));
    EXPECT_EQ(Form().AuravaultPages->count(), 5);
    // The console start: the voltage reading from the settings, the first
    // page in front, the impedance headings and the EEPROM grids' rows.
    EXPECT_EQ(Packets(kCmdVoltageReading), (std::vector<Words>{{0x000B0001, 4095}}));
    EXPECT_EQ(Form().TabBook->currentIndex(), TGanzForm::pgGlintrover);
    EXPECT_TRUE(Form().pageMarks[TGanzForm::pgGlintrover]);
    EXPECT_EQ(Form().ImpedanceGrid->item(0, 3)->text(), QStringLiteral("10k count"));
    const int rows[] = {14, 12, 4, 14, 6};
    for (int p = 0; p < TGanzForm::kEepromPages; ++p) EXPECT_EQ(Form().Eeprom[p]->Grid->rowCount(), rows[p]);
    EXPECT_TRUE(Form().trellixEepromMark);
    EXPECT_FALSE(Form().factoryMode);
    // Every page control shows its first page, the one its marks name.
    const std::pair<QTabWidget*, const char*> controls[] = {
        {Form().TabBook, "main"},          {Form().GlintroverPages, "Glintrover"}, {Form().LanternwispPages, "Lanternwisp"},
        {Form().TrellixPages, "Trellix"}, {Form().AuravaultPages, "Desktop"},     {Form().QvtPages, "QVT"}};
    for (const auto& [pages, name] : controls) EXPECT_EQ(pages->currentIndex(), 0) << name;
    EXPECT_TRUE(Form().auravaultMarks[TGanzForm::apFlash] && Form().glintroverMarks[TGanzForm::gpFlash] &&
                Form().lanternwispMarks[TGanzForm::lpFlash]);
}

TEST_F(QuellboxTest, DeviceGroupsFillOnceAndClearWhenTheDeviceGoes) {
    Start();
    Tick();
    const TDeviceGroup& dsp = Form().Groups[0];
    EXPECT_TRUE(dsp.Present->isChecked());
    EXPECT_EQ(dsp.Model->GetCaption(), QString::number(TSimulatedStation::DefaultCode(1)));
    EXPECT_EQ(dsp.Serial->GetCaption(), QString::number(TSimulatedStation::DefaultSerial(1)));
    EXPECT_EQ(dsp.Version->GetCaption(), QStringLiteral("V3.18"));
    TDeviceGroup& second = Form().Groups[4];
    EXPECT_EQ(Form().Groups[3].Box->title(), QStringLiteral("GLINTROVER 1"));
    EXPECT_EQ(second.Box->title(), QStringLiteral("AURAVAULT 2"));
    EXPECT_EQ(second.Version->GetCaption(), QStringLiteral("V2.30"));
    SaveGrab(&Form(), QStringLiteral("quellbox_main"));

    // While the device stays, its panels are not written again.
    Station().Plug(1, 6, 999);
    Tick();
    EXPECT_EQ(second.Serial->GetCaption(), QString::number(TSimulatedStation::DefaultSerial(6)));

    Station().Unplug(1);
    Tick();
    EXPECT_FALSE(second.Present->isChecked());
    EXPECT_TRUE(second.Model->GetCaption().isEmpty());
    EXPECT_TRUE(second.Serial->GetCaption().isEmpty());
    EXPECT_TRUE(second.Version->GetCaption().isEmpty());
    EXPECT_EQ(second.Box->title(), QStringLiteral("STIMULATOR 2"));

    // A kind the name table does not know shows its number.
    Station().Plug(1, 9, 42);
    Tick();
    EXPECT_EQ(second.Box->title(), QStringLiteral("9 2"));
    EXPECT_EQ(second.Serial->GetCaption(), QStringLiteral("42"));
}

TEST_F(QuellboxTest, FactoryModeComesFromTheWordConfigureAnywhereInAnyCase) {
    struct Case {
        QStringList words;
        bool factory;
    };
    const std::vector<Case> cases = {
        {{"--simulate"}, false},
        {{"--simulate", "CoNfIgUrE"}, true},
        {{"configure", "--simulate"}, true},
        {{"--simulate", "--configure"}, false},
    };
    for (const Case& c : cases) {
        Start(c.words);
        EXPECT_EQ(Form().factoryMode, c.factory) << c.words.join(' ').toStdString();
        EXPECT_EQ(Form().Eeprom[TGanzForm::epQvt]->factoryMode, c.factory);
        form_.reset();
        run_.reset();
    }
}

// A console that stops answering: one status wait, told once by the
// console layer; every device shows absent and the timer polls no more (no
// wait at each tick), nor do the pages that read a device's EEPROM or the
// light calibration's colour buttons (no wait, no second box), until Reset
// starts the console afresh. A Reset whose console still does not answer
// leaves the demonstration card in its place, whose devices are none.
TEST_F(QuellboxTest, AConsoleThatStopsAnsweringIsToldOnceAndNotPolledUntilReset) {
    Start();
    Tick();
    ASSERT_TRUE(Form().Groups[3].Present->isChecked());
    ASSERT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    clock_.step = 1;  // the console's waits run on the test clock
    Station().Peer().SetSilent(true);
    int64_t before = clock_.now;
    Tick();
    EXPECT_LT(clock_.now - before, 2 * kReplyWaitMs);  // one status wait, not one per device
    EXPECT_EQ(messages_, QStringList{QStringLiteral("The console did not answer command 64")});
    for (const TDeviceGroup& g : Form().Groups) {
        EXPECT_FALSE(g.Present->isChecked()) << g.Slot;
        EXPECT_TRUE(g.Model->GetCaption().isEmpty() && g.Serial->GetCaption().isEmpty()) << g.Slot;
    }
    EXPECT_EQ(Form().Groups[3].Box->title(), QStringLiteral("STIMULATOR 1"));
    EXPECT_EQ(Form().Groups[4].Box->title(), QStringLiteral("STIMULATOR 2"));
    EXPECT_TRUE(Form().ConsoleSilent());

    const size_t mark = Mark();
    before = clock_.now;
    Tick();
    Tick();
    EXPECT_EQ(Mark(), mark);
    EXPECT_LT(clock_.now - before, 100);
    EXPECT_EQ(messages_.size(), 1);

    // Every page in front and every sub-page with a device's EEPROM or
    // readings; every light calibration colour; the EEPROM pages' refresh.
    for (int page = 0; page < TGanzForm::kMainPages; ++page) {
        SCOPED_TRACE(page);
        Form().TabBook->setCurrentIndex(page);
        for (QTabWidget* sub : {Form().GlintroverPages, Form().LanternwispPages, Form().AuravaultPages, Form().QvtPages})
            for (int i = 0; i < sub->count(); ++i) sub->setCurrentIndex(i);
    }
    Form().TabBook->setCurrentIndex(TGanzForm::pgGlintrover);
    for (TCalibrateControls& c : Form().Calibrate)
        for (TTouchButton* button : c.Buttons) button->OnPush(button);
    for (TEepromPage* page : Form().Eeprom) page->RepaintGrid(true);
    EXPECT_LT(clock_.now - before, kReplyWaitMs);
    EXPECT_EQ(messages_.size(), 1) << messages_.join('\n').toStdString();

    // Reset: the console does not answer its probe either; the demonstration
    // card takes its place and the timer runs again.
    Push(Form().ResetButton);
    Form().Timer->stop();
    EXPECT_EQ(messages_.mid(1),
              QStringList{QStringLiteral("USB DSP did not initialise correctly, disabling USB interface")});
    EXPECT_FALSE(Form().ConsoleSilent());
    EXPECT_TRUE(Form().StandInCard());
    Tick();
    for (const TDeviceGroup& g : Form().Groups) {
        EXPECT_FALSE(g.Present->isChecked()) << g.Slot;
        EXPECT_TRUE(g.Model->GetCaption().isEmpty() && g.Serial->GetCaption().isEmpty()) << g.Slot;
    }
    EXPECT_EQ(Form().Groups[3].Box->title(), QStringLiteral("STIMULATOR 1"));
    EXPECT_EQ(messages_.size(), 2);

    // The console answers again: a Reset finds it and its devices.
    Station().Peer().SetSilent(false);
    Push(Form().ResetButton);
    Form().Timer->stop();
    EXPECT_FALSE(Form().StandInCard());
    Tick();
    EXPECT_TRUE(Form().Groups[3].Present->isChecked());
    EXPECT_EQ(messages_.size(), 2);
}

TEST_F(QuellboxTest, ResetStartsTheConsoleAgainAndCloseEndsIt) {
    Start();
    Form().TabBook->setCurrentIndex(TGanzForm::pgDebug);
    Type(Form().VoltageEdit, QStringLiteral("4000"));
    const size_t mark = Mark();
    Push(Form().ResetButton);
    Form().Timer->stop();
    EXPECT_TRUE(Form().abortFlag);
    EXPECT_EQ(Form().TabBook->currentIndex(), TGanzForm::pgGlintrover);
    // The settings' value goes back into the field and out to the console.
    EXPECT_EQ(Packets(kCmdVoltageReading, mark), (std::vector<Words>{{0x000B0001, 4095}}));
    Push(Form().CloseButton);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(IOCardObject(), nullptr);
}

}  // namespace
