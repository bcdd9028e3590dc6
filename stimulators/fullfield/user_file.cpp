#include "stimulators/fullfield/full_field_state.h"

#include "core/conversions.h"
#include "core/date_time.h"
#include "core/math_parser.h"
#include "core/message_hook.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "hardware/io_card.h"
#include "platform/regular_file.h"
#include "stimulators/fullfield/led_luminance.h"
#include "stimulators/fullfield/user_file_text.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
constexpr int kWarning = 48;
// Limits on what a user file may ask for: copies made by REPEAT$ over the
// whole file, the length of a block line and the size of the file.
constexpr int kMaxCopies = 100000;
constexpr int kMaxBlockLine = 4096;
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
// A block whose MS$ asks for less than 1 ms (0 stands for 1), or for more
// than a step's 32-bit duration holds.
constexpr int kDurationError = 4;
constexpr int kDurationTooLong = 5;
// A block asking for light the head cannot make (TCannotMake).
constexpr int kCannotMake = 6;
constexpr double kBeyondFullDrive = 65536.0 / 65535.0;
// The lights of a head: the LEDs by their index, then the xenon tube.
constexpr int kXenonLight = 4;
const char* const kLightNames[5] = {"Red", "Green", "Blue", "Amber", "Xenon"};
// Why a block's light cannot be made.
enum class TCannotMakeWhy {
    // An LED drive (its values with the background it adds) or a xenon
    // level above full drive as the console's 16-bit word holds it (so that
    // a drive a rounding above 1 still passes); `drive` is what it needs
    // (1 = full drive).
    Beyond,
    // A luminance or flash energy of a light the head has no calibration for.
    Uncalibrated,
    // A flash energy of the second head, whose energies come from the first
    // head's calibrated flash, which is not there.
    FirstHeadUncalibrated,
    // A light the head does not have (HeadHasLight).
    Missing,
    // A level below 0.
    Negative,
    // A raw xenon level by FLAGS$ 8 or 16, which the upload plays as a flash
    // energy.
    RawAsEnergy,
};

struct TCannotMake {
    int light = -1;
    TCannotMakeWhy why = TCannotMakeWhy::Beyond;
    double drive = 0;
};

// A number (not negative) in plain digits, the thousands separated by ',':
// six significant digits, or the whole part when it has more.
QString PlainDigits(double x) {
    const int whole = static_cast<int>(QString::number(std::floor(x), 'f', 0).size());
    QString text = QString::number(x, 'f', std::max(0, 6 - whole));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0) point = text.size();
    for (qsizetype i = point - 3; i > 0; i -= 3) text.insert(i, QLatin1Char(','));
    return text;
}

// A drive needing this percentage of full drive or more is told as needing
// more than it: its further digits say nothing.
constexpr double kLargestPercent = 1e15;

QString CannotMakeText(const TCannotMake& c, int head, const QString& block) {
    const QString what = QStringLiteral("%1 of stimulator %2 in user file ")
                             .arg(QLatin1String(kLightNames[c.light]))
                             .arg(head + 1) +
                         block;
    switch (c.why) {
    case TCannotMakeWhy::Uncalibrated:
        return what + QStringLiteral(" cannot be produced: there is no calibration for it");
    case TCannotMakeWhy::FirstHeadUncalibrated:
        return what + QStringLiteral(" cannot be produced: stimulator 1 has no xenon calibration, and its "
                                     "calibration serves both stimulators");
    case TCannotMakeWhy::Missing:
        return what + (c.light == kXenonLight ? QStringLiteral(" cannot be produced: the stimulator has no xenon tube")
                                              : QStringLiteral(" cannot be produced: the stimulator has no %1 LED")
                                                    .arg(QString::fromLatin1(kLightNames[c.light]).toLower()));
    case TCannotMakeWhy::Negative:
        return what + QStringLiteral(" cannot be produced: it is below 0");
    case TCannotMakeWhy::RawAsEnergy:
        return what + QStringLiteral(" is a raw level by its FLAGS$ 8 or 16, which the stimulator plays as a flash "
                                     "energy: a raw level needs FLAGS$ 1, 2 or 4");
    case TCannotMakeWhy::Beyond:
        break;
    }
    const double percent = c.drive * 100;
    const QString needs = percent < kLargestPercent
                              ? PlainDigits(percent)
                              : QStringLiteral("more than ") + PlainDigits(kLargestPercent);
    return what + QStringLiteral(" needs ") + needs +
           QStringLiteral("% of full drive, beyond what the stimulator can produce");
}

