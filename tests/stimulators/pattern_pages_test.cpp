#include "stimulators/pattern/vsg_stimulus.h"

#include "stimulators/pattern/pattern_colours.h"
#include "stimulators/pattern/pattern_settings.h"

#include "pattern_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Probe {
    int x, y;
    int index;
};

std::string Describe(const Probe& p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

}  // namespace

// Golden pages: the index bytes of each kind of page by SHA-256, and probe
// pixels that say what the page must show.
TEST(PatternPages, GoldenPages) {
    struct Case {
        const char* name;
        std::function<void(TPatternSettings&)> set;
        int page;
        int progress;  // the clock redrawn at this percentage
        const char* sha256;
        std::vector<Probe> probes;
    } cases[] = {
        {"chequerboard-a", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionFixation, true); }, 1, 0,
         "0146965604cbcfd214a05ce14e99f5b91339a5029b5a3053ae9e96387ce21376",
         // A check corner at the centre of the screen; 35-pixel checks.
         // 35-pixel checks; the fixation cross drawn with a pen of 2 by 2 along 8 pixels each way.
         {{0, 0, 1}, {14, 0, 1}, {15, 0, 2}, {399, 299, 2}, {434, 299, 1}, {435, 299, 2}, {392, 300, 255},
          {409, 301, 255}, {410, 300, 2}, {400, 292, 255}, {401, 309, 255}, {396, 296, 2}, {402, 291, 1}}},
        {"chequerboard-b", [](TPatternSettings&) {}, 0, 0, "06276204e11acb71d1ed81a76b0edde0abe49f997e65114c98d2a9721ab7cb79",
         // Page 0 swaps the colours; a check corner at the centre of the screen.
         {{400, 299, 2}, {399, 299, 1}, {400, 300, 1}, {399, 300, 2}, {0, 0, 2}}},
        {"restrict",
         [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch | kOptionRestrict, true); },
         1, 0, "9995bada2fca232f21709b41cf23d8674908d5bcd301e60c4e83724356138b09",
         // The top-left quadrant of 400 x 300 holds 10 x 8 whole checks: x 25..374, y 10..289.
         {{24, 100, 253}, {25, 100, 1}, {59, 100, 1}, {60, 100, 2}, {374, 100, 2}, {375, 100, 253},
          {100, 9, 253}, {100, 10, 1}, {100, 289, 2}, {100, 290, 253}, {600, 400, 253}}},
        {"patch-0", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 0; }, 1, 0,
         "8d0c56d1350c10293dac80ae7ebc69d49a8b6f71a9514a4c4e9883a704f41fb7", {{10, 10, 2}, {399, 299, 1}, {400, 10, 253}, {10, 300, 253}}},
        {"patch-1", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 1; }, 1, 0,
         "c26a07a50199f9ae14fb09784d3955d257bc38c8767e7fa75f29b54767cfa88a", {{399, 10, 253}, {400, 10, 2}, {790, 299, 1}, {790, 300, 253}}},
        {"patch-2", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 2; }, 1, 0,
         "eb8c4367ef2ec884db359588340c87b10300a47e882e198d93ddd6d49454fd08", {{10, 299, 253}, {10, 300, 1}, {399, 590, 1}, {400, 590, 253}}},
        {"patch-3", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 3; }, 1, 0,
         "72b235045fee8f04b9199627f475ee80ae7cf1c6668c54a4a805b324e480cbc1", {{399, 590, 253}, {400, 590, 2}, {790, 300, 2}, {790, 299, 253}}},
        {"patch-4", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 4; }, 1, 0,
         "f18998e5d8cff83b23a71725a5a3d2f3f60627477d7a7b8d6ebd91cca92d671e", {{10, 10, 1}, {10, 590, 2}, {400, 10, 253}}},
        {"patch-5", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 5; }, 1, 0,
         "2301750880b6e6d322074fed28274e9f46bfb6553f067b8ee4d5f70d0b4c47cf", {{399, 10, 253}, {400, 590, 2}}},
        {"patch-6", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 6; }, 1, 0,
         "564b401e4d4f5deda04c50efc8f64dfc4a6cd57ee4941a402c46feb20f85c7a6", {{10, 10, 2}, {790, 10, 1}, {10, 300, 253}}},
        {"patch-7", [](TPatternSettings& s) { s.options.SetOptionBits(kOptionPatch, true); s.patchShape = 7; }, 1, 0,
         "46bdb42fe88c14457feca669093fa5ab61d66f1b62f91d75ae3fffd2ee071b95", {{10, 299, 253}, {10, 300, 1}, {790, 590, 1}}},
        {"patch-square",
         [](TPatternSettings& s) {
             s.options.SetOptionBits(kOptionPatch, true);
             s.patchShape = kPatchSquare;
             s.patchSize = 5;         // 175 pixels
             s.patchEccentricity = 2;  // 2000 * 2 deg in radians = 70 pixels right of the centre
             s.patchRotation = 0;
         },
         1, 0, "9ac7692e9919344ad0a19dc3dd70d2e56363ab54531d8ccdaa3036c3ab8269fd", {{383, 213, 1}, {382, 213, 253}, {557, 387, 1}, {558, 300, 253}, {470, 388, 253}}},
        {"fixation-circle",
         [](TPatternSettings& s) {
             s.options.SetOptionBits(kOptionFixation, true);
             s.fixationShape = kFixCircle;
         },
         1, 0, "1311525726977a8b992bc2b2aad025a60454030860d14f004bb0d4deb97840dc", {{392, 300, 255}, {408, 300, 255}, {391, 300, 1}, {400, 292, 255}, {396, 292, 2}}},
        {"fixation-square",
         [](TPatternSettings& s) {
             s.options.SetOptionBits(kOptionFixation, true);
             s.fixationShape = kFixSquare;
         },
         1, 0, "e445bc35f8aeead4646efd4b228711ba2c78c983d69539c97696695f87d9cca6", {{392, 292, 255}, {408, 308, 255}, {409, 300, 2}, {400, 291, 1}}},
        {"clock-37",
         [](TPatternSettings& s) {
             s.options.SetOptionBits(kOptionFixation, true);
             s.fixationShape = kFixClock;
         },
         1, 37, "1427373ccff59ab991e9525b1c5aece42ab6e8280ed4d372f7f28c296bde5c3a",
         // Black from 12 o'clock clockwise through 133 degrees.
         {{404, 296, 0}, {406, 300, 0}, {402, 293, 0}, {396, 296, 255}, {403, 305, 255}, {400, 306, 255},
          {398, 293, 255}}},
        {"bars-0",
         [](TPatternSettings& s) {
             s.type = kBars;
             s.spatialSize = 1;  // one cycle per degree: 35 pixels
         },
         1, 0, "81b57357115821e34942e7744abd3277a924384ade91bdfbbbea3ee400c2e742", {}},
        {"bars-90",
         [](TPatternSettings& s) {
             s.type = kBars;
             s.spatialSize = 1;
             s.rotation = 90;
         },
         1, 0, "f5dba4fea1bf18fa668dfd52226c35c00919783b244ae9f957523d6048e914b1", {}},
        {"grating",
         [](TPatternSettings& s) {
             s.type = kSineGrating;
             s.spatialSize = 0.5;  // 70 pixels
             s.rotation = 30;
         },
         0, 0, "a885644ee04a7e7e2c279fb0d01525c7942d640936d6b564b0788a40eee69f0d", {}},
    };
    for (Case& c : cases) {
        TPatternSettings s = PlainSettings();
        s.options.SetOptionBits(kOptionFixation, false);
        c.set(s);
        Built b(s);
        if (c.progress) b.vsg.RedrawProgress(s, kPitch, c.progress);
        const TIndexPage page = b.f.card.Page(c.page);
        SavePageForLooking(page, QStringLiteral("page-") + QString::fromLatin1(c.name));
        EXPECT_EQ(PageHash(page).toStdString(), c.sha256) << c.name;
        for (const Probe& p : c.probes) EXPECT_EQ(page.At(p.x, p.y), p.index) << c.name << " at " << Describe(p);
    }
}

