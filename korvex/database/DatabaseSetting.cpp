/*
 * Reads the [Database] section of the configuration file into a TDatabaseSetting, checks a
 * PostgreSQL connection string with libpq's own parser, and from the setting builds a closed
 * counting database object and the location string that TQMDatabase::Open takes. Callers read the
 * setting first; the other two functions only branch on its Engine.
 */
#include "database/DatabaseSetting.h"

#include <libpq-fe.h>

#include "database/PostgresEngine.h"
#include "database/SqliteEngine.h"
#include "database/uBallotDB.h"
#include "model/Errors.h"
#include "model/TextUtil.h"
#include "templates/IniDocument.h"

namespace korvex {

void CheckConnectionString(const std::string& connection) {
    char* error = nullptr;
    // PQconninfoParse answers null on a malformed string, setting error to libpq's message, or
    // leaving it null when memory ran out, which is why the message falls back to a fixed text.
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    if (!options) {
        const std::string message = error ? std::string(TrimBlanks(error)) : "内存不足";
        PQfreemem(error);
        throw EKorvexError("数据库连接串无法读取：" + message);
    }
    bool password = false;
    // Only a password keyword with a non-empty value counts, so "password=" with nothing after it
    // is accepted.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) password = true;
    // The options are freed before the throw below so the refusal does not leak them.
    PQconninfoFree(options);
    if (password)
        throw EKorvexError("Korvex.ini 的 [Database] Connection 中不能写密码。请把密码放在 libpq 的密码文件"
                           "（~/.pgpass 或 PGPASSFILE 指向的文件）或环境变量 PGPASSWORD 中。");
}

TDatabaseSetting ReadDatabaseSetting(const std::string& configFile) {
    const TIniDocument ini = TIniDocument::LoadFileIfExists(configFile);
    const std::string engine(TrimBlanks(ini.ReadString("Database", "Engine", "SQLite")));
    TDatabaseSetting setting;
    // An empty Engine or SQLite, in any letter case, returns the default setting, whose Connection
    // stays empty.
    if (engine.empty() || SameText(engine, "SQLite")) return setting;
    if (!SameText(engine, "PostgreSQL"))
        throw EKorvexError("Korvex.ini 的 [Database] Engine 只能是 SQLite 或 PostgreSQL：" + engine);
    setting.Engine = TDatabaseEngine::dePostgreSQL;
    setting.Connection = std::string(TrimBlanks(ini.ReadString("Database", "Connection", "")));
    if (setting.Connection.empty())
        throw EKorvexError("Korvex.ini 的 [Database] 选用了 PostgreSQL，却没有给出 Connection（数据库连接串）。");
    // Runs after the empty check, so an absent Connection gets its own message instead of a parse
    // error.
    CheckConnectionString(setting.Connection);
    return setting;
}

std::unique_ptr<TQMDatabase> NewCountingDatabase(const TDatabaseSetting& setting) {
    if (setting.Engine == TDatabaseEngine::dePostgreSQL)
        return std::make_unique<TQMDatabase>(std::make_unique<TPostgresConnection>());
    return std::make_unique<TQMDatabase>();
}

std::string DatabaseLocation(const TDatabaseSetting& setting, const std::string& sqliteFile) {
    // For SQLite the stored Connection is ignored and the caller's file name is passed through.
    return setting.Engine == TDatabaseEngine::dePostgreSQL ? setting.Connection : sqliteFile;
}

}  // namespace korvex
