// The XML form of the luminaire objects: appended to a caller's DOM, or
// written as a file straight from the model, and read in one pass over the
// text.
//
// Each object is an element named by its kind. Plain members are child
// elements named as in VisitMembers, holding their value as text (vectors as
// x, y, z attributes; lists of numbers separated by blanks); the texts per
// language are grouped under "Text", one element per language code; the
// user properties under "UserProperties"; children under a list element.
#include "luminaire/xml_file.h"

#include "luminaire/number_lists.h"
#include "luminaire/number_text.h"
#include "luminaire/objects.h"
#include "luminaire/tyx_file.h"
#include "luminaire/xml_scanner.h"
#include "platform/com/oleauto.h"
#include "platform/win/errors.h"
#include "platform/win/guid.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace luminaire {
namespace {

constexpr char16_t kVersion[] = u"1.0";
constexpr int kMajorVersion = kTyxFormatVersion >> 16;

struct LanguageRow {
    LANGID id;
    const char16_t* code;
};
// The languages the editor knows, with their codes.
constexpr LanguageRow kLanguages[] = {
    {1031, u"de"},    {1036, u"fr"},    {1040, u"it"}, {1043, u"nl"},    {2067, u"nl-be"}, {1053, u"sv"},
    {2057, u"en-gb"}, {2070, u"pt"},    {1034, u"es"}, {2068, u"nn-no"}, {1035, u"fi"},    {1030, u"da"},
    {1045, u"pl"},    {1033, u"en-us"}, {1038, u"hu"}, {1055, u"tr"},    {1032, u"el"},    {1049, u"ru"},
    {1029, u"cs"},    {2052, u"zh-cn"}, {1028, u"zh-tw"},
};

std::u16string Ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// The language of a code in UTF-16 or in UTF-8 (an element's name): a code
// of the table, or "lang-" and the identifier in decimal.
template <class Char> bool LanguageOf(std::basic_string_view<Char> code, LANGID& language)
{
    const auto same = [&](std::u16string_view known) {
        return known.size() == code.size() &&
               std::equal(code.begin(), code.end(), known.begin(), [](Char a, char16_t b) { return char16_t(a) == b; });
    };
    for (const auto& row : kLanguages) {
        if (same(row.code)) {
            language = row.id;
            return true;
        }
    }
    constexpr std::string_view prefix = "lang-";
    if (code.size() <= prefix.size() || code.size() > prefix.size() + 5 ||
        !std::equal(prefix.begin(), prefix.end(), code.begin(), [](char a, Char b) { return Char(a) == b; }))
        return false;
    uint32_t id = 0;
    for (const Char c : code.substr(prefix.size())) {
        if (c < '0' || c > '9') return false;
        id = id * 10 + static_cast<uint32_t>(c - '0');
    }
    if (id > 0xFFFF) return false;
    language = static_cast<LANGID>(id);
    return true;
}

// ---- numbers ----

std::u16string Format(double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Ascii16(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}
template <class T> std::u16string FormatInt(T v)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return Ascii16(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

bool IsSpace16(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::u16string FormatList(const auto& values)
{
    std::u16string s;
    for (const auto& v : values) {
        if (!s.empty()) s += u' ';
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>)
            s += Format(v);
        else
            s += FormatInt(v);
    }
    return s;
}

// ---- base64 ----

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The four characters for the bytes from i on (three, or the last one or
// two), padded with '='.
template <class Char> void Base64Group(const std::vector<uint8_t>& b, size_t i, Char* out)
{
    const uint32_t n = (uint32_t(b[i]) << 16) | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                       (i + 2 < b.size() ? b[i + 2] : 0);
    out[0] = static_cast<Char>(kBase64[(n >> 18) & 63]);
    out[1] = static_cast<Char>(kBase64[(n >> 12) & 63]);
    out[2] = static_cast<Char>(i + 1 < b.size() ? kBase64[(n >> 6) & 63] : '=');
    out[3] = static_cast<Char>(i + 2 < b.size() ? kBase64[n & 63] : '=');
}

std::u16string Base64(const std::vector<uint8_t>& b)
{
    std::u16string s((b.size() + 2) / 3 * 4, u'=');
    for (size_t i = 0; i < b.size(); i += 3)
        Base64Group(b, i, s.data() + i / 3 * 4);
    return s;
}

// ---- escapes ----

bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void AppendEscape(std::u16string& out, char32_t c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const int digits = c > 0xFFFF ? 8 : 4;
    out += u"_x";
    for (int i = digits - 1; i >= 0; --i) out += static_cast<char16_t>(kHex[(c >> (4 * i)) & 15]);
    out += u'_';
}

char32_t NextCodePoint(std::u16string_view s, size_t& i)
{
    const char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return c;
}

void AppendCodePoint(std::u16string& out, char32_t c)
{
    if (c > 0xFFFF) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Escapes what `keep` refuses, and every '_' that starts "_x".
template <class Keep> std::u16string Escape(std::u16string_view s, Keep keep)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        const char32_t c = NextCodePoint(s, i);
        if (c == u'_' && i < s.size() && s[i] == u'x')
            AppendEscape(out, c);
        else if (keep(c, at == 0))
            AppendCodePoint(out, c);
        else
            AppendEscape(out, c);
    }
    return out;
}

// An escape _xHHHH_ or _xHHHHHHHH_ at s[i]: appends what it stands for and
// moves i past it.
bool TakeEscape(std::u16string_view s, size_t& i, std::u16string& out)
{
    if (s[i] != u'_' || i + 1 >= s.size() || s[i + 1] != u'x') return false;
    for (size_t digits : {4u, 8u}) {
        const size_t end = i + 2 + digits;
        if (end >= s.size() || s[end] != u'_') continue;
        char32_t c = 0;
        bool hex = true;
        for (size_t k = i + 2; k < end && hex; ++k) {
            hex = IsHex(s[k]);
            c = (c << 4) | static_cast<char32_t>(s[k] <= '9' ? s[k] - '0' : (s[k] | 0x20) - 'a' + 10);
        }
        if (!hex || c > 0x10FFFF || (digits == 8 && c <= 0xFFFF)) continue;
        AppendCodePoint(out, c);
        i = end + 1;
        return true;
    }
    return false;
}

std::u16string Unescape(std::u16string_view s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();)
        if (!TakeEscape(s, i, out)) out += s[i++];
    return out;
}

bool IsXmlTextChar(char32_t c)
{
    return c < 0x20 ? (c == 0x9 || c == 0xA || c == 0xD)
                    : !((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF);
}

// ---- writing ----
//
// The objects are written by one set of functions over two builders: the
// DOM builder appends elements to a caller's document (SaveToXml), the text
// builder writes the file itself, as the DOM's save would lay the same
// document out, through a buffer of its own size. Either takes an element
// as a parent for the elements added under it.

// An element or document of a caller's DOM to add under.
class DomParent {
public:
    DomParent(IXMLDOMNode* node) : node_(node) {}
    DomParent(const ComPtr<IXMLDOMElement>& e) : node_(e.Get()) {}
    IXMLDOMNode* Get() const { return node_; }

private:
    IXMLDOMNode* node_;
};

class Builder {
public:
    using Node = ComPtr<IXMLDOMElement>;
    using Parent = DomParent;
    explicit Builder(IXMLDOMDocument2* doc) : doc_(doc) {}
    HRESULT hr = S_OK;

    Node Add(Parent parent, std::u16string_view name)
    {
        if (FAILED(hr) || !parent.Get()) return nullptr;
        ComPtr<IXMLDOMElement> e;
        com::BStr n(name);
        if (FAILED(hr = doc_->createElement(n.Get(), &e))) return nullptr;
        if (FAILED(hr = parent.Get()->appendChild(e.Get(), nullptr))) return nullptr;
        return e;
    }
    Node Add(Parent parent, const char* name) { return Add(parent, Ascii16(name)); }

    // A text that XML cannot carry as it is goes escaped, marked so; blanks
    // at its ends are kept with xml:space.
    void SetText(IXMLDOMElement* e, std::u16string_view text)
    {
        if (FAILED(hr) || !e || text.empty()) return;
        std::u16string escaped;
        if (!xml::IsValidXmlText(text)) {
            escaped = Escape(text, [](char32_t c, bool) { return IsXmlTextChar(c); });
            Attr(e, u"escaped", u"1");
            text = escaped;
        }
        if (IsSpace16(text.front()) || IsSpace16(text.back())) Attr(e, u"xml:space", u"preserve");
        ComPtr<IXMLDOMText> t;
        com::BStr value(text);
        if (!value.Get()) {
            hr = E_OUTOFMEMORY;
            return;
        }
        if (FAILED(hr = doc_->createTextNode(value.Get(), &t))) return;
        hr = e->appendChild(t.Get(), nullptr);
    }
    Node AddText(Parent parent, const char* name, std::u16string_view text)
    {
        Node e = Add(parent, name);
        SetText(e.Get(), text);
        return e;
    }
    template <class T> void AddNumber(Parent parent, const char* name, T v)
    {
        if constexpr (std::is_floating_point_v<T>)
            AddText(parent, name, Format(v));
        else
            AddText(parent, name, FormatInt(v));
    }
    void AddVector(Parent parent, const char* name, const Vector3& v)
    {
        Node e = Add(parent, name);
        Attr(e, u"x", Format(v.x));
        Attr(e, u"y", Format(v.y));
        Attr(e, u"z", Format(v.z));
    }
    // A list of numbers separated by blanks; with an attribute, that after
    // the ones of the text (a list never needs them).
    template <class List> void AddList(Parent parent, const char* name, const List& values)
    {
        AddText(parent, name, FormatList(values));
    }
    template <class List> void AddList(Parent parent, const char* name, const List& values, const char* attr, int32_t value)
    {
        Node e = AddText(parent, name, FormatList(values));
        Attr(e, attr, std::to_string(value));
    }
    void AddBase64(Parent parent, const char* name, const std::vector<uint8_t>& bytes)
    {
        AddText(parent, name, Base64(bytes));
    }
    void AddBase64(Parent parent, const char* name, const std::vector<uint8_t>& bytes, const char* attr,
                   std::string_view value)
    {
        Node e = AddText(parent, name, Base64(bytes));
        Attr(e, attr, value);
    }
    void Attr(IXMLDOMElement* e, std::u16string_view name, std::u16string_view value)
    {
        if (FAILED(hr) || !e) return;
        com::BStr n(name);
        com::Variant v;
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        if (!v.bstrVal) {
            hr = E_OUTOFMEMORY;
            return;
        }
        hr = e->setAttribute(n.Get(), v);
    }
    void Attr(const Node& e, std::u16string_view name, std::u16string_view value) { Attr(e.Get(), name, value); }
    void Attr(const Node& e, const char* name, std::string_view value) { Attr(e.Get(), Ascii16(name), Ascii16(value)); }

private:
    IXMLDOMDocument2* doc_;
};

HRESULT ErrnoResult(int err) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err)); }

