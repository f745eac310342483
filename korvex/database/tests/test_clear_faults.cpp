// Clearing under faults: a statement of a clear that fails half-way, and a
// clearing process killed at random moments. Either way the database holds
// the old ballots with their guard rows, or the cleared state, never ballots
// whose guard is gone (their scans could be committed and counted again).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "DbFixture.h"
#include "database/SqliteEngine.h"
#include "model/TextUtil.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

const std::vector<std::string> kFormal = {"甲", "乙", "丙", "O'Neil"};
const std::vector<std::string> kWriteInPool = {"王五", "赵六", "D'Arcy"};

enum class TOperation { ClearResults, ClearAll, Renumber };

const char* NameOf(TOperation op) {
    return op == TOperation::ClearResults ? "ClearVotingResults"
           : op == TOperation::ClearAll   ? "ClearCandidatesAndResults"
                                          : "RenumberCandidates";
}

// ClearVotingResults is always called here with true; the other two operations take no arguments.
void RunOperation(TQMDatabase& db, TOperation op) {
    if (op == TOperation::ClearResults) db.ClearVotingResults(true);
    else if (op == TOperation::ClearAll) db.ClearCandidatesAndResults();
    else db.RenumberCandidates();
}

// Every row of the three tables as text, to compare whole states.
struct TSnapshot {
    // Rows of [abc] with tallies and write-in flag, one string per row.
    std::vector<std::string> Abc;
    // Column names of [detail] in table order; the clears drop and recreate that table with one
    // column per formal candidate, so its shape is part of the state.
    std::vector<std::string> DetailColumns;
    std::vector<std::string> Detail;
    // Rows of [OCR_Commit] as ScanUID and DetailID, sorted by ScanUID.
    std::vector<std::string> Guard;
    friend bool operator==(const TSnapshot&, const TSnapshot&) = default;
};

// Lets gtest print a whole snapshot, table by table, when two snapshots differ.
void PrintTo(const TSnapshot& s, std::ostream* os) {
    const auto list = [&](const char* name, const std::vector<std::string>& rows) {
        *os << "\n  " << name << ":";
        for (const auto& row : rows) *os << " [" << row << "]";
    };
    list("abc", s.Abc);
    list("detail columns", s.DetailColumns);
    list("detail", s.Detail);
    list("OCR_Commit", s.Guard);
}

// Each row becomes its values joined with a trailing "|", NULL as "NULL", so a one-column count of
// zero reads "0|" and a name reads "甲|".
std::vector<std::string> RowsOf(TDbConnection& c, const std::string& sql) {
    std::vector<std::string> out;
    const auto q = c.OpenQuery(sql);
    for (const auto& row : q->Result().Rows) {
        std::string line;
        for (const TDbValue& v : row) line += (DbIsNull(v) ? "NULL" : DbValueToText(v)) + "|";
        out.push_back(line);
    }
    return out;
}

// The braces fill the fields in declaration order: abc rows, detail columns, detail rows, guard
// rows.
TSnapshot Snap(TDbConnection& c) {
    return {RowsOf(c, "select [id],[xm],[zc],[bzc],[qq],[nxr] from [abc] order by [id]"), c.ColumnNames("detail"),
            RowsOf(c, "select * from [detail] order by [id]"),
            RowsOf(c, "select [ScanUID],[DetailID] from [OCR_Commit] order by [ScanUID]")};
}

// The state a clear leaves when it completes.
TSnapshot Cleared(TOperation op, TDbConnection& c) {
    // Built from the filled database before the clear: a [detail] with only its id and type
    // columns, no detail rows and no guard rows.
    TSnapshot after;
    after.DetailColumns = {"id", "票类型"};
    // Clearing candidates too leaves [abc] empty and [detail] with no candidate columns.
    if (op == TOperation::ClearAll) return after;
    // Formal candidates (write-in flag NULL or 0) stay, with literal zeros selected in place of
    // their tallies; write-in rows are dropped.
    for (const auto& row : RowsOf(c, "select [id],[xm],0,0,0,[nxr] from [abc] where [nxr] is null or [nxr]=0 order by [id]"))
        after.Abc.push_back(row);
    for (const auto& name : RowsOf(c, "select [xm] from [abc] where [nxr] is null or [nxr]=0 order by [id]"))
        after.DetailColumns.push_back(name.substr(0, name.size() - 1));
    return after;
}

