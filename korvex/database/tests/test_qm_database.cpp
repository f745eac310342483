// Opening, schema upkeep, candidate maintenance and the maximum selection.
#include "DbFixture.h"
#include "model/TextUtil.h"

#include <filesystem>

using namespace korvex;
using namespace korvex::testing;

namespace {

using QMDatabaseTest = DbTest;
using QMDatabaseFileTest = SqliteDbTest;

// Each refused open is told apart by its message, and a refused open leaves no database open and
// no file name kept.
TEST_F(QMDatabaseFileTest, OpenRefusesMissingAccessAndForeignFiles) {
    const std::string missing = Folder.File("none.mdb");
    // Open checks that the file exists before it closes anything, so the message carries the name
    // exactly as given.
    EXPECT_EQ(ErrorOf([&] { Db.Open(missing); }), "Access数据库不存在：" + missing);

    // The constructor with a length of 19 keeps the embedded zero bytes; a plain C string would
    // stop at the first one. IsAccessFile then finds "Standard Jet DB" at offset 4, within the 32
    // bytes it reads.
    std::string jet(2048, '\0');
    jet.replace(0, 19, std::string("\0\1\0\0Standard Jet DB", 19));
    const std::string access = Folder.Write("access.mdb", jet);
    const std::string accessError = ErrorOf([&] { Db.Open(access); });
    // Only parts of the message are checked, since it also holds the path and a line break.
    EXPECT_NE(accessError.find("Access格式"), std::string::npos) << accessError;
    EXPECT_NE(accessError.find("转换"), std::string::npos) << accessError;
    // Open closes the connection before the Access check, so the throw leaves the database closed.
    EXPECT_FALSE(Db.IsOpen());

    // No Access header here, so the bytes reach Connect, and the expected text is the
    // not-a-database branch of DatabaseFileProblem.
    const std::string junk = Folder.Write("junk.mdb", std::string(4096, 'j'));
    EXPECT_EQ(ErrorOf([&] { Db.Open(junk); }),
              "这个文件不是计票数据库（不是本程序能读取的数据库文件）：" + junk);
    EXPECT_FALSE(Db.IsOpen());
    // The file name is stored only after Connect succeeds, so a failed open keeps it empty.
    EXPECT_EQ(Db.DatabaseFile(), "");
}

TEST_F(QMDatabaseFileTest, OpenAndCloseKeepTheFullPath) {
    OpenNew({"甲"});
    EXPECT_TRUE(Db.IsOpen());
    // Open stores the absolute, lexically normalised path, not the name it was given.
    EXPECT_EQ(Db.DatabaseFile(), std::filesystem::path(Path).lexically_normal().string());
    Db.Close();
    EXPECT_FALSE(Db.IsOpen());
    EXPECT_EQ(Db.DatabaseFile(), "");
    const auto cwd = std::filesystem::current_path();
    // A relative name is resolved against the current folder at open time; restoring the folder
    // before the check shows the stored name does not depend on it.
    std::filesystem::current_path(Folder.Path());
    Db.Open("./qm.mdb");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(Db.DatabaseFile(), std::filesystem::path(Path).lexically_normal().string());
}

TEST_P(QMDatabaseTest, ClosedDatabaseRefusesEveryDatabaseOperation) {
    TBallotTemplate t;
    TBallotRecognition r;
    int id = 0;
    bool changed = false;
    const std::vector<std::function<void()>> actions = {
        [&] { Db.LoadCandidates(true); },        [&] { Db.EnsureDetailTable(); },
        [&] { Db.ClearVotingResults(true); },    [&] { Db.ClearCandidatesAndResults(); },
        [&] { Db.RenumberCandidates(); },        [&] { Db.GetDetailCount(); },
        [&] { Db.CommitBallot(&t, &r, kValidBallot, id, changed); },
    };
    // Every action in the list must refuse with the same not-open message instead of touching the
    // connection.
    for (const auto& action : actions) EXPECT_EQ(ErrorOf(action), "数据库尚未打开。");
    // IsScanCommitted answers false on a closed database rather than throwing.
    EXPECT_FALSE(Db.IsScanCommitted("050C5D1FCA549E3B"));
}

TEST_P(QMDatabaseTest, LoadCandidatesReadsInIdOrderWithWriteInsOnRequest) {
    OpenNew({});
    // The three flags are True, NULL and False; the ids are inserted out of order on purpose.
    Db.Conn().Execute("insert into [abc] values (5,' 丙 ',0,0,0,True)");
    Db.Conn().Execute("insert into [abc] values (2,'乙',0,0,0,NULL)");
    Db.Conn().Execute("insert into [abc] values (1,'甲',0,0,0,False)");
    // Rows come back by id, a NULL flag counts as formal, and the name keeps its spaces.
    EXPECT_EQ(Db.LoadCandidates(true), (std::vector<TCandidateInfo>{{1, "甲", false}, {2, "乙", false}, {5, " 丙 ", true}}));
    // Without write-ins the row with id 5 is skipped.
    EXPECT_EQ(Db.LoadCandidates(false), (std::vector<TCandidateInfo>{{1, "甲", false}, {2, "乙", false}}));
}

TEST_P(QMDatabaseTest, DetailTableFollowsTheCandidateList) {
    OpenNew({});
    Db.EnsureDetailTable();
    // With no candidates the table holds only its two fixed columns.
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型"}));
    Db.Conn().Execute("insert into [detail] ([票类型]) values ('有效票')");
    Db.Conn().Execute("insert into [abc] values (1,'O''Neil',0,0,0,False)");
    Db.Conn().Execute("insert into [abc] values (2,'李四',0,0,0,False)");
    // The second call finds nothing missing and returns before opening a transaction; a name would
    // be added twice if the check ignored the columns already there.
    Db.EnsureDetailTable();
    Db.EnsureDetailTable();
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型", "O'Neil", "李四"}));
    // A row stored before the columns existed holds NULL in them, which the tallies count nowhere.
    EXPECT_EQ(DetailRow(1), (std::vector<std::string>{"有效票", "NULL", "NULL"}));
}

TEST_P(QMDatabaseTest, TableAndColumnLookupsIgnoreLetterCase) {
    OpenNew({"zhang"});
    Db.Conn().Execute("create table [Detail] ([id] autoincrement primary key,[票类型] text(6),[Zhang] text(1))");
    Db.EnsureDetailTable();  // would fail with "duplicate column" if either lookup minded the case
    // The table keeps the letter case it was created with.
    EXPECT_EQ(Db.Conn().TableNames(), (std::vector<std::string>{"abc", "Detail"}));
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型", "Zhang"}));
}

TEST_P(QMDatabaseTest, IdentifierQuotingDoublesOnlyItsOwnDelimiter) {
    struct Case {
        std::string in, ident;
    } cases[] = {
        {"O'Neil", "[O'Neil]"},
        {"a]b", "[a]]b]"},
        {"x'); drop table [abc]; --", "[x'); drop table [abc]]; --]"},
        {"", "[]"},
    };
    // Only ']' is doubled; a single quote passes through, and the injected text stays one
    // bracketed name.
    for (const auto& c : cases) EXPECT_EQ(TQMDatabase::QuoteIdentifier(c.in), c.ident);
}

TEST_P(QMDatabaseTest, RenumberKeepsTheOrder) {
    OpenNew({});
    Db.RenumberCandidates();  // empty: nothing to do, no error
    // Ids 20, 3 and 7 become 3→1 甲, 7→2 乙, 20→3 丙, keeping the old id order.
    for (auto [id, name] : std::vector<std::pair<int, std::string>>{{20, "丙"}, {3, "甲"}, {7, "乙"}})
        Db.Conn().Execute("insert into [abc] values (" + std::to_string(id) + ",'" + name + "',1,2,3,False)");
    Db.RenumberCandidates();
    EXPECT_EQ(Db.LoadCandidates(true), (std::vector<TCandidateInfo>{{1, "甲", false}, {2, "乙", false}, {3, "丙", false}}));
    EXPECT_EQ(Tallies(Db)[2], (TTally{"丙", 1, 2, 3, false})) << "only the numbers change";
}

TEST_P(QMDatabaseTest, RenumberManyRows) {
    OpenNew({});
    Db.Conn().BeginTrans();
    // Ids 1000, 1003, … 1747 all lie above the final range 1 to 250, so every row moves.
    for (int i = 0; i < 250; ++i)
        Db.Conn().Execute("insert into [abc] values (?,?,0,0,0,False)",
                          {std::int64_t{1000 + 3 * i}, Format("n%d", i)});
    Db.Conn().CommitTrans();
    Db.RenumberCandidates();
    const auto list = Db.LoadCandidates(true);
    ASSERT_EQ(list.size(), 250u);
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(list[i].ID, i + 1);
        EXPECT_EQ(list[i].Name, Format("n%d", i));
    }
}

