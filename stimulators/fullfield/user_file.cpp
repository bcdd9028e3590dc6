#include "stimulators/fullfield/full_field_state.h"

#include "core/conversions.h"
#include "core/math_parser.h"
#include "core/message_hook.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/win1252.h"
#include "hardware/io_card.h"
#include "stimulators/fullfield/led_luminance.h"
#include "stimulators/fullfield/user_file_text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kWarning = 48;
// Limits on what a user file may ask for: copies made by REPEAT$ over the
// whole file, the length of a block line and the size of the file.
constexpr int kMaxCopies = 100000;
constexpr int kMaxBlockLine = 4096;
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
// A block whose MS$ asks for less than 1 ms (0 stands for 1).
constexpr int kDurationError = 4;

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

// A block line as every copy of it is read: its tokens before "%0" goes in
// (the loop value is a number, so it never makes or moves a token), which
// tokens hold "%0", and where each keyword stands.
struct TBlockLine {
    TBlockLine(const QString& text, QChar delimiter) : tokens(UserFileTokens(text, delimiter)) {
        block = !tokens.isEmpty() && tokens[0].compare(QLatin1String("BLOCK"), Qt::CaseInsensitive) == 0;
        for (qsizetype i = 0; i < tokens.size(); ++i)
            if (HoldsZeroMarker(tokens[i])) marked.push_back(static_cast<int>(i));
        for (int k = 0; k < kKeywords; ++k) at[k] = FindUserKeyword(tokens, QLatin1String(kKeywordNames[k]), 1);
    }
    // The tokens of one copy, "%0" standing for `zero`.
    QStringList Copy(const QString& zero) const {
        QStringList copy = tokens;
        // The markers have no letters: case does not matter to them.
        for (int i : marked) copy[i].replace(QLatin1String("%0"), zero).replace(QLatin1String("&0"), zero);
        return copy;
    }
    // A keyword's value is the same in every copy.
    bool Constant(int keyword) const {
        return std::find(marked.begin(), marked.end(), at[keyword] + 1) == marked.end();
    }

    QStringList tokens;
    std::vector<int> marked;
    bool block = false;
    int at[kKeywords];
};

// Interprets the block copies for one head into the steps.
class TUserFilePass {
public:
    TUserFilePass(TFullFieldState& state, TMathParser& evaluator, int head, bool bgPhotopic, double bgIntensity,
                  double bgX, double bgY, const QString& bgName)
        : s_(state), e_(evaluator), head_(head), bgPhotopic_(bgPhotopic), bgIntensity_(bgIntensity),
          bgX_(bgX), bgY_(bgY), bgName_(bgName), bgText_(FormatGeneral(bgIntensity)),
          record_(state.Head(head).record) {}

    // Fills one step from the tokens of a copy of the line; -1, the gamut
    // error 0..3 or kDurationError.
    int Fill(const TBlockLine& line, const QStringList& tokens, TStimulusStep& step);

private:
    QString Value(int keyword, bool& present) {
        const int i = line_->at[keyword];
        present = i >= 0;
        constant_ = line_->Constant(keyword);
        return UserKeywordValue(*tokens_, i);
    }
    // The value of the keyword read last. A value that every copy shares is
    // evaluated once for each lookup mode.
    QString Eval(const QString& value) {
        if (!constant_) return EvaluateUserExpression(head_, e_, value);
        const QString key = QString::number(e_.Flags) + QLatin1Char('|') + value;
        const auto found = evaluated_.constFind(key);
        if (found != evaluated_.cend()) return *found;
        return *evaluated_.insert(key, EvaluateUserExpression(head_, e_, value));
    }
    int Background(int largest, TLevels& out) {
        return s_.ColorToDriveLevels(head_, bgPhotopic_, false, largest, bgX_, bgY_, bgIntensity_, 0, out);
    }

    TFullFieldState& s_;
    TMathParser& e_;
    int head_;
    bool bgPhotopic_;
    double bgIntensity_, bgX_, bgY_;
    QString bgName_, bgText_;
    const TCalibrationRecord& record_;
    const TBlockLine* line_ = nullptr;
    const QStringList* tokens_ = nullptr;
    bool constant_ = false;  // the value read last is the same in every copy
    QHash<QString, QString> evaluated_;
};

