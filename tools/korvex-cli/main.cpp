// korvex-cli: the command line over the same libraries the window uses.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "Commands.h"
#include "model/Errors.h"
#include "templates/TemplateCatalog.h"

using namespace korvex;

namespace {

// The help on standard output when asked for, on standard error after a wrong command line.
void PrintUsage(std::FILE* out) {
    // The exit codes listed here must agree with the code: main itself returns 0 for help, 1 for
    // any exception other than a usage error and 2 for usage errors, while code 3 can only come
    // back from a command function.
    std::fprintf(out,
                 "用法 / usage: korvex-cli <command> [arguments]\n"
                 "程序目录 / program folder: $KORVEX_HOME, else the folder of korvex-cli\n"
                 "计票数据库 / counting database: Korvex.ini [Database] Engine=SQLite (qm.mdb) or Engine=PostgreSQL, Connection=CONNINFO\n"
                 "  new-database [--candidates FILE]   新建计票数据库 qm.mdb / create an empty counting database\n"
                 "  recognize [--template FILE] [--json] IMAGE...   识别选票 / recognise ballots\n"
                 "  commit [--template FILE] IMAGE...  识别并入库无需复核的选票 / recognise and commit clean ballots\n"
                 "  tally                              显示当前计票结果 / print the current tallies\n"
                 "  migrate-database --to CONNINFO     把 qm.mdb 复制到空的 PostgreSQL 数据库并重新计票校验 / copy qm.mdb to an empty PostgreSQL database, verified by recount\n"
                 "  scan [--device NAME] [--dpi N] [--max-pages N] [--recognize]   批量扫描 / batch scan\n"
                 "  scan --list [--device NAME]        列出扫描仪及其来源、分辨率、纸张尺寸 / scanners and their options\n"
                 "  ocr-selftest                       检测OCR / test the OCR backend\n"
                 "  generate --title T --write-ins N   生成标准选票与识别模板 / the standard ballot and its template\n"
                 "  print --copies N [--pdf FILE]      打印标准选票 / print the last generated ballot\n"
                 "  export summary|summary-by-votes|detail|statistics FILE   导出 Excel / export a workbook\n"
                 "  report [--title T] [--by-votes]    生成选举报告单 / the election report (.docx)\n"
                 "  word-ballot [--title T] [--write-ins N]   生成Word选票 / the Word ballot (.docx)\n"
                 "退出码 / exit codes: 0 成功 success, 1 错误 error, 2 用法 usage, 3 部分图片失败 some images failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    // With no command at all, the usage goes to standard error and the exit code is 2, the same as
    // for a wrong command line.
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    // Only the command word is read here; every later argument goes unparsed to the command
    // function, which reads its own options.
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The clash check sits inside the try, so a failure while reading the templates folder exits
    // with 1 and a message.
    try {
        // Two template files with one code make that code's ballots unreadable: say so at once.
        const std::string clashes = TemplateCodeClashText(cli::TemplatesFolder());
        // The clash report is only a warning: it is printed before every command, even help or an
        // unknown one, and the command still runs.
        if (!clashes.empty()) std::fprintf(stderr, "korvex-cli: %s\n", clashes.c_str());
        // Each command function's return value becomes the process exit code unchanged.
        if (command == "new-database") return cli::NewDatabase(args);
        if (command == "tally") return cli::Tally(args);
        if (command == "migrate-database") return cli::MigrateDatabase(args);
        if (command == "recognize") return cli::Recognize(args);
        if (command == "commit") return cli::Commit(args);
        if (command == "scan") return cli::Scan(args);
        if (command == "ocr-selftest") return cli::OcrSelfTest(args);
        if (command == "generate") return cli::Generate(args);
        if (command == "print") return cli::Print(args);
        if (command == "export") return cli::Export(args);
        if (command == "report") return cli::Report(args);
        if (command == "word-ballot") return cli::WordBallotCommand(args);
        // Help is matched only after every real command name fails to match, and it is the only
        // path that prints the usage to standard output.
        if (command == "help" || command == "--help" || command == "-h") {
            PrintUsage(stdout);
            return 0;
        }
        std::fprintf(stderr, "korvex-cli: 未知的命令 / unknown command: %s\n", command.c_str());
        PrintUsage(stderr);
        return 2;
    } catch (const cli::EUsageError& e) {
        std::fprintf(stderr, "korvex-cli %s: %s\n", command.c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        // Unlike usage errors, these messages do not name the command.
        std::fprintf(stderr, "korvex-cli: %s\n", e.what());
        return 1;
    }
}
