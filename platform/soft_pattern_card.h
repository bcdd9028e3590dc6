#pragma once

#include "platform/frame_clock.h"
#include "platform/index_page.h"
#include "platform/pattern_card.h"
#include "platform/soft_card_config.h"

#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TPatternPresenter;

// A linear RGB palette entry, each channel 0..1 of full drive.
using TLinearRGB = std::array<double, 3>;

// A switch of the shown page that fired the trigger: the frame it showed
// in, and how far into that frame the trigger comes (in frames).
struct TCardTrigger {
    int64_t frame = 0;
    double delay = 0;
};

// What one frame of the card shows, as the presenter takes it.
struct TCardPicture {
    int32_t width = 0;
    int32_t height = 0;
    int64_t frame = 0;  // frames counted since the card started
    int page = 0;       // the page shown
    bool blank = false; // the screen is dark (shut-down)
    bool running = false; // the temporal programme runs (a stimulus is given)
    // The trigger line: its level in this frame, and when a trigger pulse
    // starts in this frame, how far into it (in frames).
    bool triggerLevel = false;
    bool triggerPulse = false;
    double triggerOffset = 0;

    // Copies of the pages as far as they were taken, with the version of
    // each copy; the palette likewise.
    std::array<std::vector<uint8_t>, 4> pages;
    std::array<uint64_t, 4> pageVersion{};
    std::array<TLinearRGB, 256> palette{};
    uint64_t paletteVersion = 0;
    // What the last take copied.
    bool pageCopied = false;
    bool paletteCopied = false;
};

// The software pattern card: the card's calls carried out in memory, with
// four video pages of 8-bit colour indexes, a palette of 256 linear RGB
// entries, the drawing calls, lookup tables for gratings, and the temporal
// programme that chooses the page shown in each frame and fires the
// trigger. A presenter window (pattern_presenter.h) shows the card's frames
// on the stimulus screen; in tests a manual frame clock steps it.
//
// Temporal programme: a 16.16 accumulator starts at 0 when a stimulus is
// loaded and advances by g each frame (record words 15-17), wrapping at
// f x 65536 (f from SquareWaveform on bank 0x4000). The mode e (DSPPoke 6)
// chooses what the frames show: 4 and 5, each wrap swaps pages 0 and 1;
// 2 and 3 (+4 trigger at onset, +8 at offset), page 1 while the
// accumulator is below h (DSPPoke 4 and 5), page 0 until the wrap; any
// other mode shows the display page unchanged. The trigger fires at the
// chosen switches, l / (g - 1) of a frame after the switch (l from DSPPoke
// 8 and 9). SetCommand(0x40000000) runs the programme, 0x80000000 holds
// the page shown, 0x82000000 blanks the screen.
//
// Threads: every TPatternCard call, SetColourConverter, AttachFrameClock,
// SetCallLogging, CallLog and the inspection calls run on the thread that
// owns the card (the main thread). AdvanceFrame and TakePicture may be
// called from one other thread (the presenter's frame thread, or a frame
// clock's); they share the card's state under its lock. Drawing calls hold
// the lock while they draw.
class TSoftPatternCard : public TPatternCard {
public:
    // Converts a colour between colour spaces through the stand-in
    // monitor's colour transform; 0 on success. `out` may be `in`.
    using ColourConverter =
        std::function<int32_t(int32_t from, const TVSGTRIVAL& in, int32_t to, TVSGTRIVAL& out, bool maximise)>;
    // Makes the converter for a monitor. The colour arithmetic lives with
    // the program's colour matrices, above this layer.
    using ColourFactory = std::function<ColourConverter(const TStandInMonitor& monitor)>;

    static constexpr int kPages = 4;
    static constexpr int kLevels = 256;
    static constexpr int kRampStart = 3;    // grating ramp: entries 3..252
    static constexpr int kRampLength = 250;
    static constexpr int kTableSize = 1024;

    explicit TSoftPatternCard(ColourFactory colours = {});
    ~TSoftPatternCard() override;
    TSoftPatternCard(const TSoftPatternCard&) = delete;
    TSoftPatternCard& operator=(const TSoftPatternCard&) = delete;

