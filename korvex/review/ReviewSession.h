#pragma once
// One review session: the scan queue, the operator's corrections per item and
// the commit of reviewed ballots. The window shows it and sends it the
// operator's actions; the command line commits through it too.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "recognition/ScanQueue.h"
#include "review/CommitPolicy.h"
#include "review/ReviewRows.h"

namespace korvex {

class TQMDatabase;

struct TCommitOutcome {
    TCommitDecision Decision;
    bool Committed = false;
    int DetailID = 0;
    bool StructureChanged = false;
    std::string Error;  // the database's refusal, when the commit itself failed
};

class TReviewSession {
public:
    using TItemList = std::vector<std::unique_ptr<TScanItem>>;

    // --- the queue. Positions count from 0; every access checks them.
    const TItemList& Items() const { return FItems; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TScanItem* At(int position) const;
    void Add(std::vector<std::unique_ptr<TScanItem>> items);
    // Removes the items at these positions (any order, duplicates and
    // positions outside the queue ignored); answers how many went.
    int Remove(std::vector<int> positions);
    void Clear();

    // --- corrections. Each edit goes straight into the item's recognition, so
    // it belongs to its item whatever is selected; the item then counts as
    // corrected until it is committed or recognised anew.
    bool IsCorrected(const TScanItem& item) const;
    // Items corrected by the operator and not yet committed.
    int PendingCorrections() const;
    // Each answers whether anything changed; a row that does not exist changes nothing.
    bool SetMark(TScanItem& item, TRowRef row, TMarkState mark);
    bool SetWriteInName(TScanItem& item, int index, const std::string& name);
    bool CycleMark(TScanItem& item, TRowRef row);

    // --- recognition. A corrected, uncommitted item is not re-read without
    // the operator's consent: a batch skips it, a single re-run asks first.
    bool AsksBeforeRecognizing(const TScanItem& item) const;
    bool SkipsInBatch(const TScanItem& item) const;
    // Takes a run's outcome into the item; success replaces its corrections.
    void TakeRecognition(TScanItem& item, TRecognitionOutcome outcome);

    // --- commit through the one rule; on success the item is "已入库".
    TCommitOutcome Commit(TScanItem& item, TQMDatabase& database, TCommitMode mode);
    // After the database lost ballots (清零, candidate editing): an item shown
    // as committed whose scan is no longer counted goes back to its
    // recognised status. Answers how many items changed.
    int FollowDatabase(TQMDatabase& database);

private:
    void MarkCorrected(const TScanItem& item) { FCorrected.insert(&item); }

    TItemList FItems;
    std::unordered_set<const TScanItem*> FCorrected;
};

}  // namespace korvex
