/*
 * Derives what review decides from a template and a recognition: the ballot type from the approval
 * count, the write-in name checks, the row filters and the note lines. ReviewNotes and
 * CommitBlocker share HasUnconfirmedMark, StoredNameProblem and HasWriteInProblem, so the notes
 * and the commit block report the same faults. CommitBlocker checks them in a fixed order and
 * returns only the first.
 */
#include "recognition/ReviewRules.h"

#include <algorithm>

#include "model/NameText.h"
#include "model/TextUtil.h"

namespace korvex {
namespace {

// An approved write-in counts only when its trimmed name is non-empty.
bool NamedApproval(const TWriteInVoteResult& w) { return w.Mark == msApprove && !TrimName(w.Name).empty(); }

bool EmptyWriteIn(const TWriteInVoteResult& w) {
    // A slot with name ink but no read name is not empty, so the non-blank filter still shows it.
    return w.Mark == msBlank && !w.HasNameInk && TrimName(w.Name).empty();
}

// The first approved write-in whose name the database cannot take, as
// "另选人n：" and the reason.
std::optional<std::string> StoredNameProblem(const TBallotRecognition& r) {
    for (std::size_t i = 0; i < r.WriteIns.size(); ++i) {
        if (!NamedApproval(r.WriteIns[i])) continue;
        const std::string problem = WriteInNameProblem(TrimName(r.WriteIns[i].Name));
        // Slots are numbered from 1 in the message.
        if (!problem.empty()) return Format("另选人%zu：", i + 1) + problem;
    }
    return std::nullopt;
}

}  // namespace

TBallotSuggestion SuggestBallotType(const TBallotTemplate& t, const TBallotRecognition& r) {
    int approvals = 0;
    for (const TCandidateVoteResult& c : r.Candidates) approvals += c.Mark == msApprove ? 1 : 0;
    for (const TWriteInVoteResult& w : r.WriteIns) approvals += NamedApproval(w) ? 1 : 0;
    // Zero approvals are checked before MaxSelect, so a ballot with no approvals is an abstention
    // even when MaxSelect is 0. With MaxSelect 3, four approvals give an invalid ballot.
    if (approvals == 0) return {kAbstentionBallot, approvals};
    if (approvals > t.MaxSelect) return {kInvalidBallot, approvals};
    return {kValidBallot, approvals};
}

bool HasUnconfirmedMark(const TBallotRecognition& r) {
    for (const TCandidateVoteResult& c : r.Candidates)
        if (c.Mark == msUnknown) return true;
    for (const TWriteInVoteResult& w : r.WriteIns)
        if (w.Mark == msUnknown) return true;
    return false;
}

bool HasWriteInProblem(const TBallotRecognition& r) {
    std::vector<std::string> earlier;
    for (const TWriteInVoteResult& w : r.WriteIns) {
        if (w.Mark != msApprove) continue;
        std::string name = TrimName(w.Name);
        // An approved write-in without a name is a fault here, although SuggestBallotType does not
        // count it.
        if (name.empty() || !WriteInNameProblem(name).empty()) return true;
        for (const TCandidateVoteResult& c : r.Candidates)
            if (SameText(name, c.CandidateName)) return true;
        // earlier holds the trimmed names of the approved write-ins already checked, so a repeat
        // of one of them, compared by SameText, is caught.
        for (const std::string& e : earlier)
            if (SameText(name, e)) return true;
        earlier.push_back(std::move(name));
    }
    return false;
}

double WriteInConfidence(const TWriteInVoteResult& w) {
    if (!w.HasNameInk) return w.MarkConfidence;
    // Written as !(x > 0) so that a NaN confidence also yields 0; a slot with ink and no usable
    // name confidence shows 0.
    if (!(w.NameConfidence > 0)) return 0.0;
    return std::min(w.MarkConfidence, w.NameConfidence);
}

bool RowShown(const TResultFilter& f, const TCandidateVoteResult& c) {
    if (f.NonBlankOnly && c.Mark == msBlank) return false;
    // The 0.8 threshold matches the filter's label, "只显示置信度 < 0.8".
    return !(f.LowConfidenceOnly && c.Confidence >= 0.8);
}

bool RowShown(const TResultFilter& f, const TWriteInVoteResult& w) {
    if (f.NonBlankOnly && EmptyWriteIn(w)) return false;
    return !(f.LowConfidenceOnly && WriteInConfidence(w) >= 0.8);
}

std::vector<std::string> ReviewNotes(const TBallotTemplate& t, const TBallotRecognition& r) {
    const TBallotSuggestion suggestion = SuggestBallotType(t, r);
    int xCount = 0, oCount = 0, ocrCount = 0;
    for (const TCandidateVoteResult& c : r.Candidates) xCount += c.Mark == msReject ? 1 : 0;
    for (const TWriteInVoteResult& w : r.WriteIns) {
        oCount += NamedApproval(w) ? 1 : 0;
        ocrCount += w.NameOCRAttempted ? 1 : 0;
    }
    std::vector<std::string> lines;
    lines.push_back("模板：" + t.TemplateID);
    lines.push_back(Format("方向：%d°；最多可选：%d；另选人数：%d；当前赞成：%d", r.Rotation, t.MaxSelect, t.WriteInSlots,
                           suggestion.Approvals));
    if (t.TemplateKind == tkExternal)
        lines.push_back(Format("外部票配准：长边校正 + 四点透视；检测倾斜角 %.2f°。", r.DeskewAngle));
    lines.push_back("系统建议票型：" + suggestion.BallotType);
    if (t.WriteInSlots > 0)
        lines.push_back(Format("另选人OCR：正式候选人X=%d；本票实际调用OCR=%d次。", xCount, ocrCount));
    if (HasUnconfirmedMark(r)) lines.push_back("存在“?”，必须人工改为 O / X / 空白后才能入库。");
    // The specific stored-name problem takes precedence, so only one of the two write-in lines
    // appears.
    if (const auto problem = StoredNameProblem(r)) lines.push_back(*problem + "请人工改正。");
    else if (HasWriteInProblem(r)) lines.push_back("另选人信息不完整、与正式候选人重名或重复，请人工核对。");
    // Compares the X marks on printed candidates with the named O marks on write-ins.
    if (xCount < oCount) lines.push_back("另选人O数量大于正式候选人X数量，请人工核对票面规则。");
    for (std::size_t i = 0; i < r.WriteIns.size(); ++i) {
        // Trimming only decides whether an error exists; the untrimmed error text is what gets
        // printed.
        const std::string_view error = TrimBlanks(r.WriteIns[i].NameOCRError);
        if (!error.empty())
            lines.push_back(Format("另选人%zu：%s（可直接人工复核/填写姓名，不影响固定候选人识别。）", i + 1,
                                   r.WriteIns[i].NameOCRError.c_str()));
    }
    if (r.SuspectedDuplicateOf > 0)
        lines.push_back(Format("疑似重复扫描：与已入库的第 %d 号选票（计票明细）几乎相同，请核对是否同一张选票扫描了两次。",
                               r.SuspectedDuplicateOf));
    if (r.NeedReview) lines.push_back("提示：自动识别曾标记本票需要人工复核。");
    return lines;
}

std::optional<std::string> CommitBlocker(const TBallotRecognition& r) {
    // The order of these checks decides which single warning the operator sees first.
    if (HasUnconfirmedMark(r)) return std::string("存在未确认符号“?”，请先人工修正。");
    if (const auto problem = StoredNameProblem(r)) return *problem + "请先人工修正。";
    if (HasWriteInProblem(r)) return std::string("另选人信息不完整、重名或重复，请先人工修正。");
    return std::nullopt;
}

}  // namespace korvex
