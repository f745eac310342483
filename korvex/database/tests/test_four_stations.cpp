// Four scanning stations commit into one counting database at once: four
// processes, 200 forged ballots each, a quarter of them scans that every
// station has (the same sheets fed twice), with write-ins. Every scan is
// counted once, the losers of a shared scan get the duplicate message, the
// tallies equal a recount made here from the stored cells, each stored row
// holds the marks of its own ballot, and every write-in name is one row.
#include <map>
#include <random>
#include <set>

#include "ChildProcess.h"
#include "DbFixture.h"
#include "model/TextUtil.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

const std::vector<std::string> kFormal = {"甲", "乙", "丙", "丁", "O'Neil", "戊", "Zhang", "己"};
const std::vector<std::string> kWriteIns = {"王五", "赵六", "Wang", "wang", "WANG", "D'Arcy", "钱七"};
constexpr int kStations = 4;
constexpr int kPerStation = 200;
constexpr int kShared = kPerStation / 4;
const char* const kDuplicate = "这张扫描图片已经入库，系统已阻止重复计票。";

// One forged ballot, the same for every station that has its scan.
struct TForged {
    TBallotRecognition Recognition;
    std::string Type;
};

TForged Forge(const TBallotTemplate& t, const std::string& scanUID) {
    std::seed_seq seed(scanUID.begin(), scanUID.end());
    std::mt19937 random(seed);
    std::string marks;
    for (std::size_t i = 0; i < t.Candidates.size(); ++i) marks += "OX "[random() % 3];
    TForged f{Ballot(t, marks, scanUID), kValidBallot};
    const unsigned kind = random() % 10;
    f.Type = kind < 8 ? kValidBallot : kind < 9 ? kInvalidBallot : kAbstentionBallot;
    if (f.Type != kAbstentionBallot && random() % 3 == 0)
        AddWriteIn(f.Recognition, random() % 4, kWriteIns[random() % kWriteIns.size()]);
    return f;
}

std::vector<std::string> ScansOf(int station) {
    std::vector<std::string> scans;
    for (int k = 0; k < kShared; ++k) scans.push_back(Format("SHARED%04d", k));
    for (int k = kShared; k < kPerStation; ++k) scans.push_back(Format("ST%d-%04d", station, k));
    std::mt19937 random(static_cast<unsigned>(station) + 11u);
    std::shuffle(scans.begin(), scans.end(), random);
    return scans;
}

// One station: answers "scan OK", "scan DUP" or "scan ERROR message" lines.
std::string Station(TEngine engine, const std::string& location, int station, const std::function<void()>& waitForGo) {
    TQMDatabase db(NewConnection(engine));
    db.Open(location);
    db.EnsureDetailTable();
    const TBallotTemplate t = TemplateOf(db.LoadCandidates(false));
    waitForGo();
    std::string report;
    for (const auto& scan : ScansOf(station)) {
        const TForged f = Forge(t, scan);
        int id = 0;
        bool changed = false;
        try {
            db.CommitBallot(&t, &f.Recognition, f.Type, id, changed);
            report += scan + " OK\n";
        } catch (const std::exception& e) {
            report += scan + (e.what() == std::string(kDuplicate) ? " DUP\n" : std::string(" ERROR ") + e.what() + "\n");
        }
    }
    return report;
}

class FourStationsTest : public DbTest {};

