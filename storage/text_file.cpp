/*
 * Keeps a text in memory as UTF-16, moves it to and from files and streams through archives, and
 * hands it out line by line. ReadFromArchive decodes bytes as UTF-16 when they begin with a
 * byte-order mark and as ANSI otherwise, and always appends an LF. WriteToArchive writes ANSI
 * unless a mark is set or ANSI would lose characters or read back as marked. ReadLine advances
 * m_nReadPos under one of two line rules; SetText and a successful load reset that position.
 * CConfigFile looks up keys in the raw text and reads key/value entries per line; CCsvFile splits
 * each line into fields.
 */
#include "storage/text_file.h"

#include <climits>
#include <new>

#include "platform/win/text.h"
#include "storage/file_archive.h"
#include "storage/stream_archive.h"

// ASCII space and tab through CR, the listed Unicode spaces, and U+2000 through U+200A all count
// as white space.
bool IsWideSpace(char16_t c)
{
    if (c == u' ' || (c >= u'\t' && c <= u'\r')) return true;
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

void TrimLeft(std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsWideSpace(text[i]))
        ++i;
    text.erase(0, i);
}

void TrimRight(std::u16string& text)
{
    std::size_t n = text.size();
    while (n > 0 && IsWideSpace(text[n - 1]))
        --n;
    text.resize(n);
}

void Trim(std::u16string& text)
{
    TrimLeft(text);
    // Once TrimLeft has removed everything there is nothing left for TrimRight to do.
    if (!text.empty()) TrimRight(text);
}

// Only non-empty pieces are appended, so leading, trailing and doubled separators add nothing. The
// count returned includes entries the vector already held: {"kept"} plus ";a;;b;" gives 3.
std::size_t SplitString(const std::u16string& text, char16_t separator, std::vector<std::u16string>& pieces)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        const std::size_t end = at == std::u16string::npos ? text.size() : at;
        if (end > start) pieces.push_back(text.substr(start, end - start));
        if (at == std::u16string::npos) break;
        start = at + 1;
    }
    return pieces.size();
}

// Outputs the line does not supply are left as they were: with no '=' both keep their old values,
// and with '=' first the key does. The result is true only when both end up non-empty, so "k="
// gives false; the value is everything after the first '=', so "a=b=c" gives "b=c".
bool SplitKeyValue(const std::u16string& line, std::u16string& key, std::u16string& value)
{
    const std::size_t eq = line.find(u'=');
    if (eq != std::u16string::npos) {
        value = line.substr(eq + 1);
        if (eq > 0) key = line.substr(0, eq);
    }
    return !key.empty() && !value.empty();
}

// ---- CTextFile