int TUserFilePass::Fill(const TBlockLine& line, const QStringList& tokens, TStimulusStep& step) {
    line_ = &line;
    tokens_ = &tokens;
    const int32_t dimBit = head_ == 0 ? 0x400 : 0x800;
    const int32_t otherDimBit = head_ == 0 ? 0x800 : 0x400;
    bool photopic = true, colourMode = true, addBackground = false, ledLuminance = false, brightOnly = false;
    QString x = QStringLiteral("0"), y = QStringLiteral("0"), lum = QStringLiteral("0");
    QString led[4] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    bool present = false;

    QString v = Value(kFlags, present);
    if (present) {
        const int32_t flags = TextToIntDef(Eval(v), 0);
        // The other head's range bit belongs to that head's pass.
        step.flags |= (flags & 0xFFF) & ~otherDimBit;
        photopic = !(flags & 0x2000);
        addBackground = flags & 0x4000;
        ledLuminance = flags & 0x10000;
        brightOnly = flags & 0x20000;
    }
    v = Value(kColor, present);
    if (present) {
        const TLEDCOLOR& c = s_.ColorItem(s_.ColorIndex(Eval(ReplaceAllText(v, QStringLiteral("%B"), QStringLiteral("&B"), bgName_))));
        x = c.x;
        y = c.y;
        lum = bgText_;
    }
    v = Value(kCieX, present);
    if (present) {
        e_.Flags = 0x100 | head_;
        x = Eval(ReplaceAllText(v, QStringLiteral("%B"), QStringLiteral("&B"), bgName_));
    }
    v = Value(kCieY, present);
    if (present) {
        e_.Flags = 0x200 | head_;
        y = Eval(ReplaceAllText(v, QStringLiteral("%B"), QStringLiteral("&B"), bgName_));
    }
    v = Value(kLum, present);
    if (present) lum = Eval(ReplaceAllText(v, QStringLiteral("%B"), QStringLiteral("&B"), bgText_));
    for (int k = 0; k < 4; ++k) {
        v = Value(kRed + k, present);
        if (!present) continue;
        colourMode = false;
        led[k] = Eval(v);
    }

    const int largest = brightOnly ? kRangeBright : kRangeDim;
    TLevels level{}, bg{};
    bool dim = false;
    if (colourMode) {
        int rs = s_.ColorToDriveLevels(head_, photopic, false, largest, TextToFloatDef(x, 0), TextToFloatDef(y, 0),
                                       TextToFloatDef(lum, 0), 0, level);
        auto redoStep = [&](int k) {
            rs = s_.ColorToDriveLevels(head_, photopic, false, k, TextToFloatDef(x, 0), TextToFloatDef(y, 0),
                                       TextToFloatDef(lum, 0), 0, level);
        };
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
        double value[4], luminance[4];
        for (int k = 0; k < 4; ++k) value[k] = TextToFloatDef(led[k], 0);
        if (ledLuminance) {
            dim = FitsDimRange(record_, value[0], value[1], value[2], value[3], photopic) && !brightOnly;
            for (int k = 0; k < 4; ++k) {
                luminance[k] = value[k];
                level[k] = LedLevelFromLuminance(record_, k, value[k], photopic, dim);
            }
        } else {
            dim = step.flags & dimBit;
            for (int k = 0; k < 4; ++k) {
                level[k] = value[k];
                luminance[k] = TextToFloatDef(LedLuminanceText(record_, k, dim, photopic, value[k]), 0);
            }
        }
        auto toBright = [&] {
            for (int k = 0; k < 4; ++k) level[k] = LedLevelFromLuminance(record_, k, luminance[k], photopic, false);
            dim = false;
        };
        if (addBackground) {
            const int rb = Background(largest, bg);
            if (rb < kRangeBright || rb > kRangeLow) return 1;
            const int rs = dim ? kRangeDim : kRangeBright;
            if (rs != rb) {
                if (rb != kRangeBright)
                    Background(rs, bg);
                else
                    toBright();
            }
            bool above = false;
            for (int k = 0; k < 4; ++k) above = above || level[k] + bg[k] > 1;
            if (above) {
                if (!dim) return 3;
                toBright();
                Background(kRangeBright, bg);
            }
        }
    }
    for (int k = 0; k < 4; ++k) step.levels[2 * k + head_] = Clamp01(level[k] + bg[k]);
    if (dim)
        step.flags |= dimBit;
    else
        step.flags &= ~dimBit;

    v = Value(kXenon, present);
    if (present) {
        const double value = TextToFloatDef(Eval(v), 0);
        double xenon = value;
        if (!(step.flags & 0x1F)) {
            TLevels tube{};
            s_.ColorToDriveLevels(head_, true, false, kRangeBright, kColorXenon, kColorXenon,
                                  s_.EnergyToLuminance(value), 0, tube);
            xenon = tube[4];
        }
        (head_ == 0 ? step.xenonA : step.xenonB) = xenon;
        step.flags |= 0x8000;
    }
    v = Value(kMs, present);
    if (present) {
        step.duration = TextToIntDef(Eval(v), 1);
        if (step.duration < 0) return kDurationError;
        if (step.duration == 0) step.duration = 1;
    }
    return -1;
}

