/*
 * A software pattern card. Its methods answer the card's calls, and each call is recorded by Log
 * while logging is on. Drawing calls write palette indexes into kPages index pages, and a linear
 * palette maps those indexes to colours. A frame clock calls AdvanceFrame once per frame: it steps
 * the temporal programme set up by LoadStimulus, SquareWaveform, DSPPoke and SetCommand, flips the
 * shown page and fires triggers. The presenter reads the state with TakePicture, which copies a
 * page or the palette only when its version changed. Open resets all state. mutex_ guards what the
 * frame thread shares. Trigger delays also go to a process-wide sink set by SetCardTriggerSink.
 */
#include "platform/soft_pattern_card.h"

#include "platform/pattern_presenter.h"
#include "platform/regular_file.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Log formatting: N gives decimal, H gives hexadecimal through uint32_t (so -1 shows as
// 0xFFFFFFFF), and R gives 10 significant digits.
QString N(int64_t v) { return QString::number(v); }
QString H(int64_t v) { return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(v), 16).toUpper(); }
QString R(double v) { return QString::number(v, 'g', 10); }

// The only command words SetCommand acts on; any other command is ignored.
constexpr uint32_t kRun = 0x40000000u;
constexpr uint32_t kHold = 0x80000000u;
constexpr uint32_t kBlank = 0x82000000u;
constexpr int32_t kSpatialBank = 0x1000;
constexpr int32_t kTemporalBank = 0x4000;
constexpr int32_t kPatternFirst = 0x1000008;   // first pattern entry; 0 for a ramp
constexpr int32_t kPatternSecond = 0x100000A;  // second pattern entry, or the ramp's start
// triggers_ keeps at most this many entries, dropping the oldest first.
constexpr size_t kTriggerHistory = 4096;
// Far more than any picture the card is given.
constexpr qint64 kMaxPictureBytes = qint64{16} << 20;

// Only the low byte selects the index: 0x1FF and -1 both give 255.
uint8_t Index(int32_t colour) { return static_cast<uint8_t>(colour & 0xFF); }

// A non-finite level becomes 0 instead of passing through std::clamp.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Clamping to ±limit before rounding keeps the cast within int32_t. NaN and infinity give 0.
int32_t ClampToInt(double v, double limit) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::nearbyint(std::clamp(v, -limit, limit)));
}

// halves[0] is the low 16 bits and halves[1] the high 16 bits, each masked. {0x0010, 0x0002} gives
// 0x20010.
int64_t Join16(const int32_t halves[2]) {
    return (static_cast<int64_t>(halves[1] & 0xFFFF) << 16) | (halves[0] & 0xFFFF);
}

struct TriggerSinkSlot {
    std::mutex mutex;
    TCardTriggerSink sink;
};

// A function-local static, so the slot exists on first use whatever the static initialisation
// order.
TriggerSinkSlot& SinkSlot() {
    static TriggerSinkSlot slot;
    return slot;
}

// The sink runs with the slot's mutex held. Replacing the sink therefore waits for a running call,
// and a sink that calls SetCardTriggerSink would deadlock on this non-recursive mutex.
void TellSink(int64_t delayUs) {
    TriggerSinkSlot& slot = SinkSlot();
    std::lock_guard lock(slot.mutex);
    if (slot.sink) slot.sink(delayUs);
}

}  // namespace

void SetCardTriggerSink(TCardTriggerSink sink) {
    TriggerSinkSlot& slot = SinkSlot();
    std::lock_guard lock(slot.mutex);
    slot.sink = std::move(sink);
}

TSoftPatternCard::TSoftPatternCard(ColourFactory colours) : factory_(std::move(colours)) {}

TSoftPatternCard::~TSoftPatternCard() {
    // The presenter's frame thread calls back into the card: it stops first.
    presenter_.reset();
}

// ---- owner's set-up ---------------------------------------------------------------------

void TSoftPatternCard::AttachFrameClock(TFrameClock& clock) {
    clock_ = &clock;
    // From now on, each tick advances the programme on whichever thread drives the clock.
    clock.SetTick([this] { AdvanceFrame(); });
}

void TSoftPatternCard::Open(const TSoftCardConfig& config) {
    // The presenter stops before mutex_ is taken, because its thread calls back into the card
    // under that lock.
    presenter_.reset();
    std::lock_guard lock(mutex_);
    config_ = config;
    // Zero width and height, or a zero frame time, fall back to 800×600 and 10000 µs (100 Hz).
    // ScreenFrameRate relies on this to never divide by zero.
    if (config_.width <= 0) config_.width = TSoftCardConfig::kDefaultSide[0];
    if (config_.height <= 0) config_.height = TSoftCardConfig::kDefaultSide[1];
    if (config_.frameTime <= 0) config_.frameTime = 10000;
    // Every page is resized and cleared to index 0.
    for (auto& page : pages_) page.Resize(config_.width, config_.height, 0);
    pageVersion_.fill(1);
    palette_.fill(TLinearRGB{});
    // The version is advanced, not reset, so it differs from what a picture last stored and
    // TakePicture copies the cleared palette.
    ++paletteVersion_;
    drawPage_ = 0;
    drawMode_ = 0;
    fore_ = back_ = 0;
    penWidth_ = penHeight_ = 1;
    originX_ = originY_ = screenX_ = screenY_ = 0;
    colourSpace_ = kVsgSpaceCIE;
    tables_.clear();
    parameters_.clear();
    // Ramps read spatial table 2 until ReassignTable names another one.
    spatialTable_ = 2;
    vector1_ = vector2_ = TLinearRGB{};
    programme_ = Programme();
    triggers_.clear();
    // Without a factory the converter stays empty, and ToRGB and Space2Space then fail.
    convert_ = factory_ ? factory_(config_.monitor) : ColourConverter();
    open_ = true;
}

