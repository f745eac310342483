/*
 * Decides whether a loaded ballot template may be used to read or draw ballots, and turns every
 * refusal into an EKorvexError with an operator message. CheckTemplateUsable limits the counts and
 * requires each sampled rectangle to be non-empty and inside its page: the standard sheet, or an
 * external template's reference image. CheckDrawableLayout recomputes the standard grid's extent
 * from its layout fields. LoadUsableTemplate chains loading with the usability check. The sums are
 * done in 64-bit, so large field values cannot wrap before they are compared.
 */
#include "templates/TemplateChecks.h"

#include <cstdint>

#include "model/Errors.h"
#include "model/NameText.h"
#include "model/TextUtil.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

namespace korvex {
namespace {

using i64 = std::int64_t;

// Inside the page 0..width x 0..height and not empty.
bool InsidePage(const TRect& r, i64 width, i64 height) {
    // Left < Right and Top < Bottom reject empty or inverted rectangles. Right <= width lets a
    // cell end exactly at the edge, so 2400..2480 passes on a 2480-wide page.
    return r.Left >= 0 && r.Top >= 0 && r.Left < r.Right && r.Top < r.Bottom && r.Right <= width && r.Bottom <= height;
}

void CheckRect(const TRect& r, i64 width, i64 height, const std::string& what) {
    // The message calls the area "页面" whenever the bounds equal the standard page size. Any other
    // bounds are called the reference image.
    if (!InsidePage(r, width, height))
        throw EKorvexError(Format("%s %s 为空或超出%s（%lld × %lld）。", what.c_str(), RectToText(r).c_str(),
                                  width == kPageWidth && height == kPageHeight ? "页面" : "参考图片",
                                  static_cast<long long>(width), static_cast<long long>(height)));
}

}  // namespace

void CheckTemplateUsable(const TBallotTemplate& t) {
    if (t.MaxSelect < 1) throw EKorvexError(Format("模板的有效票标准（最多可选人数）必须大于0，模板中为 %d。", t.MaxSelect));
    const bool external = t.TemplateKind == tkExternal;
    // The candidate limit applies only to standard templates, while the write-in limit below
    // applies to both kinds.
    if (!external && t.Candidates.size() > static_cast<std::size_t>(kMaxStandardCandidates))
        throw EKorvexError(Format("模板中有 %zu 名候选人，标准选票最多 %d 名。", t.Candidates.size(), kMaxStandardCandidates));
    if (t.WriteIns.size() > static_cast<std::size_t>(kMaxWriteInSlots))
        throw EKorvexError(Format("模板中有 %zu 个另选人栏，最多 %d 个。", t.WriteIns.size(), kMaxWriteInSlots));

    i64 width = kPageWidth, height = kPageHeight;
    if (external) {
        width = t.ExternalReferenceWidth;
        height = t.ExternalReferenceHeight;
        // The reference size becomes the bound for every rectangle below, so it is checked first.
        if (width < 1 || height < 1 || width > kMaxReferenceSide || height > kMaxReferenceSide)
            throw EKorvexError(Format("外部模板的参考图片尺寸 %d × %d 无效（每边 1 到 %d 像素）。", t.ExternalReferenceWidth,
                                      t.ExternalReferenceHeight, kMaxReferenceSide));
        CheckRect(t.ExternalFrameRect, width, height, "外部模板的定位矩形框");
    }
    for (std::size_t i = 0; i < t.Candidates.size(); ++i)
        CheckRect(t.Candidates[i].MarkRect, width, height,
                  Format("第%zu位候选人“%s”的符号区域", i + 1, VisibleName(t.Candidates[i].Name).c_str()));
    for (std::size_t i = 0; i < t.WriteIns.size(); ++i) {
        CheckRect(t.WriteIns[i].NameRect, width, height, Format("第%zu个另选人的姓名区域", i + 1));
        CheckRect(t.WriteIns[i].MarkRect, width, height, Format("第%zu个另选人的符号区域", i + 1));
    }
}

void CheckDrawableLayout(const TBallotTemplate& t) {
    if (t.CandidateCols < 1 || t.CandidateCols > kMaxStandardColumns || t.CandidateGroupCount < 1 ||
        t.CandidateGroupCount > kMaxStandardGroups)
        throw EKorvexError(Format("选票版式的列数 %d 或组数 %d 超出范围（列 1 到 %d，组 1 到 %d），不能绘制。", t.CandidateCols,
                                  t.CandidateGroupCount, kMaxStandardColumns, kMaxStandardGroups));
    const i64 left = t.GridLeft, right = t.GridRight, label = t.LabelWidth;
    // Reached only after the range check, so CandidateCols is at least 1 and the division is safe.
    // For example, left 100, right 2380, label 200 and 4 columns give (2380-100-200)/4 = 520.
    const i64 colW = (right - left - label) / t.CandidateCols;
    // i64{} widens the first operand, so the sum of two large heights cannot overflow int.
    const i64 rowH = i64{t.CandidateNameHeight} + t.CandidateMarkHeight;
    const i64 gridBottom = t.CandidateStartY + t.CandidateGroupCount * rowH;
    const i64 writeInBottom = i64{t.WriteInStartY} + t.WriteInNameHeight + t.WriteInMarkHeight;
    const bool gridFits = left >= 0 && label > 0 && colW > 0 && left + label + t.CandidateCols * colW <= kPageWidth &&
                          t.CandidateStartY >= 0 && t.CandidateNameHeight > 0 && t.CandidateMarkHeight > 0 &&
                          gridBottom <= kPageHeight;
    // The write-in area is checked only when the template has write-in slots.
    const bool writeInsFit = t.WriteIns.empty() ||
                             (t.WriteInLabelWidth > 0 && left + t.WriteInLabelWidth <= kPageWidth && t.WriteInStartY >= 0 &&
                              t.WriteInNameHeight > 0 && t.WriteInMarkHeight > 0 && writeInBottom <= kPageHeight);
    if (!gridFits || !writeInsFit)
        throw EKorvexError("选票版式的网格或另选人区域超出页面（2480 × 3508），不能绘制。");
}

std::unique_ptr<TBallotTemplate> LoadUsableTemplate(const std::string& fileName) {
    auto t = LoadTemplate(fileName);
    try {
        CheckTemplateUsable(*t);
    } catch (const EKorvexError& e) {
        throw EKorvexError("模板文件“" + fileName + "”不能使用：" + e.what());
    }
    return t;
}

}  // namespace korvex
