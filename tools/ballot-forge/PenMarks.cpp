/*
 * Draws voter marks, option-box marks and handwritten names with randomized shape and pen width. A
 * table maps each mark style to its file character, name and the mark a counter should read, and
 * every style lookup goes through it. Shapes are built as point lists, such as loops for circles
 * and bent strokes for crosses. Stroke then draws them, letting the line width drift from segment
 * to segment within the pen's limits. The public drawing functions save and restore the painter
 * and turn on antialiasing. They take every random value from the caller's rng in a fixed order,
 * so adding or reordering draws changes what a given seed produces.
 */
#include "PenMarks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include "templates/uBallotFonts.h"

namespace korvex::forge {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One row of the style table: the style, its character in marks files, its name and its intended
// reading.
struct TStyleInfo {
    TMarkStyle Style;
    char Char;
    const char* Name;
    TMarkState Mark;
};

// Specks, Erased and StrayDot read as blank even though ink is drawn. Characters must stay unique,
// because MarkStyleFromChar takes the first match.
constexpr TStyleInfo kStyles[] = {
    {TMarkStyle::Blank, '-', "blank", msBlank},
    {TMarkStyle::Circle, 'O', "circle", msApprove},
    {TMarkStyle::Cross, 'X', "cross", msReject},
    {TMarkStyle::Specks, '.', "specks", msBlank},
    {TMarkStyle::ScribbledCircle, '@', "scribbled-circle", msApprove},
    {TMarkStyle::BorderCross, '+', "border-cross", msReject},
    {TMarkStyle::FaintCircle, 'o', "faint-circle", msApprove},
    {TMarkStyle::FaintCross, 'x', "faint-cross", msReject},
    {TMarkStyle::Erased, '~', "erased", msBlank},
    {TMarkStyle::OpenCircle, 'c', "open-circle", msApprove},
    {TMarkStyle::UnevenCross, 'k', "uneven-cross", msReject},
    {TMarkStyle::BorderCircle, '0', "border-circle", msApprove},
    {TMarkStyle::StrayDot, ',', "stray-dot", msBlank},
};

// A style missing from the table falls back to the first row (Blank, "-").
const TStyleInfo& InfoOf(TMarkStyle style) {
    for (const TStyleInfo& info : kStyles)
        if (info.Style == style) return info;
    return kStyles[0];
}

// A pen stroke through the points whose width drifts between the pen's limits.
void Stroke(QPainter& p, const std::vector<QPointF>& points, const TPen& pen, TForgeRandom& rng) {
    // Fewer than two points draw nothing and consume no random values.
    if (points.size() < 2) return;
    double width = rng.Uniform(pen.MinWidth, pen.MaxWidth);
    double drift = rng.Uniform(-0.15, 0.15);
    for (std::size_t i = 1; i < points.size(); ++i) {
        // The drift moves by up to ±0.05 per segment, limited to ±0.25, and reverses when the
        // width hits a limit. For example, with limits 3..8, width 7.9 and drift 0.2, the width
        // clamps to 8 and the drift becomes -0.2. Each segment gets its own pen, and round caps
        // hide the joins.
        drift = std::clamp(drift + rng.Uniform(-0.05, 0.05), -0.25, 0.25);
        width = std::clamp(width + drift, pen.MinWidth, pen.MaxWidth);
        if (width <= pen.MinWidth || width >= pen.MaxWidth) drift = -drift;
        p.setPen(QPen(pen.Ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(points[i - 1], points[i]);
    }
}

QPointF CellCentre(const TRect& cell) {
    return QPointF((cell.Left + cell.Right) / 2.0, (cell.Top + cell.Bottom) / 2.0);
}

// An open, slightly elliptic loop with a gap or an overlap where it closes.
std::vector<QPointF> CirclePoints(const TRect& cell, TForgeRandom& rng, double sizeLow, double sizeHigh,
                                  double maxGap = 0.4, double maxWidth = 0.45) {
    // ry is half the cell height times the size factor. rx is 0.9..1.35 times ry but capped at
    // maxWidth × cell width. For example, a cell 100 high and 120 wide with factor 0.8 gives ry
    // 40; a ratio of 1.3 gives 52, under the cap of 54.
    const double h = cell.Height(), w = cell.Width();
    const double ry = 0.5 * h * rng.Uniform(sizeLow, sizeHigh);
    const double rx = std::min(ry * rng.Uniform(0.9, 1.35), maxWidth * w);
    const QPointF c = CellCentre(cell) + QPointF(rng.Uniform(-0.08, 0.08) * rx, rng.Uniform(-0.08, 0.08) * ry);
    const double tilt = rng.Uniform(-0.25, 0.25);
    const double start = rng.Uniform(0, 2 * kPi);
    // With the default maxGap the loop stops up to 0.4 rad short or runs up to 0.45 rad past its
    // start; OpenCircle passes pi/2 for a gap of up to a quarter turn.
    const double sweep = 2 * kPi + rng.Uniform(-maxGap, 0.45);  // < 2 pi leaves a gap, > 2 pi overlaps
    const double wobblePhase = rng.Uniform(0, 2 * kPi), wobble = rng.Uniform(0.0, 0.06);
    const double spiral = rng.Uniform(-0.06, 0.06);  // the end does not meet the start exactly
    std::vector<QPointF> points;
    // 72 steps, inclusive of both ends, give 73 points.
    const int steps = 72;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double a = start + sweep * t;
        // The wobble swells the radius twice per turn by up to 6%. The spiral term grows linearly
        // to ±6% at the end, so the end misses the start.
        const double k = 1.0 + wobble * std::sin(2 * a + wobblePhase) + spiral * t;
        const double x = rx * k * std::cos(a), y = ry * k * std::sin(a);
        // Each point of the ellipse is rotated by tilt about the jittered centre.
        points.emplace_back(c.x() + x * std::cos(tilt) - y * std::sin(tilt), c.y() + x * std::sin(tilt) + y * std::cos(tilt));
    }
    return points;
}

// One slightly bent stroke through (near) the centre at the given angle.
std::vector<QPointF> CrossStroke(QPointF centre, double angle, double length, TForgeRandom& rng) {
    const QPointF dir(std::cos(angle), std::sin(angle));
    const QPointF normal(-dir.y(), dir.x());
    const double bend = rng.Uniform(-0.06, 0.06) * length;
    // The stroke is split 42..55% before the centre, so it crosses near but not exactly at its
    // middle.
    const double before = length * rng.Uniform(0.42, 0.55), after = length - before;
    std::vector<QPointF> points;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double along = -before + (before + after) * t;
        // The bend follows 4t(1-t): zero at both ends and the full offset at t = 0.5.
        points.push_back(centre + dir * along + normal * (bend * 4 * t * (1 - t)));
    }
    return points;
}

void DrawCross(QPainter& p, const TRect& cell, const TPen& pen, TForgeRandom& rng, double sizeLow, double sizeHigh) {
    const double h = cell.Height();
    // sizeLow and sizeHigh are fractions of the cell height. BorderCross passes 1.05..1.25, so its
    // cross is taller than the cell.
    const double size = h * rng.Uniform(sizeLow, sizeHigh);
    const QPointF c = CellCentre(cell) + QPointF(rng.Uniform(-0.06, 0.06) * size, rng.Uniform(-0.06, 0.06) * size);
    // The arms lean within ±0.28 rad of 45° and 135°. Each arm is the diagonal of a size × size
    // square (size·√2), scaled by 0.8..1.05.
    const double a1 = kPi / 4 + rng.Uniform(-0.28, 0.28);
    const double a2 = 3 * kPi / 4 + rng.Uniform(-0.28, 0.28);
    Stroke(p, CrossStroke(c, a1, size * std::sqrt(2.0) * rng.Uniform(0.8, 1.05), rng), pen, rng);
    Stroke(p, CrossStroke(c, a2, size * std::sqrt(2.0) * rng.Uniform(0.8, 1.05), rng), pen, rng);
}

// A cross whose arms are short or of unequal length, crossing off their middles.
void DrawUnevenCross(QPainter& p, const TRect& cell, const TPen& pen, TForgeRandom& rng) {
    const double size = cell.Height() * rng.Uniform(0.45, 0.8);
    const QPointF c = CellCentre(cell) + QPointF(rng.Uniform(-0.08, 0.08) * size, rng.Uniform(-0.08, 0.08) * size);
    for (const double base : {kPi / 4, 3 * kPi / 4}) {
        const double angle = base + rng.Uniform(-0.3, 0.3);
        const QPointF dir(std::cos(angle), std::sin(angle));
        // The two sides of each arm are drawn independently at 0.3..0.75 of size, so arms are
        // unequal and cross off their middles. The inner points at 30% and 40% keep the four-point
        // stroke straight-ish.
        const double before = size * rng.Uniform(0.3, 0.75), after = size * rng.Uniform(0.3, 0.75);
        Stroke(p, {c - dir * before, c - dir * (before * 0.3), c + dir * (after * 0.4), c + dir * after}, pen, rng);
    }
}

// What an eraser leaves of a mark: a mottled grey cloud (200..235) and the
// ghost of the strokes, never darker than grey 200.
void DrawErasure(QPainter& p, const TRect& cell, TForgeRandom& rng) {
    const QPointF c = CellCentre(cell);
    const double rx = 0.5 * cell.Width() * rng.Uniform(0.25, 0.6), ry = 0.5 * cell.Height() * rng.Uniform(0.35, 0.8);
    p.setPen(Qt::NoPen);
    // Each of the 25..70 blobs is opaque grey 200..235 with radii 3..12 by 3..10 pixels, centred
    // inside the rx × ry box. Overlaps therefore never go darker than 200.
    const int blobs = rng.Int(25, 70);
    for (int i = 0; i < blobs; ++i) {
        const int g = rng.Int(200, 235);
        p.setBrush(QColor(g, g, g));
        const QPointF at = c + QPointF(rng.Uniform(-1, 1) * rx, rng.Uniform(-1, 1) * ry);
        p.drawEllipse(at, rng.Uniform(3, 12), rng.Uniform(3, 10));
    }
    TPen ghost;
    const int g = rng.Int(200, 225);
    ghost.Ink = QColor(g, g, g);
    ghost.MinWidth = 3.0;
    ghost.MaxWidth = 6.0;
    // The ghost is a circle or a cross with equal odds, drawn with the light pen.
    if (rng.Chance(0.5)) Stroke(p, CirclePoints(cell, rng, 0.45, 0.85), ghost, rng);
    else DrawCross(p, cell, ghost, rng, 0.45, 0.8);
}

TPen Faint(const TPen& pen) {
    TPen faint = pen;
    faint.Ink = QColor(150, 155, 172);
    faint.MinWidth = 3.0;
    faint.MaxWidth = 4.0;
    return faint;
}

}  // namespace