void TSoftPatternCard::SetCallLogging(bool on) { logging_ = on; }
QStringList TSoftPatternCard::CallLog() const { return log_; }
void TSoftPatternCard::ClearCallLog() { log_.clear(); }

void TSoftPatternCard::Log(const char* name, std::initializer_list<QString> args) {
    // With logging off, nothing is built. A line reads like "SetPenSize(2, 3)".
    if (!logging_) return;
    QString line = QString::fromLatin1(name) + QLatin1Char('(');
    bool first = true;
    for (const QString& a : args) {
        if (!first) line += QStringLiteral(", ");
        line += a;
        first = false;
    }
    log_ << line + QLatin1Char(')');
}

// ---- frames -----------------------------------------------------------------------------------

void TSoftPatternCard::FireTrigger(Programme& p, int64_t frame) {
    const int64_t g = p.step;
    // The trigger delay in frames is the 32-bit point from DSPPoke 8/9 divided by step−1. For
    // example, point 32768 with step 65537 gives 0.5 frame. A step of 1 or less gives no delay.
    const double delay = g > 1 ? double(Join16(p.point)) / double(g - 1) : 0.0;
    if (triggers_.size() >= kTriggerHistory) triggers_.erase(triggers_.begin());
    triggers_.push_back({frame, delay});
    const double whole = std::floor(delay);
    // Whole frames move the pulse to a later frame and the fraction becomes its offset. A delay of
    // 2.25 at frame 100 pulses at frame 102 with offset 0.25. The 1e9 cap keeps the cast in range.
    p.pulseFrame = frame + static_cast<int64_t>(std::min(whole, 1e9));
    p.pulseOffset = delay - whole;
    // The sink gets the delay in microseconds, truncated: 0.5 frame at 16667 µs gives 8333. The
    // delay is capped at 1e6 frames first.
    if (config_.trigger != TTriggerLine::None)
        TellSink(static_cast<int64_t>(std::min(delay, 1e6) * std::max<int32_t>(config_.frameTime, 0)));
}

void TSoftPatternCard::AdvanceFrame() {
    std::lock_guard lock(mutex_);
    Programme& p = programme_;
    // Frames are counted even while the programme holds or is blanked.
    ++p.frame;
    if (!p.running || p.blank) return;
    // The accumulator counts table entries in units of 1/65536. For tableLength 100 and step
    // 131072 (two entries a frame), the period is 6553600 and is passed after 50 frames.
    const int64_t period = std::max<int64_t>(p.tableLength, 1) * 65536;
    const bool reversal = p.mode == 4 || p.mode == 5;
    const bool onOff = !reversal && ((p.mode & 3) == 2 || (p.mode & 3) == 3);
    if (reversal) {
        if (p.accumulator >= period) {
            const int64_t wraps = p.accumulator / period;
            p.accumulator %= period;
            // Only an odd number of wraps flips the page, so two wraps within one frame cancel.
            // The accumulator is tested before the step is added, so a flip shows one frame after
            // the crossing.
            if (wraps & 1) {
                p.shown = p.shown == 1 ? 0 : 1;
                FireTrigger(p, p.frame);
            }
        }
    } else if (onOff) {
        p.accumulator %= period;
        // Page 1 shows while the accumulator is below the start value from DSPPoke 4/5, and page 0
        // shows for the rest of the period. Flag 4 in the mode fires a trigger on entering page 1,
        // and flag 8 on entering page 0.
        const int page = p.accumulator < Join16(p.start) ? 1 : 0;
        if (page != p.shown) {
            p.shown = page;
            if ((page == 1 && (p.mode & 4)) || (page == 0 && (p.mode & 8))) FireTrigger(p, p.frame);
        }
    } else {
        // Other modes leave the page as it is, and the accumulator does not advance.
        return;
    }
    // A negative step would run the programme backwards; it stands still.
    p.accumulator += std::max<int64_t>(p.step, 0);
}

