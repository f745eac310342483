// The grid's rows as values: which result each shows under the filters, the
// confidence text of a write-in, the click cycle of a mark, and typed texts
// taken into the session.
#include "SessionFixture.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

TWriteInVoteResult WriteIn(TMarkState mark, const std::string& name, bool ink) {
    TWriteInVoteResult w;
    w.Mark = mark;
    w.Name = name;
    w.HasNameInk = ink;
    w.MarkConfidence = 0.95;
    w.NameConfidence = 0.9;
    return w;
}

TBallotRecognition Recognition() {
    TBallotRecognition r;
    const char* names[] = {"甲", "乙", "丙"};
    const TMarkState marks[] = {msBlank, msApprove, msReject};
    for (int i = 0; i < 3; ++i) r.Candidates.push_back({i + 1, names[i], marks[i], 0.95});
    r.Candidates[2].Confidence = 0.5;
    r.WriteIns = {WriteIn(msBlank, "", true), WriteIn(msBlank, "", false), WriteIn(msBlank, "王五", false)};
    r.WriteIns[0].NameConfidence = 0;  // ink but nothing read
    return r;
}

std::vector<TRowRef> Refs(const std::vector<TReviewRow>& rows) {
    std::vector<TRowRef> refs;
    for (const TReviewRow& row : rows) refs.push_back(row.Ref);
    return refs;
}

}  // namespace

TEST(ReviewRows, FiltersChooseTheRows) {
    const TBallotRecognition r = Recognition();
    struct Case {
        TResultFilter filter;
        std::vector<TRowRef> rows;
    };
    const std::vector<Case> cases = {
        {{}, {{rkCandidate, 0}, {rkCandidate, 1}, {rkCandidate, 2}, {rkWriteIn, 0}, {rkWriteIn, 1}, {rkWriteIn, 2}}},
        // The blank candidate and the empty write-in go; ink or a name keeps a write-in.
        {{true, false}, {{rkCandidate, 1}, {rkCandidate, 2}, {rkWriteIn, 0}, {rkWriteIn, 2}}},
        // The 0.5 cross and the write-in with ink but no name score.
        {{false, true}, {{rkCandidate, 2}, {rkWriteIn, 0}}},
        {{true, true}, {{rkCandidate, 2}, {rkWriteIn, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Refs(ReviewRows(r, c.filter)), c.rows);
    const auto all = ReviewRows(r, {});
    EXPECT_EQ(all[1].CategoryText(), "候选人");
    EXPECT_EQ(all[1].Mark, msApprove);
    EXPECT_EQ(all[5].CategoryText(), "另选人");
    EXPECT_EQ(all[5].Name, "王五");
}

TEST(ReviewRows, WriteInConfidenceText) {
    TBallotRecognition r;
    r.WriteIns = {WriteIn(msApprove, "张三", true)};
    const std::pair<std::function<void(TWriteInVoteResult&)>, const char*> cases[] = {
        {[](TWriteInVoteResult& w) { w.NameConfidence = 0.6; }, "60.0%"},
        {[](TWriteInVoteResult& w) { w.NameConfidence = 0; }, "0.0%"},
        {[](TWriteInVoteResult& w) { w.HasNameInk = false; }, "95.0%"},
    };
    for (const auto& [change, shown] : cases) {
        change(r.WriteIns[0]);
        EXPECT_EQ(ReviewRows(r, {}).at(0).ConfidenceText(), shown);
    }
}

TEST(ReviewRows, MarkCycle) {
    const std::pair<TMarkState, TMarkState> steps[] = {
        {msBlank, msApprove}, {msApprove, msReject}, {msReject, msBlank}, {msUnknown, msBlank}};
    for (const auto& [from, to] : steps) EXPECT_EQ(NextMark(from), to) << MarkStateToText(from);
}

// Texts as the operator types them into the grid: a lower-case o is O, a
// digit 0 is "?" and blocks the commit, a write-in name is trimmed.
TEST_F(SessionTest, TypedTextsTakenIntoTheItem) {
    TScanItem& item = Queue("   ", "S1");
    Session.SetMark(item, {rkCandidate, 0}, TextToMarkState("o"));
    Session.SetMark(item, {rkCandidate, 1}, TextToMarkState("0"));
    Session.SetWriteInName(item, 0, "  赵六 ");
    Session.SetMark(item, {rkWriteIn, 0}, TextToMarkState(" X "));
    EXPECT_FALSE(Session.SetMark(item, {rkCandidate, 7}, msApprove));  // out of range: ignored
    const TBallotRecognition& r = *item.Recognition;
    EXPECT_EQ(r.Candidates[0].Mark, msApprove);
    EXPECT_EQ(r.Candidates[0].CandidateName, "甲");
    EXPECT_EQ(r.Candidates[1].Mark, msUnknown);
    EXPECT_EQ(r.WriteIns[0].Name, "赵六");
    EXPECT_EQ(r.WriteIns[0].Mark, msReject);
    EXPECT_EQ(DecideCommit(item, cmOperator).Reason, "存在未确认符号“?”，请先人工修正。");
}
