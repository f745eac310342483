/*
 * Converts a TBallotTemplate to and from the keys of a TIniDocument, and so to and from a template
 * file. Writing first refuses any text value that would not read back unchanged, then fills
 * [Template], [External] (only for an external template) and [Layout], followed by a Count and
 * numbered sections Candidate.1… and WriteIn.1… for the items. Reading walks the same sections and
 * supplies a default for every missing key. It also caps each Count, so a damaged file cannot make
 * it build a huge list. Rectangles and the template code travel as text through the helper
 * functions here.
 */
#include "templates/uBallotTemplate.h"

#include <cstdio>
#include <filesystem>

#include "model/Errors.h"
#include "model/NameText.h"
#include "model/TextUtil.h"
#include "templates/IniDocument.h"

namespace korvex {
namespace {

constexpr const char* kTemplate = "Template";
constexpr const char* kExternal = "External";
constexpr const char* kLayout = "Layout";
constexpr const char* kCandidates = "Candidates";
constexpr const char* kWriteIns = "WriteIns";
constexpr const char* kEmptyRect = "0,0,0,0";

// The twelve layout keys in file order, with their defaults.
struct LayoutKey {
    const char* key;
    // A member pointer, so the same table drives both writing (t.*field) and reading
    // ((*t).*field), and the two stay in step when a key is added.
    int TBallotTemplate::*field;
    int defaultValue;
};
// The defaults are used only when a key is missing on reading; writing always stores the
// template's own values.
constexpr LayoutKey kLayoutKeys[] = {
    {"GridLeft", &TBallotTemplate::GridLeft, 210},
    {"GridRight", &TBallotTemplate::GridRight, 2270},
    {"LabelWidth", &TBallotTemplate::LabelWidth, 210},
    {"CandidateCols", &TBallotTemplate::CandidateCols, 7},
    {"CandidateStartY", &TBallotTemplate::CandidateStartY, 650},
    {"CandidateNameHeight", &TBallotTemplate::CandidateNameHeight, 112},
    {"CandidateMarkHeight", &TBallotTemplate::CandidateMarkHeight, 132},
    {"CandidateGroupCount", &TBallotTemplate::CandidateGroupCount, 1},
    {"WriteInStartY", &TBallotTemplate::WriteInStartY, 1200},
    {"WriteInLabelWidth", &TBallotTemplate::WriteInLabelWidth, 260},
    {"WriteInNameHeight", &TBallotTemplate::WriteInNameHeight, 112},
    {"WriteInMarkHeight", &TBallotTemplate::WriteInMarkHeight, 126},
};

// Sections are numbered from 1, so item i of a vector goes to section i + 1.
std::string CandidateSection(int n) { return "Candidate." + std::to_string(n); }
std::string WriteInSection(int n) { return "WriteIn." + std::to_string(n); }

// Unsigned 64-bit hexadecimal digits only; anything else reads as 0.
std::uint32_t ParseTemplateCode(std::string_view text) {
    // At most sixteen digits fit the 64-bit accumulator without overflow. Only the low 32 bits are
    // kept, so "1234567890ABCDEF" reads as 0x90ABCDEF. An empty text, a longer one, or a "0x"
    // prefix ('x' is not a hex digit) gives 0.
    if (text.empty() || text.size() > 16) return 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
}

int ReadItemCount(const TIniDocument& doc, const char* section) {
    const int count = doc.ReadInteger(section, "Count", 0);
    // A Count of zero or below passes and makes the loops read nothing. A Count above the cap
    // throws before any entry is built.
    if (count > kMaxTemplateItems)
        throw EKorvexError(Format("模板文件中 [%s] 的 Count 值 %d 超出上限 %d。", section, count, kMaxTemplateItems));
    return count;
}

TRect ReadRect(const TIniDocument& doc, const std::string& section, const char* key) {
    // A missing key reads as "0,0,0,0", an all-zero rectangle. A present but malformed value
    // throws from TextToRect.
    return TextToRect(doc.ReadString(section, key, kEmptyRect));
}

}  // namespace

std::string RectToText(const TRect& rect) {
    return Format("%d,%d,%d,%d", rect.Left, rect.Top, rect.Right, rect.Bottom);
}

TRect TextToRect(std::string_view text) {
    // Split at every ","; more than four parts is already wrong, so stop there.
    std::string_view parts[5];
    // Five slots are enough to tell "exactly four" from "too many": "1,2,3,4,5" stops with count
    // 5, and "1,2,3" ends with count 3; both are refused below.
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 5) {
        const std::size_t comma = text.find(',', start);
        parts[count++] = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != 4) throw EKorvexError("无效区域坐标：" + std::string(text));
    std::int32_t values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto value = ParseDecimalInt32(parts[i]);
        if (!value) throw EConvertError("'" + std::string(parts[i]) + "' is not a valid integer value");
        values[i] = *value;
    }
    return TRect{values[0], values[1], values[2], values[3]};
}

