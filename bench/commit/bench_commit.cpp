// Time of one CommitBallot with 56 candidates at 0, 1 000, 10 000 and 50 000
// stored ballots, and of 10 000 commits in a row, on SQLite; the same at 0,
// 1 000 and 10 000 on a PostgreSQL server of the benchmark's own (commits
// synced to disk, reached through its socket), and the commits per second of
// four stations committing into it at once.
// Goal: under 50 ms per commit at 10 000 stored ballots, with the tallies
// recounted from [detail] on every commit.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "../../korvex/database/tests/PgTestServer.h"
#include "database/NewDatabase.h"
#include "database/PostgresEngine.h"
#include "database/SqliteEngine.h"
#include "database/uBallotDB.h"
#include "model/TextUtil.h"

using namespace korvex;
using Clock = std::chrono::steady_clock;

namespace {

// Each ballot carries one mark per candidate, so every [detail] row written here has 56 mark
// columns besides [票类型].
constexpr int kCandidates = 56;

// One counting database in a fresh temporary folder; Template mirrors the candidates read back
// from it so that NextBallot can mark each one, and the fixed seed makes every run draw the same
// marks.
struct Fixture {
    std::filesystem::path Folder;
    TQMDatabase Db;
    TBallotTemplate Template;
    std::mt19937 Random{42};
    // Incremented before each use, so the first scan is 1; Fill and CommitMs both draw from it,
    // keeping scan UIDs distinct across stored and committed ballots.
    int NextScan = 0;

    // The SQLite file path or the server connection string; FourStationsPerSecond opens the same
    // database from its child processes with it.
    std::string Location;

    // On SQLite without a connection string, else on that server database.
    explicit Fixture(const std::string& connection = "")
        : Db(connection.empty() ? std::unique_ptr<TDbConnection>(std::make_unique<TSqliteConnection>())
                                : std::make_unique<TPostgresConnection>()) {
        // The folder is made on the server path too; the GUID keeps fixtures apart, and the
        // destructor removes it.
        Folder = std::filesystem::temp_directory_path() / ("korvex-bench-" + NewGuidText());
        std::filesystem::create_directories(Folder);
        std::vector<std::string> names;
        // Zero-padded names 候选人01 to 候选人56.
        for (int i = 1; i <= kCandidates; ++i) names.push_back(Format("候选人%02d", i));
        Location = connection.empty() ? (Folder / "qm.mdb").string() : connection;
        if (connection.empty()) CreateCountingDatabase(Location, names);
        else CreateCountingDatabaseOnServer(Location, names);
        Db.Open(Location);
        // Candidates are read back from the database so that the template carries the IDs and
        // names it holds.
        for (const auto& c : Db.LoadCandidates(false)) Template.Candidates.push_back({c.ID, c.Name, {}, {}});
        Template.TemplateID = "bench";
        // Both tables must exist before Fill, which inserts into them directly rather than through
        // CommitBallot.
        Db.EnsureDetailTable();
        Db.IsScanCommitted("");  // creates [OCR_Commit]
    }
    ~Fixture() {
        // Closed before the folder is removed, so the SQLite file is no longer open when it is
        // deleted.
        Db.Close();  // a server database stays until its server stops
        std::filesystem::remove_all(Folder);
    }

    TBallotRecognition NextBallot(int station = 0) {
        TBallotRecognition r;
        // Station in four hex digits, then the scan counter in twelve: station 2, scan 26 gives
        // "0002" followed by "00000000001A".
        r.ScanUID = Format("%04X%012X", station, ++NextScan);
        r.ImageFile = "/scans/" + r.ScanUID + ".bmp";
        for (const auto& c : Template.Candidates)
            r.Candidates.push_back({c.ID, c.Name, static_cast<TMarkState>(Random() % 3), 0.9});
        r.WriteIns.resize(4);
        return r;
    }

    // Stored ballots written straight into the tables, as many commits would leave them.
    void Fill(int count) {
        TDbConnection& conn = Db.Conn();
        // One transaction around every insert, so filling 50 000 ballots does not commit each row
        // on its own.
        conn.BeginTrans();
        for (int i = 0; i < count; ++i) {
            const auto r = NextBallot();
            std::string columns = "[票类型]", values = "?";
            // The first value is the ballot type; each candidate's mark follows in the order of
            // its quoted column.
            TDbParams params{std::string(kValidBallot)};
            for (const auto& c : r.Candidates) {
                columns += ',';
                columns += TQMDatabase::QuoteIdentifier(c.CandidateName);
                values += ",?";
                params.emplace_back(MarkStateToDbCode(c.Mark));
            }
            conn.Execute("insert into [detail] (" + columns + ") values (" + values + ")", params);
            // @@identity links this row to the [detail] row inserted just before, so it must
            // directly follow that insert.
            conn.Execute("insert into [OCR_Commit] ([ScanUID],[DetailID]) values (?,@@identity)", {r.ScanUID});
        }
        conn.CommitTrans();
    }