TEST_P(QMDatabaseTest, ClearVotingResultsOnAFreshDatabase) {
    OpenNew({"甲", "乙"});
    Db.Conn().Execute("update [abc] set [zc]=4,[bzc]=1,[qq]=2");
    Db.Conn().Execute("insert into [abc] values (3,'另',1,0,0,True)");
    // Tallies go to zero, the write-in row 3 is removed, and [detail] is created with the formal
    // columns only.
    Db.ClearVotingResults(true);
    EXPECT_EQ(Tallies(Db), (std::vector<TTally>{{"甲", 0, 0, 0, false}, {"乙", 0, 0, 0, false}}));
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型", "甲", "乙"}));
    // No commit tables are created by clearing.
    EXPECT_EQ(Db.Conn().TableNames(), (std::vector<std::string>{"abc", "detail"}));
}

// Write-in flags as other tools store them: Access's True is -1, and a NULL
// flag is a formal candidate.
TEST_F(QMDatabaseFileTest, ClearVotingResultsRemovesEveryWriteInFlag) {
    OpenNew({"甲"});
    Db.Conn().Execute("insert into [abc] values (2,'乙',3,0,0,NULL)");
    Db.Conn().Execute("insert into [abc] values (3,'Access',1,0,0,-1)");
    Db.Conn().Execute("insert into [abc] values (4,'Korvex',1,0,0,True)");
    Db.Conn().Execute("insert into [abc] values (5,'Other',1,0,0,7)");
    Db.ClearVotingResults(true);
    // Only NULL and False count as formal; -1, True and 7 are all removed as write-ins.
    EXPECT_EQ(Db.LoadCandidates(true), (std::vector<TCandidateInfo>{{1, "甲", false}, {2, "乙", false}}));
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型", "甲", "乙"}));
}

