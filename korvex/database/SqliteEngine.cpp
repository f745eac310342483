#include "database/SqliteEngine.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>

#include "database/AccessSql.h"
#include "model/TextUtil.h"

namespace korvex {
namespace {

// Now(): the local time as "yyyy-mm-dd hh:nn:ss".
void NowFunction(sqlite3_context* context, int, sqlite3_value**) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared one, so concurrent calls do not
    // overwrite each other.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // SQLITE_TRANSIENT makes SQLite copy the text, because the local buffer ends with this call.
    sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

// Owns one prepared statement.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, std::size_t& consumed) {
        const char* tail = nullptr;
        FRc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &FStmt, &tail);
        // consumed is how many bytes the first statement used. Run refuses the call when anything
        // but blanks follows, so "select 1; select 2" fails.
        consumed = tail ? static_cast<std::size_t>(tail - sql.c_str()) : sql.size();
    }
    // sqlite3_finalize accepts a null statement, so a failed or empty prepare is released without
    // a check.
    ~Statement() { sqlite3_finalize(FStmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int PrepareResult() const { return FRc; }
    sqlite3_stmt* Get() const { return FStmt; }

private:
    sqlite3_stmt* FStmt = nullptr;
    int FRc;
};

// Binds the values to the statement's "?" marks; a mark without a value, a
// value without a mark or a named parameter is refused.
void Bind(sqlite3* db, sqlite3_stmt* stmt, const TDbParams& params) {
    const int count = sqlite3_bind_parameter_count(stmt);
    // A mismatch in either direction is refused before any value is bound.
    if (count != static_cast<int>(params.size()))
        throw EDbError(Format("语句有 %d 个参数，却给出了 %zu 个值。", count, params.size()), SQLITE_RANGE);
    for (int i = 1; i <= count; ++i) {
        // Only anonymous "?" marks have no name. Named forms (":a", "@a", "$a") and numbered
        // "?NNN" marks all report a name and are refused.
        if (sqlite3_bind_parameter_name(stmt, i) != nullptr)
            throw EDbError(std::string("只支持 ? 参数：") + sqlite3_bind_parameter_name(stmt, i), SQLITE_MISUSE);
        const TDbValue& value = params[static_cast<std::size_t>(i - 1)];
        int rc;
        if (const auto* n = std::get_if<std::int64_t>(&value)) rc = sqlite3_bind_int64(stmt, i, *n);
        else if (const auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(stmt, i, *d);
        else if (const auto* t = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text64(stmt, i, t->data(), t->size(), SQLITE_STATIC, SQLITE_UTF8);
        else rc = sqlite3_bind_null(stmt, i);
        if (rc != SQLITE_OK) throw EDbError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    }
}

// The default branch covers both text and blob cells and returns them as strings. The byte count
// is read after the text, so it matches the text form.
TDbValue ColumnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL: return std::monostate{};
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        }
    }
}

}  // namespace

TSqliteConnection::~TSqliteConnection() { Disconnect(); }

// The open flags exclude create, so a missing file fails instead of becoming an empty database.
void TSqliteConnection::Connect(const std::string& fileName) { OpenFile(fileName, SQLITE_OPEN_READWRITE); }

