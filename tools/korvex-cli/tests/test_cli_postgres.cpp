// A counting centre's server: a station's qm.mdb copied onto it with
// migrate-database, and korvex-cli then working on the server through
// [Database] in Korvex.ini, with the same tallies and the same exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../../korvex/database/tests/DbFixture.h"
#include "CliFixture.h"
#include "database/PostgresEngine.h"
#include "database/uBallotDB.h"
#include "model/TextUtil.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

// The apostrophe in the last name puts a quote character into the candidate data that is copied
// and exported.
const std::vector<std::string> kNames{"张三", "李四", "王五", "O'Neil"};

// Ballots of every type with write-ins, committed as the review window does.
void CommitBallots(TQMDatabase& db, int count) {
    const TBallotTemplate t = TemplateOf(db.LoadCandidates(false));
    const std::vector<std::string> writeIns = {"赵六", "Wang", "wang", "D'Arcy"};
    for (int k = 0; k < count; ++k) {
        std::string marks;
        // A mark is 'O' when (k*7+i*3)%3 is 0, which happens exactly when k%3 is 0, since i*3
        // drops out; otherwise the mark is "OX "[(k+i)%3]. For k=1 the four candidates get 'X', '
        // ', 'O', 'X'.
        for (std::size_t i = 0; i < t.Candidates.size(); ++i) marks += "OX "[(k * 7 + i * 3) % 3 == 0 ? 0 : (k + i) % 3];
        // Every scan name is distinct, so 60 guard records are expected later, and MIG0007 can be
        // offered again further down.
        auto r = Ballot(t, marks, Format("MIG%04d", k));
        // Every third ballot gets a write-in at position k%4, cycling through the names, including
        // the case pair "Wang" and "wang".
        if (k % 3 == 0) AddWriteIn(r, k % 4, writeIns[(k / 3) % writeIns.size()]);
        // k%7==3 is checked first: k=3 and k=10 are invalid, k=5 and k=16 are abstentions, and the
        // rest are valid.
        const std::string type = k % 7 == 3 ? kInvalidBallot : k % 11 == 5 ? kAbstentionBallot : kValidBallot;
        int id = 0;
        bool changed = false;
        db.CommitBallot(&t, &r, type, id, changed);
    }
}

}  // namespace

class CliPostgresTest : public CliTest {
protected:
    std::string Tally() const {
        const TProgramRun run = Cli({"tally"});
        EXPECT_EQ(run.ExitCode, kExitOk) << run.Err;
        return run.Out;
    }
    // The four workbooks; the statistics sheet's groups sorted, since the
    // order of grouped rows is the engine's own.
    std::vector<std::string> Exports(const std::string& tag) const {
        std::vector<std::string> sheets;
        for (const std::string kind : {"summary", "summary-by-votes", "detail", "statistics"}) {
            const std::string file = scratch_.File(tag + kind + ".xls");
            const TProgramRun run = Cli({"export", kind, file});
            EXPECT_EQ(run.ExitCode, kExitOk) << kind << ": " << run.Err;
            auto lines = Lines(ReadWorkbook(file));
            // The first two lines are left in place as headers; only the grouped rows after them
            // are sorted.
            if (kind == "statistics" && lines.size() > 2) std::sort(lines.begin() + 2, lines.end());
            std::string text;
            for (const auto& line : lines) text += line + "\n";
            sheets.push_back(text);
        }
        return sheets;
    }
    void UseServer(const std::string& connection) const {
        // The whole Korvex.ini is overwritten, so the server setting is the only section left in
        // it.
        home_.Write("Korvex.ini", "[Database]\r\nEngine=PostgreSQL\r\nConnection=" + connection + "\r\n");
    }
};

TEST_F(CliPostgresTest, MigratedToPostgreSQLSameTalliesAndExports) {
    NewDatabase(kNames);
    {
        TQMDatabase db;
        db.Open(Home("qm.mdb"));
        CommitBallots(db, 60);
    }
    // The SQLite tallies and workbooks are taken before migrating, so they can later be compared
    // with the server's.
    const std::string tally = Tally();
    const auto exports = Exports("sqlite-");
    ASSERT_NE(tally.find("Wang"), std::string::npos) << tally;

    const std::string server = PgTestServer::Shared().NewDatabase();
    // A connection string that contains a password is refused with exit code 1.
    const TProgramRun withPassword = Cli({"migrate-database", "--to", server + " password=secret"});
    EXPECT_EQ(withPassword.ExitCode, kExitError);
    EXPECT_NE(withPassword.Err.find("不能写密码"), std::string::npos) << withPassword.Err;
    const TProgramRun migrate = Cli({"migrate-database", "--to", server});
    ASSERT_EQ(migrate.ExitCode, kExitOk) << migrate.Err;
    EXPECT_NE(migrate.Out.find("选票 60 张，防重复记录 60 条"), std::string::npos) << migrate.Out;
    EXPECT_NE(migrate.Out.find("verified by recount"), std::string::npos) << migrate.Out;

    // Migrating a second time into the same database is refused because the target is no longer
    // empty.
    const TProgramRun again = Cli({"migrate-database", "--to", server});
    EXPECT_EQ(again.ExitCode, kExitError);
    EXPECT_NE(again.Err.find("目标数据库不是空的"), std::string::npos) << again.Err;

    // The stations now work on the server; the file is out of the way.
    std::filesystem::rename(Home("qm.mdb"), scratch_.File("qm.mdb"));
    UseServer(server);
    EXPECT_EQ(Tally(), tally);
    EXPECT_EQ(Exports("postgres-"), exports);

    // Commits go on with new numbers and the copied guard holds.
    TQMDatabase db(std::make_unique<TPostgresConnection>());
    db.Open(server);
    const TBallotTemplate t = TemplateOf(db.LoadCandidates(false));
    int id = 0;
    bool changed = false;
    // MIG0007 is the scan name of ballot 7 already copied across, so refusing it shows that the
    // duplicate guard came along with the ballots.
    const auto old = Ballot(t, "OOOO", "MIG0007");
    std::string error;
    try {
        db.CommitBallot(&t, &old, kValidBallot, id, changed);
    } catch (const EKorvexError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "这张扫描图片已经入库，系统已阻止重复计票。");
    const auto fresh = Ballot(t, "OOOO", "NEW0001");
    db.CommitBallot(&t, &fresh, kValidBallot, id, changed);
    // The 60 copied ballots took ids 1 to 60, so numbering continues at 61.
    EXPECT_EQ(id, 61);
}

TEST_F(CliPostgresTest, PostgreSQLSettingWithoutAServerIsReported) {
    NewDatabase(kNames);
    // The host is a path under the scratch folder and no server is listening there, so connecting
    // fails.
    UseServer("host=" + scratch_.File("nowhere") + " port=5999 dbname=none user=postgres");
    const TProgramRun run = Cli({"tally"});
    EXPECT_EQ(run.ExitCode, kExitError);
    EXPECT_NE(run.Err.find("无法连接计票数据库服务器。"), std::string::npos) << run.Err;
}
