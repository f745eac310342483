// Hostile and careless inputs through korvex-cli: injected titles, clashing
// template codes, layouts too large to draw, special files and misleading
// messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "CliFixture.h"
#include "templates/IniDocument.h"

using namespace korvex;
namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CliHostile : public CliTest {
protected:
    void SetUp() override {
        NewDatabase({"张三", "李四", "王五"});
        std::ofstream(Home("Korvex.ini"), std::ios::binary) << "[SYSTEM]\nBDY=2\n";
    }
    std::size_t TemplateFileCount() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Home("Templates"), ec)) n += e.path().extension() == ".ini";
        return n;
    }
};

}  // namespace

TEST_F(CliHostile, TitleWithLineBreaksIsRefusedAndNoTemplateWritten) {
    for (const std::string title : {"选举\n[Candidate.1]\nID=1\nName=张三\nMarkRect=0,0,1,1", "选\x1b举", "选举\u2028[Candidate.1]"}) {
        const TProgramRun run = Cli({"generate", "--title", title});
        EXPECT_EQ(run.ExitCode, kExitError) << title;
        EXPECT_TRUE(Contains(run.Err, "写入模板后不能原样读回，模板未保存。")) << run.Err;
        EXPECT_EQ(TemplateFileCount(), 0u) << title;
    }
}

// Two template files with one code: listed when the program starts, and a
// ballot with that code is refused naming both files.
TEST_F(CliHostile, TwoTemplatesWithOneCodeAreListedAndTheirBallotsRefused) {
    const std::string original = Generate("选票", 0);
    const auto scans = Forge(original, {"OX-"}, Home("Scans/a"));
    // A copy with two candidates swapped, sorted before the original by name.
    TIniDocument doc = TIniDocument::LoadFile(original);
    doc.WriteString("Candidate.1", "Name", "李四");
    doc.WriteString("Candidate.2", "Name", "张三");
    const std::string copy = Home("Templates/0-copy.ini");
    doc.SaveFile(copy);
    const std::string code = doc.ReadString("Template", "TemplateCode", "");

    const TProgramRun tally = Cli({"tally"});
    EXPECT_EQ(tally.ExitCode, kExitOk) << tally.Err;
    EXPECT_TRUE(Contains(tally.Err, "以下模板码各对应多个模板文件")) << tally.Err;
    EXPECT_TRUE(Contains(tally.Err, code + "：" + copy + "、" + original)) << tally.Err;

    const TProgramRun commit = Cli({"commit", scans[0]});
    EXPECT_EQ(commit.ExitCode, kExitSomeImagesFailed) << commit.Err;
    EXPECT_TRUE(Contains(commit.Out, "模板码 " + code + " 同时出现在多个模板文件中：" + copy + "、" + original)) << commit.Out;
    const TProgramRun after = Cli({"tally"});
    EXPECT_TRUE(Contains(after.Out, "已入库选票 / ballots committed: 0")) << after.Out;

    fs::remove(copy);
    const TProgramRun clean = Cli({"tally"});
    EXPECT_FALSE(Contains(clean.Err, "模板码")) << clean.Err;
}

// A last generated template edited to a huge layout is refused at once.
TEST_F(CliHostile, PrintRefusesAHugeLayoutBeforeDrawing) {
    const std::string ini = Generate("选票", 1);
    TIniDocument doc = TIniDocument::LoadFile(ini);
    doc.WriteString("Layout", "CandidateGroupCount", "2000000000");
    doc.SaveFile(ini);
    const TProgramRun run = Cli({"print", "--copies", "1", "--pdf", Home("b.pdf")});
    EXPECT_EQ(run.ExitCode, kExitError);
    EXPECT_TRUE(Contains(run.Err, "选票版式的列数 3 或组数 2000000000 超出范围（列 1 到 7，组 1 到 8），不能绘制。")) << run.Err;
    EXPECT_FALSE(fs::exists(Home("b.pdf")));
}

TEST_F(CliHostile, PrintIntoAMissingFolderSaysSo) {
    Generate("选票", 0);
    const std::string pdf = Home("no/such/folder/b.pdf");
    const TProgramRun run = Cli({"print", "--copies", "1", "--pdf", pdf});
    EXPECT_EQ(run.ExitCode, kExitError);
    EXPECT_TRUE(Contains(run.Err, "PDF 文件所在的文件夹不存在：" + Home("no/such/folder"))) << run.Err;
    EXPECT_FALSE(Contains(run.Err, "打印失败")) << run.Err;
}

// A folder or a link loop given as a scan is named for what it is.
TEST_F(CliHostile, ScansThatAreNotFilesSayWhatTheyAre) {
    fs::create_directories(Home("Scans/folder.png"));
    const std::string loop = Home("Scans/loop.png");
    fs::create_symlink(loop, loop);
    const TProgramRun run = Cli({"recognize", Home("Scans/folder.png"), loop, Home("Scans/none.png")});
    EXPECT_EQ(run.ExitCode, kExitSomeImagesFailed);
    const auto lines = CliTest::Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    EXPECT_EQ(lines[0], "识别失败\t" + Home("Scans/folder.png") + "\t检查图片：扫描图片是文件夹，不是图片文件：" +
                            Home("Scans/folder.png"));
    EXPECT_EQ(lines[1], "识别失败\t" + loop + "\t检查图片：扫描图片的符号链接构成循环，不是图片文件：" + loop);
    EXPECT_EQ(lines[2], "识别失败\t" + Home("Scans/none.png") + "\t检查图片：扫描图片不存在。");
}

// A database that cannot be used says what is wrong with it.
TEST_F(CliHostile, DatabaseProblemsAreNamed) {
    const std::string db = Home("qm.mdb");
    const std::string good = TempFolder::Read(db);
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {std::string(4096, 'j'), "这个文件不是计票数据库（不是本程序能读取的数据库文件）：" + db},
        {good.substr(0, 100) + std::string(good.size() - 100, '\x5a'), "计票数据库已损坏，无法读取：" + db},
    };
    for (const auto& c : cases) {
        std::ofstream(db, std::ios::binary | std::ios::trunc) << c.bytes;
        const TProgramRun run = Cli({"tally"});
        EXPECT_EQ(run.ExitCode, kExitError);
        EXPECT_TRUE(Contains(run.Err, c.message)) << run.Err;
        EXPECT_FALSE(Contains(run.Err, "Win32")) << run.Err;
    }
}

// A read-only database (here: owned by another user) can still be tallied;
// committing into it says that it is read-only.
TEST_F(CliHostile, ReadOnlyDatabaseIsTalliedButNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run korvex-cli as another user";
    const auto scans = Forge(Generate("选票", 0), {"OX-"}, Home("Scans/a"));
    // A fresh database without [detail] yet, readable by everyone, writable by root only.
    fs::remove(Home("qm.mdb"));
    NewDatabase({"张三", "李四", "王五"});
    fs::permissions(Home("qm.mdb"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KORVEX_CLI};
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = asNobody;
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, {{"KORVEX_HOME", Home()}}, scratch_.File("run"));
    };
    const TProgramRun tally = run({"tally"});
    EXPECT_EQ(tally.ExitCode, kExitOk) << tally.Err;
    EXPECT_TRUE(Contains(tally.Out, "已入库选票 / ballots committed: 0")) << tally.Out;
    const TProgramRun commit = run({"commit", scans[0]});
    EXPECT_EQ(commit.ExitCode, kExitError) << commit.Err;
    EXPECT_TRUE(Contains(commit.Err, "计票数据库是只读的，不能写入：" + Home("qm.mdb"))) << commit.Out << commit.Err;
}
