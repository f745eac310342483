// The review session: corrections per item, re-recognition, statuses that
// follow the database, and a queue that refuses positions outside it.
#include "SessionFixture.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

TRecognitionOutcome Failure(const std::string& error) {
    TRecognitionOutcome o;
    o.ErrorText = error;
    return o;
}

TRecognitionOutcome Fresh(const TBallotTemplate& t, const std::string& marks, const std::string& scanUID) {
    TRecognitionOutcome o;
    o.Success = true;
    o.Template = std::make_unique<TBallotTemplate>(t);
    o.Recognition = std::make_unique<TBallotRecognition>(Ballot(t, marks, scanUID));
    return o;
}

}  // namespace

// The operator corrects one ballot, moves on to another and corrects that too;
// the first keeps its corrections and is committed with them.
TEST_F(SessionTest, CorrectionsBelongToTheirItem) {
    TScanItem& first = Queue("?X ", "S1", true);
    TScanItem& second = Queue("O  ", "S2");
    EXPECT_TRUE(Session.SetMark(first, {rkCandidate, 0}, msApprove));
    EXPECT_TRUE(Session.SetWriteInName(first, 1, "  张三 "));
    EXPECT_TRUE(Session.SetMark(first, {rkWriteIn, 1}, msApprove));
    EXPECT_TRUE(Session.CycleMark(second, {rkCandidate, 2}));  // blank → O
    EXPECT_FALSE(Session.SetMark(second, {rkCandidate, 3}, msApprove));  // no such row
    EXPECT_FALSE(Session.SetMark(second, {rkWriteIn, -1}, msApprove));
    EXPECT_FALSE(Session.SetMark(first, {rkCandidate, 0}, msApprove));  // unchanged: no new correction

    EXPECT_TRUE(Session.IsCorrected(first));
    EXPECT_TRUE(Session.IsCorrected(second));
    EXPECT_EQ(first.Recognition->Candidates[0].Mark, msApprove);
    EXPECT_EQ(first.Recognition->WriteIns[1].Name, "张三");
    EXPECT_EQ(second.Recognition->Candidates[2].Mark, msApprove);

    const TCommitOutcome done = Session.Commit(first, Db, cmOperator);
    ASSERT_TRUE(done.Committed) << done.Error << done.Decision.Reason;
    EXPECT_TRUE(done.StructureChanged);
    EXPECT_EQ(first.Status, "已入库");
    EXPECT_FALSE(Session.IsCorrected(first));
    EXPECT_EQ(DetailRow(done.DetailID), (std::vector<std::string>{"有效票", "O", "X", " ", "O"}));
    EXPECT_EQ(Session.PendingCorrections(), 1);  // the second ballot still waits
}

// A corrected, uncommitted ballot is not re-read behind the operator's back.
TEST_F(SessionTest, ReRecognitionKeepsOrAsks) {
    TScanItem& plain = Queue("OX ", "S1");
    TScanItem& corrected = Queue("?X ", "S2", true);
    Session.SetMark(corrected, {rkCandidate, 0}, msReject);
    EXPECT_FALSE(Session.AsksBeforeRecognizing(plain));
    EXPECT_FALSE(Session.SkipsInBatch(plain));
    EXPECT_TRUE(Session.AsksBeforeRecognizing(corrected));
    EXPECT_TRUE(Session.SkipsInBatch(corrected));

    // A failed re-run keeps the corrected result and its corrections.
    Session.TakeRecognition(corrected, Failure("载入图片：无法读取"));
    EXPECT_EQ(corrected.Status, "识别失败");
    EXPECT_EQ(corrected.Recognition->Candidates[0].Mark, msReject);
    EXPECT_TRUE(Session.AsksBeforeRecognizing(corrected));

    // A successful one the operator agreed to replaces them.
    Session.TakeRecognition(corrected, Fresh(Tmpl, "?X ", "S2"));
    EXPECT_EQ(corrected.Recognition->Candidates[0].Mark, msUnknown);
    EXPECT_FALSE(Session.IsCorrected(corrected));

    // Closing asks while corrections are uncommitted, and not after they are committed.
    Session.SetMark(plain, {rkCandidate, 2}, msReject);
    EXPECT_EQ(Session.PendingCorrections(), 1);
    ASSERT_TRUE(Session.Commit(plain, Db, cmOperator).Committed);
    EXPECT_EQ(Session.PendingCorrections(), 0);
    EXPECT_FALSE(Session.SkipsInBatch(corrected));
    EXPECT_TRUE(Session.SkipsInBatch(plain));  // committed
}