// Zero-padded, so 0xABC becomes "00000ABC". ParseTemplateCode reads this text back to the same
// value.
std::string TemplateCodeText(std::uint32_t code) { return Format("%08X", code); }

namespace {

// The reader trims every line and splits the file at line ends, so a text with
// blanks at either end would come back changed and one with a line break
// would add a line of its own (a title could inject a whole [Candidate.n]
// section). Control characters and bytes that are not UTF-8 are refused too:
// the file is UTF-8 text, and a title or name holding them cannot be printed
// or told apart from its look-alikes. Such a template is refused before
// anything is written: every ballot read with it would be counted wrongly or
// fail to commit.
void CheckReadsBack(const std::string& value, const std::string& what) {
    // TrimBlanks shortening the text means a blank at one end; for example " 张三" is refused.
    // HasForbiddenNameCharacter covers the line breaks, control characters and non-UTF-8 bytes.
    if (value.size() != TrimBlanks(value).size() || HasForbiddenNameCharacter(value))
        throw EKorvexError(Format("%s“%s”首尾有空白或含有换行符、控制字符或非UTF-8字节，写入模板后不能原样读回，模板未保存。",
                                  what.c_str(), VisibleName(value).c_str()));
}

void CheckTextValues(const TBallotTemplate& t) {
    CheckReadsBack(t.TemplateID, "模板编号");
    CheckReadsBack(t.Title, "标题");
    // The external values are checked only for an external template, because only then are they
    // written.
    if (t.TemplateKind == tkExternal) {
        CheckReadsBack(t.ExternalReferenceImage, "参考图片");
        CheckReadsBack(t.ExternalOptionMode, "选项模式");
    }
    for (std::size_t i = 0; i < t.Candidates.size(); ++i)
        CheckReadsBack(t.Candidates[i].Name, Format("第%zu位候选人姓名", i + 1));
}

}  // namespace

void TemplateToDocument(const TBallotTemplate& t, TIniDocument& doc) {
    // Every check runs before the first write, so a refused template leaves the document
    // untouched.
    CheckTextValues(t);
    doc.WriteInteger(kTemplate, "Version", t.Version);
    doc.WriteString(kTemplate, "TemplateID", t.TemplateID);
    doc.WriteString(kTemplate, "TemplateCode", TemplateCodeText(t.TemplateCode));
    doc.WriteString(kTemplate, "Title", t.Title);
    doc.WriteInteger(kTemplate, "MaxSelect", t.MaxSelect);
    doc.WriteInteger(kTemplate, "WriteInSlots", t.WriteInSlots);
    // The reader trims this value and compares it case-insensitively, and treats anything other
    // than "External" as standard.
    doc.WriteString(kTemplate, "Type", t.TemplateKind == tkExternal ? "External" : "Standard");
    // For a standard template nothing is written to [External]. An [External] section already in
    // the document stays, and the reader ignores it for a standard template.
    if (t.TemplateKind == tkExternal) {
        doc.WriteInteger(kExternal, "ReferenceWidth", t.ExternalReferenceWidth);
        doc.WriteInteger(kExternal, "ReferenceHeight", t.ExternalReferenceHeight);
        doc.WriteString(kExternal, "FrameRect", RectToText(t.ExternalFrameRect));
        doc.WriteString(kExternal, "ReferenceImage", t.ExternalReferenceImage);
        doc.WriteString(kExternal, "OptionMode", t.ExternalOptionMode);
    }
    for (const LayoutKey& k : kLayoutKeys) doc.WriteInteger(kLayout, k.key, t.*k.field);

    // Count is what the reader trusts. Candidate.n sections above the new count that an older file
    // left behind stay in the document, but they are never read.
    doc.WriteInteger(kCandidates, "Count", static_cast<int>(t.Candidates.size()));
    for (std::size_t i = 0; i < t.Candidates.size(); ++i) {
        const TCandidateTemplate& c = t.Candidates[i];
        const std::string section = CandidateSection(static_cast<int>(i) + 1);
        doc.WriteInteger(section, "ID", c.ID);
        doc.WriteString(section, "Name", c.Name);
        doc.WriteString(section, "NameRect", RectToText(c.NameRect));
        doc.WriteString(section, "MarkRect", RectToText(c.MarkRect));
    }
    doc.WriteInteger(kWriteIns, "Count", static_cast<int>(t.WriteIns.size()));
    for (std::size_t i = 0; i < t.WriteIns.size(); ++i) {
        const TWriteInTemplate& w = t.WriteIns[i];
        const std::string section = WriteInSection(static_cast<int>(i) + 1);
        doc.WriteInteger(section, "SlotNo", w.SlotNo);
        doc.WriteString(section, "NameRect", RectToText(w.NameRect));
        doc.WriteString(section, "MarkRect", RectToText(w.MarkRect));
    }
}

