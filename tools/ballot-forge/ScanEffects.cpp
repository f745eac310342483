/*
 * Turns a page image at 300 units per inch into a simulated scanner image and records the exact
 * page-to-scan mapping. ScanPage combines scale, skew, stretch, shift, an optional keystone and
 * the quarter turn into one QTransform. It paints the page through that transform onto a lid-grey
 * canvas. It then applies, in order, the lid strip, BlurInPlace, AddPaperAndNoise, and the shadow
 * and speckles. Only the noise and speck steps draw from the random stream; the geometry comes
 * wholly from the settings, which RandomizeScan or RandomizeRoughScan fill beforehand.
 */
#include "ScanEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>
#include <QPolygonF>

#include "RoughScan.h"

namespace korvex::forge {

namespace {

// A 3-tap blur in both directions; weight is the share of each neighbour.
// Rows are read in order (the vertical pass keeps the previous row) so that
// large pages stay in the cache.
void BlurInPlace(QImage& image, double weight) {
    // A weight of 0 or below leaves the image untouched.
    if (weight <= 0) return;
    const int w = image.width(), h = image.height();
    // The weights are in fixed point over 256. For example, weight 0.12 gives side 31 and middle
    // 194, summing to 256; the +128 in mix rounds to nearest.
    const int side = static_cast<int>(std::lround(weight * 256)), middle = 256 - 2 * side;
    auto mix = [&](QRgb a, QRgb b, QRgb c) {
        auto ch = [&](int (*f)(QRgb)) { return (side * f(a) + middle * f(b) + side * f(c) + 128) >> 8; };
        return qRgb(ch(qRed), ch(qGreen), ch(qBlue));
    };
    std::vector<QRgb> line(static_cast<std::size_t>(w)), previous(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The row is copied first because it is rewritten while its neighbours are still needed.
        // The first and last pixels reuse themselves as their missing neighbour.
        std::copy(row, row + w, line.begin());
        for (int x = 0; x < w; ++x) row[x] = mix(line[static_cast<std::size_t>(std::max(x - 1, 0))], line[static_cast<std::size_t>(x)],
                                                 line[static_cast<std::size_t>(std::min(x + 1, w - 1))]);
    }
    QRgb* first = reinterpret_cast<QRgb*>(image.scanLine(0));
    // previous starts as row 0 itself, which repeats the top edge.
    std::copy(first, first + w, previous.begin());
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The row below has not been rewritten yet, so it is read in place. The last row uses
        // itself as its next row.
        const QRgb* next = reinterpret_cast<const QRgb*>(image.constScanLine(std::min(y + 1, h - 1)));
        std::copy(row, row + w, line.begin());
        for (int x = 0; x < w; ++x)
            row[x] = mix(previous[static_cast<std::size_t>(x)], line[static_cast<std::size_t>(x)], next[x]);
        // After the swap, the unblurred copy of this row becomes previous for the next y. The old
        // buffer becomes line and is overwritten next.
        previous.swap(line);
    }
}

// Paper tone, a faint illumination gradient and grey sensor noise; the
// noise is drawn from a table of normal deviates, which is fast on pages of
// tens of millions of pixels.
void AddPaperAndNoise(QImage& image, double sigma, TForgeRandom& rng) {
    const int w = image.width(), h = image.height();
    // tone dims every channel to 95.5–99 % so that white paper comes out slightly grey. gx and gy
    // tilt brightness by at most ±1 % at each side, because they multiply a position between −0.5
    // and 0.5.
    const double tone = rng.Uniform(0.955, 0.99);
    const double gx = rng.Uniform(-0.02, 0.02), gy = rng.Uniform(-0.02, 0.02);
    std::vector<float> normal(4096);
    // When sigma is 0 or below, the table is all zero and Normal is never called, so the stream is
    // left at a different place for later draws.
    for (float& n : normal) n = static_cast<float>(sigma > 0 ? sigma * rng.Normal() : 0.0);
    std::vector<float> lightX(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) lightX[static_cast<std::size_t>(x)] = static_cast<float>(gx * (static_cast<double>(x) / w - 0.5));
    std::uint64_t bits = 0;
    int left = 0;
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float base = static_cast<float>(tone + gy * (static_cast<double>(y) / h - 0.5));
        for (int x = 0; x < w; ++x) {
            // Each 64-bit Next gives five 12-bit table indexes (60 bits), one per pixel.
            if (left == 0) bits = rng.Next(), left = 5;
            const float n = normal[bits & 4095u];
            bits >>= 12, --left;
            const float light = base + lightX[static_cast<std::size_t>(x)];
            auto ch = [&](int v, float warm) { return std::clamp(static_cast<int>(v * light * warm + n + 0.5f), 0, 255); };
            // The same n is added to all three channels, which keeps the noise grey. For example,
            // white 255 at light 0.97 becomes red 247, green 246 and blue 241 before noise.
            row[x] = qRgb(ch(qRed(row[x]), 1.0f), ch(qGreen(row[x]), 0.995f), ch(qBlue(row[x]), 0.975f));
        }
    }
}

}  // namespace

