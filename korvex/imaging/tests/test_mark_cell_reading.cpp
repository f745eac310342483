/*
 * Tests ink separation and cell reading on synthetic 180 × 100 cells. TCell draws the paper,
 * frame, marks and paper faults, and each test passes the raster to ReadMarkCell, SeparateCellInk
 * or ClassifyMarkCell. Table-driven cases pair a drawing with the state it must read as. Each case
 * runs clean and again with noise, so every threshold must hold with a margin.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "TestImages.h"
#include "imaging/MarkCellReading.h"

namespace korvex {
namespace {

using test::DrawEllipse;
using test::DrawLine;
using test::FillRect;

// A scanned 180 × 100 cell: paper of the given tone, its printed border, and
// grey sensor noise added after the drawing.
struct TCell {
    TRaster Raster;
    // The frame lies in the outer margin, outside the inner window 18..162 × 10..90 that
    // SeparateCellInk reads and leaves white.
    explicit TCell(std::uint8_t paper = 245) : Raster(180, 100, paper) { test::DrawFrame(Raster, 0, 0, 180, 100, 3, 0); }
    void Noise(double sigma, unsigned seed) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> n(0.0, sigma);
        // Each byte, so each channel of each pixel, gets its own Gaussian offset clamped to
        // 0..255. The fixed seed makes every run draw the same noise.
        for (std::uint8_t& v : Raster.Pixels) v = static_cast<std::uint8_t>(std::clamp(v + n(rng), 0.0, 255.0));
    }
    void Circle(std::uint8_t grey, double stroke = 2.0) { DrawEllipse(Raster, 90, 50, 55, 33, stroke, grey); }
    void Cross(std::uint8_t grey, double stroke = 2.0) {
        DrawLine(Raster, 45, 18, 135, 82, stroke, grey);
        DrawLine(Raster, 135, 18, 45, 82, stroke, grey);
    }
    // What an eraser leaves: a mottled cloud of grey 200..235 and a ghost circle.
    void Erasure(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 60; ++i) {
            const int cx = 50 + static_cast<int>(80 * u(rng)), cy = 20 + static_cast<int>(60 * u(rng));
            const int r = 3 + static_cast<int>(8 * u(rng));
            // Squares of grey 200 to 235 lie at or above kStrokeGrey, as does the ghost circle at
            // 205, so without noise they give no stroke pixels.
            FillRect(Raster, cx - r, cy - r, cx + r, cy + r, static_cast<std::uint8_t>(200 + 35 * u(rng)));
        }
        DrawEllipse(Raster, 90, 50, 50, 30, 2.5, 205);
    }
    void Speckles(int count, unsigned seed) {
        std::mt19937 rng(seed);
        // These ranges keep each 2 × 2 speck inside the inner window. A speck is 4 pixels of grey
        // 30, under kMinStroke and all core, so it counts as a fragment.
        std::uniform_int_distribution<int> x(20, 159), y(11, 88);
        for (int i = 0; i < count; ++i) {
            const int px = x(rng), py = y(rng);
            FillRect(Raster, px, py, px + 2, py + 2, 30);
        }
    }
};

struct TCase {
    std::string What;
    std::function<void(TCell&)> Draw;
    TMarkState Want;
};

// For example, Shade(130, 0.7) = 91: a pencil grey darkened as a shadow darkens it.
std::uint8_t Shade(std::uint8_t grey, double light) { return static_cast<std::uint8_t>(grey * light); }

TEST(ReadMarkCell, InkIsToldFromPaperFaults) {
    // In the shadowed cases the paper is 172, so the cell is scaled by 245 / 172 ≈ 1.42. The shade
    // returns to about 245, and a 91 pencil stroke returns to about 130, still under kCoreGrey.
    const TCase cases[] = {
        {"pen circle", [](TCell& c) { c.Circle(40); }, msApprove},
        {"pen cross", [](TCell& c) { c.Cross(40); }, msReject},
        {"light pencil circle", [](TCell& c) { c.Circle(140, 1.5); }, msApprove},
        {"light pencil cross", [](TCell& c) { c.Cross(135, 1.5); }, msReject},
        {"erasure residue", [](TCell& c) { c.Erasure(3); }, msBlank},
        {"crease across", [](TCell& c) { FillRect(c.Raster, 18, 48, 162, 51, 150); }, msBlank},
        {"crease down", [](TCell& c) { FillRect(c.Raster, 70, 10, 72, 90, 140); }, msBlank},
        {"crease through a circle", [](TCell& c) { c.Circle(40); FillRect(c.Raster, 18, 60, 162, 62, 150); }, msApprove},
        {"crease through a cross", [](TCell& c) { c.Cross(40); FillRect(c.Raster, 18, 30, 162, 33, 150); }, msReject},
        {"crease light in places under a cross",
         [](TCell& c) {
             c.Cross(90, 1.5);
             for (int x = 18; x < 162; x += 24) {
                 // Both greys are under kLineGrey, so the row counts as a light line across all
                 // 144 columns. Yet the 185 dashes fill only 14 of every 24 pixels, under
                 // kLineCover.
                 FillRect(c.Raster, x, 70, x + 14, 72, 185);
                 FillRect(c.Raster, x + 14, 70, x + 24, 72, 212);
             }
         },
         msReject},
        {"lid strip", [](TCell& c) { FillRect(c.Raster, 0, 10, 180, 30, 50); }, msBlank},
        {"printed border inside", [](TCell& c) { FillRect(c.Raster, 19, 0, 22, 100, 0); FillRect(c.Raster, 0, 86, 180, 89, 0); }, msBlank},
        {"dust", [](TCell& c) { c.Speckles(4, 5); }, msBlank},
        {"shadowed blank", [](TCell& c) { FillRect(c.Raster, 3, 3, 177, 97, 172); }, msBlank},
        {"shadowed pencil circle", [](TCell& c) { FillRect(c.Raster, 3, 3, 177, 97, 172); c.Circle(Shade(130, 0.7), 1.5); }, msApprove},
    };
    for (const TCase& k : cases)
        for (const double sigma : {0.0, 8.0}) {
            // Sigma 8 is the noisy run of each case.
            SCOPED_TRACE(k.What + (sigma > 0 ? " with noise" : ""));
            TCell cell;
            k.Draw(cell);
            cell.Noise(sigma, 17);
            const TMarkReading r = ReadMarkCell(cell.Raster);
            EXPECT_EQ(r.State, k.Want) << r.Confidence;
            // A decided reading must also be confident enough to skip review.
            EXPECT_GE(r.Confidence, kReviewConfidence);
        }
}

TEST(ReadMarkCell, PaperFaultsThePlainClassifierTakesForMarks) {
    // Without the ink separation these read as decided marks.
    TCell crease;
    FillRect(crease.Raster, 18, 48, 162, 51, 150);
    // ClassifyMarkCell is given the raw pixels here, with no separation.
    EXPECT_NE(ClassifyMarkCell(crease.Raster).State, msBlank);
    TCell shadow;
    FillRect(shadow.Raster, 3, 3, 177, 97, 172);
    EXPECT_NE(ClassifyMarkCell(shadow.Raster).State, msBlank);
    for (const TCell* c : {&crease, &shadow}) EXPECT_EQ(ReadMarkCell(c->Raster).State, msBlank);
}

TEST(ReadMarkCell, FaintStrokesOfAMarksSizeAreDoubtful) {
    // Grey 180: darker than paper and erasure, lighter than any pen or pencil core.
    TCell cell;
    // Grey 180 lies between kCoreGrey 172 and kStrokeGrey 200, and its mean is under kFaintMean
    // 188. So the pixels count as faint, not ink, and exceed 0.0045 of the 144 × 80 window, about
    // 52 pixels.
    cell.Circle(180, 2.5);
    const TMarkReading r = ReadMarkCell(cell.Raster);
    EXPECT_EQ(r.State, msUnknown);
    // The 0.5 confidence comes from ReadMarkCell's undecided branch.
    EXPECT_LT(r.Confidence, kReviewConfidence);
    const TCellInk ink = SeparateCellInk(cell.Raster);
    EXPECT_EQ(ink.InkPixels, 0);
    EXPECT_GT(ink.FaintPixels, 200);
}

TEST(ReadMarkCell, ALightCrossBrokenIntoDashesIsDoubtfulNotBlank) {
    // A 1-bit scan at low resolution keeps only dark dashes of a faint cross.
    TCell dashed;
    for (int i = 0; i < 14; ++i) {
        const int x = 48 + 6 * i, y = 20 + 4 * i;
        // Steps of 6 and 4 pixels leave gaps wider than the grouping reach of 2, so the dashes
        // group apart, each under kMinStroke.
        FillRect(dashed.Raster, x, y, x + 2, y + 2, 0);
        FillRect(dashed.Raster, 180 - x - 2, y, 180 - x, y + 2, 0);
    }
    const TMarkReading broken = ReadMarkCell(dashed.Raster);
    EXPECT_EQ(broken.State, msUnknown);
    EXPECT_LT(broken.Confidence, kReviewConfidence);
    // So do 25 specks of dust, as many as such dashes; 4 stay blank (above).
    TCell dusty;
    dusty.Speckles(25, 5);
    // 25 specks give at least 5 fragments and about 100 pixels, over 0.002 × 11520 ≈ 23. The 4
    // specks of the dust case fall short of 5 fragments.
    EXPECT_EQ(ReadMarkCell(dusty.Raster).State, msUnknown);
}

TEST(SeparateCellInk, KeepsOnlyTheVotersStrokesInTheInnerWindow) {
    // Paper 200 is under 238, so the grey is scaled by 245 / 200 = 1.225 before the thresholds;
    // the crease at 120 becomes 147.
    TCell cell(200);  // dim paper: brought to white first
    cell.Cross(60);
    FillRect(cell.Raster, 18, 70, 162, 72, 120);  // a crease
    cell.Speckles(10, 9);
    const TCellInk ink = SeparateCellInk(cell.Raster);
    EXPECT_EQ(ink.PaperGrey, 200);
    // Two crease rows across the 144-pixel window give at least 288 line pixels.
    EXPECT_GE(ink.LinePixels, 144 * 2);
    EXPECT_GT(ink.InkPixels, 300);
    // Only black and white, the border margins white, the crease rows gone.
    int black = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 180; ++x) {
            const int g = GreyAt(ink.Ink, x, y);
            ASSERT_TRUE(g == 0 || g == 255);
            if (g == 0) {
                ++black;
                EXPECT_TRUE(x >= 18 && x < 162 && y >= 10 && y < 90) << x << "," << y;
            }
        }
    // Each kept stroke pixel is painted black once, so the black count equals InkPixels.
    EXPECT_EQ(black, ink.InkPixels);
    for (int x = 18; x < 162; ++x) {
        if (std::abs(x - 90) > 12) {
            // A line row is zeroed across its whole mask row, the cross's pixels on it included.
            EXPECT_EQ(GreyAt(ink.Ink, x, 71), 255) << x;
        }
    }
    EXPECT_EQ(ReadMarkCell(cell.Raster).State, msReject);
    // An empty image separates to nothing.
    EXPECT_EQ(SeparateCellInk(TRaster(0, 0)).InkPixels, 0);
    // With zero window area the faint and fragment test is skipped, so the state is whatever
    // ClassifyMarkCell gives an empty raster.
    EXPECT_EQ(ReadMarkCell(TRaster(0, 0)).State, msUnknown);
}

}  // namespace
}  // namespace korvex
