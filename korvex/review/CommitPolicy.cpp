#include "review/CommitPolicy.h"

#include "model/TextUtil.h"
#include "recognition/ReviewRules.h"

namespace korvex {

TCommitDecision DecideCommit(const TScanItem& item, TCommitMode mode) {
    if (!item.Recognition || !item.Template) return {cvNoResult, "", "当前没有识别结果。"};
    if (item.IsCommitted()) return {cvCommitted, "", "本张已入库。"};
    if (const auto blocker = CommitBlocker(*item.Recognition)) return {cvReview, "", *blocker};
    // Unattended, only a ballot whose last recognition succeeded without doubt
    // is counted; a failed re-run or one flagged for review waits for the operator.
    if (mode == cmAutomatic && !SameText(item.Status, kStatusRecognized))
        return {cvReview, "", "自动识别标记本票需要人工复核。"};
    return {cvCommit, SuggestBallotType(*item.Template, *item.Recognition).BallotType, ""};
}

}  // namespace korvex