// `picture` is held by the caller between frames, and the versions it holds let unchanged data go
// uncopied. Only the shown page is compared; the other page's older version makes it copy once it
// is shown.
void TSoftPatternCard::TakePicture(TCardPicture& picture) const {
    std::lock_guard lock(mutex_);
    const Programme& p = programme_;
    picture.width = config_.width;
    picture.height = config_.height;
    picture.frame = p.frame;
    picture.page = p.shown;
    picture.blank = p.blank;
    picture.running = p.running;
    // The pulse lasts exactly the frame FireTrigger chose. It inverts bit 0 of the digital output:
    // with bit 0 set, the pulse frame reads false.
    picture.triggerPulse = p.frame == p.pulseFrame;
    picture.triggerOffset = picture.triggerPulse ? p.pulseOffset : 0.0;
    picture.triggerLevel = ((p.digital & 1) != 0) != picture.triggerPulse;
    const size_t s = static_cast<size_t>(p.shown);
    picture.pageCopied = picture.pageVersion[s] != pageVersion_[s];
    if (picture.pageCopied) {
        picture.pages[s] = pages_[s].bytes;
        picture.pageVersion[s] = pageVersion_[s];
    }
    picture.paletteCopied = picture.paletteVersion != paletteVersion_;
    if (picture.paletteCopied) {
        picture.palette = palette_;
        picture.paletteVersion = paletteVersion_;
    }
}

// ---- inspection -----------------------------------------------------------------------------

TIndexPage TSoftPatternCard::Page(int page) const {
    std::lock_guard lock(mutex_);
    // A page number outside 0..kPages−1 gives an empty page rather than failing.
    return page >= 0 && page < kPages ? pages_[static_cast<size_t>(page)] : TIndexPage();
}

TLinearRGB TSoftPatternCard::PaletteEntry(int index) const {
    std::lock_guard lock(mutex_);
    // Only the low byte of `index` is used, so any int maps to a palette entry.
    return palette_[static_cast<size_t>(index & 0xFF)];
}

int TSoftPatternCard::ShownPage() const {
    std::lock_guard lock(mutex_);
    return programme_.shown;
}

bool TSoftPatternCard::Running() const {
    std::lock_guard lock(mutex_);
    return programme_.running;
}

int64_t TSoftPatternCard::Frame() const {
    std::lock_guard lock(mutex_);
    return programme_.frame;
}

std::vector<TCardTrigger> TSoftPatternCard::Triggers() const {
    std::lock_guard lock(mutex_);
    return triggers_;
}

// ---- start and probe ------------------------------------------------------------------------

int32_t TSoftPatternCard::ReadConfig(const QString& fileName, TVSGConfig& config, int32_t flags) {
    Log("ReadConfig", {fileName, N(flags)});
    // The record is reset first, so a failed read returns 0 with a default record. Only the IO
    // address is taken, and it is also kept in config_ so that Peek answers at it.
    config = TVSGConfig();
    TSoftCardConfig read;
    if (!read.Read(fileName)) return 0;
    config.IOAddress = read.ioAddress;
    config_.ioAddress = read.ioAddress;
    return 1;
}

void TSoftPatternCard::SetAddress(int32_t address) {
    Log("SetAddress", {H(address)});
    address_ = address;
}

void TSoftPatternCard::Poke(int32_t reg, int32_t value) {
    Log("Poke", {N(reg), N(value)});
    // Stored whatever the current address is; Peek masks the value to 16 bits.
    registers_[reg] = value;
}

int32_t TSoftPatternCard::Peek(int32_t reg) {
    Log("Peek", {N(reg)});
    // Only the configured address answers; register 8 reports a card of
    // the second generation.
    if (address_ != config_.ioAddress) return 0xFFFF;
    if (reg == 8) return 0;
    auto it = registers_.find(reg);
    // A register never poked reads 0.
    return it == registers_.end() ? 0 : it->second & 0xFFFF;
}

int32_t TSoftPatternCard::Initialise(const QString& fileName, int32_t options) {
    Log("Initialise", {fileName, N(options)});
    TSoftCardConfig config;
    // An unreadable file leaves the card as it was.
    if (!config.Read(fileName)) return kVsgNoConfigFile;
    ResolveScreenFacts(config);
    Open(config);
    // A presenter driving its own frames is made only when no outside clock is attached.
    if (!clock_) {
        presenter_ = std::make_unique<TPatternPresenter>(*this, TPatternPresenter::kOwnFrames);
        AttachFrameClock(*presenter_);
        clock_ = nullptr;  // a later Initialise makes its presenter afresh
        presenter_->Start();
    }
    return kVsgOk;
}

// ---- screen facts -------------------------------------------------------------------------------

int32_t TSoftPatternCard::ScreenWidth() { return open_ ? config_.width : 0; }
int32_t TSoftPatternCard::ScreenHeight() { return open_ ? config_.height : 0; }
int32_t TSoftPatternCard::ScreenLineWidth() { return open_ ? config_.pixelPitch : 0; }
int32_t TSoftPatternCard::ScreenFrameTime() { return open_ ? config_.frameTime : 0; }
// Example: a frame time of 16667 µs gives about 60 Hz.
double TSoftPatternCard::ScreenFrameRate() { return open_ ? 1e6 / config_.frameTime : 0.0; }
int32_t TSoftPatternCard::GetViewDist() { return viewDistance_; }
// Only query 12 answers (kLevels); every other query gives 0.
int32_t TSoftPatternCard::GetStatus(int32_t what) { return what == 12 ? kLevels : 0; }