// The file a save replaces, written as a temporary file beside it that takes
// its place once whole (named_file.h); a save that does not finish leaves
// the old file as it was and no temporary file.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile()
    {
        if (!temp_.empty()) ::unlink(temp_.c_str());
        if (fd_ >= 0) ::close(fd_);
    }

    HRESULT Open(const std::u16string& path)
    {
        std::string named;
        if (const DWORD err = PosixPathFromWide(path, named)) return HRESULT_FROM_WIN32(err);
        if (const DWORD err = ResolveSaveTarget(named, target_)) return HRESULT_FROM_WIN32(err);
        RemoveLeftoverTempFiles(target_);
        fd_ = CreateHeldTempFile(target_, temp_);
        return fd_ < 0 ? ErrnoResult(errno) : S_OK;
    }
    HRESULT Write(const char* data, size_t size)
    {
        while (size) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ErrnoResult(errno);
            data += n;
            size -= static_cast<size_t>(n);
        }
        return S_OK;
    }
    // The file in the target's place, with the target's permissions (0644
    // for a new one), synced before it replaces the old.
    HRESULT Commit()
    {
        struct stat st;
        const mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        int err = 0;
        if (::fchmod(fd_, mode) != 0) err = errno;
        if (!err && ::fsync(fd_) != 0) err = errno;
        if (!err && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
        if (err) return ErrnoResult(err);
        temp_.clear();
        ::close(std::exchange(fd_, -1));
        return S_OK;
    }

private:
    std::string target_, temp_;
    int fd_ = -1;
};

// The document as text, written as it goes: the declaration, UTF-8,
// element-only content indented by a tab a level, an element without
// content as "<name />", an element with a text on one line; in texts '&',
// '<', '>' and CR as references, in attribute values also '"'. (The layout
// of the DOM's save, byte for byte.) An element is a number, its depth: 0
// is the document; adding under an element closes the ones below it. The
// element under the document carries the format's version. The document
// stays within what the reader takes (kMaxXmlDocumentBytes,
// kMaxXmlDocumentTags), else XML_E_DOCUMENT_TOO_LARGE.
class TextBuilder {
public:
    using Node = size_t;
    using Parent = size_t;
    static constexpr Node kDocument = 0;
    HRESULT hr = S_OK;

    explicit TextBuilder(ReplacingFile& file) : file_(file), buffer_(new char[kCapacity])
    {
        Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        ++tags_;
    }

    Node Add(Parent parent, std::string_view name)
    {
        if (FAILED(hr)) return 0;
        if (parent > depth_) {
            hr = E_UNEXPECTED;  // under an element already closed
            return 0;
        }
        while (depth_ > parent) Close();
        if (open_) Put(">\n");
        Tabs();
        Put('<');
        Put(name);
        ++tags_;
        if (names_.size() <= depth_) names_.emplace_back();
        names_[depth_].assign(name);
        ++depth_;
        open_ = true;
        if (depth_ == 1) Attr(depth_, "version", "1.0");
        return depth_;
    }
    Node Add(Parent parent, const char* name) { return Add(parent, std::string_view(name)); }
    Node Add(Parent parent, std::u16string_view name) { return Add(parent, std::string_view(Utf16ToUtf8(name))); }

    void Attr(Node e, std::string_view name, std::string_view value)
    {
        if (!InStartTag(e)) return;
        Put(' ');
        Put(name);
        Put("=\"");
        for (const char c : value) {
            Room(6);
            switch (c) {
            case '&': Put("&amp;"); break;
            case '<': Put("&lt;"); break;
            case '>': Put("&gt;"); break;
            case '"': Put("&quot;"); break;
            default: buffer_[size_++] = c;
            }
        }
        Put('"');
    }

    // As the DOM builder's SetText: escaped where XML cannot carry the text,
    // xml:space for blanks at its ends.
    Node AddText(Parent parent, const char* name, std::u16string_view text)
    {
        const Node e = Add(parent, name);
        if (text.empty() || !InStartTag(e)) return e;
        std::u16string escaped;
        if (!xml::IsValidXmlText(text)) {
            escaped = Escape(text, [](char32_t c, bool) { return IsXmlTextChar(c); });
            Attr(e, "escaped", "1");
            text = escaped;
        }
        if (IsSpace16(text.front()) || IsSpace16(text.back())) Attr(e, "xml:space", "preserve");
        Put('>');
        PutText(text);
        EndText();
        return e;
    }
    template <class T> void AddNumber(Parent parent, const char* name, T v)
    {
        const Node e = Add(parent, name);
        if (!InStartTag(e)) return;
        Put('>');
        PutNumber(v);
        EndText();
    }
    void AddVector(Parent parent, const char* name, const Vector3& v)
    {
        const Node e = Add(parent, name);
        for (const auto& [attr, value] : {std::pair{"x", v.x}, std::pair{"y", v.y}, std::pair{"z", v.z}}) {
            if (!InStartTag(e)) return;
            Put(' ');
            Put(attr);
            Put("=\"");
            PutNumber(value);
            Put('"');
        }
    }
    template <class List> void AddList(Parent parent, const char* name, const List& values)
    {
        PutList(Add(parent, name), values);
    }
    template <class List>
    void AddList(Parent parent, const char* name, const List& values, const char* attr, int32_t value)
    {
        const Node e = Add(parent, name);
        char digits[16];
        Attr(e, attr, std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + 16, value).ptr - digits)));
        PutList(e, values);
    }
    void AddBase64(Parent parent, const char* name, const std::vector<uint8_t>& bytes)
    {
        PutBase64(Add(parent, name), bytes);
    }
    void AddBase64(Parent parent, const char* name, const std::vector<uint8_t>& bytes, const char* attr,
                   std::string_view value)
    {
        const Node e = Add(parent, name);
        Attr(e, attr, value);
        PutBase64(e, bytes);
    }

    // Closes what is open and writes out the rest.
    HRESULT Finish()
    {
        while (SUCCEEDED(hr) && depth_ > 0) Close();
        Flush();
        return hr;
    }

