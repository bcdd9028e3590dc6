#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <memory>

// The pattern stimulator card. This machine has no driver library for the
// card, so the program reaches it through this layer of our own: a backend
// with the calls the program makes, in the order the program passes their
// arguments. The built-in backend is a PC without the card: the
// configuration file is read as far as it exists, the card's registers read
// as an empty bus (all ones), starting the card reports "no card found" and
// every other call does nothing and answers 0. The software card
// (soft_pattern_card.h) is the backend that draws and shows stimuli.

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

// Three reals of a colour, in the order of its colour space.
using TVSGTRIVAL = std::array<double, 3>;

// The stimulus parameter record that SetStimulusDefaults fills and the
// stimulus calls take. Words the program writes itself:
// 15, 16, 17 the temporal step; 27, 28, 29 cleared.
struct TVSGSTIMULUS {
    std::array<int32_t, 32> Words{};
};
// Words the card keeps in the record.
namespace VsgStimulusWord {
constexpr int BackgroundRed = 0;  // palette levels, the ClearPalette scale
constexpr int BackgroundGreen = 1;
constexpr int BackgroundBlue = 2;
constexpr int Contrast = 3;         // hundredths of a percent
constexpr int SpatialFrequency = 4; // thousandths of a cycle per degree
constexpr int SpatialPhase = 5;     // thousandths of a degree
constexpr int FixationRed = 6;      // palette levels
constexpr int FixationGreen = 7;
constexpr int FixationBlue = 8;
constexpr int TemporalStep = 15;  // 15, 16 and 17 hold the same step
}  // namespace VsgStimulusWord

// The card configuration record of GSPTigaConfig: 32-bit words at byte
// offsets 16 (width), 20 (height), 72 (card type) and 80 (core version).
struct TVSGCARDCONFIG {
    std::array<int32_t, 32> Words{};
    int32_t Width() const { return Words[16 / 4]; }
    int32_t Height() const { return Words[20 / 4]; }
    int32_t CardType() const { return Words[72 / 4]; }
    int32_t CoreVersion() const { return Words[80 / 4]; }
};

// Colour-space codes of Space2Space.
enum : int32_t { kVsgSpaceCIE = 0, kVsgSpaceRGB = 3 };

class TPatternCard {
public:
    virtual ~TPatternCard() = default;

    // ---- start and probe ----------------------------------------------------
    // Above 0 when the configuration file was read into `config`; 0 or
    // less otherwise.
    virtual int32_t ReadConfig(const QString& fileName, TVSGConfig& config, int32_t flags);
    // Register access at the card's I/O address.
    virtual void SetAddress(int32_t address);
    virtual void Poke(int32_t reg, int32_t value);
    virtual int32_t Peek(int32_t reg);
    // Starts the card with its configuration; 0 when it runs.
    virtual int32_t Initialise(const QString& fileName, int32_t options);

    // ---- screen facts ---------------------------------------------------------
    virtual int32_t ScreenWidth();
    virtual int32_t ScreenHeight();
    // Pixel pitch in micrometres.
    virtual int32_t ScreenLineWidth();
    // Microseconds of one frame.
    virtual int32_t ScreenFrameTime();
    // Frames per second.
    virtual double ScreenFrameRate();
    // Millimetres.
    virtual int32_t GetViewDist();
    // 12: the number of palette levels.
    virtual int32_t GetStatus(int32_t what);
    virtual void GSPTigaConfig(TVSGCARDCONFIG& config);

    // ---- control --------------------------------------------------------------
    // 0x40000000 runs the stimulus, 0x80000000 stops it, 0x82000000 blanks
    // the screen at shut-down.
    virtual void SetCommand(int32_t command);
    virtual void VSGSwitchScreen(int32_t mode, int32_t screens);
    // -1 reads the option number; other values set it. Answers the number
    // in force before the call.
    virtual int32_t VSGOptionNumber(int32_t option);
    virtual void StopScript();
    // Sets the digital output bits under the mask.
    virtual void VSGSetDigital(int32_t value, int32_t mask);

