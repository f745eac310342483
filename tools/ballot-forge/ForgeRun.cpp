/*
 * Turns a list of ballot fills into scan image files plus a "truth.json" record in one output
 * folder. ForgeScans checks the format and resolution and creates the folder. For each fill it
 * then seeds a fresh random stream from the run seed and the ballot index, picks plain or rough
 * scan settings, draws the fill and fold lines on a copy of the blank page, scans it and saves the
 * image through SaveScanImage. The ground truth is written once, after the last scan has been
 * saved. ReadFillFile supplies fills by passing each marks-file line to ParseFillLine.
 */
#include "ForgeRun.h"

#include <filesystem>
#include <fstream>

#include <QImageWriter>

#include "model/Errors.h"
#include "model/TextUtil.h"

namespace korvex::forge {

void SaveScanImage(const QImage& image, const std::string& fileName, const std::string& format, int quality, int dpi) {
    // Grey and 1-bit images are written in their own format; any other image becomes 24-bit RGB
    // for BMP and 32-bit RGB for PNG or JPEG.
    const bool keep = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Mono;
    QImage out = keep ? image : image.convertToFormat(format == "bmp" ? QImage::Format_RGB888 : QImage::Format_RGB32);
    // QImage keeps resolution in dots per metre: 300 dpi / 0.0254 m ≈ 11811.
    const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
    out.setDotsPerMeterX(dotsPerMetre);
    out.setDotsPerMeterY(dotsPerMetre);
    // Qt's writer is named "jpeg", so "jpg" is mapped; "bmp" and "png" pass through as they are.
    QImageWriter writer(QString::fromStdString(fileName), format == "jpg" ? "jpeg" : QByteArray(format.c_str()));
    if (format == "jpg") writer.setQuality(quality);
    // Scanner noise makes deflate slow at Qt's default level; a light level
    // writes the same pixels about three times faster.
    if (format == "png") writer.setCompression(12);
    if (!writer.write(out)) throw EFileError("无法写入文件 \"" + fileName + "\": " + writer.errorString().toStdString());
}

std::vector<TBallotFill> ReadFillFile(const std::string& fileName, const TBallotTemplate& t) {
    std::ifstream in(fileName);
    if (!in) RaiseFileError("无法打开文件", fileName, errno);
    std::vector<TBallotFill> fills;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view trimmed = TrimBlanks(line);
        // Lines that are empty after trimming are skipped, and so is any line whose first
        // non-blank character is "#". The trimmed text is what ParseFillLine sees.
        if (trimmed.empty() || trimmed.front() == '#') continue;
        fills.push_back(ParseFillLine(std::string(trimmed), t));
    }
    return fills;
}

std::vector<TForgedScan> ForgeScans(const TBallotTemplate& t, const QImage& blankPage,
                                    const std::vector<TBallotFill>& fills, const TForgeOptions& o) {
    if (o.Format != "bmp" && o.Format != "png" && o.Format != "jpg")
        throw EKorvexError("输出格式只允许 bmp、png 或 jpg：" + o.Format);
    // Valid resolutions are 50..1200. A value of 0 passes only on rough runs, where it is handed
    // to RandomizeRoughScan in scan.Scan.Dpi.
    if ((o.Dpi < 50 && !(o.Rough && o.Dpi == 0)) || o.Dpi > 1200) throw EKorvexError(Format("分辨率无效：%d", o.Dpi));
    std::error_code error;
    std::filesystem::create_directories(o.OutputFolder, error);
    if (error) RaiseFileError("无法创建文件夹", o.OutputFolder, error.value());

    std::vector<TForgedScan> scans;
    for (std::size_t i = 0; i < fills.size(); ++i) {
        // Each ballot gets its own stream from the seed and its index. Ballot i therefore draws
        // the same values however many draws earlier ballots used.
        TForgeRandom rng(StreamSeed(o.Seed, i));
        TForgedScan scan;
        scan.Fill = fills[i];
        scan.Scan.Dpi = o.Dpi;
        // A fixed turn is taken modulo 4, so 5 gives 1. A negative setting draws 0..3 from the
        // ballot's stream.
        scan.Scan.QuarterTurns = o.QuarterTurns >= 0 ? o.QuarterTurns % 4 : rng.Int(0, 3);
        scan.Rough = o.Rough;
        // On rough runs the format and quality come from RandomRoughOutput, and the options' skew,
        // shift, noise, blur, format and quality go unused. Folds stay empty on plain runs.
        if (o.Rough) {
            RandomizeRoughScan(scan.Scan, rng);
            scan.Output = RandomRoughOutput(rng);
            scan.Folds = RandomFoldLines(rng, blankPage.width(), blankPage.height());
        } else {
            RandomizeScan(scan.Scan, rng, o.MaxSkewDegrees, o.MaxShiftMm);
            if (o.ExactSkew) scan.Scan.SkewDegrees = o.MaxSkewDegrees;
            scan.Scan.NoiseSigma = o.NoiseSigma;
            scan.Scan.Blur = o.Blur;
            scan.Output.Format = o.Format;
            scan.Output.Quality = o.Quality;
        }
        // Perspective applies in both modes, scaled by a random 0.3..1.0. For example, 0.02 yields
        // 0.006..0.02.
        scan.Scan.Perspective = o.Perspective > 0 ? rng.Uniform(0.3, 1.0) * o.Perspective : 0.0;
        // Numbering starts at 1 with six digits: prefix "scan_", index 0 and "png" give
        // "scan_000001.png". The extension follows the output format, which rough runs choose per
        // ballot.
        scan.FileName = Format("%s%06zu.%s", o.Prefix.c_str(), i + 1, scan.Output.Format.c_str());

        // Drawing on a copy leaves blankPage untouched for the next ballot.
        QImage page = blankPage.copy();
        scan.Pencil = DrawFill(page, t, scan.Fill, rng, o.Rough ? o.PencilShare : 0.0);
        DrawFoldLines(page, scan.Folds);
        TScanResult result = ScanPage(page, scan.Scan, rng);
        scan.PageToScan = result.PageToScan;
        // The size is taken from the scanned image before ApplyOutputMode runs on it.
        scan.Width = result.Image.width();
        scan.Height = result.Image.height();
        SaveScanImage(ApplyOutputMode(result.Image, scan.Output),
                      (std::filesystem::path(o.OutputFolder) / scan.FileName).string(), scan.Output.Format,
                      scan.Output.Quality, scan.Scan.Dpi);
        scans.push_back(std::move(scan));
    }
    const std::string truthFile = (std::filesystem::path(o.OutputFolder) / "truth.json").string();
    std::ofstream truth(truthFile, std::ios::binary);
    truth << GroundTruthJson(t, o.Seed, scans);
    // A failed write is detected at the flush, since the stream is not checked after the output.
    if (!truth.flush()) RaiseFileError("无法写入文件", truthFile, errno);
    return scans;
}

}  // namespace korvex::forge