void TSoftPatternCard::GSPTigaConfig(TVSGCARDCONFIG& config) {
    Log("GSPTigaConfig");
    config = TVSGCARDCONFIG();
    // The index is a byte offset divided by four, so byte 16 is word 4.
    config.Words[16 / 4] = ScreenWidth();
    config.Words[20 / 4] = ScreenHeight();
    config.Words[72 / 4] = config_.cardType;
    config.Words[80 / 4] = config_.coreVersion;
}

// ---- control ----------------------------------------------------------------------------------------

void TSoftPatternCard::SetCommand(int32_t command) {
    Log("SetCommand", {H(command)});
    std::lock_guard lock(mutex_);
    switch (static_cast<uint32_t>(command)) {
        // Run also ends blanking. Hold keeps the blank state as it is. Blank both stops and
        // blanks.
        case kRun:
            programme_.running = true;
            programme_.blank = false;
            break;
        case kHold: programme_.running = false; break;
        case kBlank:
            programme_.running = false;
            programme_.blank = true;
            break;
        default: break;
    }
}

void TSoftPatternCard::VSGSwitchScreen(int32_t mode, int32_t screens) { Log("VSGSwitchScreen", {N(mode), N(screens)}); }

int32_t TSoftPatternCard::VSGOptionNumber(int32_t option) {
    Log("VSGOptionNumber", {H(option)});
    const int32_t before = optionNumber_;
    // −1 only asks: it returns the current number without changing it.
    if (option != -1) optionNumber_ = option;
    return before;
}

void TSoftPatternCard::StopScript() { Log("StopScript"); }

void TSoftPatternCard::VSGSetDigital(int32_t value, int32_t mask) {
    Log("VSGSetDigital", {N(value), N(mask)});
    std::lock_guard lock(mutex_);
    // Only the bits in `mask` change: digital 0b10 with value 1 and mask 1 becomes 0b11.
    programme_.digital = (programme_.digital & ~mask) | (value & mask);
}

// ---- drawing ------------------------------------------------------------------------------------------

TIndexPage* TSoftPatternCard::PageAt(int32_t page) {
    // A negative page stands for the current draw page; a page of kPages or more gives null.
    if (page < 0) page = drawPage_;
    return page < kPages ? &pages_[static_cast<size_t>(page)] : nullptr;
}

void TSoftPatternCard::SetDrawPage(int32_t page, int32_t colour) {
    Log("SetDrawPage", {N(page), N(colour)});
    std::lock_guard lock(mutex_);
    if (page < 0 || page >= kPages) return;
    drawPage_ = page;
    // A negative colour selects the page without clearing it.
    if (colour >= 0) {
        pages_[static_cast<size_t>(page)].Fill(Index(colour));
        Touch(page);
    }
}

void TSoftPatternCard::SetDisplayPage(int32_t page, int32_t colour) {
    Log("SetDisplayPage", {N(page), N(colour)});
    std::lock_guard lock(mutex_);
    if (page < 0 || page >= kPages) return;
    if (colour >= 0) {
        pages_[static_cast<size_t>(page)].Fill(Index(colour));
        Touch(page);
    }
    // Showing a page ends blanking. A running programme may flip to the other page at the next
    // frame.
    programme_.shown = page;
    programme_.blank = false;
}

void TSoftPatternCard::ClearPage(int32_t page, int32_t colour) {
    Log("ClearPage", {N(page), N(colour)});
    std::lock_guard lock(mutex_);
    // A negative colour does nothing, and a negative page stands for the draw page.
    if (page >= kPages || colour < 0) return;
    if (page < 0) page = drawPage_;
    pages_[static_cast<size_t>(page)].Fill(Index(colour));
    Touch(page);
}

void TSoftPatternCard::SetDrawMode(int32_t mode) {
    Log("SetDrawMode", {H(mode)});
    drawMode_ = mode;
}

void TSoftPatternCard::SetDrawOrigin(int32_t x, int32_t y) {
    Log("SetDrawOrigin", {N(x), N(y)});
    originX_ = x;
    originY_ = y;
}

void TSoftPatternCard::SetScreenOrigin(int32_t x, int32_t y) {
    Log("SetScreenOrigin", {N(x), N(y)});
    screenX_ = x;
    screenY_ = y;
}

void TSoftPatternCard::SetForeColour(int32_t colour) {
    Log("SetForeColour", {N(colour)});
    fore_ = colour;
}

void TSoftPatternCard::SetColours(int32_t fore, int32_t back) {
    Log("SetColours", {N(fore), N(back)});
    fore_ = fore;
    back_ = back;
}

