/*
 * Builds two page identities: PixelsUID, a 64-bit FNV-1a hash over the width, height and pixel
 * bytes, and the cell signature text, two upper-case hexadecimal digits per block. PagesLookAlike
 * decodes two signatures cell by cell. It first requires both cells to be blank or both inked,
 * then compares inked cells by the cosine of their block vectors.
 */
#include "model/PageSignature.h"

#include <cmath>

#include "model/TextUtil.h"

namespace korvex {
namespace {

// Characters per cell in a signature: 32 blocks times two digits, which is 64.
constexpr std::size_t kCellChars = 2 * kSignatureBlocks;
// A cell whose blocks hold less ink than this in total is blank: a few
// specks of dust or noise, not a mark.
constexpr int kBlankInk = 82;  // 1 % of 32 blocks x 255
// Strokes of the same paper scanned twice point the same way; another hand
// drawing the same mark seldom does this closely.
constexpr double kSameStrokes = 0.9;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool DecodeCell(std::string_view text, int (&out)[kSignatureBlocks]) {
    for (int i = 0; i < kSignatureBlocks; ++i) {
        // Lower-case digits are refused, matching the %02X that CellSignatureText writes.
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = hi * 16 + lo;
    }
    return true;
}

}  // namespace

std::string PixelsUID(int width, int height, const std::uint8_t* pixels, std::size_t size) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 0x100000001B3ull; };
    // Width and height are each mixed in as four low-byte-first bytes, so the same bytes wrapped
    // to another width hash differently.
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> shift));
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> shift));
    for (std::size_t i = 0; i < size; ++i) mix(pixels[i]);
    return Format("%016llX", static_cast<unsigned long long>(h));
}

std::string CellSignatureText(const std::uint8_t (&blocks)[kSignatureBlocks]) {
    std::string text;
    text.reserve(kCellChars);
    for (const std::uint8_t b : blocks) text += Format("%02X", b);
    return text;
}

bool PagesLookAlike(std::string_view a, std::string_view b) {
    // Signatures of different lengths come from different layouts.
    if (a.size() != b.size() || a.empty() || a.size() % kCellChars != 0) return false;
    bool inked = false;
    for (std::size_t at = 0; at < a.size(); at += kCellChars) {
        int va[kSignatureBlocks], vb[kSignatureBlocks];
        if (!DecodeCell(a.substr(at, kCellChars), va) || !DecodeCell(b.substr(at, kCellChars), vb)) return false;
        long long sa = 0, sb = 0, dot = 0, qa = 0, qb = 0;
        for (int i = 0; i < kSignatureBlocks; ++i) {
            sa += va[i], sb += vb[i];
            dot += static_cast<long long>(va[i]) * vb[i];
            qa += static_cast<long long>(va[i]) * va[i];
            qb += static_cast<long long>(vb[i]) * vb[i];
        }
        const bool blankA = sa < kBlankInk, blankB = sb < kBlankInk;
        if (blankA != blankB) return false;
        if (blankA) continue;
        inked = true;
        // Cosine test, dot >= 0.9 x |a| x |b|; sums stay below 32 x 65025, well within long long.
        // A cell with the same shape and twice the ink gives a cosine of 1 and passes.
        if (static_cast<double>(dot) < kSameStrokes * std::sqrt(static_cast<double>(qa) * static_cast<double>(qb))) return false;
    }
    // Pages on which every cell is blank return false.
    return inked;
}

}  // namespace korvex