private:
    static constexpr size_t kCapacity = size_t(64) << 10;

    bool InStartTag(Node e)
    {
        if (FAILED(hr)) return false;
        if (e != depth_ || !open_) {
            hr = E_UNEXPECTED;  // its start tag is already written out
            return false;
        }
        return true;
    }
    void EndText()
    {
        Put("</");
        Put(names_[depth_ - 1]);
        Put(">\n");
        ++tags_;
        --depth_;
        open_ = false;
    }
    void Close()
    {
        if (open_) {
            Put(" />\n");
            --depth_;
            open_ = false;
        } else {
            --depth_;
            Tabs();
            Put("</");
            Put(names_[depth_]);
            Put(">\n");
            ++tags_;
        }
    }
    void Tabs()
    {
        Room(depth_);
        std::memset(buffer_.get() + size_, '\t', depth_);
        size_ += depth_;
    }

    template <class List> void PutList(Node e, const List& values)
    {
        if (std::empty(values) || !InStartTag(e)) return;
        Put('>');
        bool first = true;
        for (const auto v : values) {
            if (!first) Put(' ');
            first = false;
            PutNumber(v);
        }
        EndText();
    }
    void PutBase64(Node e, const std::vector<uint8_t>& b)
    {
        if (b.empty() || !InStartTag(e)) return;
        Put('>');
        for (size_t i = 0; i < b.size(); i += 3) {
            Room(4);
            Base64Group(b, i, buffer_.get() + size_);
            size_ += 4;
        }
        EndText();
    }
    // The text in UTF-8 (it holds no lone surrogate: XML could not carry it).
    void PutText(std::u16string_view s)
    {
        for (size_t i = 0; i < s.size(); ++i) {
            Room(6);
            char* out = buffer_.get() + size_;
            const char32_t c = s[i];
            if (c < 0x80) {
                switch (c) {
                case '&': Put("&amp;"); break;
                case '<': Put("&lt;"); break;
                case '>': Put("&gt;"); break;
                case '\r': Put("&#13;"); break;
                default: out[0] = static_cast<char>(c); ++size_;
                }
            } else if (c < 0x800) {
                out[0] = static_cast<char>(0xC0 | (c >> 6));
                out[1] = static_cast<char>(0x80 | (c & 0x3F));
                size_ += 2;
            } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
                const char32_t p = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
                out[0] = static_cast<char>(0xF0 | (p >> 18));
                out[1] = static_cast<char>(0x80 | ((p >> 12) & 0x3F));
                out[2] = static_cast<char>(0x80 | ((p >> 6) & 0x3F));
                out[3] = static_cast<char>(0x80 | (p & 0x3F));
                size_ += 4;
            } else {
                out[0] = static_cast<char>(0xE0 | (c >> 12));
                out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out[2] = static_cast<char>(0x80 | (c & 0x3F));
                size_ += 3;
            }
        }
    }
    // As Format and FormatInt give them.
    template <class T> void PutNumber(T v)
    {
        Room(32);
        size_ = static_cast<size_t>(std::to_chars(buffer_.get() + size_, buffer_.get() + kCapacity, v).ptr -
                                    buffer_.get());
    }
    void Put(char c)
    {
        Room(1);
        buffer_[size_++] = c;
    }
    void Put(std::string_view s)
    {
        if (size_ + s.size() > kCapacity) {
            Flush();
            if (s.size() > kCapacity) return Out(s.data(), s.size());
        }
        std::memcpy(buffer_.get() + size_, s.data(), s.size());
        size_ += s.size();
    }
    void Room(size_t n)
    {
        if (size_ + n > kCapacity) Flush();
    }
    void Flush()
    {
        Out(buffer_.get(), size_);
        size_ = 0;
    }
    void Out(const char* data, size_t size)
    {
        written_ += size;
        if (SUCCEEDED(hr) && (written_ > kMaxXmlDocumentBytes || tags_ > kMaxXmlDocumentTags))
            hr = XML_E_DOCUMENT_TOO_LARGE;
        if (SUCCEEDED(hr) && size) hr = file_.Write(data, size);
    }

    ReplacingFile& file_;
    std::unique_ptr<char[]> buffer_;
    size_t size_ = 0;
    size_t written_ = 0;
    size_t tags_ = 0;
    size_t depth_ = 0;
    bool open_ = false;
    // The names of the open elements, by depth.
    std::vector<std::string> names_;
};

using TextMembers = std::vector<std::pair<const char*, Texts*>>;

template <class B> class MemberWriter {
public:
    MemberWriter(B& b, typename B::Parent parent) : b_(b), parent_(parent) {}
    TextMembers texts;

    void operator()(const char* name, std::u16string& v) { b_.AddText(parent_, name, v); }
    void operator()(const char* name, int32_t& v) { b_.AddNumber(parent_, name, v); }
    void operator()(const char* name, uint32_t& v) { b_.AddNumber(parent_, name, v); }
    void operator()(const char* name, double& v) { b_.AddNumber(parent_, name, v); }
    void operator()(const char* name, Vector3& v) { b_.AddVector(parent_, name, v); }
    void operator()(const char* name, Texts& v) { texts.emplace_back(name, &v); }
    void operator()(const char* name, std::vector<double>& v) { b_.AddList(parent_, name, v); }
    void operator()(const char* name, std::optional<std::vector<double>>& v)
    {
        if (v) (*this)(name, *v);
    }

private:
    B& b_;
    typename B::Parent parent_;
};

template <class B> void WriteTexts(B& b, typename B::Parent parent, const TextMembers& texts)
{
    typename B::Node t = b.Add(parent, "Text");
    std::set<LANGID> languages;
    for (const auto& [name, map] : texts)
        for (const auto& [lang, text] : *map) languages.insert(lang);
    for (LANGID lang : languages) {
        typename B::Node l = b.Add(t, LanguageCode(lang));
        for (const auto& [name, map] : texts) {
            const auto it = map->find(lang);
            if (it != map->end()) b.AddText(l, name, it->second);
        }
    }
}

template <class B> void WriteUserProperties(B& b, typename B::Parent parent, const UserProperties& props)
{
    typename B::Node list = b.Add(parent, "UserProperties");
    for (const auto& p : props) {
        typename B::Node pe = b.Add(list, EncodeXmlName(p.name));
        for (const auto& t : p.texts) {
            typename B::Node le = b.Add(pe, LanguageCode(t.language));
            b.AddText(le, "DisplayName", t.display);
            b.AddText(le, "Text", t.text);
        }
    }
}

template <class B> void WriteAttached(B& b, typename B::Parent parent, const char* name, const AttachedFile& f)
{
    typename B::Node e = b.Add(parent, name);
    b.AddText(e, "Url", f.url);
    b.AddBase64(e, "Data", f.bytes);
}

// VisitMembers is not const; the writer only reads.
template <class B, class M>
typename B::Node WriteMembers(B& b, typename B::Parent parent, const char* kind, const M& m)
{
    typename B::Node e = b.Add(parent, kind);
    MemberWriter<B> w(b, e);
    const_cast<M&>(m).VisitMembers(w);
    WriteTexts(b, e, w.texts);
    return e;
}

template <class B> typename B::Node WritePhotometric(B& b, typename B::Parent parent, const PhotometricObjModel& m)
{
    return WriteMembers(b, parent, "PhotometricObj", m);
}

template <class B> typename B::Node WriteLampData(B& b, typename B::Parent parent, const LampDataModel& m)
{
    typename B::Node e = WriteMembers(b, parent, "LampData", m);
    if (m.spectrum) {
        std::vector<int32_t> wavelengths;
        std::vector<double> values;
        for (const auto& p : *m.spectrum) {
            wavelengths.push_back(p.wavelength);
            values.push_back(p.value);
        }
        typename B::Node s = b.Add(e, "Spectrum");
        b.AddList(s, "Wavelengths", wavelengths);
        b.AddList(s, "Values", values);
    }
    return e;
}