void TSoftPatternCard::SetPenSize(int32_t width, int32_t height) {
    Log("SetPenSize", {N(width), N(height)});
    penWidth_ = width;
    penHeight_ = height;
}

int32_t TSoftPatternCard::GetForeColour() { return fore_; }
int32_t TSoftPatternCard::GetBackColour() { return back_; }
int32_t TSoftPatternCard::GetDrawMode() { return drawMode_; }

namespace {
// The rectangle of a shape drawn at (x, y): centred on it in draw mode 0x40.
struct Box {
    int64_t left, top, width, height;
};
Box ShapeBox(int32_t mode, int64_t x, int64_t y, int64_t width, int64_t height) {
    // Flag 0x40 centres the shape: x=100 with width 21 gives left 90, by integer division.
    if (mode & 0x40) return {x - width / 2, y - height / 2, width, height};
    return {x, y, width, height};
}
}  // namespace

void TSoftPatternCard::DrawRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    Log("DrawRect", {N(x), N(y), N(width), N(height)});
    std::lock_guard lock(mutex_);
    // The draw origin is added in 64 bits, so a large origin cannot overflow int32_t.
    const Box b = ShapeBox(drawMode_, int64_t(x) + originX_, int64_t(y) + originY_, width, height);
    FillRect(pages_[static_cast<size_t>(drawPage_)], b.left, b.top, b.width, b.height, Index(fore_));
    Touch(drawPage_);
}

void TSoftPatternCard::DrawOval(int32_t x, int32_t y, int32_t width, int32_t height) {
    Log("DrawOval", {N(x), N(y), N(width), N(height)});
    std::lock_guard lock(mutex_);
    const Box b = ShapeBox(drawMode_, int64_t(x) + originX_, int64_t(y) + originY_, width, height);
    FillEllipse(pages_[static_cast<size_t>(drawPage_)], b.left, b.top, b.width, b.height, Index(fore_));
    Touch(drawPage_);
}

void TSoftPatternCard::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Log("DrawLine", {N(x1), N(y1), N(x2), N(y2)});
    std::lock_guard lock(mutex_);
    StampLine(pages_[static_cast<size_t>(drawPage_)], int64_t(x1) + originX_, int64_t(y1) + originY_,
              int64_t(x2) + originX_, int64_t(y2) + originY_, penWidth_, penHeight_, Index(fore_));
    Touch(drawPage_);
}

void TSoftPatternCard::DrawPieArc(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start, int32_t sweep) {
    Log("DrawPieArc", {N(x), N(y), N(width), N(height), N(start), N(sweep)});
    std::lock_guard lock(mutex_);
    const Box b = ShapeBox(drawMode_, int64_t(x) + originX_, int64_t(y) + originY_, width, height);
    FillPie(pages_[static_cast<size_t>(drawPage_)], b.left, b.top, b.width, b.height, start, sweep, Index(fore_));
    Touch(drawPage_);
}

void TSoftPatternCard::DrawQuadPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t count,
                                     const uint8_t* line) {
    // One call per row of a page: logged without the indexes.
    Log("DrawQuadPoint", {N(x1), N(y1), N(x2), N(y2), N(count)});
    std::lock_guard lock(mutex_);
    TIndexPage& page = pages_[static_cast<size_t>(drawPage_)];
    PutRow(page, int64_t(x1) + originX_, int64_t(y1) + originY_, count, line);
    // One call can write the same row at two places; when both points are equal the row is written
    // once.
    if (x2 != x1 || y2 != y1) PutRow(page, int64_t(x2) + originX_, int64_t(y2) + originY_, count, line);
    Touch(drawPage_);
}

void TSoftPatternCard::DrawGrating(int32_t x, int32_t y, int32_t width, int32_t height, double angle, double period,
                                   int32_t phase, int32_t spare1, int32_t spare2) {
    Log("DrawGrating", {N(x), N(y), N(width), N(height), R(angle), R(period), N(phase), N(spare1), N(spare2)});
    std::lock_guard lock(mutex_);
    const Box b = ShapeBox(drawMode_, int64_t(x) + originX_, int64_t(y) + originY_, width, height);
    // The grating's phase is measured from the box centre, and it draws into the ramp's palette
    // range from kRampStart over kRampLength entries.
    RampGrating(pages_[static_cast<size_t>(drawPage_)], b.left, b.top, b.width, b.height, b.left + b.width / 2.0,
                b.top + b.height / 2.0, angle, period, phase, kRampStart, kRampLength);
    Touch(drawPage_);
}