namespace {

constexpr WORD kMarkLE = 0xFEFF;
constexpr WORD kMarkBE = 0xFFFE;  // FE FF in the file: big-endian units

// Exchanges the two bytes of a unit, e.g. 0x20AC becomes 0xAC20.
char16_t Swap(char16_t u) { return static_cast<char16_t>(((u & 0xFF) << 8) | (u >> 8)); }

// The file-level calls answer false for whatever the archive throws.
template <class Body> bool FalseOnFailure(Body&& body)
{
    try {
        return body();
    } catch (const CArchiveBaseException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

CTextFile::CTextFile() = default;
// A failed load is ignored here and leaves the text empty.
CTextFile::CTextFile(LPCWSTR path) { Load(path); }
CTextFile::CTextFile(const std::u16string& path) { Load(path.c_str()); }
CTextFile::~CTextFile() = default;

bool CTextFile::HasByteOrderMark(const WORD* unit)
{
    return unit && (*unit == kMarkLE || *unit == kMarkBE);
}

bool CTextFile::Load(LPCWSTR path)
{
    return FalseOnFailure([&] {
        CFileArchive archive(path, CArchiveBase::load, false);
        return ReadFromArchive(archive);
    });
}

bool CTextFile::Save(LPCWSTR path, bool truncate)
{
    return FalseOnFailure([&] {
        CFileArchive archive(path, CArchiveBase::store, truncate);
        return WriteToArchive(archive);
    });
}

bool CTextFile::LoadFromStream(IStream* stream)
{
    if (!stream) return false;
    return FalseOnFailure([&] {
        CStreamArchive archive(CArchiveBase::load, stream);
        return ReadFromArchive(archive);
    });
}

bool CTextFile::SaveToStream(IStream* stream)
{
    if (!stream) return false;
    return FalseOnFailure([&] {
        CStreamArchive archive(CArchiveBase::store, stream);
        return WriteToArchive(archive);
    });
}

bool CTextFile::ReadFromArchive(CArchiveBase& archive)
{
    try {
        const DWORD length = archive.GetLength();
        // Two zero bytes after the data end the text in either encoding.
        std::string bytes(static_cast<std::size_t>(length) + 2, '\0');
        archive.Read(bytes.data(), length);

        // For data shorter than two bytes this reads padding; the length check below keeps it from
        // being taken as a mark.
        const WORD first = static_cast<WORD>(static_cast<BYTE>(bytes[0]) | (static_cast<BYTE>(bytes[1]) << 8));
        std::u16string text;
        if (length >= 2 && HasByteOrderMark(&first)) {
            // Units up to the first zero unit; an odd last byte pairs with
            // the terminator's first zero.
            for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
                char16_t u = static_cast<char16_t>(static_cast<BYTE>(bytes[i]) |
                                                   (static_cast<BYTE>(bytes[i + 1]) << 8));
                if (u == 0) break;
                text.push_back(first == kMarkBE ? Swap(u) : u);
            }
            // Only the UTF-16 branch sets the mark; an ANSI load keeps whatever mark the object
            // had before.
            m_wByteOrderMark = first;
        } else {
            // c_str() stops the conversion at the first zero byte, so "ab\0cd" loads as "ab".
            text = AnsiToUtf16(std::string_view(bytes.c_str()));
        }
        // Even an empty file yields "\n".
        text.push_back(u'\n');
        m_text = std::move(text);
        m_nReadPos = 0;
        m_bModified = false;
        return true;
    } catch (const CArchiveBaseException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

bool CTextFile::WriteToArchive(CArchiveBase& archive)
{
    try {
        if (!m_wByteOrderMark) {
            bool lossy = false;
            // lossy is set when some character has no ANSI form.
            const std::string ansi = Utf16ToAnsi(m_text, &lossy);
            // ANSI text that begins like a byte-order mark would read back
            // as UTF-16: such a text is written as UTF-16 too.
            const bool looksMarked = ansi.size() >= 2 && ((ansi[0] == '\xFF' && ansi[1] == '\xFE') ||
                                                          (ansi[0] == '\xFE' && ansi[1] == '\xFF'));
            if (!lossy && !looksMarked) {
                archive.Write(ansi.data(), static_cast<DWORD>(ansi.size()));
                m_bModified = false;
                return true;
            }
            // '?' in place of a character would lose it for good.
            m_wByteOrderMark = kMarkLE;
        }
        std::string bytes;
        bytes.reserve(2 + m_text.size() * 2);
        const bool big = m_wByteOrderMark == kMarkBE;
        // The mark is written low byte first: kMarkLE gives FF FE, kMarkBE gives FE FF.
        bytes.push_back(static_cast<char>(m_wByteOrderMark & 0xFF));
        bytes.push_back(static_cast<char>(m_wByteOrderMark >> 8));
        for (char16_t u : m_text) {
            // For big-endian output each unit is swapped first, so its high byte is written first.
            const char16_t v = big ? Swap(u) : u;
            bytes.push_back(static_cast<char>(v & 0xFF));
            bytes.push_back(static_cast<char>(v >> 8));
        }
        archive.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
        m_bModified = false;
        return true;
    } catch (const CArchiveBaseException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CTextFile::SetText(const std::u16string& text)
{
    m_text = text;
    m_nReadPos = 0;
    m_bModified = true;
}

bool CTextFile::ReadLine(std::u16string& line)
{
    const std::size_t size = m_text.size();
    // Past the end the line is cleared and the position is clamped to the size.
    if (m_nReadPos >= size) {
        line.clear();
        m_nReadPos = size;
        return false;
    }
    const std::size_t lf = m_text.find(u'\n', m_nReadPos);

    if (m_lineRule == LineRule::kEditor) {
        if (lf != std::u16string::npos) {
            // A CR ends a line only with more text after it before the LF.
            // (Looked for only up to the LF, so that a file of LF lines is
            // read in one pass.)
            const std::size_t cr = std::u16string_view(m_text).substr(m_nReadPos, lf - m_nReadPos).find(u'\r');
            // A CR directly before the LF stays in the line: in "a\r\n" the CR is at 1 and 0+1+1
            // is not below 2. In "a\rb\n" it gives "a", and the next call reads "b".
            if (cr != std::u16string_view::npos && m_nReadPos + cr + 1 < lf) {
                line = m_text.substr(m_nReadPos, cr);
                m_nReadPos += cr + 1;
                return true;
            }
            line = m_text.substr(m_nReadPos, lf - m_nReadPos);
            m_nReadPos = lf + 1;
            return true;
        }
        // Under the editor rule the text after the last LF is returned whole and untrimmed.
        line = m_text.substr(m_nReadPos);
        m_nReadPos = size;
        return true;
    }

    // Under the trimmed rule the tail after the last LF is returned untrimmed; only LF-ended lines
    // go through Trim.
    if (lf == std::u16string::npos) {
        line = m_text.substr(m_nReadPos);
        m_nReadPos = size;
        return !line.empty();
    }
    line = m_text.substr(m_nReadPos, lf - m_nReadPos);
    Trim(line);
    m_nReadPos = lf + 1;
    return true;
}

void CTextFile::WriteLine(const std::u16string& line)
{
    // The text's trailing white space, including its final LF, is dropped before LF, line and LF
    // are added. Starting from an empty text, " a " and then "b" give "\na\nb\n". The read
    // position is left unchanged.
    std::u16string copy = line;
    Trim(copy);
    TrimRight(m_text);
    m_text.push_back(u'\n');
    m_text += copy;
    m_text.push_back(u'\n');
    m_bModified = true;
}

// ---- CConfigFile

CConfigFile::~CConfigFile() = default;

bool CConfigFile::GetValue(const std::u16string& key, std::u16string& value) const
{
    // The key is matched as a substring anywhere in the text, not at a line start, so "a" matches
    // inside "xa". The '=' is the first one at or after the match, even on a later line, and the
    // value runs untrimmed to the next CR or LF.
    const std::size_t at = m_text.find(key);
    if (at == std::u16string::npos) return false;
    const std::size_t eq = m_text.find(u'=', at);
    if (eq == std::u16string::npos) return false;
    const std::size_t end = m_text.find_first_of(u"\r\n", eq + 1);
    value = m_text.substr(eq + 1, end == std::u16string::npos ? std::u16string::npos : end - eq - 1);
    return true;
}

bool CConfigFile::GetLong(const std::u16string& key, LONG& number) const
{
    std::u16string value;
    if (!GetValue(key, value)) return false;
    // wcstol: leading white space, a sign, decimal digits; clamped on overflow.
    std::size_t i = 0;
    while (i < value.size() && IsWideSpace(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) negative = value[i++] == u'-';
    long long n = 0;
    // Accumulation is capped at INT32_MAX+1, so -2147483648 survives the sign flip; "99999999999"
    // stops at 2147483648 and is then clamped to 2147483647. " -42x" skips the space, takes the
    // sign, reads 42 and stops at 'x'. A value with no digits still returns true with 0.
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        n = n * 10 + (value[i] - u'0');
        if (n > static_cast<long long>(INT32_MAX) + 1) n = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative) n = -n;
    if (n > INT32_MAX) n = INT32_MAX;
    if (n < INT32_MIN) n = INT32_MIN;
    number = static_cast<LONG>(n);
    return true;
}

bool CConfigFile::ReadEntry(std::u16string& key, std::u16string& value)
{
    // Clearing first makes parts that SplitKeyValue leaves untouched come out empty rather than
    // stale.
    key.clear();
    value.clear();
    std::u16string line;
    if (!ReadLine(line)) return false;
    // A line without '=' still counts as an entry, with an empty key and value.
    SplitKeyValue(line, key, value);
    return true;
}

// ---- CCsvFile

CCsvFile::CCsvFile() : m_separators(u"\t\r\n") {}
CCsvFile::CCsvFile(LPCWSTR path) : CTextFile(path), m_separators(u"\t\r\n") {}
CCsvFile::CCsvFile(const std::u16string& path) : CTextFile(path), m_separators(u"\t\r\n") {}
CCsvFile::~CCsvFile() = default;

// CR and LF are always added, so a CR that the editor rule leaves at the end of a line never ends
// up in a field.
void CCsvFile::SetSeparators(const std::u16string& separators) { m_separators = separators + u"\r\n"; }

bool CCsvFile::ReadRecord(std::vector<std::u16string>& fields)
{
    // Cleared first so that the final false call leaves the vector empty.
    fields.clear();
    std::u16string line;
    if (!ReadLine(line)) return false;
    // The editor rule does not trim lines in ReadLine, so records are trimmed here.
    if (m_lineRule == LineRule::kEditor) Trim(line);
    std::size_t pos = 0;
    while (pos < line.size()) {
        // Runs of separators act as one and no empty fields are produced: ";a;;b;" gives "a" and
        // "b".
        const std::size_t start = line.find_first_not_of(m_separators, pos);
        if (start == std::u16string::npos) break;
        std::size_t end = line.find_first_of(m_separators, start);
        if (end == std::u16string::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return true;
}
