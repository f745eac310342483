/*
 * Creates, tallies and migrates the counting database. NewDatabase and Tally follow the engine set
 * in Korvex.ini. NewDatabase builds either the local qm.mdb or a database on the server, with
 * optional candidate names read from a file. Tally prints each candidate's counts and the number
 * of committed ballots. MigrateDatabase copies the local qm.mdb to the PostgreSQL server named by
 * --to and prints the settings that each station needs.
 */
#include <cstdio>
#include <filesystem>

#include "CliSupport.h"
#include "Commands.h"
#include "database/DatabaseSetting.h"
#include "database/Migration.h"
#include "database/NewDatabase.h"
#include "database/uBallotDB.h"

namespace korvex::cli {

int NewDatabase(const std::vector<std::string>& args) {
    const TArgs a(args, {"--candidates"});
    a.RefuseRest();
    std::vector<std::string> names;
    // Without --candidates the database is created with zero candidates.
    if (const auto file = a.Value("--candidates"))
        for (std::string& name : ReadCandidateNamesFile(*file))
            if (!name.empty()) names.push_back(std::move(name));  // blank lines name no one
    const TDatabaseSetting setting = ReadDatabaseSetting(ConfigFile());
    // A PostgreSQL setting creates the database on the server and returns before any local file is
    // made.
    if (setting.Engine == TDatabaseEngine::dePostgreSQL) {
        CreateCountingDatabaseOnServer(setting.Connection, names);
        std::printf("已在数据库服务器上创建计票数据库 / created on the server（候选人 %zu 人）\n", names.size());
        return 0;
    }
    CreateCountingDatabase(DatabaseFile(), names);
    std::printf("已创建计票数据库 / created %s（候选人 %zu 人）\n", DatabaseFile().c_str(), names.size());
    return 0;
}

int Tally(const std::vector<std::string>& args) {
    TArgs(args, {}).RefuseRest();
    auto db = OpenDatabase(false);  // reading needs no write: a read-only database is tallied too
    // One row per candidate, in id order; the columns are printed in the same order as the
    // headings below.
    auto q = db->Conn().OpenQuery("select [id],[xm],[zc],[bzc],[qq],[nxr] from [abc] order by [id]");
    std::printf("%-6s %-16s %8s %8s %8s  %s\n", "序号", "姓名", "赞成", "反对", "弃权", "另选人");
    for (; !q->Eof(); q->Next())
        std::printf("%-6lld %-16s %8lld %8lld %8lld  %s\n", static_cast<long long>(q->AsInteger("id")),
                    q->AsText("xm").c_str(), static_cast<long long>(q->AsInteger("zc")),
                    static_cast<long long>(q->AsInteger("bzc")), static_cast<long long>(q->AsInteger("qq")),
                    q->AsBoolean("nxr") ? "是" : "否");
    std::printf("已入库选票 / ballots committed: %d\n", db->GetDetailCount());
    return 0;
}

int MigrateDatabase(const std::vector<std::string>& args) {
    const TArgs a(args, {"--to"});
    a.RefuseRest();
    const auto to = a.Value("--to");
    if (!to || to->empty()) throw EUsageError("需要 --to 数据库连接串 / --to CONNINFO is required.");
    // The connection string is checked before either database is opened, so a bad --to fails
    // without touching any data.
    CheckConnectionString(*to);
    const std::string path = DatabaseFile();
    if (!std::filesystem::exists(path)) throw EKorvexError("程序目录下没有找到 qm.mdb：" + path);
    // The source is always the local qm.mdb, opened directly, whatever engine Korvex.ini names.
    TQMDatabase source;
    source.Open(path);
    const auto target = NewCountingDatabase({TDatabaseEngine::dePostgreSQL, *to});
    target->Open(*to);
    const TMigrationSummary done = MigrateCountingDatabase(source, *target);
    // The closing lines print a [Database] section to paste into each station's Korvex.ini.
    std::printf("已迁移 / migrated: 候选人 %zu 人，选票 %zu 张，防重复记录 %zu 条；重新计票校验一致 / verified by recount\n"
                "各工作站在 Korvex.ini 中设置 / set on every station:\n[Database]\nEngine=PostgreSQL\nConnection=%s\n",
                done.Candidates, done.Ballots, done.GuardRows, to->c_str());
    return 0;
}

}  // namespace korvex::cli
