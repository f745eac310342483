/*
 * Builds ballot templates, prints ballots, and writes exports and reports from the counting
 * database. Generate and Print share state through last-generated.txt in the Templates folder:
 * Generate writes the path of the new template's ini, and Print reads its first line, so Print
 * needs an earlier Generate. A Qt GUI application is ensured before anything is drawn or printed.
 * The Report and WordBallot commands save their documents without opening a viewer.
 */
#include <QPrinter>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "CliSupport.h"
#include "Commands.h"
#include "database/uBallotDB.h"
#include "export/uQMExport.h"
#include "model/Errors.h"
#include "model/ProgramFolder.h"
#include "templates/IniDocument.h"
#include "templates/uBallotDrawing.h"
#include "templates/uBallotFonts.h"
#include "templates/uBallotPrinting.h"
#include "templates/uBallotTemplate.h"
#include "templates/uStandardLayout.h"

namespace korvex::cli {
namespace fs = std::filesystem;

namespace {

// The standard template generated last, remembered beside the templates so
// that "print" finds it in a later run.
std::string LastGeneratedFile() { return (fs::path(TemplatesFolder()) / "last-generated.txt").string(); }

}  // namespace

int Generate(const std::vector<std::string>& args) {
    const TArgs a(args, {"--title", "--write-ins"});
    a.RefuseRest();
    // Without --write-ins the template has no write-in slots.
    const int writeIns = a.IntValue("--write-ins", 0);
    auto db = OpenDatabase();
    // The title defaults to "选票" when --title is absent.
    const auto t = GenerateStandardTemplate(db->LoadCandidates(false), a.Value("--title").value_or("选票"),
                                            db->ReadMaxSelect(5), writeIns);
    // The folder is created first because a fresh program folder may not have one.
    fs::create_directories(TemplatesFolder());
    // The ini is named after the template's ID, so generating a template with the same ID again
    // overwrites it.
    const std::string ini = (fs::path(TemplatesFolder()) / (t->TemplateID + ".ini")).string();
    SaveTemplate(*t, ini);
    EnsureGuiApplication();
    const std::string preview = SaveBallotPreview(*t, TemplatesFolder());
    // Overwrites the remembered file with a single line, so only the latest template is printed.
    std::ofstream(LastGeneratedFile()) << ini << "\n";
    std::printf("%s\n%s\n", ini.c_str(), preview.c_str());
    return 0;
}

int Print(const std::vector<std::string>& args) {
    const TArgs a(args, {"--copies", "--pdf"});
    a.RefuseRest();
    const int copies = a.IntValue("--copies", 1);
    // Zero or negative copies are refused; without --copies one copy is printed.
    if (copies <= 0) throw EKorvexError("打印份数必须大于 0。");
    std::ifstream last(LastGeneratedFile());
    std::string ini;
    // A missing file and an empty first line both mean nothing has been generated yet.
    if (!std::getline(last, ini) || ini.empty()) throw EKorvexError("请先生成标准选票。");
    const auto t = LoadTemplate(ini);
    if (const auto pdf = a.Value("--pdf")) {
        // The printing system would only say that the job failed.
        const fs::path folder = fs::path(*pdf).parent_path();
        std::error_code ec;
        // A bare file name has an empty parent and is not checked. Passing an error_code keeps
        // is_directory from throwing when the folder cannot be examined.
        if (!folder.empty() && !fs::is_directory(folder, ec))
            throw EKorvexError("PDF 文件所在的文件夹不存在：" + folder.string());
    }
    EnsureGuiApplication();
    try {
        // With --pdf the ballots are drawn into a high-resolution PDF file; otherwise PrintBallot
        // is used.
        if (const auto pdf = a.Value("--pdf")) {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(*pdf));
            PrintBallotOn(printer, *t, copies);
        } else {
            PrintBallot(*t, copies);
        }
    } catch (const EKorvexError& e) {
        // Printing errors are raised again with a "print failed" prefix; other exceptions pass
        // through unchanged.
        throw EKorvexError(std::string("打印失败：") + e.what());
    }
    std::printf("已打印 %d 份 / printed %d copies: %s\n", copies, copies, t->TemplateID.c_str());
    return 0;
}

int Export(const std::vector<std::string>& args) {
    const TArgs a(args, {});
    // Exactly two positional arguments are required: the kind, then the output file.
    if (a.Rest().size() != 2) throw EUsageError("用法 / usage: export summary|summary-by-votes|detail|statistics FILE");
    const std::string& kind = a.Rest()[0];
    const std::string& file = a.Rest()[1];
    // The kind is checked before the database is opened, so a wrong kind fails without touching
    // it.
    if (kind != "summary" && kind != "summary-by-votes" && kind != "detail" && kind != "statistics")
        throw EUsageError("未知的导出种类 / unknown export: " + kind);
    auto db = OpenDatabase();
    // The summary and summary-by-votes kinds share ExportSummary and differ only in its last
    // argument.
    if (kind == "summary") ExportSummary(*db, file, false);
    else if (kind == "summary-by-votes") ExportSummary(*db, file, true);
    else if (kind == "detail") ExportDetail(*db, file);
    else ExportDetailStatistics(*db, file);
    std::printf("数据已成功导出 / exported: %s\n", file.c_str());
    return 0;
}

namespace {

// Documents are saved without opening a viewer: the command line runs unattended.
TDocumentTarget QuietTarget() {
    TDocumentTarget target;
    // The opener reports success without opening anything, so saving never waits on a viewer.
    target.Opener = [](const std::string&, std::string&) { return true; };
    return target;
}

}  // namespace

int Report(const std::vector<std::string>& args) {
    const TArgs a(args, {"--title"}, {"--by-votes"});
    a.RefuseRest();
    auto db = OpenDatabase();
    // --by-votes is passed to the report as a boolean; the title defaults to "选票".
    const TSavedDocument saved = ElectionReport(*db, a.Value("--title").value_or("选票"), a.Flag("--by-votes"), QuietTarget());
    std::printf("%s\n", saved.FileName.c_str());
    return 0;
}

int WordBallotCommand(const std::vector<std::string>& args) {
    const TArgs a(args, {"--title", "--write-ins"});
    a.RefuseRest();
    const int writeIns = a.IntValue("--write-ins", 0);
    auto db = OpenDatabase();
    const TSavedDocument saved =
        WordBallot(*db, a.Value("--title").value_or("选票"), db->ReadMaxSelect(5), writeIns, QuietTarget());
    std::printf("%s\n", saved.FileName.c_str());
    return 0;
}

}  // namespace korvex::cli
