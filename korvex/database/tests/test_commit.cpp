// Committing ballots: detail rows, write-in candidates, tallies and refusals.
#include <regex>

#include "DbFixture.h"
#include "database/AccessSql.h"
#include "model/TextUtil.h"

using namespace korvex;
using namespace korvex::testing;

namespace {

// Commit tests run on both engines, with a template of the formal candidates taken at the start.
class CommitTest : public DbTest {
protected:
    void Start(const std::vector<std::string>& names) {
        OpenNew(names);
        // The template is fixed at the start, so write-ins added later never enter it.
        Template = TemplateOf(Db.LoadCandidates(false));
    }
    int Commit(const TBallotRecognition& r, const std::string& type = kValidBallot) {
        int id = -1;
        // Changed is preset to true, so a false result shows CommitBallot really cleared it.
        Changed = true;
        Db.CommitBallot(&Template, &r, type, id, Changed);
        return id;
    }
    std::string CommitError(const TBallotRecognition& r, const std::string& type = kValidBallot) {
        return ErrorOf([&] { Commit(r, type); });
    }
    long long Count(const std::string& table) {
        return Db.Conn().OpenQuery("select count(*) as n from [" + table + "]")->AsInteger("n");
    }
    TBallotTemplate Template;
    bool Changed = false;
};

TEST_P(CommitTest, ThreeBallotTypesAndTheirTallies) {
    Start({"甲", "乙", "丙"});
    // Changed stays false because this ballot added no candidate.
    EXPECT_EQ(Commit(Ballot(Template, "OX ", "S1")), 1);
    EXPECT_FALSE(Changed);
    EXPECT_EQ(Commit(Ballot(Template, "OOO", "S2"), kInvalidBallot), 2);
    EXPECT_EQ(Commit(Ballot(Template, "XX?", "S3"), kAbstentionBallot), 3);
    EXPECT_EQ(Commit(Ballot(Template, "O  ", "S4")), 4);
    // DetailRow skips id, so the row reads as ballot type followed by the marks in candidate
    // order.
    EXPECT_EQ(DetailRow(1), (std::vector<std::string>{"有效票", "O", "X", " "}));
    EXPECT_EQ(DetailRow(2), (std::vector<std::string>{"废票", "O", "O", "O"}));
    // An abstention stores NULL marks even though its recognition has an unconfirmed "?".
    EXPECT_EQ(DetailRow(3), (std::vector<std::string>{"弃权票", "NULL", "NULL", "NULL"}));
    // 甲 has O, O (invalid), NULL, O, so zc is 2. 乙 has X, O (invalid), NULL, blank, so bzc 1 and
    // qq 1. 丙 has blank, O (invalid), NULL, blank, so qq 2.
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"甲", 2, 0, 0, false}, {"乙", 0, 1, 1, false}, {"丙", 0, 0, 2, false}}));
    EXPECT_EQ(Strings("select [DetailID] from [OCR_Commit] order by [DetailID]"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Strings("select [ImageFile] from [OCR_Commit] where [ScanUID]='S3'"),
              std::vector<std::string>{"/scans/S3.bmp"});
    EXPECT_EQ(Strings("select [TemplateID] from [OCR_Commit] where [ScanUID]='S3'"),
              std::vector<std::string>{Template.TemplateID});
    const auto times = Strings("select [CommitTime] from [OCR_Commit]");
    ASSERT_EQ(times.size(), 4u);
    // CommitTime reads as "YYYY-MM-DD hh:mm:ss" on both engines.
    for (const auto& time : times)
        EXPECT_TRUE(std::regex_match(time, std::regex("2\\d{3}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << time;
}

TEST_P(CommitTest, WriteInApprovedTwiceAddsOneCandidate) {
    Start({"甲", "乙"});
    auto r = Ballot(Template, "XO", "S1");
    // Surrounding blanks are trimmed, so slots 0 and 2 name the same person and add one candidate.
    AddWriteIn(r, 0, " 王五 ");
    AddWriteIn(r, 1, "赵六", msReject);  // not approved: ignored
    AddWriteIn(r, 2, "王五");
    AddWriteIn(r, 3, "  ");  // approved but nameless: ignored
    const int id = Commit(r);
    EXPECT_TRUE(Changed);
    // The new write-in takes the next id, 3, with its write-in flag set.
    EXPECT_EQ(Db.LoadCandidates(true), (std::vector<TCandidateInfo>{{1, "甲", false}, {2, "乙", false}, {3, "王五", true}}));
    EXPECT_EQ(DetailRow(id), (std::vector<std::string>{"有效票", "X", "O", "O"}));
    EXPECT_EQ(Tallies(Db)[2], (TTally{"王五", 1, 0, 0, true}));
    // The next ballot naming him again adds nothing.
    auto again = Ballot(Template, "OO", "S2");
    // The write-in slot does not matter; slot 1 names the same candidate.
    AddWriteIn(again, 1, "王五");
    Commit(again);
    EXPECT_FALSE(Changed);
    EXPECT_EQ(Tallies(Db)[2], (TTally{"王五", 2, 0, 0, true}));
}

TEST_P(CommitTest, WriteInOfAnExistingNameApprovesThatCandidate) {
    Start({"甲", "乙"});
    auto r = Ballot(Template, "OX", "S1");
    // The written name matches formal candidate 乙, so his reject mark becomes an approval and no
    // candidate is added.
    AddWriteIn(r, 0, "乙");
    const int id = Commit(r);
    EXPECT_FALSE(Changed);
    EXPECT_EQ(Db.LoadCandidates(true).size(), 2u);
    EXPECT_EQ(DetailRow(id), (std::vector<std::string>{"有效票", "O", "O"}));
    EXPECT_EQ(Tallies(Db)[1], (TTally{"乙", 1, 0, 0, false}));
}

TEST_P(CommitTest, LaterWriteInCandidateCountsBlanksOnlyOnLaterBallots) {
    Start({"甲"});
    Commit(Ballot(Template, "O", "S1"));
    auto w = Ballot(Template, "X", "S2");
    AddWriteIn(w, 0, "王五");
    Commit(w);
    Commit(Ballot(Template, "O", "S3"));
    Commit(Ballot(Template, "O", "S4"), kInvalidBallot);
    // A ballot committed before the write-in column existed holds NULL, not blank, so it never
    // counts as qq for that candidate.
    EXPECT_EQ(DetailRow(1), (std::vector<std::string>{"有效票", "O", "NULL"}));
    EXPECT_EQ(DetailRow(3), (std::vector<std::string>{"有效票", "O", " "}));
    // 甲 has O, X, O and O (invalid), so 2/1/0. 王五 has O on S2, blank on S3, and S4 is invalid, so
    // 1/0/1.
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"甲", 2, 1, 0, false}, {"王五", 1, 0, 1, true}}));
}

