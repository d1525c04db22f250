// The .reg text ("Windows Registry Editor Version 5.00"): reading and writing.
#include "platform/registry/store.h"
#include "platform/win/text.h"

#include <charconv>

namespace tyx::registry {

namespace {

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

// Only space and tab count as blanks, so trimming keeps every other character. A CR at a line's
// end has already been removed by LineReader.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::u16string_view TrimRight(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Both ends are trimmed: " \ta\t " becomes "a".
std::u16string_view Trim(std::u16string_view s)
{
    return TrimRight(TrimLeft(s));
}

// The prefix is compared through EqualNoCase16, so "DWORD:" and "dword:" both match.
bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix)
{
    return s.size() >= prefix.size() && EqualNoCase16(s.substr(0, prefix.size()), prefix);
}

// Returns the value of one hex digit in either case, or -1 for any other character; callers treat
// a negative result as a parse failure.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A hex number of 1 to 8 digits, the whole of `s`.
bool ParseHex32(std::u16string_view s, DWORD& value)
{
    // Nine or more digits could not fit 32 bits, so the length is checked before any shifting. For
    // example, "1A" gives 0x1, then (0x1 << 4) | 0xA = 26.
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char16_t c : s) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        value = (value << 4) | static_cast<DWORD>(d);
    }
    return true;
}


bool DecodeText(std::string_view bytes, std::u16string& text, RegParseError& error)
{
    if (bytes.size() > kMaxHiveFileSize) {
        error = {0, "the file is larger than " + std::to_string(kMaxHiveFileSize >> 20) + " MiB"};
        return false;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
        // An odd count after the mark would leave half a code unit at the end.
        if (bytes.size() % 2) {
            error = {0, "the UTF-16 text has an odd number of bytes"};
            return false;
        }
        text.resize(bytes.size() / 2);
        // Low byte first: the bytes 41 00 give u'A'.
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        return true;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        // FE and FF never occur in UTF-8, so the UTF-8 path would reject this text too; this check
        // gives the specific reason instead.
        error = {0, "big-endian UTF-16 is not supported"};
        return false;
    }
    // The UTF-8 mark is dropped so that it does not come before the header and fail the first-line
    // comparison.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!Utf8ToUtf16Strict(bytes, text)) {
        error = {0, "the text is neither valid UTF-8 nor UTF-16 with a byte-order mark"};
        return false;
    }
    return true;
}

// Lines of the decoded text, LF or CR LF ended.
class LineReader {
public:
    // Only a view is kept, so the decoded text must outlive the reader.
    explicit LineReader(std::u16string_view text) : text_(text) {}

    bool Next(std::u16string_view& line)
    {
        // "a\n" yields "a" and then false, with no empty last line. "a\n\n" yields "a" and then
        // "".
        if (pos_ >= text_.size()) return false;
        auto end = text_.find(u'\n', pos_);
        if (end == text_.npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        // One trailing CR is removed, so LF and CR LF endings read the same. A CR elsewhere in the
        // line stays as text.
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        pos_ = end + 1;
        // Counts the lines returned, starting at 1, so Number() is the line last read,
        // continuation lines included.
        ++number_;
        return true;
    }
    std::size_t Number() const { return number_; }

private:
    std::u16string_view text_;
    std::size_t pos_ = 0;
    std::size_t number_ = 0;
};

// A quoted string with the \\ and \" escapes; `s` starts after the opening
// quote and is left after the closing one.
bool ParseQuoted(std::u16string_view& s, std::u16string& out, bool isData, std::string& problem)
{
    // On success `s` is advanced past the closing quote. On failure `s` is left as it was and
    // `problem` says why.
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == u'\\') {
            if (i + 1 >= s.size() || (s[i + 1] != u'\\' && s[i + 1] != u'"')) {
                problem = "a backslash in a quoted string must be doubled (\\\\) or escape a quote (\\\")";
                return false;
            }
            out.push_back(s[++i]);
            continue;
        }
        // Characters below 0x20 are refused, except a tab in value data (`isData`); names may not
        // hold a tab.
        if (c < 0x20 && !(isData && c == u'\t')) {
            problem = "a control character in a quoted string";
            return false;
        }
        out.push_back(c);
    }
    // Strings cannot span lines, so reaching the end of the view means no closing quote.
    problem = "a quoted string is not closed on its line";
    return false;
}

