#include "core/date_time.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "support/test_support.h"
#include "support/world_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

TEST(Win1252, RoundTripsTheCodePageAndReplacesTheRest) {
    const QString text = QStringLiteral("A\u00e9\u20ac\u2122\u00ff");
    const QByteArray bytes = ToWin1252(text);
    EXPECT_EQ(bytes, QByteArray("A\xe9\x80\x99\xff"));
    EXPECT_EQ(FromWin1252(bytes), text);
    EXPECT_EQ(ToWin1252(QStringLiteral("\u4e2d\U0001F600x")), QByteArray("??x"));
    // Unassigned bytes survive a round trip.
    EXPECT_EQ(ToWin1252(FromWin1252(QByteArray("\x81\x8d", 2))), QByteArray("\x81\x8d", 2));
}

// Stored text: the code page's bytes for what it holds, else the marker and
// UTF-8; every text reads back as it was, and older bytes read as before.
TEST(StoredText, CodePageBytesOrMarkedUtf8AndBackExactly) {
    for (const QString& text : Windows1252Texts()) {
        EXPECT_TRUE(FitsWin1252(text)) << text.toStdString();
        EXPECT_EQ(ToStoredText(text), ToWin1252(text)) << text.toStdString();
        EXPECT_EQ(FromStoredText(ToStoredText(text)), text);
    }
    // A text that begins with the marker's character takes the marked form,
    // so that it reads back as it was.
    for (const QString& text : WorldTexts() + QStringList{QStringLiteral("\u0081"), QStringLiteral("\u0081\u00e9")}) {
        EXPECT_EQ(FitsWin1252(text), text.startsWith(QChar(0x81))) << text.toStdString();
        const QByteArray bytes = ToStoredText(text);
        EXPECT_EQ(bytes, QByteArray("\x81") + text.toUtf8());
        EXPECT_EQ(FromStoredText(bytes), text);
    }
    const struct {
        QByteArray bytes;
        QString text;
    } older[] = {
        {QByteArray("\x81"), QStringLiteral("\u0081")},
        {QByteArray("\x81\xc5"), QStringLiteral("\u0081\u00c5")},  // not UTF-8 after the marker
        {QByteArray("\xef\xbb\xbfok"), QStringLiteral("\u00ef\u00bb\u00bfok")},
        {QByteArray("\xc5\x9a"), QStringLiteral("\u00c5\u0161")},  // UTF-8 without the marker
    };
    for (const auto& c : older) EXPECT_EQ(FromStoredText(c.bytes), c.text) << c.bytes.toHex().toStdString();
    // Cut to a width: whole characters only, the marker counted.
    const QString name = WorldTexts().join(QString());
    for (int width = 0; width <= 40; ++width) {
        const QByteArray cut = ToStoredText(name, width);
        EXPECT_LE(cut.size(), width);
        const QString back = FromStoredText(cut);
        EXPECT_TRUE(name.startsWith(back)) << width;
        EXPECT_GE(cut.size(), std::min<qsizetype>(width - 3, ToStoredText(name).size())) << width;
    }
    EXPECT_EQ(ToStoredText(QStringLiteral("\u00e9\u00e9\u00e9"), 2), QByteArray("\xe9\xe9"));
}

