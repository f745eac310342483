#pragma once
// Copying a counting database into another engine's empty database (a
// station's qm.mdb onto the counting centre's server).
#include <cstddef>

namespace korvex {

class TQMDatabase;

struct TMigrationSummary {
    std::size_t Candidates = 0, Ballots = 0, GuardRows = 0;
};

// Copies [abc], [detail] (its columns in their order, ballot numbers kept,
// later numbers continuing after the source's) and [OCR_Commit] from ASource
// into ATarget, which must hold no table, all in one transaction on ATarget.
// Before that transaction commits, the copy is compared with the source cell
// by cell and its tallies recounted from the copied [detail]; any difference
// rolls it back and raises, leaving ATarget empty.
TMigrationSummary MigrateCountingDatabase(TQMDatabase& ASource, TQMDatabase& ATarget);

}  // namespace korvex