// Bars and gratings are ramps of indexes 3 to 252 across their axis; page 1
// is half a cycle on from page 0, so the two phases reverse the pattern.
TEST(PatternPages, RampsRunAcrossTheirAxis) {
    for (double angle : {0.0, 90.0}) {
        TPatternSettings s = PlainSettings();
        s.type = kBars;
        s.spatialSize = 1;
        s.rotation = angle;
        Built b(s);
        const TIndexPage a = b.f.card.Page(1), z = b.f.card.Page(0);
        for (int i = 0; i < 600; i += 7) {
            // Along the bars the index stays; across them it repeats every 35 pixels.
            const int x = angle == 0 ? i : 0, y = angle == 0 ? 0 : i;
            const int along = angle == 0 ? a.At(x, 599) : a.At(799, y);
            EXPECT_EQ(a.At(x, y), along) << angle << " " << i;
            EXPECT_GE(a.At(x, y), 3);
            EXPECT_LE(a.At(x, y), 252);
            if (i + 35 < 600) {
                const int next = angle == 0 ? a.At(x + 35, y) : a.At(x, y + 35);
                EXPECT_LE(std::abs(next - a.At(x, y)), 1) << angle << " " << i;
            }
            const int shift = (a.At(x, y) - z.At(x, y) + 250) % 250;
            EXPECT_NEAR(shift, 125, 1) << angle << " " << i;
        }
    }
}