TEST_P(QMDatabaseTest, ClearCandidatesAndResultsLeavesAnEmptyList) {
    OpenNew({"甲", "乙"});
    Db.EnsureDetailTable();
    Db.Conn().Execute("insert into [detail] ([票类型]) values ('废票')");
    EXPECT_EQ(Db.GetDetailCount(), 1);
    Db.IsScanCommitted("X");  // creates [OCR_Commit]
    Db.Conn().Execute("insert into [OCR_Commit] ([ScanUID]) values ('A')");
    Db.ClearCandidatesAndResults();
    EXPECT_TRUE(Db.LoadCandidates(true).empty());
    EXPECT_EQ(Db.Conn().ColumnNames("detail"), (std::vector<std::string>{"id", "票类型"}));
    EXPECT_EQ(Db.GetDetailCount(), 0);
    // The lookup recreates the commit table, so false here means row A went with the rest.
    EXPECT_FALSE(Db.IsScanCommitted("A"));
}

TEST_P(QMDatabaseTest, MaxSelectSetting) {
    OpenNew({});
    const std::string ini = Folder.File("Korvex.ini");
    EXPECT_EQ(Db.ReadMaxSelect(5), 5) << "missing file";
    // Zero, negative, non-numeric and empty values all fall back to the default.
    for (const char* text : {"0", "-3", "abc", ""}) {
        Folder.Write("Korvex.ini", std::string("[SYSTEM]\r\nBDY=") + text + "\r\n");
        EXPECT_EQ(Db.ReadMaxSelect(5), 5) << text;
    }
    Folder.Write("Korvex.ini", "[OCR]\r\nCommand=x\r\n");
    // The key is added beside the existing [OCR] section.
    Db.WriteMaxSelect(12);
    EXPECT_EQ(Db.ReadMaxSelect(5), 12);
    EXPECT_NE(TempFolder::Read(ini).find("Command=x"), std::string::npos) << "other settings are kept";
    EXPECT_EQ(ErrorOf([&] { Db.WriteMaxSelect(0); }), "最多可选人数必须大于0。");
    // A refused value leaves the stored one in place.
    EXPECT_EQ(Db.ReadMaxSelect(5), 12);
    std::filesystem::remove(ini);
    Db.Close();  // the setting does not need the database
    // Writing after the file was removed creates it again.
    Db.WriteMaxSelect(3);
    EXPECT_EQ(Db.ReadMaxSelect(5), 3);
}

