/*
 * Tests the filter table loader. INI text is parsed into ordered filter records. The tests then
 * check those records, the low and high cut-off lists built from them, and how Match moves a
 * requested low cut, high cut, notch and band setting onto the nearest filter, reporting whether
 * it had to change anything. The last tests open the console with the shipped file and check that
 * the console's filter calls and the channel signal path read the same process-wide table. They
 * also check that a bad file's reasons reach a message box.
 */
#include <QFileInfo>

#include "core/ini_file.h"
#include "core/win1252.h"
#include "hardware/filter_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {
// Sections become records in file order, which the tests index: A 0, B 1, C 2, D 3, E 4, H 5
// (hidden), N60 6, N60b 7. [Filters] holds the baseline entries and type and adds no record; A's
// "1=x" shows a coefficient that is not a number.
const char* kFile =
    "[Filters]\r\n"
    "IIR Filter=0.1,0.3,0.6\r\n"
    "Type=iir\r\n"
    "[A]\r\nLowCut=1\r\nHighCut=100\r\nFrequency=1000\r\nTaps=5\r\nDelay=4\r\n0=0.5\r\n1=x\r\n4=2\r\n"
    "[B]\r\nLowCut=1\r\nHighCut=300\r\nFrequency=1000\r\nDelay=2\r\n"
    "[C]\r\nLowCut=5\r\nHighCut=100\r\nFrequency=1000\r\n"
    "[D]\r\nLowCut=0\r\nHighCut=30\r\nFrequency=1000\r\nDelay=9\r\n"
    "[E]\r\nLowCut=0.3\r\nHighCut=30\r\nFrequency=2000\r\n"
    "[H]\r\nLowCut=2\r\nHighCut=200\r\nFrequency=1000\r\nHidden=1\r\n"
    "[N60]\r\nFrequency=1000\r\nNotch=60\r\nTaps=5\r\n"
    "[N60b]\r\nFrequency=1000\r\nNotch=60\r\nTaps=5\r\n";

// Parses text held in memory, so no file is touched; problems may be null when a test does not
// look at them.
TFILTERS Load(const char* text, QStringList* problems = nullptr) {
    TIniFile ini;
    ini.LoadFromBytes(QByteArray(text));
    TFILTERS f;
    f.LoadFromIni(ini, problems);
    return f;
}
}  // namespace

