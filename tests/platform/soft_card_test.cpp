/*
 * Tests the software pattern card and its configuration file. A card file is read with each bad
 * value brought into range or kept and reported, and the probe answers only at the configured
 * address. A plain TPatternCard with no card behind it answers zero or nothing. Drawing on a 64 by
 * 48 indexed page is clipped to the page and can be centred and offset by an origin. The palette
 * takes clamped values, and a picture copies only the page or palette that changed since the last
 * one.
 */
#include "platform/index_page.h"
#include "platform/pattern_card.h"
#include "platform/soft_card_config.h"
#include "platform/soft_pattern_card.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

// A 64 by 48 screen, so a whole page holds 3072 indices.
TSoftCardConfig Small() {
    TSoftCardConfig c;
    c.width = 64;
    c.height = 48;
    c.frameTime = 10000;
    return c;
}

// Counts the pixels holding the index, so a fill or a shape is checked by its area.
int Count(const TIndexPage& page, uint8_t index) {
    return static_cast<int>(std::count(page.bytes.begin(), page.bytes.end(), index));
}

}  // namespace

TEST(SoftCardConfig, ReadsTheFileAndBringsValuesIntoRange) {
    TestFolder folder;
    folder.Write(QStringLiteral("CARD.VSG"),
                 "; comment\r\n[Card]\r\nIO Address=$300\r\nType=7\r\nCore Version=x\r\n"
                 "[screen]\nScreen=2\nWidth=100000\nHeight=10\nPixel Pitch=-5\nFrame Time=50\n"
                 "[Monitor]\r\nRed=0,7|0.3|30\r\nGreen=0.3|2|40\r\nBlue=abc\r\nGamma=1.8|0|2.4\r\n"
                 "[Trigger]\r\nLine=dtr\r\nCorner=top right\r\nSize=5000\r\nPort=/dev/ttyS3\r\n");
    TSoftCardConfig c;
    QStringList problems;
    // Read succeeds and adds one entry to problems for each value it changed or could not take;
    // this file gives 11.
    ASSERT_TRUE(c.Read(folder.File(QStringLiteral("CARD.VSG")), &problems));
    EXPECT_EQ(c.ioAddress, 0x300);
    EXPECT_EQ(c.cardType, 7);
    EXPECT_EQ(c.coreVersion, 100);  // not a number: kept
    EXPECT_EQ(c.screen, 2);
    // Width 100000 comes down to kMaxWidth, height 10 goes up to kMinSide, a pixel pitch of -5
    // gives 10, and frame time 50 goes up to kMinFrameTime.
    EXPECT_EQ(c.width, TSoftCardConfig::kMaxWidth);
    EXPECT_EQ(c.height, TSoftCardConfig::kMinSide);
    EXPECT_EQ(c.pixelPitch, 10);
    EXPECT_EQ(c.frameTime, TSoftCardConfig::kMinFrameTime);
    // Red's "0,7" reads as 0.7; green's y of 2, blue's "abc" and a gamma of 0 give 0.60, 0.15 and
    // 2.2.
    EXPECT_EQ(c.monitor.x[0], 0.7);
    EXPECT_EQ(c.monitor.luminance[0], 30);
    EXPECT_EQ(c.monitor.x[1], 0.3);
    EXPECT_EQ(c.monitor.y[1], 0.60);  // 2 is no chromaticity
    EXPECT_EQ(c.monitor.x[2], 0.15);
    EXPECT_EQ(c.monitor.gamma[0], 1.8);
    EXPECT_EQ(c.monitor.gamma[1], 2.2);
    EXPECT_EQ(c.monitor.gamma[2], 2.4);
    EXPECT_EQ(c.trigger, TTriggerLine::Dtr);
    EXPECT_EQ(c.corner, TTriggerCorner::TopRight);
    EXPECT_EQ(c.patchSize, 512);
    EXPECT_EQ(c.port, QStringLiteral("/dev/ttyS3"));
    EXPECT_EQ(problems.size(), 11);

    // A file that is not there fails and leaves every value as it was.
    EXPECT_FALSE(c.Read(folder.File(QStringLiteral("NONE.VSG"))));
    EXPECT_EQ(c.ioAddress, 0x300);  // left as it was

    // 60 per second gives 1e6 / 60 = 16666.7, rounded to 16667; a rate of 0 gives 10000.
    EXPECT_EQ(FrameTimeForRate(60), 16667);
    EXPECT_EQ(FrameTimeForRate(0), 10000);
    EXPECT_EQ(FrameTimeForRate(1e9), TSoftCardConfig::kMinFrameTime);
}