// REG_SZ bytes: each UTF-16 unit low byte first, then a two-byte NUL. "Hi" gives 48 00 69 00 00
// 00, six bytes in all.
std::vector<BYTE> StringData(std::u16string_view text)
{
    std::vector<BYTE> data;
    data.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Blanks around items are allowed, and an empty or blank list gives empty data.
bool ParseHexBytes(std::u16string_view s, std::vector<BYTE>& data, std::string& problem)
{
    data.clear();
    s = Trim(s);
    if (s.empty()) return true;
    // A single trailing comma is allowed, as left by a joined ",\" continuation.
    if (s.back() == u',') s.remove_suffix(1);
    for (;;) {
        const auto comma = s.find(u',');
        const auto item = Trim(s.substr(0, comma));
        // Items of one or two digits are accepted: "f" and "0f" both give 15. An empty item or one
        // of three digits sets lo to -1, and a bad first digit sets hi to -1.
        const int hi = item.size() == 2 ? HexDigit(item[0]) : 0;
        const int lo = item.empty() || item.size() > 2 ? -1 : HexDigit(item.back());
        if (hi < 0 || lo < 0) {
            problem = "a hex byte list holds something other than comma-separated hex bytes";
            return false;
        }
        // The check comes before the push, so data never grows beyond kMaxValueSize.
        if (data.size() == kMaxValueSize) {
            problem = "a value is larger than " + std::to_string(kMaxValueSize) + " bytes";
            return false;
        }
        data.push_back(static_cast<BYTE>((hi << 4) | lo));
        if (comma == s.npos) break;
        s.remove_prefix(comma + 1);
    }
    return true;
}

class Parser {
public:
    // References to the sink and the error are kept, so both must outlive the parser.
    Parser(std::u16string_view text, const RegSectionSink& each, RegParseError& error)
        : lines_(text), each_(each), error_(error)
    {
    }

    bool Run()
    {
        std::u16string_view line;
        if (!lines_.Next(line))
            return Fail("the file is empty; it must begin with \"Windows Registry Editor Version 5.00\"");
        line = Trim(line);
        if (line == u"REGEDIT4") return Fail("REGEDIT4 files are not supported; version 5.00 files are");
        if (line != kHeader) return Fail("the first line must be \"Windows Registry Editor Version 5.00\"");
        while (lines_.Next(line)) {
            // The length is checked on the raw line, before any trimming.
            if (line.size() > kMaxLineLength) return Fail("a line is too long");
            const auto text = TrimLeft(line);
            // Only a line whose first non-blank character is ';' is a comment. A ';' after a value
            // is trailing text, not a comment.
            if (text.empty() || text.front() == u';') continue;
            if (text.front() == u'[') {
                // Trailing blanks are trimmed first, so "[HKEY_USERS\A]  " is accepted.
                if (!Section(TrimRight(text))) return false;
            } else if (text.front() == u'"' || text.front() == u'@') {
                if (!ValueLine(text)) return false;
            } else {
                return Fail("a line that is neither a [key] section, a value nor a comment");
            }
        }
        // The last section goes to the sink only after every line has been read, so an error in a
        // later line leaves it unsent.
        return Hand();
    }

private:
    bool Fail(std::string message)
    {
        error_ = {lines_.Number(), std::move(message)};
        return false;
    }

    // The section read so far goes to the caller.
    bool Hand()
    {
        // If the sink returns false, the error takes the section's first line with an empty
        // message. Refresh in store.cpp supplies its own text in that case.
        if (!inSection_) return true;
        inSection_ = false;
        if (each_(section_)) return true;
        error_ = {section_.line, {}};
        return false;
    }

    bool Section(std::u16string_view text)
    {
        // "[" alone fails here, so `text` has at least two characters and the substr below is in
        // range.
        if (text.back() != u']') return Fail("a section line must end with ]");
        // The previous section is handed on first, because `section_` is overwritten below.
        if (!Hand()) return false;
        auto inner = text.substr(1, text.size() - 2);
        RegSection& section = section_;
        section = RegSection{};
        section.line = lines_.Number();
        // "[-HKEY_CURRENT_USER\A]" marks key A for deletion.
        if (!inner.empty() && inner.front() == u'-') {
            section.remove = true;
            inner.remove_prefix(1);
        }
        const auto slash = inner.find(u'\\');
        // Without a backslash the whole of `inner` is taken as the hive name.
        const auto hive = HiveFromName(inner.substr(0, slash));
        if (!hive)
            return Fail("a key must begin with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS");
        section.hive = *hive;
        if (slash != inner.npos) {
            if (SplitKeyPath(inner.substr(slash + 1), section.path) != ERROR_SUCCESS)
                return Fail("a key path with an empty part, a control character or a name over 255 characters, "
                            "or deeper than 512 keys");
        }
        // Deleting a whole hive is refused, so every deletion has a parent path.
        if (section.remove && section.path.empty()) return Fail("a root key cannot be deleted");
        inSection_ = true;
        return true;
    }

    bool ValueLine(std::u16string_view text)
    {
        if (!inSection_) return Fail("a value before the first [key] section");
        RegSection& section = section_;
        // Values cannot be set or removed under a key that is being deleted.
        if (section.remove) return Fail("a value in the section of a key being deleted");

        RegValueChange change;
        std::string problem;
        // '@' names the default value, whose name stays empty.
        if (text.front() == u'@') {
            text.remove_prefix(1);
        } else {
            text.remove_prefix(1);
            if (!ParseQuoted(text, change.name, false, problem)) return Fail(problem);
            if (CheckValueName(change.name) != ERROR_SUCCESS)
                return Fail("a value name over 255 characters or with an unpaired surrogate");
        }
        // Blanks are allowed on both sides of '='.
        text = TrimLeft(text);
        if (text.empty() || text.front() != u'=') return Fail("a value name must be followed by =");
        text = TrimLeft(text.substr(1));

        change.value.name = change.name;
        // A lone "-" removes the value, and its type and data stay unset.
        if (TrimRight(text) == u"-") {
            change.remove = true;
        } else if (!text.empty() && text.front() == u'"') {
            text.remove_prefix(1);
            std::u16string s;
            if (!ParseQuoted(text, s, true, problem)) return Fail(problem);
            // Anything after the closing quote is refused, a ';' comment included.
            if (!Trim(text).empty()) return Fail("text after the closing quote of a string");
            // The limit covers the terminating NUL: 2 bytes per unit plus 2.
            if ((s.size() + 1) * 2 > kMaxValueSize) return Fail("a value is larger than the limit");
            change.value.type = REG_SZ;
            change.value.data = StringData(s);
        } else if (StartsWithNoCase(text, u"dword:")) {
            DWORD v;
            // "dword:1A" gives 0x1A, stored low byte first as 1A 00 00 00.
            if (!ParseHex32(TrimRight(text.substr(6)), v)) return Fail("dword: must be followed by 1 to 8 hex digits");
            change.value.type = REG_DWORD;
            change.value.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                                 static_cast<BYTE>(v >> 24)};
        } else if (StartsWithNoCase(text, u"hex")) {
            // "hex:" means REG_BINARY. "hex(7):" takes type 7 from the parenthesised hex digits.
            text.remove_prefix(3);
            DWORD type = REG_BINARY;
            if (!text.empty() && text.front() == u'(') {
                const auto close = text.find(u')');
                // `text` starts with '(', so `close` is at least 1. "()" gives an empty type,
                // which ParseHex32 refuses.
                if (close == text.npos || !ParseHex32(text.substr(1, close - 1), type))
                    return Fail("hex( must be followed by a type of 1 to 8 hex digits and )");
                text.remove_prefix(close + 1);
            }
            if (text.empty() || text.front() != u':') return Fail("hex data must begin with hex: or hex(type):");
            text.remove_prefix(1);
            std::u16string joined(TrimRight(text));
            // Each trailing backslash pulls in the next line, trimmed, so a continued list parses
            // as one.
            while (!joined.empty() && joined.back() == u'\\') {
                joined.pop_back();
                std::u16string_view next;
                if (!lines_.Next(next)) return Fail("the file ends after a continued line");
                // The joined text, like a single line, stays within kMaxLineLength.
                if (next.size() > kMaxLineLength || joined.size() + next.size() > kMaxLineLength)
                    return Fail("a line is too long");
                joined.append(Trim(next));
            }
            change.value.type = type;
            if (!ParseHexBytes(joined, change.value.data, problem)) return Fail(problem);
        } else {
            return Fail("a value must be \"text\", dword:, hex:, hex(type): or -");
        }
        // Changes keep their file order, and Apply runs them in that order, so a later line for
        // the same name takes effect last.
        section.values.push_back(std::move(change));
        return true;
    }

    LineReader lines_;
    const RegSectionSink& each_;
    RegParseError& error_;
    RegSection section_; // the one being read, when inSection_
    bool inSection_ = false;
};

