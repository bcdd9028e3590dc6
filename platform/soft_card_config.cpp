/*
 * Reads the software card's INI configuration into TSoftCardConfig. ParseIni splits the bytes into
 * sections of lower-cased keys, and Read then takes each known key through Reader. Reader parses
 * integers (decimal, or hexadecimal after "$" or "0x") and reals (a comma may stand for the
 * decimal point), brings them into range or rejects them, and adds a line to `problems` for each
 * value it replaced. All changes go into a copy that is assigned back only at the end.
 * FrameTimeForRate turns a refresh rate into the frame time the configuration uses.
 */
#include "platform/soft_card_config.h"

#include "platform/regular_file.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Section = QHash<QString, QString>;

// Sections by lower-case name, keys by lower-case name. Lines starting
// with ";" or "#" are comments.
QHash<QString, Section> ParseIni(const QByteArray& bytes) {
    // Keys that come before any header go under the empty section name, because `current` starts
    // empty.
    QHash<QString, Section> sections;
    QString current;
    const QString text = QString::fromLatin1(bytes);
    // The trim below also removes the '\r' of CRLF files. Each byte becomes one character, so a
    // UTF-8 value arrives as its separate bytes.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        // "[ Screen ]" and "[screen]" both become section "screen".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines whose key would be empty ("=5").
        if (eq <= 0) continue;
        // A key repeated within a section keeps its last value, because insert replaces the
        // earlier one.
        sections[current].insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return sections;
}