void RandomizeScan(TScanSettings& s, TForgeRandom& rng, double maxSkewDegrees, double maxShiftMm) {
    // Only skew and shift are drawn; dpi, quarter turns, noise and blur keep their values.
    s.SkewDegrees = rng.Uniform(-maxSkewDegrees, maxSkewDegrees);
    s.ShiftXMm = rng.Uniform(-maxShiftMm, maxShiftMm);
    s.ShiftYMm = rng.Uniform(-maxShiftMm, maxShiftMm);
}

TScanResult ScanPage(const QImage& page, const TScanSettings& s, TForgeRandom& rng) {
    const double f = s.Dpi / 300.0;
    // Page sizes scale by dpi/300, so at 150 dpi a 2480-wide page becomes 1240 pixels.
    const int ws = static_cast<int>(std::lround(page.width() * f)), hs = static_cast<int>(std::lround(page.height() * f));
    // Any integer is folded into 0..3, so for example −1 becomes 3.
    const int k = ((s.QuarterTurns % 4) + 4) % 4;
    // Odd turns swap the scan's width and height.
    const int outW = (k % 2 == 1) ? hs : ws, outH = (k % 2 == 1) ? ws : hs;

    // Page to upright scan: scale, skew about the page centre, shift.
    QTransform upright;
    // QTransform calls apply to points in reverse order. Each point is centred on the page, scaled
    // (with y also stretched), rotated, then moved to the scan centre plus the shift in pixels.
    // For example, 3 mm at 150 dpi is about 17.7 px.
    upright.translate(ws / 2.0 + s.ShiftXMm / 25.4 * s.Dpi, hs / 2.0 + s.ShiftYMm / 25.4 * s.Dpi);
    upright.rotate(s.SkewDegrees);
    upright.scale(f, f * s.Stretch);
    upright.translate(-page.width() / 2.0, -page.height() / 2.0);
    QTransform map = upright;
    if (s.Perspective != 0.0) {
        // Keystone: the top edge a little narrower than the bottom edge.
        const double d = s.Perspective * ws;
        // For example, d = 0.01 × 1240 = 12.4 moves the top-left corner to (12.4, 3.72) and the
        // top-right corner in to x = 1232.56. It raises the bottom-left corner by 4.96 while the
        // bottom-right corner stays fixed.
        QPolygonF from({QPointF(0, 0), QPointF(ws, 0), QPointF(ws, hs), QPointF(0, hs)});
        QPolygonF to({QPointF(d, d * 0.3), QPointF(ws - d * 0.6, 0), QPointF(ws, hs), QPointF(0, hs - d * 0.4)});
        QTransform keystone;
        // map * keystone applies the keystone after the upright mapping. If quadToQuad fails, the
        // keystone is left out.
        if (QTransform::quadToQuad(from, to, keystone)) map = map * keystone;
    }
    // Quarter turns clockwise of the upright scan.
    QTransform turn;
    switch (k) {
        // For one turn, x' = hs − y and y' = x. The upright top-left (0, 0) therefore lands at
        // (hs, 0), the scan's top right.
        case 1: turn = QTransform(0, 1, -1, 0, hs, 0); break;
        case 2: turn = QTransform(-1, 0, 0, -1, ws, hs); break;
        // For three turns, x' = y and y' = ws − x. The upright top-left therefore lands at the
        // scan's bottom left.
        case 3: turn = QTransform(0, -1, 1, 0, 0, ws); break;
        default: break;
    }
    map = map * turn;

    TScanResult result;
    // PageToScan holds only the geometry; the pixel effects that follow do not move anything it
    // maps.
    result.PageToScan = map;
    result.Image = QImage(outW, outH, QImage::Format_RGB32);
    result.Image.fill(QColor(246, 246, 244));  // the scanner lid around the sheet
    {
        // The painter lives in its own block so that it ends before DrawLidStrip opens another
        // painter on the same image and before the direct pixel loops run.
        QPainter p(&result.Image);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setTransform(map);
        p.drawImage(0, 0, page);
    }
    // The lid strip comes before blur and noise so that it is softened and grainy like the rest.
    // The shadow and dust go last, on top of the noise.
    DrawLidStrip(result.Image, s);
    BlurInPlace(result.Image, s.Blur);
    AddPaperAndNoise(result.Image, s.NoiseSigma, rng);
    AddShadowAndSpeckles(result.Image, s, rng);
    return result;
}

}  // namespace korvex::forge
