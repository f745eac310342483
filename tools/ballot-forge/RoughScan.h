#pragma once
// The faults of a rough scan: a worn feeder and lid, dust, shadows, folded
// paper and cheap output settings. They change how the page looks, never what
// the voter marked, so the ground truth of a rough scan stays exact.
#include <string>
#include <vector>

#include <QImage>

#include "ForgeRandom.h"
#include "ScanEffects.h"

namespace korvex::forge {

// A crease across the sheet, in page units (300 per inch).
struct TFoldLine {
    bool Vertical = false;
    double At = 0;      // page x (vertical) or y (horizontal) where it crosses the middle
    double Slope = 0;   // page units of drift per unit along the line
    int Grey = 170;     // the crease's shadow
    double Width = 2.0;
};

// How a rough scan leaves the scanner.
struct TRoughOutput {
    std::string Mode = "colour";  // colour, grey or bw (1 bit)
    int BwThreshold = 176;        // bw: grey values below it become black (168..185: a faint pen stays)
    std::string Format = "png";   // bw scans are always png
    int Quality = 90;             // jpg
};

// Dpi 150..600, skew up to ±3°, offsets up to 40 pixels, feeder stretch up to
// ±1.5 %, blur, noise, and now and then dust, a lid strip and a shadow. The
// quarter turn stays as given; the dpi too unless it is 0.
void RandomizeRoughScan(TScanSettings& settings, TForgeRandom& rng);
// Colour, grey or 1-bit output; JPEG (quality 35..95) for some colour and grey scans.
TRoughOutput RandomRoughOutput(TForgeRandom& rng);
// None, one or two creases across the page.
std::vector<TFoldLine> RandomFoldLines(TForgeRandom& rng, int pageWidth, int pageHeight);

void DrawFoldLines(QImage& page, const std::vector<TFoldLine>& folds);
// A dark strip along one edge of the scan, where the lid did not cover it.
void DrawLidStrip(QImage& scan, const TScanSettings& settings);
// A shadow towards one edge and dark dust specks.
void AddShadowAndSpeckles(QImage& scan, const TScanSettings& settings, TForgeRandom& rng);
// The scan as the output mode delivers it (grey 8 bit or 1 bit), ready to save.
QImage ApplyOutputMode(const QImage& scan, const TRoughOutput& output);

}  // namespace korvex::forge
