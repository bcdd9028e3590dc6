#include "platform/pattern_card.h"

#include <QFile>

namespace {
std::unique_ptr<TPatternCard>& Backend() {
    static std::unique_ptr<TPatternCard> card;
    return card;
}
}  // namespace

int32_t TPatternCard::ReadConfig(const QString& fileName, TVSGConfig& config, int32_t) {
    config = TVSGConfig();
    if (fileName.isEmpty()) return 0;
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? 1 : 0;
}

void TPatternCard::SetAddress(int32_t) {}
void TPatternCard::Poke(int32_t, int32_t) {}
// Nothing answers on an empty bus.
int32_t TPatternCard::Peek(int32_t) { return 0xFFFF; }
int32_t TPatternCard::Initialise(const QString&, int32_t) { return kVsgNoCard; }
int32_t TPatternCard::ScreenWidth() { return 0; }
int32_t TPatternCard::ScreenHeight() { return 0; }
void TPatternCard::SetDrawPage(int32_t, int32_t) {}
void TPatternCard::SetDrawMode(int32_t) {}
void TPatternCard::ClearPalette(int32_t, int32_t, double, double, double) {}
void TPatternCard::ImportPicture(int32_t, int32_t, int32_t, const QString&) {}
void TPatternCard::SetDisplayPage(int32_t, int32_t) {}

void SetPatternCard(std::unique_ptr<TPatternCard> card) { Backend() = std::move(card); }

TPatternCard& PatternCard() {
    auto& card = Backend();
    if (!card) card = std::make_unique<TPatternCard>();
    return *card;
}
