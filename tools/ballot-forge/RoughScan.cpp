/*
 * Picks the random faults of a rough scan and applies them to images. RandomizeRoughScan and
 * RandomFoldLines fill per-ballot parameters from a TForgeRandom. DrawFoldLines paints creases
 * onto a page image in page units. ScanPage calls DrawLidStrip and AddShadowAndSpeckles on the
 * scan it builds, and both read the same TScanSettings. ApplyOutputMode then turns the finished
 * RGB scan into colour, grey or 1-bit form. Each function draws from the shared stream in a fixed
 * order, so adding, removing or reordering a draw changes every later value of a seeded run.
 */
#include "RoughScan.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace korvex::forge {

void RandomizeRoughScan(TScanSettings& s, TForgeRandom& rng) {
    static const int dpis[] = {150, 200, 240, 300, 400, 600};
    // Dpi 0 or below asks for a draw, and index 0..5 reaches all six entries, which the rough-scan
    // test expects to see. A dpi that is already set is kept and the Int draw is skipped, so every
    // later draw moves one place along the stream.
    if (s.Dpi <= 0) s.Dpi = dpis[rng.Int(0, 5)];
    s.SkewDegrees = rng.Uniform(-3.0, 3.0);
    // Offsets are counted in scan pixels.
    s.ShiftXMm = rng.Uniform(-40.0, 40.0) / s.Dpi * 25.4;
    // The offset is up to 40 scan pixels either way, turned into mm. At 300 dpi that is 40 / 300 ×
    // 25.4 ≈ 3.39 mm, and at 150 dpi it is twice as much. This is why Dpi must be final before
    // these lines run.
    s.ShiftYMm = rng.Uniform(-40.0, 40.0) / s.Dpi * 25.4;
    // The stretch lies between 0.985 and 1.015, and ScanPage applies it along page y only.
    s.Stretch = 1.0 + rng.Uniform(-0.015, 0.015);
    s.Blur = rng.Uniform(0.0, 0.3);
    s.NoiseSigma = rng.Uniform(2.0, 12.0);
    // Half the scans get dust. Chance is always drawn, but Int is drawn only when Chance succeeds.
    s.Speckles = rng.Chance(0.5) ? rng.Int(20, 300) : 0;
    // 35 % of scans get a lid strip. Otherwise LidEdge keeps its value, which is -1 by default,
    // and DrawLidStrip treats that as none.
    if (rng.Chance(0.35)) {
        s.LidEdge = rng.Int(0, 3);
        s.LidWidthMm = rng.Uniform(0.5, 2.5);
        s.LidGrey = rng.Int(25, 90);
    }
    // 40 % of scans get a shadow. ShadowWidth is a share of the scan's extent across that edge,
    // and ShadowDepth is the share of light lost right at the edge.
    if (rng.Chance(0.4)) {
        s.ShadowEdge = rng.Int(0, 3);
        s.ShadowDepth = rng.Uniform(0.08, 0.3);
        s.ShadowWidth = rng.Uniform(0.05, 0.25);
    }
}

TRoughOutput RandomRoughOutput(TForgeRandom& rng) {
    TRoughOutput o;
    const double u = rng.Unit();
    // One uniform value splits the modes: below 0.4 gives colour (40 %), below 0.75 gives grey (35
    // %), and the rest gives bw (25 %).
    o.Mode = u < 0.4 ? "colour" : (u < 0.75 ? "grey" : "bw");
    // The threshold is drawn for every mode, so the stream position after this line does not
    // depend on the mode.
    o.BwThreshold = rng.Int(168, 185);
    // Because of the short-circuit, bw output makes no Chance draw and keeps png with quality 90.
    // This is how bw scans always end up as png.
    if (o.Mode != "bw" && rng.Chance(0.6)) {
        o.Format = "jpg";
        o.Quality = rng.Int(35, 95);
    }
    return o;
}

std::vector<TFoldLine> RandomFoldLines(TForgeRandom& rng, int pageWidth, int pageHeight) {
    std::vector<TFoldLine> folds;
    // Half the pages have no crease; the others have one or two.
    const int count = rng.Chance(0.5) ? 0 : rng.Int(1, 2);
    for (int i = 0; i < count; ++i) {
        TFoldLine f;
        f.Vertical = rng.Chance(0.3);
        // The crossing point lies between 20 % and 80 % of the page width for a vertical fold, or
        // of the page height for a horizontal one.
        f.At = rng.Uniform(0.2, 0.8) * (f.Vertical ? pageWidth : pageHeight);
        f.Slope = rng.Uniform(-0.004, 0.004);
        f.Grey = rng.Int(130, 200);
        f.Width = rng.Uniform(1.5, 3.5);
        folds.push_back(f);
    }
    return folds;
}

void DrawFoldLines(QImage& page, const std::vector<TFoldLine>& folds) {
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = page.width(), h = page.height();
    for (const TFoldLine& f : folds) {
        // Each line spans the whole page and tilts about its middle. For example, a vertical fold
        // at At = 1000 with Slope 0.004 on a page 3508 high runs from x ≈ 992.98 at the top to x ≈
        // 1007.02 at the bottom.
        const QColor crease(f.Grey, f.Grey, f.Grey);
        // The crease's shadow, with a lighter ridge beside it.
        QLineF line = f.Vertical ? QLineF(f.At - f.Slope * h / 2, 0, f.At + f.Slope * h / 2, h)
                                 : QLineF(0, f.At - f.Slope * w / 2, w, f.At + f.Slope * w / 2);
        p.setPen(QPen(crease, f.Width, Qt::SolidLine, Qt::FlatCap));
        // Darken keeps the darker value per channel, so a crease can dim the paper but never
        // lightens ink that lies under it.
        p.setCompositionMode(QPainter::CompositionMode_Darken);
        p.drawLine(line);
        // The ridge is shifted Width + 1 units to the right of a vertical crease, or below a
        // horizontal one.
        const QPointF side = f.Vertical ? QPointF(f.Width + 1, 0) : QPointF(0, f.Width + 1);
        // The ridge is 40 grey levels lighter than the crease, capped at 235. It is drawn with the
        // Darken mode set above.
        p.setPen(QPen(QColor(std::min(f.Grey + 40, 235), std::min(f.Grey + 40, 235), std::min(f.Grey + 40, 235)), 1.5));
        p.drawLine(line.translated(side));
    }
}

