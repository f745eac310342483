// The commit rule over a table of ballots: what the operator's commit and the
// unattended one ("自动入库", korvex-cli commit) decide, and what reaches the
// database when the decision is carried out.
#include "SessionFixture.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

// These are the exact reason texts DecideCommit must return for a held-back ballot. CheckDecision
// compares the strings whole, so any change of wording in the decision code has to be made here
// too.
constexpr const char* kUnconfirmed = "存在未确认符号“?”，请先人工修正。";
constexpr const char* kWriteInProblem = "另选人信息不完整、重名或重复，请先人工修正。";
constexpr const char* kNeedsReview = "自动识别标记本票需要人工复核。";

// One expected decision: the verdict, and one string whose meaning depends on that verdict.
struct Expected {
    TCommitVerdict verdict;
    std::string typeOrReason;  // the ballot type of cvCommit, else the reason
};

struct BallotCase {
    const char* what;
    std::function<void(TScanItem&)> make;  // from a clean "已识别" item
    // Each item is decided once in each mode. The two expectations differ only in the cases
    // "flagged for review" and "failed re-run over an old result", where the operator's commit
    // goes ahead and the automatic one holds the ballot back.
    Expected operatorCommit;
    Expected automaticCommit;
};

// For cvCommit only the ballot type is compared and Reason is ignored. For every other verdict
// only Reason is compared.
void CheckDecision(const TCommitDecision& d, const Expected& e) {
    EXPECT_EQ(d.Verdict, e.verdict);
    EXPECT_EQ(d.Verdict == cvCommit ? d.BallotType : d.Reason, e.typeOrReason);
}

// Writes marks by position: 'O' approve, 'X' reject, '?' unknown, and any other character, such as
// a space, blank. Callers must pass no more characters than the recognition has candidates, which
// is three here.
void Marks(TScanItem& item, const std::string& marks) {
    for (std::size_t i = 0; i < marks.size(); ++i)
        item.Recognition->Candidates[i].Mark = marks[i] == 'O' ? msApprove : marks[i] == 'X' ? msReject
                                               : marks[i] == '?' ? msUnknown : msBlank;
}

// Built once and shared by both tests. Every case starts from an item queued as "OX ": 甲 approved,
// 乙 rejected, 丙 blank, one approval under MaxSelect 2. For example, "OOO" gives three approvals
// against a limit of two, so the ballot is still committed, as kInvalidBallot.
const std::vector<BallotCase>& Cases() {
    static const std::vector<BallotCase> cases = {
        {"clean valid", [](TScanItem&) {}, {cvCommit, kValidBallot}, {cvCommit, kValidBallot}},
        {"no approval", [](TScanItem& i) { Marks(i, "XX "); }, {cvCommit, kAbstentionBallot},
         {cvCommit, kAbstentionBallot}},
        {"three approvals of at most two", [](TScanItem& i) { Marks(i, "OOO"); }, {cvCommit, kInvalidBallot},
         {cvCommit, kInvalidBallot}},
        {"unconfirmed mark", [](TScanItem& i) { Marks(i, "O?X"); }, {cvReview, kUnconfirmed},
         {cvReview, kUnconfirmed}},
        {"approved write-in without a name", [](TScanItem& i) { AddWriteIn(*i.Recognition, 0, "  "); },
         {cvReview, kWriteInProblem}, {cvReview, kWriteInProblem}},
        {"approved write-in named as a candidate", [](TScanItem& i) { AddWriteIn(*i.Recognition, 1, "甲"); },
         {cvReview, kWriteInProblem}, {cvReview, kWriteInProblem}},
        {"same write-in twice", [](TScanItem& i) {
             AddWriteIn(*i.Recognition, 0, "张三");
             // The second name differs only by a leading space. It must still count as a duplicate
             // of the first.
             AddWriteIn(*i.Recognition, 2, " 张三");
         },
         {cvReview, kWriteInProblem}, {cvReview, kWriteInProblem}},
        {"named write-in left blank", [](TScanItem& i) { AddWriteIn(*i.Recognition, 0, "张三", msBlank); },
         {cvCommit, kValidBallot}, {cvCommit, kValidBallot}},
        {"approved write-in with a name", [](TScanItem& i) { AddWriteIn(*i.Recognition, 3, "王五"); },
         {cvCommit, kValidBallot}, {cvCommit, kValidBallot}},
        {"flagged for review", [](TScanItem& i) {
             // Both the flag and the status are set, as the pipeline leaves them.
             i.Recognition->NeedReview = true;
             i.Status = kStatusNeedsReview;
         },
         {cvCommit, kValidBallot}, {cvReview, kNeedsReview}},
        {"failed re-run over an old result", [](TScanItem& i) { i.Status = kStatusFailed; },
         {cvCommit, kValidBallot}, {cvReview, kNeedsReview}},
        {"already committed", [](TScanItem& i) { i.Status = kStatusCommitted; }, {cvCommitted, "本张已入库。"},
         {cvCommitted, "本张已入库。"}},
        {"never recognised", [](TScanItem& i) {
             // With no recognition and no template there is nothing to decide on, so both modes
             // return cvNoResult.
             i.Recognition.reset();
             i.Template.reset();
             i.Status = kStatusWaiting;
         },
         {cvNoResult, "当前没有识别结果。"}, {cvNoResult, "当前没有识别结果。"}},
    };
    return cases;
}

}  // namespace