TEST(NumberText, GeneralFormFollowsTheHouseRules) {
    const struct {
        double x;
        int precision;
        const char* text;
    } cases[] = {
        {0, 15, "0"},          {1, 15, "1"},          {-2.5, 15, "-2.5"},     {0.1, 15, "0.1"},
        {1e-5, 15, "1E-5"},    {9.9e-6, 15, "9.9E-6"}, {1.5e20, 15, "1.5E20"}, {1e15, 15, "1E15"},
        {1e-4, 15, "0.0001"},  {-1.25e-5, 15, "-1.25E-5"}, {0.00012345, 3, "0.000123"},
        {999999999999999, 15, "999999999999999"},     {1.0 / 3, 15, "0.333333333333333"},
        {12345, 3, "1.23E4"},  {0.5, 3, "0.5"},       {123.456, 3, "123"},     {-1e-7, 15, "-1E-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.x, c.precision), QString::fromLatin1(c.text)) << c.x;
    EXPECT_EQ(FormatFixed(2.5, 2), QStringLiteral("2.50"));
    EXPECT_EQ(FormatFixed(-0.125, 1), QStringLiteral("-0.1"));
}

namespace {
// The general form written by way of printf, the plain way, as reference.
std::string PrintfTrimZeros(std::string digits) {
    if (digits.find('.') == std::string::npos) return digits;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (!digits.empty() && digits.back() == '.') digits.pop_back();
    return digits;
}

QString PrintfGeneral(double x, int precision) {
    if (std::isnan(x)) return QStringLiteral("NAN");
    if (std::isinf(x)) return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    precision = std::clamp(precision, 1, 17);
    if (x == 0) return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, x);
    const std::string s(buf);
    const auto epos = s.find('e');
    const int exponent = std::atoi(s.c_str() + epos + 1);
    if (exponent < -4 || exponent >= precision)
        return QString::fromStdString(PrintfTrimZeros(s.substr(0, epos)) + "E" + std::to_string(exponent));
    std::snprintf(buf, sizeof buf, "%.*f", precision - 1 - exponent, x);
    std::string fixed = PrintfTrimZeros(buf);
    if (fixed == "-0") fixed = "0";
    return QString::fromStdString(fixed);
}
}  // namespace

// Whole numbers, significant digits rounded (also across a power of ten),
// the exponent form outside 1E-4 to 1E15 (1E6 at 6 digits), the special
// values, the clamped precisions, and seeded random values of every
// magnitude: all as printf writes them.
TEST(NumberText, GeneralFormAsPrintfWritesIt) {
    std::vector<double> values = {0, -0.0, 5, -17, 1e14, 999999999999999, 1e15, -1e15, 2.5, 1.0 / 3, -2.0 / 3,
                                  0.0001, 0.00001, 0.000123456789012345678, 1.5e20, -1.234567890123456789e-7,
                                  123456.7890123456, 0.1 + 0.2, 9.9999999999999995, 99999.999999999999, 0.125,
                                  1e300, 5e-324, 4.35, 1e16 + 2, 999999.5, 1234567, 0.00012345675,
                                  1.7976931348623157e308, -9.5, 0.5, 99.5, std::nan(""), HUGE_VAL, -HUGE_VAL};
    std::mt19937_64 random(41);
    for (int i = 0; i < 5000; ++i) {
        const uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        const double mantissa = static_cast<double>(random() % 2000000) - 1000000;
        values.push_back(std::ldexp(mantissa, static_cast<int>(random() % 80) - 60));
    }
    for (int precision : {15, 6, 1, 17, 0, 30})
        for (double v : values)
            EXPECT_EQ(FormatGeneral(v, precision), PrintfGeneral(v, precision)) << v << " " << precision;
}

TEST(Rounding, HalvesToEvenAndMulDivAwayFromZero) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(TruncToward0(-2.7), -2);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(RoundedAverage(7, 2), 4);
    EXPECT_EQ(RoundedAverage(-7, 2), -3);  // (-7 + 1) div 2, toward zero
    EXPECT_EQ(WrapAdd32(0x7FFFFFFF, 1), static_cast<int32_t>(0x80000000u));
}