// The guard rows and [detail] agree one to one, and every tally is what a
// fresh count of [detail] gives.
void ExpectGuardAndTalliesAgree(TQMDatabase& db) {
    TDbConnection& c = db.Conn();
    // Text of the first row, for single-value queries.
    auto one = [&](const std::string& sql) { return RowsOf(c, sql).at(0); };
    // Both directions are checked: no guard row without its detail row, and no detail row without
    // a guard row.
    EXPECT_EQ(one("select count(*) from [OCR_Commit] where [DetailID] not in (select [id] from [detail])"), "0|");
    EXPECT_EQ(one("select count(*) from [detail] where [id] not in (select [DetailID] from [OCR_Commit])"), "0|");
    const auto detail = c.OpenQuery("select * from [detail]");
    const auto& columns = detail->Result().Columns;
    // Each candidate's column is found by SameText, so a name stored in a different letter case
    // still finds its column.
    for (const auto& tally : Tallies(db)) {
        const auto col = std::find_if(columns.begin(), columns.end(),
                                      [&](const std::string& n) { return SameText(n, tally.Name); });
        ASSERT_NE(col, columns.end()) << "no detail column for " << tally.Name;
        const std::size_t i = static_cast<std::size_t>(col - columns.begin());
        long long zc = 0, bzc = 0, qq = 0;
        for (const auto& row : detail->Result().Rows) {
            // Column 1 is the ballot type, since [detail] starts with id and then the type column.
            const std::string type = DbValueToText(row[1]);
            const std::string mark = DbIsNull(row[i]) ? "NULL" : DbValueToText(row[i]);
            // Approvals and rejections count only on valid ballots; blanks count on valid and
            // abstention ballots. For example, rows (valid,"O"), (invalid,"O"), (valid," ") give
            // zc 1, bzc 0, qq 1.
            if (type == kValidBallot && mark == "O") ++zc;
            if (type == kValidBallot && mark == "X") ++bzc;
            if ((type == kValidBallot || type == kAbstentionBallot) && mark == " ") ++qq;
        }
        EXPECT_EQ(tally, (TTally{tally.Name, zc, bzc, qq, tally.nxr}));
    }
}

// Formal candidates (when the list is empty) and a few committed ballots.
void Fill(TQMDatabase& db, std::mt19937& random, int round) {
    // After a ClearAll round [abc] is empty, so formal candidates are inserted again with ids 1 to
    // 4; after ClearVotingResults they remain and nothing is inserted.
    if (db.LoadCandidates(true).empty()) {
        for (std::size_t i = 0; i < kFormal.size(); ++i)
            db.Conn().Execute("insert into [abc] ([id],[xm],[zc],[bzc],[qq],[nxr]) values (?,?,0,0,0,False)",
                              {static_cast<std::int64_t>(i + 1), kFormal[i]});
    }
    // Only formal candidates go into the template, matching the candidate check that CommitBallot
    // makes.
    const TBallotTemplate t = TemplateOf(db.LoadCandidates(false));
    for (int k = 0; k < 5; ++k) {
        std::string marks;
        // Each mark is picked evenly from approve, reject and blank.
        for (std::size_t i = 0; i < t.Candidates.size(); ++i) marks += "OX "[random() % 3];
        // Scan IDs are unique per round and ballot: round 3, ballot 2 gives "R0003K02".
        auto r = Ballot(t, marks, Format("R%04dK%02d", round, k));
        // The first ballot of every round always carries a write-in, so each round has write-in
        // rows for the clears to remove.
        if (k == 0 || random() % 2 == 0) AddWriteIn(r, 0, kWriteInPool[random() % kWriteInPool.size()]);
        int id = 0;
        bool changed = false;
        // About one ballot in five is committed as invalid; it still gets a guard row.
        db.CommitBallot(&t, &r, random() % 5 == 0 ? kInvalidBallot : kValidBallot, id, changed);
    }
}