// Characters are matched in table order. On false, style is left unchanged.
bool MarkStyleFromChar(char c, TMarkStyle& style) {
    for (const TStyleInfo& info : kStyles)
        if (info.Char == c) {
            style = info.Style;
            return true;
        }
    return false;
}

char MarkStyleChar(TMarkStyle style) { return InfoOf(style).Char; }
const char* MarkStyleName(TMarkStyle style) { return InfoOf(style).Name; }
TMarkState IntendedMark(TMarkStyle style) { return InfoOf(style).Mark; }

TPen ChoosePencil(TForgeRandom& rng) {
    TPen pen;
    const int g = rng.Int(80, 140);
    // The blue channel is 6 above grey, capped at 255. The lowest width is at most 3.5, so the
    // upper bound of 5.0 stays above MinWidth + 0.5.
    pen.Ink = QColor(g, g, std::min(g + 6, 255));
    pen.MinWidth = rng.Uniform(2.5, 3.5);
    pen.MaxWidth = rng.Uniform(pen.MinWidth + 0.5, 5.0);
    return pen;
}

TPen ChooseBallotPen(TForgeRandom& rng) {
    TPen pen;
    switch (rng.Int(0, 2)) {
        case 0: pen.Ink = QColor(rng.Int(20, 40), rng.Int(30, 50), rng.Int(95, 130)); break;   // blue ballpoint
        case 1: pen.Ink = QColor(rng.Int(20, 40), rng.Int(20, 40), rng.Int(25, 45)); break;   // black ballpoint
        default: pen.Ink = QColor(rng.Int(10, 25), rng.Int(10, 25), rng.Int(10, 30)); break;  // felt pen
    }
    pen.MinWidth = rng.Uniform(3.0, 4.5);
    // MaxWidth is at least 5.5 and at least MinWidth + 1. MinWidth is at most 4.5, so the lower
    // bound never exceeds 8.0.
    pen.MaxWidth = rng.Uniform(std::max(pen.MinWidth + 1.0, 5.5), 8.0);
    return pen;
}

