#include <gtest/gtest.h>

#include <cmath>

#include "TestImages.h"
#include "imaging/CornerSearch.h"

namespace korvex {
namespace {

constexpr std::uint32_t kCode = 0x2545F491u;

// The raster turned by `degrees` (clockwise) about its centre and shifted,
// on white, nearest neighbour; where page point p lands is returned by Map.
struct TSkewed {
    TRaster Scan;
    double Cos = 1, Sin = 0, Cx = 0, Cy = 0, Dx = 0, Dy = 0;
    TPointD Map(TPointD p) const {
        const double x = p.X - Cx, y = p.Y - Cy;
        return {Cx + Cos * x - Sin * y + Dx, Cy + Sin * x + Cos * y + Dy};
    }
};

TSkewed Skew(const TRaster& page, double degrees, double dx, double dy) {
    TSkewed s;
    s.Scan = TRaster(page.Width, page.Height);
    test::FillRect(s.Scan, 0, 0, page.Width, page.Height, 245);
    const double a = degrees * 3.14159265358979 / 180.0;
    s.Cos = std::cos(a), s.Sin = std::sin(a), s.Cx = page.Width / 2.0, s.Cy = page.Height / 2.0, s.Dx = dx, s.Dy = dy;
    for (int y = 0; y < page.Height; ++y)
        for (int x = 0; x < page.Width; ++x) {
            // Inverse map: scan pixel back to the page.
            const double u = x - s.Cx - dx, v = y - s.Cy - dy;
            const int px = static_cast<int>(std::lround(s.Cx + s.Cos * u + s.Sin * v));
            const int py = static_cast<int>(std::lround(s.Cy - s.Sin * u + s.Cos * v));
            if (px < 0 || py < 0 || px >= page.Width || py >= page.Height) continue;
            std::copy_n(page.Row(py) + 3 * px, 3, s.Scan.Row(y) + 3 * x);
        }
    return s;
}

TPointD Scaled(TPointD p, double f) { return {p.X * f, p.Y * f}; }

TEST(CornerSearch, SkewedShiftedPagesInEveryTurnGiveTheBlocksAndTheCode) {
    const TRaster full = test::DrawStandardPage(kCode);
    const TRaster half = test::HalfSize(full);  // 150 dpi
    struct Case { double degrees, dx, dy; bool half; };
    const Case cases[] = {{3.0, 20, -20, true}, {-3.0, -20, 20, true}, {2.6, 40, 40, false}, {-3.0, -40, -35, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        SCOPED_TRACE(c.half);
        const double f = c.half ? 0.5 : 1.0;
        const TSkewed skewed = Skew(c.half ? half : full, c.degrees, c.dx, c.dy);
        TRaster scan = skewed.Scan;
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            TCornerSet corners;
            ASSERT_TRUE(FindCornerBlocksWide(scan, corners));
            EXPECT_TRUE(IsPlausibleCornerSet(corners));
            int valid = 0;
            for (int turn = 0; turn < 4; ++turn) {
                std::uint32_t code = 0;
                if (!ReadTemplateCode(scan, OrderCorners(corners, turn), code)) continue;
                ++valid;
                EXPECT_EQ(turn, k);
                EXPECT_EQ(code, kCode);
            }
            EXPECT_EQ(valid, 1);
            if (k == 0) {
                // Found where the skew put them, to within a pixel (blocks the
                // shift pushed partly off the scan have their centroid inside).
                for (int i = 0; i < 4; ++i) {
                    const TPointD want = skewed.Map(Scaled(kPageCornerCentres[i], f));
                    const double reach = 45 * f;
                    if (want.X < reach || want.Y < reach || want.X > scan.Width - reach || want.Y > scan.Height - reach) continue;
                    EXPECT_NEAR(corners[static_cast<std::size_t>(i)].X, want.X, 1.0) << i;
                    EXPECT_NEAR(corners[static_cast<std::size_t>(i)].Y, want.Y, 1.0) << i;
                }
            }
            scan = test::RotateClockwise(scan);
        }
    }
}

TEST(CornerSearch, PlainSearchMissesSkewedBlocksTheWideOneFinds) {
    // 3° and 40 pixels push the top-left block out of the plain search's tenth of the page.
    const TSkewed skewed = Skew(test::DrawStandardPage(kCode), 3.0, 40, 0);
    TCornerSet plain, wide;
    EXPECT_FALSE(FindCornerBlocks(skewed.Scan, plain) && IsPlausibleCornerSet(plain) && !CornerBlockCut(skewed.Scan, plain));
    EXPECT_TRUE(FindCornerBlocksWide(skewed.Scan, wide));
    // An upright page's blocks lie well inside the plain regions.
    const TRaster upright = test::DrawStandardPage(kCode);
    ASSERT_TRUE(FindCornerBlocks(upright, plain));
    EXPECT_FALSE(CornerBlockCut(upright, plain));
}

TEST(CornerSearch, LidStripAlongAnEdgeIsNoBlock) {
    TRaster page = test::DrawStandardPage(kCode);
    // A dark strip along the top edge that runs into the top blocks.
    test::FillRect(page, 0, 0, page.Width, 115, 40);
    TCornerSet plain, wide;
    EXPECT_FALSE(FindCornerBlocks(page, plain));  // each top block merges with the strip
    ASSERT_TRUE(FindCornerBlocksWide(page, wide));
    // The strip hides the top 12 units of the blocks: they are centred by
    // their lower edges.
    EXPECT_NEAR(wide[0].X, 140, 1.0);
    EXPECT_NEAR(wide[0].Y, 140, 1.0);
    EXPECT_NEAR(wide[1].Y, 140, 1.0);
    EXPECT_NEAR(wide[3].Y, 3368, 0.5);
    std::uint32_t code = 0;
    EXPECT_TRUE(ReadTemplateCode(page, wide, code));
    EXPECT_EQ(code, kCode);
}

TEST(CornerSearch, ABlockOffTheScanIsPlacedByTheOtherThree) {
    for (int missing = 0; missing < 4; ++missing) {
        SCOPED_TRACE(missing);
        TRaster page = test::DrawStandardPage(kCode);
        const TPointD gone = kPageCornerCentres[missing];
        test::FillRect(page, static_cast<int>(gone.X) - 40, static_cast<int>(gone.Y) - 40, static_cast<int>(gone.X) + 40,
                       static_cast<int>(gone.Y) + 40, 255);
        TCornerSet corners;
        ASSERT_TRUE(FindCornerBlocksWide(page, corners));
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners[static_cast<std::size_t>(i)].X, kPageCornerCentres[i].X, 1.0) << i;
            EXPECT_NEAR(corners[static_cast<std::size_t>(i)].Y, kPageCornerCentres[i].Y, 1.0) << i;
        }
        std::uint32_t code = 0;
        EXPECT_TRUE(ReadTemplateCode(page, corners, code));
        EXPECT_EQ(code, kCode);
    }
}