// The copies a block line gives; false when the values cannot be used or
// the file's copies would pass the limit.
bool CountCopies(const QStringList& tokens, TMathParser& evaluator, int sourceIndex, std::vector<TBlockCopy>& copies) {
    double start = 0, end = 1, inc = 0;
    if (tokens.join(QLatin1Char(' ')).contains(QLatin1String("UNTIL$"), Qt::CaseInsensitive)) {
        auto read = [&](const char* keyword, double& value) {
            const int i = FindUserKeyword(tokens, QLatin1String(keyword), 1);
            if (i >= 0) value = EvaluateUserValue(0, evaluator, UserKeywordValue(tokens, i)).number;
        };
        read("REPEAT$", start);
        read("UNTIL$", end);
        read("INC$", inc);
    }
    if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(inc)) return false;
    if (inc == 0) {
        if (copies.size() >= static_cast<size_t>(kMaxCopies)) return false;
        copies.push_back({sourceIndex, static_cast<double>(copies.size())});
        return true;
    }
    // Counted without keeping anything beyond the limit: a step too small to
    // move the value runs into the limit instead of on for ever.
    for (double v = start; inc > 0 ? v <= end : v >= end; v += inc) {
        if (copies.size() >= static_cast<size_t>(kMaxCopies)) return false;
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
    const QString path = UserFilePath(fileName, &local);
    if (!local) {
        ShowMessageBox(QString(), QStringLiteral("User file %1: a path with a drive letter cannot be used").arg(path),
                       kWarning);
        return 0;
    }
    if (!QFileInfo(path).isFile()) {
        ShowMessageBox(QString(), QStringLiteral("User file not found - ") + path, kWarning);
        return 0;
    }
    const QString readError = QStringLiteral("Error in reading user file ") + path;
    QFile file(path);
    if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(QString(), readError, kWarning);
        return 0;
    }
    const QStringList lines = UserFileLines(FromWin1252(file.readAll()));
    file.close();

    TMathParser evaluator;
    evaluator.OnGetVar = [this](TMathParser*, const QString& name, TMathParser::TExtended& value, bool& found,
                                int flags) {
        double v = 0;
        LookupUserColor(flags, name, v, found);
        if (found) value = v;
    };

    // First pass: the block lines with their variables, and their copies.
    const QString variables[4] = {variable1, variable2, variable3, variable4};
    const QString blockMark = QStringLiteral("BLOCK") + delimiter;
    std::vector<QString> sources;
    std::vector<TBlockCopy> copies;
    for (const QString& line : lines) {
        if (!line.contains(blockMark, Qt::CaseInsensitive)) continue;
        if (line.size() > kMaxBlockLine) {
            ShowMessageBox(QString(), readError, kWarning);
            return 0;
        }
        QString text = line;
        for (int k = 0; k < 4; ++k)
            text = ReplaceAllText(text, QStringLiteral("%%1").arg(k + 1), QStringLiteral("&%1").arg(k + 1), variables[k]);
        sources.push_back(text);
        if (!CountCopies(UserFileTokens(text, delimiter), evaluator, static_cast<int>(sources.size()) - 1, copies)) {
            ShowMessageBox(QString(), readError, kWarning);
            return 0;
        }
    }
    std::vector<TStimulusStep> steps(copies.size(), TStimulusStep{});
    if (steps.empty()) {
        ShowMessageBox(QString(), readError, kWarning);
        return 0;
    }

    // Second pass, once per head on the output.
    std::vector<TBlockLine> blockLines;
    blockLines.reserve(sources.size());
    for (const QString& text : sources) blockLines.emplace_back(text, delimiter);
    const double bgX = TextToFloatDef(backgroundX, 0), bgY = TextToFloatDef(backgroundY, 0);
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(output, head)) continue;
        TUserFilePass pass(*this, evaluator, head, backgroundPhotopic, backgroundIntensity, bgX, bgY,
                           backgroundName);
        size_t filled = 0;
        int block = 0;
        for (const TBlockCopy& copy : copies) {
            const TBlockLine& line = blockLines[static_cast<size_t>(copy.source)];
            if (!line.block) continue;
            ++block;
            const QStringList tokens = line.marked.empty() ? line.tokens : line.Copy(UserNumberText(copy.zero));
            const int error = pass.Fill(line, tokens, steps[filled++]);
            if (error >= 0) {
                const QString where = path.toLower() + QStringLiteral(" block no. ") + QString::number(block);
                ShowMessageBox(QString(),
                               error == kDurationError
                                   ? QStringLiteral("Duration in user file ") + where +
                                         QStringLiteral(" is below 1 ms")
                                   : QStringLiteral("(%1) Color in user file ").arg(error) + where +
                                         QStringLiteral(" is outside the stimulator color gamut"),
                               kWarning);
                steps_ = std::move(steps);
                return 0;
            }
        }
    }

    bool marked = false;
    for (const TStimulusStep& s : steps) marked = marked || (s.flags & 0x8000);
    if (!marked) steps[0].flags |= 0x8000;

    if (debugMode & 4) {
        const QFileInfo found(path);
        WriteUserFileDump(found.path() + QLatin1Char('/') + found.completeBaseName() + QStringLiteral(".DBG"),
                          delimiter, steps);
    }
    const int count = static_cast<int>(steps.size());
    UploadSequence(std::move(steps));
    Console().Command25(output, 0);
    return count;
}