void DrawMark(QPainter& p, const TRect& cell, TMarkStyle style, const TPen& pen, TForgeRandom& rng) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (style) {
        // Blank draws nothing and consumes no random values.
        case TMarkStyle::Blank: break;
        case TMarkStyle::Circle: Stroke(p, CirclePoints(cell, rng, 0.4, 0.9), pen, rng); break;
        case TMarkStyle::Cross: DrawCross(p, cell, pen, rng, 0.4, 0.85); break;
        case TMarkStyle::Specks: {
            p.setPen(Qt::NoPen);
            p.setBrush(pen.Ink);
            // 1..4 dots of radius 0.8..2 pixels, kept inside the middle 70% of the cell.
            const int count = rng.Int(1, 4);
            for (int i = 0; i < count; ++i) {
                const QPointF at(rng.Uniform(cell.Left + 0.15 * cell.Width(), cell.Right - 0.15 * cell.Width()),
                                 rng.Uniform(cell.Top + 0.15 * cell.Height(), cell.Bottom - 0.15 * cell.Height()));
                const double r = rng.Uniform(0.8, 2.0);
                p.drawEllipse(at, r, r * rng.Uniform(0.6, 1.0));
            }
            break;
        }
        case TMarkStyle::ScribbledCircle: {
            // The loop is drawn large (0.7..0.9) so the nine-point scribble, within ±1.6 × 18% of
            // the height sideways and ±18% vertically, sits inside it.
            const std::vector<QPointF> loop = CirclePoints(cell, rng, 0.7, 0.9);
            Stroke(p, loop, pen, rng);
            const QPointF c = CellCentre(cell);
            const double reach = 0.18 * cell.Height();
            std::vector<QPointF> scribble;
            for (int i = 0; i < 9; ++i)
                scribble.push_back(c + QPointF(rng.Uniform(-1.6, 1.6) * reach, rng.Uniform(-1, 1) * reach));
            TPen thin = pen;
            // The scribble's width range is at most 1 pixel, so it stays thinner than the loop.
            thin.MaxWidth = std::min(pen.MaxWidth, pen.MinWidth + 1.0);
            Stroke(p, scribble, thin, rng);
            break;
        }
        case TMarkStyle::BorderCross: DrawCross(p, cell, pen, rng, 1.05, 1.25); break;
        case TMarkStyle::FaintCircle: Stroke(p, CirclePoints(cell, rng, 0.5, 0.85), Faint(pen), rng); break;
        case TMarkStyle::FaintCross: DrawCross(p, cell, Faint(pen), rng, 0.5, 0.8); break;
        case TMarkStyle::Erased: DrawErasure(p, cell, rng); break;
        case TMarkStyle::OpenCircle: Stroke(p, CirclePoints(cell, rng, 0.5, 0.9, kPi / 2), pen, rng); break;
        case TMarkStyle::UnevenCross: DrawUnevenCross(p, cell, pen, rng); break;
        // A size factor of 1.0..1.2 makes ry at least half the cell height, so the loop touches or
        // crosses the top and bottom borders. The width cap is widened to 0.55.
        case TMarkStyle::BorderCircle: Stroke(p, CirclePoints(cell, rng, 1.0, 1.2, 0.4, 0.55), pen, rng); break;
        case TMarkStyle::StrayDot: {
            p.setPen(Qt::NoPen);
            p.setBrush(pen.Ink);
            // One dot of radius 2..4.5 pixels, larger than a speck, inside the middle 76% of the
            // cell.
            const QPointF at(rng.Uniform(cell.Left + 0.12 * cell.Width(), cell.Right - 0.12 * cell.Width()),
                             rng.Uniform(cell.Top + 0.12 * cell.Height(), cell.Bottom - 0.12 * cell.Height()));
            const double r = rng.Uniform(2.0, 4.5);
            p.drawEllipse(at, r, r * rng.Uniform(0.7, 1.0));
            break;
        }
    }
    p.restore();
}

