// Hostile and careless template files and values: each is refused with a
// message naming what is wrong, never read as a confident blank, drawn for
// hours or resolved silently to the first file of a clash.
#include <gtest/gtest.h>

#include <functional>

#include "model/Errors.h"
#include "model/TextUtil.h"
#include "model/tests/TempFolder.h"
#include "templates/IniDocument.h"
#include "templates/TemplateCatalog.h"
#include "templates/TemplateChecks.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

using namespace korvex;

namespace {

// Builds a standard template through GenerateStandardTemplateWithID from candidates numbered 1 to
// candidates and named "候选人" plus their number, with the title "选举" and the given write-in count.
// The fixed ID makes every run produce the same template.
std::unique_ptr<TBallotTemplate> Generated(int candidates, int writeIns, const std::string& id) {
    std::vector<TCandidateInfo> list;
    for (int i = 0; i < candidates; ++i) list.push_back({i + 1, "候选人" + std::to_string(i + 1), false});
    return GenerateStandardTemplateWithID(list, "选举", 3, writeIns, id);
}

// An external template on a 1000 x 1400 reference image.
TBallotTemplate External() {
    // Every rectangle lies inside the 1000 x 1400 reference image, and the frame lies inside it
    // too, so each external case below breaks exactly one bound.
    TBallotTemplate t;
    t.TemplateKind = tkExternal;
    t.TemplateID = "EXT-20261211-101010-ABCDEF12";
    t.MaxSelect = 2;
    t.ExternalReferenceWidth = 1000, t.ExternalReferenceHeight = 1400;
    t.ExternalFrameRect = {50, 50, 950, 1350};
    t.Candidates.push_back({1, "甲", {}, {100, 200, 300, 260}});
    t.WriteIns.push_back({1, {100, 400, 400, 460}, {100, 460, 400, 520}});
    return t;
}

// One key to rewrite in a loaded INI document. section and key point at string literals, so the
// case tables hold them without copies.
struct Edit {
    const char* section;
    const char* key;
    std::string value;
};

// Returns the message of an EKorvexError thrown by the action, or "(accepted)" when it returns
// normally. A single EXPECT_EQ then shows either the wrong message or that nothing was refused.
// Exceptions of other types are not caught and fail the test.
std::string ErrorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const EKorvexError& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

// Every value written into a template reads back exactly, or the template is
// refused before the file is touched: a newline in the title once injected a
// [Candidate.1] section of its own, and the first copy of a section wins.
TEST(HostileTemplates, TextsThatWouldInjectOrGarbleAreRefusedOnSave) {
    // The target is seeded with "previous", so each refused save can be shown to have left the old
    // bytes in place.
    TempFolder dir;
    const std::string file = dir.Write("t.ini", "previous");
    // The suffix shared by every refusal message; each case's expected text is the field name, the
    // quoted value, then this tail.
    const std::string tail = "首尾有空白或含有换行符、控制字符或非UTF-8字节，写入模板后不能原样读回，模板未保存。";
    // Each case spoils one text field. The expected messages show control characters and the line
    // separators U+2028 and U+0085 as <U+XXXX>, and a byte that is not valid UTF-8 as <0xFF>. This
    // way a newline injected into the quoted value cannot break the message itself.
    const struct {
        std::function<void(TBallotTemplate&)> spoil;
        std::string error;
    } cases[] = {
        {[](TBallotTemplate& t) { t.Title = "选举\n[Candidate.1]\nID=9\nName=甲\nMarkRect=0,0,1,1"; },
         "标题“选举<U+000A>[Candidate.1]<U+000A>ID=9<U+000A>Name=甲<U+000A>MarkRect=0,0,1,1”" + tail},
        {[](TBallotTemplate& t) { t.Title = "选举\r"; }, "标题“选举<U+000D>”" + tail},
        {[](TBallotTemplate& t) { t.Title = "选\x01举"; }, "标题“选<U+0001>举”" + tail},
        {[](TBallotTemplate& t) { t.Title = "选举\x7f"; }, "标题“选举<U+007F>”" + tail},
        {[](TBallotTemplate& t) { t.Title = "选举\u2028[Template]"; }, "标题“选举<U+2028>[Template]”" + tail},
        {[](TBallotTemplate& t) { t.Title = "选举\xff"; }, "标题“选举<0xFF>”" + tail},
        {[](TBallotTemplate& t) { t.Candidates[1].Name = "乙\x1b[2J"; }, "第2位候选人姓名“乙<U+001B>[2J”" + tail},
        {[](TBallotTemplate& t) { t.Candidates[0].Name = "甲\u0085乙"; }, "第1位候选人姓名“甲<U+0085>乙”" + tail},
    };
    for (const auto& c : cases) {
        // A fresh template per case keeps one spoil from leaking into the next, and three
        // candidates make Candidates[1] valid.
        auto t = Generated(3, 1, "20261211-101010-00000001");
        c.spoil(*t);
        EXPECT_EQ(ErrorText([&] { SaveTemplate(*t, file); }), c.error);
        // The refusal happens before the file is opened, so its content is still exactly the seed.
        EXPECT_EQ(TempFolder::Read(file), "previous");
    }
}

// A title made only of ideographic space, space and no-break space falls back to "选票". The same
// blanks around real text are trimmed off.
TEST(HostileTemplates, TitleOfUnicodeBlanksOnlyBecomesTheDefault) {
    EXPECT_EQ(GenerateStandardTemplate({{1, "甲", false}}, "\u3000 \u00a0", 1, 0)->Title, "选票");
    EXPECT_EQ(GenerateStandardTemplate({{1, "甲", false}}, "\u3000第一届\u3000", 1, 0)->Title, "第一届");
}

// Hostile files: the reader takes them, the recognizer and the printer refuse
// them with a message naming the file and the fault.
TEST(HostileTemplates, FilesThatCannotBeUsedAreRefusedWithTheirFault) {
    TempFolder dir;
    const std::string standardBase = dir.File("standard-base.ini");
    const std::string externalBase = dir.File("external-base.ini");
    SaveTemplate(*Generated(3, 1, "20261211-101010-00000002"), standardBase);
    SaveTemplate(External(), externalBase);
    // Each case edits a saved base file; external picks the base. The standard page is 2480 ×
    // 3508. The int extremes check that the bounds test does not overflow. A reversed or
    // zero-width rectangle counts as empty. Count=4 with only three candidate sections loads a
    // fourth candidate with an empty name and a 0,0,0,0 rectangle, which is refused as empty. 57
    // and 5 are one above the 56-candidate and 4-slot limits.
    const struct {
        bool external;
        std::vector<Edit> edits;
        std::string fault;  // after "模板文件“<file>”不能使用："
    } cases[] = {
        {false, {{"Candidate.2", "MarkRect", "2400,3400,2600,3600"}},
         "第2位候选人“候选人2”的符号区域 2400,3400,2600,3600 为空或超出页面（2480 × 3508）。"},
        {false, {{"Candidate.1", "MarkRect", "2147483000,762,2147483647,894"}},
         "第1位候选人“候选人1”的符号区域 2147483000,762,2147483647,894 为空或超出页面（2480 × 3508）。"},
        {false, {{"Candidate.1", "MarkRect", "-2147483648,762,10,894"}},
         "第1位候选人“候选人1”的符号区域 -2147483648,762,10,894 为空或超出页面（2480 × 3508）。"},
        {false, {{"Candidate.3", "MarkRect", "684,762,420,894"}},
         "第3位候选人“候选人3”的符号区域 684,762,420,894 为空或超出页面（2480 × 3508）。"},
        {false, {{"Candidate.3", "MarkRect", "420,762,420,894"}},
         "第3位候选人“候选人3”的符号区域 420,762,420,894 为空或超出页面（2480 × 3508）。"},
        {false, {{"WriteIn.1", "NameRect", "470,3400,920,3512"}},
         "第1个另选人的姓名区域 470,3400,920,3512 为空或超出页面（2480 × 3508）。"},
        {false, {{"Candidates", "Count", "4"}}, "第4位候选人“”的符号区域 0,0,0,0 为空或超出页面（2480 × 3508）。"},
        {false, {{"Template", "MaxSelect", "0"}}, "模板的有效票标准（最多可选人数）必须大于0，模板中为 0。"},
        {false, {{"Template", "MaxSelect", "-1"}}, "模板的有效票标准（最多可选人数）必须大于0，模板中为 -1。"},
        {false, {{"Candidates", "Count", "57"}}, "模板中有 57 名候选人，标准选票最多 56 名。"},
        {false, {{"WriteIns", "Count", "5"}}, "模板中有 5 个另选人栏，最多 4 个。"},
        {true, {{"Candidate.1", "MarkRect", "900,200,1001,260"}},
         "第1位候选人“甲”的符号区域 900,200,1001,260 为空或超出参考图片（1000 × 1400）。"},
        {true, {{"WriteIn.1", "MarkRect", "100,1300,400,1401"}},
         "第1个另选人的符号区域 100,1300,400,1401 为空或超出参考图片（1000 × 1400）。"},
        {true, {{"External", "FrameRect", "0,0,1000,1500"}},
         "外部模板的定位矩形框 0,0,1000,1500 为空或超出参考图片（1000 × 1400）。"},
        {true, {{"External", "ReferenceWidth", "0"}}, "外部模板的参考图片尺寸 0 × 1400 无效（每边 1 到 30000 像素）。"},
        {true, {{"External", "ReferenceHeight", "2147483647"}},
         "外部模板的参考图片尺寸 1000 × 2147483647 无效（每边 1 到 30000 像素）。"},
    };
    for (const auto& c : cases) {
        TIniDocument doc = TIniDocument::LoadFile(c.external ? externalBase : standardBase);
        for (const Edit& e : c.edits) doc.WriteString(e.section, e.key, e.value);
        // The same hostile.ini is overwritten for every case.
        const std::string file = dir.File("hostile.ini");
        doc.SaveFile(file);
        // LoadTemplate only parses; LoadUsableTemplate adds the usability checks and prefixes
        // their message with the file path.
        EXPECT_NO_THROW(LoadTemplate(file));  // the file format itself is sound
        EXPECT_EQ(ErrorText([&] { LoadUsableTemplate(file); }), "模板文件“" + file + "”不能使用：" + c.fault);
    }
    // The untouched files and the largest standard layout are usable.
    EXPECT_NO_THROW(LoadUsableTemplate(standardBase));
    EXPECT_NO_THROW(LoadUsableTemplate(externalBase));
    // 56 candidates and 4 write-ins, the limits the messages quote, pass CheckTemplateUsable.
    EXPECT_NO_THROW(CheckTemplateUsable(*Generated(56, 4, "20261211-101010-00000003")));
}

// Counts and sizes beyond the standard layout are refused before drawing: a
// count of 2000000000 groups once drew for hours and overflowed int.
TEST(HostileTemplates, LayoutsBeyondTheStandardLimitsAreNotDrawn) {
    // A printf-style pattern; Format fills in the columns and then the groups.
    const std::string countFault = "选票版式的列数 %d 或组数 %d 超出范围（列 1 到 7，组 1 到 8），不能绘制。";
    const std::string pageFault = "选票版式的网格或另选人区域超出页面（2480 × 3508），不能绘制。";
    const struct {
        std::function<void(TBallotTemplate&)> spoil;
        std::string error;
    } cases[] = {
        {[](TBallotTemplate& t) { t.CandidateGroupCount = 2000000000; }, Format(countFault.c_str(), 7, 2000000000)},
        {[](TBallotTemplate& t) { t.CandidateCols = 100000000; }, Format(countFault.c_str(), 100000000, 8)},
        {[](TBallotTemplate& t) { t.CandidateCols = 0; }, Format(countFault.c_str(), 0, 8)},
        {[](TBallotTemplate& t) { t.CandidateGroupCount = -1; }, Format(countFault.c_str(), 7, -1)},
        {[](TBallotTemplate& t) { t.CandidateNameHeight = 1000000000; }, pageFault},
        {[](TBallotTemplate& t) { t.CandidateMarkHeight = -116; }, pageFault},
        {[](TBallotTemplate& t) { t.GridRight = 2147483647; }, pageFault},
        {[](TBallotTemplate& t) { t.CandidateStartY = 2147483000; }, pageFault},
        {[](TBallotTemplate& t) { t.WriteInStartY = 3400; }, pageFault},
        {[](TBallotTemplate& t) { t.WriteInLabelWidth = -2147483647; }, pageFault},
    };
    for (const auto& c : cases) {
        // 56 candidates give 7 columns and 8 groups (7 × 8 = 56), which is why the expected
        // messages keep 7 or 8 for the field that was not spoiled. The unspoiled template is
        // checked first, so the refusal comes only from the spoil.
        auto t = Generated(56, 2, "20261211-101010-00000004");
        EXPECT_NO_THROW(CheckDrawableLayout(*t));
        c.spoil(*t);
        EXPECT_EQ(ErrorText([&] { CheckDrawableLayout(*t); }), c.error);
    }
    // Counts on both sides of full rows of seven (7/8, 49/50) up to the maximum of 56, each with
    // no write-ins or with four, all pass the drawing check.
    for (int n : {1, 7, 8, 24, 49, 50, 56})
        for (int slots : {0, 4}) EXPECT_NO_THROW(CheckDrawableLayout(*Generated(n, slots, "20261211-101010-00000005")));
}
