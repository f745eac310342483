#include "imaging/CornerSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace korvex {

namespace {

double Distance(const TPointD& a, const TPointD& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

bool Near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance * std::max(a, b); }

// Blocks are 74 units square on a page of 2480 × 3508 units.
constexpr double kBlockSide = 74.0;
constexpr double kPageLong = 3508.0;

// The block nearest to the corner (cornerX, cornerY) of the scan inside the
// region, among components of the size and fill of a corner block.
bool FindBlockNearCorner(const TRaster& raster, int L, int T, int R, int B, double side, double cornerX, double cornerY,
                         TPointD& centre) {
    L = std::max(L, 0), T = std::max(T, 0), R = std::min(R, raster.Width), B = std::min(B, raster.Height);
    const int w = R - L, h = B - T;
    if (w <= 0 || h <= 0) return false;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h);
    std::vector<int> rowInk(static_cast<std::size_t>(h)), colInk(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* px = raster.Row(T + y) + 3 * static_cast<std::size_t>(L);
        std::uint8_t* m = mask.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x, px += 3)
            if (GreyValue(px) < kCornerBlockInk) {
                m[x] = 1;
                ++rowInk[static_cast<std::size_t>(y)];
                ++colInk[static_cast<std::size_t>(x)];
            }
    }
    // Ink across most of a region is a strip or an edge, never a block.
    for (int y = 0; y < h; ++y)
        if (rowInk[static_cast<std::size_t>(y)] > 0.6 * w) std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * w, w, 0);
    for (int x = 0; x < w; ++x)
        if (colInk[static_cast<std::size_t>(x)] > 0.6 * h)
            for (int y = 0; y < h; ++y) mask[static_cast<std::size_t>(y) * w + x] = 0;

    const double area = side * side;
    std::vector<std::int32_t> queue(mask.size());
    double bestDistance = 1e30;
    bool found = false;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            const std::size_t start = static_cast<std::size_t>(y0) * w + x0;
            if (mask[start] != 1) continue;
            std::int64_t n = 0, sx = 0, sy = 0;
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            std::size_t head = 0, tail = 0;
            queue[tail++] = static_cast<std::int32_t>(start);
            mask[start] = 2;
            while (head < tail) {
                const std::int32_t pos = queue[head++];
                const int x = pos % w, y = pos / w;
                ++n, sx += x, sy += y;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                auto visit = [&](std::int32_t next) {
                    if (mask[static_cast<std::size_t>(next)] == 1) {
                        mask[static_cast<std::size_t>(next)] = 2;
                        queue[tail++] = next;
                    }
                };
                if (x + 1 < w) visit(pos + 1);
                if (x > 0) visit(pos - 1);
                if (y + 1 < h) visit(pos + w);
                if (y > 0) visit(pos - w);
            }
            const int bw = maxX - minX + 1, bh = maxY - minY + 1;
            // A block may be cut on its outer side, by the scan edge or a strip
            // along it, down to about half its width or height.
            const int longer = std::max(bw, bh), shorter = std::min(bw, bh);
            if (n < 0.3 * area || n > 1.8 * area) continue;
            if (longer < 0.8 * side || longer > 1.6 * side || shorter < 0.4 * side) continue;
            if (static_cast<double>(n) / (static_cast<double>(bw) * bh) < 0.7) continue;
            TPointD c{L + static_cast<double>(sx) / n, T + static_cast<double>(sy) / n};
            // A cut block's centre lies half a side in from its inner edge, not
            // at the centroid of what is left.
            const bool outerLeft = cornerX < L + w / 2.0, outerTop = cornerY < T + h / 2.0;
            if (bw < 0.85 * bh) c.X = outerLeft ? L + maxX + 1 - bh / 2.0 : L + minX + bh / 2.0;
            if (bh < 0.85 * bw) c.Y = outerTop ? T + maxY + 1 - bw / 2.0 : T + minY + bw / 2.0;
            const double d = Distance(c, {cornerX, cornerY});
            if (d < bestDistance) {
                bestDistance = d;
                centre = c;
                found = true;
            }
        }
    return found;
}

}  // namespace

bool IsPlausibleCornerSet(const TCornerSet& s) {
    const double top = Distance(s[0], s[1]), bottom = Distance(s[2], s[3]);
    const double left = Distance(s[0], s[2]), right = Distance(s[1], s[3]);
    const double d1 = Distance(s[0], s[3]), d2 = Distance(s[1], s[2]);
    if (top < 1 || left < 1) return false;
    // A skewed, stretched page stays a parallelogram with near equal diagonals.
    if (!Near(top, bottom, 0.02) || !Near(left, right, 0.02) || !Near(d1, d2, 0.03)) return false;
    const double ratio = top / left, upright = 2200.0 / 3228.0;
    return Near(ratio, upright, 0.05) || Near(ratio, 1.0 / upright, 0.05);
}

bool CornerBlockCut(const TRaster& raster, const TCornerSet& s) {
    const int W = raster.Width, H = raster.Height;
    const double side = kBlockSide * std::max(W, H) / kPageLong, half = 0.6 * side;
    // The plain search regions, as FindCornerBlocks lays them out.
    const double rw = std::max(W / 10, 120), rh = std::max(H / 10, 160);
    for (std::size_t i = 0; i < 4; ++i) {
        const TPointD& p = s[i];
        if (p.X < half || p.Y < half || p.X > W - half || p.Y > H - half) return true;
        const bool right = i % 2 == 1, bottom = i >= 2;
        const double inX = right ? p.X - (W - rw) : rw - p.X, inY = bottom ? p.Y - (H - rh) : rh - p.Y;
        if (inX < half || inY < half) return true;
    }
    return false;
}

bool FindCornerBlocksWide(const TRaster& raster, TCornerSet& scanCorners) {
    const int W = raster.Width, H = raster.Height;
    if (W <= 0 || H <= 0) return false;
    // The scan holds about one page: its long side sets the scale.
    const double side = kBlockSide * std::max(W, H) / kPageLong;
    const int rw = std::max(W / 5, 160), rh = std::max(H / 5, 160);
    const bool found[4] = {FindBlockNearCorner(raster, 0, 0, rw, rh, side, 0, 0, scanCorners[0]),
                           FindBlockNearCorner(raster, W - rw, 0, W, rh, side, W, 0, scanCorners[1]),
                           FindBlockNearCorner(raster, 0, H - rh, rw, H, side, 0, H, scanCorners[2]),
                           FindBlockNearCorner(raster, W - rw, H - rh, W, H, side, W, H, scanCorners[3])};
    const int missing = static_cast<int>(std::count(found, found + 4, false));
    if (missing > 1) return false;
    // One block pushed off the scan by skew and offset: the other three fix
    // it, the page being a rectangle (the plausibility check then asks for
    // the right angle and the page's proportions).
    bool ok = true;
    if (missing == 1) {
        const int m = static_cast<int>(std::find(found, found + 4, false) - found);
        const TPointD& a = scanCorners[static_cast<std::size_t>(m ^ 1)];  // beside it in its row
        const TPointD& b = scanCorners[static_cast<std::size_t>(m ^ 2)];  // beside it in its column
        const TPointD& c = scanCorners[static_cast<std::size_t>(m ^ 3)];  // opposite
        scanCorners[static_cast<std::size_t>(m)] = {a.X + b.X - c.X, a.Y + b.Y - c.Y};
    }
    return ok && IsPlausibleCornerSet(scanCorners);
}

}  // namespace korvex