template <class B>
typename B::Node WriteLightEmitting(B& b, typename B::Parent parent, const LightEmittingObjModel& m)
{
    typename B::Node e = WriteMembers(b, parent, "LightEmittingObj", m);
    for (int i = 0; i < 4; ++i) {
        if (!m.maintenanceFactors[i]) continue;
        b.AddList(e, "MaintenanceFactors", *m.maintenanceFactors[i], "environment", i);
    }
    {
        typename B::Node h = b.Add(e, "Eulumdat");
        MemberWriter<B> w(b, h);
        const_cast<EulumdatHeader&>(m.eulumdat).VisitMembers(w);
    }
    typename B::Node sel = b.Add(e, "LampSelection");
    for (const auto& s : m.lampSelection) {
        typename B::Node item = b.Add(sel, "Item");
        b.AddText(item, "Text1", s.text1);
        b.AddNumber(item, "Number", s.number);
        b.AddText(item, "Text2", s.text2);
        b.AddText(item, "Text3", s.text3);
        b.AddText(item, "Text4", s.text4);
        b.AddNumber(item, "Value1", s.value1);
        b.AddNumber(item, "Value2", s.value2);
    }
    if (m.photometric) WritePhotometric(b, e, *m.photometric);
    typename B::Node lamps = b.Add(e, "LampDataList");
    for (const auto& l : m.lampData) WriteLampData(b, lamps, l);
    return e;
}

constexpr const char* kAxisNames[3] = {"RotationAxisX", "RotationAxisY", "RotationAxisZ"};

template <class B> typename B::Node WriteDataItem(B& b, typename B::Parent parent, const DataItemModel& m)
{
    typename B::Node e = WriteMembers(b, parent, "DataItem", m);
    for (int i = 0; i < 3; ++i) {
        const RotationAxis& a = m.rotationAxes[i];
        b.AddList(e, kAxisNames[i], a.values, "flag", a.flag);
    }
    if (m.model3D) WriteAttached(b, e, "M3D", *m.model3D);
    WriteUserProperties(b, e, m.userProperties);
    typename B::Node normal = b.Add(e, "LightEmittingObjs");
    for (const auto& l : m.lightEmitting) WriteLightEmitting(b, normal, l);
    typename B::Node emergency = b.Add(e, "EmergencyLightEmittingObjs");
    for (const auto& l : m.emergency) WriteLightEmitting(b, emergency, l);
    return e;
}

template <class B> typename B::Node WriteProduct(B& b, typename B::Parent parent, const ProductModel& m)
{
    typename B::Node e = WriteMembers(b, parent, "Product", m);
    b.AddList(e, "DefaultDistance", m.defaultDistance);
    b.AddList(e, "DefaultMountingHeight", m.defaultMountingHeight);
    if (m.model4D) WriteAttached(b, e, "M4D", *m.model4D);
    typename B::Node pictures = b.Add(e, "Pictures");
    for (const auto& p : m.pictures) WriteAttached(b, pictures, "Picture", p);
    typename B::Node userPictures = b.Add(e, "UserPictures");
    for (const auto& p : m.userPictures) {
        typename B::Node pe = b.Add(userPictures, "UserPicture");
        b.Attr(pe, "id", std::to_string(p.id));
        b.AddText(pe, "Url", p.file.url);
        b.AddBase64(pe, "Data", p.file.bytes);
    }
    WriteUserProperties(b, e, m.userProperties);
    typename B::Node items = b.Add(e, "DataItems");
    for (const auto& d : m.dataItems) WriteDataItem(b, items, d);
    typename B::Node userItems = b.Add(e, "UserDataItems");
    for (const auto& u : m.userDataItems) b.AddBase64(userItems, "UserDataItem", u.data, "clsid", GuidToStringA(u.clsid));
    return e;
}

