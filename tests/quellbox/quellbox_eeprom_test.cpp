/*
 * Tests the EEPROM pages of the Glintrover, Lanternwisp, Trellix, Auravault and QVT devices
 * against the simulated station. Each test starts the form, brings a page to the front, selects a
 * grid row, writes through the page's value edit and Write button, and compares the console
 * packets logged since a Mark() with the expected header, slot, address and value words. Grid row
 * r holds field r-1, so Column reads rows 1 to FieldCount. The CONFIGURE argument unlocks the
 * identity fields.
 */
#include "quellbox_fixture.h"

#include "hardware/console_packets.h"

#include <QLabel>
#include <QTabWidget>

namespace {

class QuellboxEeprom : public QuellboxTest {
protected:
    // The ep constants index Form().Eeprom directly, so they must match the form's page order.
    TEepromPage* Page(int page) { return Form().Eeprom[static_cast<size_t>(page)]; }
    // Only column 0 is set; selecting the row is what loads ValueEdit and sets whether Write is
    // enabled.
    void Select(TEepromPage* page, int row) { page->Grid->setCurrentCell(row, 0); }
    // The text goes through the page's own parsing and range check when Write is pushed, as an
    // operator's typing would.
    void Write(TEepromPage* page, const QString& value) {
        page->ValueEdit->SetText(value);
        Push(page->WriteButton);
    }
    // Row 0 is left out; row 1 is field 0, the software version.
    QStringList Column(TEepromPage* page) {
        QStringList values;
        for (int r = 1; r <= page->FieldCount(); ++r) values << Cell(page, r);
        return values;
    }
};

// On this page the written address is the field's address plus 128, e.g. row 8 writes at 138.
TEST_F(QuellboxEeprom, TheGlintroverPageShowsTheImageAndWritesAtAddressPlus128) {
    Start();
    Form().GlintroverPages->setCurrentIndex(TGanzForm::gpEeprom);
    TEepromPage* page = Page(TGanzForm::epGlintrover);
    EXPECT_EQ(Column(page), QStringList({"V2.3", QString::number(TSimulatedStation::DefaultSerial(5)),
                                         QString::number(TSimulatedStation::DefaultCode(5)), "1500", "255", "127",
                                         "200", "180", "180", "180", "1", "0", "0"}));
    // Field 0 is selected when the page comes to the front; it is read-only.
    EXPECT_EQ(page->SelectedRow(), 1);
    EXPECT_EQ(page->DescriptionLabel->text(), QStringLiteral("Software Version"));
    EXPECT_FALSE(page->WriteButton->GetEnabled());

    Select(page, 8);  // "Fix Left DAC" stays editable without factory mode
    EXPECT_EQ(page->ValueEdit->GetText(), QStringLiteral("180"));
    EXPECT_TRUE(page->WriteButton->GetEnabled());
    EXPECT_EQ(page->ValueEdit->Attributes().GetReal(TATTRIBUTES::Maximum), 255.0);
    size_t mark = Mark();
    Write(page, QStringLiteral("77"));
    EXPECT_EQ(Packets(kCmdEepromWrite, mark), (std::vector<Words>{{0x00130003, 0, 138, 77}}));
    EXPECT_EQ(Cell(page, 8), QStringLiteral("77"));

    // A factory-only field is shown but cannot be written.
    Select(page, 2);
    EXPECT_FALSE(page->WriteButton->GetEnabled());
    EXPECT_FALSE(page->ValueEdit->GetEnabled());
    mark = Mark();
    // The button is forced on below to show that the write itself checks the field, not only the
    // button state.
    Form().Eeprom[TGanzForm::epGlintrover]->ValueEdit->SetText(QStringLiteral("1"));
    page->WriteButton->SetEnabled(true);  // even a button left enabled writes nothing
    Push(page->WriteButton);
    EXPECT_TRUE(Packets(kCmdEepromWrite, mark).empty());
    SaveGrab(&Form(), QStringLiteral("quellbox_glintrover_eeprom"));
}

TEST_F(QuellboxEeprom, FactoryModeWritesIdentityAndRefusesWhatDoesNotFit) {
    Start({QStringLiteral("--simulate"), QStringLiteral("CONFIGURE")});
    Form().GlintroverPages->setCurrentIndex(TGanzForm::gpEeprom);
    TEepromPage* page = Page(TGanzForm::epGlintrover);
    Select(page, 2);
    ASSERT_TRUE(page->WriteButton->GetEnabled());
    size_t mark = Mark();
    Write(page, QStringLiteral("1234"));
    // A two-byte field goes as the full value at its address and the high byte at the next: 1234
    // >> 8 = 4 at 131.
    EXPECT_EQ(Packets(kCmdEepromWrite, mark),
              (std::vector<Words>{{0x00130003, 0, 130, 1234}, {0x00130003, 0, 131, 4}}));
    EXPECT_EQ(Cell(page, 2), QStringLiteral("1234"));
    // "Read all EPROM" asks the console to take the head's identity again.
    Push(page->ExtraButton);
    // The earlier mark still works here because only kCmdReadAllEeprom packets are counted, not
    // the write before it.
    EXPECT_EQ(Packets(kCmdReadAllEeprom, mark), (std::vector<Words>{{0x00170002, 0, 128}}));

    Select(page, 5);  // "Dim DAC (255)"
    mark = Mark();
    // 300 lies past the field's maximum of 255, so nothing is sent, one message names the range
    // and the cell keeps its old 255.
    Write(page, QStringLiteral("300"));
    EXPECT_TRUE(Packets(kCmdEepromWrite, mark).empty());
    ASSERT_EQ(messages_.size(), 1) << messages_.join('\n').toStdString();
    EXPECT_TRUE(messages_[0].contains(QStringLiteral("0 to 255")));
    EXPECT_EQ(Cell(page, 5), QStringLiteral("255"));

    // With both stimulators selected nothing is written; the list is read
    // again, from a slot that holds no device.
    Form().StimulatorEdit->SetItemIndex(2);
    // Index 2 selects both stimulators; a write is then refused and the grid is read from a slot
    // with no device, so the serial shows 0.
    Form().StimulatorEdit->Change();
    Select(page, 8);
    mark = Mark();
    Write(page, QStringLiteral("5"));
    EXPECT_TRUE(Packets(kCmdEepromWrite, mark).empty());
    EXPECT_EQ(Cell(page, 2), QStringLiteral("0"));
}

TEST_F(QuellboxEeprom, TheOtherPagesReadTheirDevicesAndWriteAtPlainAddresses) {
    Start({QStringLiteral("--simulate=LANTERNWISP"), QStringLiteral("configure")});
    Form().TabBook->setCurrentIndex(TGanzForm::pgLanternwisp);
    Form().LanternwispPages->setCurrentIndex(TGanzForm::lpEeprom);
    TEepromPage* lanternwisp = Page(TGanzForm::epLanternwisp);
    // mid(3) skips the version, serial and code rows that every page starts with.
    EXPECT_EQ(Column(lanternwisp).mid(3), QStringList({"0", "100", "10", "0.5", "8000", "4000", "120", "60"}));
    Select(lanternwisp, 7);
    EXPECT_EQ(lanternwisp->ValueEdit->Attributes().TypeLetter(1), QLatin1Char('F'));
    size_t mark = Mark();
    Write(lanternwisp, QStringLiteral("0.25"));
    // The 'F' field is scaled: 0.25 goes as 50, a factor of 200. It fits one byte, so only one
    // packet is sent.
    EXPECT_EQ(Packets(kCmdEepromWrite, mark), (std::vector<Words>{{0x00130003, 0, 146, 50}}));
    EXPECT_EQ(Cell(lanternwisp, 7), QStringLiteral("0.25"));
    SaveGrab(&Form(), QStringLiteral("quellbox_lanternwisp_eeprom"));

    Form().TabBook->setCurrentIndex(TGanzForm::pgTrellix);
    TEepromPage* trellix = Page(TGanzForm::epTrellix);
    EXPECT_EQ(Column(trellix), QStringList({"V2.3", QString::number(TSimulatedStation::DefaultSerial(4)),
                                            QString::number(TSimulatedStation::DefaultCode(4))}));
    Select(trellix, 3);
    mark = Mark();
    Write(trellix, QStringLiteral("77"));
    // The second word is the slot; here it is 0xFFFFFFFF, while the dome on connector 2 gets 1.
    EXPECT_EQ(Packets(kCmdEepromWrite, mark), (std::vector<Words>{{0x00130003, 0xFFFFFFFF, 0, 77}}));
    SaveGrab(&Form(), QStringLiteral("quellbox_trellix_eeprom"));

    Form().StimulatorEdit->SetItemIndex(1);
    Form().StimulatorEdit->Change();
    Form().TabBook->setCurrentIndex(TGanzForm::pgAuravault);
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apEeprom);
    TEepromPage* dome = Page(TGanzForm::epAuravault);
    // 40000 needs two bytes, so the write of 1000 below sends 1000 at 17 and 1000 >> 8 = 3 at 18.
    EXPECT_EQ(Cell(dome, 5), QStringLiteral("40000"));
    Select(dome, 5);
    mark = Mark();
    Write(dome, QStringLiteral("1000"));
    EXPECT_EQ(Packets(kCmdEepromWrite, mark), (std::vector<Words>{{0x00130003, 1, 17, 1000}, {0x00130003, 1, 18, 3}}));
    EXPECT_EQ(Cell(dome, 5), QStringLiteral("1000"));
    SaveGrab(&Form(), QStringLiteral("quellbox_auravault_eeprom"));
}