void TSoftPatternCard::ImportPicture(int32_t mode, int32_t x, int32_t y, const QString& fileName) {
    Log("ImportPicture", {N(mode), N(x), N(y), fileName});
    // Only a regular file of a picture's size is read.
    QByteArray bytes;
    QImage image;
    // The file is limited to 16 MiB. A file that is not a regular file or not a picture leaves the
    // card unchanged.
    if (ReadRegularFile(fileName, kMaxPictureBytes, &bytes, nullptr) != TFileCheck::Regular ||
        !image.loadFromData(bytes))
        return;
    // After conversion the picture's colour table becomes palette entries from 0 up, and its
    // pixels become those indexes.
    image = image.convertToFormat(QImage::Format_Indexed8);
    const QList<QRgb> table = image.colorTable();
    std::lock_guard lock(mutex_);
    // The palette holds linear levels: the picture's screen values go back
    // through the monitor's gamma.
    for (qsizetype i = 0; i < table.size() && i < kLevels; ++i) {
        const int v[3] = {qRed(table[i]), qGreen(table[i]), qBlue(table[i])};
        for (int c = 0; c < 3; ++c)
            palette_[static_cast<size_t>(i)][static_cast<size_t>(c)] = std::pow(v[c] / 255.0, config_.monitor.gamma[c]);
    }
    ++paletteVersion_;
    const Box b = ShapeBox(drawMode_, int64_t(x) + originX_, int64_t(y) + originY_, image.width(), image.height());
    TIndexPage& page = pages_[static_cast<size_t>(drawPage_)];
    // The picture is written row by row at its box, which is centred in draw mode 0x40.
    for (int row = 0; row < image.height(); ++row) PutRow(page, b.left, b.top + row, image.width(), image.constScanLine(row));
    Touch(drawPage_);
}

// ---- palette and tables ----------------------------------------------------------------------------------

void TSoftPatternCard::PaletteSelect(int32_t mode) { Log("PaletteSelect", {H(mode)}); }

void TSoftPatternCard::ClearPalette(int32_t first, int32_t last, double red, double green, double blue) {
    Log("ClearPalette", {N(first), N(last), R(red), R(green), R(blue)});
    std::lock_guard lock(mutex_);
    const double top = kLevels - 1;
    // Levels use the scale 0..kLevels−1, so a level of kLevels−1 gives 1.0. Each level is clamped
    // to 0..1.
    const TLinearRGB entry = {Clamp01(red / top), Clamp01(green / top), Clamp01(blue / top)};
    // The range is clamped to the palette, and first > last changes no entries; the version still
    // advances.
    for (int32_t i = std::max(first, 0); i <= std::min(last, kLevels - 1); ++i) palette_[static_cast<size_t>(i)] = entry;
    ++paletteVersion_;
}

int32_t TSoftPatternCard::GetTableSize(int32_t bank, int32_t table) {
    Log("GetTableSize", {H(bank), N(table)});
    return kTableSize;
}

void TSoftPatternCard::AssignTable(int32_t bank, int32_t use) { Log("AssignTable", {H(bank), N(use)}); }

void TSoftPatternCard::ReassignTable(int32_t bank, int32_t table, int32_t targetBank, int32_t use) {
    Log("ReassignTable", {H(bank), N(table), H(targetBank), N(use)});
    // Only reassignments in the spatial bank count: they pick the table whose profile the ramp
    // reads.
    if (bank == kSpatialBank) spatialTable_ = table;
}

void TSoftPatternCard::SinWaveform(int32_t bank, int32_t table) {
    Log("SinWaveform", {H(bank), N(table)});
    std::vector<double> values(kTableSize);
    // One sine cycle over kTableSize entries. It replaces any table with the same bank and number.
    for (int i = 0; i < kTableSize; ++i) values[static_cast<size_t>(i)] = std::sin(2 * std::numbers::pi * i / kTableSize);
    tables_[{bank, table}] = std::move(values);
}

void TSoftPatternCard::SquareWaveform(int32_t bank, int32_t table, int32_t start, int32_t end) {
    Log("SquareWaveform", {H(bank), N(table), N(start), N(end)});
    if (bank == kTemporalBank) {
        std::lock_guard lock(mutex_);
        // In the temporal bank, `end` also sets the programme's length: start 0 and end 50 give a
        // period of 50 entries.
        programme_.tableLength = end;
    }
    std::vector<double> values(kTableSize);
    for (int i = 0; i < kTableSize; ++i) values[static_cast<size_t>(i)] = (i >= start && i < end) ? 1.0 : -1.0;
    tables_[{bank, table}] = std::move(values);
}

void TSoftPatternCard::SetParameter(int32_t address, int32_t mode, int32_t value) {
    Log("SetParameter", {H(address), N(mode), N(value)});
    // Values are keyed by address and mode, and a later call replaces the earlier value.
    // GetParameter reads 0 for a key never set.
    parameters_[{address, mode}] = value;
}

int32_t TSoftPatternCard::GetParameter(int32_t address, int32_t mode) {
    Log("GetParameter", {H(address), N(mode)});
    return static_cast<int32_t>(Param(address, mode, 0));
}

int64_t TSoftPatternCard::Param(int32_t address, int32_t mode, int64_t fallback) const {
    auto it = parameters_.find({address, mode});
    return it == parameters_.end() ? fallback : it->second;
}

// ---- stimulus --------------------------------------------------------------------------------------------------

