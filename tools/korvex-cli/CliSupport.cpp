/*
 * Parses a subcommand's arguments into value options, flags and positional rest, finds files in
 * the program folder, opens the counting database that the configuration names, and draws a
 * passing progress line on standard error. A TArgs is built once per subcommand and then only
 * queried, and every command-line mistake surfaces as EUsageError. Progress and EndProgress share
 * a file-scope flag, so EndProgress erases a line only when Progress has drawn one. Callers end
 * progress before printing a result so the two never share a terminal line.
 */
#include "CliSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "database/DatabaseSetting.h"
#include "database/uBallotDB.h"
#include "model/Errors.h"
#include "model/ProgramFolder.h"
#include "model/TextUtil.h"

namespace korvex::cli {

TArgs::TArgs(std::vector<std::string> args, const std::vector<std::string>& valueOptions,
             const std::vector<std::string>& flagOptions) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Anything not starting with "--" goes to the rest in order, and so does a bare "--".
        // Parsing carries on after it, so {"a.png", "--json", "--"} gives the flag --json and the
        // rest {"a.png", "--"}.
        if (a.rfind("--", 0) != 0 || a == "--") {
            rest_.push_back(a);
            continue;
        }
        if (std::find(valueOptions.begin(), valueOptions.end(), a) != valueOptions.end()) {
            // The value is the next argument whatever it looks like: "--title --json" makes
            // "--json" the title and consumes it.
            if (i + 1 >= args.size()) throw EUsageError("选项 " + a + " 缺少取值。/ option " + a + " needs a value.");
            options_.emplace_back(a, args[++i]);
        } else if (std::find(flagOptions.begin(), flagOptions.end(), a) != flagOptions.end()) {
            flags_.push_back(a);
        } else {
            throw EUsageError("未知的选项 / unknown option: " + a);
        }
    }
}

std::optional<std::string> TArgs::Value(const std::string& name) const {
    // When an option is given twice, the first occurrence wins because the search stops at the
    // first match.
    for (const auto& [n, v] : options_)
        if (n == name) return v;
    return std::nullopt;
}

bool TArgs::Flag(const std::string& name) const {
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end();
}

int TArgs::IntValue(const std::string& name, int defaultValue) const {
    const auto v = Value(name);
    // A missing option yields the default; only an option that is present but not a decimal int32
    // raises.
    if (!v) return defaultValue;
    const auto n = ParseDecimalInt32(*v);
    if (!n) throw EUsageError("选项 " + name + " 需要整数：" + *v + " / option " + name + " needs a number.");
    return *n;
}

void TArgs::RefuseRest() const {
    if (!rest_.empty()) throw EUsageError("多余的参数 / unexpected argument: " + rest_.front());
}

std::string DatabaseFile() { return ProgramPath("qm.mdb"); }
std::string ConfigFile() { return ProgramPath("Korvex.ini"); }
std::string TemplatesFolder() { return ProgramPath("Templates"); }

std::unique_ptr<TQMDatabase> OpenDatabase(bool forWriting) {
    const std::string path = DatabaseFile();
    const TDatabaseSetting setting = ReadDatabaseSetting(ConfigFile());
    // The file must exist only for the SQLite engine; other engines still get the path through
    // DatabaseLocation but do not need it on disk.
    if (setting.Engine == TDatabaseEngine::deSQLite && !std::filesystem::exists(path))
        throw EKorvexError("程序目录下没有找到 qm.mdb：" + path);
    auto db = NewCountingDatabase(setting);
    db->Open(DatabaseLocation(setting, path));
    // A database opened only for reading is not asked to create a table, so a read-only store can
    // still be opened.
    if (forWriting) db->EnsureDetailTable();
    return db;
}

std::string LocalTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // strftime returns 0 when the result would not fit in 63 characters plus the terminator, or is
    // empty; both cases give "".
    return std::strftime(text, sizeof text, format, &local) ? text : "";
}

namespace {
bool gProgressShown = false;
}

void Progress(const std::string& text) {
    // When standard error is redirected, nothing is written and the flag stays false, so
    // EndProgress also writes nothing.
    if (!::isatty(STDERR_FILENO)) return;
    // "\r" goes back to the start of the line and ESC[K clears it, so each call overwrites the
    // previous text instead of appending.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    gProgressShown = true;
}

void EndProgress() {
    if (!gProgressShown) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    gProgressShown = false;
}

}  // namespace korvex::cli