TEST_P(CommitTest, UnconfirmedMarkRollsBackTheWholeBallot) {
    Start({"甲", "乙"});
    Commit(Ballot(Template, "O ", "S0"));
    auto r = Ballot(Template, "O?", "S1");
    AddWriteIn(r, 0, "新人");
    // The write-in and the detail column it would have added go back with the refused ballot.
    EXPECT_EQ(CommitError(r), "存在未确认的符号，不能入库。");
    EXPECT_EQ(Db.LoadCandidates(true).size(), 2u);
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型", "甲", "乙"}));
    EXPECT_EQ(Count("detail"), 1);
    EXPECT_EQ(Count("OCR_Commit"), 1);
    EXPECT_FALSE(Db.IsScanCommitted("S1"));
    EXPECT_EQ(Tallies(Db)[0], (TTally{"甲", 1, 0, 0, false}));
    // An abstention ballot never looks at its marks.
    const int id = Commit(r, kAbstentionBallot);
    EXPECT_EQ(DetailRow(id), (std::vector<std::string>{"弃权票", "NULL", "NULL", "NULL"}));
    EXPECT_TRUE(Db.IsScanCommitted("S1"));
}

TEST_P(CommitTest, SameScanIsCountedOnce) {
    Start({"甲"});
    Commit(Ballot(Template, "O", "6733D79895444432"));
    auto copy = Ballot(Template, "X", "6733D79895444432");
    copy.ImageFile = "/elsewhere/copy.bmp";
    // The guard is keyed on ScanUID, so a different image path or ballot type does not get past
    // it.
    EXPECT_EQ(CommitError(copy), "这张扫描图片已经入库，系统已阻止重复计票。");
    EXPECT_EQ(CommitError(copy, kAbstentionBallot), "这张扫描图片已经入库，系统已阻止重复计票。");
    EXPECT_EQ(Count("detail"), 1);
    EXPECT_EQ(Tallies(Db)[0], (TTally{"甲", 1, 0, 0, false}));
    // The unique index refuses a second row even when the check is bypassed.
    EXPECT_THROW(Db.Conn().Execute("insert into [OCR_Commit] ([ScanUID]) values ('6733d79895444432')"), EDbError);
}