template <class M, class Write>
HRESULT Append(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const M& m, IXMLDOMNode** out, Write write)
{
    if (out) *out = nullptr;
    if (!doc || !parent) return E_INVALIDARG;
    try {
        Builder b(doc);
        ComPtr<IXMLDOMElement> e = write(b, parent, m);
        b.Attr(e.Get(), u"version", kVersion);
        if (FAILED(b.hr)) {
            // Take the half-built element out again.
            if (e) (void)parent->removeChild(e.Get(), nullptr);
            return b.hr;
        }
        if (out) return e->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(out));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The base64 text of a product's attached files: a lower bound of its file.
size_t Base64Bytes(const std::vector<uint8_t>& b) { return (b.size() + 2) / 3 * 4; }
size_t AttachedBase64Bytes(const PhotometricObjModel&) { return 0; }
size_t AttachedBase64Bytes(const ProductModel& m)
{
    size_t bytes = m.model4D ? Base64Bytes(m.model4D->bytes) : 0;
    for (const auto& f : m.pictures) bytes += Base64Bytes(f.bytes);
    for (const auto& p : m.userPictures) bytes += Base64Bytes(p.file.bytes);
    for (const auto& u : m.userDataItems) bytes += Base64Bytes(u.data);
    for (const auto& d : m.dataItems)
        if (d.model3D) bytes += Base64Bytes(d.model3D->bytes);
    return bytes;
}

std::u16string Decimal(size_t n) { return Utf8ToUtf16(std::to_string(n)); }

// What the file would hold that its reader refuses, found before anything
// is built or written (where a reader for the kind exists): S_OK or the
// failure, with *why naming the bound.
template <class M> HRESULT CheckWritable(const M& m, std::u16string* why)
{
    if constexpr (requires { CheckReadBack(m, why); }) {
        HRESULT hr = CheckReadBack(m, why);
        if (hr == STG_E_DOCFILETOOLARGE) hr = XML_E_DOCUMENT_TOO_LARGE;
        if (FAILED(hr)) return hr;
        if (const size_t attached = AttachedBase64Bytes(m); attached > kMaxXmlDocumentBytes) {
            if (why)
                *why = u"the XML file would be larger than " + Decimal(kMaxXmlDocumentBytes) +
                       u" bytes (256 MiB), the most the XML reader takes: its pictures and files alone take " +
                       Decimal(attached) + u" bytes in base64";
            return XML_E_DOCUMENT_TOO_LARGE;
        }
    }
    return S_OK;
}

// The file is written as the document is made; what the reader would refuse
// is found before (CheckWritable) or as it is written, and the old file then
// stays.
template <class M, class Write>
HRESULT SaveFile(const std::u16string& path, const M& m, Write write, std::u16string* why)
{
    if (why) why->clear();
    try {
        HRESULT hr = CheckWritable(m, why);
        if (FAILED(hr)) return hr;
        ReplacingFile file;
        if (FAILED(hr = file.Open(path))) return hr;
        TextBuilder b(file);
        write(b, TextBuilder::kDocument, m);
        if (SUCCEEDED(hr = b.Finish())) hr = file.Commit();
        if (hr == XML_E_DOCUMENT_TOO_LARGE && why)
            *why = u"the XML file would be larger than " + Decimal(kMaxXmlDocumentBytes) +
                   u" bytes (256 MiB) or hold more than " + Decimal(kMaxXmlDocumentTags) +
                   u" tags, the most the XML reader takes";
        return hr;
    } catch (const std::bad_alloc&) {
        if (why) why->clear();
        return E_OUTOFMEMORY;
    }
}

// ---- reading ----
//
// The reader walks the text once with the scanner (xml_scanner.h): it takes
// each object's children as they come, reads the members it knows by name
// and passes over the rest, and converts to UTF-16 only the texts the model
// keeps; numbers and base64 are read from the bytes, the long lists of a
// photometric object beside the reading (number_lists.h). The whole
// document is checked even where the reading stopped early, so that a
// document that is not well-formed is refused as such whatever else is
// wrong with it.

using Element = XmlScanner::Element;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool FromBase64(std::string_view s, std::vector<uint8_t>& out)
{
    static constexpr auto kValues = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
        return t;
    }();
    out.clear();
    out.reserve(s.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0, pad = 0;
    size_t count = 0;
    for (char c : s) {
        if (IsSpace(c)) continue;
        ++count;
        if (c == '=') {
            ++pad;
            continue;
        }
        if (pad) return false;  // data after padding
        const int v = kValues[static_cast<unsigned char>(c)];
        if (v < 0) return false;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return count % 4 == 0 && pad <= 2 && (acc & ((1u << bits) - 1)) == 0;
}

// What one load may build in memory: an element of a few bytes can stand
// for a model struct of hundreds. Each struct, map entry and list entry is
// charged where it is built, as the TYX reader charges it, so that both
// readers take the same models; an element that only fills a member of its
// struct (or is passed over) builds nothing beyond its text.
constexpr size_t kMaxModelBytes = kMaxXmlModelBytes;
constexpr size_t kMapEntry = 64;  // a map node beyond its value

// A long list of numbers read beside the reading (number_lists.h): which
// member of which photometric object it is, and where its element stands.
struct DeferredList {
    // The indices down to the object: none for a file's own photometric
    // object; in a product the data item, 0 or 1 for its normal or
    // emergency light-emitting objects, and the object.
    std::vector<uint32_t> path;
    size_t member;
    size_t offset;
};

// From this length on, a photometric object's list of numbers is converted
// beside the reading.
constexpr size_t kDeferredListBytes = 1024;

class Reader {
public:
    explicit Reader(XmlScanner& scanner) : s(scanner) {}
    XmlScanner& s;
    // The reading's own failure (the scanner keeps its own), and where in
    // the text it was met.
    HRESULT hr = S_OK;
    size_t FailedAt() const { return failedAt_; }

    bool Ok() const { return SUCCEEDED(hr) && SUCCEEDED(s.Result()); }

    bool Charge(size_t bytes)
    {
        if (!Ok()) return false;
        if (bytes > budget_) {
            hr = XML_E_DOCUMENT_TOO_LARGE;
            failedAt_ = s.Offset();
            return false;
        }
        budget_ -= bytes;
        return true;
    }

    // Where the object being read stands in the model (see DeferredList).
    std::vector<uint32_t> path;
    // A photometric object's list member, its start tag read last: a long
    // one goes to the lists read beside, the others are read at once.
    void PhotometricList(const Element& e, size_t member, std::vector<double>& v)
    {
        if (!Ok()) return;
        if (Escaped()) return List(e, Plain(e), v);
        bool copied = false;
        const std::string_view text = s.Text(&copied);
        if (!Ok()) return;
        if (text.size() < kDeferredListBytes) return List(e, text, v);
        deferred_.push_back({path, member, e.offset});
        lists_.Add(text, copied, deferred_.size() - 1);
    }
    // The lists read beside, converted, and where each goes.
    std::deque<NumberLists::List>& Lists() { return lists_.All(); }
    const DeferredList& Deferred(size_t key) const { return deferred_[key]; }

    // The next child element of the innermost open one.
    bool Child(Element& e) { return Ok() && s.Child(e); }
    // The children of the innermost open element, each handed to read,
    // which reads it whole and returns true, or returns false to leave it
    // (passed over).
    template <class Read> void Children(Read read)
    {
        for (Element c; Child(c);)
            if (!read(c)) s.Skip();
    }

    void Damage(const Element& at)
    {
        if (SUCCEEDED(hr)) {
            hr = kXmlDamaged;
            failedAt_ = at.offset;
        }
    }
    // Why the load failed, when a message says more than the result.
    const std::u16string& Why() const { return why_; }

    // The text of e (its start tag read last) as the objects take it: one
    // longer than their setters allow refuses the file, and is measured on
    // its bytes before anything is converted or copied.
    std::u16string Text(const Element& e)
    {
        if (!Ok()) return {};
        const bool escaped = Escaped();
        const std::string_view raw = s.Text();
        if (!Ok() || !Fits(e, raw.size(), escaped)) return {};
        std::u16string text = Utf8ToUtf16(raw);
        if (escaped) text = Unescape(text);
        if (!Fits(e, text.size())) return {};
        return text;
    }
    // The same for a text held in an element's name (a user property's).
    std::u16string NameText(const Element& e)
    {
        if (!Ok() || !Fits(e, e.baseName.size(), true)) return {};
        std::u16string text = DecodeXmlName(Utf8ToUtf16(e.baseName));
        if (!Fits(e, text.size())) return {};
        return text;
    }
    // The text of e for a number or base64: their characters are ASCII, so
    // an escaped text stands as ASCII with any other character as a byte
    // that no number holds. Valid until the next text is read.
    std::string_view Plain(const Element&)
    {
        if (!Ok()) return {};
        const bool escaped = Escaped();
        const std::string_view raw = s.Text();
        if (!escaped || !Ok()) return raw;
        const std::u16string text = Unescape(Utf8ToUtf16(raw));
        plain_.resize(text.size());
        std::transform(text.begin(), text.end(), plain_.begin(),
                       [](char16_t c) { return c < 0x80 ? static_cast<char>(c) : '\x80'; });
        return plain_;
    }
    // An attribute of e (its start tag read last); a missing one damages.
    std::string_view Attr(const Element& e, std::string_view name)
    {
        if (!Ok()) return {};
        const std::string_view* a = s.Attribute(name);
        if (!a) {
            Damage(e);
            return {};
        }
        return *a;
    }
    template <class T> void Number(const Element& e, std::string_view text, T& v)
    {
        if (Ok() && !ParseNumber(text, v)) Damage(e);
    }
    // Read into the reader's own list first, so that the model's list is
    // allocated once, at its size, instead of growing number by number.
    template <class T> void List(const Element& e, std::string_view text, std::vector<T>& v)
    {
        if (!Ok()) return;
        std::vector<T>& read = ListScratch<T>();
        if (!ParseNumberList(text, read)) return Damage(e);
        v.assign(read.begin(), read.end());
    }

private:
    // A UTF-16 unit takes one to three bytes of UTF-8 (a pair four), and an
    // escape at most seven characters for one unit.
    bool Fits(const Element& e, size_t utf8, bool escaped)
    {
        const size_t most = kMaxTextLength * (escaped ? 7 : 1) * 3;
        return utf8 <= most || Fits(e, kMaxTextLength + 1);
    }
    bool Fits(const Element& e, size_t length)
    {
        if (length <= kMaxTextLength) return true;
        if (SUCCEEDED(hr)) {
            Damage(e);
            try {
                why_ = u"the text " + Utf8ToUtf16(e.baseName) + u" is longer than " +
                       Utf8ToUtf16(std::to_string(kMaxTextLength)) + u" characters, the most the objects take";
            } catch (const std::bad_alloc&) {
                why_.clear();
            }
        }
        return false;
    }
    bool Escaped() const
    {
        const std::string_view* a = s.Attribute("escaped");
        return a && *a == "1";
    }

    template <class T> std::vector<T>& ListScratch()
    {
        if constexpr (std::is_same_v<T, double>)
            return doubles_;
        else
            return ints_;
    }

    size_t budget_ = kMaxModelBytes;
    size_t failedAt_ = 0;
    std::vector<DeferredList> deferred_;
    NumberLists lists_;
    std::string plain_;
    std::vector<double> doubles_;
    std::vector<int32_t> ints_;
    std::u16string why_;
};

// ---- the members of a kind ----

using MemberRef = std::variant<std::u16string*, int32_t*, uint32_t*, double*, Vector3*, Texts*, std::vector<double>*,
                               std::optional<std::vector<double>>*>;
constexpr size_t kMaxMembers = 32;

// A kind's members by name, in the order VisitMembers lists them, found
// through a small open table keyed by a name's length and its first and
// last characters.
class MemberTable {
public:
    template <class M> static const MemberTable& Of()
    {
        static const MemberTable table = [] {
            MemberTable t;
            M m;
            m.VisitMembers([&](const char* name, auto& member) {
                t.Add(name, std::is_same_v<std::decay_t<decltype(member)>, Texts>);
            });
            if (t.entries_.size() > kMaxMembers) std::abort();  // a kind with more members than a reading binds
            return t;
        }();
        return table;
    }
    // The member of that name (a Texts member when texts), or -1.
    int Find(std::string_view name, bool texts) const
    {
        if (name.empty()) return -1;
        for (size_t i = Slot(name);; i = (i + 1) % kSlots) {
            const int at = slots_[i];
            if (at < 0) return -1;
            const Entry& e = entries_[static_cast<size_t>(at)];
            if (e.name.size() == name.size() && Same(e.name, name)) return e.texts == texts ? at : -1;
        }
    }
    bool HasTexts() const { return hasTexts_; }

private:
    static constexpr size_t kSlots = 64;
    struct Entry {
        std::string_view name;
        bool texts;
    };
    MemberTable() { std::fill(std::begin(slots_), std::end(slots_), -1); }
    // Names of a few bytes compared without a call.
    static bool Same(std::string_view a, std::string_view b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static size_t Slot(std::string_view name)
    {
        const auto c = [](char x) { return static_cast<size_t>(static_cast<unsigned char>(x)); };
        return (name.size() * 7 + c(name.front()) * 3 + c(name.back())) % kSlots;
    }
    void Add(std::string_view name, bool texts)
    {
        entries_.push_back({name, texts});
        hasTexts_ = hasTexts_ || texts;
        size_t i = Slot(name);
        while (slots_[i] >= 0) i = (i + 1) % kSlots;
        slots_[i] = static_cast<int>(entries_.size() - 1);
    }
    std::vector<Entry> entries_;
    int slots_[kSlots];
    bool hasTexts_ = false;
};

void ReadMember(Reader& r, const Element& e, MemberRef ref)
{
    std::visit(
        [&](auto* member) {
            using T = std::remove_pointer_t<decltype(member)>;
            if constexpr (std::is_same_v<T, std::u16string>) {
                *member = r.Text(e);
            } else if constexpr (std::is_same_v<T, Vector3>) {
                r.Number(e, r.Attr(e, "x"), member->x);
                r.Number(e, r.Attr(e, "y"), member->y);
                r.Number(e, r.Attr(e, "z"), member->z);
                r.s.Skip();
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                r.List(e, r.Plain(e), *member);
            } else if constexpr (std::is_same_v<T, std::optional<std::vector<double>>>) {
                std::vector<double> values;
                r.List(e, r.Plain(e), values);
                *member = std::move(values);
            } else if constexpr (std::is_same_v<T, Texts>) {
                r.s.Skip();  // texts come from the Text element
            } else {
                r.Number(e, r.Plain(e), *member);
            }
        },
        ref);
}

// The Text element of an object: a child per language, holding the texts
// by member name.
void ReadTexts(Reader& r, const MemberTable& table, const MemberRef* refs)
{
    std::set<LANGID> seen;
    r.Children([&](const Element& lang) {
        LANGID id = 0;
        if (!LanguageOf(lang.baseName, id)) return false;  // a language of a newer table
        if (!seen.insert(id).second) {
            r.Damage(lang);
            return true;
        }
        r.Children([&](const Element& member) {
            const int i = table.Find(member.baseName, true);
            if (i < 0) return false;
            if (r.Charge(sizeof(Texts::value_type) + kMapEntry))
                (*std::get<Texts*>(refs[static_cast<size_t>(i)]))[id] = r.Text(member);
            return true;
        });
        return true;
    });
}

// Reads the children of an object's element, its start tag read: the
// members of its kind by name (the first of a name counts; the texts from
// its first Text element), the others handed to other, which reads one
// whole and returns true, or returns false to pass it over.
template <class M, class Other> void ReadObject(Reader& r, M& m, Other other)
{
    const MemberTable& table = MemberTable::Of<M>();
    MemberRef refs[kMaxMembers];
    size_t count = 0;
    m.VisitMembers([&](const char*, auto& member) { refs[count++] = &member; });
    uint32_t seen = 0;
    bool texts = false;
    r.Children([&](const Element& c) {
        if (const int i = table.Find(c.baseName, false); i >= 0) {
            const uint32_t bit = uint32_t(1) << i;
            if (seen & bit) return false;
            seen |= bit;
            if constexpr (std::is_same_v<M, PhotometricObjModel>) {
                if (auto* list = std::get_if<std::vector<double>*>(&refs[static_cast<size_t>(i)])) {
                    r.PhotometricList(c, static_cast<size_t>(i), **list);
                    return true;
                }
            }
            ReadMember(r, c, refs[static_cast<size_t>(i)]);
            return true;
        }
        if (table.HasTexts() && c.baseName == "Text") {
            if (texts) return false;
            texts = true;
            ReadTexts(r, table, refs);
            return true;
        }
        return other(c);
    });
}

// Reads the first child of each name with read(index, element); passes
// over the others.
template <size_t N, class Read> void ReadFields(Reader& r, const std::array<std::string_view, N>& names, Read read)
{
    std::array<bool, N> seen{};
    r.Children([&](const Element& c) {
        const size_t i = static_cast<size_t>(std::find(names.begin(), names.end(), c.baseName) - names.begin());
        if (i == N || seen[i]) return false;
        seen[i] = true;
        read(i, c);
        return true;
    });
}

// The first element of a name among an object's children: whether e is
// that one (it is then to be read).
bool FirstOf(const Element& e, std::string_view name, bool& seen)
{
    if (e.baseName != name || seen) return false;
    seen = true;
    return true;
}

// The object elements of a list, those of another name passed over.
template <class M, class Read> void ReadList(Reader& r, std::string_view kind, std::vector<M>& out, Read read)
{
    out.clear();
    r.Children([&](const Element& c) {
        if (c.baseName != kind) return false;
        if (!r.Charge(sizeof(M))) return true;
        M m;
        r.path.push_back(static_cast<uint32_t>(out.size()));
        read(r, c, m);
        r.path.pop_back();
        if (r.Ok()) out.push_back(std::move(m));
        return true;
    });
}

void ReadAttached(Reader& r, AttachedFile& f)
{
    ReadFields(r, std::array<std::string_view, 2>{"Url", "Data"}, [&](size_t i, const Element& e) {
        if (i == 0)
            f.url = r.Text(e);
        else if (!FromBase64(r.Plain(e), f.bytes) && r.Ok())
            r.Damage(e);
    });
}

void ReadUserProperties(Reader& r, UserProperties& props)
{
    props.clear();
    r.Children([&](const Element& pe) {
        if (!r.Charge(sizeof(UserProperty))) return true;
        UserProperty p;
        p.name = r.NameText(pe);
        r.Children([&](const Element& le) {
            UserPropertyText t;
            if (!LanguageOf(le.baseName, t.language)) return false;
            if (!r.Charge(sizeof(UserPropertyText))) return true;
            ReadFields(r, std::array<std::string_view, 2>{"DisplayName", "Text"},
                       [&](size_t i, const Element& e) { (i == 0 ? t.display : t.text) = r.Text(e); });
            p.texts.push_back(std::move(t));
            return true;
        });
        props.push_back(std::move(p));
        return true;
    });
}

void ReadPhotometric(Reader& r, const Element&, PhotometricObjModel& m)
{
    ReadObject(r, m, [](const Element&) { return false; });
}

void ReadLampData(Reader& r, const Element&, LampDataModel& m)
{
    bool spectrum = false;
    ReadObject(r, m, [&](const Element& c) {
        if (!FirstOf(c, "Spectrum", spectrum)) return false;
        std::vector<int32_t> wavelengths;
        std::vector<double> values;
        ReadFields(r, std::array<std::string_view, 2>{"Wavelengths", "Values"}, [&](size_t i, const Element& e) {
            if (i == 0)
                r.List(e, r.Plain(e), wavelengths);
            else
                r.List(e, r.Plain(e), values);
        });
        if (!r.Ok()) return true;
        if (wavelengths.size() != values.size()) {
            r.Damage(c);
            return true;
        }
        std::vector<SpectrumPoint> points(values.size());
        for (size_t i = 0; i < points.size(); ++i) points[i] = {wavelengths[i], values[i]};
        m.spectrum = std::move(points);
        return true;
    });
}

void ReadLampSelection(Reader& r, std::vector<LampSelection>& out)
{
    static constexpr std::array<std::string_view, 7> kFields = {"Text1", "Number", "Text2", "Text3",
                                                                "Text4", "Value1", "Value2"};
    r.Children([&](const Element& item) {
        if (item.baseName != "Item") return false;
        if (!r.Charge(sizeof(LampSelection))) return true;
        LampSelection s;
        std::u16string* texts[] = {&s.text1, nullptr, &s.text2, &s.text3, &s.text4};
        ReadFields(r, kFields, [&](size_t i, const Element& e) {
            if (i == 1)
                r.Number(e, r.Plain(e), s.number);
            else if (i < 5)
                *texts[i] = r.Text(e);
            else
                r.Number(e, r.Plain(e), i == 5 ? s.value1 : s.value2);
        });
        out.push_back(std::move(s));
        return true;
    });
}

void ReadLightEmitting(Reader& r, const Element&, LightEmittingObjModel& m)
{
    bool eulumdat = false, selection = false, photometric = false, lamps = false;
    ReadObject(r, m, [&](const Element& c) {
        if (c.baseName == "MaintenanceFactors") {
            int32_t env = -1;
            r.Number(c, r.Attr(c, "environment"), env);
            if (!r.Ok()) return true;
            if (env < 0 || env > 3 || m.maintenanceFactors[static_cast<size_t>(env)]) {
                r.Damage(c);
                return true;
            }
            std::vector<double> values;
            r.List(c, r.Plain(c), values);
            m.maintenanceFactors[static_cast<size_t>(env)] = std::move(values);
        } else if (FirstOf(c, "Eulumdat", eulumdat)) {
            ReadObject(r, m.eulumdat, [](const Element&) { return false; });
        } else if (FirstOf(c, "LampSelection", selection)) {
            ReadLampSelection(r, m.lampSelection);
        } else if (FirstOf(c, "PhotometricObj", photometric)) {
            PhotometricObjModel p;
            ReadPhotometric(r, c, p);
            m.photometric = std::move(p);
        } else if (FirstOf(c, "LampDataList", lamps)) {
            ReadList(r, "LampData", m.lampData, ReadLampData);
        } else {
            return false;
        }
        return true;
    });
}

constexpr std::string_view kAxisElements[3] = {"RotationAxisX", "RotationAxisY", "RotationAxisZ"};

void ReadDataItem(Reader& r, const Element&, DataItemModel& m)
{
    bool axes[3] = {}, model = false, properties = false, normal = false, emergency = false;
    ReadObject(r, m, [&](const Element& c) {
        const size_t axis = static_cast<size_t>(std::find(std::begin(kAxisElements), std::end(kAxisElements), c.baseName) -
                                                std::begin(kAxisElements));
        if (axis < 3) {
            if (axes[axis]) return false;
            axes[axis] = true;
            std::vector<double> values;
            r.Number(c, r.Attr(c, "flag"), m.rotationAxes[axis].flag);
            r.List(c, r.Plain(c), values);
            if (!r.Ok()) return true;
            if (values.size() != 4) {
                r.Damage(c);
                return true;
            }
            std::copy(values.begin(), values.end(), m.rotationAxes[axis].values);
        } else if (FirstOf(c, "M3D", model)) {
            AttachedFile file;
            ReadAttached(r, file);
            if (r.Ok()) m.model3D = std::move(file);
        } else if (FirstOf(c, "UserProperties", properties)) {
            ReadUserProperties(r, m.userProperties);
        } else if (FirstOf(c, "LightEmittingObjs", normal)) {
            r.path.push_back(0);
            ReadList(r, "LightEmittingObj", m.lightEmitting, ReadLightEmitting);
            r.path.pop_back();
        } else if (FirstOf(c, "EmergencyLightEmittingObjs", emergency)) {
            r.path.push_back(1);
            ReadList(r, "LightEmittingObj", m.emergency, ReadLightEmitting);
            r.path.pop_back();
        } else {
            return false;
        }
        return true;
    });
}

template <size_t N> void ReadArray(Reader& r, const Element& e, std::array<double, N>& out)
{
    std::vector<double> values;
    r.List(e, r.Plain(e), values);
    if (!r.Ok()) return;
    if (values.size() != N) return r.Damage(e);
    std::copy(values.begin(), values.end(), out.begin());
}

void ReadProduct(Reader& r, const Element&, ProductModel& m)
{
    bool distance = false, height = false, model = false, pictures = false, userPictures = false,
         properties = false, items = false, userItems = false;
    ReadObject(r, m, [&](const Element& c) {
        if (FirstOf(c, "DefaultDistance", distance)) {
            ReadArray(r, c, m.defaultDistance);
        } else if (FirstOf(c, "DefaultMountingHeight", height)) {
            ReadArray(r, c, m.defaultMountingHeight);
        } else if (FirstOf(c, "M4D", model)) {
            AttachedFile file;
            ReadAttached(r, file);
            if (r.Ok()) m.model4D = std::move(file);
        } else if (FirstOf(c, "Pictures", pictures)) {
            r.Children([&](const Element& p) {
                if (p.baseName != "Picture") return false;
                if (!r.Charge(sizeof(AttachedFile))) return true;
                AttachedFile file;
                ReadAttached(r, file);
                if (r.Ok()) m.pictures.push_back(std::move(file));
                return true;
            });
        } else if (FirstOf(c, "UserPictures", userPictures)) {
            r.Children([&](const Element& p) {
                if (p.baseName != "UserPicture") return false;
                if (!r.Charge(sizeof(UserPicture))) return true;
                UserPicture pic;
                r.Number(p, r.Attr(p, "id"), pic.id);
                ReadAttached(r, pic.file);
                if (r.Ok()) m.userPictures.push_back(std::move(pic));
                return true;
            });
        } else if (FirstOf(c, "UserProperties", properties)) {
            ReadUserProperties(r, m.userProperties);
        } else if (FirstOf(c, "DataItems", items)) {
            ReadList(r, "DataItem", m.dataItems, ReadDataItem);
        } else if (FirstOf(c, "UserDataItems", userItems)) {
            r.Children([&](const Element& u) {
                if (u.baseName != "UserDataItem") return false;
                if (!r.Charge(sizeof(UserDataItemModel))) return true;
                UserDataItemModel item;
                const std::string_view text = r.Attr(u, "clsid");
                const auto clsid = r.Ok() ? GuidFromString(text) : std::nullopt;
                if (r.Ok() && !clsid) {
                    r.Damage(u);
                    return true;
                }
                if (clsid) item.clsid = *clsid;
                if (!FromBase64(r.Plain(u), item.data)) {
                    if (r.Ok()) r.Damage(u);
                    return true;
                }
                m.userDataItems.push_back(std::move(item));
                return true;
            });
        } else {
            return false;
        }
        return true;
    });
}

// ---- loading ----

// A file's bytes, read into a buffer that is not cleared first.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

HRESULT ReadFile(const std::u16string& path, FileBytes& bytes)
{
    std::string name;
    if (const DWORD err = PosixPathFromWide(path, name)) return HRESULT_FROM_WIN32(err);
    DWORD openError = ERROR_SUCCESS;
    const int fd = OpenRegularFile(name, O_RDONLY, &openError);
    if (fd < 0) return HRESULT_FROM_WIN32(openError);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
    }
    HRESULT hr = S_OK;
    try {
        // Read straight into the buffer, one byte beyond the bound at most.
        const size_t expected = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
        size_t capacity = std::min(expected, kMaxXmlDocumentBytes) + 1;
        bytes.data.reset(new char[capacity]);
        bytes.size = 0;
        for (;;) {
            if (bytes.size == capacity) {  // the file grew while it was read
                capacity = std::min(capacity * 2, kMaxXmlDocumentBytes + 1);
                std::unique_ptr<char[]> larger(new char[capacity]);
                std::memcpy(larger.get(), bytes.data.get(), bytes.size);
                bytes.data = std::move(larger);
            }
            const ssize_t n = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                hr = HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
                break;
            }
            if (n == 0) break;
            bytes.size += static_cast<size_t>(n);
            if (bytes.size > kMaxXmlDocumentBytes) {
                hr = XML_E_DOCUMENT_TOO_LARGE;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    ::close(fd);
    return hr;
}

// Checks the document's element: kind and version.
HRESULT OpenDocument(const XmlScanner& s, const Element& root, std::string_view kind)
{
    if (root.baseName != kind) return kXmlForeignDocument;
    const std::string_view* a = s.Attribute("version");
    const std::string_view version = a ? *a : std::string_view();
    const size_t dot = version.find('.');
    int32_t major = 0, minor = 0;
    if (!a || dot == std::string_view::npos || !ParseNumber(version.substr(0, dot), major) ||
        !ParseNumber(version.substr(dot + 1), minor) || major < 1 || minor < 0)
        return kXmlForeignDocument;
    return major > kMajorVersion ? kTyxNewerVersion : S_OK;
}

// The 1-based line of an offset into the text.
int LineAt(std::string_view text, size_t offset)
{
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), offset));
    return 1 + static_cast<int>(std::count(text.begin(), end, '\n'));
}

// The photometric object of a list read beside, in the model read; null
// when the path leads nowhere.
PhotometricObjModel* PhotometricAt(PhotometricObjModel& m, const std::vector<uint32_t>& path)
{
    return path.empty() ? &m : nullptr;
}
PhotometricObjModel* PhotometricAt(ProductModel& m, const std::vector<uint32_t>& path)
{
    if (path.size() != 3 || path[0] >= m.dataItems.size()) return nullptr;
    DataItemModel& item = m.dataItems[path[0]];
    std::vector<LightEmittingObjModel>& objects = path[1] ? item.emergency : item.lightEmitting;
    if (path[2] >= objects.size() || !objects[path[2]].photometric) return nullptr;
    return &*objects[path[2]].photometric;
}

// The lists read beside, once the worker is done with them: the failure of
// the first that does not read, and where it stands.
HRESULT FirstFailedList(Reader& r, size_t& at)
{
    for (const NumberLists::List& list : r.Lists()) {
        if (SUCCEEDED(list.result)) continue;
        at = r.Deferred(list.key).offset;
        return list.result == E_FAIL ? kXmlDamaged : list.result;
    }
    return S_OK;
}

// Puts the values of the lists read beside into the model they belong to.
template <class M> HRESULT PlaceLists(Reader& r, M& m)
{
    for (NumberLists::List& list : r.Lists()) {
        const DeferredList& d = r.Deferred(list.key);
        PhotometricObjModel* p = PhotometricAt(m, d.path);
        if (!p) return E_UNEXPECTED;
        MemberRef refs[kMaxMembers];
        size_t count = 0;
        p->VisitMembers([&](const char*, auto& member) { refs[count++] = &member; });
        auto* const values = d.member < count ? std::get_if<std::vector<double>*>(&refs[d.member]) : nullptr;
        if (!values) return E_UNEXPECTED;
        **values = std::move(list.values);
    }
    return S_OK;
}

// Reads the document in text (UTF-8) into m. On failure *line (when given)
// is the line at fault, or 0 when the fault has no place in the text.
template <class M, class Read>
HRESULT LoadText(std::string_view text, std::string_view kind, M& m, Read read, int* line, std::u16string* why)
{
    if (line) *line = 0;
    if (why) why->clear();
    XmlScanner s(text, kMaxXmlDocumentTags);
    Reader r(s);
    M fresh;
    Element root;
    HRESULT kindHr = S_OK;
    if (s.Root(root) && SUCCEEDED(kindHr = OpenDocument(s, root, kind))) read(r, root, fresh);
    // The rest of the document is checked before anything else is told.
    HRESULT hr = s.Finish();
    size_t listAt = 0;
    const HRESULT listHr = FirstFailedList(r, listAt);
    if (FAILED(hr)) {
        if (line && hr == XML_E_INVALID_DOCUMENT) *line = LineAt(text, s.FailureOffset());
        return hr;
    }
    if (FAILED(kindHr)) return kindHr;
    // Of the reading's own failure and a list's, the one met first.
    const bool listFirst = FAILED(listHr) && (SUCCEEDED(r.hr) || listAt < r.FailedAt());
    if (listFirst || FAILED(r.hr)) {
        hr = listFirst ? listHr : r.hr;
        if (line && hr == kXmlDamaged) *line = LineAt(text, listFirst ? listAt : r.FailedAt());
        if (why && !listFirst) *why = r.Why();
        return hr;
    }
    if (FAILED(hr = PlaceLists(r, fresh))) return hr;
    if (FAILED(CheckModel(fresh))) return kXmlDamaged;
    m = std::move(fresh);
    return S_OK;
}

template <class M, class Read>
HRESULT LoadFile(const std::u16string& path, std::string_view kind, M& m, Read read, int* line,
                 std::u16string* why)
{
    if (line) *line = 0;
    try {
        FileBytes bytes;
        HRESULT hr = ReadFile(path, bytes);
        if (FAILED(hr)) return hr;
        std::string converted;
        std::string_view text;
        size_t at = 0;
        if (FAILED(hr = XmlTextOf(bytes.View(), converted, text, &at))) {
            if (line && hr == XML_E_INVALID_DOCUMENT) *line = LineAt(text, at);
            return hr;
        }
        return LoadText(text, kind, m, read, line, why);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace

// ---- names and languages ----

std::u16string EncodeXmlName(std::u16string_view name)
{
    if (name.empty()) return u"_x_";
    return Escape(name, [](char32_t c, bool first) {
        return c != u':' && (first ? xml::IsNameStartChar(c) : xml::IsNameChar(c));
    });
}

std::u16string DecodeXmlName(std::u16string_view name)
{
    if (name == u"_x_") return {};
    return Unescape(name);
}

std::u16string LanguageCode(LANGID language)
{
    for (const auto& row : kLanguages)
        if (row.id == language) return row.code;
    return u"lang-" + FormatInt(static_cast<uint32_t>(language));
}

bool LanguageFromCode(std::u16string_view code, LANGID& language) { return LanguageOf(code, language); }

// ---- the entry points ----

HRESULT AppendProductXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const ProductModel& m, IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteProduct<Builder>);
}
HRESULT AppendDataItemXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const DataItemModel& m, IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteDataItem<Builder>);
}
HRESULT AppendLightEmittingXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const LightEmittingObjModel& m,
                               IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteLightEmitting<Builder>);
}
HRESULT AppendLampDataXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const LampDataModel& m, IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteLampData<Builder>);
}
HRESULT AppendPhotometricXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const PhotometricObjModel& m,
                             IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WritePhotometric<Builder>);
}

