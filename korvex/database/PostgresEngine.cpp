/*
 * Implements the database connection over libpq. Each Access-dialect statement is translated, its
 * parameter count checked, and then run by Run, which sends the values as text apart from the SQL
 * and turns a failed result into EDbError with a code built from the SQLSTATE. ValueAt copies each
 * result cell into an integer, real, text or null, chosen by the column's type number. Table and
 * column names resolve, letter case aside, against a cached catalog read that is dropped after
 * schema statements and rollbacks. Connect prepares each session, and each transaction first takes
 * one advisory lock.
 */
#include "database/PostgresEngine.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

#include "model/TextUtil.h"

namespace korvex {
namespace {

// Type numbers of the results read as integers or reals (pg_type.oid).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

// Connect installs this as the notice processor, so server notices are discarded instead of being
// printed by libpq.
void IgnoreNotice(void*, const char*) {}

// A null message becomes an empty string, which callers replace with their own fallback text.
std::string Trimmed(const char* text) { return text ? std::string(TrimBlanks(text)) : std::string(); }

// Owns one result.
struct TResult {
    PGresult* R;
    explicit TResult(PGresult* r) : R(r) {}
    // Freeing in the destructor releases the result even when copying rows out of it throws.
    ~TResult() { PQclear(R); }
    TResult(const TResult&) = delete;
    TResult& operator=(const TResult&) = delete;
};

TDbValue ValueAt(const PGresult* r, int row, int column) {
    if (PQgetisnull(r, row, column)) return std::monostate{};
    const char* text = PQgetvalue(r, row, column);
    switch (PQftype(r, column)) {
        // Results arrive in text format, so a boolean is "t" or "f" and becomes 1 or 0.
        case kBool: return std::int64_t{text[0] == 't' ? 1 : 0};
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid: return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
        case kFloat4:
        case kFloat8: return std::strtod(text, nullptr);
        case kNumeric: {
            const std::string s = text;
            // A numeric with no point or exponent stays an integer, so "42" becomes int64 42 while
            // "4.5" or "1e3" becomes a double.
            if (s.find_first_of(".eE") == std::string::npos) return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
            return std::strtod(text, nullptr);
        }
        // Every other type, dates included, is returned as its text. The length comes from the
        // result rather than from a terminating zero.
        default: return std::string(text, static_cast<std::size_t>(PQgetlength(r, row, column)));
    }
}

std::string ParameterText(const TDbValue& value) {
    if (const auto* d = std::get_if<double>(&value)) {
        char text[40];
        // Seventeen significant digits let a double survive the trip through text: 0.1 is sent as
        // 0.10000000000000001, not as a rounded six-digit form.
        std::snprintf(text, sizeof text, "%.17g", *d);
        return text;
    }
    return DbValueToText(value);
}

bool StartsWithWord(std::string_view sql, std::string_view word) {
    // Only the first word.size() characters after leading blanks are compared, letter case
    // ignored, so " CREATE table" matches "create".
    const std::string head = AsciiUpper(TrimBlanks(sql).substr(0, word.size()));
    return head == AsciiUpper(word);
}

// The schema's tables, found by a name compared without regard to letter case
// (the exact spelling first).
const char* const kTableOid =
    "(select oid from pg_class where relnamespace=to_regnamespace(current_schema()) and relkind in ('r','p','v') "
    "and lower(relname)=lower($1) order by (relname=$1) desc limit 1)";

}  // namespace

TPostgresConnection::~TPostgresConnection() { Disconnect(); }

void TPostgresConnection::Connect(const std::string& connection) {
    // Any earlier connection is dropped first, together with its transaction flag and name caches.
    Disconnect();
    PGconn* conn = PQconnectdb(connection.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string message = Trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        throw EDbError(message.empty() ? "无法连接数据库服务器。" : message, PgErrorCode("08001"));
    }
    FConn = conn;
    PQsetNoticeProcessor(FConn, IgnoreNotice, nullptr);
    try {
        // UTF8 makes every text sent and received UTF-8, whatever the server's default.
        if (PQsetClientEncoding(FConn, "UTF8") != 0) throw EDbError(Trimmed(PQerrorMessage(FConn)), 0);
        // ISO dates ("yyyy-mm-dd hh:nn:ss"); a station that stalls inside a
        // transaction loses it instead of holding the write lock for ever.
        PQclear(Run("set datestyle to 'ISO, YMD'"));
        PQclear(Run("set idle_in_transaction_session_timeout to '60s'"));
        // A statement that waits more than 30 s for a lock fails instead of waiting. This includes
        // the advisory lock taken in BeginTrans.
        PQclear(Run("set lock_timeout to '30s'"));
        EnsureCollation();
    } catch (...) {
        // A failure in any setup step disconnects, so Connected stays false rather than leaving a
        // half-prepared session.
        Disconnect();
        throw;
    }
}

void TPostgresConnection::EnsureCollation() {
    const char* const exists =
        "select count(*) from pg_collation where collname='korvex_ci' and "
        "collnamespace=to_regnamespace(current_schema())";
    // count(*) is int8, so ValueAt yields int64, as std::get requires. When the collation exists,
    // no transaction is opened.
    if (std::get<std::int64_t>(RunSelect(exists).Rows.at(0).at(0)) > 0) return;
    // Created under the write lock: two stations connecting to a new database
    // at once would otherwise both try.
    BeginTrans();
    try {
        // "if not exists" is still needed: a station that found no collation may reach this point
        // after another station has created it under the lock.
        PQclear(Run("create collation if not exists korvex_ci "
                    "(provider = icu, locale = 'und-u-ks-level2', deterministic = false)"));
        CommitTrans();
    } catch (...) {
        // CommitTrans clears the flag before it runs commit, so after a failed commit nothing is
        // rolled back here.
        if (FInTransaction) RollbackTrans();
        throw;
    }
}

void TPostgresConnection::Disconnect() {
    if (!FConn) return;
    PQfinish(FConn);
    FConn = nullptr;
    FInTransaction = false;
    FNamesRead = false;
    FNames.clear();
    FUnknownNames.clear();
}

PGconn* TPostgresConnection::Conn() const {
    if (!FConn) throw EDbError("数据库连接未打开。", 0);
    return FConn;
}

PGresult* TPostgresConnection::Run(const std::string& sql, const TDbParams& params) {
    PGconn* conn = Conn();
    std::vector<std::string> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const TDbValue& p : params) texts.push_back(ParameterText(p));
    // The values are built only after every text is in place, so their c_str pointers stay valid.
    // A null parameter is sent as a null pointer.
    for (std::size_t i = 0; i < params.size(); ++i) values.push_back(DbIsNull(params[i]) ? nullptr : texts[i].c_str());
    // No parameter types are given, so the server infers them. Result format 0 asks for text,
    // which ValueAt parses.
    PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                               nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
    std::string message = status == PGRES_EMPTY_QUERY ? "查询语句为空。" : Trimmed(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    // The primary message field is preferred; the connection's own message covers failures that
    // carry no result fields.
    if (message.empty()) message = Trimmed(PQerrorMessage(conn));
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const int code = state ? PgErrorCode(state) : 0;  // the field lives in the result
    PQclear(r);
    throw EDbError(message, code);
}

TDbResult TPostgresConnection::RunSelect(const std::string& sql, const TDbParams& params) {
    // TResult frees the PGresult once its cells are copied, or when copying throws.
    TResult r(Run(sql, params));
    TDbResult result;
    const int columns = PQnfields(r.R);
    for (int c = 0; c < columns; ++c) result.Columns.emplace_back(PQfname(r.R, c));
    const int rows = PQntuples(r.R);
    result.Rows.reserve(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        std::vector<TDbValue> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) values.push_back(ValueAt(r.R, row, c));
        result.Rows.push_back(std::move(values));
    }
    return result;
}