// The engine with one kind of statement failing, as a locked file or a full
// disk would make it fail.
class TFailingConnection : public TSqliteConnection {
public:
    explicit TFailingConnection(std::string prefix) : FPrefix(std::move(prefix)) {}

protected:
    // Any statement whose text starts with the prefix fails before it reaches SQLite; every other
    // statement runs normally.
    std::int64_t ExecuteSql(std::string_view sql, const TDbParams& params) override {
        if (sql.substr(0, FPrefix.size()) == FPrefix) throw EDbError("database table is locked", 6);
        return TSqliteConnection::ExecuteSql(sql, params);
    }

private:
    std::string FPrefix;
};

using ClearFaultTest = SqliteDbTest;

TEST_F(ClearFaultTest, AFailingStatementLeavesTheOldBallotsAndTheirGuard) {
    OpenNew(kFormal);
    std::mt19937 random(7);
    Fill(Db, random, 0);
    // Any nonzero write-in flag must count as a write-in, because Cleared treats only NULL and 0
    // as formal.
    Db.Conn().Execute("update [abc] set [nxr]=-1 where [nxr]<>0");  // write-in flags as Access writes them
    const TSnapshot before = Snap(Db.Conn());
    // The guard must hold rows, or an unchanged guard would prove nothing.
    ASSERT_FALSE(before.Guard.empty());
    // Each case pairs an operation with the leading text of the one statement made to fail in it.
    const struct {
        TOperation op;
        const char* failing;
    } cases[] = {
        {TOperation::ClearResults, "delete from [abc]"},      {TOperation::ClearResults, "delete from [OCR_Commit]"},
        {TOperation::ClearResults, "drop table"},             {TOperation::ClearResults, "create table [detail]"},
        {TOperation::ClearAll, "drop table"},                 {TOperation::ClearAll, "delete from [abc]"},
        {TOperation::ClearAll, "create table [detail]"},      {TOperation::Renumber, "update [abc] set [id]=? where"},
    };
    for (const auto& c : cases) {
        // A second TQMDatabase on the same file runs the failing operation, while Db stays open to
        // take the snapshots.
        TQMDatabase failing(std::make_unique<TFailingConnection>(c.failing));
        failing.Open(Path);
        EXPECT_EQ(ErrorOf([&] { RunOperation(failing, c.op); }), "database table is locked")
            << NameOf(c.op) << " " << c.failing;
        // Closed before the snapshot so the failed connection holds nothing on the file.
        failing.Close();
        // An unchanged snapshot means every step of the failed operation was rolled back.
        EXPECT_EQ(Snap(Db.Conn()), before) << NameOf(c.op) << " failing at " << c.failing;
    }
    // The same scans are still refused, so nothing can be counted twice.
    const TBallotTemplate t = TemplateOf(Db.LoadCandidates(false));
    int id = 0;
    bool changed = false;
    // "R0000K00" is the first ballot of round 0, which Fill always commits, so its guard row must
    // still refuse it.
    const auto again = Ballot(t, "OOOO", "R0000K00");
    EXPECT_EQ(ErrorOf([&] { Db.CommitBallot(&t, &again, kValidBallot, id, changed); }),
              "这张扫描图片已经入库，系统已阻止重复计票。");
    EXPECT_EQ(Snap(Db.Conn()), before);
}