TEST(DateTime, DaysSince1899AndInjectableClocks) {
    const QDateTime noon(QDate(2000, 1, 1), QTime(12, 0));
    EXPECT_DOUBLE_EQ(DateTimeFromQt(noon), 36526.5);
    EXPECT_EQ(DateTimeToQt(36526.5), noon);
    EXPECT_EQ(DateTimeToQt(0).date(), QDate(1899, 12, 30));
    EXPECT_EQ(DateTimeToQt(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_DOUBLE_EQ(DateTimeFromQt(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // A time of day that rounds up to midnight starts the next day, on
    // either side of the first day.
    const struct {
        double stored;
        QDate day;
    } midnights[] = {{-1.9999999999, QDate(1899, 12, 30)},
                     {-0.9999999999, QDate(1899, 12, 31)},
                     {1.9999999999, QDate(1900, 1, 1)},
                     {-2.0000000001, QDate(1899, 12, 28)}};
    for (const auto& m : midnights)
        EXPECT_EQ(DateTimeToQt(m.stored), QDateTime(m.day, QTime(0, 0))) << m.stored;
    // The first and last day a date holds; stored values beyond them (a
    // damaged field) are no date.
    EXPECT_EQ(DateTimeToQt(-693593).date(), QDate(1, 1, 1));
    EXPECT_EQ(DateTimeToQt(2958465.5), QDateTime(QDate(9999, 12, 31), QTime(12, 0)));
    for (double stored : {1e300, -1e300, 2958466.0, -693594.0, 1e19, -9.3e18, std::nan("")})
        EXPECT_FALSE(DateTimeToQt(stored).isValid()) << stored;

    SetTickSource([] { return int64_t{42}; });
    SetNowSource([] { return 1.5; });
    EXPECT_EQ(TickCount(), 42);
    EXPECT_EQ(NowDateTime(), 1.5);
    SetTickSource({});
    SetNowSource({});
    EXPECT_NE(NowDateTime(), 1.5);
}

TEST(ProgramFolder, FindsNamesWithoutRegardToCaseAndRefusesClashes) {
    TestFolder dir;
    dir.Write("tamrix.ini", "x");
    EXPECT_EQ(FindFileInFolder(dir.Path(), "TAMRIX.INI"), dir.File("tamrix.ini"));
    EXPECT_EQ(FindFileInFolder(dir.Path(), "MISSING.INI"), dir.File("MISSING.INI"));
    // The file of exactly that name wherever there is one; where several
    // match only by case, none of them is taken and the name is refused,
    // naming them.
    dir.Write("amb.col", "a");
    dir.Write("AMB.COL", "b");
    EXPECT_EQ(FindFileInFolder(dir.Path(), "amb.col"), dir.File("amb.col"));
    EXPECT_EQ(FindFileInFolder(dir.Path(), "AMB.COL"), dir.File("AMB.COL"));
    try {
        const QString found = FindFileInFolder(dir.Path(), "Amb.col");
        ADD_FAILURE() << "took " << found.toStdString();
    } catch (const ETAMRIXERROR& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Amb.col in %1 names several files that differ only in case: AMB.COL, "
                                              "amb.col")
                                   .arg(dir.Path()));
    }
    const TFileInFolder looked = LookUpFileInFolder(dir.Path(), "Amb.col");
    EXPECT_EQ(looked.path, dir.File("Amb.col"));
    EXPECT_EQ(looked.clashing, (QStringList{"AMB.COL", "amb.col"}));
}

// What the one look-up of a named file takes, folder by folder: anything of
// the exact name (a link to nowhere too) before any look-alike; look-alikes
// of every kind (pipes, links to nowhere); names matched by each character
// upper-cased on its own, nothing normalised, as Windows matches them.
TEST(ProgramFolder, TheExactNameWhateverItIsAndLookAlikesAsWindowsMatchesThem) {
    struct Entry {
        const char* name;
        char kind;  // 'f' a file, 'l' a link to nowhere, 'p' a pipe
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        QString asked;
        QString taken;  // the entry the look-up gives; empty: the exact path, no clash
        QStringList clashing;
    };
    const QString kelvin = QString(QChar(0x212A)) + QStringLiteral("ELVIN.COL");
    const QString cafe = QStringLiteral("CAF\u00C9.COL");
    const QString cafeDecomposed = QStringLiteral("CAFE\u0301.COL");
    const std::vector<Case> cases = {
        {"a link to nowhere of the exact name", {{"AMB.COL", 'l'}, {"amb.col", 'f'}}, "AMB.COL", "AMB.COL", {}},
        {"a link to nowhere, two look-alikes", {{"AMB.COL", 'l'}, {"amb.col", 'f'}, {"Amb.col", 'f'}}, "AMB.COL",
         "AMB.COL", {}},
        {"a link to nowhere as the only look-alike", {{"amb.col", 'l'}}, "AMB.COL", "amb.col", {}},
        {"a pipe as the only look-alike", {{"amb.col", 'p'}}, "AMB.COL", "amb.col", {}},
        {"a file and a link to nowhere alike", {{"amb.col", 'f'}, {"Amb.col", 'l'}}, "AMB.COL", "",
         {"Amb.col", "amb.col"}},
        {"an exact pipe", {{"AMB.COL", 'p'}, {"amb.col", 'f'}}, "AMB.COL", "AMB.COL", {}},
        {"lower case for upper case beyond ASCII", {{"caf\u00e9.col", 'f'}}, cafe, "caf\u00e9.col", {}},
        {"a final sigma for a capital sigma", {{"\u03c3\u03c2.col", 'f'}}, "\u03a3\u03a3.COL", "\u03c3\u03c2.col",
         {}},
        {"no Kelvin sign for K", {{"kelvin.col", 'f'}}, kelvin, "", {}},
        {"no K for the Kelvin sign", {{"KELVIN.COL", 'f'}}, QStringLiteral("\u212Aelvin.col"), "", {}},
        {"no decomposed name for a precomposed one", {{"CAFE\u0301.COL", 'f'}}, cafe, "", {}},
        {"no precomposed name for a decomposed one", {{"caf\u00e9.col", 'f'}}, cafeDecomposed, "", {}},
        {"a decomposed name in another case", {{"cafe\u0301.col", 'f'}}, cafeDecomposed, "cafe\u0301.col", {}},
    };
    for (const Case& c : cases) {
        TestFolder dir;
        for (const Entry& e : c.entries) {
            const QString name = QString::fromUtf8(e.name);
            const QByteArray path = QFile::encodeName(dir.File(name));
            if (e.kind == 'f') dir.Write(name, name.toUtf8());
            if (e.kind == 'l') {
                ASSERT_EQ(::symlink("/nonexistent/share/file", path.constData()), 0) << c.what;
            }
            if (e.kind == 'p') {
                ASSERT_EQ(::mkfifo(path.constData(), 0600), 0) << c.what;
            }
        }
        const TFileInFolder looked = LookUpFileInFolder(dir.Path(), c.asked);
        EXPECT_EQ(looked.path.toStdString(), dir.File(c.taken.isEmpty() ? c.asked : c.taken).toStdString()) << c.what;
        EXPECT_EQ(looked.clashing.join('|').toStdString(), c.clashing.join('|').toStdString()) << c.what;
    }
}

TEST(ProgramFolder, SettingsPathsReadBackslashesAndRefuseDriveLetters) {
    bool ok = true;
    EXPECT_EQ(SettingsPathToLocal("data\\tests\\x.dat", &ok), QStringLiteral("data/tests/x.dat"));
    EXPECT_TRUE(ok);
    SettingsPathToLocal("C:\\DATA", &ok);
    EXPECT_FALSE(ok);
}