// After the database loses its ballots, the queue stops calling them committed.
TEST_F(SessionTest, StatusesFollowTheDatabase) {
    struct Case {
        const char* what;
        std::function<void(TQMDatabase&)> change;
        std::vector<std::string> statuses;
    };
    const std::vector<Case> cases = {
        {"清零", [](TQMDatabase& db) { db.ClearVotingResults(true); }, {"已识别", "待复核", "待识别"}},
        {"nothing removed", [](TQMDatabase&) {}, {"已入库", "已入库", "待识别"}},
        // last: the ballots no longer match the emptied candidate list
        {"candidate list cleared", [](TQMDatabase& db) { db.ClearCandidatesAndResults(); },
         {"已识别", "待复核", "待识别"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session.Clear();
        Db.ClearVotingResults(true);
        TScanItem& a = Queue("OX ", "A");
        TScanItem& b = Queue("O? ", "B", true);
        Session.SetMark(b, {rkCandidate, 1}, msBlank);
        std::vector<std::unique_ptr<TScanItem>> waiting;
        waiting.push_back(NewScanItem("/scans/C.bmp"));
        Session.Add(std::move(waiting));
        ASSERT_TRUE(Session.Commit(a, Db, cmAutomatic).Committed);
        ASSERT_TRUE(Session.Commit(b, Db, cmOperator).Committed);
        c.change(Db);
        Session.FollowDatabase(Db);
        EXPECT_EQ(Statuses(), c.statuses);
    }
}

// Removing by position: unordered, repeated and stale positions cannot touch
// the wrong item or run off the queue.
TEST_F(SessionTest, RemoveChecksEveryPosition) {
    for (const char* uid : {"A", "B", "C", "D"}) Queue("OX ", uid);
    Session.SetMark(*Session.At(3), {rkCandidate, 2}, msReject);
    EXPECT_EQ(Session.Remove({3, 1, 3, 7, -1}), 2);
    ASSERT_EQ(Session.Count(), 2);
    EXPECT_EQ(Session.At(0)->Recognition->ScanUID, "A");
    EXPECT_EQ(Session.At(1)->Recognition->ScanUID, "C");
    EXPECT_EQ(Session.At(2), nullptr);
    EXPECT_EQ(Session.At(-1), nullptr);
    EXPECT_EQ(Session.PendingCorrections(), 0);  // the corrected item went with its corrections
    EXPECT_EQ(Session.Remove({}), 0);
}

// "自动入库" and korvex-cli commit count the ballot as the operator left it:
// a typed write-in name and a changed mark, not the raw recognition.
TEST_F(SessionTest, AutomaticCommitTakesTheCorrections) {
    TScanItem& item = Queue("OX ", "S1");
    item.Recognition->WriteIns[0].Name = "张山";  // as the reader misread it
    item.Recognition->WriteIns[0].Mark = msApprove;
    Session.SetWriteInName(item, 0, "张三");
    Session.SetMark(item, {rkCandidate, 0}, msBlank);
    const TCommitOutcome done = Session.Commit(item, Db, cmAutomatic);
    ASSERT_TRUE(done.Committed) << done.Error << done.Decision.Reason;
    EXPECT_EQ(DetailRow(done.DetailID), (std::vector<std::string>{"有效票", " ", "X", " ", "O"}));
    std::vector<std::string> names;
    for (const TCandidateInfo& c : Db.LoadCandidates(true)) names.push_back(c.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"甲", "乙", "丙", "张三"}));
}
