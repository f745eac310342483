/*
 * Owns the queued scan items and keeps a set of raw pointers to those the operator edited. An edit
 * writes into the item's recognition and adds its pointer. A successful re-recognition or commit
 * removes the pointer, and so does removing the item, before the item is destroyed, so no pointer
 * outlives its item. Commits go through DecideCommit and the database. FollowDatabase restores
 * committed items whose scans the database no longer counts.
 */
#include "review/ReviewSession.h"

#include <algorithm>

#include "database/uBallotDB.h"
#include "model/NameText.h"
#include "model/TextUtil.h"

namespace korvex {

TScanItem* TReviewSession::At(int position) const {
    if (position < 0 || position >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(position)].get();
}

// Null pointers are dropped, so the loops below dereference items unchecked.
void TReviewSession::Add(std::vector<std::unique_ptr<TScanItem>> items) {
    for (auto& item : items)
        if (item) FItems.push_back(std::move(item));
}

int TReviewSession::Remove(std::vector<int> positions) {
    // Example: {3, 1, 3, 9} in a queue of 4 becomes {1, 3, 9}; 9 is skipped, 3 and then 1 are
    // erased, and 2 is returned.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    int removed = 0;
    // From the last to the first, so that the earlier positions stay valid.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        if (*it < 0 || *it >= Count()) continue;
        const auto at = FItems.begin() + *it;
        // The pointer leaves the set before erase destroys the item it points to.
        FCorrected.erase(at->get());
        FItems.erase(at);
        ++removed;
    }
    return removed;
}

void TReviewSession::Clear() {
    FCorrected.clear();
    FItems.clear();
}

bool TReviewSession::IsCorrected(const TScanItem& item) const { return FCorrected.count(&item) > 0; }

int TReviewSession::PendingCorrections() const {
    return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [this](const auto& item) {
        return IsCorrected(*item) && !item->IsCommitted();
    }));
}

bool TReviewSession::SetMark(TScanItem& item, TRowRef row, TMarkState mark) {
    if (!item.Recognition || !RowExists(*item.Recognition, row)) return false;
    TBallotRecognition& r = *item.Recognition;
    TMarkState& target = row.Kind == rkCandidate ? r.Candidates[static_cast<std::size_t>(row.Index)].Mark
                                                 : r.WriteIns[static_cast<std::size_t>(row.Index)].Mark;
    // Setting the mark an item already has neither changes nor flags it.
    if (target == mark) return false;
    target = mark;
    MarkCorrected(item);
    return true;
}

bool TReviewSession::SetWriteInName(TScanItem& item, int index, const std::string& name) {
    if (!item.Recognition || !RowExists(*item.Recognition, {rkWriteIn, index})) return false;
    std::string& target = item.Recognition->WriteIns[static_cast<std::size_t>(index)].Name;
    const std::string trimmed = TrimName(name);  // Unicode blanks too, as the commit trims
    // A name that differs only in surrounding blanks is no change and does not flag the item.
    if (target == trimmed) return false;
    target = trimmed;
    MarkCorrected(item);
    return true;
}

bool TReviewSession::CycleMark(TScanItem& item, TRowRef row) {
    if (!item.Recognition || !RowExists(*item.Recognition, row)) return false;
    const TBallotRecognition& r = *item.Recognition;
    const TMarkState now = row.Kind == rkCandidate ? r.Candidates[static_cast<std::size_t>(row.Index)].Mark
                                                   : r.WriteIns[static_cast<std::size_t>(row.Index)].Mark;
    // Going through SetMark keeps the no-change check and the flagging in one place.
    return SetMark(item, row, NextMark(now));
}

bool TReviewSession::AsksBeforeRecognizing(const TScanItem& item) const {
    return IsCorrected(item) && !item.IsCommitted();
}

bool TReviewSession::SkipsInBatch(const TScanItem& item) const {
    return item.IsCommitted() || AsksBeforeRecognizing(item);
}

void TReviewSession::TakeRecognition(TScanItem& item, TRecognitionOutcome outcome) {
    // Taken before the outcome is moved away; a failed run leaves the correction flag as it was.
    const bool replaced = outcome.Success && outcome.Template && outcome.Recognition;
    ApplyRecognitionOutcome(item, std::move(outcome));
    if (replaced) FCorrected.erase(&item);
}

TCommitOutcome TReviewSession::Commit(TScanItem& item, TQMDatabase& database, TCommitMode mode) {
    TCommitOutcome outcome;
    outcome.Decision = DecideCommit(item, mode);
    if (outcome.Decision.Verdict != cvCommit) return outcome;
    try {
        database.CommitBallot(item.Template.get(), item.Recognition.get(), outcome.Decision.BallotType,
                              outcome.DetailID, outcome.StructureChanged);
    } catch (const std::exception& e) {
        outcome.Error = e.what();  // the item stays as it was
        // Outputs the database may have filled before throwing are reset.
        outcome.DetailID = 0;
        outcome.StructureChanged = false;
        return outcome;
    }
    outcome.Committed = true;
    // Status and flag change only after the database accepted the ballot.
    item.Status = kStatusCommitted;
    FCorrected.erase(&item);
    return outcome;
}

int TReviewSession::FollowDatabase(TQMDatabase& database) {
    int changed = 0;
    for (const auto& item : FItems) {
        if (!item->IsCommitted() || !item->Recognition) continue;
        // With the database closed, every committed item that has a recognition reverts.
        if (database.IsOpen() && database.IsScanCommitted(item->Recognition->ScanUID)) continue;
        // The recognition's NeedReview decides which uncommitted status the item returns to.
        item->Status = item->Recognition->NeedReview ? kStatusNeedsReview : kStatusRecognized;
        ++changed;
    }
    return changed;
}

}  // namespace korvex