    // ---- owner's set-up (main thread) -------------------------------------------
    // A clock attached before Initialise replaces the presenter: the card
    // then shows nothing and is stepped by that clock.
    void AttachFrameClock(TFrameClock& clock);
    // Opens the card with this configuration as Initialise does, without a
    // file and without a presenter (tests, benchmarks).
    void Open(const TSoftCardConfig& config);
    void SetCallLogging(bool on);
    QStringList CallLog() const;
    void ClearCallLog();

    // ---- frame side (one other thread) ------------------------------------------
    // Steps the temporal programme by one frame.
    void AdvanceFrame();
    // Brings `picture` up to the frame now shown: copies the shown page and
    // the palette when their versions differ from the picture's.
    void TakePicture(TCardPicture& picture) const;

    // ---- inspection (main thread) -------------------------------------------------
    const TSoftCardConfig& Config() const { return config_; }
    bool IsOpen() const { return open_; }
    TIndexPage Page(int page) const;
    TLinearRGB PaletteEntry(int index) const;
    int ShownPage() const;
    bool Running() const;
    int64_t Frame() const;
    // Triggers fired since the stimulus was loaded (at most the last 4096).
    std::vector<TCardTrigger> Triggers() const;
    TPatternPresenter* Presenter() const { return presenter_.get(); }

    // ---- the card -------------------------------------------------------------------
    int32_t ReadConfig(const QString& fileName, TVSGConfig& config, int32_t flags) override;
    void SetAddress(int32_t address) override;
    void Poke(int32_t reg, int32_t value) override;
    int32_t Peek(int32_t reg) override;
    int32_t Initialise(const QString& fileName, int32_t options) override;

    int32_t ScreenWidth() override;
    int32_t ScreenHeight() override;
    int32_t ScreenLineWidth() override;
    int32_t ScreenFrameTime() override;
    double ScreenFrameRate() override;
    int32_t GetViewDist() override;
    int32_t GetStatus(int32_t what) override;
    void GSPTigaConfig(TVSGCARDCONFIG& config) override;

    void SetCommand(int32_t command) override;
    void VSGSwitchScreen(int32_t mode, int32_t screens) override;
    int32_t VSGOptionNumber(int32_t option) override;
    void StopScript() override;
    void VSGSetDigital(int32_t value, int32_t mask) override;

    void SetDrawPage(int32_t page, int32_t colour) override;
    void SetDisplayPage(int32_t page, int32_t colour) override;
    void ClearPage(int32_t page, int32_t colour) override;
    void SetDrawMode(int32_t mode) override;
    void SetDrawOrigin(int32_t x, int32_t y) override;
    void SetScreenOrigin(int32_t x, int32_t y) override;
    void SetForeColour(int32_t colour) override;
    void SetColours(int32_t fore, int32_t back) override;
    void SetPenSize(int32_t width, int32_t height) override;
    int32_t GetForeColour() override;
    int32_t GetBackColour() override;
    int32_t GetDrawMode() override;
    void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void DrawOval(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void DrawPieArc(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start, int32_t sweep) override;
    void DrawQuadPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t count, const uint8_t* line) override;
    void DrawGrating(int32_t x, int32_t y, int32_t width, int32_t height, double angle, double period, int32_t phase,
                     int32_t spare1, int32_t spare2) override;
    void ImportPicture(int32_t mode, int32_t x, int32_t y, const QString& fileName) override;

    void PaletteSelect(int32_t mode) override;
    void ClearPalette(int32_t first, int32_t last, double red, double green, double blue) override;
    int32_t GetTableSize(int32_t bank, int32_t table) override;
    void AssignTable(int32_t bank, int32_t use) override;
    void ReassignTable(int32_t bank, int32_t table, int32_t targetBank, int32_t use) override;
    void SinWaveform(int32_t bank, int32_t table) override;
    void SquareWaveform(int32_t bank, int32_t table, int32_t start, int32_t end) override;
    void SetParameter(int32_t address, int32_t mode, int32_t value) override;
    int32_t GetParameter(int32_t address, int32_t mode) override;

    void SetViewDist(int32_t millimetres) override;
    void SetStimulusDefaults(TVSGSTIMULUS& record) override;
    void SetSpatialFrequency(double cyclesPerDegree, TVSGSTIMULUS& record) override;
    void SetSpatialPhase(double degrees, TVSGSTIMULUS& record) override;
    void SetContrast(double percent, TVSGSTIMULUS& record) override;
    void SetBackgroundColour(double luminance, double x, double y, TVSGSTIMULUS& record) override;
    void SetFixationColour(double luminance, double x, double y, TVSGSTIMULUS& record) override;
    int32_t StimulusVector(const TVSGTRIVAL& colour1, const TVSGTRIVAL& colour2, int32_t flags) override;
    void LoadStimulus(int32_t entries, int32_t mode, const TVSGSTIMULUS& record) override;
    void SetColourSpace(int32_t space) override;