TEST(SoftCard, ProbeAnswersOnlyAtTheConfiguredAddress) {
    TestFolder folder;
    folder.Write(QStringLiteral("CARD.VSG"), "[Card]\r\nIO Address=$2A0\r\n");
    TSoftPatternCard card;
    TVSGConfig config;
    // ReadConfig gives 0 for a missing file and 1 when read, the "$" address read as hex.
    EXPECT_EQ(card.ReadConfig(folder.File(QStringLiteral("NONE.VSG")), config, 0), 0);
    ASSERT_EQ(card.ReadConfig(folder.File(QStringLiteral("CARD.VSG")), config, 0), 1);
    EXPECT_EQ(config.IOAddress, 0x2A0);
    card.SetAddress(0x2C0);
    // Away from the configured address nothing answers and a read gives 0xFFFF.
    EXPECT_EQ(card.Peek(8), 0xFFFF);
    card.SetAddress(0x2A0);
    card.Poke(6, 0x1234);
    EXPECT_EQ(card.Peek(8), 0);  // bits 2-4 clear: a card of the second generation
    EXPECT_EQ(card.Peek(6), 0x1234);
    EXPECT_EQ(card.Initialise(folder.File(QStringLiteral("NONE.VSG")), 16448), kVsgNoConfigFile);
}

TEST(SoftCard, NoCardAnswersNothing) {
    TPatternCard none;
    TVSGSTIMULUS record;
    record.Words[3] = 7;
    none.SetContrast(50, record);
    EXPECT_EQ(record.Words[3], 7);
    EXPECT_EQ(none.ScreenWidth(), 0);
    EXPECT_EQ(none.ScreenFrameTime(), 0);
    EXPECT_EQ(none.GetStatus(12), 0);
    EXPECT_EQ(none.StimulusVector({1, 1, 1}, {0, 0, 0}, 0), 0);
    EXPECT_EQ(none.GSPPeek(0xFE0000D0), 0);
    EXPECT_EQ(none.Peek(8), 0xFFFF);
    EXPECT_EQ(none.Initialise(QString(), 0), kVsgNoCard);
    TVSGCARDCONFIG tiga;
    tiga.Words[4] = 9;
    none.GSPTigaConfig(tiga);
    EXPECT_EQ(tiga.Width(), 0);
}