void DrawLidStrip(QImage& scan, const TScanSettings& s) {
    if (s.LidEdge < 0 || s.LidWidthMm <= 0) return;
    // The strip width is in scan pixels and is at least 1. For example, 2.5 mm at 300 dpi gives
    // 29.53, which rounds to 30.
    const int width = std::max(1, static_cast<int>(std::lround(s.LidWidthMm / 25.4 * s.Dpi)));
    const int W = scan.width(), H = scan.height();
    QRect r;
    // The edge is taken modulo 4, and the default branch handles 3, the left edge.
    switch (s.LidEdge % 4) {
        case 0: r = QRect(0, 0, W, width); break;
        case 1: r = QRect(W - width, 0, width, H); break;
        case 2: r = QRect(0, H - width, W, width); break;
        default: r = QRect(0, 0, width, H); break;
    }
    QPainter p(&scan);
    // Blue is 4 levels above red and green, which gives a slightly bluish dark grey.
    p.fillRect(r, QColor(s.LidGrey, s.LidGrey, s.LidGrey + 4));
}

void AddShadowAndSpeckles(QImage& scan, const TScanSettings& s, TForgeRandom& rng) {
    const int W = scan.width(), H = scan.height();
    if (s.ShadowEdge >= 0 && s.ShadowDepth > 0 && s.ShadowWidth > 0) {
        const bool horizontal = s.ShadowEdge % 2 == 1;  // right or left edge: the shadow varies along x
        const int extent = horizontal ? W : H;
        const double reach = s.ShadowWidth * extent;
        std::vector<double> light(static_cast<std::size_t>(extent));
        for (int i = 0; i < extent; ++i) {
            // Edges 0 (top) and 3 (left) count the distance from index 0; edges 1 and 2 count it
            // from the far end.
            const double fromEdge = (s.ShadowEdge == 0 || s.ShadowEdge == 3) ? i : extent - 1 - i;
            const double t = std::max(0.0, 1.0 - fromEdge / reach);
            // The shadow falls off quadratically. With depth 0.2 and a reach of 100 px, light is
            // 0.8 at the edge, 0.95 at 50 px, and 1 from 100 px on.
            light[static_cast<std::size_t>(i)] = 1.0 - s.ShadowDepth * t * t;
        }
        for (int y = 0; y < H; ++y) {
            // This reads each row as 32-bit pixels, which matches the Format_RGB32 image that
            // ScanPage creates.
            QRgb* row = reinterpret_cast<QRgb*>(scan.scanLine(y));
            for (int x = 0; x < W; ++x) {
                const double l = light[static_cast<std::size_t>(horizontal ? x : y)];
                // Pixels beyond the reach are left exactly as they were.
                if (l >= 1.0) continue;
                row[x] = qRgb(static_cast<int>(qRed(row[x]) * l), static_cast<int>(qGreen(row[x]) * l),
                              static_cast<int>(qBlue(row[x]) * l));
            }
        }
    }
    if (s.Speckles > 0) {
        QPainter p(&scan);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        // Speck radii are given for 300 dpi and scaled with the dpi, so at 600 dpi a speck is
        // twice as many pixels across.
        const double scale = s.Dpi / 300.0;
        for (int i = 0; i < s.Speckles; ++i) {
            // Each speck uses five draws: grey, radius, x, y and the axis ratio.
            const int g = rng.Int(0, 120);
            p.setBrush(QColor(g, g, g));
            const double r = rng.Uniform(0.5, 2.2) * scale;
            p.drawEllipse(QPointF(rng.Uniform(0, W), rng.Uniform(0, H)), r, r * rng.Uniform(0.6, 1.0));
        }
    }
}

QImage ApplyOutputMode(const QImage& scan, const TRoughOutput& o) {
    // Colour mode returns the scan unchanged, still in its RGB32 format.
    if (o.Mode == "colour") return scan;
    QImage grey = scan.convertToFormat(QImage::Format_Grayscale8);
    if (o.Mode == "grey") return grey;
    // In Format_Mono, colour index 0 is black and index 1 is white. Bits are packed with the most
    // significant bit first.
    QImage bw(grey.width(), grey.height(), QImage::Format_Mono);
    bw.setColor(0, qRgb(0, 0, 0));
    bw.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* out = bw.scanLine(y);
        // Each row is cleared to 0, which is black, including the padding bytes at the end of the
        // line.
        std::fill(out, out + bw.bytesPerLine(), 0);
        // Pixels at or above the threshold become white. For example, x = 10 sets mask 0x80 >> 2 =
        // 0x20 in byte 1.
        for (int x = 0; x < grey.width(); ++x)
            if (in[x] >= o.BwThreshold) out[x >> 3] = static_cast<uchar>(out[x >> 3] | (0x80 >> (x & 7)));
    }
    return bw;
}

}  // namespace korvex::forge
