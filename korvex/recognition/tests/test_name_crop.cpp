#include <gtest/gtest.h>

#include "imaging/tests/TestImages.h"
#include "recognition/WriteInRules.h"

namespace korvex {
namespace {

int InkCount(const TRaster& r) {
    int n = 0;
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x) n += GreyAt(r, x, y) < 190;
    return n;
}

// The ink's bounding box.
TRect InkBox(const TRaster& r) {
    TRect b{r.Width, r.Height, -1, -1};
    for (int y = 0; y < r.Height; ++y)
        for (int x = 0; x < r.Width; ++x)
            if (GreyAt(r, x, y) < 190)
                b = {std::min(b.Left, x), std::min(b.Top, y), std::max(b.Right, x + 1), std::max(b.Bottom, y + 1)};
    return b;
}

TEST(NameImageForOCR, TheNameInsideThePrintedOutline) {
    // The outline as a warp cuts it: at the edges, or a few pixels in when
    // the page is registered a little off, with a blurred fringe.
    for (const int inset : {0, 4, 9}) {
        SCOPED_TRACE(inset);
        TRaster cell(420, 110, 250);
        test::DrawFrame(cell, inset, inset, 420 - inset, 110 - inset, 3, 20);
        test::DrawFrame(cell, inset + 3, inset + 3, 420 - inset - 3, 110 - inset - 3, 1, 170);
        // Two written characters.
        test::FillRect(cell, 150, 30, 190, 80, 40);
        test::FillRect(cell, 205, 35, 250, 78, 60);
        const int nameInk = InkCount(cell) - InkCount([&] {
            TRaster frameOnly(420, 110, 250);
            test::DrawFrame(frameOnly, inset, inset, 420 - inset, 110 - inset, 3, 20);
            test::DrawFrame(frameOnly, inset + 3, inset + 3, 420 - inset - 3, 110 - inset - 3, 1, 170);
            return frameOnly;
        }());
        const TRaster name = NameImageForOCR(cell);
        EXPECT_EQ(InkCount(name), nameInk);  // every stroke of the name, nothing of the outline
        const TRect box = InkBox(name);
        const int margin = 50 / 5;
        EXPECT_EQ(box.Left, margin);
        EXPECT_EQ(box.Top, margin);
        EXPECT_EQ(name.Width, 100 + 2 * margin);
        EXPECT_EQ(name.Height, 50 + 2 * margin);
    }
}

TEST(NameImageForOCR, StrokesAcrossTheMiddleAreKept) {
    // A long written stroke through the middle of the cell is handwriting,
    // not outline: only the outer quarter is searched for the outline.
    TRaster cell(420, 110, 250);
    test::DrawFrame(cell, 0, 0, 420, 110, 3, 20);
    test::FillRect(cell, 30, 52, 390, 57, 40);
    const TRaster name = NameImageForOCR(cell);
    EXPECT_EQ(InkCount(name), 360 * 5);
    // An empty cell gives its inside, white.
    TRaster empty(420, 110, 250);
    test::DrawFrame(empty, 0, 0, 420, 110, 3, 20);
    const TRaster inside = NameImageForOCR(empty);
    EXPECT_EQ(InkCount(inside), 0);
    EXPECT_GT(inside.Width, 400);
}

}  // namespace
}  // namespace korvex