TEST_F(SessionTest, OneRuleForEveryCommit) {
    for (const BallotCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        // Each case gets its own scan UID, so the queued items never share one.
        TScanItem& item = Queue("OX ", std::string("U-") + c.what);
        c.make(item);
        // This only decides. Nothing reaches the database in this test.
        CheckDecision(DecideCommit(item, cmOperator), c.operatorCommit);
        CheckDecision(DecideCommit(item, cmAutomatic), c.automaticCommit);
    }
}

// Carried out, each decision leaves exactly its trace in the database: one
// detail row of the decided type, or nothing.
TEST_F(SessionTest, DecisionsReachTheDatabaseAsDecided) {
    for (const TCommitMode mode : {cmOperator, cmAutomatic}) {
        for (const BallotCase& c : Cases()) {
            SCOPED_TRACE(std::string(c.what) + (mode == cmOperator ? " / operator" : " / automatic"));
            // Clearing the results and the session first means the detail table can hold at most
            // this case's row, so a count of 0 or a single row belongs to this case alone.
            Db.ClearVotingResults(true);
            Session.Clear();
            TScanItem& item = Queue("OX ", std::string("U-") + c.what);
            c.make(item);
            // A decision that is not carried out must leave the status as it was. For example,
            // "failed re-run" in automatic mode keeps kStatusFailed.
            const std::string statusBefore = item.Status;
            const Expected& e = mode == cmOperator ? c.operatorCommit : c.automaticCommit;
            const TCommitOutcome done = Session.Commit(item, Db, mode);
            // A review, no-result or already-committed verdict is a decision, not a database
            // error, so Error stays empty in every case.
            EXPECT_TRUE(done.Error.empty()) << done.Error;
            EXPECT_EQ(done.Committed, e.verdict == cvCommit);
            if (e.verdict == cvCommit) {
                // Exactly one detail row, of the decided type.
                EXPECT_EQ(Strings("select [票类型] from [detail]"), std::vector<std::string>{e.typeOrReason});
                EXPECT_EQ(item.Status, "已入库");
            } else {
                EXPECT_EQ(Db.GetDetailCount(), 0);
                EXPECT_EQ(item.Status, statusBefore);
            }
        }
    }
}

// A refusal of the database itself (here the duplicate guard) comes back as
// the outcome's error and leaves the item uncommitted.
TEST_F(SessionTest, DatabaseRefusalLeavesTheItem) {
    TScanItem& first = Queue("OX ", "SAME");
    // Both items carry the same scan UID but different marks, so the guard must refuse by scan,
    // not by content.
    TScanItem& again = Queue("O  ", "SAME");
    ASSERT_TRUE(Session.Commit(first, Db, cmAutomatic).Committed);
    // The second commit is made by the operator, so the guard holds in operator mode too.
    const TCommitOutcome refused = Session.Commit(again, Db, cmOperator);
    EXPECT_FALSE(refused.Committed);
    EXPECT_EQ(refused.Error, "这张扫描图片已经入库，系统已阻止重复计票。");
    EXPECT_EQ(again.Status, "已识别");
    EXPECT_EQ(Db.GetDetailCount(), 1);
}