void TPostgresConnection::ReadNames() {
    FNames.clear();
    const TDbResult r = RunSelect(
        "select c.relname,a.attname from pg_class c left join pg_attribute a on a.attrelid=c.oid and a.attnum>0 "
        "and not a.attisdropped where c.relnamespace=to_regnamespace(current_schema()) and c.relkind in ('r','p','v')");
    for (const auto& row : r.Rows) {
        FNames.insert(DbValueToText(row[0]));
        if (!DbIsNull(row[1])) FNames.insert(DbValueToText(row[1]));
    }
    FNamesRead = true;
}

// A name already cached as known or unknown returns at once. Otherwise the catalog is reread and
// the exact name is looked up, then a case-insensitive match. For example, "ABC" when table abc
// exists triggers one reread and returns "abc".
std::string TPostgresConnection::ResolveName(const std::string& name) {
    if (FNamesRead && FNames.count(name)) return name;
    if (FUnknownNames.count(name)) return name;
    ReadNames();
    if (FNames.count(name)) return name;
    for (const std::string& known : FNames)
        if (SameText(known, name)) return known;
    // Remembering the miss keeps repeated aliases from rereading the catalog on every statement.
    FUnknownNames.insert(name);  // an alias, or a table or column still to be created
    return name;
}

TTranslatedSql TPostgresConnection::Translate(std::string_view sql, const TDbParams& params) {
    TTranslatedSql translated =
        TranslateAccessSql(sql, TSqlDialect::Postgres, [this](const std::string& name) { return ResolveName(name); });
    RefuseAccessWildcards(translated, params, 0);
    // The marks are counted in the translated text, so a mismatch is refused before anything
    // reaches the server.
    if (translated.ParameterCount != params.size())
        throw EDbError(Format("语句有 %zu 个参数，却给出了 %zu 个值。", translated.ParameterCount, params.size()), 0);
    // Names change with the schema: read them again after this connection changes it.
    if (StartsWithWord(sql, "create") || StartsWithWord(sql, "alter") || StartsWithWord(sql, "drop")) {
        FNamesRead = false;
        FUnknownNames.clear();
    }
    return translated;
}