void TSoftPatternCard::SetViewDist(int32_t millimetres) {
    Log("SetViewDist", {N(millimetres)});
    viewDistance_ = millimetres;
}

void TSoftPatternCard::SetStimulusDefaults(TVSGSTIMULUS& record) {
    Log("SetStimulusDefaults");
    record = TVSGSTIMULUS();
    // Contrast is held in hundredths of a percent, so 10000 is full contrast.
    record.Words[VsgStimulusWord::Contrast] = 10000;
}

void TSoftPatternCard::SetSpatialFrequency(double cyclesPerDegree, TVSGSTIMULUS& record) {
    Log("SetSpatialFrequency", {R(cyclesPerDegree)});
    // Thousandths: 0.5 cycles per degree is stored as 500.
    record.Words[VsgStimulusWord::SpatialFrequency] = ClampToInt(cyclesPerDegree * 1000, 2e9);
}

void TSoftPatternCard::SetSpatialPhase(double degrees, TVSGSTIMULUS& record) {
    Log("SetSpatialPhase", {R(degrees)});
    record.Words[VsgStimulusWord::SpatialPhase] = ClampToInt(degrees * 1000, 2e9);
}

void TSoftPatternCard::SetContrast(double percent, TVSGSTIMULUS& record) {
    Log("SetContrast", {R(percent)});
    // 50% is stored as 5000. Values beyond ±100% are capped at ±10000.
    record.Words[VsgStimulusWord::Contrast] = ClampToInt(percent * 100, 10000);
}

bool TSoftPatternCard::ToRGB(const TVSGTRIVAL& colour, TLinearRGB& rgb) const {
    if (!convert_) return false;
    TVSGTRIVAL out{};
    // The colour is converted from the current colour space. A converter error or a non-finite
    // component fails the call. Otherwise each component is clamped to 0..1.
    if (convert_(colourSpace_, colour, kVsgSpaceRGB, out, false) != 0) return false;
    for (int c = 0; c < 3; ++c) {
        if (!std::isfinite(out[static_cast<size_t>(c)])) return false;
        rgb[static_cast<size_t>(c)] = Clamp01(out[static_cast<size_t>(c)]);
    }
    return true;
}

void TSoftPatternCard::WriteLevels(const TLinearRGB& rgb, TVSGSTIMULUS& record, int first) {
    // Three consecutive words from `first`: a level of 0.5 is stored as 0.5·(kLevels−1), rounded.
    for (int c = 0; c < 3; ++c)
        record.Words[static_cast<size_t>(first + c)] =
            static_cast<int32_t>(std::nearbyint(Clamp01(rgb[static_cast<size_t>(c)]) * (kLevels - 1)));
}

void TSoftPatternCard::SetBackgroundColour(double luminance, double x, double y, TVSGSTIMULUS& record) {
    Log("SetBackgroundColour", {R(luminance), R(x), R(y)});
    TLinearRGB rgb{};
    // The triple is given as (x, y, luminance). A colour that cannot be converted writes black.
    if (!ToRGB({x, y, luminance}, rgb)) rgb = TLinearRGB{};
    WriteLevels(rgb, record, VsgStimulusWord::BackgroundRed);
}

void TSoftPatternCard::SetFixationColour(double luminance, double x, double y, TVSGSTIMULUS& record) {
    Log("SetFixationColour", {R(luminance), R(x), R(y)});
    TLinearRGB rgb{};
    if (!ToRGB({x, y, luminance}, rgb)) rgb = TLinearRGB{};
    WriteLevels(rgb, record, VsgStimulusWord::FixationRed);
}

int32_t TSoftPatternCard::StimulusVector(const TVSGTRIVAL& colour1, const TVSGTRIVAL& colour2, int32_t flags) {
    Log("StimulusVector", {R(colour1[0]), R(colour1[1]), R(colour1[2]), R(colour2[0]), R(colour2[1]), R(colour2[2]),
                           N(flags)});
    TLinearRGB a{}, b{};
    // A colour the monitor cannot show leaves the vector as it was.
    if (!ToRGB(colour1, a) || !ToRGB(colour2, b)) return 1;
    std::lock_guard lock(mutex_);
    vector1_ = a;
    vector2_ = b;
    return 0;
}

