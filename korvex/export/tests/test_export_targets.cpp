// Export targets that are not regular files: the old file is removed or
// renamed over before a workbook is written, so a named pipe, a device node or
// a link to one would be deleted (as root even /dev/null). They are refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "database/NewDatabase.h"
#include "database/uBallotDB.h"
#include "export/FileOutput.h"
#include "export/uQMExport.h"
#include "model/Errors.h"
#include "model/tests/TempFolder.h"

using namespace korvex;

namespace {

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

bool IsFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

TEST(ExportTargets, AnythingButARegularFileIsRefusedAndLeftInPlace) {
    TempFolder folder;
    CreateCountingDatabase(folder.File("qm.mdb"), {"甲", "乙"});
    TQMDatabase db;
    db.Open(folder.File("qm.mdb"));
    const std::string fifo = folder.File("pipe.xls");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string toNull = folder.File("null.xls");
    std::filesystem::create_symlink("/dev/null", toNull);
    const std::string loop = folder.File("loop.xls");
    std::filesystem::create_symlink(loop, loop);
    const struct {
        std::string path, reason;
    } cases[] = {
        {fifo, "是命名管道（FIFO）"},
        {toNull, "是字符设备"},
        {loop, "的符号链接构成循环"},
    };
    for (const auto& c : cases) {
        const std::string error = "导出目标" + c.reason + "，不是普通文件，未写入：" + c.path;
        EXPECT_EQ(ErrorOf([&] { ExportSummary(db, c.path, false); }), error);
        EXPECT_EQ(ErrorOf([&] { ExportDetail(db, c.path); }), error);
        EXPECT_EQ(ErrorOf([&] { ExportDetailStatistics(db, c.path); }), error);
        EXPECT_EQ(ErrorOf([&] { WriteFileReplacing(c.path, "bytes"); }), error);
    }
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_TRUE(std::filesystem::is_symlink(toNull));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    // A regular file and a link to one are still replaced.
    const std::string file = folder.Write("old.xls", "old");
    ExportSummary(db, file, false);
    EXPECT_NE(TempFolder::Read(file), "old");
    std::filesystem::create_symlink(file, folder.File("link.xls"));
    ExportDetail(db, folder.File("link.xls"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("link.xls")));
}
