#pragma once
// The two engines the database tests run on: SQLite files in a temporary
// folder, and databases of their own on one throwaway PostgreSQL server per
// test program (PgTestServer.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../model/tests/TempFolder.h"
#include "PgTestServer.h"
#include "database/NewDatabase.h"
#include "database/PostgresEngine.h"
#include "database/SqliteEngine.h"

namespace korvex::testing {

enum class TEngine { SQLite, PostgreSQL };

inline auto AllEngines() { return ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL); }
inline std::string EngineName(const ::testing::TestParamInfo<TEngine>& info) {
    return info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
}

inline std::unique_ptr<TDbConnection> NewConnection(TEngine engine) {
    if (engine == TEngine::SQLite) return std::make_unique<TSqliteConnection>();
    return std::make_unique<TPostgresConnection>();
}

// Where a new database of the engine lives: a file path (not yet created) or
// the connection string of a new, empty server database.
inline std::string NewLocation(TEngine engine, const TempFolder& folder, const std::string& file = "qm.mdb") {
    if (engine == TEngine::SQLite) return folder.File(file);
    return PgTestServer::Shared().NewDatabase();
}

// A new empty database, connected.
inline std::unique_ptr<TDbConnection> NewEmptyDatabase(TEngine engine, const TempFolder& folder) {
    auto conn = NewConnection(engine);
    const std::string location = NewLocation(engine, folder, "t.db");
    if (engine == TEngine::SQLite) static_cast<TSqliteConnection&>(*conn).CreateDatabase(location);
    else conn->Connect(location);
    return conn;
}

// A counting database with the candidate table at location.
inline void CreateCounting(TEngine engine, const std::string& location, const std::vector<std::string>& names) {
    if (engine == TEngine::SQLite) CreateCountingDatabase(location, names);
    else CreateCountingDatabaseOnServer(location, names);
}

}  // namespace korvex::testing
