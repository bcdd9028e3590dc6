#include "programs/quellbox/ganz_form.h"

#include "hardware/io_card.h"
#include "programs/quellbox/eeprom_page.h"

void TGanzForm::BuildEepromPages() {
    auto selected = [this] { return SelectedStimulator(); };
    auto fixed = [](int slot) { return [slot] { return slot; }; };
    const QString refresh = QStringLiteral("Refresh");
    Eeprom[epGlintrover] = new TEepromPage(5, selected, QStringLiteral("Read all EPROM"));
    Eeprom[epLanternwisp] = new TEepromPage(7, fixed(0), refresh);
    Eeprom[epTrellix] = new TEepromPage(4, fixed(5), refresh);
    Eeprom[epAuravault] = new TEepromPage(6, selected, refresh);
    Eeprom[epQvt] = new TEepromPage(3, fixed(0), refresh);

    // The heads take writes at their addresses plus 128; with both
    // stimulators selected the heads' pages write nothing.
    auto write = [this](std::function<int()> slot, int shift, bool skipBoth) {
        return [this, slot, shift, skipBoth](int row, double value) {
            const int s = slot();
            if (skipBoth && s == 2) return;
            if (card_) card_->WriteEEPROMField(s, (row - 1) + shift, value);
        };
    };
    Eeprom[epGlintrover]->OnWrite = write(selected, 128, true);
    Eeprom[epLanternwisp]->OnWrite = write(fixed(0), 128, false);
    Eeprom[epAuravault]->OnWrite = write(selected, 0, true);
    Eeprom[epQvt]->OnWrite = write(fixed(0), 0, false);
    Eeprom[epTrellix]->OnWrite = write(fixed(5), 0, false);
    for (TEepromPage* page : Eeprom)
        page->ReadField = [this](int slot, int index, bool again, double& value) {
            return ReadEepromField(slot, index, again, value);
        };
    Eeprom[epGlintrover]->OnExtra = [this] {
        if (card_) card_->ReadAllEEPROM(SelectedStimulator(), 0);
    };
}

bool TGanzForm::ReadEepromField(int slot, int index, bool again, double& value) {
    value = 0;
    if (!card_ || slot < 0 || slot >= static_cast<int>(eepromSilent_.size())) return true;
    bool& silent = eepromSilent_[static_cast<size_t>(slot)];
    // A console known silent is not asked again before Reset, not even by
    // an explicit refresh: each field would wait for its answer in vain.
    if (consoleSilent_ || (silent && !again)) return false;
    bool answered = true;
    value = card_->ReadEEPROMField(slot, index, &answered);
    silent = !answered;
    return answered;
}