TEST_P(CommitTest, TemplateMustMatchTheFormalCandidates) {
    Start({"甲", "zhang", "丙"});
    auto r = Ballot(Template, "OOO", "S1");
    // A write-in row takes no part in the template check; the template still lists only three
    // candidates.
    Db.Conn().Execute("insert into [abc] values (4,'王五',0,0,0,True)");  // write-ins take no part

    TBallotTemplate shorter = Template;
    shorter.Candidates.pop_back();
    int id = 0;
    bool changed = false;
    EXPECT_EQ(ErrorOf([&] { Db.CommitBallot(&shorter, &r, kValidBallot, id, changed); }),
              "当前数据库的正式候选人数与打印选票模板不一致，禁止自动入库。\r\n请确认是否更换过候选人名单。");

    TBallotTemplate swapped = Template;
    std::swap(swapped.Candidates[1], swapped.Candidates[2]);
    EXPECT_EQ(ErrorOf([&] { Db.CommitBallot(&swapped, &r, kValidBallot, id, changed); }),
              "当前数据库候选人顺序与选票模板不一致：模板第2位为“丙”，数据库为“zhang”。禁止自动入库。");

    // Names match but the ID differs, and it is still refused, so positions compare IDs as well as
    // names.
    TBallotTemplate renumbered = Template;
    renumbered.Candidates[2].ID = 9;
    EXPECT_EQ(ErrorOf([&] { Db.CommitBallot(&renumbered, &r, kValidBallot, id, changed); }),
              "当前数据库候选人顺序与选票模板不一致：模板第3位为“丙”，数据库为“丙”。禁止自动入库。");
    EXPECT_EQ(ErrorOf([&] { Db.CommitBallot(nullptr, &r, kValidBallot, id, changed); }), "没有可入库的识别结果。");
    EXPECT_EQ(ErrorOf([&] { Db.CommitBallot(&Template, nullptr, kValidBallot, id, changed); }), "没有可入库的识别结果。");
    // None of the refused attempts left a guard row for S1.
    EXPECT_FALSE(Db.IsScanCommitted("S1"));

    TBallotTemplate otherCase = Template;
    otherCase.Candidates[1].Name = "ZHANG";
    // Names are compared without regard to letter case, so "ZHANG" matches "zhang" and the ballot
    // commits as row 1.
    Db.CommitBallot(&otherCase, &r, kValidBallot, id, changed);
    EXPECT_EQ(id, 1);
}

TEST_P(CommitTest, NamesWithApostropheAndBracketAreStoredLiterally) {
    Start({"O'Neil"});
    // A formal name containing "]" is still made into a [detail] column, although write-ins with
    // "]" are refused.
    Db.Conn().Execute("insert into [abc] values (2,'a]b',0,0,0,False)");  // as another tool might store it
    Template = TemplateOf(Db.LoadCandidates(false));
    auto r = Ballot(Template, "OX", "S1");
    AddWriteIn(r, 0, "D'Arcy");
    const int id = Commit(r);
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型", "O'Neil", "a]b", "D'Arcy"}));
    EXPECT_EQ(DetailRow(id), (std::vector<std::string>{"有效票", "O", "X", "O"}));
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"O'Neil", 1, 0, 0, false}, {"a]b", 0, 1, 0, false}, {"D'Arcy", 1, 0, 0, true}}));
}