void SaveTemplate(const TBallotTemplate& t, const std::string& fileName) {
    // Checked here as well, so a refused template neither creates the folder nor touches an
    // existing file.
    CheckTextValues(t);
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    // A bare file name has an empty parent and is written in the current directory.
    // create_directories also succeeds when the folder already exists.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw EFileError("无法创建文件夹 \"" + folder.string() + "\": " + ec.message());
    }
    // Loading the old file first is what keeps its sections and keys that this template does not
    // overwrite.
    TIniDocument doc = TIniDocument::LoadFileIfExists(fileName);
    TemplateToDocument(t, doc);
    doc.SaveFile(fileName);
}

std::unique_ptr<TBallotTemplate> TemplateFromDocument(const TIniDocument& doc) {
    auto t = std::make_unique<TBallotTemplate>();

    t->Version = doc.ReadInteger(kTemplate, "Version", 1);
    t->TemplateID = doc.ReadString(kTemplate, "TemplateID", "");
    t->TemplateCode = ParseTemplateCode(doc.ReadString(kTemplate, "TemplateCode", "0"));
    t->Title = doc.ReadString(kTemplate, "Title", "选票");
    t->MaxSelect = doc.ReadInteger(kTemplate, "MaxSelect", 5);
    // -1 marks "not in the file". It is replaced by the WriteIns count once that is known.
    t->WriteInSlots = doc.ReadInteger(kTemplate, "WriteInSlots", -1);
    // Trimmed and compared case-insensitively, so " external" selects tkExternal. Any other value,
    // including a misspelling, gives tkStandard.
    const std::string kind = TrimmedCopy(doc.ReadString(kTemplate, "Type", "Standard"));
    t->TemplateKind = SameText(kind, "External") ? tkExternal : tkStandard;

    if (t->TemplateKind == tkExternal) {
        t->ExternalReferenceWidth = doc.ReadInteger(kExternal, "ReferenceWidth", 0);
        t->ExternalReferenceHeight = doc.ReadInteger(kExternal, "ReferenceHeight", 0);
        t->ExternalFrameRect = ReadRect(doc, kExternal, "FrameRect");
        t->ExternalReferenceImage = doc.ReadString(kExternal, "ReferenceImage", "");
        std::string mode = TrimmedCopy(doc.ReadString(kExternal, "OptionMode", "1"));
        // A key that is present but blank also falls back to "1", the same value as a missing key.
        t->ExternalOptionMode = mode.empty() ? std::string(1, '1') : std::move(mode);
    }
    for (const LayoutKey& k : kLayoutKeys) (*t).*k.field = doc.ReadInteger(kLayout, k.key, k.defaultValue);

    // Each rectangle key that is present must parse, or the whole load throws. Missing ones read
    // as zero rectangles.
    const int candidateCount = ReadItemCount(doc, kCandidates);
    for (int n = 1; n <= candidateCount; ++n) {
        const std::string section = CandidateSection(n);
        TCandidateTemplate c;
        c.ID = doc.ReadInteger(section, "ID", 0);
        c.Name = doc.ReadString(section, "Name", "");
        c.NameRect = ReadRect(doc, section, "NameRect");
        c.MarkRect = ReadRect(doc, section, "MarkRect");
        t->Candidates.push_back(std::move(c));
    }

    const int writeInCount = ReadItemCount(doc, kWriteIns);
    // Example: a file with no WriteInSlots key and WriteIns Count=3 loads with WriteInSlots 3.
    if (t->WriteInSlots < 0) t->WriteInSlots = writeInCount;
    for (int n = 1; n <= writeInCount; ++n) {
        const std::string section = WriteInSection(n);
        TWriteInTemplate w;
        // A missing SlotNo takes the section's own number, so WriteIn.2 defaults to slot 2.
        w.SlotNo = doc.ReadInteger(section, "SlotNo", n);
        w.NameRect = ReadRect(doc, section, "NameRect");
        w.MarkRect = ReadRect(doc, section, "MarkRect");
        t->WriteIns.push_back(w);
    }
    return t;
}

std::unique_ptr<TBallotTemplate> LoadTemplate(const std::string& fileName) {
    std::error_code ec;
    // is_regular_file reports false on an error (the error_code absorbs it) and for a directory,
    // so both are reported as a missing template file.
    if (!std::filesystem::is_regular_file(fileName, ec)) throw EKorvexError("模板文件不存在：" + fileName);
    return TemplateFromDocument(TIniDocument::LoadFile(fileName));
}

std::unique_ptr<TBallotTemplate> TemplateFromText(std::string_view text) {
    return TemplateFromDocument(TIniDocument::FromText(text));
}

}  // namespace korvex