// A child process runs the clear and is killed at a random moment: before,
// inside or after the transaction. After each kill the file holds the state
// before or the cleared one, and the guard agrees with the detail rows.
void KillDuring(TQMDatabase& db, const std::string& path, TOperation op, unsigned seed) {
    std::mt19937 random(seed);
    // Kill count per test; timing counters are kept so the end of the run can require that every
    // outcome was hit.
    const int kills = 100;
    long long operationMicros = 0;
    int old = 0, completed = 0, inTransaction = 0;
    for (int round = 1; round <= kills; ++round) {
        db.Open(path);
        Fill(db, random, round);
        const TSnapshot before = Snap(db.Conn());
        // The expected cleared state is computed from the filled database before any child touches
        // it.
        const TSnapshot done = Cleared(op, db.Conn());
        // The parent closes its connection before forking, so the child opens the file on a
        // connection of its own.
        db.Close();

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            try {
                TQMDatabase child;
                child.Open(path);
                // READY is sent once the file is open, just before the operation starts.
                WriteAll(fds[1], "READY\n");
                RunOperation(child, op);
                WriteAll(fds[1], "DONE\n");
            } catch (const std::exception& e) {
                WriteAll(fds[1], std::string("ERROR ") + e.what() + "\n");
            }
            // The child never exits on its own, so every round ends in SIGKILL; the WIFSIGNALED
            // check depends on this.
            for (;;) pause();  // waits for its kill
        }
        close(fds[1]);
        std::string line;
        ASSERT_TRUE(ReadLine(fds[0], line) && line == "READY") << "round " << round << ": " << line;
        // In round 1 the parent waits for the next line, so that kill always lands after
        // completion. The wait is clamped to at least 500 µs.
        if (operationMicros == 0) {
            // The first round times one whole operation, so that later kills
            // land before, inside and after it on a fast build and a slow one.
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(ReadLine(fds[0], line)) << "round " << round;
            operationMicros = std::max<long long>(
                500, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
        } else {
            // Later rounds sleep evenly in [0, 2 × measured time). With 3000 µs measured, the
            // sleep is 0 to 5999 µs, so about half the kills land before the operation finishes.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * operationMicros)));
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // The rest of the pipe can be read fully because the killed child's write end is closed.
        const std::string output = line + "\n" + ReadAll(fds[0]);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": " << output;
        ASSERT_EQ(output.find("ERROR"), std::string::npos) << "round " << round << ": " << output;
        // A leftover rollback journal means the kill hit an open write transaction.
        if (std::filesystem::exists(path + "-journal")) ++inTransaction;

        // Reopening lets SQLite roll back a leftover journal before the file is checked.
        db.Open(path);
        ASSERT_EQ(RowsOf(db.Conn(), "pragma integrity_check"), std::vector<std::string>{"ok|"});
        const TSnapshot after = Snap(db.Conn());
        const bool reportedDone = output.find("DONE") != std::string::npos;
        // A round counts as old only if the state is unchanged and the child never reported DONE;
        // an unchanged state after DONE falls to the else branch and fails there.
        if (after == before && !reportedDone) {
            ++old;
        } else {
            EXPECT_EQ(after, done) << NameOf(op) << ", kill " << round << (reportedDone ? " after it completed" : "");
            ++completed;
        }
        ExpectGuardAndTalliesAgree(db);
        db.Close();
        // Stops at the first failing round, so later rounds do not stack failures on a broken
        // file.
        if (::testing::Test::HasFailure()) FAIL() << NameOf(op) << ", after kill " << round;
    }
    // All three outcomes are required, so the timing really covered before, inside and after the
    // transaction.
    EXPECT_GT(old, 0) << "no kill landed before the operation completed";
    EXPECT_GT(completed, 0) << "no kill landed after the operation completed";
    EXPECT_GT(inTransaction, 0) << "no kill landed inside the transaction";
    std::printf("%s: %d kills, %d left the old state, %d the completed one, %d inside the transaction\n", NameOf(op),
                kills, old, completed, inTransaction);
}

TEST_F(ClearFaultTest, KilledClearVotingResultsIsAllOrNothing) {
    // The file is created with the formal candidates and closed, because KillDuring opens it again
    // in each round; the fixed seed makes the kill times repeatable.
    OpenNew(kFormal);
    Db.Close();
    KillDuring(Db, Path, TOperation::ClearResults, 20261211);
}

TEST_F(ClearFaultTest, KilledClearCandidatesAndResultsIsAllOrNothing) {
    OpenNew(kFormal);
    Db.Close();
    KillDuring(Db, Path, TOperation::ClearAll, 20261212);
}

}  // namespace
