/*
 * Copies a counting database into an empty target inside one transaction on the target, then
 * proves the copy before committing. Rows stream through ForEachRow into bound inserts, with the
 * write-in flag normalised on the way. Each copied table is compared as sorted text rows, and the
 * copied ballots are recounted against the source's stored tallies.
 */
#include "database/Migration.h"

#include <algorithm>

#include "database/DbTransaction.h"
#include "database/NewDatabase.h"
#include "database/uBallotDB.h"
#include "model/Errors.h"
#include "model/TextUtil.h"

namespace korvex {
namespace {

const std::vector<std::string> kCandidateColumns = {"id", "xm", "zc", "bzc", "qq", "nxr"};
const std::vector<std::string> kGuardColumns = {"ScanUID", "DetailID", "TemplateID", "ImageFile", "CommitTime"};
const std::vector<std::string> kPageGuardColumns = {"PixelUID", "ScanUID", "DetailID", "TemplateID", "MarkPattern", "Signature"};

std::string ColumnList(const std::vector<std::string>& columns) {
    std::string list;
    // Every name is bracketed by QuoteIdentifier and joined with commas, for example "[id],[xm]".
    for (const auto& c : columns) list += (list.empty() ? "" : ",") + TQMDatabase::QuoteIdentifier(c);
    return list;
}

// The write-in flag as every engine stores it: NULL, or False / True.
TDbValue Flag(const TDbValue& v) {
    // NULL stays NULL; "0", "false" in any case and "" give 0, any other text gives 1. A number is
    // 0 only when it prints as "0", so 0.0 gives 0 and 2 gives 1.
    if (DbIsNull(v)) return v;
    const auto* s = std::get_if<std::string>(&v);
    const bool set = s ? !(*s == "0" || SameText(*s, "false") || s->empty()) : DbValueToText(v) != "0";
    return std::int64_t{set ? 1 : 0};
}

std::size_t CopyRows(TDbConnection& in, TDbConnection& out, const std::string& table,
                     const std::vector<std::string>& columns) {
    const std::string list = ColumnList(columns);
    std::string marks;
    for (std::size_t i = 0; i < columns.size(); ++i) marks += i ? ",?" : "?";
    // When "nxr" is not among the columns, flag equals columns.size(), so the index check below
    // skips normalisation; in kCandidateColumns it is index 5.
    const auto flag = std::find(columns.begin(), columns.end(), "nxr") - columns.begin();
    std::size_t rows = 0;
    const std::string insert = "insert into " + TQMDatabase::QuoteIdentifier(table) + " (" + list + ") values (" + marks + ")";
    in.ForEachRow("select " + list + " from " + TQMDatabase::QuoteIdentifier(table), [&](const std::vector<TDbValue>& row) {
        TDbParams values(row.begin(), row.end());
        if (flag < static_cast<std::ptrdiff_t>(values.size())) values[flag] = Flag(values[flag]);
        // Each source row becomes one bound insert, so values never enter the SQL text.
        out.Execute(insert, values);
        ++rows;
    });
    return rows;
}

// A table's rows as texts, flags as 0/1, sorted: the two engines order texts differently.
std::vector<std::vector<std::string>> Cells(TDbConnection& conn, const std::string& table,
                                            const std::vector<std::string>& columns) {
    std::vector<std::vector<std::string>> rows;
    const auto flag = std::find(columns.begin(), columns.end(), "nxr") - columns.begin();
    conn.ForEachRow("select " + ColumnList(columns) + " from " + TQMDatabase::QuoteIdentifier(table),
                    [&](const std::vector<TDbValue>& row) {
                        std::vector<std::string> cells;
                        for (std::size_t i = 0; i < row.size(); ++i) {
                            const TDbValue v = static_cast<std::ptrdiff_t>(i) == flag ? Flag(row[i]) : row[i];
                            // The "\x01NULL" marker keeps NULL apart from an empty text when rows
                            // are compared.
                            cells.push_back(DbIsNull(v) ? "\x01NULL" : DbValueToText(v));
                        }
                        rows.push_back(std::move(cells));
                    });
    // Sorting makes the comparison independent of the order in which each engine returns rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void Compare(TDbConnection& in, TDbConnection& out, const std::string& table, const std::vector<std::string>& columns) {
    const auto a = Cells(in, table, columns);
    const auto b = Cells(out, table, columns);
    // Counts are checked before cells, so the cell loop can index both sides at the same row.
    if (a.size() != b.size())
        throw EKorvexError(Format("迁移校验失败：表 %s 原有 %zu 行，复制后 %zu 行。", table.c_str(), a.size(), b.size()));
    for (std::size_t r = 0; r < a.size(); ++r)
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (a[r][c] != b[r][c])
                throw EKorvexError("迁移校验失败：表 " + table + " 列 " + columns[c] + " 原为“" + a[r][c] + "”，复制后为“" +
                                   b[r][c] + "”。");
}

}  // namespace

TMigrationSummary MigrateCountingDatabase(TQMDatabase& ASource, TQMDatabase& ATarget) {
    ASource.RequireOpen();
    ATarget.RequireOpen();
    TDbConnection& in = ASource.Conn();
    TDbConnection& out = ATarget.Conn();
    // Any existing table in the target stops the migration before anything is written.
    if (const auto tables = out.TableNames(); !tables.empty())
        throw EKorvexError("目标数据库不是空的（已有表 " + tables.front() + "），只能迁入空数据库。");
    TMigrationSummary summary;
    // Every write to the target happens under copy, whose Commit is reached only after each
    // comparison and the recount pass.
    TTransaction copy(out);
    CreateEmptyCandidateTable(out);
    summary.Candidates = CopyRows(in, out, "abc", kCandidateColumns);

    std::vector<std::string> detailColumns;
    if (ASource.TableExists("detail")) {
        detailColumns = in.ColumnNames("detail");
        std::string create = "create table [detail] ([id] autoincrement primary key,[票类型] text(6)";
        // The loop starts at 2 because [id] and [票类型] are already declared; it relies on those
        // being the first two columns of the source's detail table.
        for (std::size_t i = 2; i < detailColumns.size(); ++i) create += "," + TQMDatabase::QuoteIdentifier(detailColumns[i]) + " text(1)";
        out.Execute(create + ")");
        summary.Ballots = CopyRows(in, out, "detail", detailColumns);
        // New ballots are numbered after every number the source ever gave.
        std::int64_t next = ASource.QueryInteger("select max([id]) as m from [detail]", "m") + 1;
        if (!in.IsServer())
            next = std::max(next, ASource.QueryInteger("select [seq] from [sqlite_sequence] where [name]='detail'", "seq") + 1);
        if (out.IsServer())
            out.OpenQuery("select setval(pg_get_serial_sequence('\"detail\"','id'),?,false) as n", {next});
    }
    if (ASource.TableExists("OCR_Commit")) {
        // The target's commit table is prepared before guard rows are inserted into it.
        ATarget.UpdateCommitTable();
        std::vector<std::string> columns;
        for (const auto& c : in.ColumnNames("OCR_Commit"))
            for (const auto& known : kGuardColumns)
                if (SameText(c, known)) columns.push_back(known);
        summary.GuardRows = CopyRows(in, out, "OCR_Commit", columns);
        Compare(in, out, "OCR_Commit", columns);
    }
    if (ASource.TableExists("OCR_PageGuard")) {
        // The picture guard and page signatures go with the ballots they guard.
        ATarget.UpdateCommitTable();
        CopyRows(in, out, "OCR_PageGuard", kPageGuardColumns);
        Compare(in, out, "OCR_PageGuard", kPageGuardColumns);
    }
    ATarget.UpdateDetailTable();
    // Both tables are brought up to date after the copy, whatever the source lacked.
    ATarget.UpdateCommitTable();

    Compare(in, out, "abc", kCandidateColumns);
    if (!detailColumns.empty()) Compare(in, out, "detail", detailColumns);
    // The copied ballots, recounted, give the tallies the source holds.
    const auto candidates = ATarget.LoadCandidates(true);
    const auto recount = ATarget.CountFromDetail(candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // A candidate missing from the source leaves the query at Eof, and AsInteger then raises
        // EDbError.
        const auto q = in.OpenQuery("select [zc],[bzc],[qq] from [abc] where [id]=?", {std::int64_t{candidates[i].ID}});
        const TTallyCount stored{q->AsInteger("zc"), q->AsInteger("bzc"), q->AsInteger("qq")};
        // The recounted tallies must equal the source's zc, bzc and qq, or the migration raises
        // and copy is never committed.
        if (!(recount[i] == stored))
            throw EKorvexError(Format("迁移校验失败：候选人“%s”重新计票为 %lld/%lld/%lld，原数据库记为 %lld/%lld/%lld。",
                                      candidates[i].Name.c_str(), static_cast<long long>(recount[i].zc),
                                      static_cast<long long>(recount[i].bzc), static_cast<long long>(recount[i].qq),
                                      static_cast<long long>(stored.zc), static_cast<long long>(stored.bzc),
                                      static_cast<long long>(stored.qq)));
    }
    copy.Commit();
    return summary;
}

}  // namespace korvex