// ---- writing ----

void AppendUtf8(std::string& out, std::u16string_view text)
{
    out += Utf16ToUtf8(text);
}

// The reverse of ParseQuoted: a\b"c is written as "a\\b\"c".
void AppendQuoted(std::string& out, std::u16string_view text)
{
    out += '"';
    std::u16string escaped;
    escaped.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') escaped.push_back(u'\\');
        escaped.push_back(c);
    }
    AppendUtf8(out, escaped);
    out += '"';
}

// REG_SZ data that reads back the same from "text": one NUL at its end and
// nowhere else, no control characters, no unpaired surrogates. Anything else
// is written as hex(1): so that every byte survives.
bool IsPlainString(const std::vector<BYTE>& data, std::u16string& text)
{
    // The data must hold whole UTF-16 units ending in a NUL unit. For example, 48 00 00 00 gives
    // the text "H".
    if (data.size() < 2 || data.size() % 2) return false;
    text.resize(data.size() / 2 - 1);
    if (data[data.size() - 1] != 0 || data[data.size() - 2] != 0) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Any unit below 0x20 fails, an inner NUL included, so such data is written as hex(1):.
        if (c < 0x20) return false;
        // A high surrogate must be followed by a low one, and the pair is then skipped; a lone low
        // surrogate fails.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// `column` is the count of characters already on the output line. After a comma that takes it past
// 76, the line is continued with a backslash and a two-space indent.
void AppendHex(std::string& out, std::size_t column, const std::vector<BYTE>& data)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
        column += 2;
        // A break follows only a comma, so every continued line ends in ",\", which the reader's
        // join and trailing-comma rule accept.
        if (i + 1 < data.size()) {
            out += ',';
            ++column;
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
}

void AppendValue(std::string& out, const Value& value)
{
    // `start` lets AppendHex count the name and the type prefix as part of the first line's width.
    const std::size_t start = out.size();
    if (value.name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, value.name);
    }
    out += '=';
    std::u16string text;
    if (value.type == REG_SZ && IsPlainString(value.data, text)) {
        AppendQuoted(out, text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        const DWORD v =
            value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) | (static_cast<DWORD>(value.data[3]) << 24);
        char digits[9];
        // to_chars gives lowercase digits without leading zeros, padded here to eight: 0x1A
        // becomes "dword:0000001a".
        const auto r = std::to_chars(digits, digits + 8, v, 16);
        out += "dword:";
        out.append(8 - static_cast<std::size_t>(r.ptr - digits), '0');
        out.append(digits, r.ptr);
    } else {
        if (value.type == REG_BINARY) {
            out += "hex:";
        } else {
            char digits[8];
            // A 32-bit type needs at most 8 hex digits, so the buffer is large enough.
            const auto r = std::to_chars(digits, digits + 8, value.type, 16);
            out += "hex(";
            out.append(digits, r.ptr);
            out += "):";
        }
        AppendHex(out, out.size() - start, value.data);
    }
    out += '\n';
}