TEST_P(CommitTest, BadWriteInNamesAreRefusedOrStoredLiterally) {
    Start({"甲"});
    // Thirty characters; 31, whether CJK or ASCII, is refused, so the limit counts characters.
    const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    struct Case {
        std::string name, error;
    } cases[] = {
        {thirty + "多", "另选人姓名过长。"},
        {std::string(31, 'a'), "另选人姓名过长。"},
        {"a]b", "另选人姓名不能包含字符 ]。"},
        {"x'); drop table [abc]; --", "另选人姓名不能包含字符 ]。"},
        {"王\n五", "另选人姓名不能包含换行符或控制字符：王<U+000A>五"},
        {"王\u2028五", "另选人姓名不能包含换行符或控制字符：王<U+2028>五"},
        // [detail]'s own columns: "duplicate column name" or a vote lost to the ballot type.
        {"id", "另选人姓名“id”与计票明细表的列名相同，不能使用。"},
        {"Id", "另选人姓名“Id”与计票明细表的列名相同，不能使用。"},
        {"票类型", "另选人姓名“票类型”与计票明细表的列名相同，不能使用。"},
        {"王\uFFFD五", "另选人姓名含有无法解码的字节（显示为 U+FFFD）：王\uFFFD五"},
    };
    int scan = 0;
    // Each case commits a valid write-in in slot 0 before the bad one in slot 1; the rollback must
    // remove that candidate too.
    for (const auto& c : cases) {
        auto r = Ballot(Template, "X", std::string("B").append(std::to_string(++scan)));
        AddWriteIn(r, 0, "先来");
        AddWriteIn(r, 1, c.name);
        EXPECT_EQ(CommitError(r), c.error) << c.name;
        EXPECT_EQ(Db.LoadCandidates(true).size(), 1u) << "the first write-in went with the rollback";
    }
    // These names are accepted as given: thirty characters, SQL text without brackets, and double
    // quotes.
    for (const std::string& name : {thirty, std::string("x'); drop table abc; --"), std::string("\"quoted\"")}) {
        auto r = Ballot(Template, "X", "B" + std::to_string(++scan));
        AddWriteIn(r, 0, name);
        // On PostgreSQL a name over kPgMaxNameBytes bytes is refused; thirty CJK characters take
        // 90 bytes in UTF-8.
        if (Pg() && name.size() > kPgMaxNameBytes) {
            // PostgreSQL keeps names of at most 63 bytes: thirty Chinese characters take 90.
            EXPECT_EQ(CommitError(r).rfind("名称超过 63 字节，PostgreSQL 不能保存：", 0), 0u);
            EXPECT_EQ(Db.LoadCandidates(true).size(), 1u);
            continue;
        }
        Commit(r);
        // The last candidate is compared with its own ID, so only its name and write-in flag are
        // checked.
        EXPECT_EQ(Db.LoadCandidates(true).back(), (TCandidateInfo{Db.LoadCandidates(true).back().ID, name, true}));
        EXPECT_EQ(Tallies(Db).back().zc, 1) << name;
    }
    // The refused cases commit nothing; the accepted loop commits three ballots on SQLite and two
    // on PostgreSQL.
    EXPECT_EQ(Count("detail"), Pg() ? 2 : 3);
}

// A write-in the database already knows in another letter case approves that
// candidate: the lookup finds the row, and the ballot's mark goes with it.
TEST_P(CommitTest, WriteInInAnotherLetterCaseApprovesTheKnownCandidate) {
    Start({"甲"});
    auto first = Ballot(Template, "X", "S1");
    AddWriteIn(first, 0, "Wang");
    Commit(first);
    auto second = Ballot(Template, "X", "S2");
    AddWriteIn(second, 0, "wang");
    const int id = Commit(second);
    EXPECT_FALSE(Changed);
    EXPECT_EQ(DetailRow(id), (std::vector<std::string>{"有效票", "X", "O"}));
    auto third = Ballot(Template, "X", "S3");
    AddWriteIn(third, 0, "WANG");
    AddWriteIn(third, 1, "wAnG");
    Commit(third);
    // The third ballot names Wang twice, yet he gets one approval from it: three ballots, zc 3,
    // and 甲 rejected three times.
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"甲", 0, 3, 0, false}, {"Wang", 3, 0, 0, true}}));
}

// A candidate renamed only in letter case still matches its templates; the
// ballots read with them keep their marks.
TEST_P(CommitTest, CandidateRenamedInLetterCaseKeepsTheMarksOfOlderTemplates) {
    Start({"zhang", "li"});
    Commit(Ballot(Template, "OX", "S1"));
    Db.Conn().Execute("update [abc] set [xm]='Zhang' where [id]=1");
    Db.Conn().Execute("update [abc] set [xm]='LI' where [id]=2");
    // The template still carries "zhang" and "li" while [abc] now holds "Zhang" and "LI".
    const int id = Commit(Ballot(Template, "OX", "S2"));
    EXPECT_EQ(DetailRow(id), (std::vector<std::string>{"有效票", "O", "X"}));
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"Zhang", 2, 0, 0, false}, {"LI", 0, 2, 0, false}}));
}

