#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// The pattern stimulator card. This machine has no driver library for the
// card, so the program reaches it through this layer of our own: a backend
// with the calls the program makes, which the pattern stimulator code fills
// in for a card it can drive. The built-in backend is a PC without the
// card: the configuration file is read as far as it exists, the card's
// registers read as an empty bus (all ones) and starting the card reports
// "no card found".

// The card configuration read from its configuration file; the I/O address
// comes first, as the probe expects it.
struct TVSGConfig {
    uint16_t IOAddress = 0;
};

// Start results of Initialise: 0 started, negative the card's error codes.
enum : int32_t {
    kVsgOk = 0,
    kVsgNoConfigFile = -1,
    kVsgNoCard = -2,
};

class TPatternCard {
public:
    virtual ~TPatternCard() = default;

    // Above 0 when the configuration file was read into `config`; 0 or
    // less otherwise.
    virtual int32_t ReadConfig(const QString& fileName, TVSGConfig& config, int32_t flags);
    // Register access at the card's I/O address.
    virtual void SetAddress(int32_t address);
    virtual void Poke(int32_t reg, int32_t value);
    virtual int32_t Peek(int32_t reg);
    // Starts the card with its configuration; 0 when it runs.
    virtual int32_t Initialise(const QString& fileName, int32_t options);

    // Screen and drawing.
    virtual int32_t ScreenWidth();
    virtual int32_t ScreenHeight();
    virtual void SetDrawPage(int32_t page, int32_t colour);
    virtual void SetDrawMode(int32_t mode);
    virtual void ClearPalette(int32_t first, int32_t last, double red, double green, double blue);
    virtual void ImportPicture(int32_t mode, int32_t x, int32_t y, const QString& fileName);
    virtual void SetDisplayPage(int32_t page, int32_t mode);
};

// The program-wide backend; null puts the built-in one (no card) back.
void SetPatternCard(std::unique_ptr<TPatternCard> card);
TPatternCard& PatternCard();
