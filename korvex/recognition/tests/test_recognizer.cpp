// The recognition pipeline on synthetic standard ballots: a page with corner
// blocks and the template code, circles and crosses drawn in the mark cells,
// turned and saved like a scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "imaging/ImageFiles.h"
#include "imaging/tests/TestImages.h"
#include "model/tests/TempFolder.h"
#include "recognition/ReviewRules.h"
#include "recognition/uRecognizer.h"
#include "model/TextUtil.h"
#include "templates/uBallotTemplate.h"

using namespace korvex;
namespace fs = std::filesystem;

namespace {

// Lowers only A–Z and leaves every other byte, including UTF-8 sequences, unchanged.
std::string AsciiLowerForTest(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Three candidates in a row and two write-in slots, in page units.
TBallotTemplate MakeTemplate(const std::string& id) {
    TBallotTemplate t;
    t.TemplateID = id;
    // The code is derived from the ID, so saving the template and drawing the page with
    // t.TemplateCode agree.
    t.TemplateCode = TemplateCodeOf(id);
    t.Title = "测试选票";
    t.MaxSelect = 2;
    t.WriteInSlots = 2;
    const char* names[] = {"甲", "乙", "丙"};
    for (int i = 0; i < 3; ++i)
        t.Candidates.push_back({i + 1, names[i], {300 + 300 * i, 650, 560 + 300 * i, 762}, {300 + 300 * i, 762, 560 + 300 * i, 894}});
    for (int s = 0; s < 2; ++s)
        t.WriteIns.push_back({s + 1, {300 + 600 * s, 1200, 820 + 600 * s, 1312}, {300 + 600 * s, 1312, 820 + 600 * s, 1438}});
    return t;
}

void DrawCellBorder(TRaster& page, const TRect& r) { test::DrawFrame(page, r.Left, r.Top, r.Right, r.Bottom, 2); }

// The circle's radii are 22% of the width and 30% of the height; for a 260 × 112 cell that is
// about 57 × 34. msBlank draws nothing.
void DrawMark(TRaster& page, const TRect& r, TMarkState mark) {
    const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    const double w = r.Right - r.Left, h = r.Bottom - r.Top;
    if (mark == msApprove) test::DrawEllipse(page, cx, cy, w * 0.22, h * 0.3, 3);
    if (mark == msReject) {
        test::DrawLine(page, cx - w * 0.2, cy - h * 0.3, cx + w * 0.2, cy + h * 0.3, 3);
        test::DrawLine(page, cx + w * 0.2, cy - h * 0.3, cx - w * 0.2, cy + h * 0.3, 3);
    }
}

// Handwriting stand-in: a few strokes across the name cell.
void DrawName(TRaster& page, const TRect& r) {
    // Four slanted strokes 90 apart, kept 30 inside the top and bottom of the cell.
    for (int k = 0; k < 4; ++k)
        test::DrawLine(page, r.Left + 60 + 90 * k, r.Top + 30, r.Left + 110 + 90 * k, r.Bottom - 30, 3);
}

struct Ballot {
    std::vector<TMarkState> candidates;
    // Defaults let a Ballot list only candidate marks: both write-in circles blank and no names.
    std::vector<TMarkState> writeInMarks{msBlank, msBlank};
    std::vector<bool> writeInNames{false, false};
};

TRaster DrawBallot(const TBallotTemplate& t, const Ballot& b) {
    // The page already carries the corner blocks and the code grid, so only cell contents are
    // added.
    TRaster page = test::DrawStandardPage(t.TemplateCode);
    for (std::size_t i = 0; i < t.Candidates.size(); ++i) {
        // The border is drawn even when the cell is blank, as on a printed ballot.
        DrawCellBorder(page, t.Candidates[i].MarkRect);
        DrawMark(page, t.Candidates[i].MarkRect, b.candidates[i]);
    }
    for (std::size_t i = 0; i < t.WriteIns.size(); ++i) {
        DrawCellBorder(page, t.WriteIns[i].MarkRect);
        DrawMark(page, t.WriteIns[i].MarkRect, b.writeInMarks[i]);
        if (b.writeInNames[i]) DrawName(page, t.WriteIns[i].NameRect);
    }
    return page;
}

TRaster Turn(const TRaster& page, int quarterTurns) {
    TRaster r = page;
    // Each pass turns the page another 90° clockwise; k = 0 returns the page unchanged.
    for (int i = 0; i < quarterTurns; ++i) r = test::RotateClockwise(r);
    return r;
}

class Recognizer : public ::testing::Test {
protected:
    void SetUp() override {
        templates_ = dir_.File("Templates");
        t_ = MakeTemplate("20261210-101500-AB12CD34");
        SaveTemplate(t_, templates_ + "/" + t_.TemplateID + ".ini");
        // Only the path is set; until UseOCRScript writes it, no OCR configuration exists.
        config_ = dir_.File("Korvex.ini");
    }
    std::string Scan(const TRaster& r, const std::string& name) {
        const std::string file = dir_.File(name);
        // Saved as a 24-bit bitmap with no compression, so the marks reach the recognizer as
        // drawn.
        SaveBitmap24(r, file);
        return file;
    }
    // An OCR stand-in: a script that answers "name|score" in a text result file.
    void UseOCRScript(const std::string& answer) {
        const std::string script = dir_.File("fake-ocr.sh");
        // The script writes the answer to its second argument, the {output} file, and appends one
        // line per run to ocr-calls; OCRCalls counts these lines. The answer is quoted in single
        // quotes, so it must contain none.
        std::ofstream(script) << "#!/bin/sh\necho '" << answer << "' > \"$2\"\necho x >> " << dir_.File("ocr-calls") << "\n";
        ::chmod(script.c_str(), 0755);
        // The arguments pass the image and then the output path, matching $2 in the script.
        std::ofstream(config_) << "[OCR]\nCommand=" << script << "\nArguments={image} {output}\nTextFileExtension=.txt\n";
    }
    int OCRCalls() const {
        // A missing file, when no OCR has run, reads as zero calls.
        std::ifstream in(dir_.File("ocr-calls"));
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }

    TempFolder dir_;
    std::string templates_, config_;
    TBallotTemplate t_;
};

}  // namespace

TEST_F(Recognizer, ReadsAnUprightBallotInEveryQuarterTurn) {
    const Ballot b{{msApprove, msReject, msBlank}};
    const TRaster page = DrawBallot(t_, b);
    for (int k = 0; k < 4; ++k) {
        const TRecognitionOutcome o = RecognizeBallot(Scan(Turn(page, k), "scan" + std::to_string(k) + ".bmp"),
                                                      templates_, config_, "   ");
        ASSERT_TRUE(o.Success) << o.ErrorText;
        EXPECT_EQ(o.Recognition->Rotation, 90 * k);
        EXPECT_EQ(o.Recognition->TemplateID, t_.TemplateID);
        ASSERT_EQ(o.Recognition->Candidates.size(), 3u);
        EXPECT_EQ(o.Recognition->Candidates[0].CandidateName, "甲");
        EXPECT_EQ(o.Recognition->Candidates[0].Mark, msApprove) << "turn " << k;
        EXPECT_EQ(o.Recognition->Candidates[1].Mark, msReject) << "turn " << k;
        EXPECT_EQ(o.Recognition->Candidates[2].Mark, msBlank) << "turn " << k;
        EXPECT_FALSE(o.Recognition->NeedReview);
        EXPECT_EQ(o.Recognition->WriteIns.size(), 2u);
        // Every scan gets a 16-character ID.
        EXPECT_EQ(o.Recognition->ScanUID.size(), 16u);
        // The synthetic page is turned only by whole quarters, so no deskew is applied.
        EXPECT_EQ(o.Recognition->DeskewAngle, 0.0);
        // The first mark cell's outline lands where the turned page put it.
        ASSERT_EQ(o.Cells.size(), 3u + 2u * 2u);
        const TRect& cell = t_.Candidates[0].MarkRect;
        double x = cell.Left, y = cell.Top;
        // Each clockwise turn maps (x, y) on a page H high to (H − 1 − y, x). The height
        // alternates between 3508 and 2480 as sides swap. For example, (300, 650) after one turn
        // lands at (2857, 300).
        for (int i = 0; i < k; ++i) {  // a clockwise quarter turn of a W × H page
            const double h = (i % 2 == 0) ? 3508 : 2480;
            const double nx = h - 1 - y;
            y = x;
            x = nx;
        }
        EXPECT_NEAR(o.Cells[0].X[0], x, 3.0) << "turn " << k;
        EXPECT_NEAR(o.Cells[0].Y[0], y, 3.0) << "turn " << k;
    }
}

TEST_F(Recognizer, FailuresNameTheirStep) {
    const TRaster page = DrawBallot(t_, {{msBlank, msBlank, msBlank}});
    const std::string scan = Scan(page, "scan.bmp");
    const struct {
        std::string image, templates, manual, error;
    } cases[] = {
        {dir_.File("none.bmp"), templates_, "", "检查图片：扫描图片不存在。"},
        {dir_.File("Korvex.ini.bmp"), templates_, "", ""},  // filled below: not a picture
        {scan, dir_.File("empty-folder"), "", "识别模板码：已找到定位块，但无法识别模板码，或本机没有对应模板文件。"},
        {scan, templates_, templates_ + "/" + t_.TemplateID + ".ini", "加载外部固定模板：手工选择的识别模板不是外部固定模板。"},
        {scan, templates_, dir_.File("missing.ini"), "加载外部固定模板：模板文件不存在：" + dir_.File("missing.ini")},
    };
    // Written after the case table, but before the loop reads it: a file with a .bmp name that
    // holds text, so reading it fails with a read-step error.
    std::ofstream(dir_.File("Korvex.ini.bmp")) << "not a picture";
    for (const auto& c : cases) {
        const TRecognitionOutcome o = RecognizeBallot(c.image, c.templates, config_, c.manual);
        EXPECT_FALSE(o.Success);
        EXPECT_EQ(o.Recognition, nullptr);
        EXPECT_EQ(o.Template, nullptr);
        // rfind(prefix, 0) == 0 tests that the text starts with the read-step prefix; the rest of
        // the message is not fixed.
        if (c.error.empty()) EXPECT_EQ(o.ErrorText.rfind("读取图片：", 0), 0u) << o.ErrorText;
        else EXPECT_EQ(o.ErrorText, c.error);
    }
    // A page of the standard size with nothing drawn fails at the corner-block step.
    const TRecognitionOutcome blank = RecognizeBallot(Scan(TRaster(2480, 3508), "white.bmp"), templates_, config_, "");
    EXPECT_EQ(blank.ErrorText, "寻找四角定位块：未能找到四个黑色定位块。请检查纸张是否完整、方向是否正确。");
}

TEST_F(Recognizer, TemplateLookupByCode) {
    // A lower-case code is found; an unknown code or folder finds nothing.
    const std::string own = templates_ + "/" + t_.TemplateID + ".ini";
    EXPECT_EQ(FindTemplateFileByCode(templates_, t_.TemplateCode), own);
    // The file is overwritten with only a lower-case code line; the lookup must still match it.
    std::ofstream(own) << "[Template]\nTemplateCode=" << AsciiLowerForTest(TemplateCodeText(t_.TemplateCode)) << "\n";
    EXPECT_EQ(FindTemplateFileByCode(templates_, t_.TemplateCode), own);
    EXPECT_EQ(FindTemplateFileByCode(templates_, 0x12345678u), "");
    // A missing folder also yields an empty path rather than an error.
    EXPECT_EQ(FindTemplateFileByCode(dir_.File("no-folder"), t_.TemplateCode), "");
    // A code that leads to an external template is refused.
    std::ofstream(own) << "[Template]\nType=External\nTemplateCode=" << TemplateCodeText(t_.TemplateCode) << "\n";
    const TRecognitionOutcome o =
        RecognizeBallot(Scan(DrawBallot(t_, {{msBlank, msBlank, msBlank}}), "s.bmp"), templates_, config_, "");
    // Only the start of the message is fixed.
    EXPECT_EQ(o.ErrorText.rfind("识别模板码：模板码对应的模板文件是外部固定模板", 0), 0u) << o.ErrorText;
}

// Two files with one code: with either the marks could land on the wrong
// candidates (a copy with two names swapped is the real danger), so the ballot
// is refused and the message names both files.
TEST_F(Recognizer, AnAmbiguousCodeIsRefusedNamingBothFiles) {
    TBallotTemplate swapped = t_;
    // Swapping two names keeps the layout identical, so the marks could be credited to the wrong
    // candidates without an error.
    std::swap(swapped.Candidates[0].Name, swapped.Candidates[1].Name);
    const std::string own = templates_ + "/" + t_.TemplateID + ".ini";
    const std::string copy = templates_ + "/0-copy.ini";
    SaveTemplate(swapped, copy);
    const std::string scan = Scan(DrawBallot(t_, {{msApprove, msBlank, msBlank}}), "s.bmp");
    const TRecognitionOutcome o = RecognizeBallot(scan, templates_, config_, "");
    EXPECT_FALSE(o.Success);
    // The copy comes before the template's own file in the message.
    EXPECT_EQ(o.ErrorText, "识别模板码：模板码 " + TemplateCodeText(t_.TemplateCode) + " 同时出现在多个模板文件中：" + copy + "、" +
                               own + "。无法确定按哪一个识别，请删除或改正多余的模板文件。");
    fs::remove(copy);
    // With the copy gone, the same scan reads normally under the original names.
    const TRecognitionOutcome single = RecognizeBallot(scan, templates_, config_, "");
    ASSERT_TRUE(single.Success) << single.ErrorText;
    EXPECT_EQ(single.Recognition->Candidates[0].CandidateName, "甲");
    EXPECT_EQ(single.Recognition->Candidates[0].Mark, msApprove);
}

// A template whose mark cell leaves the page would read the O as a confident
// blank; one with MaxSelect 0 would make every marked ballot invalid.
TEST_F(Recognizer, AnUnusableTemplateIsRefusedBeforeReading) {
    const std::string own = templates_ + "/" + t_.TemplateID + ".ini";
    const std::string scan = Scan(DrawBallot(t_, {{msApprove, msBlank, msBlank}}), "s.bmp");
    TBallotTemplate outside = t_;
    // A mark cell near the top of the int range lies far outside the 2480 × 3508 page; the message
    // echoes the rectangle as saved.
    outside.Candidates[0].MarkRect = {2147483000, 762, 2147483647, 894};
    SaveTemplate(outside, own);
    EXPECT_EQ(RecognizeBallot(scan, templates_, config_, "").ErrorText,
              "加载模板：模板文件“" + own + "”不能使用：第1位候选人“甲”的符号区域 2147483000,762,2147483647,894 为空或超出页面（2480 × 3508）。");
    TBallotTemplate none = t_;
    // MaxSelect 0 is refused before any cell is read.
    none.MaxSelect = 0;
    SaveTemplate(none, own);
    EXPECT_EQ(RecognizeBallot(scan, templates_, config_, "").ErrorText,
              "加载模板：模板文件“" + own + "”不能使用：模板的有效票标准（最多可选人数）必须大于0，模板中为 0。");
}

TEST_F(Recognizer, WriteInRules) {
    UseOCRScript("张三|0.93");
    // One reliable cross, two circled names: one OCR call, the second over the limit.
    Ballot b{{msReject, msBlank, msBlank}, {msApprove, msApprove}, {true, true}};
    TRecognitionOutcome o = RecognizeBallot(Scan(DrawBallot(t_, b), "a.bmp"), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    const auto& w = o.Recognition->WriteIns;
    EXPECT_TRUE(w[0].NameOCRAttempted);
    EXPECT_EQ(w[0].Name, "张三");
    EXPECT_DOUBLE_EQ(w[0].NameConfidence, 0.93);
    EXPECT_EQ(w[0].NameOCRError, "");
    // One reliable X allows one name, so the second circled name is not sent to OCR.
    EXPECT_FALSE(w[1].NameOCRAttempted);
    EXPECT_EQ(w[1].NameOCRError, "另选人数超过可靠反对票数量（X=1），本项未执行OCR。");
    EXPECT_TRUE(o.Recognition->NeedReview);
    // The call count proves the second slot never ran the script.
    EXPECT_EQ(OCRCalls(), 1);

    // No cross: no OCR. An empty name cell: no OCR. A name without a circle: nothing.
    b = {{msBlank, msBlank, msBlank}, {msApprove, msBlank}, {true, true}};
    o = RecognizeBallot(Scan(DrawBallot(t_, b), "b.bmp"), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    EXPECT_EQ(o.Recognition->WriteIns[0].NameOCRError, "正式候选人中没有可靠的反对票X，按规则未执行另选人OCR。");
    // The second slot's circle is blank, so no reason is given.
    EXPECT_EQ(o.Recognition->WriteIns[1].NameOCRError, "");
    // Its name strokes are drawn, yet no ink is reported: the name cell is not examined without a
    // circle.
    EXPECT_FALSE(o.Recognition->WriteIns[1].HasNameInk);
    b = {{msReject, msBlank, msBlank}, {msApprove, msBlank}, {false, false}};
    o = RecognizeBallot(Scan(DrawBallot(t_, b), "c.bmp"), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    EXPECT_FALSE(o.Recognition->WriteIns[0].HasNameInk);
    EXPECT_EQ(o.Recognition->WriteIns[0].NameOCRError, "另选人已圈选O，但姓名区未检测到有效笔迹，未执行OCR。");
    // Still 1: ocr-calls accumulates across this test, and neither ballot here reached OCR.
    EXPECT_EQ(OCRCalls(), 1);

    // A low OCR score keeps the name and asks for review.
    UseOCRScript("李四|0.75");
    b = {{msReject, msBlank, msApprove}, {msApprove, msBlank}, {true, false}};
    o = RecognizeBallot(Scan(DrawBallot(t_, b), "d.bmp"), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    EXPECT_EQ(o.Recognition->WriteIns[0].Name, "李四");
    EXPECT_TRUE(o.Recognition->NeedReview);
}

TEST_F(Recognizer, AnUnreliableCrossStartsNoOCR) {
    UseOCRScript("张三|0.93");
    // The only cross is also circled: an ambiguous mark, not a reliable X.
    TRaster page = DrawBallot(t_, {{msReject, msBlank, msBlank}, {msApprove, msBlank}, {true, false}});
    // Drawing a circle over the cross turns the first candidate's mark into an ambiguous one.
    DrawMark(page, t_.Candidates[0].MarkRect, msApprove);
    const TRecognitionOutcome o = RecognizeBallot(Scan(page, "crossed-and-circled.bmp"), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    const TCandidateVoteResult& cross = o.Recognition->Candidates[0];
    // Guards the premise; if the drawing read as a reliable X, the checks below would test
    // nothing.
    ASSERT_FALSE(cross.Mark == msReject && cross.Confidence >= 0.8)
        << "the drawing must not read as a reliable X: " << MarkStateToText(cross.Mark) << " " << cross.Confidence;
    EXPECT_FALSE(o.Recognition->WriteIns[0].NameOCRAttempted);
    EXPECT_EQ(o.Recognition->WriteIns[0].NameOCRError, "正式候选人中没有可靠的反对票X，按规则未执行另选人OCR。");
    EXPECT_TRUE(o.Recognition->NeedReview);
    EXPECT_EQ(OCRCalls(), 0);
}

TEST_F(Recognizer, UnavailableOCRGivesItsReason) {
    // The command names a file that does not exist, so OCR is attempted and fails.
    std::ofstream(config_) << "[OCR]\nCommand=" << dir_.File("no-such-ocr") << "\n";
    const Ballot b{{msReject, msBlank, msBlank}, {msApprove, msBlank}, {true, false}};
    const TRecognitionOutcome o = RecognizeBallot(Scan(DrawBallot(t_, b), "a.bmp"), templates_, config_, "");
    ASSERT_TRUE(o.Success) << o.ErrorText;
    const TWriteInVoteResult& w = o.Recognition->WriteIns[0];
    // The attempt is recorded even though the command never ran, and the failure reason is filled
    // in.
    EXPECT_TRUE(w.NameOCRAttempted);
    EXPECT_FALSE(w.NameOCRError.empty());
    EXPECT_TRUE(w.Name.empty());
    EXPECT_TRUE(o.Recognition->NeedReview);
}

// A write-in name the database cannot take is never committed unseen: a
// column name of [detail] in any letter case, control characters, a line
// separator or bytes that are not UTF-8 send the ballot to review with the reason.
TEST_F(Recognizer, WriteInNamesTheDatabaseCannotTakeGoToReview) {
    const std::string answer = dir_.File("answer.txt");
    const std::string script = dir_.File("file-ocr.sh");
    // The script copies the answer file into the output, so each case only rewrites the answer and
    // one scan serves every case.
    std::ofstream(script) << "#!/bin/sh\ncat '" << answer << "' > \"$2\"\n";
    ::chmod(script.c_str(), 0755);
    std::ofstream(config_) << "[OCR]\nCommand=" << script << "\nArguments={image} {output}\nTextFileExtension=.txt\n";
    const std::string column = "”与计票明细表的列名相同，不能使用。";
    const std::string control = "另选人姓名不能包含换行符或控制字符：";
    const struct {
        std::string name;
        std::string error;  // empty: a clean ballot
    } cases[] = {
        {"张三", ""},
        {"id", "另选人姓名“id" + column},
        {"ID", "另选人姓名“ID" + column},
        {"iD", "另选人姓名“iD" + column},
        {"票类型", "另选人姓名“票类型" + column},
        {"张\x01三", control + "张<U+0001>三"},
        {"张\x7f三", control + "张<U+007F>三"},
        {"张\xff三", "另选人姓名含有无法解码的字节（显示为 U+FFFD）：张\uFFFD三"},
        {"张\n三", control + "张<U+000A>三"},
        {"张\u2028三", control + "张<U+2028>三"},
        {"张\u0085三", control + "张<U+0085>三"},
    };
    const Ballot b{{msReject, msBlank, msBlank}, {msApprove, msBlank}, {true, false}};
    const std::string scan = Scan(DrawBallot(t_, b), "w.bmp");
    for (const auto& c : cases) {
        // Binary mode writes bytes such as \xff and \n unchanged into the OCR answer.
        std::ofstream(answer, std::ios::binary) << c.name << "|0.95\n";
        const TRecognitionOutcome o = RecognizeBallot(scan, templates_, config_, "");
        ASSERT_TRUE(o.Success) << o.ErrorText;
        const TWriteInVoteResult& w = o.Recognition->WriteIns[0];
        EXPECT_TRUE(w.NameOCRAttempted) << c.name;
        // Review is required exactly when the name is rejected.
        EXPECT_EQ(o.Recognition->NeedReview, !c.error.empty()) << c.name << " read as " << w.Name;
        EXPECT_EQ(w.NameOCRError, c.error) << c.name;
        // The commit blocker is empty for an accepted name; otherwise it carries the slot number,
        // the reason and a request for manual correction.
        const auto blocker = CommitBlocker(*o.Recognition);
        if (c.error.empty()) EXPECT_FALSE(blocker) << c.name;
        else EXPECT_EQ(blocker.value_or("(none)"), "另选人1：" + c.error + "请先人工修正。");
    }
}
