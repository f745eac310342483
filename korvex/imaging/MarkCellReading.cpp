#include "imaging/MarkCellReading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace korvex {

namespace {

// Grey values after the paper is brought to white.
constexpr int kStrokeGrey = 200;  // a pixel may belong to a stroke below this
constexpr int kCoreGrey = 172;    // the dark core of real ink lies below this
constexpr double kCoreShare = 0.1;  // share of a stroke's pixels that must be core
constexpr int kFaintMean = 188;   // a stroke this dark on average is no noise on paper
constexpr int kMinStroke = 12;    // pixels: smaller groups are dust and noise
constexpr double kLineCover = 0.7;  // a row or column this full of stroke pixels is a line
constexpr int kLineGrey = 215;      // a crease may be this light in places,
constexpr double kLightLineCover = 0.85;  // but then it runs right across

}  // namespace

TCellInk SeparateCellInk(const TRaster& cell) {
    TCellInk out;
    const int W = cell.Width, H = cell.Height;
    out.Ink = TRaster(std::max(W, 0), std::max(H, 0));
    const int x0 = W / 10, x1 = W - W / 10, y0 = H / 10, y1 = H - H / 10;  // half-open inner window
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return out;

    std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
    std::array<int, 256> histogram{};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* px = cell.Row(y0 + y) + 3 * static_cast<std::size_t>(x0);
        std::uint8_t* g = grey.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x, px += 3) ++histogram[g[x] = static_cast<std::uint8_t>(GreyValue(px))];
    }
    // Paper tone: marks cover far less than 15 % of a cell.
    int paper = 255;
    for (int v = 0, seen = 0; v < 256; ++v)
        if ((seen += histogram[static_cast<std::size_t>(v)]) >= 0.85 * w * h) {
            paper = v;
            break;
        }
    out.PaperGrey = paper;
    // A shadowed or dim cell is brightened to white paper; a bright one is left as it is.
    if (paper < 238) {
        const double f = std::min(245.0 / std::max(paper, 1), 1.6);
        for (std::uint8_t& g : grey) g = static_cast<std::uint8_t>(std::min(255.0, g * f + 0.5));
    }

    // 1 = stroke pixel not yet grouped; lines first taken out.
    std::vector<std::uint8_t> mask(grey.size());
    std::vector<int> rowCount(static_cast<std::size_t>(h)), colCount(static_cast<std::size_t>(w));
    std::vector<int> rowGrey(static_cast<std::size_t>(h)), colGrey(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (grey[static_cast<std::size_t>(y) * w + x] < kLineGrey) {
                ++rowGrey[static_cast<std::size_t>(y)];
                ++colGrey[static_cast<std::size_t>(x)];
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (grey[static_cast<std::size_t>(y) * w + x] < kStrokeGrey) {
                mask[static_cast<std::size_t>(y) * w + x] = 1;
                ++rowCount[static_cast<std::size_t>(y)];
                ++colCount[static_cast<std::size_t>(x)];
            }
    // Rows and columns inked right across are lines; the rows and columns
    // beside them that are still well inked are the same line, broken up.
    auto clearLines = [&](const std::vector<int>& lineGrey, const std::vector<int>& count, int length, int across, auto at) {
        std::vector<std::uint8_t> line(count.size());
        for (std::size_t i = 0; i < count.size(); ++i) line[i] = count[i] >= kLineCover * length || lineGrey[i] >= kLightLineCover * length;
        for (int i = 0; i < across; ++i) {
            bool nearLine = false;
            for (int d = -3; d <= 3 && !nearLine; ++d)
                nearLine = i + d >= 0 && i + d < across && line[static_cast<std::size_t>(i + d)];
            if (!nearLine || (!line[static_cast<std::size_t>(i)] && count[static_cast<std::size_t>(i)] < 0.2 * length)) continue;
            for (int j = 0; j < length; ++j) {
                std::uint8_t& m = at(i, j);
                out.LinePixels += m;
                m = 0;
            }
        }
    };
    clearLines(rowGrey, rowCount, w, h, [&](int y, int x) -> std::uint8_t& { return mask[static_cast<std::size_t>(y) * w + x]; });
    clearLines(colGrey, colCount, h, w, [&](int x, int y) -> std::uint8_t& { return mask[static_cast<std::size_t>(y) * w + x]; });

    // Strokes: groups of pixels at most one pixel apart; ink when big enough and dark enough at their core.
    std::vector<std::int32_t> members;
    members.reserve(grey.size());
    for (std::size_t start = 0; start < mask.size(); ++start) {
        if (mask[start] != 1) continue;
        members.clear();
        members.push_back(static_cast<std::int32_t>(start));
        mask[start] = 2;
        int core = 0;
        long sum = 0;
        for (std::size_t head = 0; head < members.size(); ++head) {
            const std::int32_t pos = members[head];
            const int g = grey[static_cast<std::size_t>(pos)];
            sum += g;
            if (g < kCoreGrey) ++core;
            const int x = pos % w, y = pos / w;
            // Pixels up to one pixel apart belong to one stroke: a light line
            // that a 1-bit scan or JPEG broke into dashes stays one stroke.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const std::size_t next = static_cast<std::size_t>(ny) * w + nx;
                    if (mask[next] == 1) {
                        mask[next] = 2;
                        members.push_back(static_cast<std::int32_t>(next));
                    }
                }
        }
        const int size = static_cast<int>(members.size());
        if (size < kMinStroke) {
            // Dark dashes only: the noise on an erasure is light.
            if (size >= 2 && 2 * core >= size) out.FragmentPixels += size, ++out.Fragments;
            continue;
        }
        if (core < 4 || core < kCoreShare * size) {
            // Light strokes clearly darker than noise on an erasure: a faint mark, or a dark erasure.
            if (sum < kFaintMean * size) out.FaintPixels += size;
            continue;
        }
        out.InkPixels += size;
        for (const std::int32_t pos : members) {
            std::uint8_t* px = out.Ink.Row(y0 + pos / w) + 3 * static_cast<std::size_t>(x0 + pos % w);
            px[0] = px[1] = px[2] = 0;
        }
    }
    return out;
}

TMarkReading ReadMarkCell(const TRaster& cell) {
    const TCellInk ink = SeparateCellInk(cell);
    const TMarkReading reading = ClassifyMarkCell(ink.Ink);
    const int x0 = cell.Width / 10, y0 = cell.Height / 10;
    const double window = static_cast<double>(cell.Width - 2 * x0) * (cell.Height - 2 * y0);
    // As much faint stroke as the ink of a light mark, or a light line that a
    // 1-bit scan broke into many dashes: for the operator.
    if (reading.State == msBlank && window > 0 &&
        (ink.FaintPixels >= 0.0045 * window || (ink.Fragments >= 5 && ink.FragmentPixels + ink.InkPixels >= 0.002 * window)))
        return {msUnknown, 0.5};
    return reading;
}

}  // namespace korvex