// The row of checks is as long as the area needs: large checks on a full-HD
// page draw whole, and checks of any size stay on the page.
TEST(PatternPages, LargeChecksAndOddSizes) {
    TPatternSettings s = PlainSettings();
    s.spatialSize = 12;  // 420 pixels: 1920 + 2 x 420 is beyond 2048
    {
        Built b(s, 1920, 1080);
        const TIndexPage page = b.f.card.Page(1);
        SavePageForLooking(page, QStringLiteral("page-full-hd-large-checks"));
        EXPECT_EQ(page.At(960, 539), 1);
        EXPECT_EQ(page.At(959, 539), 2);
        EXPECT_EQ(page.At(960, 540), 2);
        EXPECT_EQ(page.At(540, 539), 2);  // the check left of the corner is 420 pixels wide
        EXPECT_EQ(page.At(539, 539), 1);
        EXPECT_EQ(page.At(1919, 0), 2);
        EXPECT_EQ(page.At(0, 1079), 2);
    }
    // Checks beyond any screen: the four checks that meet at the centre.
    s.spatialSize = 179.99;
    {
        Built b(s);
        const TIndexPage page = b.f.card.Page(1);
        EXPECT_EQ(page.At(0, 0), 1);
        EXPECT_EQ(page.At(399, 299), 1);
        EXPECT_EQ(page.At(400, 299), 2);
        EXPECT_EQ(page.At(799, 0), 2);
        EXPECT_EQ(page.At(0, 599), 2);
        EXPECT_EQ(page.At(799, 599), 1);
    }
    // No size: one rectangle in the first colour; negative and unreadable
    // sizes are no size.
    for (double size : {0.0, -2.0}) {
        s.spatialSize = size;
        Built b(s);
        const TIndexPage page = b.f.card.Page(1);
        EXPECT_EQ(std::count(page.bytes.begin(), page.bytes.end(), 1), 800 * 600) << size;
    }
    // A square patch far off the screen leaves the background.
    s = PlainSettings();
    s.options.SetOptionBits(kOptionPatch, true);
    s.patchShape = kPatchSquare;
    s.patchSize = 170;
    s.patchEccentricity = 1e9;
    {
        Built b(s);
        const TIndexPage page = b.f.card.Page(1);
        EXPECT_EQ(std::count(page.bytes.begin(), page.bytes.end(), 253), 800 * 600);
    }
    // Restrict with checks larger than the area: nothing whole fits.
    s = PlainSettings();
    s.options.SetOptionBits(kOptionRestrict, true);
    s.spatialSize = 40;
    {
        Built b(s);
        const TIndexPage page = b.f.card.Page(1);
        EXPECT_EQ(std::count(page.bytes.begin(), page.bytes.end(), 253), 800 * 600);
    }
}