// One `path` buffer serves every depth: each subkey appends "\name", recurses, then truncates
// back. Keys come out depth-first, each followed by a blank line.
void AppendKey(std::string& out, std::string& path, const Key& key)
{
    out += '[';
    out += path;
    out += "]\n";
    for (std::size_t i = 0; i < key.ValueCount(); ++i)
        AppendValue(out, key.ValueAt(i));
    out += '\n';
    for (std::size_t i = 0; i < key.SubkeyCount(); ++i) {
        const std::size_t length = path.size();
        path += '\\';
        AppendUtf8(path, key.SubkeyAt(i).Name());
        AppendKey(out, path, key.SubkeyAt(i));
        path.resize(length);
    }
}

} // namespace

// Collects every section in order after clearing the document. Moving each one out is fine because
// the parser resets its section before reusing it.
bool ParseRegText(std::string_view bytes, RegDocument& document, RegParseError& error)
{
    document.sections.clear();
    return ParseRegText(
        bytes,
        [&](RegSection& section) {
            document.sections.push_back(std::move(section));
            return true;
        },
        error);
}

bool ParseRegText(std::string_view bytes, const RegSectionSink& each, RegParseError& error)
{
    error = {};
    std::u16string text;
    if (!DecodeText(bytes, text, error)) return false;
    return Parser(text, each, error).Run();
}