std::int64_t TPostgresConnection::ExecuteSql(std::string_view sql, const TDbParams& params) {
    const TTranslatedSql translated = Translate(sql, params);
    // A select into a workbook runs as a query. Its rows go to the workbook writer and their count
    // is returned.
    if (translated.Workbook) {
        IWorkbookWriter* writer = WorkbookWriter();
        if (!writer) throw EDbError("没有可用的Excel工作簿输出。", 0);
        const TDbResult result = RunSelect(translated.Sql, params);
        writer->WriteSheet(translated.Workbook->Path, translated.Workbook->Sheet, result.Columns, result.Rows);
        return static_cast<std::int64_t>(result.Rows.size());
    }
    TResult r(Run(translated.Sql, params));
    const char* changed = PQcmdTuples(r.R);
    // PQcmdTuples gives an empty string for commands without a row count, such as create table,
    // and those return 0.
    return changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
}

std::unique_ptr<TDbQuery> TPostgresConnection::OpenSql(std::string_view sql, const TDbParams& params) {
    const TTranslatedSql translated = Translate(sql, params);
    if (translated.Workbook) throw EDbError("select … into 语句不返回记录。", 0);
    return std::make_unique<TDbQuery>(RunSelect(translated.Sql, params));
}

void TPostgresConnection::EachRowSql(std::string_view sql, const TDbParams& params, const TRowVisitor& visit) {
    const TTranslatedSql translated = Translate(sql, params);
    if (translated.Workbook) throw EDbError("select … into 语句不返回记录。", 0);
    TResult r(Run(translated.Sql, params));
    const int columns = PQnfields(r.R);
    // One row vector is reused for every row, so a visitor that keeps a row must copy it.
    std::vector<TDbValue> row(static_cast<std::size_t>(columns));
    for (int k = 0, rows = PQntuples(r.R); k < rows; ++k) {
        for (int c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = ValueAt(r.R, k, c);
        visit(row);
    }
}

std::vector<std::string> TPostgresConnection::TableNames() {
    const TDbResult r = RunSelect(
        "select relname from pg_class where relnamespace=to_regnamespace(current_schema()) and relkind in ('r','p') "
        "order by oid");
    std::vector<std::string> names;
    for (const auto& row : r.Rows) names.push_back(DbValueToText(row[0]));
    return names;
}

std::vector<std::string> TPostgresConnection::ColumnNames(std::string_view table) {
    const TDbResult r = RunSelect(std::string("select attname from pg_attribute where attrelid=") + kTableOid +
                                      " and attnum>0 and not attisdropped order by attnum",
                                  {std::string(table)});
    std::vector<std::string> names;
    for (const auto& row : r.Rows) names.push_back(DbValueToText(row[0]));
    return names;
}

std::size_t TPostgresConnection::TextColumnLimit(std::string_view table, std::string_view column) {
    // A varchar(n) column keeps n + 4 as its type modifier; text has no limit.
    const TDbResult r = RunSelect(std::string("select atttypmod from pg_attribute where attrelid=") + kTableOid +
                                      " and attnum>0 and not attisdropped and lower(attname)=lower($2) "
                                      "and atttypid='varchar'::regtype order by (attname=$2) desc limit 1",
                                  {std::string(table), std::string(column)});
    if (r.Rows.empty()) return 0;
    const std::int64_t modifier = std::get<std::int64_t>(r.Rows[0][0]);
    // For example, varchar(30) stores modifier 34 and gives 30. A text column, or no matching
    // varchar column, gives 0, meaning unlimited.
    return modifier > 4 ? static_cast<std::size_t>(modifier - 4) : 0;
}

void TPostgresConnection::BeginTrans() {
    // Nested transactions are refused.
    if (FInTransaction) throw EDbError("事务已经开始。", 0);
    PQclear(Run("begin"));
    FInTransaction = true;
    try {
        // The lock ends with the transaction, by commit or rollback, so write transactions from
        // all stations run one after another. If taking it fails, the begun transaction is rolled
        // back before the error propagates.
        PQclear(Run("select pg_advisory_xact_lock(" + std::to_string(kWriteLockKey) + ")"));
    } catch (...) {
        RollbackTrans();
        throw;
    }
}

void TPostgresConnection::CommitTrans() {
    if (!FInTransaction) throw EDbError("没有正在进行的事务。", 0);
    // The flag is cleared before commit runs, so a failing commit leaves no transaction marked
    // open.
    FInTransaction = false;
    TResult r(Run("commit"));
    // The server answers a commit of a transaction that failed with a roll back.
    if (std::string_view(PQcmdStatus(r.R)) != "COMMIT") throw EDbError("事务已经失败并回滚。", PgErrorCode("25P02"));
}

void TPostgresConnection::RollbackTrans() {
    if (!FInTransaction) throw EDbError("没有正在进行的事务。", 0);
    // The flag is cleared before the rollback statement, so even a failed rollback leaves no
    // transaction marked open.
    FInTransaction = false;
    // Names this transaction created may be gone again.
    FNamesRead = false;
    FUnknownNames.clear();
    PQclear(Run("rollback"));
}

}  // namespace korvex
