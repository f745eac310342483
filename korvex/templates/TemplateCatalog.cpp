#include "templates/TemplateCatalog.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "model/Errors.h"
#include "model/TextUtil.h"
#include "templates/IniDocument.h"
#include "templates/uBallotTemplate.h"

namespace korvex {
namespace fs = std::filesystem;

namespace {

// The file's code as the lookup compares it: the value upper-cased, or empty
// when the file cannot be read or holds no eight-digit code (such a file is
// never found by a printed code).
std::string CodeKeyOf(const std::string& file) {
    try {
        const TIniDocument doc = TIniDocument::LoadFile(file);
        std::string code = AsciiUpper(doc.ReadString("Template", "TemplateCode", ""));
        if (code.size() != 8 || code.find_first_not_of("0123456789ABCDEF") != std::string::npos) return "";
        return code;
    } catch (const EKorvexError&) {
        return "";  // a file that cannot be read holds no template to match
    }
}

std::string JoinFiles(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += (text.empty() ? "" : "、") + f;
    return text;
}

}  // namespace

std::vector<std::string> TemplateFilesIn(const std::string& templatesFolder) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!fs::is_directory(templatesFolder, ec)) return files;
    for (const auto& entry : fs::directory_iterator(templatesFolder, ec))
        if (entry.is_regular_file(ec) && SameText(entry.path().extension().string(), ".ini"))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());  // a stable order, whatever the file system lists
    return files;
}

std::string FindTemplateFileByCode(const std::string& templatesFolder, std::uint32_t code) {
    const std::string wanted = TemplateCodeText(code);
    std::vector<std::string> matches;
    for (const std::string& file : TemplateFilesIn(templatesFolder))
        if (CodeKeyOf(file) == wanted) matches.push_back(file);
    if (matches.size() > 1)
        throw EKorvexError(Format("模板码 %s 同时出现在多个模板文件中：%s。无法确定按哪一个识别，请删除或改正多余的模板文件。",
                                  wanted.c_str(), JoinFiles(matches).c_str()));
    return matches.empty() ? "" : matches.front();
}

std::vector<TTemplateCodeClash> FindTemplateCodeClashes(const std::string& templatesFolder) {
    std::map<std::string, std::vector<std::string>> byCode;
    for (const std::string& file : TemplateFilesIn(templatesFolder)) {
        const std::string code = CodeKeyOf(file);
        // External templates all carry code 0, which is never printed on a ballot.
        if (!code.empty() && code != "00000000") byCode[code].push_back(file);
    }
    std::vector<TTemplateCodeClash> clashes;
    for (auto& [code, files] : byCode)
        if (files.size() > 1) clashes.push_back({code, std::move(files)});
    return clashes;
}

std::string TemplateCodeClashText(const std::string& templatesFolder) {
    const std::vector<TTemplateCodeClash> clashes = FindTemplateCodeClashes(templatesFolder);
    if (clashes.empty()) return "";
    std::string text = "以下模板码各对应多个模板文件，带有这些模板码的选票将不能识别，请删除或改正多余的模板文件：";
    for (const TTemplateCodeClash& c : clashes) text += "\r\n" + c.Code + "：" + JoinFiles(c.Files);
    return text;
}

}  // namespace korvex