    // ---- drawing ----------------------------------------------------------------
    // Colour -2 leaves the page as it is; another colour clears it.
    virtual void SetDrawPage(int32_t page, int32_t colour);
    virtual void SetDisplayPage(int32_t page, int32_t colour);
    // Page -2 is the page drawn on.
    virtual void ClearPage(int32_t page, int32_t colour);
    // Bit 0x40 centres shapes on the point given.
    virtual void SetDrawMode(int32_t mode);
    virtual void SetDrawOrigin(int32_t x, int32_t y);
    virtual void SetScreenOrigin(int32_t x, int32_t y);
    virtual void SetForeColour(int32_t colour);
    virtual void SetColours(int32_t fore, int32_t back);
    virtual void SetPenSize(int32_t width, int32_t height);
    virtual int32_t GetForeColour();
    virtual int32_t GetBackColour();
    virtual int32_t GetDrawMode();
    virtual void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void DrawOval(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Angles in degrees, anticlockwise from the right; a negative sweep
    // runs clockwise.
    virtual void DrawPieArc(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start, int32_t sweep);
    // `count` colour indexes of `line` as one row at (x1, y1); a second
    // point other than the first draws the row there too.
    virtual void DrawQuadPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t count, const uint8_t* line);
    // A grating of `width` by `height` centred on (x, y) as a ramp of
    // colour indexes along the axis at `angle` degrees; |period| pixels per
    // cycle; phase in half cycles.
    virtual void DrawGrating(int32_t x, int32_t y, int32_t width, int32_t height, double angle, double period,
                             int32_t phase, int32_t spare1, int32_t spare2);
    virtual void ImportPicture(int32_t mode, int32_t x, int32_t y, const QString& fileName);

    // ---- palette and tables -----------------------------------------------------
    virtual void PaletteSelect(int32_t mode);
    // Levels 0 to GetStatus(12) - 1 of full drive, linear.
    virtual void ClearPalette(int32_t first, int32_t last, double red, double green, double blue);
    virtual int32_t GetTableSize(int32_t bank, int32_t table);
    virtual void AssignTable(int32_t bank, int32_t use);
    virtual void ReassignTable(int32_t bank, int32_t table, int32_t targetBank, int32_t use);
    virtual void SinWaveform(int32_t bank, int32_t table);
    virtual void SquareWaveform(int32_t bank, int32_t table, int32_t start, int32_t end);
    virtual void SetParameter(int32_t address, int32_t mode, int32_t value);
    virtual int32_t GetParameter(int32_t address, int32_t mode);

    // ---- stimulus -----------------------------------------------------------------
    virtual void SetViewDist(int32_t millimetres);
    virtual void SetStimulusDefaults(TVSGSTIMULUS& record);
    virtual void SetSpatialFrequency(double cyclesPerDegree, TVSGSTIMULUS& record);
    virtual void SetSpatialPhase(double degrees, TVSGSTIMULUS& record);
    virtual void SetContrast(double percent, TVSGSTIMULUS& record);
    // Colours in the colour space chosen with SetColourSpace.
    virtual void SetBackgroundColour(double luminance, double x, double y, TVSGSTIMULUS& record);
    virtual void SetFixationColour(double luminance, double x, double y, TVSGSTIMULUS& record);
    // 0 when both colours can be shown.
    virtual int32_t StimulusVector(const TVSGTRIVAL& colour1, const TVSGTRIVAL& colour2, int32_t flags);
    virtual void LoadStimulus(int32_t entries, int32_t mode, const TVSGSTIMULUS& record);
    virtual void SetColourSpace(int32_t space);

    // ---- colour -------------------------------------------------------------------
    // Between spaces 0 (CIE x, y, luminance) and 3 (RGB 0..1); `out` may be
    // `in`; flag 1 gives the brightest colour of the chromaticity. 0 on
    // success.
    virtual int32_t Space2Space(int32_t fromSpace, const TVSGTRIVAL& in, int32_t toSpace, TVSGTRIVAL& out,
                                int32_t flag);

    // ---- card memory ----------------------------------------------------------------
    // 16-bit values.
    virtual int32_t GSPPeek(uint32_t address);
    virtual void GSPSync();
    virtual void DSPPoke(int32_t address, int32_t value);
};

// The program-wide backend; null puts the built-in one (no card) back.
void SetPatternCard(std::unique_ptr<TPatternCard> card);
TPatternCard& PatternCard();
