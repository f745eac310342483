#include "recognition/WriteInRules.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "model/NameText.h"
#include "model/TextUtil.h"

namespace korvex {
namespace {

constexpr int kNameInk = 190;

// The part of the cell inside its printed outline: from each edge inwards,
// within the outer quarter, rows (columns) inked across more than half the
// cell are the outline, and so is the halo beside them.
TRect InsideOutline(const TRaster& cell) {
    const int W = cell.Width, H = cell.Height;
    std::vector<int> rows(static_cast<std::size_t>(H)), cols(static_cast<std::size_t>(W));
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* px = cell.Row(y);
        for (int x = 0; x < W; ++x, px += 3)
            if (GreyValue(px) < kNameInk) ++rows[static_cast<std::size_t>(y)], ++cols[static_cast<std::size_t>(x)];
    }
    // The first index past the outline, walking from `from` by `step`.
    auto past = [](const std::vector<int>& count, int length, int from, int step) {
        const int n = static_cast<int>(count.size()), band = n / 4;
        int edge = from;
        for (int i = 0, at = from; i < band; ++i, at += step)
            if (count[static_cast<std::size_t>(at)] > length / 2) edge = at + step;
        if (edge == from) return from;
        // The blurred fringe beside the line.
        while (std::abs(edge - from) < band && count[static_cast<std::size_t>(edge)] > length / 5) edge += step;
        return edge + step;
    };
    TRect r{past(cols, H, 0, 1), past(rows, W, 0, 1), past(cols, H, W - 1, -1) + 1, past(rows, W, H - 1, -1) + 1};
    if (r.Left >= r.Right || r.Top >= r.Bottom) r = {0, 0, W, H};
    return r;
}

// The name cut down to its handwriting plus a white margin: the text
// recogniser reads extra characters into wide blank margins.
TRaster CropToInk(const TRaster& cell, const TRect& within) {
    int minX = cell.Width, minY = cell.Height, maxX = -1, maxY = -1;
    for (int y = within.Top; y < within.Bottom; ++y) {
        const std::uint8_t* row = cell.Row(y);
        for (int x = within.Left; x < within.Right; ++x)
            if (GreyValue(row + 3 * static_cast<std::size_t>(x)) < kNameInk) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    }
    if (maxX < 0) minX = within.Left, maxX = within.Right - 1, minY = within.Top, maxY = within.Bottom - 1;
    // The margin is white paper: the outline beside the name never shows in it.
    const int margin = std::max(4, (maxY - minY + 1) / 5);
    TRaster out(maxX - minX + 1 + 2 * margin, maxY - minY + 1 + 2 * margin);
    for (int y = minY; y <= maxY; ++y)
        std::copy(cell.Row(y) + 3 * minX, cell.Row(y) + 3 * (maxX + 1), out.Row(y - minY + margin) + 3 * margin);
    return out;
}

}  // namespace

TRaster NameImageForOCR(const TRaster& nameCell) {
    if (nameCell.Empty()) return nameCell;
    return CropToInk(nameCell, InsideOutline(nameCell));
}

void RecognizeWriteIns(TBallotContext& ctx, TBallotRecognition& recognition) {
    const std::vector<TWriteInTemplate>& slots = ctx.Template->WriteIns;
    // Pass 1: the mark cells.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const TMarkReading reading = ReadMarkCell(ExtractCellImage(ctx, slots[i].MarkRect, 180, 100, 0.06, 0.06));
        TWriteInVoteResult& w = recognition.WriteIns[i];
        w = TWriteInVoteResult{};
        w.Mark = reading.State;
        w.MarkConfidence = reading.Confidence;
        if (reading.State == msUnknown || reading.Confidence < kReviewConfidence) {
            recognition.NeedReview = true;
            if (reading.State == msApprove) w.NameOCRError = "另选人圆圈置信度低，已跳过自动OCR，请人工复核。";
        }
    }
    // Pass 2: the names of reliably circled slots.
    const int crosses = ctx.ReliableCrosses;
    int read = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        TWriteInVoteResult& w = recognition.WriteIns[i];
        if (w.Mark != msApprove || w.MarkConfidence < kReviewConfidence) continue;
        if (crosses == 0) {
            w.NameOCRError = "正式候选人中没有可靠的反对票X，按规则未执行另选人OCR。";
            recognition.NeedReview = true;
            continue;
        }
        const TRaster name = ExtractCellImage(ctx, slots[i].NameRect, 420, 110, 0.02, 0.02);
        w.HasNameInk = RegionInkRatio(name, 190) > 0.01;
        if (!w.HasNameInk) {
            w.NameOCRError = "另选人已圈选O，但姓名区未检测到有效笔迹，未执行OCR。";
            recognition.NeedReview = true;
            continue;
        }
        if (read >= crosses) {
            w.NameOCRError = Format("另选人数超过可靠反对票数量（X=%d），本项未执行OCR。", crosses);
            recognition.NeedReview = true;
            continue;
        }
        ++read;
        std::string text, error;
        double confidence = 0.0;
        w.NameOCRAttempted = true;
        if (!ctx.OCR) {
            ctx.OCR = std::make_unique<TExternalOCR>(ctx.ConfigFile);
            ctx.OCRAvailable = ctx.OCR->IsAvailable(ctx.OCRDescription);
        }
        w.NameOCRBackend = ctx.OCRDescription;
        bool ok = false;
        if (ctx.OCRAvailable) {
            ok = ctx.OCR->Recognize(NameImageForOCR(name), text, confidence);
            w.NameOCRBackend = ctx.OCR->BackendDescription();
            if (!ok) error = ctx.OCR->LastError();
        } else {
            error = ctx.OCR->LastError();
        }
        if (error.empty() && !ok) error = "OCR未返回可用姓名。";
        w.Name = text;
        w.NameConfidence = confidence;
        w.NameOCRError = error;
        if (!ok || TrimName(text).empty() || confidence < kReviewConfidence) recognition.NeedReview = true;
        // A name the database cannot take (a line break, a control character,
        // bytes that are not UTF-8, a column name of [detail]) is never
        // committed unseen: the operator corrects it.
        if (const std::string problem = WriteInNameProblem(TrimName(text)); !TrimName(text).empty() && !problem.empty()) {
            recognition.NeedReview = true;
            if (w.NameOCRError.empty()) w.NameOCRError = problem;
        }
    }
}

}  // namespace korvex