// A file whose reading has taken this long shows a progress message,
// refreshed as often.
constexpr int64_t kProgressAfterMs = 200;
constexpr int64_t kProgressEveryMs = 100;
// Blocks read between two looks at the clock.
constexpr int kProgressBlocks = 64;

// A copy of a block line (kept after the variables went in) and what "%0"
// stands for in it.
struct TBlockCopy {
    int source = 0;
    double zero = 0;
};

double Clamp01(double v) {
    if (!(v > 0)) return 0;
    return v > 1 ? 1 : v;
}

// The step keywords, in the order a block is read.
enum TKeyword : int { kFlags, kColor, kCieX, kCieY, kLum, kRed, kGreen, kBlue, kAmber, kXenon, kMs, kKeywords };
const char* const kKeywordNames[kKeywords] = {"FLAGS$", "COLOR$", "CIEX$", "CIEY$", "LUM$", "RED$",
                                              "GREEN$", "BLUE$", "AMBER$", "XENON$", "MS$"};

bool HoldsZeroMarker(const QString& token) {
    return token.contains(QLatin1String("%0")) || token.contains(QLatin1String("&0"));
}

// A block line as every copy of it is read: where each keyword stands, its
// value and whether that value holds "%0". The loop value is a number: going
// in, it never makes or moves a token, nor makes a keyword.
struct TBlockLine {
    TBlockLine(const QString& text, QChar delimiter) {
        const QStringList tokens = UserFileTokens(text, delimiter);
        block = StartsWithBlock(tokens);
        for (int k = 0; k < kKeywords; ++k) {
            at[k] = FindUserKeyword(tokens, QLatin1String(kKeywordNames[k]), 1);
            value[k] = UserKeywordValue(tokens, at[k]);
            marked[k] = HoldsZeroMarker(value[k]);
            anyMarked = anyMarked || marked[k];
        }
    }

    // Whether a line's copies fill steps: its first token is BLOCK.
    static bool StartsWithBlock(const QStringList& tokens) {
        return !tokens.isEmpty() && tokens[0].compare(QLatin1String("BLOCK"), Qt::CaseInsensitive) == 0;
    }

    bool block = false;
    bool anyMarked = false;
    int at[kKeywords];
    QString value[kKeywords];
    bool marked[kKeywords];
};

// Numbers that the first head's pass read from the copies' texts and that
// the second head reads alike: texts without ':' in which no colour was
// named, so that the text alone gives the number. Kept by step.
class TCopyNumbers {
public:
    void BeginStep(size_t step) {
        if (starts_.size() <= step) starts_.resize(step + 1, static_cast<uint32_t>(values_.size()));
    }
    void Put(int keyword, double value) {
        keywords_.push_back(static_cast<uint8_t>(keyword));
        values_.push_back(value);
    }
    bool Find(size_t step, int keyword, double& value) const {
        if (step >= starts_.size()) return false;
        const size_t end = step + 1 < starts_.size() ? starts_[step + 1] : values_.size();
        for (size_t i = starts_[step]; i < end; ++i) {
            if (keywords_[i] != keyword) continue;
            value = values_[i];
            return true;
        }
        return false;
    }

private:
    std::vector<uint32_t> starts_;
    std::vector<uint8_t> keywords_;
    std::vector<double> values_;
};

// Interprets the block copies for one head into the steps.
class TUserFilePass {
public:
    // `lookups` counts the colour names the evaluator looked up; `numbers`
    // is written by the first head's pass and read by the second's.
    // `selectors`, when both heads are read, gathers each step's xenon
    // range selector of each head (the first head's in the low four bits).
    TUserFilePass(TFullFieldState& state, TMathParser& evaluator, const int& lookups, TCopyNumbers* numbers,
                  std::vector<uint8_t>* selectors, int head, bool bgPhotopic, double bgIntensity, double bgX,
                  double bgY, const QString& bgName)
        : s_(state), e_(evaluator), lookups_(lookups), numbers_(numbers), selectors_(selectors), head_(head),
          bgPhotopic_(bgPhotopic),
          bgIntensity_(bgIntensity), bgX_(bgX), bgY_(bgY), bgName_(bgName), bgText_(FormatGeneral(bgIntensity)),
          bgLum_(TextToFloatDef(bgText_, 0)), record_(state.Head(head).record) {}

