/*
 * Decodes UTF-8 one code point at a time to trim, check and display names, and orders names with
 * an ASCII-only case fold. DecodeAt is the only decoder: a malformed, overlong, surrogate or
 * out-of-range sequence comes back as one invalid byte of length 1, so every caller steps past it
 * and keeps going. TrimName treats invalid bytes as non-blank, HasForbiddenNameCharacter rejects
 * them, and VisibleName shows them as byte values. WriteInNameProblem layers length, bracket and
 * column-name rules on top of these checks.
 */
#include "model/NameText.h"

#include <algorithm>
#include <cstdint>

#include "model/TextUtil.h"

namespace korvex {
namespace {

// Lies above U+10FFFF, so no decoded code point can equal it.
constexpr std::uint32_t kInvalid = 0xFFFFFFFF;

struct TCodePoint {
    std::uint32_t Value;  // kInvalid for a byte that does not start a valid sequence
    std::size_t Length;
};

// The code point starting at byte i (shortest form only, no surrogates).
TCodePoint DecodeAt(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    std::uint32_t value = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and
    // leads from 0xF5 up would encode past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07;
    else return {kInvalid, 1};
    // A sequence cut off by the end of the text counts as one invalid byte instead of reading past
    // the end.
    if (i + length > s.size()) return {kInvalid, 1};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) return {kInvalid, 1};
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong three- and four-byte forms, UTF-16 surrogates and values past U+10FFFF; for
    // example E0 80 80 decodes to 0, which is below 0x800, so it is invalid.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return {kInvalid, 1};
    return {value, length};
}

bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsLineSeparator(std::uint32_t c) { return c == 0x2028 || c == 0x2029; }

bool IsBlank(std::uint32_t c) {
    return IsControl(c) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) ||
           IsLineSeparator(c) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool IsForbidden(const TCodePoint& c) { return c.Value == kInvalid || IsControl(c.Value) || IsLineSeparator(c.Value); }

}  // namespace

std::string TrimName(std::string_view name) {
    std::size_t begin = 0;
    while (begin < name.size()) {
        const TCodePoint c = DecodeAt(name, begin);
        if (c.Value == kInvalid || !IsBlank(c.Value)) break;
        begin += c.Length;
    }
    // The end of the last character that is not a blank.
    std::size_t end = begin;
    for (std::size_t i = begin; i < name.size();) {
        const TCodePoint c = DecodeAt(name, i);
        i += c.Length;
        // Invalid bytes count as non-blank, so they stay inside the trimmed result.
        if (c.Value == kInvalid || !IsBlank(c.Value)) end = i;
    }
    return std::string(name.substr(begin, end - begin));
}

bool HasForbiddenNameCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        const TCodePoint c = DecodeAt(name, i);
        if (IsForbidden(c)) return true;
        i += c.Length;
    }
    return false;
}

std::string VisibleName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const TCodePoint c = DecodeAt(name, i);
        // Invalid bytes are tested first because IsForbidden also covers them; this way they print
        // as a byte value, for example a lone 0xFF as <0xFF>, rather than as a code point.
        if (c.Value == kInvalid) out += Format("<0x%02X>", static_cast<unsigned char>(name[i]));
        else if (IsForbidden(c)) out += Format("<U+%04X>", static_cast<unsigned>(c.Value));
        else out.append(name.substr(i, c.Length));
        i += c.Length;
    }
    return out;
}

bool TNameLess::operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        // Only ASCII letters are folded; the bytes of every other character compare as unsigned
        // values, so UTF-8 names keep their byte order.
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return x < y;
    }
    // When one name is a prefix of the other, the shorter one sorts first.
    return a.size() < b.size();
}

bool IsDetailColumnName(std::string_view name) { return SameText(name, "id") || name == "票类型"; }

std::string WriteInNameProblem(std::string_view name) {
    const std::string text(name);
    // Forbidden characters are checked first, so their message can show them through VisibleName
    // rather than printing raw control bytes.
    if (HasForbiddenNameCharacter(name)) return "另选人姓名不能包含换行符或控制字符：" + VisibleName(name);
    // The OCR client turns bytes that are not UTF-8 into U+FFFD: a name holding
    // one was garbled on the way and is not what the voter wrote.
    if (name.find("\xEF\xBF\xBD") != std::string_view::npos)
        return "另选人姓名含有无法解码的字节（显示为 U+FFFD）：" + text;
    if (Utf16Length(name) > 30) return "另选人姓名过长。";
    if (name.find(']') != std::string_view::npos) return "另选人姓名不能包含字符 ]。";
    if (IsDetailColumnName(name)) return "另选人姓名“" + text + "”与计票明细表的列名相同，不能使用。";
    return "";
}

}  // namespace korvex