// Called with mutex_ held. Each entry is mean ± k·profile·half. With red 0.8 and 0.2 at 50%
// contrast, profile 1 gives 0.65 and profile −1 gives 0.35. At 100% contrast the two entries are
// the vector's own colours.
void TSoftPatternCard::LoadPatternEntries(double contrast) {
    const double k = contrast / 100;
    TLinearRGB mean{}, half{};
    for (size_t c = 0; c < 3; ++c) {
        mean[c] = (vector1_[c] + vector2_[c]) / 2;
        half[c] = (vector1_[c] - vector2_[c]) / 2;
    }
    auto entry = [&](double profile) {
        TLinearRGB e{};
        for (size_t c = 0; c < 3; ++c) e[c] = Clamp01(mean[c] + k * profile * half[c]);
        return e;
    };
    // Mode 7 of the two pattern addresses names the palette entries, defaulting to 1 and 2. Only
    // the low byte of each is used.
    const int64_t first = Param(kPatternFirst, 7, 1);
    const int64_t second = Param(kPatternSecond, 7, 2);
    if (first != 0) {
        palette_[static_cast<size_t>(first & 0xFF)] = entry(1);
        palette_[static_cast<size_t>(second & 0xFF)] = entry(-1);
        return;
    }
    // A ramp: the profile of the assigned spatial table across one cycle.
    const auto table = tables_.find({kSpatialBank, spatialTable_});
    const int64_t start = std::clamp<int64_t>(second, 0, kLevels - 1);
    // The ramp fills kRampLength entries from `start` and stops at the palette's end. Entry i
    // samples the table at i·kTableSize/kRampLength, or a sine when no table is assigned.
    for (int64_t i = 0; i < kRampLength && start + i < kLevels; ++i) {
        const size_t at = static_cast<size_t>(i * kTableSize / kRampLength);
        const double profile = table != tables_.end() ? table->second[at]
                                                       : std::sin(2 * std::numbers::pi * double(i) / kRampLength);
        palette_[static_cast<size_t>(start + i)] = entry(profile);
    }
}

void TSoftPatternCard::LoadStimulus(int32_t entries, int32_t mode, const TVSGSTIMULUS& record) {
    Log("LoadStimulus", {N(entries), N(mode)});
    std::lock_guard lock(mutex_);
    // The record's contrast in hundredths of a percent is turned into a percentage: 10000 gives
    // 100.
    LoadPatternEntries(record.Words[VsgStimulusWord::Contrast] / 100.0);
    const double top = kLevels - 1;
    // These fixed entries are written after the pattern entries, so a pattern or ramp index that
    // lands on 0, 253 or 255 is overwritten. Entry 253 comes from words 0–2 and entry 255 from
    // words 6–8, each divided by kLevels−1.
    palette_[0] = TLinearRGB{};
    palette_[253] = {Clamp01(record.Words[0] / top), Clamp01(record.Words[1] / top), Clamp01(record.Words[2] / top)};
    palette_[255] = {Clamp01(record.Words[6] / top), Clamp01(record.Words[7] / top), Clamp01(record.Words[8] / top)};
    ++paletteVersion_;
    programme_.step = record.Words[VsgStimulusWord::TemporalStep];
    // The programme restarts at phase 0. A pending pulse is dropped and the trigger history is
    // emptied.
    programme_.accumulator = 0;
    programme_.pulseFrame = -1;
    triggers_.clear();
}

void TSoftPatternCard::SetColourSpace(int32_t space) {
    Log("SetColourSpace", {N(space)});
    colourSpace_ = space;
}

int32_t TSoftPatternCard::Space2Space(int32_t fromSpace, const TVSGTRIVAL& in, int32_t toSpace, TVSGTRIVAL& out,
                                      int32_t flag) {
    Log("Space2Space", {N(fromSpace), R(in[0]), R(in[1]), R(in[2]), N(toSpace), N(flag)});
    // Without a converter the call fails with 1; any nonzero flag asks the converter for its
    // flagged conversion.
    if (!convert_) return 1;
    return convert_(fromSpace, in, toSpace, out, flag != 0);
}

// ---- card memory ----------------------------------------------------------------------------------------------------

int32_t TSoftPatternCard::GSPPeek(uint32_t address) {
    Log("GSPPeek", {H(address)});
    switch (address) {
        case kRampStartAddress: return kRampStart;
        // The trigger point counts from the start of the frame: the sync
        // lines are 0, and a frame has as many lines as the page (made even).
        case kSyncStartAddress:
        case kSyncEndAddress: return 0;
        // The line count is rounded up to an even number: 601 gives 602, and 600 stays 600.
        case kFrameLinesAddress: return (ScreenHeight() + 1) & 0xFFFE;
        default: return 0;
    }
}

void TSoftPatternCard::GSPSync() { Log("GSPSync"); }

void TSoftPatternCard::DSPPoke(int32_t address, int32_t value) {
    Log("DSPPoke", {N(address), N(value)});
    std::lock_guard lock(mutex_);
    Programme& p = programme_;
    switch (address) {
        // Address 4 takes the low 16 bits of the start value and address 5 the high 16 bits (see
        // Join16). The trigger point uses addresses 8 and 9 the same way. Other addresses are
        // ignored.
        case 4: p.start[0] = value; break;
        case 5: p.start[1] = value; break;
        case 6: p.mode = value; break;
        case 8: p.point[0] = value; break;
        case 9: p.point[1] = value; break;
        default: break;
    }
}

void InstallSoftPatternCard(TSoftPatternCard::ColourFactory colours) {
    // The new card passes to SetPatternCard as a unique_ptr, so ownership moves with it.
    SetPatternCard(std::make_unique<TSoftPatternCard>(std::move(colours)));
}
