/*
 * Recognises one scanned page. It finds the template, reads each printed candidate's mark cell and
 * then the write-in area, and returns the marks with the template and the scan outlines of every
 * cell. A standard ballot is identified by its four corner blocks and the template code read in
 * one of four orientations. An external ballot uses the operator's template and is located by its
 * frame. Both paths fill a TBallotContext that every later step reads.
 */
#include "recognition/uRecognizer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "imaging/uImageCore.h"
#include "model/Errors.h"
#include "model/FileKind.h"
#include "model/PageSignature.h"
#include "model/TextUtil.h"
#include "recognition/PageFingerprint.h"
#include "recognition/WriteInRules.h"
#include "templates/IniDocument.h"
#include "templates/TemplateChecks.h"
#include "templates/uBallotTemplate.h"

namespace korvex {
namespace fs = std::filesystem;

namespace {

// Mode one may be given as the bare "1" or as its full label; every other external mode is read as
// split option zones.
bool IsOptionModeOne(const std::string& mode) { return mode == "1" || SameText(mode, "1-标准O×"); }

// The rectangle's corners go top-left, top-right, bottom-right, bottom-left through the context,
// so a rotated or skewed page gives a quadrilateral.
TCellOutline Outline(const TBallotContext& ctx, char kind, std::size_t index, bool nameCell, const TRect& r) {
    TCellOutline o;
    o.Kind = kind;
    o.Index = static_cast<int>(index);
    o.NameCell = nameCell;
    const double xs[4] = {double(r.Left), double(r.Right), double(r.Right), double(r.Left)};
    const double ys[4] = {double(r.Top), double(r.Top), double(r.Bottom), double(r.Bottom)};
    for (int i = 0; i < 4; ++i) {
        const TPointD p = MapTemplatePoint(ctx, xs[i], ys[i]);
        o.X[i] = p.X;
        o.Y[i] = p.Y;
    }
    return o;
}

// Every mark and name cell of the template, placed in the scan.
std::vector<TCellOutline> CellOutlines(const TBallotContext& ctx) {
    // Candidates come first, then each slot's mark cell followed by its name cell; Index counts
    // within its own kind.
    std::vector<TCellOutline> cells;
    const TBallotTemplate& t = *ctx.Template;
    for (std::size_t i = 0; i < t.Candidates.size(); ++i) cells.push_back(Outline(ctx, 'C', i, false, t.Candidates[i].MarkRect));
    for (std::size_t i = 0; i < t.WriteIns.size(); ++i) {
        cells.push_back(Outline(ctx, 'W', i, false, t.WriteIns[i].MarkRect));
        cells.push_back(Outline(ctx, 'W', i, true, t.WriteIns[i].NameRect));
    }
    return cells;
}

}  // namespace

TRecognitionOutcome RecognizeBallot(const std::string& imageFile, const std::string& templatesFolder,
                                    const std::string& configFile, const std::string& manualTemplateFile,
                                    int pageIndex) {
    TRecognitionOutcome outcome;
    TBallotContext ctx;
    ctx.ConfigFile = configFile;
    // Updated before each stage so the catch can name the stage that threw.
    std::string step;
    try {
        step = "检查图片";
        std::error_code ec;
        // An empty reason means a regular file; "不存在" gets its own message, and any other reason
        // is quoted with the path.
        if (const std::string reason = NotRegularFileReason(imageFile); !reason.empty())
            throw EKorvexError(reason == "不存在" ? std::string("扫描图片不存在。") : "扫描图片" + reason + "，不是图片文件：" + imageFile);

        step = "读取图片";
        ctx.Raster = LoadWorkingBitmapPage(imageFile, pageIndex);

        const std::string manual = TrimmedCopy(manualTemplateFile);
        int rotation = 0;
        if (!manual.empty()) {
            step = "加载外部固定模板";
            ctx.Template = LoadUsableTemplate(manual);
            if (ctx.Template->TemplateKind != tkExternal) throw EKorvexError("手工选择的识别模板不是外部固定模板。");
            step = "定位外部模板矩形框";
            // On success this also fills rotation and ctx.Frame, from which the deskew angle is
            // computed below.
            if (!FindExternalFrame(ctx.Raster, ctx.Template->ExternalReferenceWidth, ctx.Template->ExternalReferenceHeight,
                                   ctx.Template->ExternalFrameRect, rotation, ctx.Frame))
                throw EKorvexError(
                    "未找到外部模板的定位矩形框。请确认票面方向、完整性，并在模板制作器中重新框选一个四角清楚、横竖边明显的矩形外框。");
        } else {
            step = "寻找四角定位块";
            // The plain search first; the wide one when it finds no blocks, or
            // blocks that cannot be a page's corners or that an edge may cut,
            // or no code reads by them.
            TCornerSet found, wide;
            const bool plain = FindCornerBlocks(ctx.Raster, found);
            const bool plainPlausible = plain && IsPlausibleCornerSet(found) && !CornerBlockCut(ctx.Raster, found);
            bool wideTried = false, wideFound = false;
            // Runs the wide search at most once, since both the failure check and the code reading
            // may ask for it.
            auto tryWide = [&] {
                if (!wideTried) wideFound = FindCornerBlocksWide(ctx.Raster, wide);
                wideTried = true;
                return wideFound;
            };
            // Throws only when the wide search fails and the plain search found nothing at all;
            // implausible plain blocks are kept as a last resort.
            if (!plainPlausible && !tryWide() && !plain)
                throw EKorvexError("未能找到四个黑色定位块。请检查纸张是否完整、方向是否正确。");
            step = "识别模板码";
            std::string file;
            int k = 0;
            // k is captured by reference, so after a match it holds the ordering that found a
            // template file.
            auto readCode = [&](const TCornerSet& corners) {
                for (k = 0; k < 4; ++k) {
                    std::uint32_t code = 0;
                    if (!ReadTemplateCode(ctx.Raster, OrderCorners(corners, k), code)) continue;
                    file = FindTemplateFileByCode(templatesFolder, code);
                    if (!file.empty()) return true;
                }
                return false;
            };
            // Attempts run in this order: plausible plain blocks, then wide blocks, then
            // implausible plain blocks. Wide blocks that read are copied into found, so the page
            // corners come from the set that matched.
            const bool read = (plainPlausible && readCode(found)) || (tryWide() && readCode(wide) && (found = wide, true)) ||
                              (plain && !plainPlausible && readCode(found));
            if (!read) throw EKorvexError("已找到定位块，但无法识别模板码，或本机没有对应模板文件。");
            // A printed code must lead to a standard template: an external one has no corner blocks to map by.
            const TIniDocument doc = TIniDocument::LoadFile(file);
            if (SameText(TrimBlanks(doc.ReadString("Template", "Type", "Standard")), "External"))
                throw EKorvexError("模板码对应的模板文件是外部固定模板，不能按自产选票识别：" + file);
            step = "加载模板";
            ctx.Template = LoadUsableTemplate(file);
            // The ordering that read the code gives the rotation; k = 2 means 180 degrees.
            ctx.PageCorners = OrderCorners(found, k);
            rotation = 90 * k;
        }

        auto recognition = std::make_unique<TBallotRecognition>();
        recognition->ScanUID = ComputePageScanUID(imageFile, pageIndex);
        recognition->PixelUID = PixelsUID(ctx.Raster.Width, ctx.Raster.Height, ctx.Raster.Pixels.data(), ctx.Raster.Pixels.size());
        recognition->ImageFile = fs::absolute(imageFile).lexically_normal().string();
        recognition->TemplateID = ctx.Template->TemplateID;
        recognition->TemplateCode = ctx.Template->TemplateCode;
        recognition->Rotation = rotation;
        // Only an external ballot gets a deskew angle; a standard one reports 0.
        recognition->DeskewAngle = ctx.Template->TemplateKind == tkExternal ? ComputeFrameSkewAngle(ctx.Frame) : 0.0;

        step = "识别固定候选人符号";
        const bool external = ctx.Template->TemplateKind == tkExternal;
        const std::string& mode = ctx.Template->ExternalOptionMode;
        const bool zoneMode = external && !IsOptionModeOne(mode);
        for (const TCandidateTemplate& c : ctx.Template->Candidates) {
            TMarkReading reading;
            if (zoneMode) {
                // A mode starting with '3' gets a cell image width of 540 instead of 360.
                const int width = (!mode.empty() && mode[0] == '3') ? 540 : 360;
                reading = ClassifySplitOptionCell(ExtractCellImage(ctx, c.MarkRect, width, 120, 0.02, 0.06), mode);
            } else {
                reading = ReadMarkCell(ExtractCellImage(ctx, c.MarkRect, 180, 100, 0.06, 0.06));
            }
            recognition->Candidates.push_back({c.ID, c.Name, reading.State, reading.Confidence});
            // Confident X marks are counted in the context before RecognizeWriteIns, which
            // receives it.
            if (reading.State == msReject && reading.Confidence >= kReviewConfidence) ++ctx.ReliableCrosses;
            // One "?" or one reading below kReviewConfidence flags the whole ballot for review.
            if (reading.State == msUnknown || reading.Confidence < kReviewConfidence) recognition->NeedReview = true;
        }

        // Sized to the template's slots, so result i matches slot i.
        recognition->WriteIns.resize(ctx.Template->WriteIns.size());
        if (!ctx.Template->WriteIns.empty()) {
            step = "识别另选人区域";
            RecognizeWriteIns(ctx, *recognition);
        }

        recognition->PageSignature = PageSignatureOf(ctx);
        // CellOutlines reads ctx.Template, so it must run before the template is moved out.
        outcome.Cells = CellOutlines(ctx);
        outcome.Success = true;
        outcome.Recognition = std::move(recognition);
        outcome.Template = std::move(ctx.Template);
    } catch (const std::exception& e) {
        // Reset so a failed run carries only the error text.
        outcome = TRecognitionOutcome{};
        outcome.ErrorText = step + "：" + e.what();
    }
    return outcome;
}

}  // namespace korvex