// Examples: "$1F" gives 31, "0x2C0" gives 704, "-5" gives -5. Text that is not a number, or that
// does not fit 64 bits, gives nullopt.
std::optional<int64_t> ParseInteger(const QString& text) {
    QString t = text.trimmed();
    bool ok = false;
    int64_t v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

std::optional<double> ParseReal(const QString& text) {
    QString t = text.trimmed();
    // Only the first comma is changed: "0,64" reads as 0.64, but "1,2,3" stays invalid.
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0) t[comma] = QLatin1Char('.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Infinity and NaN are refused like text that is not a number.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

class Reader {
public:
    Reader(const QHash<QString, Section>& sections, QStringList* problems) : s_(sections), problems_(problems) {}

    // The pointer refers into the parsed hash, so it is valid only while those sections live. Both
    // names are lower-cased, which makes lookups case-blind.
    const QString* Value(const char* section, const char* key) const {
        auto sec = s_.constFind(QString::fromLatin1(section).toLower());
        if (sec == s_.cend()) return nullptr;
        auto it = sec->constFind(QString::fromLatin1(key).toLower());
        return it == sec->cend() ? nullptr : &*it;
    }

    // Adds a line such as "[Screen] Width=10 replaced".
    void Problem(const char* section, const char* key, const QString& text) {
        if (problems_)
            *problems_ << QStringLiteral("[%1] %2=%3 replaced").arg(QLatin1String(section), QLatin1String(key), text);
    }

    // An integer brought into lo..hi; a value that is not a number keeps
    // `value` as it is.
    template <typename T>
    void Integer(const char* section, const char* key, T& value, int64_t lo, int64_t hi) {
        // A missing or empty value keeps the default and adds no problem line.
        const QString* text = Value(section, key);
        if (!text || text->isEmpty()) return;
        const auto v = ParseInteger(*text);
        if (!v) {
            Problem(section, key, *text);
            return;
        }
        // For example, Type=300 becomes 255 and adds a problem line; Type=abc leaves the type as
        // it was.
        const int64_t c = std::clamp(*v, lo, hi);
        if (c != *v) Problem(section, key, *text);
        value = static_cast<T>(c);
    }

    // Reals separated by "|", each kept only when it lies in lo..hi.
    void Reals(const char* section, const char* key, double* values[], int count, const double lo[],
               const double hi[]) {
        const QString* text = Value(section, key);
        if (!text || text->isEmpty()) return;
        // Example: "Red=0.64|0.33" with count 3 sets x and y. The missing third item keeps the old
        // luminance and adds one problem line. Each bad item adds its own line.
        const QStringList items = text->split(QLatin1Char('|'));
        for (int i = 0; i < count; ++i) {
            const auto v = i < items.size() ? ParseReal(items[i]) : std::nullopt;
            if (v && *v >= lo[i] && *v <= hi[i])
                *values[i] = *v;
            else
                Problem(section, key, *text);
        }
    }

private:
    // A reference, not a copy: the Reader must not outlive the parsed sections.
    const QHash<QString, Section>& s_;
    QStringList* problems_;
};

}  // namespace

// Far more than any configuration file.
constexpr qint64 kMaxFileBytes = qint64{1} << 20;

int32_t FrameTimeForRate(double hz) {
    // The negated test also catches NaN. Infinity passes it and is caught by isfinite, so both
    // give the 100 Hz default.
    if (!(hz >= 1.0) || !std::isfinite(hz)) return 10000;
    // Example: 60 Hz gives 16666.67, rounded to 16667 µs. 2000 Hz gives 500, which is raised to
    // kMinFrameTime.
    const double t = std::nearbyint(1e6 / hz);
    return static_cast<int32_t>(
        std::clamp(t, double(TSoftCardConfig::kMinFrameTime), double(TSoftCardConfig::kMaxFrameTime)));
}

bool TSoftCardConfig::Read(const QString& fileName, QStringList* problems) {
    // Only a regular file of a configuration's size is read.
    QByteArray bytes;
    // The file is limited to 1 MiB.
    if (ReadRegularFile(fileName, kMaxFileBytes, &bytes, nullptr) != TFileCheck::Regular) return false;
    const auto sections = ParseIni(bytes);
    Reader r(sections, problems);
    // Work on a copy, so a read cannot leave a half-changed configuration.
    TSoftCardConfig c = *this;

    r.Integer("Card", "IO Address", c.ioAddress, 0, 0xFFFF);
    r.Integer("Card", "Type", c.cardType, 0, 255);
    r.Integer("Card", "Core Version", c.coreVersion, 0, 9999);

    r.Integer("Screen", "Screen", c.screen, 0, 63);
    // 0 asks for the screen's own size.
    r.Integer("Screen", "Width", c.width, 0, kMaxWidth);
    r.Integer("Screen", "Height", c.height, 0, kMaxHeight);
    // The clamp above lets 1..63 through. Here, for example, Width=10 becomes 64.
    if (c.width != 0 && c.width < kMinSide) {
        r.Problem("Screen", "Width", QString::number(c.width));
        c.width = kMinSide;
    }
    if (c.height != 0 && c.height < kMinSide) {
        r.Problem("Screen", "Height", QString::number(c.height));
        c.height = kMinSide;
    }
    r.Integer("Screen", "Pixel Pitch", c.pixelPitch, 10, 5000);
    // Frame time is read by hand because 0, meaning "take the refresh rate", lies below
    // kMinFrameTime and Integer would raise it. Any other value is clamped, so 500 becomes 1000
    // and a negative value also becomes 1000, each with a problem line.
    if (const QString* t = r.Value("Screen", "Frame Time"); t && !t->isEmpty()) {
        const auto v = ParseInteger(*t);
        if (!v) {
            r.Problem("Screen", "Frame Time", *t);
        } else if (*v == 0) {
            c.frameTime = 0;
        } else {
            c.frameTime = static_cast<int32_t>(std::clamp<int64_t>(*v, kMinFrameTime, kMaxFrameTime));
            if (c.frameTime != *v) r.Problem("Screen", "Frame Time", *t);
        }
    }

    static const char* const kPrimary[3] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        // Each primary's line holds "x|y|luminance", for example "Red=0.64|0.33|21.3".
        double* v[3] = {&c.monitor.x[i], &c.monitor.y[i], &c.monitor.luminance[i]};
        const double lo[3] = {0.0001, 0.0001, 0.0001};
        const double hi[3] = {0.9999, 0.9999, 100000};
        r.Reals("Monitor", kPrimary[i], v, 3, lo, hi);
    }
    {
        // Gamma gives one value per channel, for example "Gamma=2.2|2.2|2.3".
        double* v[3] = {&c.monitor.gamma[0], &c.monitor.gamma[1], &c.monitor.gamma[2]};
        const double lo[3] = {0.2, 0.2, 0.2};
        const double hi[3] = {5, 5, 5};
        r.Reals("Monitor", "Gamma", v, 3, lo, hi);
    }

    if (const QString* t = r.Value("Trigger", "Line"); t && !t->isEmpty()) {
        const QString line = t->toLower();
        // The comparisons are case-blind because the value was lower-cased.
        if (line == QLatin1String("patch"))
            c.trigger = TTriggerLine::Patch;
        else if (line == QLatin1String("dtr"))
            c.trigger = TTriggerLine::Dtr;
        else if (line == QLatin1String("none"))
            c.trigger = TTriggerLine::None;
        else
            r.Problem("Trigger", "Line", *t);
    }
    if (const QString* t = r.Value("Trigger", "Corner"); t && !t->isEmpty()) {
        // Spaces are dropped, so "Bottom Left" matches "bottomleft".
        const QString corner = t->toLower().remove(QLatin1Char(' '));
        if (corner == QLatin1String("topleft"))
            c.corner = TTriggerCorner::TopLeft;
        else if (corner == QLatin1String("topright"))
            c.corner = TTriggerCorner::TopRight;
        else if (corner == QLatin1String("bottomleft"))
            c.corner = TTriggerCorner::BottomLeft;
        else if (corner == QLatin1String("bottomright"))
            c.corner = TTriggerCorner::BottomRight;
        else
            r.Problem("Trigger", "Corner", *t);
    }
    r.Integer("Trigger", "Size", c.patchSize, 1, 512);
    // The port is taken as written with no empty check, so an empty "Port=" clears it.
    if (const QString* t = r.Value("Trigger", "Port")) c.port = *t;

    *this = c;
    // True even when values were replaced; only an unreadable file gives false.
    return true;
}
