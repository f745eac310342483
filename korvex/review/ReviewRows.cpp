/*
 * Builds the review grid's rows from a recognition and holds the rules its edits use: whether a
 * row reference still points at a result, and which mark a click moves to. A row keeps its index
 * into the full Candidates or WriteIns vector, not its place among the shown rows, so edits in a
 * filtered grid reach the right result.
 */
#include "review/ReviewRows.h"

#include "model/TextUtil.h"

namespace korvex {

std::string TReviewRow::CategoryText() const { return Ref.Kind == rkCandidate ? "候选人" : "另选人"; }

// A confidence of 0.953 shows as "95.3%".
std::string TReviewRow::ConfidenceText() const { return Format("%.1f%%", Confidence * 100.0); }

std::vector<TReviewRow> ReviewRows(const TBallotRecognition& r, const TResultFilter& filter) {
    std::vector<TReviewRow> rows;
    for (std::size_t i = 0; i < r.Candidates.size(); ++i) {
        const TCandidateVoteResult& c = r.Candidates[i];
        if (RowShown(filter, c))
            rows.push_back({{rkCandidate, static_cast<int>(i)}, c.CandidateName, c.Mark, c.Confidence});
    }
    for (std::size_t i = 0; i < r.WriteIns.size(); ++i) {
        const TWriteInVoteResult& w = r.WriteIns[i];
        if (RowShown(filter, w)) rows.push_back({{rkWriteIn, static_cast<int>(i)}, w.Name, w.Mark, WriteInConfidence(w)});
    }
    return rows;
}

bool RowExists(const TBallotRecognition& r, const TRowRef& ref) {
    // A negative index is refused before the cast, which would wrap it to a huge size_t.
    if (ref.Index < 0) return false;
    const auto at = static_cast<std::size_t>(ref.Index);
    return ref.Kind == rkCandidate ? at < r.Candidates.size() : at < r.WriteIns.size();
}

TMarkState NextMark(TMarkState mark) {
    switch (mark) {
        case msBlank: return msApprove;
        case msApprove: return msReject;
        case msReject:
        case msUnknown: break;
    }
    return msBlank;
}

}  // namespace korvex