TEST(CornerSearch, UnreadablePagesFindNothing) {
    TRaster noBlock = test::DrawStandardPage(kCode);
    test::FillRect(noBlock, 2303, 3331, 2377, 3405, 255);  // two blocks are missing
    test::FillRect(noBlock, 103, 3331, 177, 3405, 255);
    TRaster grey = test::DrawStandardPage(kCode);
    test::FillRect(grey, 103, 103, 177, 177, 150);  // two blocks too light for a block
    test::FillRect(grey, 2303, 103, 2377, 177, 150);
    TRaster blank(1240, 1754);
    test::FillRect(blank, 0, 0, 1240, 1754, 255);
    TCornerSet corners;
    EXPECT_FALSE(FindCornerBlocksWide(noBlock, corners));
    EXPECT_FALSE(FindCornerBlocksWide(grey, corners));
    EXPECT_FALSE(FindCornerBlocksWide(blank, corners));
    EXPECT_FALSE(FindCornerBlocksWide(TRaster(0, 0), corners));
}

TEST(CornerSearch, PlausibleSetsAreAPagesCorners) {
    const TCornerSet upright = {kPageCornerCentres[0], kPageCornerCentres[1], kPageCornerCentres[2], kPageCornerCentres[3]};
    EXPECT_TRUE(IsPlausibleCornerSet(upright));
    // Turned a quarter: the long side runs across the scan.
    EXPECT_TRUE(IsPlausibleCornerSet({TPointD{140, 140}, {3368, 140}, {140, 2340}, {3368, 2340}}));
    // Stretched 1.5 % along the paper.
    EXPECT_TRUE(IsPlausibleCornerSet({TPointD{140, 140}, {2340, 140}, {140, 3416.4}, {2340, 3416.4}}));
    TCornerSet moved = upright;
    moved[1] = {2140, 380};  // the code grid taken for the top-right block
    EXPECT_FALSE(IsPlausibleCornerSet(moved));
    moved = upright;
    moved[3].X += 80;  // one block 80 units off
    EXPECT_FALSE(IsPlausibleCornerSet(moved));
    // A square is no page.
    EXPECT_FALSE(IsPlausibleCornerSet({TPointD{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}}));
    EXPECT_FALSE(IsPlausibleCornerSet({TPointD{5, 5}, {5, 5}, {5, 5}, {5, 5}}));
}

}  // namespace
}  // namespace korvex