TEST_F(QuellboxEeprom, TheQvtPageShowsThePatternGeneratorAndTypedNonNumbersWriteZero) {
    Start({QStringLiteral("--simulate=qvt"), QStringLiteral("CONFIGURE")});
    Form().TabBook->setCurrentIndex(TGanzForm::pgQvt);
    EXPECT_EQ(Form().QvtPages->currentIndex(), TGanzForm::qpPattern);
    Form().QvtPages->setCurrentIndex(TGanzForm::qpEeprom);
    TEepromPage* qvt = Page(TGanzForm::epQvt);
    EXPECT_EQ(Column(qvt).mid(3), QStringList({"108", "100"}));
    Select(qvt, 5);  // "Frame Frequency Hz", scale 100
    size_t mark = Mark();
    Write(qvt, QStringLiteral("60"));
    // 60 times the scale of 100 is 6000, and 6000 >> 8 = 23 goes at address 6.
    EXPECT_EQ(Packets(kCmdEepromWrite, mark), (std::vector<Words>{{0x00130003, 0, 5, 6000}, {0x00130003, 0, 6, 23}}));
    EXPECT_EQ(Cell(qvt, 5), QStringLiteral("60"));
    SaveGrab(&Form(), QStringLiteral("quellbox_qvt_eeprom"));
    mark = Mark();
    // A non-number parses as 0, and both bytes are still written.
    Write(qvt, QStringLiteral("fast"));
    EXPECT_EQ(Packets(kCmdEepromWrite, mark), (std::vector<Words>{{0x00130003, 0, 5, 0}, {0x00130003, 0, 6, 0}}));
}

