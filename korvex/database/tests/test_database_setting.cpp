// [Database] of Korvex.ini: which engine, which server, and no passwords.
#include <gtest/gtest.h>

#include "../../model/tests/TempFolder.h"
#include "database/DatabaseSetting.h"
#include "model/Errors.h"

using namespace korvex;

namespace {

// Each case is written as Korvex.ini and read back. An accepted case must give exactly the
// expected engine and connection. The engine name is matched after trimming and regardless of
// case, so "sqlite", " PostgreSQL " and "postgresql" are all accepted.
TEST(DatabaseSettingTest, EngineAndConnectionOrTheOperatorsMessage) {
    const struct {
        const char* ini;
        TDatabaseEngine engine;
        const char* connection;
        const char* error;  // the start of the message; empty when accepted
    } cases[] = {
        {"", TDatabaseEngine::deSQLite, "", ""},
        {"[OCR]\r\nCommand=x\r\n", TDatabaseEngine::deSQLite, "", ""},
        {"[Database]\r\nEngine=sqlite\r\n", TDatabaseEngine::deSQLite, "", ""},
        {"[Database]\r\nEngine= PostgreSQL \r\nConnection=host=db.local dbname=count sslmode=verify-full\r\n",
         TDatabaseEngine::dePostgreSQL, "host=db.local dbname=count sslmode=verify-full", ""},
        {"[Database]\r\nEngine=postgresql\r\nConnection=postgresql://station@db.local/count?sslmode=require\r\n",
         TDatabaseEngine::dePostgreSQL, "postgresql://station@db.local/count?sslmode=require", ""},
        {"[Database]\r\nEngine=PostgreSQL\r\n", TDatabaseEngine::deSQLite, "", "Korvex.ini 的 [Database] 选用了 PostgreSQL，却没有给出 Connection"},
        {"[Database]\r\nEngine=PostgreSQL\r\nConnection=host=db password=secret\r\n", TDatabaseEngine::deSQLite, "",
         "Korvex.ini 的 [Database] Connection 中不能写密码"},
        {"[Database]\r\nEngine=PostgreSQL\r\nConnection=postgresql://station:secret@db/count\r\n", TDatabaseEngine::deSQLite,
         "", "Korvex.ini 的 [Database] Connection 中不能写密码"},
        {"[Database]\r\nEngine=PostgreSQL\r\nConnection=host=db dbname\r\n", TDatabaseEngine::deSQLite, "",
         "数据库连接串无法读取："},
        {"[Database]\r\nEngine=PostgreSQL\r\nConnection=host=db colour=blue\r\n", TDatabaseEngine::deSQLite, "",
         "数据库连接串无法读取："},
        {"[Database]\r\nEngine=Access\r\n", TDatabaseEngine::deSQLite, "", "Korvex.ini 的 [Database] Engine 只能是 SQLite 或 PostgreSQL：Access"},
    };
    TempFolder folder;
    // Every case writes the same file name, so each case replaces the file left by the one before
    // it.
    for (const auto& c : cases) {
        const std::string ini = folder.Write("Korvex.ini", c.ini);
        std::string error;
        TDatabaseSetting setting;
        try {
            setting = ReadDatabaseSetting(ini);
        } catch (const EKorvexError& e) {
            error = e.what();
        }
        // A rejected case checks only that the message starts with the expected text: rfind with
        // position 0 returns 0 only for a prefix. It also checks that the password never appears
        // in the message.
        if (*c.error) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.ini << " gave: " << error;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "the password is never shown";
            continue;
        }
        EXPECT_EQ(error, "") << c.ini;
        EXPECT_EQ(setting.Engine, c.engine) << c.ini;
        EXPECT_EQ(setting.Connection, c.connection) << c.ini;
        // With an empty connection, the location falls back to the given file path, "/p/qm.mdb".
        // Otherwise the location is the connection string itself.
        EXPECT_EQ(DatabaseLocation(setting, "/p/qm.mdb"), *c.connection ? c.connection : "/p/qm.mdb");
    }
    // A missing ini file is not an error. It reads as the default SQLite engine.
    EXPECT_EQ(ReadDatabaseSetting(folder.File("missing.ini")).Engine, TDatabaseEngine::deSQLite);
}

}  // namespace