namespace {

template <class M> HRESULT AppendTextParts(IXMLDOMDocument2* doc, IXMLDOMNode* element, const M& m)
{
    if (!doc || !element) return E_INVALIDARG;
    try {
        Builder b(doc);
        TextMembers texts;
        const_cast<M&>(m).VisitMembers([&](const char* name, auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Texts>) texts.emplace_back(name, &v);
        });
        WriteTexts(b, element, texts);
        if constexpr (requires { m.userProperties; }) WriteUserProperties(b, element, m.userProperties);
        return b.hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const ProductModel& m)
{
    return AppendTextParts(doc, element, m);
}
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const DataItemModel& m)
{
    return AppendTextParts(doc, element, m);
}
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const LightEmittingObjModel& m)
{
    return AppendTextParts(doc, element, m);
}
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const LampDataModel& m)
{
    return AppendTextParts(doc, element, m);
}
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const PhotometricObjModel& m)
{
    return AppendTextParts(doc, element, m);
}

HRESULT SaveXmlFile(const std::u16string& path, const ProductModel& m, std::u16string* why)
{
    return SaveFile(path, m, WriteProduct<TextBuilder>, why);
}
HRESULT SaveXmlFile(const std::u16string& path, const DataItemModel& m, std::u16string* why)
{
    return SaveFile(path, m, WriteDataItem<TextBuilder>, why);
}
HRESULT SaveXmlFile(const std::u16string& path, const LightEmittingObjModel& m, std::u16string* why)
{
    return SaveFile(path, m, WriteLightEmitting<TextBuilder>, why);
}
HRESULT SaveXmlFile(const std::u16string& path, const LampDataModel& m, std::u16string* why)
{
    return SaveFile(path, m, WriteLampData<TextBuilder>, why);
}
HRESULT SaveXmlFile(const std::u16string& path, const PhotometricObjModel& m, std::u16string* why)
{
    return SaveFile(path, m, WritePhotometric<TextBuilder>, why);
}

HRESULT LoadProductXmlFile(const std::u16string& path, ProductModel& m, int* line, std::u16string* why)
{
    return LoadFile(path, "Product", m, ReadProduct, line, why);
}
HRESULT LoadPhotometricXmlFile(const std::u16string& path, PhotometricObjModel& m, int* line, std::u16string* why)
{
    return LoadFile(path, "PhotometricObj", m, ReadPhotometric, line, why);
}

HRESULT LoadProductXml(std::u16string_view xmlText, ProductModel& m)
{
    try {
        if (xmlText.size() > kMaxXmlDocumentBytes / 3) return XML_E_DOCUMENT_TOO_LARGE;
        return LoadText(Utf16ToUtf8(xmlText), "Product", m, ReadProduct, nullptr, nullptr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace luminaire
