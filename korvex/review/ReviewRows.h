#pragma once
// The rows of the review grid as values: which result a row shows (kind and
// index), its mark, its name and its confidence. The grid only displays them.
#include <string>
#include <vector>

#include "model/uBallotTypes.h"
#include "recognition/ReviewRules.h"

namespace korvex {

enum TRowKind { rkCandidate, rkWriteIn };

// Which result of a recognition a row stands for.
struct TRowRef {
    TRowKind Kind = rkCandidate;
    int Index = 0;  // position in Candidates / WriteIns
    friend bool operator==(const TRowRef&, const TRowRef&) = default;
};

struct TReviewRow {
    TRowRef Ref;
    std::string Name;
    TMarkState Mark = msBlank;
    double Confidence = 0.0;

    // "候选人" / "另选人".
    std::string CategoryText() const;
    // "%.1f%%" of the confidence.
    std::string ConfidenceText() const;
};

// The rows shown under the filter: candidates in ballot order, then write-ins.
std::vector<TReviewRow> ReviewRows(const TBallotRecognition& ARecognition, const TResultFilter& filter);

// True when the reference names an existing result of the recognition.
bool RowExists(const TBallotRecognition& ARecognition, const TRowRef& ref);

// The mark after one click: blank → O → X → blank, "?" → blank.
TMarkState NextMark(TMarkState mark);

}  // namespace korvex
