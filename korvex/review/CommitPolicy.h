#pragma once
// The one rule for committing a queue item, used by the window ("人工确认并入库",
// "自动入库") and by the command line: whether it may be committed, with which
// ballot type, or why it goes to review.
#include <string>

#include "recognition/ScanQueue.h"

namespace korvex {

enum TCommitMode {
    cmOperator,   // the operator confirmed this ballot on screen
    cmAutomatic,  // no one looked at it: only clean recognitions are counted
};

enum TCommitVerdict {
    cvCommit,     // may be committed with BallotType
    cvReview,     // must be reviewed first; Reason says why
    cvCommitted,  // already counted
    cvNoResult,   // nothing recognised to commit
};

struct TCommitDecision {
    TCommitVerdict Verdict = cvNoResult;
    std::string BallotType;  // with cvCommit
    std::string Reason;      // the operator message of every other verdict
};

TCommitDecision DecideCommit(const TScanItem& item, TCommitMode mode);

}  // namespace korvex