void DrawOptionMark(QPainter& p, const TRect& box, char variant, bool faint, const TPen& basePen, TForgeRandom& rng) {
    const TPen pen = faint ? Faint(basePen) : basePen;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The centre is jittered by ±5% of the box's size.
    const QPointF c = CellCentre(box) + QPointF(rng.Uniform(-0.05, 0.05) * box.Width(), rng.Uniform(-0.05, 0.05) * box.Height());
    const double h = box.Height(), w = box.Width();
    switch (variant) {
        case '1': {  // an answer-sheet bar filled in with pencil strokes
            const double bw = w * rng.Uniform(0.5, 0.7), bh = h * rng.Uniform(0.3, 0.45);
            TPen pencil = pen;
            // Horizontal strokes 4 pixels apart, each 5..7 wide, overlap to fill the bar. A faint
            // pen keeps its pale ink but still gets these widths.
            if (!faint) pencil.Ink = QColor(55, 55, 60);
            pencil.MinWidth = 5.0;
            pencil.MaxWidth = 7.0;
            for (double y = c.y() - bh / 2; y <= c.y() + bh / 2; y += 4.0)
                Stroke(p, {QPointF(c.x() - bw / 2 + rng.Uniform(-4, 4), y), QPointF(c.x() + bw / 2 + rng.Uniform(-4, 4), y + rng.Uniform(-2, 2))},
                       pencil, rng);
            break;
        }
        case '3': {  // tick
            const double s = h * rng.Uniform(0.45, 0.7);
            Stroke(p, {c + QPointF(-0.45 * s, -0.05 * s), c + QPointF(-0.12 * s, 0.3 * s), c + QPointF(0.5 * s, -0.45 * s)}, pen, rng);
            break;
        }
        case '4': {  // filled circle
            const double r = h * rng.Uniform(0.22, 0.32);
            p.setPen(Qt::NoPen);
            p.setBrush(pen.Ink);
            p.drawEllipse(c, r * rng.Uniform(0.95, 1.2), r);
            break;
        }
        case '5': {  // hollow triangle
            const double s = h * rng.Uniform(0.5, 0.7);
            // The fourth point lands just beside the apex, so the outline nearly closes.
            Stroke(p, {c + QPointF(0, -0.5 * s), c + QPointF(0.55 * s, 0.42 * s), c + QPointF(-0.55 * s, 0.42 * s), c + QPointF(0.02 * s, -0.48 * s)},
                   pen, rng);
            break;
        }
        // Variant '2' and any unlisted character draw a hollow circle.
        default: Stroke(p, CirclePoints(box, rng, 0.45, 0.8), pen, rng); break;  // hollow circle
    }
    p.restore();
}

