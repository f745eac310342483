/*
 * Samples each template cell of a registered page into a 64 by 32 pixel image, counts the dark
 * pixels in every 8 by 8 block and encodes the counts as a cell signature. PageSignatureOf joins
 * the cells in a fixed order: the candidates first, then each write-in's mark cell followed by its
 * name cell. PagesLookAlike compares signatures cell by cell in this same order.
 */
#include "recognition/PageFingerprint.h"

#include "model/PageSignature.h"

namespace korvex {
namespace {

constexpr int kCellW = 8 * kSignatureBlocksX;  // 8 x 8 pixels per block
constexpr int kCellH = 8 * kSignatureBlocksY;
constexpr int kInkGrey = 128;

// The cell without its printed outline: a tenth of each side off.
TRect Inner(const TRect& r) {
    // Widening to 64 bits keeps Right - Left from overflowing; a cell 200 wide loses 20 units on
    // each side.
    const std::int64_t dx = (static_cast<std::int64_t>(r.Right) - r.Left) / 10;
    const std::int64_t dy = (static_cast<std::int64_t>(r.Bottom) - r.Top) / 10;
    return TRect{static_cast<std::int32_t>(r.Left + dx), static_cast<std::int32_t>(r.Top + dy),
                 static_cast<std::int32_t>(r.Right - dx), static_cast<std::int32_t>(r.Bottom - dy)};
}

std::string CellText(const TBallotContext& ctx, const TRect& region) {
    const TRaster cell = ExtractCellImage(ctx, Inner(region), kCellW, kCellH, 0.0, 0.0);
    int counts[kSignatureBlocks] = {};
    // The loops also stop at kCellW and kCellH, so an image of another size cannot index past
    // counts.
    for (int y = 0; y < cell.Height && y < kCellH; ++y) {
        const std::uint8_t* row = cell.Row(y);
        for (int x = 0; x < cell.Width && x < kCellW; ++x) {
            // Weighted grey that reads the pixel bytes as blue, green, red, giving red a weight of
            // 30 at offset 2.
            const int grey = (30 * row[3 * x + 2] + 59 * row[3 * x + 1] + 11 * row[3 * x]) / 100;
            if (grey < kInkGrey) ++counts[(y / 8) * kSignatureBlocksX + x / 8];
        }
    }
    std::uint8_t blocks[kSignatureBlocks];
    // Each block has 64 pixels, so 64 dark pixels give 255 and 32 give 127.
    for (int i = 0; i < kSignatureBlocks; ++i) blocks[i] = static_cast<std::uint8_t>(counts[i] * 255 / 64);
    return CellSignatureText(blocks);
}

}  // namespace

std::string PageSignatureOf(const TBallotContext& ctx) {
    std::string text;
    const TBallotTemplate& t = *ctx.Template;
    for (const TCandidateTemplate& c : t.Candidates) text += CellText(ctx, c.MarkRect);
    for (const TWriteInTemplate& w : t.WriteIns) text += CellText(ctx, w.MarkRect) + CellText(ctx, w.NameRect);
    return text;
}

}  // namespace korvex
