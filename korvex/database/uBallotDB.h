#pragma once
// TQMDatabase: the only way into the counting database "qm.mdb" with its
// tables [abc] (candidates and tallies), [detail] (one row per ballot) and
// [OCR_Commit] (one row per committed scan, the duplicate guard).
#include <memory>
#include <string>
#include <vector>

#include "database/DbEngine.h"
#include "database/Migration.h"
#include "model/uBallotTypes.h"

namespace korvex {

// The tallies of one candidate.
struct TTallyCount {
    std::int64_t zc = 0, bzc = 0, qq = 0;
    friend bool operator==(const TTallyCount&, const TTallyCount&) = default;
};

// The operator's message for a database file that cannot be opened or
// written: not a counting database, damaged, locked by another program,
// read-only, or the engine's own reason.
std::string DatabaseFileProblem(const EKorvexError& e, const std::string& file);

class TQMDatabase {
public:
    // On the SQLite engine.
    TQMDatabase();
    // On the given engine connection, not yet connected.
    explicit TQMDatabase(std::unique_ptr<TDbConnection> AConn);
    ~TQMDatabase();
    TQMDatabase(const TQMDatabase&) = delete;
    TQMDatabase& operator=(const TQMDatabase&) = delete;

    // A file's path, or on a server engine its libpq connection string.
    void Open(const std::string& FileName);
    void Close();
    bool IsOpen() const;
    const std::string& DatabaseFile() const { return FDatabaseFile; }
    // The connection, for the statements and queries of the editor and exports.
    TDbConnection& Conn() { return *FConn; }

    std::vector<TCandidateInfo> LoadCandidates(bool IncludeWriteIns);
    void EnsureDetailTable();

    void CommitBallot(const TBallotTemplate* ATemplate, const TBallotRecognition* ARecognition,
                      const std::string& BallotType, int& DetailID, bool& StructureChanged);
    bool IsScanCommitted(const std::string& ScanUID);
    // The tallies a recount of [detail] gives, per candidate in the order given.
    std::vector<TTallyCount> CountFromDetail(const std::vector<TCandidateInfo>& candidates);
    // A committed ballot whose decoded page had this hash (see PixelsUID).
    bool IsPictureCommitted(const std::string& PixelUID);
    // When a committed ballot of the same template and marks looks like this
    // page (the same paper scanned again), sets SuspectedDuplicateOf to its
    // [detail] id and NeedReview: the operator decides, nothing is refused.
    void MarkSuspectedDuplicate(TBallotRecognition& ARecognition);

    // Each of these three is one transaction: it is done whole or not at all.
    void ClearVotingResults(bool RemoveWriteIns);
    void ClearCandidatesAndResults();
    void RenumberCandidates();
    int GetDetailCount();

    // [SYSTEM] BDY of the configuration file ("Korvex.ini" in the program folder).
    int ReadMaxSelect(int DefaultValue) const;
    void WriteMaxSelect(int Value) const;
    void SetConfigFile(const std::string& AConfigFile) { FConfigFile = AConfigFile; }

    // A table or column name as a bracketed identifier, "]" doubled. Values
    // never go into the SQL text: they are bound to "?" parameters.
    static std::string QuoteIdentifier(const std::string& s);

    // Conditions on [nxr] as every reader takes the flag: any value other than
    // False (0) is a write-in (Access stores True as -1), NULL and False a
    // formal candidate. Written with False so that they hold on an engine with
    // a true boolean type too.
    static constexpr const char* kIsWriteIn = "([nxr]<>False)";
    static constexpr const char* kIsFormal = "([nxr] is null or [nxr]=False)";

private:
    friend TMigrationSummary MigrateCountingDatabase(TQMDatabase& ASource, TQMDatabase& ATarget);
    void RequireOpen() const;
    void OpenServer(const std::string& connection);
    bool TableExists(const std::string& name);
    bool ColumnExists(const std::string& table, const std::string& column);
    void EnsureCandidateColumn(const std::string& name);
    std::vector<std::string> MissingDetailColumns(const std::vector<TCandidateInfo>& candidates);
    void AddDetailColumns(const std::vector<TCandidateInfo>& candidates);
    void EnsureCommitTable();
    // The two above once the write lock is held.
    void UpdateDetailTable();
    void UpdateCommitTable();
    void CreateCommitTable(const std::string& table);
    // An [OCR_Commit] whose [ImageFile] still has the old 255-character limit.
    bool CommitTableNeedsLongPaths();
    void RebuildCommitTableForLongPaths();
    void EnsurePageGuardTable();
    void WritePageGuard(const TBallotTemplate& ATemplate, const TBallotRecognition& ARecognition, int DetailID);
    // [detail] with a column per candidate, [OCR_Commit] and [OCR_PageGuard] exist.
    bool SchemaComplete();
    void CheckTemplateAgainstDatabase(const TBallotTemplate* ATemplate);
    int EnsureWriteInCandidate(const std::string& name, bool& created);
    void RecountTallies();
    void WriteBallot(const TBallotTemplate& ATemplate, const TBallotRecognition& ARecognition,
                     const std::string& BallotType, int& DetailID, bool& StructureChanged);
    std::int64_t QueryInteger(const std::string& sql, const std::string& field, const TDbParams& params = {});

    std::unique_ptr<TDbConnection> FConn;
    std::string FDatabaseFile;
    std::string FConfigFile;
};

// The ballot types stored in [detail].[票类型] are the model's kValidBallot,
// kInvalidBallot and kAbstentionBallot.

}  // namespace korvex