// Blanks of any kind around a written name make no second candidate.
TEST_P(CommitTest, WriteInsTrimmedOfUnicodeBlanksAreOneCandidate) {
    Start({"甲"});
    const std::vector<std::string> spellings = {
        "王五", "王五\u3000", "\u3000王五", "\u00A0王五\u2003", "\uFEFF王五\u200B", "\t王五\r\n", "王五\u2028",
    };
    int scan = 0;
    for (const auto& name : spellings) {
        auto r = Ballot(Template, "X", Format("T%d", ++scan));
        AddWriteIn(r, 0, name);
        Commit(r);
    }
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"甲", 0, static_cast<long long>(spellings.size()), 0, false},
                                                {"王五", static_cast<long long>(spellings.size()), 0, 0, true}}));
    // Blanks inside a name are part of it.
    auto inner = Ballot(Template, "X", "T0");
    // An ideographic space between the characters stays inside the name.
    AddWriteIn(inner, 0, "王\u3000五");
    Commit(inner);
    EXPECT_EQ(Db.LoadCandidates(true).back().Name, "王\u3000五");
}

TEST_P(CommitTest, ImagePathsLongerThan255CharactersAreStoredWhole) {
    Start({"甲"});
    std::string path = "/media/扫描";
    while (path.size() < 1200) path += "/第一届代表大会选举第三投票站扫描结果";
    path += "/scan_000001.bmp";
    auto r = Ballot(Template, "O", "L1");
    r.ImageFile = path;
    Commit(r);
    EXPECT_EQ(Strings("select [ImageFile] from [OCR_Commit] where [ScanUID]='L1'"), std::vector<std::string>{path});
}

// An [OCR_Commit] made by an earlier version limits [ImageFile] to 255
// characters. It is rebuilt with its rows, and its guard stays in force.
TEST_P(CommitTest, OldCommitTableIsWidenedAndKeepsItsRows) {
    Start({"甲"});
    // [detail] is created first so a hand-made row can go in as detail id 1.
    Db.EnsureDetailTable();
    Db.Conn().Execute(
        "create table [OCR_Commit] ([ScanUID] text(64) not null,[DetailID] long,[TemplateID] text(64),"
        "[ImageFile] text(255),[CommitTime] datetime)");
    Db.Conn().Execute("create unique index [PK_OCR_Commit] on [OCR_Commit] ([ScanUID])");
    Db.Conn().Execute("insert into [detail] ([票类型],[甲]) values ('有效票','O')");
    Db.Conn().Execute("insert into [OCR_Commit] values ('OLD1',1,'T','/old/scan.bmp','2026-12-10 10:15:00')");
    EXPECT_EQ(Db.Conn().TextColumnLimit("OCR_Commit", "ImageFile"), 255u);

    auto r = Ballot(Template, "X", "NEW1");
    r.ImageFile = "/" + std::string(400, 'p') + ".bmp";
    // The new ballot gets detail id 2, after the hand-made row.
    const int id = Commit(r);
    EXPECT_EQ(id, 2);
    // A limit of 0 means the rebuilt column has no length limit.
    EXPECT_EQ(Db.Conn().TextColumnLimit("OCR_Commit", "ImageFile"), 0u);
    EXPECT_EQ(Strings("select [ScanUID] || '|' || [DetailID] || '|' || [TemplateID] || '|' || [ImageFile] || '|' || "
                      "[CommitTime] from [OCR_Commit] where [ScanUID]='OLD1'"),
              std::vector<std::string>{"OLD1|1|T|/old/scan.bmp|2026-12-10 10:15:00"});
    EXPECT_EQ(Strings("select [ImageFile] from [OCR_Commit] where [ScanUID]='NEW1'"), std::vector<std::string>{r.ImageFile});
    // The rebuild leaves exactly these tables, with no copy of the old commit table left behind.
    EXPECT_EQ(Db.Conn().TableNames(), (std::vector<std::string>{"abc", "detail", "OCR_PageGuard", "OCR_Commit"}));
    // The copied row still guards OLD1.
    EXPECT_EQ(CommitError(Ballot(Template, "O", "OLD1")), "这张扫描图片已经入库，系统已阻止重复计票。");
    EXPECT_THROW(Db.Conn().Execute("insert into [OCR_Commit] ([ScanUID]) values ('NEW1')"), EDbError)
        << "the unique index is back";
    // zc 1 comes from the hand-made detail row and bzc 1 from NEW1, so the tallies are counted
    // from [detail] rather than added to the stored zeros.
    EXPECT_EQ(Tallies(Db)[0], (TTally{"甲", 1, 1, 0, false}));
}

// Each test runs once per engine, with the engine name as the test suffix.
INSTANTIATE_TEST_SUITE_P(Engines, CommitTest, AllEngines(), EngineName);

}  // namespace