void DrawHandwrittenName(QPainter& p, const TRect& cell, const std::string& name, const TPen& pen,
                         TForgeRandom& rng) {
    const QString text = QString::fromStdString(name);
    // An empty name draws nothing and consumes no random values.
    if (text.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double base = cell.Height() * rng.Uniform(0.52, 0.66);
    // The glyph size does not shrink for long names; only the spacing does. It is capped at 90% of
    // the cell width divided by the character count. For example, a 400-wide cell with five
    // characters caps the advance at 72.
    const double advance = std::min(base * rng.Uniform(0.95, 1.1), 0.9 * cell.Width() / text.size());
    const double total = advance * text.size();
    // The run is centred with a jitter of ±8% of the leftover width. That amount is negative when
    // the jittered advances overrun the cell.
    double x = cell.Left + (cell.Width() - total) / 2 + rng.Uniform(-0.08, 0.08) * (cell.Width() - total);
    // The baseline sits 0.36 × glyph size below the cell's middle. It then rises or falls along
    // the row by the slope.
    const double baseline = cell.Top + cell.Height() * 0.5 + base * 0.36 + rng.Uniform(-0.06, 0.06) * cell.Height();
    const double slope = rng.Uniform(-0.05, 0.05);
    QPen outline(pen.Ink, rng.Uniform(0.8, 1.8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (int i = 0; i < text.size(); ++i) {
        // Each character gets its own size (±10%), rotation (±7°) and shear, and is drawn as a
        // path with both outline and fill, so its strokes are thicker than the font's.
        QFont font = BallotFont("手写", static_cast<int>(std::lround(base * rng.Uniform(0.9, 1.1))));
        QPainterPath glyph;
        glyph.addText(0, 0, font, text.mid(i, 1));
        p.save();
        p.translate(x + rng.Uniform(-0.06, 0.06) * advance, baseline + slope * (x - cell.Left) + rng.Uniform(-3, 3));
        p.rotate(rng.Uniform(-7, 7));
        p.shear(rng.Uniform(-0.08, 0.08), 0);
        p.setPen(outline);
        p.setBrush(pen.Ink);
        p.drawPath(glyph);
        p.restore();
        x += advance * rng.Uniform(0.92, 1.08);
    }
    p.restore();
}

}  // namespace korvex::forge
