/*
 * Translates a statement written in Access SQL into SQLite or PostgreSQL SQL. Tokenize splits the
 * text into spaces, words, strings, bracketed and double-quoted names, comments and single
 * punctuation bytes. Translator lists the significant tokens in Sig, then walks them once: it
 * refuses Access forms whose meaning differs here, numbers ? parameters for PostgreSQL, takes an
 * Excel "select into" target out, and rewrites @@identity and table-definition column types. Later
 * passes rewrite PostgreSQL call and sort forms and re-emit every bracketed name double-quoted,
 * and the token texts are joined into the result. RefuseAccessWildcards checks, at execution, the
 * bound values of the like parameters recorded during translation.
 */
#include "database/AccessSql.h"

#include <cctype>
#include <vector>

#include "database/DbEngine.h"
#include "model/TextUtil.h"

namespace korvex {
namespace {

// Punct is any single byte that starts none of the other kinds, such as "(", ",", "?" or "&".
enum class TokKind { Space, Word, String, Bracket, Quoted, Comment, Punct };

// Rewrites change only Text, so joining every Text in order rebuilds the statement with its
// spacing and comments.
struct Token {
    TokKind Kind;
    std::string Text;   // the raw text as written
    std::string Name;   // Bracket: the identifier with "]]" undone
};

// Bytes from 0x80 up count as word bytes, so a UTF-8 name such as 票类型 stays one Word; '@' lets
// "@@identity" be a single Word.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c == '_' || c == '@' || c == '$' || c >= 0x80; }

// Splits the statement so that nothing inside strings, identifiers or
// comments is ever mistaken for a keyword.
std::vector<Token> Tokenize(std::string_view s) {
    // An unterminated string, name or block comment runs to the end of the statement instead of
    // failing.
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = s[i];
        // j starts one past the first byte, so a byte matching no branch below becomes a one-byte
        // Punct token.
        std::size_t j = i + 1;
        TokKind kind = TokKind::Punct;
        std::string name;
        if (std::isspace(c)) {
            while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
            kind = TokKind::Space;
        } else if (c == '\'' || c == '"') {
            // A doubled quote inside is an escape, not the end: 'it''s' is one String token.
            kind = c == '\'' ? TokKind::String : TokKind::Quoted;
            for (;;) {
                if (j >= s.size()) break;
                if (s[j] == static_cast<char>(c)) {
                    if (j + 1 < s.size() && s[j + 1] == static_cast<char>(c)) { j += 2; continue; }
                    ++j;
                    break;
                }
                ++j;
            }
        } else if (c == '[') {
            // Name collects the identifier with each "]]" turned into "]": [a]]b] gives Name "a]b"
            // and Text "[a]]b]".
            kind = TokKind::Bracket;
            for (;;) {
                if (j >= s.size()) break;
                if (s[j] == ']') {
                    if (j + 1 < s.size() && s[j + 1] == ']') { name += ']'; j += 2; continue; }
                    ++j;
                    break;
                }
                name += s[j++];
            }
        } else if (c == '-' && j < s.size() && s[j] == '-') {
            while (j < s.size() && s[j] != '\n') ++j;
            // The newline is left out, so it starts the next Space token.
            kind = TokKind::Comment;
        } else if (c == '/' && j < s.size() && s[j] == '*') {
            const std::size_t end = s.find("*/", j + 1);
            j = end == std::string_view::npos ? s.size() : end + 2;
            kind = TokKind::Comment;
        } else if (IsWordByte(c)) {
            while (j < s.size() && IsWordByte(static_cast<unsigned char>(s[j]))) ++j;
            kind = TokKind::Word;
        }
        out.push_back({kind, std::string(s.substr(i, j - i)), std::move(name)});
        i = j;
    }
    return out;
}

// Embedded double quotes are doubled: a"b becomes "a""b".
std::string DoubleQuoted(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Matches only Word tokens, case-insensitively, so a keyword inside a string, a bracketed name or
// a comment never counts.
bool IsWord(const Token& t, std::string_view word) { return t.Kind == TokKind::Word && SameText(t.Text, word); }
bool IsSignificant(const Token& t) { return t.Kind != TokKind::Space && t.Kind != TokKind::Comment; }
bool IsIdentifier(const Token& t) {
    return t.Kind == TokKind::Word || t.Kind == TokKind::Bracket || t.Kind == TokKind::Quoted;
}

// Holds Resolve by reference, so the resolver must outlive the Translator; TranslateAccessSql
// builds and runs it in one expression.
class Translator {
public:
    Translator(std::vector<Token> tokens, TSqlDialect dialect, const TNameResolver& resolve)
        : T(std::move(tokens)), Pg(dialect == TSqlDialect::Postgres), Resolve(resolve) {
        for (std::size_t k = 0; k < T.size(); ++k)
            if (IsSignificant(T[k])) Sig.push_back(k);
    }

    TTranslatedSql Run(std::string_view accessSql) {
        TTranslatedSql result;
        // Column types are rewritten only in statements that begin "create table" or "alter
        // table".
        const bool ddl = Sig.size() >= 2 && (IsWord(T[Sig[0]], "create") || IsWord(T[Sig[0]], "alter")) &&
                         IsWord(T[Sig[1]], "table");
        const bool select = !Sig.empty() && IsWord(T[Sig[0]], "select");
        // Counts parentheses so that only an "into" at the top level of a select can be a workbook
        // target.
        int depth = 0;
        for (std::size_t s = 0; s < Sig.size(); ++s) {
            Token& t = T[Sig[s]];
            if (t.Kind == TokKind::Punct && t.Text == "(") ++depth;
            if (t.Kind == TokKind::Punct && t.Text == ")") --depth;
            // Runs on every significant token before any rewriting, so refused forms are judged on
            // the text as written.
            RefuseDifferingForm(s, result, accessSql);
            // On PostgreSQL each ? becomes its position: "a=? and b=?" gives $1 and $2, and
            // ParameterCount ends at 2.
            if (IsParameter(t)) {
                ++result.ParameterCount;
                if (Pg) {
                    // "?1" would become "$11": numbered and named forms are refused.
                    const std::size_t next = Sig[s] + 1;
                    if (next < T.size() && T[next].Kind == TokKind::Word)
                        throw EDbError("只支持 ? 参数：?" + T[next].Text, 0);
                    t.Text = "$" + std::to_string(result.ParameterCount);
                }
            }
            // Only the first top-level "into" is tried; continue keeps the blanked target tokens
            // out of the rewrites below.
            if (select && depth == 0 && !result.Workbook && IsWord(t, "into")) {
                if (auto target = WorkbookTargetAt(s)) {
                    result.Workbook = std::move(target);
                    continue;
                }
            }
            if (IsWord(t, "@@identity")) {
                t.Text = Pg ? "lastval()" : "last_insert_rowid()";
            } else if (ddl && s > 0 && IsIdentifier(T[Sig[s - 1]]) && !IsWord(T[Sig[s - 1]], "table")) {
                TranslateColumnType(s);
            }
        }
        // Runs after the main pass, so its own Sig walk sees the column types and parameters
        // already rewritten.
        if (Pg) TranslatePostgresForms();
        // Bracketed names are re-emitted last, after every pass that reads Name; on PostgreSQL
        // each goes through PostgresName for its length check and resolver.
        for (Token& t : T)
            if (t.Kind == TokKind::Bracket) t.Text = DoubleQuoted(Pg ? PostgresName(t.Name) : t.Name);
        for (const Token& t : T) result.Sql += t.Text;
        return result;
    }

private:
    static bool IsParameter(const Token& t) { return t.Kind == TokKind::Punct && t.Text == "?"; }

    // The forms of the header's refused list.
    void RefuseDifferingForm(std::size_t s, TTranslatedSql& result, std::string_view accessSql) const {
        // Checks "&", double-quoted text, and like patterns. For "a=? and b like ?",
        // ParameterCount is 1 at "like", since the pattern's ? is counted later, so 1 is recorded:
        // the zero-based index of that value in the bound parameters.
        const Token& t = T[Sig[s]];
        if (t.Kind == TokKind::Punct && t.Text == "&")
            throw EDbError("不支持 Access 的 & 文字连接（本数据库中含义不同）：" + std::string(accessSql), 0);
        if (t.Kind == TokKind::Quoted)
            throw EDbError("不支持双引号括起的文字（Access 中是文字，本数据库中是名称）：" + std::string(accessSql), 0);
        if (!IsWord(t, "like")) return;
        const Token* pattern = s + 1 < Sig.size() ? &T[Sig[s + 1]] : nullptr;
        if (pattern && IsParameter(*pattern)) {
            result.LikeParameters.push_back(result.ParameterCount);
        } else if (!pattern || pattern->Kind != TokKind::String) {
            throw EDbError("like 的模式只能是文字或参数：" + std::string(accessSql), 0);
        } else if (pattern->Text.find('*') != std::string::npos) {
            throw EDbError("不支持 like 模式中的 *（Access 的通配符，本数据库中是普通字符）：" + std::string(accessSql), 0);
        }
    }

    // Reads the significant token before the type at s, so s must be at least 1.
    std::string ColumnName(std::size_t s) const {
        const Token& n = T[Sig[s - 1]];
        return n.Kind == TokKind::Bracket ? n.Name : n.Text;  // a double-quoted name is refused before
    }

    // Clears from just after the previous significant token through this one, so spaces and
    // comments before it go too; s must be at least 1.
    void Blank(std::size_t s) {
        // Removes a significant token and the blanks before it.
        for (std::size_t k = Sig[s - 1] + 1; k <= Sig[s]; ++k) T[k].Text.clear();
    }

    // The length check counts bytes, not characters, and runs before the resolver is asked.
    std::string PostgresName(const std::string& name) const {
        if (name.size() > kPgMaxNameBytes)
            throw EDbError("名称超过 63 字节，PostgreSQL 不能保存：" + name, 0);
        return Resolve ? Resolve(name) : name;
    }

    // The significant index of the ")" that closes the "(" at s, and the
    // indices of the commas at its own level.
    std::size_t Closing(std::size_t s, std::vector<std::size_t>* commas) const {
        // Commas are recorded only at depth 1, so the commas of a nested call are not taken as
        // this call's separators; with no closing ")" the answer is Sig.size().
        int depth = 0;
        for (std::size_t k = s; k < Sig.size(); ++k) {
            const Token& t = T[Sig[k]];
            if (t.Kind != TokKind::Punct) continue;
            if (t.Text == "(") ++depth;
            else if (t.Text == ")" && --depth == 0) return k;
            else if (t.Text == "," && depth == 1 && commas) commas->push_back(k);
        }
        return Sig.size();
    }

    void TranslatePostgresForms() {
        struct Edit {
            std::size_t Sig;
            std::string Text;
        };
        std::vector<Edit> edits;  // applied together, so that nested forms see the original tokens
        for (std::size_t s = 0; s < Sig.size(); ++s) {
            const Token& t = T[Sig[s]];
            const bool call = s + 1 < Sig.size() && T[Sig[s + 1]].Kind == TokKind::Punct && T[Sig[s + 1]].Text == "(";
            // Only an empty call "now()" is rewritten; its parentheses are blanked.
            if (IsWord(t, "now") && call && s + 2 < Sig.size() && T[Sig[s + 2]].Text == ")") {
                edits.push_back({s, "localtimestamp(0)"});
                edits.push_back({s + 1, ""});
                edits.push_back({s + 2, ""});
            } else if (IsWord(t, "iif") && call) {
                std::vector<std::size_t> commas;
                const std::size_t close = Closing(s + 1, &commas);
                // iif(a, b, c) becomes (case when a then b else c end): "iif" is cleared, and the
                // "(", both commas and the ")" are replaced.
                if (close == Sig.size() || commas.size() != 2) throw EDbError("iif 需要三个参数。", 0);
                edits.push_back({s, ""});
                edits.push_back({s + 1, "(case when "});
                edits.push_back({commas[0], " then "});
                edits.push_back({commas[1], " else "});
                edits.push_back({close, " end)"});
            } else if (IsWord(t, "desc")) {
                edits.push_back({s, "desc nulls last"});  // NULL sorts first, as in Access and SQLite
            } else if (IsWord(t, "like")) {
                // The collation goes after the left operand, before a "not".
                const bool negated = s > 0 && IsWord(T[Sig[s - 1]], "not");
                // "x like ?" becomes "x collate "C" ilike ?"; "x not like ?" becomes "x collate
                // "C" not ilike ?".
                edits.push_back({s, "ilike"});
                if (negated) edits.push_back({s - 1, "collate \"C\" not"});
                else edits.back().Text = "collate \"C\" ilike";
            }
        }
        for (const Edit& e : edits) T[Sig[e.Sig]].Text = e.Text;
    }

    // The n of "text(n)" at s, its tokens removed; 255 for a bare "text".
    std::string TakeTextSize(std::size_t s) {
        // "text(20)" answers "20" and blanks "(", "20" and ")"; a size that is not a decimal
        // integer leaves those tokens in place and answers "255".
        if (s + 3 < Sig.size() && T[Sig[s + 1]].Text == "(" && T[Sig[s + 3]].Text == ")" &&
            ParseDecimalInt32(T[Sig[s + 2]].Text)) {
            const std::string size = T[Sig[s + 2]].Text;
            for (std::size_t k = 1; k <= 3; ++k) Blank(s + k);
            return size;
        }
        return "255";
    }

    // Maps Access type words to PostgreSQL types; other tokens are left unchanged.
    void TranslatePostgresType(std::size_t s) {
        Token& t = T[Sig[s]];
        if (IsWord(t, "autoincrement")) {
            t.Text = "integer generated by default as identity primary key";
            // The type already carries "primary key", so a following "primary key" is blanked to
            // avoid declaring it twice.
            if (s + 2 < Sig.size() && IsWord(T[Sig[s + 1]], "primary") && IsWord(T[Sig[s + 2]], "key")) {
                Blank(s + 1);
                Blank(s + 2);
            }
        } else if (IsWord(t, "memo") || IsWord(t, "longtext")) {
            t.Text = "text collate korvex_ci";
        } else if (IsWord(t, "long")) {
            t.Text = "integer";
        } else if (IsWord(t, "bit") || IsWord(t, "yesno")) {
            t.Text = "boolean";
        } else if (IsWord(t, "datetime")) {
            t.Text = "timestamp(0)";
        } else if (IsWord(t, "double")) {
            t.Text = "double precision";
        } else if (IsWord(t, "text")) {
            const std::string size = TakeTextSize(s);
            t.Text = "varchar(" + size + ") collate korvex_ci";
        }
    }

    // For a column [名] declared "text(20)", SQLite gets: text(20) collate nocase constraint "名 最多
    // 20 个字符" check(length("名")<=20).
    void TranslateColumnType(std::size_t s) {
        if (Pg) {
            TranslatePostgresType(s);
            return;
        }
        Token& t = T[Sig[s]];
        if (IsWord(t, "autoincrement")) {
            t.Text = "integer primary key autoincrement";
            if (s + 2 < Sig.size() && IsWord(T[Sig[s + 1]], "primary") && IsWord(T[Sig[s + 2]], "key")) {
                Blank(s + 1);
                Blank(s + 2);
            }
        } else if (IsWord(t, "memo") || IsWord(t, "longtext")) {
            t.Text = "text collate nocase";
        } else if (IsWord(t, "long")) {
            t.Text = "integer";
        } else if (IsWord(t, "text")) {
            const std::string size = TakeTextSize(s);
            const std::string column = ColumnName(s);
            // A named check, so that the engine's message names the column.
            t.Text = "text(" + size + ") collate nocase constraint " +
                     DoubleQuoted(column + " 最多 " + size + " 个字符") + " check(length(" + DoubleQuoted(column) +
                     ")<=" + size + ")";
        }
    }

    // "into [Excel 8.0;Database=path].[<sheet>]" at significant index s.
    std::optional<TWorkbookTarget> WorkbookTargetAt(std::size_t s) {
        // Needs four significant tokens from s: "into", the file bracket, ".", and the sheet
        // bracket.
        if (s + 3 >= Sig.size()) return std::nullopt;
        const Token& file = T[Sig[s + 1]];
        const Token& dot = T[Sig[s + 2]];
        const Token& sheet = T[Sig[s + 3]];
        if (file.Kind != TokKind::Bracket || dot.Text != "." || sheet.Kind != TokKind::Bracket) return std::nullopt;
        // The prefix and key are matched on an ASCII-uppercased copy, but the path is cut from the
        // original Name at the same offset, keeping its case; 9 is the length of "DATABASE=".
        const std::string upper = AsciiUpper(file.Name);
        if (upper.rfind("EXCEL 8.0;", 0) != 0) return std::nullopt;
        const std::size_t key = upper.find("DATABASE=");
        if (key == std::string::npos) return std::nullopt;
        TWorkbookTarget target;
        // The path is the rest of the bracket as it stands: a file name may hold ";" and quotes.
        target.Path = file.Name.substr(key + 9);
        if (target.Path.empty()) throw EDbError("Excel 目标没有文件名。", 0);
        target.Sheet = sheet.Name;
        // A sheet written [<票数>] becomes 票数; a name without both angle brackets is kept as
        // written.
        if (target.Sheet.size() >= 2 && target.Sheet.front() == '<' && target.Sheet.back() == '>')
            target.Sheet = target.Sheet.substr(1, target.Sheet.size() - 2);
        // Blanks "into" through the sheet bracket; s is at least 1 because "select" comes first.
        for (std::size_t k = 0; k <= 3; ++k) Blank(s + k);
        T[Sig[s + 3]].Kind = TokKind::Space;  // keep the blanked target out of the bracket pass
        T[Sig[s + 1]].Kind = TokKind::Space;
        return target;
    }

    std::vector<Token> T;
    std::vector<std::size_t> Sig;  // indices of significant tokens
    bool Pg;
    const TNameResolver& Resolve;
};

}  // namespace

// Tokenize keeps every byte of the statement, so the result's Sql differs from the input only
// where a rule rewrote a token.
TTranslatedSql TranslateAccessSql(std::string_view accessSql, TSqlDialect dialect, const TNameResolver& resolve) {
    return Translator(Tokenize(accessSql), dialect, resolve).Run(accessSql);
}

// Each recorded index is looked up in the bound values; an index past the end, or a value that is
// not a string, is skipped, and any string containing '*' is refused with engineCode.
void RefuseAccessWildcards(const TTranslatedSql& translated, const std::vector<TDbValue>& params, int engineCode) {
    for (const std::size_t i : translated.LikeParameters) {
        const auto* pattern = i < params.size() ? std::get_if<std::string>(&params[i]) : nullptr;
        if (pattern && pattern->find('*') != std::string::npos)
            throw EDbError("不支持 like 模式中的 *（Access 的通配符，本数据库中是普通字符）：" + *pattern, engineCode);
    }
}

}  // namespace korvex
