#pragma once
// Which counting database a station uses: section [Database] of "Korvex.ini".
//
//   [Database]
//   Engine=SQLite          the file qm.mdb in the program folder (the default)
//   Engine=PostgreSQL      a server shared by several stations
//   Connection=host=count.example port=5432 dbname=count user=station1 sslmode=verify-full
//
// Connection is a libpq connection string (key=value pairs or a postgresql://
// URI). A password is refused there: it comes from libpq's password file
// (~/.pgpass, or PGPASSFILE) or the PGPASSWORD environment variable, so that
// the configuration file never holds one. TLS is libpq's: sslmode, sslrootcert.
#include <memory>
#include <string>

namespace korvex {

class TQMDatabase;

enum class TDatabaseEngine { deSQLite, dePostgreSQL };

struct TDatabaseSetting {
    TDatabaseEngine Engine = TDatabaseEngine::deSQLite;
    std::string Connection;  // PostgreSQL only
};

// Raises EKorvexError with the operator message for an unknown engine, a
// PostgreSQL setting without a connection string, a malformed one or one
// holding a password. A missing file or section is the default.
TDatabaseSetting ReadDatabaseSetting(const std::string& configFile);

// A closed counting database object on the setting's engine.
std::unique_ptr<TQMDatabase> NewCountingDatabase(const TDatabaseSetting& setting);

// What TQMDatabase::Open takes: the file for SQLite, the connection string
// for PostgreSQL.
std::string DatabaseLocation(const TDatabaseSetting& setting, const std::string& sqliteFile);

// Raises when a libpq connection string cannot be read or holds a password.
void CheckConnectionString(const std::string& connection);

}  // namespace korvex
