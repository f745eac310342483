#pragma once
// What a scanner does to a page: resolution, quarter turn, skew, shift, a mild
// perspective, grey noise and blur.
#include <QImage>
#include <QTransform>

#include "ForgeRandom.h"

namespace korvex::forge {

struct TScanSettings {
    int Dpi = 300;              // 150, 300 or 600
    int QuarterTurns = 0;       // clockwise, 0..3; the page's top-left lies at the scan's top right for 1
    double SkewDegrees = 0.0;   // positive turns the page clockwise
    double ShiftXMm = 0.0;
    double ShiftYMm = 0.0;
    double Perspective = 0.0;   // keystone strength, 0 for none (external ballots use about 0.01)
    double NoiseSigma = 0.0;    // grey levels
    double Blur = 0.0;          // 0..1: weight of the neighbours in a 3-tap blur
    double Stretch = 1.0;       // the feeder's stretch along the paper (page y), 1 for none
    // Faults of a rough scan, all off by default (see RoughScan.h).
    int Speckles = 0;           // dark dots of dust over the scan
    int LidEdge = -1;           // 0 top, 1 right, 2 bottom, 3 left of the scan; -1 none
    double LidWidthMm = 0.0;
    int LidGrey = 60;
    int ShadowEdge = -1;        // a shadow darkening towards this scan edge; -1 none
    double ShadowDepth = 0.0;   // share of light lost at the edge
    double ShadowWidth = 0.0;   // share of the scan the shadow reaches into
};

// Draws ranges typical of a flatbed scan; dpi and quarter turns stay as given.
void RandomizeScan(TScanSettings& settings, TForgeRandom& rng, double maxSkewDegrees, double maxShiftMm);

struct TScanResult {
    QImage Image;          // Format_RGB32
    QTransform PageToScan; // page units (300 per inch) to scan pixels
};

// The page (300 dots per inch) as the scanner would deliver it.
TScanResult ScanPage(const QImage& page, const TScanSettings& settings, TForgeRandom& rng);

}  // namespace korvex::forge