    // Wall-clock time of one commit; its processor time is added to CpuMs.
    double CommitMs(int station = 0) {
        // The ballot is built before the clocks start, so only CommitBallot is timed.
        const auto r = NextBallot(station);
        int id = 0;
        bool changed = false;
        // std::clock measures this process only; on the server it leaves out the server's own
        // work.
        const std::clock_t cpu = std::clock();
        const auto start = Clock::now();
        Db.CommitBallot(&Template, &r, kValidBallot, id, changed);
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Added up across calls, for main to divide by the number of timed commits.
        CpuMs += 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        return wall;
    }
    double CpuMs = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Sorts its own copy; with five times, index 2 is the middle one, and with an even count the
    // upper of the two middle values is taken.
    return v[v.size() / 2];
}


// Four processes commit kPerStation ballots each into the database at once;
// answers the commits per second of them all.
double FourStationsPerSecond(const std::string& connection) {
    constexpr int kStations = 4, kPerStation = 100;
    int go[2];
    // A 0 answer shows as 0 commits/s.
    if (pipe(go) != 0) return 0;
    std::vector<pid_t> children;
    for (int station = 1; station <= kStations; ++station) {
        const pid_t pid = fork();
        // Each station opens its own connection after fork instead of using the parent's fixture.
        if (pid == 0) {
            close(go[1]);
            int status = 0;
            try {
                TQMDatabase db(std::make_unique<TPostgresConnection>());
                db.Open(connection);
                TBallotTemplate t;
                for (const auto& c : db.LoadCandidates(false)) t.Candidates.push_back({c.ID, c.Name, {}, {}});
                t.TemplateID = "bench";
                // Seeded by station number, so the stations draw different marks.
                std::mt19937 random(static_cast<unsigned>(station));
                char byte;
                // Each child waits for one byte, so connecting and loading candidates happen
                // before the clock starts; a closed pipe exits with status 4.
                if (read(go[0], &byte, 1) != 1) _exit(4);
                for (int k = 0; k < kPerStation; ++k) {
                    TBallotRecognition r;
                    // "S1-000000" and so on, distinct per station and never in the fixture's hex
                    // form, so no UID repeats a stored one.
                    r.ScanUID = Format("S%d-%06d", station, k);
                    for (const auto& c : t.Candidates)
                        r.Candidates.push_back({c.ID, c.Name, static_cast<TMarkState>(random() % 3), 0.9});
                    r.WriteIns.resize(4);
                    int id = 0;
                    bool changed = false;
                    db.CommitBallot(&t, &r, kValidBallot, id, changed);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "station %d: %s\n", station, e.what());
                status = 1;
            }
            // _exit skips the atexit handlers and static destructors inherited from the parent;
            // the parent reads only this status.
            _exit(status);
        }
        children.push_back(pid);
    }
    close(go[0]);
    // The clock starts before the gate opens, so the count covers only the commits.
    const auto start = Clock::now();
    // One byte per station releases all four together.
    if (write(go[1], "gggg", kStations) != kStations) return 0;
    close(go[1]);
    bool ok = true;
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that threw, crashed or exited with status 4 makes the whole run answer 0.
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // For example 400 commits in 2.0 s gives 200 commits/s.
    return ok ? kStations * kPerStation / seconds : 0;
}

}  // namespace

int main() {
    std::printf("# goal: commit_ms_at_10000 under 50 ms (56 candidates, tallies recounted on every commit)\n");
    for (int stored : {0, 1000, 10000, 50000}) {
        // A fresh fixture for each count, so commits timed at one size do not add to the next.
        Fixture f;
        f.Fill(stored);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) times.push_back(f.CommitMs());
        std::printf("commit_ms_at_%d = %.2f ms\n", stored, Median(times));
        std::printf("commit_cpu_ms_at_%d = %.2f ms\n", stored, f.CpuMs / static_cast<double>(times.size()));
    }
    {
        // Starts empty; each commit adds a stored ballot, so the last ones run with nearly 10 000
        // stored.
        Fixture f;
        const auto start = Clock::now();
        for (int i = 0; i < 10000; ++i) f.CommitMs();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("commit_10000_in_a_row = %.1f s\n", seconds);
        // For example 120 s gives 12 ms per ballot.
        std::printf("commit_10000_in_a_row_per_ballot = %.2f ms\n", seconds * 1000.0 / 10000);
    }
    // One server for all runs; each NewDatabase gives a fresh database on it.
    const auto server = korvex::testing::PgTestServer::StartDurable();
    for (int stored : {0, 1000, 10000}) {
        Fixture f(server->NewDatabase());
        f.Fill(stored);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) times.push_back(f.CommitMs());
        std::printf("postgres_commit_ms_at_%d = %.2f ms\n", stored, Median(times));
        std::printf("postgres_commit_client_cpu_ms_at_%d = %.2f ms\n", stored, f.CpuMs / static_cast<double>(times.size()));
    }
    {
        Fixture f(server->NewDatabase());
        f.Fill(1000);
        // The fixture stays alive during the run, and its Location is the connection string the
        // four stations open.
        std::printf("postgres_four_stations_at_1000 = %.1f commits/s\n", FourStationsPerSecond(f.Location));
    }
    return 0;
}
