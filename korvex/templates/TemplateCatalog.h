#pragma once
// The template files of the "Templates" folder as the recognizer sees them:
// every "*.ini" directly in the folder, looked up by its printed code.
#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

// The "*.ini" files directly in the folder (letter case of the extension
// ignored), in name order; empty when the folder is missing.
std::vector<std::string> TemplateFilesIn(const std::string& templatesFolder);

// The one file whose [Template] TemplateCode equals the code as eight
// hexadecimal digits (letter case ignored); empty when none. Two or more such
// files make the code ambiguous: recognising with either could swap the
// candidates' marks, so this raises EKorvexError naming every file.
std::string FindTemplateFileByCode(const std::string& templatesFolder, std::uint32_t code);

// Codes held by more than one file, each with its files in name order.
struct TTemplateCodeClash {
    std::string Code;  // eight upper-case hexadecimal digits
    std::vector<std::string> Files;
};
std::vector<TTemplateCodeClash> FindTemplateCodeClashes(const std::string& templatesFolder);

// The clashes as one operator message (empty when there are none), shown by
// the window and korvex-cli when they start.
std::string TemplateCodeClashText(const std::string& templatesFolder);

}  // namespace korvex