std::string WriteRegText(Hive hive, const KeyPath& path, const Key& key, bool header)
{
    std::string out;
    AppendRegText(hive, path, key, header, out);
    return out;
}

// The key line is the hive name, then each part of `path` after a backslash, in UTF-8. The header
// is followed by a blank line.
void AppendRegText(Hive hive, const KeyPath& path, const Key& key, bool header, std::string& out)
{
    if (header) {
        AppendUtf8(out, kHeader);
        out += "\n\n";
    }
    std::string keyPath = Utf16ToUtf8(HiveName(hive));
    for (const auto& part : path) {
        keyPath += '\\';
        AppendUtf8(keyPath, part);
    }
    AppendKey(out, keyPath, key);
}

namespace {

// `Data` gives a value's data to store: a copy, or the section's own moved out.
template <class Section, class Data> DWORD Apply(Key& root, Section& section, Data data)
{
    // Deletion removes the last part from its parent. A missing parent is still a success.
    if (section.remove) {
        // The parser already refuses this. The check covers sections built by other code.
        if (section.path.empty()) return ERROR_ACCESS_DENIED;
        KeyPath parent(section.path.begin(), section.path.end() - 1);
        if (Key* key = root.Find(parent)) key->RemoveSubkey(section.path.back());
        return ERROR_SUCCESS;
    }
    Key* key = &root;
    // Each part goes through CreateSubkey, so the key at the end of the path is the one the values
    // change.
    for (const auto& part : section.path)
        key = &key->CreateSubkey(part);
    for (auto& change : section.values) {
        if (change.remove) {
            key->RemoveValue(change.name);
        } else {
            // `data` decides whether the bytes are copied or moved into the key.
            key->SetValue(change.name, change.value.type, data(change.value.data));
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD ApplyRegSection(Key& root, const RegSection& section)
{
    // The section is const, so each value's data is copied.
    return Apply(root, section, [](const std::vector<BYTE>& data) { return data; });
}

DWORD ApplyRegSection(Key& root, RegSection&& section)
{
    // Each value's data is moved out, leaving the section's data vectors moved-from.
    return Apply(root, section, [](std::vector<BYTE>& data) { return std::move(data); });
}

} // namespace tyx::registry