    // Fills step number `index` from a copy of the line, "%0" standing for
    // `zero`; -1, the gamut error 0..3, kDurationError, kDurationTooLong or
    // kCannotMake.
    int Fill(const TBlockLine& line, double zero, size_t index, TStimulusStep& step);
    // After kCannotMake: which light and why.
    const TCannotMake& CannotMake() const { return cannotMake_; }
    // The COLOR$ name of the last step filled that the colour list lacks
    // (the step plays the list's first colour), taken once; empty when none.
    QString TakeUnlisted() { return std::exchange(unlisted_, QString()); }

private:
    // A value that every copy of the line shares, evaluated once for each
    // lookup mode.
    struct TShared {
        bool evaluated = false;
        bool read = false;
        int flags = 0;
        TUserValue value;
        double number = 0;
    };

    bool Present(int keyword) const { return line_->at[keyword] >= 0; }
    // The text that "%B" and "&B" stand for in a keyword's value, if any.
    const QString* BackgroundFor(int keyword) const {
        if (keyword == kColor || keyword == kCieX || keyword == kCieY) return &bgName_;
        return keyword == kLum ? &bgText_ : nullptr;
    }
    static QString WithBackground(const QString& value, const QString* background) {
        return background ? ReplaceAllText(value, QStringLiteral("%B"), QStringLiteral("&B"), *background) : value;
    }
    // Whether the part of a keyword's value that this head reads changes
    // from copy to copy. A part without '%' and '&' is taken whole from the
    // line when the texts that go in before it hold no ':'.
    bool Varies(int keyword) const {
        if (!line_->marked[keyword]) return false;
        const QStringView value = line_->value[keyword];
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon < 0) return true;
        const QStringView part = head_ == 0 ? value.left(colon) : value.mid(colon + 1);
        if (part.contains(QLatin1Char('%')) || part.contains(QLatin1Char('&'))) return true;
        const QString* background = BackgroundFor(keyword);
        return head_ == 1 && background && background->contains(QLatin1Char(':'));
    }
    // The value of this copy, "%0" and "&0" replaced, in copy_; then the
    // background markers.
    QStringView CopyValue(int keyword) {
        ReplaceMarker(line_->value[keyword], u'%', u'0', zero_, marks_);
        ReplaceMarker(marks_, u'&', u'0', zero_, copy_);
        // Only a text with a marker's first character can change.
        const QString* background = BackgroundFor(keyword);
        if (background && (copy_.contains(QLatin1Char('%')) || copy_.contains(QLatin1Char('&'))))
            copy_ = WithBackground(copy_, background);
        return copy_;
    }
    TShared& Shared(int keyword) {
        TShared& c = shared_[keyword][(e_.Flags >> 8) & 3];
        if (!c.evaluated || c.flags != e_.Flags) {
            c = TShared{};
            c.evaluated = true;
            c.flags = e_.Flags;
            c.value = EvaluateUserValue(head_, e_, WithBackground(line_->value[keyword], BackgroundFor(keyword)));
        }
        return c;
    }
    // The keyword's value evaluated.
    TUserValue Value(int keyword) {
        if (!varies_[keyword]) return Shared(keyword).value;
        return EvaluateUserValue(head_, e_, CopyValue(keyword).toString());
    }
    QString Text(int keyword) { return Value(keyword).text; }
    // The keyword's value evaluated, as the number it stands for
    // (UserValueNumber).
    double Number(int keyword) {
        if (varies_[keyword]) return CopyNumber(keyword);
        TShared& c = Shared(keyword);
        if (!c.read) {
            c.number = UserValueNumber(c.value);
            c.read = true;
        }
        return c.number;
    }
    int Refuse(int light, TCannotMakeWhy why, double drive = 0) {
        cannotMake_ = {light, why, drive};
        return kCannotMake;
    }
    // Whether a value asks for a light the head does not have (-0 asks
    // for none).
    bool Lacks(int light, double value) const { return value != 0 && !HeadHasLight(record_, light); }
    // A light's drive as it will be sent: none of a light the head does not
    // have, none below 0 (which would play dark), none beyond full drive.
    // kCannotMake or -1.
    int JudgeDrive(int light, double drive) {
        if (Lacks(light, drive)) return Refuse(light, TCannotMakeWhy::Missing);
        if (drive < 0) return Refuse(light, TCannotMakeWhy::Negative);
        if (!(drive < kBeyondFullDrive)) return Refuse(light, TCannotMakeWhy::Beyond, drive);
        return -1;
    }
    double CopyNumber(int keyword) {
        double number = 0;
        if (head_ == 1 && numbers_ && numbers_->Find(index_, keyword, number)) return number;
        const QStringView text = CopyValue(keyword);
        const int lookups = lookups_;
        number = EvaluateUserNumber(head_, e_, text, scratch_);
        if (head_ == 0 && numbers_ && lookups == lookups_ && !text.contains(QLatin1Char(':')))
            numbers_->Put(keyword, number);
        return number;
    }
    int Background(int largest, TLevels& out) {
        return s_.ColorToDriveLevels(head_, bgPhotopic_, false, largest, bgX_, bgY_, bgIntensity_, 0, out);
    }

    TFullFieldState& s_;
    TMathParser& e_;
    const int& lookups_;
    TCopyNumbers* numbers_;
    std::vector<uint8_t>* selectors_;
    int head_;
    bool bgPhotopic_;
    double bgIntensity_, bgX_, bgY_;
    QString bgName_, bgText_;
    double bgLum_;  // the background intensity as its text reads
    const TCalibrationRecord& record_;
    const TBlockLine* line_ = nullptr;
    size_t index_ = 0;
    bool varies_[kKeywords] = {};
    // The shared values of line_, by keyword and lookup mode.
    TShared shared_[kKeywords][3];
    // Texts of the copy being read, their storage reused.
    QString zero_, marks_, copy_, scratch_;
    TCannotMake cannotMake_;
    QString unlisted_;
};

