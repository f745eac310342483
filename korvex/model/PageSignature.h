#pragma once
// Identities of a scanned page beyond its file's bytes: a hash of the decoded
// pixels, and a coarse picture of the ink in every cell of the registered page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// 16 upper-case hexadecimal digits from the size and the pixel bytes: equal
// for two files that decode to the same picture (a PNG with a chunk added, a
// JPEG with bytes after its end), different when any pixel differs.
std::string PixelsUID(int width, int height, const std::uint8_t* pixels, std::size_t size);

// A cell's ink as kSignatureBlocks values 0..255 (share of ink pixels per
// block), written as two hexadecimal digits each; a page signature is its
// cells' texts one after another, in template order.
constexpr int kSignatureBlocksX = 8;
constexpr int kSignatureBlocksY = 4;
constexpr int kSignatureBlocks = kSignatureBlocksX * kSignatureBlocksY;
std::string CellSignatureText(const std::uint8_t (&blocks)[kSignatureBlocks]);

// True when two signatures of one layout show the same paper: every cell
// blank on both or inked alike on both (the same strokes at the same places),
// and at least one cell inked. Ballots that differ in any mark, and blank
// ballots, never look alike; malformed texts never do.
bool PagesLookAlike(std::string_view a, std::string_view b);

}  // namespace korvex
