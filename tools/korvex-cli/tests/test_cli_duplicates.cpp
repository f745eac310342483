// The same ballot offered twice: re-saved files are refused as duplicates by
// the guard on the decoded picture, and the same paper scanned again is sent
// to review as a suspected duplicate, never refused silently.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "CliFixture.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kDuplicate = "这张扫描图片已经入库，系统已阻止重复计票。";

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string BigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The PNG with a tEXt chunk after its header chunk, as an image tool adds one.
std::string WithTextChunk(const std::string& png) {
    const std::string body = std::string("tEXt") + "Comment" + std::string(1, '\0') + "re-saved";
    const std::string chunk = BigEndian(static_cast<std::uint32_t>(body.size() - 4)) + body + BigEndian(Crc32(body));
    return png.substr(0, 33) + chunk + png.substr(33);  // 8 signature bytes + 25 of IHDR
}

class CliDuplicates : public CliTest {
protected:
    void SetUp() override {
        NewDatabase({"张三", "李四", "王五"});
        std::ofstream(Home("Korvex.ini"), std::ios::binary) << "[SYSTEM]\nBDY=2\n";
        template_ = Generate("选票", 0);
    }
    // One ballot drawn by the forge: the seed fixes the pen strokes and the
    // page's placement, the noise and blur options the scan's grain.
    std::string ForgeOne(const std::string& marks, int seed, const std::string& folder, const std::string& format = "png",
                         const std::string& noise = "6", const std::string& blur = "0") const {
        const std::string marksFile = scratch_.File("marks.txt");
        std::ofstream(marksFile, std::ios::binary) << marks << "\n";
        const TProgramRun run = RunProgram({KORVEX_FORGE, "standard", "--template", template_, "--out", Home(folder),
                                            "--marks", marksFile, "--seed", std::to_string(seed), "--dpi", "300",
                                            "--rotate", "0", "--noise", noise, "--blur", blur, "--format", format,
                                            "--hard", "0"},
                                           {{"QT_QPA_PLATFORM", "offscreen"}}, scratch_.File("forge"));
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return Home(folder + "/scan_000001." + format);
    }
    TProgramRun Commit(const std::string& scan) const { return Cli({"commit", scan}); }

    std::string template_;
};

}  // namespace

TEST_F(CliDuplicates, ReSavedFilesOfACommittedScanAreRefused) {
    const std::string png = ForgeOne("OX-", 21, "a");
    const std::string jpg = ForgeOne("XO-", 22, "b", "jpg");
    for (const std::string& scan : {png, jpg}) {
        const TProgramRun run = Commit(scan);
        ASSERT_EQ(run.ExitCode, kExitOk) << run.Out << run.Err;
        EXPECT_TRUE(Contains(run.Out, "已入库\t" + scan)) << run.Out;
    }
    const std::string pngBytes = TempFolder::Read(png), jpgBytes = TempFolder::Read(jpg);
    fs::create_directories(Home("again"));
    const std::string withText = home_.Write("again/with-text.png", WithTextChunk(pngBytes));
    const std::string appended = home_.Write("again/appended.jpg", jpgBytes + std::string(1, '\0'));
    const std::string copied = home_.Write("again/copy.png", pngBytes);
    ASSERT_NE(TempFolder::Read(withText), pngBytes);
    for (const std::string& scan : {withText, appended, copied}) {
        const TProgramRun run = Commit(scan);
        EXPECT_EQ(run.ExitCode, kExitSomeImagesFailed) << scan << "\n" << run.Out << run.Err;
        EXPECT_TRUE(Contains(run.Out, "入库失败\t" + scan + "\t" + kDuplicate)) << run.Out;
    }
    EXPECT_TRUE(Contains(Cli({"tally"}).Out, "已入库选票 / ballots committed: 2"));
}

TEST_F(CliDuplicates, TheSamePaperScannedAgainGoesToReview) {
    const std::string first = ForgeOne("OXO", 31, "first");
    ASSERT_EQ(Commit(first).ExitCode, kExitOk);
    // Same paper (same strokes and placement), scanned with other grain and blur.
    const std::string again = ForgeOne("OXO", 31, "again", "png", "11", "0.25");
    ASSERT_NE(TempFolder::Read(again), TempFolder::Read(first));
    const TProgramRun review = Commit(again);
    EXPECT_EQ(review.ExitCode, kExitOk) << review.Out << review.Err;
    EXPECT_TRUE(Contains(review.Out, "待复核\t" + again)) << review.Out;
    EXPECT_TRUE(Contains(review.Out, "疑似重复扫描：与已入库的第 1 号选票（计票明细）几乎相同")) << review.Out;

    // Other papers with the same marks, and blank ballots, are no suspicion.
    for (int seed : {32, 33, 34}) {
        const std::string other = ForgeOne("OXO", seed, "other" + std::to_string(seed));
        const TProgramRun run = Commit(other);
        EXPECT_TRUE(Contains(run.Out, "已入库\t" + other)) << seed << "\n" << run.Out;
    }
    for (int seed : {41, 42}) {
        const std::string blank = ForgeOne("---", seed, "blank" + std::to_string(seed));
        const TProgramRun run = Commit(blank);
        EXPECT_TRUE(Contains(run.Out, "已入库\t" + blank)) << seed << "\n" << run.Out;
    }
    EXPECT_TRUE(Contains(Cli({"tally"}).Out, "已入库选票 / ballots committed: 6"));
}