int TUserFilePass::Fill(const TBlockLine& line, double zero, size_t index, TStimulusStep& step) {
    if (line_ != &line) {
        line_ = &line;
        for (int k = 0; k < kKeywords; ++k) varies_[k] = Varies(k);
        for (auto& modes : shared_)
            for (TShared& c : modes) c = TShared{};
    }
    index_ = index;
    if (head_ == 0 && numbers_) numbers_->BeginStep(index);
    if (line.anyMarked) SetUserNumberText(zero_, zero);
    const int32_t dimBit = head_ == 0 ? 0x400 : 0x800;
    const int32_t otherDimBit = head_ == 0 ? 0x800 : 0x400;
    bool photopic = true, colourMode = true, addBackground = false, ledLuminance = false, brightOnly = false;
    double x = 0, y = 0, lum = 0;
    double led[4] = {0, 0, 0, 0};
    // This head's flags: its xenon is judged and sent by them.
    int32_t flags = 0;

    if (Present(kFlags)) {
        flags = TextToIntDef(Text(kFlags), 0);
        // The other head's range bit belongs to that head's pass.
        step.flags |= (flags & 0xFFF) & ~otherDimBit;
        photopic = !(flags & 0x2000);
        addBackground = flags & 0x4000;
        ledLuminance = flags & 0x10000;
        brightOnly = flags & 0x20000;
    }
    if (Present(kColor)) {
        const QString name = Text(kColor);
        const int index = s_.FindColor(name);
        if (index < 0) unlisted_ = name;
        const TLEDCOLOR& c = s_.ColorItem(std::max(index, 0));
        x = TextToFloatDef(c.x, 0);
        y = TextToFloatDef(c.y, 0);
        lum = bgLum_;
    }
    if (Present(kCieX)) {
        e_.Flags = 0x100 | head_;
        x = Number(kCieX);
    }
    if (Present(kCieY)) {
        e_.Flags = 0x200 | head_;
        y = Number(kCieY);
    }
    if (Present(kLum)) lum = Number(kLum);
    for (int k = 0; k < 4; ++k) {
        if (!Present(kRed + k)) continue;
        colourMode = false;
        led[k] = Number(kRed + k);
        if (Lacks(k, led[k])) return Refuse(k, TCannotMakeWhy::Missing);
    }

    const int largest = brightOnly ? kRangeBright : kRangeDim;
    TLevels level{}, bg{};
    bool dim = false;
    if (colourMode) {
        int rs = s_.ColorToDriveLevels(head_, photopic, false, largest, x, y, lum, 0, level);
        auto redoStep = [&](int k) { rs = s_.ColorToDriveLevels(head_, photopic, false, k, x, y, lum, 0, level); };
        if (rs < kRangeBright || rs > kRangeLow) return 0;
        if (addBackground) {
            int rb = Background(largest, bg);
            if (rb < kRangeBright || rb > kRangeLow) return 1;
            if (rs != rb) {
                if (rb < rs)
                    redoStep(rb);
                else
                    rb = Background(rs, bg);
            }
            if (rs != rb || rs < 0 || rb < 0) return 2;
            bool above = false;
            for (int k = 0; k < 4; ++k) above = above || level[k] + bg[k] > 1;
            if (above && rs != kRangeBright) {
                redoStep(kRangeBright);
                rb = Background(kRangeBright, bg);
                if (rs != kRangeBright || rb != kRangeBright) return 3;
            }
        }
        dim = rs == kRangeDim;
    } else {
        const double* value = led;
        double luminance[4];
        // The levels of the luminances on a range: a luminance asked of an
        // LED without one there (a head without that LED, or never
        // calibrated for it) cannot be made, rather than played dark.
        auto fromLuminance = [&](bool onDim) {
            for (int k = 0; k < 4; ++k) {
                if (luminance[k] > 0 && !LedHasLuminance(record_, k, photopic, onDim)) return k;
                level[k] = LedLevelFromLuminance(record_, k, luminance[k], photopic, onDim);
            }
            dim = onDim;
            return -1;
        };
        if (ledLuminance) {
            std::copy(value, value + 4, luminance);
            const int none = fromLuminance(
                FitsDimRange(record_, value[0], value[1], value[2], value[3], photopic) && !brightOnly);
            if (none >= 0) return Refuse(none, TCannotMakeWhy::Uncalibrated);
        } else {
            dim = step.flags & dimBit;
            for (int k = 0; k < 4; ++k) {
                level[k] = value[k];
                luminance[k] = LedLuminanceValue(record_, k, dim, photopic, value[k]);
            }
        }
        if (addBackground) {
            const int rb = Background(largest, bg);
            if (rb < kRangeBright || rb > kRangeLow) return 1;
            const int rs = dim ? kRangeDim : kRangeBright;
            if (rs != rb) {
                if (rb != kRangeBright)
                    Background(rs, bg);
                else if (const int none = fromLuminance(false); none >= 0)
                    return Refuse(none, TCannotMakeWhy::Uncalibrated);
            }
            bool above = false;
            for (int k = 0; k < 4; ++k) above = above || level[k] + bg[k] > 1;
            if (above) {
                if (!dim) return 3;
                if (const int none = fromLuminance(false); none >= 0)
                    return Refuse(none, TCannotMakeWhy::Uncalibrated);
                Background(kRangeBright, bg);
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        const double drive = level[k] + bg[k];
        if (const int error = JudgeDrive(k, drive); error >= 0) return error;
        step.levels[2 * k + head_] = Clamp01(drive);
    }
    if (dim)
        step.flags |= dimBit;
    else
        step.flags &= ~dimBit;

    if (selectors_) (*selectors_)[index] |= static_cast<uint8_t>(XenonRangeSelector(flags) << (4 * head_));
    if (Present(kXenon)) {
        const double value = Number(kXenon);
        if (Lacks(kXenonLight, value)) return Refuse(kXenonLight, TCannotMakeWhy::Missing);
        if (value < 0) return Refuse(kXenonLight, TCannotMakeWhy::Negative);
        double xenon = value;
        // Judged as the upload will send it.
        if (!StepXenonIsPlain(flags)) {
            // The file means a raw level (the bits the drive conversion
            // takes for one), but only the range selector among them
            // reaches the console, which plays an energy.
            if (XenonDriveIsPlain(flags) && value != 0) return Refuse(kXenonLight, TCannotMakeWhy::RawAsEnergy);
            // An energy: of the first head's calibrated flash, which both
            // heads take.
            if (value > 0 && !(s_.Head(0).xenonPhotopic > 0))
                return Refuse(kXenonLight, head_ == 0 ? TCannotMakeWhy::Uncalibrated
                                                      : TCannotMakeWhy::FirstHeadUncalibrated);
            TLevels tube{};
            s_.ColorToDriveLevels(head_, true, false, kRangeBright, kColorXenon, kColorXenon,
                                  s_.EnergyToLuminance(value), 0, tube);
            xenon = tube[4];
        }
        if (const int error = JudgeDrive(kXenonLight, xenon); error >= 0) return error;
        (head_ == 0 ? step.xenonA : step.xenonB) = xenon;
        step.flags |= 0x8000;
    }
    if (Present(kMs)) {
        const TUserValue value = Value(kMs);
        // Past the largest real, as its number stands, not as its text "INF".
        if (const double number = UserValueNumber(value); std::isinf(number))
            return number < 0 ? kDurationError : kDurationTooLong;
        const QString& text = value.text;
        double ms = 0;
        if (!TextToIntOrReal(text, step.duration, ms)) {
            // A number with a fraction ("16.7", or "%0*8.35") plays the
            // nearest millisecond; one past 32 bits is refused as it is;
            // not a number: 1 ms.
            if (ms < 0) return kDurationError;
            // Held to 32 bits before it is rounded (halves to even).
            if (ms >= std::numeric_limits<int32_t>::max() + 0.5) return kDurationTooLong;
            step.duration = std::isnan(ms) ? 1 : static_cast<int32_t>(RoundHalfEven(ms));
        }
        if (step.duration < 0) return kDurationError;
        if (step.duration == 0) step.duration = 1;
    }
    return -1;
}

// The progress message of a file that takes long to read: shown on the
// display once the reading has taken kProgressAfterMs, its block number
// refreshed every kProgressEveryMs, closed when the reading ends, whichever
// way it ends.
class TUserFileProgress {
public:
    TUserFileProgress(TFullFieldDisplay* display, const QString& fileName)
        : display_(display), fileName_(fileName), last_(TickCount()) {}
    ~TUserFileProgress() { Close(); }
    TUserFileProgress(const TUserFileProgress&) = delete;
    TUserFileProgress& operator=(const TUserFileProgress&) = delete;

    // Block number `block` is being read.
    void At(int block) {
        if (!display_ || ++blocks_ % kProgressBlocks != 0) return;
        const int64_t now = TickCount();
        if (now - last_ < (shown_ ? kProgressEveryMs : kProgressAfterMs)) return;
        last_ = now;
        const QString text = QStringLiteral("Reading user stimulus file %1 ... block %2").arg(fileName_).arg(block);
        if (shown_) {
            display_->SetProgressText(text);
        } else {
            display_->ShowProgress(text);
            shown_ = true;
        }
    }
    void Close() {
        if (shown_) display_->CloseProgress();
        shown_ = false;
    }

private:
    TFullFieldDisplay* display_;
    QString fileName_;
    int64_t last_;
    int blocks_ = 0;
    bool shown_ = false;
};

// Why a block line's copies cannot be made: what the refusal names and why.
struct TCopiesRefused {
    QString subject;
    QString why;
};

// The copies a block line gives; false, with why, when a repetition value
// is past the largest number or the file's copies would pass the limit.
bool CountCopies(const QStringList& tokens, TMathParser& evaluator, int sourceIndex, std::vector<TBlockCopy>& copies,
                 TCopiesRefused& refused) {
    double values[3] = {0, 1, 0};  // start, end, step
    const char* const keywords[3] = {"REPEAT$", "UNTIL$", "INC$"};
    if (tokens.join(QLatin1Char(' ')).contains(QLatin1String("UNTIL$"), Qt::CaseInsensitive)) {
        for (int k = 0; k < 3; ++k) {
            const int i = FindUserKeyword(tokens, QLatin1String(keywords[k]), 1);
            if (i >= 0) values[k] = EvaluateUserValue(0, evaluator, UserKeywordValue(tokens, i)).number;
            if (!std::isfinite(values[k])) {
                refused = {QLatin1String(keywords[k]), QStringLiteral("is past the largest number")};
                return false;
            }
        }
    }
    const auto full = [&] {
        if (copies.size() < static_cast<size_t>(kMaxCopies)) return false;
        refused = {QStringLiteral("Steps"),
                   QStringLiteral("go past %1, the most a user file may have").arg(PlainDigits(kMaxCopies))};
        return true;
    };
    const double start = values[0], end = values[1], inc = values[2];
    if (inc == 0) {
        if (full()) return false;
        copies.push_back({sourceIndex, static_cast<double>(copies.size())});
        return true;
    }
    // Counted without keeping anything beyond the limit: a step too small to
    // move the value runs into the limit instead of on for ever.
    for (double v = start; inc > 0 ? v <= end : v >= end; v += inc) {
        if (full()) return false;
        copies.push_back({sourceIndex, v});
    }
    return true;
}
}  // namespace

void TFullFieldState::LookupUserColor(int mode, const QString& name, double& value, bool& found) {
    found = false;
    if (!(mode & 0x300)) return;
    for (const TLEDCOLOR& c : colors_) {
        if (c.name.compare(name, Qt::CaseInsensitive) != 0) continue;
        TColor colour = {TextToFloatDef(c.x, 0), TextToFloatDef(c.y, 0), 0, 0};
        ResolveColorCode(mode & 1, kRangeBright, colour);
        value = (mode & 0x100) ? colour[0] : colour[1];
        found = true;
    }
}

int TFullFieldState::LoadUserFile(int output, const QString& fileName, bool backgroundPhotopic,
                                  double backgroundIntensity, const QString& backgroundY, const QString& backgroundX,
                                  const QString& backgroundName, const QString& variable4, const QString& variable3,
                                  const QString& variable2, const QString& variable1) {
    StopStreaming();
    bool local = true;
    QString path;
    try {
        path = UserFilePath(fileName, &local);
    } catch (const ETAMRIXERROR& e) {
        ShowMessageBox(QString(), QStringLiteral("User file ") + e.Message(), kWarning);
        return 0;
    }
    if (!local) {
        ShowMessageBox(QString(), QStringLiteral("User file %1: a path with a drive letter cannot be used").arg(path),
                       kWarning);
        return 0;
    }
    const QString readError = QStringLiteral("Error in reading user file ") + path;
    // Only a regular file is read: something else at its name (a pipe, a
    // device, a folder) is said for what it is, and not opened.
    QByteArray bytes;
    QString why;
    switch (ReadRegularFile(path, kMaxFileBytes, &bytes, &why)) {
        case TFileCheck::Regular: break;
        case TFileCheck::Missing:
            ShowMessageBox(QString(), QStringLiteral("User file not found - ") + path, kWarning);
            return 0;
        case TFileCheck::Refused:
            ShowMessageBox(QString(), QStringLiteral("User file %1: %2").arg(path, why), kWarning);
            return 0;
        case TFileCheck::Unreadable:
            ShowMessageBox(QString(), readError, kWarning);
            return 0;
    }
    const QStringList lines = UserFileLines(FromWin1252(bytes));

    TMathParser evaluator;
    int lookups = 0;
    evaluator.OnGetVar = [this, &lookups](TMathParser*, const QString& name, TMathParser::TExtended& value,
                                          bool& found, int flags) {
        ++lookups;
        double v = 0;
        LookupUserColor(flags, name, v, found);
        if (found) value = v;
    };

    TUserFileProgress progress(display, QFileInfo(path).fileName());
    // The reading stops with a message; no progress message stays over it.
    auto refuse = [&progress](const QString& text) {
        progress.Close();
        ShowMessageBox(QString(), text, kWarning);
        return 0;
    };

    // A block as the messages name it (the path as it is on disk), and a
    // colour name (in lower case) the operator has been told of for this
    // file.
    const QString& named = path;
    const auto where = [&named](int block) { return named + QStringLiteral(" block no. ") + QString::number(block); };
    const auto told = [&named](const QString& name) { return named + QLatin1Char('\n') + name; };

    // First pass: the block lines with their variables, and their copies.
    // A line refused here is named by the number its first block would have.
    const QString variables[4] = {variable1, variable2, variable3, variable4};
    const QString blockMark = QStringLiteral("BLOCK") + delimiter;
    std::vector<QString> sources;
    std::vector<TBlockCopy> copies;
    int blocks = 0;
    for (const QString& line : lines) {
        if (!line.contains(blockMark, Qt::CaseInsensitive)) continue;
        if (line.size() > kMaxBlockLine)
            return refuse(QStringLiteral("Line in user file ") + where(blocks + 1) +
                          QStringLiteral(" is longer than %1 characters").arg(PlainDigits(kMaxBlockLine)));
        QString text = line;
        for (int k = 0; k < 4; ++k)
            text = ReplaceAllText(text, QStringLiteral("%%1").arg(k + 1), QStringLiteral("&%1").arg(k + 1), variables[k]);
        sources.push_back(text);
        progress.At(static_cast<int>(sources.size()));
        const QStringList tokens = UserFileTokens(text, delimiter);
        const size_t before = copies.size();
        TCopiesRefused refused;
        if (!CountCopies(tokens, evaluator, static_cast<int>(sources.size()) - 1, copies, refused))
            return refuse(refused.subject + QStringLiteral(" in user file ") + where(blocks + 1) + QLatin1Char(' ') +
                          refused.why);
        if (TBlockLine::StartsWithBlock(tokens)) blocks += static_cast<int>(copies.size() - before);
    }
    std::vector<TStimulusStep> steps(copies.size(), TStimulusStep{});
    if (steps.empty()) return refuse(readError);

    // Second pass, once per head on the output.
    std::vector<TBlockLine> blockLines;
    blockLines.reserve(sources.size());
    for (const QString& text : sources) blockLines.emplace_back(text, delimiter);
    const double bgX = TextToFloatDef(backgroundX, 0), bgY = TextToFloatDef(backgroundY, 0);
    TCopyNumbers numbers;
    // Colour names the list lacks, each with the first block naming it.
    QStringList unlisted;
    QSet<QString> unlistedNames;
    const bool bothHeads = OutputHasHead(output, 0) && OutputHasHead(output, 1);
    // With one head, the step's selector is that head's alone.
    std::vector<uint8_t> selectors(bothHeads ? steps.size() : 0);
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(output, head)) continue;
        TUserFilePass pass(*this, evaluator, lookups, bothHeads ? &numbers : nullptr,
                           bothHeads ? &selectors : nullptr, head, backgroundPhotopic, backgroundIntensity, bgX, bgY,
                           backgroundName);
        size_t filled = 0;
        int block = 0;
        for (const TBlockCopy& copy : copies) {
            const TBlockLine& line = blockLines[static_cast<size_t>(copy.source)];
            if (!line.block) continue;
            ++block;
            progress.At(block);
            const int error = pass.Fill(line, copy.zero, filled, steps[filled]);
            ++filled;
            if (const QString name = pass.TakeUnlisted(); !name.isNull()) {
                const QString lower = name.toLower();
                if (!unlistedNames.contains(lower) && !toldColors_.contains(told(lower))) {
                    unlistedNames.insert(lower);
                    unlisted.append(ColorNotListedText(QStringLiteral("Color ") + name +
                                                       QStringLiteral(" in user file ") + where(block)));
                }
            }
            if (error >= 0) {
                const QString at = where(block);
                if (error == kDurationError)
                    refuse(QStringLiteral("Duration in user file ") + at + QStringLiteral(" is below 1 ms"));
                else if (error == kDurationTooLong)
                    refuse(QStringLiteral("Duration in user file ") + at +
                           QStringLiteral(" is above %1 ms").arg(std::numeric_limits<int32_t>::max()));
                else if (error == kCannotMake)
                    refuse(CannotMakeText(pass.CannotMake(), head, at));
                else
                    refuse(QStringLiteral("(%1) Color in user file ").arg(error) + at +
                           QStringLiteral(" is outside the stimulator color gamut"));
                steps_ = std::move(steps);
                return 0;
            }
        }
    }

    for (size_t i = 0; i < selectors.size(); ++i)
        SetStepXenonSelectors(steps[i], selectors[i] & 0xF, selectors[i] >> 4);
    bool marked = false;
    for (const TStimulusStep& s : steps) marked = marked || (s.flags & 0x8000);
    if (!marked) steps[0].flags |= 0x8000;

    if (debugMode & 4) {
        const QFileInfo found(path);
        WriteUserFileDump(found.path() + QLatin1Char('/') + found.completeBaseName() + QStringLiteral(".DBG"),
                          delimiter, steps);
    }
    progress.Close();
    // Told once while the module is open, not at each preparation of a run.
    if (!unlisted.isEmpty()) {
        for (const QString& name : unlistedNames) toldColors_.insert(told(name));
        ShowMessageBox(QString(), unlisted.join(QLatin1Char('\n')), kWarning);
    }
    const int count = static_cast<int>(steps.size());
    UploadSequence(std::move(steps));
    Console().Command25(output, 0);
    return count;
}
