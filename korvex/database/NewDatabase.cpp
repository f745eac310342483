/*
 * Builds the candidate table [abc] of a new counting database, either in a new SQLite file or in
 * an existing server database, and reads candidate names from a text file. Both creators open
 * their own connection and pass it to CreateCandidateTable, which checks each name and inserts it
 * inside one transaction. The file variant also removes any file it created when anything throws.
 */
#include "database/NewDatabase.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "database/DbTransaction.h"
#include "database/PostgresEngine.h"
#include "database/SqliteEngine.h"
#include "model/NameText.h"
#include "model/TextUtil.h"

namespace korvex {

void CreateEmptyCandidateTable(TDbConnection& conn) {
    conn.Execute("create table [abc] ([id] long not null,[xm] text(30),[zc] long,[bzc] long,[qq] long,[nxr] bit)");
    conn.Execute("create unique index [PK_abc] on [abc] ([id])");
}

void CreateCandidateTable(TDbConnection& conn, const std::vector<std::string>& candidateNames) {
    TTransaction create(conn);
    const auto tables = conn.TableNames();
    if (std::any_of(tables.begin(), tables.end(), [](const std::string& t) { return SameText(t, "abc"); }))
        throw EKorvexError("数据库中已经有候选人表 [abc]。");
    CreateEmptyCandidateTable(conn);
    // Ids count only accepted names, because blank names are skipped before the increment: names
    // "A", "", "B" get ids 1 and 2.
    int id = 0;
    for (const auto& raw : candidateNames) {
        const std::string name = TrimName(raw);
        if (name.empty()) continue;
        if (HasForbiddenNameCharacter(name))
            throw EKorvexError("候选人姓名不能包含换行符或控制字符：" + VisibleName(name));
        if (name.find(']') != std::string::npos) throw EKorvexError("候选人姓名不能包含字符 ]：" + name);
        if (IsDetailColumnName(name))
            throw EKorvexError("候选人姓名“" + name + "”与计票明细表的列名相同，不能使用。");
        // This query sees the rows already inserted in this transaction, so a name is refused when
        // its second copy arrives.
        if (conn.OpenQuery("select count(*) as cnt from [abc] where [xm]=?", {name})->AsInteger("cnt") > 0)
            throw EKorvexError("候选人姓名不能重复：" + name);
        conn.Execute("insert into [abc] ([id],[xm],[zc],[bzc],[qq],[nxr]) values (?,?,0,0,0,False)",
                     {std::int64_t{++id}, name});
    }
    create.Commit();
}

void CreateCountingDatabase(const std::string& fileName, const std::vector<std::string>& candidateNames) {
    bool created = false;
    try {
        TSqliteConnection conn;
        conn.CreateDatabase(fileName);
        created = true;
        CreateCandidateTable(conn, candidateNames);
    } catch (...) {
        std::error_code ec;
        // Only a file this call made is removed. When CreateDatabase refused because the file
        // already exists, created stays false and that file is left untouched.
        if (created) std::filesystem::remove(fileName, ec);
        throw;
    }
}

void CreateCountingDatabaseOnServer(const std::string& connection, const std::vector<std::string>& candidateNames) {
    TPostgresConnection conn;
    conn.Connect(connection);
    CreateCandidateTable(conn, candidateNames);
}

std::vector<std::string> ReadCandidateNamesFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) RaiseFileError("读取", fileName, errno);
    std::vector<std::string> names;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // Only the first line may begin with the three-byte UTF-8 byte-order mark, which is
        // dropped before trimming.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        // Blank lines stay as empty strings; CreateCandidateTable skips them later.
        names.push_back(TrimName(line));
    }
    return names;
}

}  // namespace korvex
