/*
 * Unit tests for the review rules: the ballot type suggested for a set of marks, the detection of
 * write-in problems, the confidence shown for a write-in, and a ballot's review notes and commit
 * blocker. The helpers build a template and a ballot so that each test states only the marks and
 * names it checks.
 */
#include <gtest/gtest.h>

#include "recognition/ReviewRules.h"

using namespace korvex;

namespace {

TBallotTemplate Template(int maxSelect, int slots) {
    TBallotTemplate t;
    t.TemplateID = "20261210-101500-1A2B3C4D";
    t.MaxSelect = maxSelect;
    t.WriteInSlots = slots;
    return t;
}

// Candidate IDs count from 1 in mark order, names repeat every eight entries, and every mark reads
// with confidence 0.95.
TBallotRecognition Ballot(const std::vector<TMarkState>& marks) {
    TBallotRecognition r;
    const char* names[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛"};
    for (std::size_t i = 0; i < marks.size(); ++i)
        r.Candidates.push_back({static_cast<int>(i + 1), names[i % 8], marks[i], 0.95});
    return r;
}

// Mark confidence 0.95 and name confidence 0.9 are fixed; the confidence test changes them to see
// which one is shown.
TWriteInVoteResult WriteIn(TMarkState mark, const std::string& name, bool ink = true) {
    TWriteInVoteResult w;
    w.Mark = mark;
    w.Name = name;
    w.HasNameInk = ink;
    w.MarkConfidence = 0.95;
    w.NameConfidence = 0.9;
    return w;
}

}  // namespace

TEST(ReviewRules, SuggestedBallotType) {
    const TBallotTemplate t = Template(5, 2);
    EXPECT_EQ(SuggestBallotType(t, Ballot({msBlank, msReject, msUnknown})).BallotType, "弃权票");
    TBallotRecognition six = Ballot({msApprove, msApprove, msApprove, msApprove, msApprove, msReject});
    six.WriteIns = {WriteIn(msApprove, "张三")};
    // Five printed approvals plus one named, approved write-in make 6 approvals against MaxSelect
    // 5, so the expected type is 废票 and the count is still reported as 6.
    const auto invalid = SuggestBallotType(t, six);
    EXPECT_EQ(invalid.BallotType, "废票");
    EXPECT_EQ(invalid.Approvals, 6);
    six.WriteIns[0].Name = "  ";  // an approved write-in without a name does not count
    // With the write-in no longer counted, 5 approvals exactly reach MaxSelect and the ballot is
    // expected to be valid.
    EXPECT_EQ(SuggestBallotType(t, six).BallotType, "有效票");
    EXPECT_EQ(SuggestBallotType(t, six).Approvals, 5);
}

TEST(ReviewRules, WriteInProblems) {
    const struct {
        std::vector<TWriteInVoteResult> writeIns;
        bool problem;
    } cases[] = {
        {{}, false},
        {{WriteIn(msApprove, "张三")}, false},
        {{WriteIn(msApprove, "")}, true},
        {{WriteIn(msBlank, "")}, false},                              // not approved: ignored
        {{WriteIn(msApprove, "乙")}, true},                           // a printed candidate's name
        {{WriteIn(msApprove, "Li Na"), WriteIn(msApprove, " li na ")}, true},  // duplicates after trimming
        {{WriteIn(msApprove, "张三"), WriteIn(msReject, "张三")}, false},
    };
    for (const auto& c : cases) {
        // Every case shares the printed candidates 甲 (X) and 乙 (blank), so the 乙 case is a
        // write-in that repeats a printed name.
        TBallotRecognition r = Ballot({msReject, msBlank});
        r.WriteIns = c.writeIns;
        EXPECT_EQ(HasWriteInProblem(r), c.problem) << c.writeIns.size();
    }
}

TEST(ReviewRules, WriteInConfidenceShown) {
    TWriteInVoteResult w = WriteIn(msApprove, "张三");
    w.NameConfidence = 0.6;
    // With name ink present, the name confidence is shown even when it is 0.
    EXPECT_DOUBLE_EQ(WriteInConfidence(w), 0.6);
    w.NameConfidence = 0;
    EXPECT_DOUBLE_EQ(WriteInConfidence(w), 0.0);
    w.HasNameInk = false;
    EXPECT_DOUBLE_EQ(WriteInConfidence(w), 0.95);
}

TEST(ReviewRules, NotesOfAProblemBallot) {
    TBallotTemplate t = Template(5, 2);
    t.TemplateKind = tkExternal;
    // The expected notes follow from this setup. There are 2 approvals: the printed O plus the
    // approved write-in 甲. No printed X gives X=0, which is below the write-in O count. OCR was
    // attempted once, on the first slot. The deskew of 0.573 shows as 0.57°.
    TBallotRecognition r = Ballot({msApprove, msUnknown, msBlank});
    r.Rotation = 180;
    r.DeskewAngle = 0.573;
    r.NeedReview = true;
    r.WriteIns = {WriteIn(msApprove, "甲"), WriteIn(msBlank, "")};
    r.WriteIns[0].NameOCRAttempted = true;
    r.WriteIns[1].NameOCRError = "OCR未返回可用姓名。";
    EXPECT_EQ(ReviewNotes(t, r), (std::vector<std::string>{
                                     "模板：20261210-101500-1A2B3C4D",
                                     "方向：180°；最多可选：5；另选人数：2；当前赞成：2",
                                     "外部票配准：长边校正 + 四点透视；检测倾斜角 0.57°。",
                                     "系统建议票型：有效票",
                                     "另选人OCR：正式候选人X=0；本票实际调用OCR=1次。",
                                     "存在“?”，必须人工改为 O / X / 空白后才能入库。",
                                     "另选人信息不完整、与正式候选人重名或重复，请人工核对。",
                                     "另选人O数量大于正式候选人X数量，请人工核对票面规则。",
                                     "另选人2：OCR未返回可用姓名。（可直接人工复核/填写姓名，不影响固定候选人识别。）",
                                     "提示：自动识别曾标记本票需要人工复核。",
                                 }));
    // A clean standard ballot without slots has only the four fixed lines.
    const TBallotRecognition clean = Ballot({msApprove, msReject});
    // One O and one X, with no write-in slots and no review flag, are expected to give three notes
    // and no blocker.
    EXPECT_EQ(ReviewNotes(Template(5, 0), clean).size(), 3u);
    EXPECT_EQ(CommitBlocker(clean), std::nullopt);
}
