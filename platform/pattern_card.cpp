/*
 * Gives TPatternCard its built-in behaviour, that of a PC without the card, and keeps the
 * program-wide backend. ReadConfig only checks that the configuration file opens as a regular
 * file, Peek answers all ones, Initialise reports kVsgNoCard, and the remaining calls leave their
 * records empty, answer zero or do nothing. Backend holds the single instance that SetPatternCard
 * replaces and PatternCard hands out. PatternCard makes the built-in backend whenever the slot is
 * empty, so setting null puts it back.
 */
#include "platform/pattern_card.h"

#include "platform/regular_file.h"

#include <QFile>

namespace {
// A function-local static is built on its first use, so a caller running in another file's static
// initialiser still finds it constructed.
std::unique_ptr<TPatternCard>& Backend() {
    static std::unique_ptr<TPatternCard> card;
    return card;
}
}  // namespace

// ---- a PC without the card: nothing answers ------------------------------------

int32_t TPatternCard::ReadConfig(const QString& fileName, TVSGConfig& config, int32_t) {
    // The record is reset before the check, so IOAddress is 0 whether or not the file is there.
    config = TVSGConfig();
    QFile file;
    // Only whether the file opens as a regular file decides the answer: 1 when it does, 0 when it
    // is missing or is something else. Its contents are not parsed.
    return OpenRegularFile(file, fileName, nullptr) == TFileCheck::Regular ? 1 : 0;
}

void TPatternCard::SetAddress(int32_t) {}
void TPatternCard::Poke(int32_t, int32_t) {}
// Nothing answers on an empty bus.
int32_t TPatternCard::Peek(int32_t) { return 0xFFFF; }
// This backend never starts, whatever the file or options, so callers take the no-card path.
int32_t TPatternCard::Initialise(const QString&, int32_t) { return kVsgNoCard; }

int32_t TPatternCard::ScreenWidth() { return 0; }
int32_t TPatternCard::ScreenHeight() { return 0; }
int32_t TPatternCard::ScreenLineWidth() { return 0; }
int32_t TPatternCard::ScreenFrameTime() { return 0; }
double TPatternCard::ScreenFrameRate() { return 0; }
int32_t TPatternCard::GetViewDist() { return 0; }
int32_t TPatternCard::GetStatus(int32_t) { return 0; }
// The record is zeroed, so Width(), Height(), CardType() and CoreVersion() all read 0.
void TPatternCard::GSPTigaConfig(TVSGCARDCONFIG& config) { config = TVSGCARDCONFIG(); }

void TPatternCard::SetCommand(int32_t) {}
void TPatternCard::VSGSwitchScreen(int32_t, int32_t) {}
int32_t TPatternCard::VSGOptionNumber(int32_t) { return 0; }
void TPatternCard::StopScript() {}
void TPatternCard::VSGSetDigital(int32_t, int32_t) {}

void TPatternCard::SetDrawPage(int32_t, int32_t) {}
void TPatternCard::SetDisplayPage(int32_t, int32_t) {}
void TPatternCard::ClearPage(int32_t, int32_t) {}
void TPatternCard::SetDrawMode(int32_t) {}
void TPatternCard::SetDrawOrigin(int32_t, int32_t) {}
void TPatternCard::SetScreenOrigin(int32_t, int32_t) {}
void TPatternCard::SetForeColour(int32_t) {}
void TPatternCard::SetColours(int32_t, int32_t) {}
void TPatternCard::SetPenSize(int32_t, int32_t) {}
int32_t TPatternCard::GetForeColour() { return 0; }
int32_t TPatternCard::GetBackColour() { return 0; }
int32_t TPatternCard::GetDrawMode() { return 0; }
void TPatternCard::DrawRect(int32_t, int32_t, int32_t, int32_t) {}
void TPatternCard::DrawOval(int32_t, int32_t, int32_t, int32_t) {}
void TPatternCard::DrawLine(int32_t, int32_t, int32_t, int32_t) {}
void TPatternCard::DrawPieArc(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void TPatternCard::DrawQuadPoint(int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) {}
void TPatternCard::DrawGrating(int32_t, int32_t, int32_t, int32_t, double, double, int32_t, int32_t, int32_t) {}
void TPatternCard::ImportPicture(int32_t, int32_t, int32_t, const QString&) {}

void TPatternCard::PaletteSelect(int32_t) {}
void TPatternCard::ClearPalette(int32_t, int32_t, double, double, double) {}
int32_t TPatternCard::GetTableSize(int32_t, int32_t) { return 0; }
void TPatternCard::AssignTable(int32_t, int32_t) {}
void TPatternCard::ReassignTable(int32_t, int32_t, int32_t, int32_t) {}
void TPatternCard::SinWaveform(int32_t, int32_t) {}
void TPatternCard::SquareWaveform(int32_t, int32_t, int32_t, int32_t) {}
void TPatternCard::SetParameter(int32_t, int32_t, int32_t) {}
int32_t TPatternCard::GetParameter(int32_t, int32_t) { return 0; }

void TPatternCard::SetViewDist(int32_t) {}
void TPatternCard::SetStimulusDefaults(TVSGSTIMULUS&) {}
void TPatternCard::SetSpatialFrequency(double, TVSGSTIMULUS&) {}
void TPatternCard::SetSpatialPhase(double, TVSGSTIMULUS&) {}
void TPatternCard::SetContrast(double, TVSGSTIMULUS&) {}
void TPatternCard::SetBackgroundColour(double, double, double, TVSGSTIMULUS&) {}
void TPatternCard::SetFixationColour(double, double, double, TVSGSTIMULUS&) {}
int32_t TPatternCard::StimulusVector(const TVSGTRIVAL&, const TVSGTRIVAL&, int32_t) { return 0; }
void TPatternCard::LoadStimulus(int32_t, int32_t, const TVSGSTIMULUS&) {}
void TPatternCard::SetColourSpace(int32_t) {}

int32_t TPatternCard::Space2Space(int32_t, const TVSGTRIVAL&, int32_t, TVSGTRIVAL&, int32_t) { return 0; }

int32_t TPatternCard::GSPPeek(uint32_t) { return 0; }
void TPatternCard::GSPSync() {}
void TPatternCard::DSPPoke(int32_t, int32_t) {}

// The backend it replaces is destroyed here, so a reference taken from PatternCard before this
// call must not be used after it.
void SetPatternCard(std::unique_ptr<TPatternCard> card) { Backend() = std::move(card); }

TPatternCard& PatternCard() {
    auto& card = Backend();
    // The backend is made lazily, both on first use and after a null SetPatternCard.
    if (!card) card = std::make_unique<TPatternCard>();
    return *card;
}
