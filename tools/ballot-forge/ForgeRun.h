#pragma once
// One forge run: a template and a list of fills become scan files plus
// "truth.json" in the output folder.
#include <cstdint>
#include <string>
#include <vector>

#include "ForgeBallot.h"

namespace korvex::forge {

struct TForgeOptions {
    std::string OutputFolder;
    std::uint64_t Seed = 1;
    int Dpi = 300;
    int QuarterTurns = -1;       // -1: a random quarter turn per ballot
    double MaxSkewDegrees = 1.5;
    bool ExactSkew = false;      // every scan skewed by MaxSkewDegrees itself
    double MaxShiftMm = 3.0;
    double Perspective = 0.0;    // external ballots: keystone up to this strength
    double NoiseSigma = 6.0;
    double Blur = 0.12;
    std::string Format = "png";  // bmp, png or jpg
    int Quality = 90;            // JPEG quality
    std::string Prefix = "scan_";
    // Rough scans: the scanner's and the voter's faults drawn per ballot (see
    // RoughScan.h); Dpi 0 then picks one of 150..600 per ballot, and the
    // format, quality, skew, shift, noise and blur above are ignored.
    bool Rough = false;
    double PencilShare = 0.3;  // rough scans: ballots marked with a pencil
};

// Writes one scan per fill and the ground truth; returns the scans written.
// A page renderer is given so that standard and external ballots share it.
std::vector<TForgedScan> ForgeScans(const TBallotTemplate& ATemplate, const QImage& blankPage,
                                    const std::vector<TBallotFill>& fills, const TForgeOptions& options);

// Fills from a marks file (blank lines and lines starting with "#" skipped).
std::vector<TBallotFill> ReadFillFile(const std::string& fileName, const TBallotTemplate& ATemplate);

// Saves through Qt's writers (BMP as 24-bit; grey and 1-bit images as they
// are); raises EFileError on failure.
void SaveScanImage(const QImage& image, const std::string& fileName, const std::string& format, int quality, int dpi);

}  // namespace korvex::forge