// A device whose EEPROM stops answering: its page waits once, the console
// layer tells it once, nothing unread is shown as read nor written back, and
// neither the timer nor the page asks that device again on its own; a
// Refresh asks again.
TEST_F(QuellboxEeprom, AnEepromThatDoesNotAnswerShowsNothingAndIsNotAskedAgainOnItsOwn) {
    Start();
    // Ticking first lets the devices be known before the stimulator is chosen.
    Tick();  // the devices are known
    Form().StimulatorEdit->SetItemIndex(1);  // the dome on connector 2
    Form().StimulatorEdit->Change();
    Station().Eeprom(1)->answering = false;
    // With step 1 each console wait advances the test clock, so elapsed test time counts the
    // waits.
    clock_.step = 1;  // the console's waits run on the test clock
    int64_t before = clock_.now;
    Form().TabBook->setCurrentIndex(TGanzForm::pgAuravault);
    Form().AuravaultPages->setCurrentIndex(TGanzForm::apEeprom);
    TEepromPage* dome = Page(TGanzForm::epAuravault);
    // Under two waits proves the page gave up after the first unanswered read instead of waiting
    // once per field.
    EXPECT_LT(clock_.now - before, 2 * kReplyWaitMs);  // one wait, not one per field
    EXPECT_EQ(messages_, QStringList{QStringLiteral("The console did not answer command 66")});
    // Unread fields stay empty strings, never zeros that could be taken for values.
    EXPECT_EQ(Column(dome), QStringList(dome->FieldCount(), QString()));
    EXPECT_TRUE(dome->ValueEdit->GetText().isEmpty());
    EXPECT_FALSE(dome->WriteButton->GetEnabled());

    // The timer's status panels and a row chosen read nothing of it.
    size_t mark = Mark();
    before = clock_.now;
    Tick();
    Tick();
    Select(dome, 8);
    EXPECT_TRUE(Packets(kCmdCommand66, mark).empty());
    // Less than one wait means neither the ticks nor the row choice tried to read the device.
    EXPECT_LT(clock_.now - before, kReplyWaitMs);
    EXPECT_TRUE(Form().Auravault.HvAdc->GetCaption().isEmpty());
    EXPECT_EQ(messages_.size(), 1);

    // Answering again: "Refresh" reads it, and the timer with it.
    Station().Eeprom(1)->answering = true;
    // ExtraButton is the page's Refresh; it alone asks the silent device again.
    Push(dome->ExtraButton);
    EXPECT_EQ(Cell(dome, 1), QStringLiteral("V2.3"));
    EXPECT_EQ(Cell(dome, 13), QStringLiteral("2048"));
    Tick();
    // Once the refresh succeeds, the timer's status panel reads the device again as well.
    EXPECT_EQ(Form().Auravault.HvAdc->GetCaption(), QStringLiteral("2048"));
    EXPECT_EQ(messages_.size(), 1);
}

TEST_F(QuellboxEeprom, PaintingNeverTalksToTheConsoleAndTheTimerRereadsOnUnplug) {
    Start();
    Form().GlintroverPages->setCurrentIndex(TGanzForm::gpEeprom);
    TEepromPage* page = Page(TGanzForm::epGlintrover);
    Tick();
    size_t mark = Mark();
    page->Grid->viewport()->repaint();
    Form().repaint();
    QApplication::processEvents();
    // An unchanged mark means painting logged no packet of any command.
    EXPECT_EQ(Mark(), mark);

    // A Glintrover grid refresh reads 15 bytes.
    page->RepaintGrid();
    // Each byte is its own command-66 request, so 15 packets are sent.
    EXPECT_EQ(Packets(kCmdCommand66, mark).size(), 15u);

    // Unplugging slot 0 makes the next tick reread the grid; the serial falls to 0, and plugging
    // with 4321 shows that number.
    Station().Unplug(0);
    Tick();
    EXPECT_EQ(Cell(page, 2), QStringLiteral("0"));
    Station().Plug(0, 5, 4321);
    Tick();
    EXPECT_EQ(Cell(page, 2), QStringLiteral("4321"));
}

}  // namespace