    int32_t Space2Space(int32_t fromSpace, const TVSGTRIVAL& in, int32_t toSpace, TVSGTRIVAL& out,
                        int32_t flag) override;

    int32_t GSPPeek(uint32_t address) override;
    void GSPSync() override;
    void DSPPoke(int32_t address, int32_t value) override;

    // Card memory the programme reads.
    static constexpr uint32_t kRampStartAddress = 0xFE0000D0;
    static constexpr uint32_t kSyncStartAddress = 0xC0000040;
    static constexpr uint32_t kSyncEndAddress = 0xC0000020;
    static constexpr uint32_t kFrameLinesAddress = 0xC0000060;

private:
    struct Programme {
        bool running = false;
        bool blank = false;
        int64_t accumulator = 0;
        int64_t step = 0;       // g
        int64_t tableLength = 1024;  // f
        int32_t start[2] = {};  // h, low and high halves
        int32_t mode = 0;       // e
        int32_t point[2] = {};  // l, low and high halves
        int shown = 0;
        int64_t frame = 0;
        int32_t digital = 0;    // resting level of the digital output
        int64_t pulseFrame = -1;
        double pulseOffset = 0;
    };

    void Log(const char* name, std::initializer_list<QString> args = {});
    TIndexPage* PageAt(int32_t page);
    void Touch(int page) { ++pageVersion_[static_cast<size_t>(page)]; }
    bool ToRGB(const TVSGTRIVAL& colour, TLinearRGB& rgb) const;
    void WriteLevels(const TLinearRGB& rgb, TVSGSTIMULUS& record, int first);
    void LoadPatternEntries(double contrast);
    void FireTrigger(Programme& p, int64_t frame);
    int64_t Param(int32_t address, int32_t mode, int64_t fallback) const;

    mutable std::mutex mutex_;
    TSoftCardConfig config_;
    ColourFactory factory_;
    ColourConverter convert_;
    bool open_ = false;
    TFrameClock* clock_ = nullptr;
    std::unique_ptr<TPatternPresenter> presenter_;

    std::array<TIndexPage, kPages> pages_;
    std::array<uint64_t, kPages> pageVersion_{};
    std::array<TLinearRGB, kLevels> palette_{};
    uint64_t paletteVersion_ = 1;

    int32_t drawPage_ = 0;
    int32_t drawMode_ = 0;
    int32_t fore_ = 0, back_ = 0;
    int32_t penWidth_ = 1, penHeight_ = 1;
    int32_t originX_ = 0, originY_ = 0;
    int32_t screenX_ = 0, screenY_ = 0;
    int32_t viewDistance_ = 0;
    int32_t optionNumber_ = 0;
    int32_t colourSpace_ = kVsgSpaceCIE;
    int32_t address_ = 0;
    std::map<int32_t, int32_t> registers_;
    std::map<std::pair<int32_t, int32_t>, std::vector<double>> tables_;
    int32_t spatialTable_ = 2;
    std::map<std::pair<int32_t, int32_t>, int32_t> parameters_;
    TLinearRGB vector1_{}, vector2_{};

    Programme programme_;
    std::vector<TCardTrigger> triggers_;

    bool logging_ = false;
    QStringList log_;
};

// Installs a software card made with this colour factory as the
// program-wide pattern card.
void InstallSoftPatternCard(TSoftPatternCard::ColourFactory colours);

// Where a software card's trigger is also told inside the program: every
// trigger that leaves a card on its line (the photodiode patch or the DTR
// line, not with the line "None") reaches the sink with how far after now
// it comes, in microseconds. The simulated station takes it there as the
// console's trigger input takes a photodiode's or a serial line's pulse.
// The sink is called on the frame thread; setting or clearing it (empty)
// may come from any thread and waits for a call in progress.
using TCardTriggerSink = std::function<void(int64_t delayUs)>;
void SetCardTriggerSink(TCardTriggerSink sink);
