#pragma once
// The engine on a PostgreSQL server through libpq: Access SQL is translated
// to PostgreSQL's dialect (AccessSql.h) and run on one connection, its "?"
// parameters sent apart from the statement (PQexecParams).
//
// Several stations share one server. Every write transaction first takes one
// transaction-level advisory lock, so that transactions that recount the
// tallies or change the schema run one after another, as SQLite's write lock
// orders them; each statement inside then sees every transaction committed
// before. Texts compare without regard to letter case through the collation
// korvex_ci, created in the connection's schema on first connect.
#include <set>
#include <string>

#include "database/AccessSql.h"
#include "database/DbEngine.h"

struct pg_conn;
struct pg_result;

namespace korvex {

class TPostgresConnection : public TDbConnection {
public:
    // The advisory lock key of the write transactions ("KORVEX" in ASCII).
    static constexpr long long kWriteLockKey = 0x4B4F52564558LL;

    TPostgresConnection() = default;
    ~TPostgresConnection() override;
    TPostgresConnection(const TPostgresConnection&) = delete;
    TPostgresConnection& operator=(const TPostgresConnection&) = delete;

    // A libpq connection string ("host=... dbname=... user=..."); the
    // password comes from libpq's password file or environment.
    void Connect(const std::string& connection) override;
    void Disconnect() override;
    bool Connected() const override { return FConn != nullptr; }
    bool IsServer() const override { return true; }

    std::vector<std::string> TableNames() override;
    std::vector<std::string> ColumnNames(std::string_view table) override;
    std::size_t TextColumnLimit(std::string_view table, std::string_view column) override;

    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return FInTransaction; }

protected:
    std::int64_t ExecuteSql(std::string_view sql, const TDbParams& params) override;
    std::unique_ptr<TDbQuery> OpenSql(std::string_view sql, const TDbParams& params) override;
    void EachRowSql(std::string_view sql, const TDbParams& params, const TRowVisitor& visit) override;

private:
    pg_conn* Conn() const;
    TTranslatedSql Translate(std::string_view sql, const TDbParams& params);
    // Runs one statement of PostgreSQL's dialect; raises EDbError on failure.
    // The caller frees the result (PQclear).
    pg_result* Run(const std::string& sql, const TDbParams& params = {});
    TDbResult RunSelect(const std::string& sql, const TDbParams& params = {});
    void EnsureCollation();
    // The stored spelling of a table or column name, letter case aside.
    std::string ResolveName(const std::string& name);
    void ReadNames();

    pg_conn* FConn = nullptr;
    bool FInTransaction = false;
    // Table and column names of the schema as last read; names met that are
    // none of them (aliases, tables still to be created) until the next read.
    std::set<std::string> FNames;
    std::set<std::string> FUnknownNames;
    bool FNamesRead = false;
};

}  // namespace korvex