// Whatever the coordinates, drawing stays on the page.
TEST(SoftCard, DrawingIsClippedToThePage) {
    TSoftPatternCard card;
    card.Open(Small());
    card.SetDrawPage(2, 9);
    // Choosing page 2 with index 9 fills all 3072 pixels with 9.
    EXPECT_EQ(Count(card.Page(2), 9), 64 * 48);
    card.SetForeColour(4);
    card.DrawRect(-10, -10, 20, 20);  // the top-left 10 x 10 remain
    EXPECT_EQ(Count(card.Page(2), 4), 100);
    // Extreme coordinates reach the page only where they meet it, and the page keeps its size.
    card.DrawRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    card.DrawRect(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
    card.DrawOval(INT_MIN, 0, INT_MAX, INT_MAX);
    card.DrawPieArc(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 90);
    card.DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // the diagonal through the page
    card.DrawGrating(INT_MAX, 0, INT_MAX, INT_MAX, 1e300, -0.0, 1, 0, 0);
    const uint8_t line[4] = {5, 6, 7, 8};
    // Four indices from (62,47): only 5 and 6 fit; from (-2,0) the first two fall off, so 7 and 8
    // land at (0,0) and (1,0); row 48 is off the page.
    card.DrawQuadPoint(62, 47, 62, 47, 4, line);
    card.DrawQuadPoint(-2, 0, -2, 0, 4, line);
    card.DrawQuadPoint(0, 48, 0, 48, 4, line);
    card.SetDrawPage(7, 1);  // no such page: nothing changes
    const TIndexPage page = card.Page(2);
    EXPECT_EQ(page.bytes.size(), 64u * 48u);
    EXPECT_EQ(page.At(62, 47), 5);
    EXPECT_EQ(page.At(63, 47), 6);
    EXPECT_EQ(page.At(0, 0), 7);
    EXPECT_EQ(page.At(1, 0), 8);
    EXPECT_EQ(page.At(30, 30), 4);  // on the diagonal
    EXPECT_EQ(card.Page(7).bytes.size(), 0u);

    // Centred shapes and the draw origin.
    card.SetDrawPage(0, 0);
    // Mode 0x40 centres the 4 by 2 rectangle on (20 + 10, 24), covering x 28 to 31 and y 23 to 24,
    // which is 8 pixels.
    card.SetDrawMode(0x40);
    card.SetDrawOrigin(10, 0);
    card.SetForeColour(3);
    card.DrawRect(20, 24, 4, 2);
    const TIndexPage centred = card.Page(0);
    EXPECT_EQ(Count(centred, 3), 8);
    EXPECT_EQ(centred.At(28, 23), 3);
    EXPECT_EQ(centred.At(31, 24), 3);
    EXPECT_EQ(centred.At(27, 23), 0);
}

TEST(SoftCard, PaletteAndPicturesTakenForTheFrames) {
    TSoftPatternCard card;
    card.Open(Small());
    // Entries are divided by 255, so 51, 102, 255 give 0.2, 0.4, 1.0; the second call is cut to
    // entry 255 and its values to 0 and 1.
    card.ClearPalette(0, 255, 51, 102, 255);
    card.ClearPalette(250, 300, -5, 1000, 0);
    EXPECT_EQ(card.PaletteEntry(3), (TLinearRGB{0.2, 0.4, 1.0}));
    EXPECT_EQ(card.PaletteEntry(255), (TLinearRGB{0, 1, 0}));

    TCardPicture picture;
    // The first picture copies both; later ones copy only a changed palette, a page not yet taken,
    // or a page drawn on.
    card.TakePicture(picture);
    EXPECT_TRUE(picture.pageCopied);
    EXPECT_TRUE(picture.paletteCopied);
    card.TakePicture(picture);
    EXPECT_FALSE(picture.pageCopied);  // nothing changed
    EXPECT_FALSE(picture.paletteCopied);
    card.SetDrawPage(0, -2);
    card.DrawRect(0, 0, 1, 1);
    card.SetDisplayPage(1, -2);
    card.TakePicture(picture);
    EXPECT_EQ(picture.page, 1);
    EXPECT_TRUE(picture.pageCopied);  // page 1 had not been taken
    card.SetDisplayPage(0, -2);
    card.TakePicture(picture);
    EXPECT_TRUE(picture.pageCopied);  // page 0 was drawn on
    EXPECT_EQ(picture.pages[0][0], 0);
}

TEST(SoftCard, CallLog) {
    TSoftPatternCard card;
    card.Open(Small());
    card.SetCallLogging(true);
    // The log keeps each call with its arguments, SetCommand's written in hex.
    card.SetCommand(static_cast<int32_t>(0x80000000u));
    card.DSPPoke(6, 4);
    card.SetDrawPage(1, -2);
    EXPECT_EQ(card.CallLog(), (QStringList{"SetCommand(0x80000000)", "DSPPoke(6, 4)", "SetDrawPage(1, -2)"}));
    card.ClearCallLog();
    EXPECT_TRUE(card.CallLog().isEmpty());
}