TEST(FilterFile, ReadsSectionsInOrderWithDefaults) {
    QStringList problems;
    const TFILTERS f = Load(kFile, &problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_TRUE(f.IsIirType());
    EXPECT_EQ(f.IirFilterText(), QStringLiteral("0.1,0.3,0.6"));
    ASSERT_EQ(f.Filters().size(), 8u);
    const TFilterRecord& a = f.Filters()[0];
    EXPECT_EQ(a.taps, 5);
    EXPECT_EQ(a.delay, 4);
    EXPECT_FLOAT_EQ(a.coefficients[0], 0.5f);
    EXPECT_FLOAT_EQ(a.coefficients[1], 0.0f);  // not a number reads as 0
    EXPECT_FLOAT_EQ(a.coefficients[4], 2.0f);
    EXPECT_EQ(f.Filters()[3].frequency, 1000);
    EXPECT_EQ(f.Filters()[6].notch, 60);
    EXPECT_TRUE(f.Filters()[5].hidden);
}

TEST(FilterFile, CutOffLists) {
    const TFILTERS f = Load(kFile);
    // Every list ends with this suffix, and it stands alone when no entry qualifies, as at 500 Hz.
    const QString d = QStringLiteral("FRN:0:1:0:0:0:0:\"Hz\"");
    // 1000 Hz keeps every baseline entry; filter low cuts join without repeats.
    EXPECT_EQ(f.LowCutList(1000), QStringLiteral("0|0.1|0.3|0.6|1|5|") + d);
    EXPECT_EQ(f.HighCutList(1000), QStringLiteral("30|100|300|") + d);
    // 2000 Hz drops the first baseline entry; "0.3" of the filter is already there.
    EXPECT_EQ(f.LowCutList(2000), QStringLiteral("0.3|0.6|") + d);
    EXPECT_EQ(f.LowCutList(5000), QStringLiteral("0.6|") + d);  // drops two
    EXPECT_EQ(f.HighCutList(500), d);

    // One hundred baseline entries make a list long enough to show the cap: LowCutList stops at
    // 255 characters.
    QString many = "[Filters]\r\nIIR Filter=";
    for (int i = 0; i < 100; ++i) many += QString::number(i + 1000) + ",";
    const TFILTERS g = Load(many.toLatin1().constData());
    EXPECT_EQ(g.LowCutList(1000).size(), 255);

    // The eleventh entry on halves the time constant no further than 1.
    for (const auto& [low, expected] : {std::pair{1009.0, 2.0f}, {1010.0, 1.0f}, {1011.0, 1.0f}, {1099.0, 1.0f}}) {
        // The time constant halves per baseline entry from 1024 at the first: the tenth (1009,
        // index 9) gives 1024 >> 9 = 2, and the eleventh and later entries stay at 1.
        double lowCut = low, highCut = 1000;
        bool notch = false, band = true;
        EXPECT_EQ(g.Match(1000, 60, lowCut, highCut, notch, band).timeConstant, expected) << low;
    }
}

// The first six fields are what Match is called with; the rest are what it leaves in its four
// by-reference arguments and what it returns.
struct MatchCase {
    const char* name;
    int rate, mains;
    double low, high;
    bool notch, band;
    // expected
    double low2, high2;
    bool notch2, band2;
    int bandIndex, notchIndex;
    float timeConstant;
    bool corrected;
};

TEST(FilterFile, MatchingTable) {
    const TFILTERS f = Load(kFile);
    // For example, "nearest high of that low" keeps low 1 (filters A and B) and moves 250 to B's
    // 300, setting corrected. In the baseline rows, D serves the 0 to 30 Hz band while the
    // requested low cut stays and picks the time constant: 0.1 gives 1024, 0.3 gives 512. At 2000
    // Hz, 0.3 becomes the first entry, so it gives 1024 with E.
    const MatchCase cases[] = {
        {"exact", 1000, 60, 1, 100, false, true, 1, 100, false, true, 0, -1, 0, false},
        {"nearest high of that low", 1000, 60, 1, 250, false, true, 1, 300, false, true, 1, -1, 0, true},
        {"low not corrected", 1000, 60, 4, 120, false, true, 4, 100, false, true, 2, -1, 0, true},
        {"hidden still matches", 1000, 60, 2, 200, false, true, 2, 200, false, true, 5, -1, 0, false},
        {"baseline takes the low cut", 1000, 60, 0.1, 30, false, true, 0.1, 30, false, true, 3, -1, 1024, false},
        {"second baseline entry", 1000, 60, 0.3, 30, false, true, 0.3, 30, false, true, 3, -1, 512, false},
        {"rate as high cut, low 0", 1000, 60, 0, 1000, false, true, 0, 1000, false, false, -1, -1, 0, false},
        {"no filters at the rate", 500, 60, 1, 100, false, true, 0, 500, false, false, -1, -1, 0, true},
        {"last notch of the mains", 1000, 60, 0, 1000, true, false, 0, 1000, true, false, -1, 7, 0, false},
        {"no notch for 50 Hz", 1000, 50, 0, 1000, true, false, 0, 1000, false, false, -1, -1, 0, true},
        {"baseline at 2000 Hz", 2000, 60, 0.3, 30, false, true, 0.3, 30, false, true, 4, -1, 1024, false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        double low = c.low, high = c.high;
        bool notch = c.notch, band = c.band;
        const TFilterMatch m = f.Match(c.rate, c.mains, low, high, notch, band);
        EXPECT_EQ(low, c.low2);
        EXPECT_EQ(high, c.high2);
        EXPECT_EQ(notch, c.notch2);
        EXPECT_EQ(band, c.band2);
        EXPECT_EQ(m.bandIndex, c.bandIndex);
        EXPECT_EQ(m.notchIndex, c.notchIndex);
        EXPECT_EQ(m.timeConstant, c.timeConstant);
        EXPECT_EQ(m.corrected, c.corrected);
    }
    // The delay of the matched band filter: B's Delay=2. With no band filter matched, as for low 0
    // and high at the rate, it is 0.
    EXPECT_EQ(f.FilterDelay(1000, 60, 1, 300), 2);
    EXPECT_EQ(f.FilterDelay(1000, 60, 0, 1000), 0);
}

TEST(FilterFile, EqualDistancesKeepTheEarlierFilter) {
    const TFILTERS f = Load(
        "[X]\r\nLowCut=1\r\nHighCut=100\r\n[Y]\r\nLowCut=3\r\nHighCut=100\r\n"
        "[Z]\r\nLowCut=1\r\nHighCut=200\r\n");
    // X, Y and Z all lie 1 Hz from the low and 50 Hz from the high, so the earliest, X, wins and
    // high becomes 100.
    double low = 2, high = 150;
    bool notch = false, band = true;
    EXPECT_EQ(f.Match(1000, 60, low, high, notch, band).bandIndex, 0);
    EXPECT_EQ(high, 100);
}

TEST(FilterFile, MissingFileGivesAnEmptyList) {
    TFILTERS f;
    f.Load(QStringLiteral("/nonexistent/TXFILTER.INI"));
    EXPECT_TRUE(f.Filters().empty());
    double low = 1, high = 100;
    bool notch = false, band = true;
    // With no filters the request falls back to no band at all: low 0, high at the rate, band off,
    // and reported as corrected.
    EXPECT_TRUE(f.Match(1000, 60, low, high, notch, band).corrected);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1000);
    EXPECT_FALSE(band);
}

TEST(FilterFile, UnusableSectionsAreLeftOutWithAReason) {
    QStringList problems;
    const TFILTERS f = Load(
        "[Filters]\r\n[Big]\r\nTaps=17\r\n[Negative]\r\nTaps=-1\r\n[Huge]\r\nTaps=1\r\n0=1E300\r\n"
        "[Fine]\r\nTaps=99999999999999\r\nFrequency=99999999999\r\nLowCut=abc\r\n",
        &problems);
    // Big (17 taps), Negative and Huge (a coefficient too large) are dropped with one reason each.
    // In Fine, the overlong numbers and the non-number read as defaults instead of rejecting the
    // section.
    ASSERT_EQ(f.Filters().size(), 1u);
    EXPECT_EQ(f.Filters()[0].taps, 0);           // a number too large reads as the default
    EXPECT_EQ(f.Filters()[0].frequency, 1000);
    EXPECT_EQ(f.Filters()[0].lowCut, 0);
    ASSERT_EQ(problems.size(), 3);
    EXPECT_TRUE(problems[0].contains("[Big]") && problems[0].contains("17 taps"));
    EXPECT_TRUE(problems[2].contains("[Huge]"));
}

TEST(FilterFile, ShippedFileHasTheFiltersOfEveryRate) {
    QStringList problems;
    TFILTERS f;
    f.Load(SourceFolder() + "/hardware/files/TXFILTER.INI", &problems);
    EXPECT_TRUE(problems.isEmpty());
    // Each of the four rates must offer a notch for both mains and match three common bands
    // exactly, each with a 9-tap filter.
    ASSERT_EQ(f.Filters().size(), 51u);
    for (int rate : {1000, 2000, 5000, 10000}) {
        SCOPED_TRACE(rate);
        for (int mains : {50, 60}) {
            double low = 0, high = rate;
            bool notch = true, band = false;
            EXPECT_GE(f.Match(rate, mains, low, high, notch, band).notchIndex, 0);
        }
        for (auto [lo, hi] : {std::pair{1.0, 100.0}, {0.0, 30.0}, {10.0, 300.0}}) {
            double low = lo, high = hi;
            bool notch = false, band = true;
            const TFilterMatch m = f.Match(rate, 60, low, high, notch, band);
            EXPECT_FALSE(m.corrected);
            ASSERT_GE(m.bandIndex, 0);
            EXPECT_EQ(f.Filters()[static_cast<size_t>(m.bandIndex)].taps, 9);
        }
    }
}

#include "console_test_support.h"
#include "hardware/console_signal.h"
#include "hardware/io_card.h"

TEST(FilterFile, ConsoleFacadeOverTheShippedFile) {
    MessageCapture messages;
    // The fourth argument names the filter file; CloseIOCard later empties the shared table, as
    // the last check shows.
    OpenIOCard(-1, 0, QString(),
               SourceFolder() + "/hardware/files/TXFILTER.INI", QString());
    EXPECT_TRUE(messages.boxes.empty());
    TIOCARD io;
    EXPECT_EQ(io.GetLowCutList(1000), QStringLiteral("0|0.15|0.3|0.6|1|1.2|5|10|FRN:0:1:0:0:0:0:\"Hz\""));
    EXPECT_EQ(io.GetHighCutList(1000), QStringLiteral("30|50|100|300|FRN:0:1:0:0:0:0:\"Hz\""));
    double low = 1, high = 90;
    bool notch = true, band = true;
    // 90 Hz has no filter, so the high cut moves to 100 and the call reports a change.
    EXPECT_TRUE(io.MatchFilter(1000, low, high, notch, band));  // no 90 Hz filter
    EXPECT_EQ(high, 100);
    EXPECT_TRUE(notch);  // mains 60 until told otherwise
    EXPECT_EQ(io.GetFilterDelay(1000, 1, 100), 4);
    io.SetMainsFrequency(50);
    // Low 0.3 is the file's third baseline entry (after 0 and 0.15), so its time constant is 1024
    // >> 1 = 512. The notch comes from the 50 Hz mains set just before.
    io.SetChannelFilter(2, 1000, true, true, 100, 0.3);
    const TChannelFilter& f = ConsoleSignalPath().ChannelFilter(2);
    EXPECT_TRUE(f.baselineEnabled);
    EXPECT_EQ(f.timeConstant, 512.0f);
    EXPECT_TRUE(f.notchEnabled);
    EXPECT_EQ(ConsoleFilters().Filters()[static_cast<size_t>(f.notchIndex)].notch, 50);
    EXPECT_TRUE(f.bandEnabled);
    CloseIOCard();
    EXPECT_TRUE(ConsoleFilters().Filters().empty());
}

TEST(FilterFile, ProblemsOfTheFileAreShownOnce) {
    MessageCapture messages;
    TestFolder folder;
    folder.Write("BAD.INI", "[A]\r\nTaps=40\r\n[B]\r\nTaps=2\r\n");
    // Only section B survives; A's 40-tap reason is shown with the file name in a single box.
    OpenSignalPath(folder.File("BAD.INI"));
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_TRUE(messages.boxes[0].second.contains("BAD.INI"));
    EXPECT_TRUE(messages.boxes[0].second.contains("[A] has 40 taps"));
    EXPECT_EQ(ConsoleFilters().Filters().size(), 1u);
    CloseSignalPath();
}
