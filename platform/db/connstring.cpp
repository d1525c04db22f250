// Connection strings and the reading of declared column types.

#include <cctype>
#include <new>

#include "platform/db/ado.h"
#include "platform/win/text.h"

namespace adodb {

namespace {

// Only these four ASCII characters count as space; any other character, including other Unicode
// spaces, stays part of a key or value.
bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The result is a view into the caller's storage, so that storage must outlive it; at the call on
// key below, key lives until the end of the loop pass.
std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Keys compare without regard to case, and a repeated key overwrites the earlier value in place,
// keeping the first spelling: "a=1;A=2" leaves one item, a with value 2.
void Put(ConnectionProperties& out, std::u16string key, std::u16string value)
{
    for (auto& item : out.items)
        if (EqualNoCase16(item.first, key)) {
            item.second = std::move(value);
            return;
        }
    out.items.emplace_back(std::move(key), std::move(value));
}

}  // namespace

// The search is linear and ignores case; the returned pointer stays valid only until items is
// changed.
const std::u16string* ConnectionProperties::Find(std::u16string_view key) const noexcept
{
    for (const auto& item : items)
        if (EqualNoCase16(item.first, key)) return &item.second;
    return nullptr;
}

// The pairs are built into a local set and moved into out only at the end, so a failed parse
// leaves out as it was; an allocation failure becomes E_OUTOFMEMORY because the function is
// noexcept.
HRESULT ParseConnectionString(std::u16string_view text, ConnectionProperties& out) noexcept
{
    try {
        ConnectionProperties result;
        std::size_t i = 0;
        const std::size_t n = text.size();
        while (i < n) {
            // The key runs to the first single "="; "==" stands for "=".
            std::u16string key;
            // This separates a key ended by "=" from one ended by ";" or by the end of the text.
            bool sawEquals = false;
            while (i < n) {
                const char16_t c = text[i];
                if (c == u'=') {
                    // For example, "a==b=c" gives the key "a=b" and the value "c".
                    if (i + 1 < n && text[i + 1] == u'=') {
                        key += u'=';
                        i += 2;
                        continue;
                    }
                    sawEquals = true;
                    ++i;
                    break;
                }
                if (c == u';') break;
                key += c;
                ++i;
            }
            const std::u16string_view trimmedKey = Trim(key);
            if (!sawEquals) {
                // Only an empty pair may lack its "=".
                if (!trimmedKey.empty()) return DB_E_BADINITSTRING;
                // At the end of the text i becomes n + 1, which still ends the outer loop.
                ++i;  // past the ";"
                continue;
            }
            // A pair with no key, such as "=x", is rejected.
            if (trimmedKey.empty()) return DB_E_BADINITSTRING;

            while (i < n && IsSpace(text[i])) ++i;
            std::u16string value;
            // A quoted value keeps its inner spaces and semicolons, and a doubled quote stands for
            // one: 'it''s' gives it's.
            if (i < n && (text[i] == u'"' || text[i] == u'\'')) {
                const char16_t quote = text[i++];
                bool closed = false;
                while (i < n) {
                    if (text[i] == quote) {
                        if (i + 1 < n && text[i + 1] == quote) {
                            value += quote;
                            i += 2;
                            continue;
                        }
                        closed = true;
                        ++i;
                        break;
                    }
                    value += text[i++];
                }
                // An unterminated quote fails the whole string.
                if (!closed) return DB_E_BADINITSTRING;
                while (i < n && IsSpace(text[i])) ++i;
                // After the closing quote only spaces may come before the ";" or the end, so
                // "\"a\" b" fails.
                if (i < n && text[i] != u';') return DB_E_BADINITSTRING;
            } else {
                const std::size_t start = i;
                while (i < n && text[i] != u';') ++i;
                // An unquoted value runs to the next ";" and is trimmed; it may contain "=" or
                // quote marks after its first character.
                value = Trim(text.substr(start, i - start));
            }
            if (i < n) ++i;  // past the ";"
            Put(result, std::u16string(trimmedKey), std::move(value));
        }
        out = std::move(result);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The result is always wrapped in double quotes, with inner ones doubled: say "hi" becomes "say
// ""hi""", and an empty value becomes "". The parser's quoted branch reads it back unchanged.
std::u16string QuoteConnectionValue(std::u16string_view value)
{
    std::u16string out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (const char16_t c : value) {
        if (c == u'"') out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

// Each key has its "=" doubled, as the parser expects, each value is quoted and each pair ends in
// ";", so {Data Source: a.mdb} becomes Data Source="a.mdb";.
std::u16string BuildConnectionString(const ConnectionProperties& properties)
{
    std::u16string out;
    for (const auto& [key, value] : properties.items) {
        for (const char16_t c : key) {
            if (c == u'=') out += u'=';
            out += c;
        }
        out += u'=';
        out += QuoteConnectionValue(value);
        out += u';';
    }
    return out;
}

// The result is a declared column type mapped to an ADO type, a VARIANT type and a defined size.
FieldTypeInfo FieldTypeOf(std::string_view declared)
{
    // The first word names the type; a number in brackets after it is the size.
    std::size_t i = 0;
    while (i < declared.size() && std::isspace(static_cast<unsigned char>(declared[i]))) ++i;
    // The word is taken as letters, digits and underscores in upper case, so "nvarchar(50)" gives
    // NVARCHAR and "double precision" gives DOUBLE.
    std::string word;
    while (i < declared.size() && (std::isalnum(static_cast<unsigned char>(declared[i])) || declared[i] == '_'))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(declared[i++])));
    LONG size = -1;
    // The "(" is searched from the end of the word onward, anywhere later in the text.
    if (const std::size_t open = declared.find('(', i); open != std::string_view::npos) {
        std::size_t j = open + 1;
        while (j < declared.size() && declared[j] == ' ') ++j;
        LONG v = 0;
        bool digits = false;
        // Reading stops once v reaches 100000000, which keeps v within LONG: "(1234567890)" gives
        // 123456789.
        while (j < declared.size() && declared[j] >= '0' && declared[j] <= '9' && v < 100000000) {
            v = v * 10 + (declared[j++] - '0');
            digits = true;
        }
        // "(0)", "(max)" or no brackets at all leave the size at -1.
        if (digits && v > 0) size = v;
    }

    auto is = [&word](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (word == n) return true;
        return false;
    };
    // Jet's sizes: a Text field holds 255 characters, a Memo about 2^29.
    constexpr LONG kMemoSize = 536870910;
    constexpr LONG kLongBinarySize = 1073741823;
    // A sized text type keeps its size, so VARCHAR(50) gives adVarWChar with 50.
    if (is({"VARCHAR", "CHAR", "CHARACTER", "NVARCHAR", "NCHAR", "VARYING", "STRING", "TEXT"})) {
        if (size > 0) return {adVarWChar, VT_BSTR, size};
        // A bare TEXT is SQLite's text of any length; the others are Jet's 255.
        if (word == "TEXT") return {adLongVarWChar, VT_BSTR, kMemoSize};
        return {adVarWChar, VT_BSTR, 255};
    }
    if (is({"MEMO", "LONGTEXT", "LONGCHAR", "NOTE", "NTEXT", "CLOB"})) return {adLongVarWChar, VT_BSTR, kMemoSize};
    if (is({"SMALLINT", "SHORT", "INTEGER2", "INT2"})) return {adSmallInt, VT_I2, 2};
    if (is({"INTEGER", "INT", "LONG", "COUNTER", "AUTOINCREMENT", "INTEGER4", "INT4"})) return {adInteger, VT_I4, 4};
    if (is({"BYTE", "TINYINT", "INTEGER1"})) return {adUnsignedTinyInt, VT_UI1, 1};
    if (is({"DOUBLE", "FLOAT", "REAL", "FLOAT8", "NUMBER"})) return {adDouble, VT_R8, 8};
    if (is({"SINGLE", "FLOAT4"})) return {adSingle, VT_R4, 4};
    if (is({"CURRENCY", "MONEY"})) return {adCurrency, VT_CY, 8};
    if (is({"DATETIME", "DATE", "TIME", "TIMESTAMP"})) return {adDate, VT_DATE, 8};
    // The size 2 is the width of a VARIANT_BOOL.
    if (is({"BIT", "BOOLEAN", "BOOL", "YESNO", "LOGICAL"})) return {adBoolean, VT_BOOL, 2};
    if (is({"BLOB", "LONGBINARY", "IMAGE", "GENERAL", "OLEOBJECT"}))
        return {adLongVarBinary, static_cast<VARTYPE>(VT_ARRAY | VT_UI1), kLongBinarySize};
    if (is({"BINARY", "VARBINARY"}))
        return {adVarBinary, static_cast<VARTYPE>(VT_ARRAY | VT_UI1), size > 0 ? size : 510};
    // Any word not listed, including an empty word from a declaration with no type, gives a
    // default FieldTypeInfo.
    return {};
}

}  // namespace adodb
