/*
 * Classifies engine error codes, turns field values into text, and gives TDbQuery its
 * case-insensitive field lookup and integer reading. SQLite codes are compared on their low byte,
 * while PostgreSQL states arrive already folded by PgErrorCode.
 */
#include "database/DbEngine.h"

#include <sqlite3.h>

#include <cstdio>

#include "model/TextUtil.h"

namespace korvex {

bool EDbError::IsUniqueViolation() const {
    // SQLite reports a duplicate key as one of two extended codes; PostgreSQL's SQLSTATE 23505 is
    // matched through the same encoding that stored it.
    return FEngineCode == SQLITE_CONSTRAINT_UNIQUE || FEngineCode == SQLITE_CONSTRAINT_PRIMARYKEY ||
           FEngineCode == PgErrorCode("23505");
}

// Masking with 0xFF reduces an extended SQLite code to its primary result code, so every variant
// of the condition matches.
bool EDbError::IsNotADatabase() const { return (FEngineCode & 0xFF) == SQLITE_NOTADB; }
bool EDbError::IsDamaged() const { return (FEngineCode & 0xFF) == SQLITE_CORRUPT; }
bool EDbError::IsLocked() const { return (FEngineCode & 0xFF) == SQLITE_BUSY; }  // another connection holds the lock
bool EDbError::IsReadOnly() const {
    return (FEngineCode & 0xFF) == SQLITE_READONLY;
}

bool DbIsNull(const TDbValue& value) { return std::holds_alternative<std::monostate>(value); }

std::string DbValueToText(const TDbValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value)) {
        char text[40];
        // %.15g drops trailing zeros, so 3.0 becomes "3" and 2.5 stays "2.5".
        std::snprintf(text, sizeof text, "%.15g", *d);
        return text;
    }
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return {};
}

bool TDbQuery::HasField(std::string_view name) const {
    for (const auto& column : FResult.Columns)
        if (SameText(column, name)) return true;
    return false;
}

// Looks up the current row; a read past the last row or an unknown name raises EDbError with code
// 0, marking it as not the engine's.
const TDbValue& TDbQuery::Field(std::string_view name) const {
    if (Eof()) throw EDbError("没有当前记录。", 0);
    for (std::size_t i = 0; i < FResult.Columns.size(); ++i)
        if (SameText(FResult.Columns[i], name)) return FResult.Rows[FRow][i];
    throw EDbError("字段不存在：" + std::string(name), 0);
}

std::int64_t TDbQuery::AsInteger(std::string_view name) const {
    const TDbValue& value = Field(name);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    // A real is cast, truncating toward zero: 2.9 reads as 2 and -2.9 as -2.
    if (const auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<std::string>(&value)) {
        // Text is read as a decimal 32-bit integer; anything else, including an empty text,
        // raises.
        if (auto parsed = ParseDecimalInt32(*s)) return *parsed;
        throw EDbError("字段 " + std::string(name) + " 不是整数：" + *s, 0);
    }
    return 0;
}

}  // namespace korvex