TEST_P(FourStationsTest, EveryScanCountedOnceAndTalliesEqualTheRecount) {
    OpenNew(kFormal);
    const TBallotTemplate t = TemplateOf(Db.LoadCandidates(false));
    const auto reports = RunChildrenTogether(kStations, [&](int station, const std::function<void()>& waitForGo) {
        return Station(Engine, Path, station, waitForGo);
    });
    std::map<std::string, std::vector<std::string>> outcomes;  // scan -> what each station heard
    for (const auto& report : reports) {
        ASSERT_EQ(report.find("ERROR"), std::string::npos) << report.substr(0, 500);
        for (const auto& line : Lines(report)) {
            const std::size_t space = line.find(' ');
            outcomes[line.substr(0, space)].push_back(line.substr(space + 1));
        }
    }
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kShared + kStations * (kPerStation - kShared)));
    for (const auto& [scan, heard] : outcomes) {
        std::multiset<std::string> got(heard.begin(), heard.end());
        const bool shared = scan.rfind("SHARED", 0) == 0;
        EXPECT_EQ(got.count("OK"), 1u) << scan;
        EXPECT_EQ(got.count("DUP"), shared ? kStations - 1u : 0u) << scan;
        EXPECT_EQ(heard.size(), shared ? static_cast<std::size_t>(kStations) : 1u) << scan;
    }

    // Each scan once in the guard, each guard row on its own detail row
    // holding that ballot's marks.
    const auto guard = Db.Conn().OpenQuery("select [ScanUID],[DetailID] from [OCR_Commit]");
    ASSERT_EQ(guard->RecordCount(), outcomes.size());
    std::map<std::int64_t, std::string> scanOfRow;
    for (; !guard->Eof(); guard->Next()) {
        EXPECT_TRUE(outcomes.count(guard->AsText("ScanUID"))) << guard->AsText("ScanUID");
        EXPECT_TRUE(scanOfRow.emplace(guard->AsInteger("DetailID"), guard->AsText("ScanUID")).second);
    }
    const auto detail = Db.Conn().OpenQuery("select * from [detail] order by [id]");
    const auto& columns = detail->Result().Columns;
    ASSERT_EQ(detail->RecordCount(), outcomes.size());
    std::map<std::string, long long> approvals;  // write-in name (letter case aside) -> ballots approving it
    for (const auto& row : detail->Result().Rows) {
        const std::string scan = scanOfRow.at(std::get<std::int64_t>(row[0]));
        const TForged f = Forge(t, scan);
        ASSERT_EQ(DbValueToText(row[1]), f.Type) << scan;
        for (std::size_t i = 0; i < kFormal.size() && f.Type != kAbstentionBallot; ++i) {
            const TMarkState mark = f.Recognition.Candidates[i].Mark;
            bool writtenIn = false;
            for (const auto& w : f.Recognition.WriteIns) writtenIn |= w.Mark == msApprove && SameText(w.Name, kFormal[i]);
            EXPECT_EQ(DbValueToText(row[i + 2]), writtenIn ? "O" : MarkStateToDbCode(mark)) << scan << " " << kFormal[i];
        }
        for (const auto& w : f.Recognition.WriteIns)
            if (w.Mark == msApprove) ++approvals[AsciiUpper(w.Name)];
    }

    // The tallies against a recount of the stored cells.
    const auto tallies = Tallies(Db);
    std::set<std::string> writeIns;
    for (const auto& tally : tallies) {
        std::size_t col = 0;
        while (col < columns.size() && !SameText(columns[col], tally.Name)) ++col;
        ASSERT_LT(col, columns.size()) << tally.Name;
        long long zc = 0, bzc = 0, qq = 0;
        for (const auto& row : detail->Result().Rows) {
            const std::string type = DbValueToText(row[1]);
            const std::string mark = DbIsNull(row[col]) ? "NULL" : DbValueToText(row[col]);
            zc += type == kValidBallot && mark == "O";
            bzc += type == kValidBallot && mark == "X";
            qq += (type == kValidBallot || type == kAbstentionBallot) && mark == " ";
        }
        EXPECT_EQ(tally, (TTally{tally.Name, zc, bzc, qq, tally.nxr}));
        if (tally.nxr) {
            EXPECT_TRUE(writeIns.insert(AsciiUpper(tally.Name)).second) << "write-in stored twice: " << tally.Name;
            long long approvedValid = 0;
            for (const auto& row : detail->Result().Rows)
                approvedValid += DbValueToText(row[1]) == kValidBallot && DbValueToText(row[col]) == "O";
            EXPECT_EQ(zc, approvedValid);
        }
    }
    std::set<std::string> expected;
    for (const auto& [name, count] : approvals) expected.insert(name);
    EXPECT_EQ(writeIns, expected) << "one row per write-in name, letter case aside";
    EXPECT_LT(writeIns.size(), kWriteIns.size()) << "Wang, wang and WANG are one candidate";
}

INSTANTIATE_TEST_SUITE_P(Engines, FourStationsTest, AllEngines(), EngineName);

}  // namespace