void TSqliteConnection::CreateDatabase(const std::string& fileName) {
    std::error_code ec;
    // An existing file is refused, so CreateDatabase never overwrites one. An error while checking
    // counts as not existing.
    if (std::filesystem::exists(fileName, ec)) throw EDbError(Format("文件已存在：%s", fileName.c_str()), 0);
    OpenFile(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void TSqliteConnection::OpenFile(const std::string& fileName, int flags) {
    Disconnect();
    sqlite3* db = nullptr;
    // With NOMUTEX, SQLite does no locking of its own for this connection, so it must not be used
    // from two threads at once.
    const int rc = sqlite3_open_v2(fileName.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // db can be null when allocation failed. sqlite3_close accepts null.
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw EDbError(message, rc);
    }
    FDb = db;
    sqlite3_extended_result_codes(FDb, 1);
    // Another program's write lock is waited on for up to kBusyTimeoutMs before a statement fails
    // as busy.
    sqlite3_busy_timeout(FDb, kBusyTimeoutMs);
    // SQLite matches function names regardless of letter case, so now() and Now() in translated
    // SQL both call NowFunction.
    sqlite3_create_function(FDb, "now", 0, SQLITE_UTF8, nullptr, NowFunction, nullptr, nullptr);
    try {
        // Reading the schema proves the file is an SQLite database.
        RunSelect("select count(*) from sqlite_master");
        Execute("pragma journal_mode=delete");
        Execute("pragma synchronous=full");
        Execute("pragma foreign_keys=off");
    } catch (...) {
        Disconnect();
        throw;
    }
}

void TSqliteConnection::Disconnect() {
    if (!FDb) return;
    // sqlite3_close_v2 defers the actual close while statements remain unfinalized.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    FInTransaction = false;
}

sqlite3* TSqliteConnection::Db() const {
    if (!FDb) throw EDbError("数据库连接未打开。", SQLITE_MISUSE);
    return FDb;
}

void TSqliteConnection::Raise() const { throw EDbError(sqlite3_errmsg(FDb), sqlite3_extended_errcode(FDb)); }

std::vector<std::string> TSqliteConnection::Run(const std::string& sql, const TDbParams& params,
                                                const TRowVisitor& visit) {
    sqlite3* db = Db();
    std::size_t consumed = 0;
    Statement stmt(db, sql, consumed);
    if (stmt.PrepareResult() != SQLITE_OK) Raise();
    // A successful prepare yields no statement for text that is empty or only comments.
    if (!stmt.Get()) throw EDbError("查询语句为空。", SQLITE_MISUSE);
    if (!TrimBlanks(std::string_view(sql).substr(consumed)).empty())
        throw EDbError("一次只能执行一条语句。", SQLITE_MISUSE);
    Bind(db, stmt.Get(), params);
    std::vector<std::string> columns;
    const int count = sqlite3_column_count(stmt.Get());
    for (int i = 0; i < count; ++i) columns.emplace_back(sqlite3_column_name(stmt.Get(), i));
    // The row vector is reused for each step, so visitors must copy what they keep.
    std::vector<TDbValue> row(static_cast<std::size_t>(count));
    for (;;) {
        const int rc = sqlite3_step(stmt.Get());
        if (rc == SQLITE_DONE) break;
        // Any result besides a row or done, such as busy or a constraint failure, raises.
        // Statement's destructor still finalizes.
        if (rc != SQLITE_ROW) Raise();
        for (int i = 0; i < count; ++i) row[static_cast<std::size_t>(i)] = ColumnValue(stmt.Get(), i);
        visit(row);
    }
    return columns;
}

TDbResult TSqliteConnection::RunSelect(const std::string& sql, const TDbParams& params) {
    TDbResult result;
    // Each visited row is copied, because Run overwrites the same vector for the next step.
    result.Columns = Run(sql, params, [&](const std::vector<TDbValue>& row) { result.Rows.push_back(row); });
    return result;
}

void TSqliteConnection::EachRowSql(std::string_view sql, const TDbParams& params, const TRowVisitor& visit) {
    const TTranslatedSql translated = TranslateAccessSql(sql);
    if (translated.Workbook) throw EDbError("select … into 语句不返回记录。", SQLITE_MISUSE);
    RefuseAccessWildcards(translated, params, SQLITE_MISUSE);
    Run(translated.Sql, params, visit);
}

std::int64_t TSqliteConnection::ExecuteSql(std::string_view sql, const TDbParams& params) {
    const TTranslatedSql translated = TranslateAccessSql(sql);
    RefuseAccessWildcards(translated, params, SQLITE_MISUSE);
    // Every statement runs through RunSelect, so a select into a workbook has its rows collected.
    TDbResult result = RunSelect(translated.Sql, params);
    if (translated.Workbook) {
        IWorkbookWriter* writer = WorkbookWriter();
        if (!writer) throw EDbError("没有可用的Excel工作簿输出。", 0);
        writer->WriteSheet(translated.Workbook->Path, translated.Workbook->Sheet, result.Columns, result.Rows);
        return static_cast<std::int64_t>(result.Rows.size());
    }
    // For an insert, update or delete, this is the number of rows it changed.
    return sqlite3_changes64(FDb);
}

std::unique_ptr<TDbQuery> TSqliteConnection::OpenSql(std::string_view sql, const TDbParams& params) {
    const TTranslatedSql translated = TranslateAccessSql(sql);
    if (translated.Workbook) throw EDbError("select … into 语句不返回记录。", SQLITE_MISUSE);
    RefuseAccessWildcards(translated, params, SQLITE_MISUSE);
    return std::make_unique<TDbQuery>(RunSelect(translated.Sql, params));
}

std::vector<std::string> TSqliteConnection::TableNames() {
    const TDbResult r =
        RunSelect("select name from sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\'");
    std::vector<std::string> names;
    for (const auto& row : r.Rows) names.push_back(DbValueToText(row[0]));
    return names;
}

std::vector<std::string> TSqliteConnection::ColumnNames(std::string_view table) {
    // An unknown table yields no rows, so the list is empty.
    const TDbResult r = RunSelect("select name from pragma_table_info(?)", {std::string(table)});
    std::vector<std::string> names;
    for (const auto& row : r.Rows) names.push_back(DbValueToText(row[0]));
    return names;
}

std::size_t TSqliteConnection::TextColumnLimit(std::string_view table, std::string_view column) {
    // The declared type as the translation wrote it: "text(n)" for a limited
    // column (the limit is its check constraint), "text" for an unlimited one.
    const TDbResult r = RunSelect("select name,type from pragma_table_info(?)", {std::string(table)});
    for (const auto& row : r.Rows) {
        if (!SameText(DbValueToText(row[0]), column)) continue;
        const std::string type = AsciiUpper(TrimBlanks(DbValueToText(row[1])));
        // For example, "text(30)" becomes "TEXT(30)". A type that is not text(n), such as "text"
        // or "long", gives 0, meaning unlimited.
        if (type.rfind("TEXT(", 0) != 0 || type.back() != ')') return 0;
        // The digits between "TEXT(" and the closing parenthesis are parsed. A non-number or a
        // non-positive value gives 0.
        const auto size = ParseDecimalInt32(type.substr(5, type.size() - 6));
        return size && *size > 0 ? static_cast<std::size_t>(*size) : 0;
    }
    return 0;
}

void TSqliteConnection::BeginTrans() {
    // SQLite's autocommit state is checked too, so a transaction begun by plain SQL also counts as
    // started.
    if (FInTransaction || !sqlite3_get_autocommit(Db())) throw EDbError("事务已经开始。", SQLITE_MISUSE);
    // Immediate: the write lock is taken (or waited for) now, so that two
    // programs never meet in a lock upgrade that one of them must lose.
    RunSelect("begin immediate");
    // The flag is set only after begin succeeded.
    FInTransaction = true;
}

void TSqliteConnection::CommitTrans() {
    if (!FInTransaction) throw EDbError("没有正在进行的事务。", SQLITE_MISUSE);
    RunSelect("commit");
    // The flag clears only after commit succeeds, so a failed commit, such as one that stayed
    // busy, leaves the transaction open for rollback.
    FInTransaction = false;
}

void TSqliteConnection::RollbackTrans() {
    if (!FInTransaction) throw EDbError("没有正在进行的事务。", SQLITE_MISUSE);
    FInTransaction = false;
    // The engine may already have rolled back on its own (disk full, I/O error).
    if (!sqlite3_get_autocommit(Db())) RunSelect("rollback");
}

bool TSqliteConnection::InTransaction() const { return FInTransaction; }

}  // namespace korvex