TEST_F(QMDatabaseFileTest, NewDatabaseHoldsTheGivenCandidates) {
    const std::string list =
        Folder.Write("names.txt", "\xEF\xBB\xBF张三\r\n\r\n  李四\u3000\r\nO'Neil\r\n\u3000\r\n");
    Path = Folder.File("qm.mdb");
    CreateCountingDatabase(Path, ReadCandidateNamesFile(list));
    Db.Open(Path);
    // The mark is stripped, names are trimmed, empty lines dropped, and ids run from 1 in file
    // order.
    EXPECT_EQ(Db.LoadCandidates(true),
              (std::vector<TCandidateInfo>{{1, "张三", false}, {2, "李四", false}, {3, "O'Neil", false}}));
    EXPECT_EQ(Tallies(Db)[0], (TTally{"张三", 0, 0, 0, false}));
    EXPECT_EQ(Db.Conn().TableNames(), std::vector<std::string>{"abc"}) << "[detail] is Korvex's own to create";
    EXPECT_THROW(CreateCountingDatabase(Path, {}), EKorvexError) << "an existing file is never overwritten";
    // The refused second creation left the three candidates untouched.
    EXPECT_EQ(Db.LoadCandidates(true).size(), 3u);
}

TEST_F(QMDatabaseFileTest, NewDatabaseRefusesBadNamesAndLeavesNoFile) {
    const struct {
        std::vector<std::string> names;
        std::string error;
    } bad[] = {
        {{"甲", "乙", "甲"}, "候选人姓名不能重复：甲"},
        {{"甲", "Zhang", "zhang"}, "候选人姓名不能重复：zhang"},
        {{"王五", "王五\u3000"}, "候选人姓名不能重复：王五"},
        {{"a]b"}, "候选人姓名不能包含字符 ]：a]b"},
        {{"x'); drop table [abc]; --"}, "候选人姓名不能包含字符 ]：x'); drop table [abc]; --"},
        {{"李\n四"}, "候选人姓名不能包含换行符或控制字符：李<U+000A>四"},
        {{"李\x01四"}, "候选人姓名不能包含换行符或控制字符：李<U+0001>四"},
        {{"李\u2029四"}, "候选人姓名不能包含换行符或控制字符：李<U+2029>四"},
        {{std::string(31, 'n')}, ""},
        {{"甲", "id"}, "候选人姓名“id”与计票明细表的列名相同，不能使用。"},
        {{"ID"}, "候选人姓名“ID”与计票明细表的列名相同，不能使用。"},
        {{"票类型"}, "候选人姓名“票类型”与计票明细表的列名相同，不能使用。"},
    };
    for (const auto& c : bad) {
        const std::string file = Folder.File("bad.mdb");
        const std::string error = ErrorOf([&] { CreateCountingDatabase(file, c.names); });
        if (c.error.empty()) {
            EXPECT_NE(error, "(no error)") << c.names.back();
        } else {
            EXPECT_EQ(error, c.error) << c.names.back();
        }
        // A refused list must leave no file behind.
        EXPECT_FALSE(std::filesystem::exists(file)) << c.names.back();
    }
    CreateCountingDatabase(Folder.File("ok.mdb"), {std::string(30, 'n'), "x'); drop table abc; --"});
    Db.Open(Folder.File("ok.mdb"));
    // The injection text without ']' is stored literally as a name.
    EXPECT_EQ(Db.LoadCandidates(true)[1].Name, "x'); drop table abc; --");
}

// The TEST_P cases run once per engine; the TEST_F cases use the SQLite file fixture only.
INSTANTIATE_TEST_SUITE_P(Engines, QMDatabaseTest, AllEngines(), EngineName);

}  // namespace
