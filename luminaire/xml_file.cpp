// The XML form of the luminaire objects, built through the DOM and read
// with pugixml.
//
// Each object is an element named by its kind. Plain members are child
// elements named as in VisitMembers, holding their value as text (vectors as
// x, y, z attributes; lists of numbers separated by blanks); the texts per
// language are grouped under "Text", one element per language code; the
// user properties under "UserProperties"; children under a list element.
#include "luminaire/xml_file.h"

#include "luminaire/number_text.h"
#include "luminaire/objects.h"
#include "luminaire/threads.h"
#include "luminaire/tyx_file.h"
#include "platform/com/oleauto.h"
#include "platform/win/errors.h"
#include "platform/win/guid.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <pugixml.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::u16string Base64(const std::vector<uint8_t>& b)
{
    std::u16string s;
    s.reserve((b.size() + 2) / 3 * 4);
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t n = (uint32_t(b[i]) << 16) | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                           (i + 2 < b.size() ? b[i + 2] : 0);
        s += static_cast<char16_t>(kBase64[(n >> 18) & 63]);
        s += static_cast<char16_t>(kBase64[(n >> 12) & 63]);
        s += i + 1 < b.size() ? static_cast<char16_t>(kBase64[(n >> 6) & 63]) : u'=';
        s += i + 2 < b.size() ? static_cast<char16_t>(kBase64[n & 63]) : u'=';
    }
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

class Builder {
public:
    explicit Builder(IXMLDOMDocument2* doc) : doc_(doc) {}
    HRESULT hr = S_OK;

    ComPtr<IXMLDOMElement> Add(IXMLDOMNode* parent, std::u16string_view name)
    {
        if (FAILED(hr) || !parent) return nullptr;
        ComPtr<IXMLDOMElement> e;
        com::BStr n(name);
        if (FAILED(hr = doc_->createElement(n.Get(), &e))) return nullptr;
        if (FAILED(hr = parent->appendChild(e.Get(), nullptr))) return nullptr;
        return e;
    }
    ComPtr<IXMLDOMElement> Add(IXMLDOMNode* parent, const char* name) { return Add(parent, Ascii16(name)); }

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
    ComPtr<IXMLDOMElement> AddText(IXMLDOMNode* parent, const char* name, std::u16string_view text)
    {
        ComPtr<IXMLDOMElement> e = Add(parent, name);
        SetText(e.Get(), text);
        return e;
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

private:
    IXMLDOMDocument2* doc_;
};

using TextMembers = std::vector<std::pair<const char*, Texts*>>;

class MemberWriter {
public:
    MemberWriter(Builder& b, IXMLDOMNode* parent) : b_(b), parent_(parent) {}
    TextMembers texts;

    void operator()(const char* name, std::u16string& v) { b_.AddText(parent_, name, v); }
    void operator()(const char* name, int32_t& v) { b_.AddText(parent_, name, FormatInt(v)); }
    void operator()(const char* name, uint32_t& v) { b_.AddText(parent_, name, FormatInt(v)); }
    void operator()(const char* name, double& v) { b_.AddText(parent_, name, Format(v)); }
    void operator()(const char* name, Vector3& v)
    {
        ComPtr<IXMLDOMElement> e = b_.Add(parent_, name);
        b_.Attr(e.Get(), u"x", Format(v.x));
        b_.Attr(e.Get(), u"y", Format(v.y));
        b_.Attr(e.Get(), u"z", Format(v.z));
    }
    void operator()(const char* name, Texts& v) { texts.emplace_back(name, &v); }
    void operator()(const char* name, std::vector<double>& v) { b_.AddText(parent_, name, FormatList(v)); }
    void operator()(const char* name, std::optional<std::vector<double>>& v)
    {
        if (v) (*this)(name, *v);
    }

private:
    Builder& b_;
    IXMLDOMNode* parent_;
};

void WriteTexts(Builder& b, IXMLDOMNode* parent, const TextMembers& texts)
{
    ComPtr<IXMLDOMElement> t = b.Add(parent, "Text");
    std::set<LANGID> languages;
    for (const auto& [name, map] : texts)
        for (const auto& [lang, text] : *map) languages.insert(lang);
    for (LANGID lang : languages) {
        ComPtr<IXMLDOMElement> l = b.Add(t.Get(), LanguageCode(lang));
        for (const auto& [name, map] : texts) {
            const auto it = map->find(lang);
            if (it != map->end()) b.AddText(l.Get(), name, it->second);
        }
    }
}

void WriteUserProperties(Builder& b, IXMLDOMNode* parent, const UserProperties& props)
{
    ComPtr<IXMLDOMElement> list = b.Add(parent, "UserProperties");
    for (const auto& p : props) {
        ComPtr<IXMLDOMElement> pe = b.Add(list.Get(), EncodeXmlName(p.name));
        for (const auto& t : p.texts) {
            ComPtr<IXMLDOMElement> le = b.Add(pe.Get(), LanguageCode(t.language));
            b.AddText(le.Get(), "DisplayName", t.display);
            b.AddText(le.Get(), "Text", t.text);
        }
    }
}

void WriteAttached(Builder& b, IXMLDOMNode* parent, const char* name, const AttachedFile& f)
{
    ComPtr<IXMLDOMElement> e = b.Add(parent, name);
    b.AddText(e.Get(), "Url", f.url);
    b.AddText(e.Get(), "Data", Base64(f.bytes));
}

// VisitMembers is not const; the writer only reads.
template <class M> ComPtr<IXMLDOMElement> WriteMembers(Builder& b, IXMLDOMNode* parent, const char* kind, const M& m)
{
    ComPtr<IXMLDOMElement> e = b.Add(parent, kind);
    MemberWriter w(b, e.Get());
    const_cast<M&>(m).VisitMembers(w);
    WriteTexts(b, e.Get(), w.texts);
    return e;
}

ComPtr<IXMLDOMElement> WritePhotometric(Builder& b, IXMLDOMNode* parent, const PhotometricObjModel& m)
{
    return WriteMembers(b, parent, "PhotometricObj", m);
}

ComPtr<IXMLDOMElement> WriteLampData(Builder& b, IXMLDOMNode* parent, const LampDataModel& m)
{
    ComPtr<IXMLDOMElement> e = WriteMembers(b, parent, "LampData", m);
    if (m.spectrum) {
        std::vector<int32_t> wavelengths;
        std::vector<double> values;
        for (const auto& p : *m.spectrum) {
            wavelengths.push_back(p.wavelength);
            values.push_back(p.value);
        }
        ComPtr<IXMLDOMElement> s = b.Add(e.Get(), "Spectrum");
        b.AddText(s.Get(), "Wavelengths", FormatList(wavelengths));
        b.AddText(s.Get(), "Values", FormatList(values));
    }
    return e;
}

ComPtr<IXMLDOMElement> WriteLightEmitting(Builder& b, IXMLDOMNode* parent, const LightEmittingObjModel& m)
{
    ComPtr<IXMLDOMElement> e = WriteMembers(b, parent, "LightEmittingObj", m);
    for (int i = 0; i < 4; ++i) {
        if (!m.maintenanceFactors[i]) continue;
        ComPtr<IXMLDOMElement> f = b.AddText(e.Get(), "MaintenanceFactors", FormatList(*m.maintenanceFactors[i]));
        b.Attr(f.Get(), u"environment", FormatInt(i));
    }
    {
        ComPtr<IXMLDOMElement> h = b.Add(e.Get(), "Eulumdat");
        MemberWriter w(b, h.Get());
        const_cast<EulumdatHeader&>(m.eulumdat).VisitMembers(w);
    }
    ComPtr<IXMLDOMElement> sel = b.Add(e.Get(), "LampSelection");
    for (const auto& s : m.lampSelection) {
        ComPtr<IXMLDOMElement> item = b.Add(sel.Get(), "Item");
        b.AddText(item.Get(), "Text1", s.text1);
        b.AddText(item.Get(), "Number", FormatInt(s.number));
        b.AddText(item.Get(), "Text2", s.text2);
        b.AddText(item.Get(), "Text3", s.text3);
        b.AddText(item.Get(), "Text4", s.text4);
        b.AddText(item.Get(), "Value1", Format(s.value1));
        b.AddText(item.Get(), "Value2", Format(s.value2));
    }
    if (m.photometric) WritePhotometric(b, e.Get(), *m.photometric);
    ComPtr<IXMLDOMElement> lamps = b.Add(e.Get(), "LampDataList");
    for (const auto& l : m.lampData) WriteLampData(b, lamps.Get(), l);
    return e;
}

constexpr const char* kAxisNames[3] = {"RotationAxisX", "RotationAxisY", "RotationAxisZ"};

ComPtr<IXMLDOMElement> WriteDataItem(Builder& b, IXMLDOMNode* parent, const DataItemModel& m)
{
    ComPtr<IXMLDOMElement> e = WriteMembers(b, parent, "DataItem", m);
    for (int i = 0; i < 3; ++i) {
        const RotationAxis& a = m.rotationAxes[i];
        ComPtr<IXMLDOMElement> ax = b.AddText(e.Get(), kAxisNames[i], FormatList(a.values));
        b.Attr(ax.Get(), u"flag", FormatInt(a.flag));
    }
    if (m.model3D) WriteAttached(b, e.Get(), "M3D", *m.model3D);
    WriteUserProperties(b, e.Get(), m.userProperties);
    ComPtr<IXMLDOMElement> normal = b.Add(e.Get(), "LightEmittingObjs");
    for (const auto& l : m.lightEmitting) WriteLightEmitting(b, normal.Get(), l);
    ComPtr<IXMLDOMElement> emergency = b.Add(e.Get(), "EmergencyLightEmittingObjs");
    for (const auto& l : m.emergency) WriteLightEmitting(b, emergency.Get(), l);
    return e;
}

ComPtr<IXMLDOMElement> WriteProduct(Builder& b, IXMLDOMNode* parent, const ProductModel& m)
{
    ComPtr<IXMLDOMElement> e = WriteMembers(b, parent, "Product", m);
    b.AddText(e.Get(), "DefaultDistance", FormatList(m.defaultDistance));
    b.AddText(e.Get(), "DefaultMountingHeight", FormatList(m.defaultMountingHeight));
    if (m.model4D) WriteAttached(b, e.Get(), "M4D", *m.model4D);
    ComPtr<IXMLDOMElement> pictures = b.Add(e.Get(), "Pictures");
    for (const auto& p : m.pictures) WriteAttached(b, pictures.Get(), "Picture", p);
    ComPtr<IXMLDOMElement> userPictures = b.Add(e.Get(), "UserPictures");
    for (const auto& p : m.userPictures) {
        ComPtr<IXMLDOMElement> pe = b.Add(userPictures.Get(), "UserPicture");
        b.Attr(pe.Get(), u"id", FormatInt(p.id));
        b.AddText(pe.Get(), "Url", p.file.url);
        b.AddText(pe.Get(), "Data", Base64(p.file.bytes));
    }
    WriteUserProperties(b, e.Get(), m.userProperties);
    ComPtr<IXMLDOMElement> items = b.Add(e.Get(), "DataItems");
    for (const auto& d : m.dataItems) WriteDataItem(b, items.Get(), d);
    ComPtr<IXMLDOMElement> userItems = b.Add(e.Get(), "UserDataItems");
    for (const auto& u : m.userDataItems) {
        ComPtr<IXMLDOMElement> ue = b.AddText(userItems.Get(), "UserDataItem", Base64(u.data));
        b.Attr(ue.Get(), u"clsid", GuidToString(u.clsid));
    }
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

template <class M, class Write> HRESULT SaveFile(const std::u16string& path, const M& m, Write write)
{
    ComPtr<IXMLDOMDocument2> doc;
    HRESULT hr = xml::CreateDocument(&doc);
    if (FAILED(hr)) return hr;
    hr = Append(doc.Get(), doc.Get(), m, nullptr, write);
    if (FAILED(hr)) return hr;
    com::Variant target;
    target.vt = VT_BSTR;
    target.bstrVal = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    if (!target.bstrVal) return E_OUTOFMEMORY;
    return doc->save(target);
}

// ---- reading ----
//
// The reader works on pugixml's tree in UTF-8 and converts to UTF-16 only
// the texts the model keeps; numbers and base64 are read from the bytes.
// The parse follows the DOM document's load: the same options, the same
// bounds and the same refusals.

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

using Node = pugi::xml_node;

// The element's name without its prefix.
std::string_view BaseName(Node n)
{
    const std::string_view full = n.name();
    const size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

bool IsTextNode(Node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// The text of n and its descendants; a lone text child is shown in place.
std::string_view TextOf(Node n, std::string& scratch)
{
    const Node first = n.first_child();
    if (!first) return {};
    if (IsTextNode(first) && !first.next_sibling()) return first.value();
    scratch.clear();
    std::vector<Node> stack;
    for (Node c = n.last_child(); c; c = c.previous_sibling()) stack.push_back(c);
    while (!stack.empty()) {
        const Node c = stack.back();
        stack.pop_back();
        if (IsTextNode(c))
            scratch += c.value();
        else
            for (Node g = c.last_child(); g; g = g.previous_sibling()) stack.push_back(g);
    }
    return scratch;
}

bool LanguageFromName(std::string_view name, LANGID& id)
{
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;  // no code is outside ASCII
    return LanguageFromCode(Ascii16(name), id);
}

struct Child {
    std::string_view name;
    Node node;
};

// A name's length and its first seven bytes: most names differ there, so
// comparing keys finds a member without comparing strings.
std::uint64_t NameKey(std::string_view name)
{
    std::uint64_t key = 0;
    std::memcpy(&key, name.data(), std::min<size_t>(name.size(), 7));
    return key | (std::uint64_t(std::min<size_t>(name.size(), 255)) << 56);
}
bool KeyDecides(std::string_view name) { return name.size() <= 7; }

class Reader;

// The element children of a node, each charged to the load as it is
// reached; the walk ends early when the load has failed or built too much.
class ChildElements {
public:
    class iterator {
    public:
        iterator(Reader* r, Node n) : r_(r) { Settle(n); }
        const Child& operator*() const { return child_; }
        iterator& operator++()
        {
            Settle(child_.node.next_sibling());
            return *this;
        }
        bool operator!=(const iterator& other) const { return child_.node != other.child_.node; }

    private:
        void Settle(Node n);
        Reader* r_;
        Child child_;
    };
    ChildElements(Reader& r, Node parent) : r_(r), parent_(parent) {}
    iterator begin() const;
    iterator end() const { return iterator(nullptr, Node()); }

private:
    Reader& r_;
    Node parent_;
};

// What one load may build in memory: an element of a few bytes can stand
// for a model struct of hundreds.
constexpr size_t kMaxModelBytes = kMaxXmlModelBytes;
constexpr size_t kMapEntry = 64;  // a map node beyond its value
constexpr size_t kElementCost = 256;
// From this size on, a document's long lists are read on several threads.
constexpr size_t kManyThreadsDocumentBytes = size_t(1) << 20;

class Reader {
public:
    explicit Reader(size_t budget = kMaxModelBytes) : budget_(budget) {}
    HRESULT hr = S_OK;
    // Whether lists of many objects may be read on several threads (a
    // large document).
    bool manyThreads = false;

    size_t Remaining() const { return budget_; }

    bool Charge(size_t bytes)
    {
        if (FAILED(hr)) return false;
        if (bytes > budget_) {
            hr = XML_E_DOCUMENT_TOO_LARGE;
            return false;
        }
        budget_ -= bytes;
        return true;
    }

    void Damage()
    {
        if (SUCCEEDED(hr)) {
            hr = kXmlDamaged;
            damagedAt_ = last_;
        }
    }
    // Where in the text the element read last before the damage starts
    // (-1 when unknown).
    std::ptrdiff_t DamagedOffset() const { return damagedAt_ ? damagedAt_.offset_debug() : -1; }

    // A text as the objects take it: one longer than their setters allow
    // refuses the file, and is measured on its bytes before anything is
    // converted or copied.
    std::u16string Text(Node node)
    {
        if (FAILED(hr)) return {};
        last_ = node;
        const std::string_view raw = TextOf(node, scratch_);
        const bool escaped = Escaped(node);
        if (!Fits(node, raw, escaped)) return {};
        std::u16string text = Utf8ToUtf16(raw);
        if (escaped) text = Unescape(text);
        if (!Fits(node, text.size())) return {};
        return text;
    }
    // The same for a text held in an element's name (a user property's).
    std::u16string NameText(Node node, std::string_view name)
    {
        if (FAILED(hr)) return {};
        last_ = node;
        if (!Fits(node, name, true)) return {};
        std::u16string text = DecodeXmlName(Utf8ToUtf16(name));
        if (!Fits(node, text.size())) return {};
        return text;
    }
    // Why the load failed, when a message says more than the result.
    const std::u16string& Why() const { return why_; }
    // The text for a number or base64: their characters are ASCII, so an
    // escaped text stands as ASCII with any other character as a byte that
    // no number holds.
    std::string_view Plain(Node node)
    {
        if (FAILED(hr)) return {};
        last_ = node;
        const std::string_view raw = TextOf(node, scratch_);
        if (!Escaped(node)) return raw;
        const std::u16string text = Unescape(Utf8ToUtf16(raw));
        plain_.resize(text.size());
        std::transform(text.begin(), text.end(), plain_.begin(),
                       [](char16_t c) { return c < 0x80 ? static_cast<char>(c) : '\x80'; });
        return plain_;
    }
    std::string_view Attr(Node node, const char* name)
    {
        if (FAILED(hr)) return {};
        last_ = node;
        const pugi::xml_attribute a = node.attribute(name);
        if (!a) Damage();
        return a.value();
    }
    template <class T> void Number(std::string_view text, T& v)
    {
        if (SUCCEEDED(hr) && !ParseNumber(text, v)) Damage();
    }
    // Read into the reader's own list first, so that the model's list is
    // allocated once, at its size, instead of growing number by number.
    template <class T> void List(std::string_view text, std::vector<T>& v)
    {
        if (FAILED(hr)) return;
        std::vector<T>& read = ListScratch<T>();
        if (!ParseNumberList(text, read)) return Damage();
        v.assign(read.begin(), read.end());
    }
    // The element children; one more is refused (and the walk stops) when
    // the load has built too much.
    ChildElements Children(Node node) { return ChildElements(*this, node); }

    // The members of the elements being read, innermost last (see Members).
    struct MemberEntry {
        std::uint64_t key;
        Child child;
    };
    std::vector<MemberEntry> members;

private:
    // A UTF-16 unit takes one to three bytes of UTF-8 (a pair four), and an
    // escape at most seven characters for one unit.
    bool Fits(Node node, std::string_view utf8, bool escaped)
    {
        const size_t most = kMaxTextLength * (escaped ? 7 : 1) * 3;
        return utf8.size() <= most || Fits(node, kMaxTextLength + 1);
    }
    bool Fits(Node node, size_t length)
    {
        if (length <= kMaxTextLength) return true;
        if (SUCCEEDED(hr)) {
            Damage();
            try {
                why_ = u"the text " + Utf8ToUtf16(BaseName(node)) + u" is longer than " +
                       Utf8ToUtf16(std::to_string(kMaxTextLength)) + u" characters, the most the objects take";
            } catch (const std::bad_alloc&) {
                why_.clear();
            }
        }
        return false;
    }

    static bool Escaped(Node node)
    {
        const pugi::xml_attribute a = node.attribute("escaped");
        return a && std::strcmp(a.value(), "1") == 0;
    }

    size_t budget_;
    template <class T> std::vector<T>& ListScratch()
    {
        if constexpr (std::is_same_v<T, double>)
            return doubles_;
        else
            return ints_;
    }

    std::string scratch_, plain_;
    std::vector<double> doubles_;
    std::vector<int32_t> ints_;
    std::u16string why_;
    Node last_, damagedAt_;
};

void ChildElements::iterator::Settle(Node n)
{
    // Each element held costs its node and the entry.
    while (n && n.type() != pugi::node_element) n = n.next_sibling();
    if (!r_ || FAILED(r_->hr) || !n || !r_->Charge(kElementCost)) n = Node();
    child_ = {n ? BaseName(n) : std::string_view(), n};
}

ChildElements::iterator ChildElements::begin() const
{
    return iterator(SUCCEEDED(r_.hr) ? &r_ : nullptr, parent_.first_child());
}

// The children of an object's element by name; the first of a name counts.
// They are few (tens), asked for about in their order, and kept in the
// reader's one list while the element is read: objects nest, so the list
// grows and shrinks at its end.
class Members {
public:
    Members(Reader& r, Node element) : r_(r), begin_(r.members.size())
    {
        for (const Child& c : r.Children(element)) r.members.push_back({NameKey(c.name), c});
        end_ = r.members.size();
    }
    ~Members() { r_.members.resize(begin_); }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;

    Node Find(std::string_view name) const
    {
        const std::uint64_t key = NameKey(name);
        const bool decides = KeyDecides(name);
        for (size_t i = begin_; i != end_; ++i) {
            const Reader::MemberEntry& e = r_.members[i];
            if (e.key == key && (decides || e.child.name == name)) return e.child.node;
        }
        return Node();
    }
    Reader& R() const { return r_; }

private:
    Reader& r_;
    size_t begin_, end_;
};

class MemberReader {
public:
    explicit MemberReader(const Members& m) : m_(m), r_(m.R()) {}
    TextMembers texts;

    void operator()(const char* name, std::u16string& v)
    {
        if (Node n = m_.Find(name)) v = r_.Text(n);
    }
    void operator()(const char* name, int32_t& v) { Scalar(name, v); }
    void operator()(const char* name, uint32_t& v) { Scalar(name, v); }
    void operator()(const char* name, double& v) { Scalar(name, v); }
    void operator()(const char* name, Vector3& v)
    {
        if (Node n = m_.Find(name)) {
            r_.Number(r_.Attr(n, "x"), v.x);
            r_.Number(r_.Attr(n, "y"), v.y);
            r_.Number(r_.Attr(n, "z"), v.z);
        }
    }
    void operator()(const char* name, Texts& v) { texts.emplace_back(name, &v); }
    void operator()(const char* name, std::vector<double>& v)
    {
        if (Node n = m_.Find(name)) r_.List(r_.Plain(n), v);
    }
    void operator()(const char* name, std::optional<std::vector<double>>& v)
    {
        v.reset();
        if (Node n = m_.Find(name)) {
            std::vector<double> values;
            r_.List(r_.Plain(n), values);
            v = std::move(values);
        }
    }

private:
    template <class T> void Scalar(const char* name, T& v)
    {
        if (Node n = m_.Find(name)) r_.Number(r_.Plain(n), v);
    }
    const Members& m_;
    Reader& r_;
};

void ReadTexts(const Members& m, const TextMembers& texts)
{
    Reader& r = m.R();
    Node t = m.Find("Text");
    if (!t) return;
    std::set<LANGID> seen;
    for (auto& lang : r.Children(t)) {
        LANGID id = 0;
        if (!LanguageFromName(lang.name, id)) continue;  // a language of a newer table
        if (!seen.insert(id).second) return r.Damage();
        for (auto& member : r.Children(lang.node)) {
            for (const auto& [name, map] : texts)
                if (member.name == name && r.Charge(sizeof(Texts::value_type) + kMapEntry))
                    (*map)[id] = r.Text(member.node);
        }
    }
}

void ReadUserProperties(const Members& m, UserProperties& props)
{
    Reader& r = m.R();
    props.clear();
    Node list = m.Find("UserProperties");
    if (!list) return;
    for (auto& pe : r.Children(list)) {
        if (!r.Charge(sizeof(UserProperty))) return;
        UserProperty p;
        p.name = r.NameText(pe.node, pe.name);
        for (auto& le : r.Children(pe.node)) {
            UserPropertyText t;
            if (!LanguageFromName(le.name, t.language)) continue;
            if (!r.Charge(sizeof(UserPropertyText))) return;
            Members fields(r, le.node);
            if (Node d = fields.Find("DisplayName")) t.display = r.Text(d);
            if (Node x = fields.Find("Text")) t.text = r.Text(x);
            p.texts.push_back(std::move(t));
        }
        props.push_back(std::move(p));
    }
}

bool ReadAttached(Reader& r, Node node, AttachedFile& f)
{
    Members fields(r, node);
    if (Node u = fields.Find("Url")) f.url = r.Text(u);
    if (Node d = fields.Find("Data"))
        if (!FromBase64(r.Plain(d), f.bytes)) r.Damage();
    return SUCCEEDED(r.hr);
}

template <class M> void ReadMembers(const Members& fields, M& m)
{
    MemberReader mr(fields);
    m.VisitMembers(mr);
    ReadTexts(fields, mr.texts);
}

// The object elements of a list, those of another name skipped.
template <class M, class Read>
void ReadList(const Members& fields, const char* list, std::string_view kind, std::vector<M>& out, Read read)
{
    Reader& r = fields.R();
    out.clear();
    Node l = fields.Find(list);
    if (!l) return;
    for (auto& c : r.Children(l)) {
        if (c.name != kind) continue;
        if (!r.Charge(sizeof(M))) return;
        M m;
        read(r, c.node, m);
        if (FAILED(r.hr)) return;
        out.push_back(std::move(m));
    }
}

void ReadPhotometric(Reader& r, Node e, PhotometricObjModel& m)
{
    Members fields(r, e);
    ReadMembers(fields, m);
}

void ReadLampData(Reader& r, Node e, LampDataModel& m)
{
    Members fields(r, e);
    ReadMembers(fields, m);
    if (Node s = fields.Find("Spectrum")) {
        Members parts(r, s);
        std::vector<int32_t> wavelengths;
        std::vector<double> values;
        if (Node w = parts.Find("Wavelengths")) r.List(r.Plain(w), wavelengths);
        if (Node v = parts.Find("Values")) r.List(r.Plain(v), values);
        if (wavelengths.size() != values.size()) return r.Damage();
        std::vector<SpectrumPoint> points(values.size());
        for (size_t i = 0; i < points.size(); ++i) points[i] = {wavelengths[i], values[i]};
        m.spectrum = std::move(points);
    }
}

void ReadLightEmitting(Reader& r, Node e, LightEmittingObjModel& m)
{
    Members fields(r, e);
    ReadMembers(fields, m);
    for (auto& c : r.Children(e)) {
        if (c.name != "MaintenanceFactors") continue;
        int32_t env = -1;
        r.Number(r.Attr(c.node, "environment"), env);
        if (FAILED(r.hr)) return;
        if (env < 0 || env > 3 || m.maintenanceFactors[env]) return r.Damage();
        std::vector<double> values;
        r.List(r.Plain(c.node), values);
        m.maintenanceFactors[env] = std::move(values);
    }
    if (Node h = fields.Find("Eulumdat")) {
        Members header(r, h);
        MemberReader mr(header);
        m.eulumdat.VisitMembers(mr);
    }
    if (Node sel = fields.Find("LampSelection")) {
        for (auto& item : r.Children(sel)) {
            if (item.name != "Item" || !r.Charge(sizeof(LampSelection))) continue;
            Members f(r, item.node);
            LampSelection s;
            if (Node n = f.Find("Text1")) s.text1 = r.Text(n);
            if (Node n = f.Find("Number")) r.Number(r.Plain(n), s.number);
            if (Node n = f.Find("Text2")) s.text2 = r.Text(n);
            if (Node n = f.Find("Text3")) s.text3 = r.Text(n);
            if (Node n = f.Find("Text4")) s.text4 = r.Text(n);
            if (Node n = f.Find("Value1")) r.Number(r.Plain(n), s.value1);
            if (Node n = f.Find("Value2")) r.Number(r.Plain(n), s.value2);
            m.lampSelection.push_back(std::move(s));
        }
    }
    if (Node p = fields.Find("PhotometricObj")) {
        PhotometricObjModel photometric;
        ReadPhotometric(r, p, photometric);
        m.photometric = std::move(photometric);
    }
    ReadList(fields, "LampDataList", "LampData", m.lampData, ReadLampData);
}

void ReadDataItem(Reader& r, Node e, DataItemModel& m)
{
    Members fields(r, e);
    ReadMembers(fields, m);
    for (int i = 0; i < 3; ++i) {
        Node ax = fields.Find(kAxisNames[i]);
        if (!ax) continue;
        std::vector<double> values;
        r.Number(r.Attr(ax, "flag"), m.rotationAxes[i].flag);
        r.List(r.Plain(ax), values);
        if (SUCCEEDED(r.hr) && values.size() != 4) return r.Damage();
        std::copy(values.begin(), values.end(), m.rotationAxes[i].values);
    }
    if (Node f = fields.Find("M3D")) {
        AttachedFile file;
        if (ReadAttached(r, f, file)) m.model3D = std::move(file);
    }
    ReadUserProperties(fields, m.userProperties);
    ReadList(fields, "LightEmittingObjs", "LightEmittingObj", m.lightEmitting, ReadLightEmitting);
    ReadList(fields, "EmergencyLightEmittingObjs", "LightEmittingObj", m.emergency, ReadLightEmitting);
}

template <size_t N> void ReadArray(Reader& r, Node n, std::array<double, N>& out)
{
    std::vector<double> values;
    r.List(r.Plain(n), values);
    if (FAILED(r.hr)) return;
    if (values.size() != N) return r.Damage();
    std::copy(values.begin(), values.end(), out.begin());
}

// The data items of a large product, read on several threads: each thread
// has a reader of its own and an equal share of what the load may still
// build (available), takes the next item not yet taken until none is left,
// and puts it in its place; *used is what they built. When any item fails
// (damaged, a share too small, no memory), the caller reads the items
// again one by one, so that a failure is found and told exactly as that
// reading tells it.
bool ReadDataItemsOnThreads(const std::vector<Node>& items, unsigned threads, size_t available,
                            std::vector<DataItemModel>& out, size_t& used)
{
    const size_t share = available / threads;
    std::vector<DataItemModel> read(items.size());
    std::vector<Reader> readers;
    readers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) readers.emplace_back(share);
    std::vector<HRESULT> failures(threads, S_OK);
    ForEachOnThreads(items.size(), threads, [&](size_t i, unsigned worker) {
        Reader& r = readers[worker];
        try {
            if (r.Charge(sizeof(DataItemModel))) ReadDataItem(r, items[i], read[i]);
        } catch (const std::bad_alloc&) {
            failures[worker] = E_OUTOFMEMORY;
        }
        return SUCCEEDED(r.hr) && SUCCEEDED(failures[worker]);
    });
    used = 0;
    for (unsigned i = 0; i < threads; ++i) {
        if (FAILED(readers[i].hr) || FAILED(failures[i])) return false;
        used += share - readers[i].Remaining();
    }
    out = std::move(read);
    return true;
}

void ReadDataItems(const Members& fields, std::vector<DataItemModel>& out)
{
    Reader& r = fields.R();
    out.clear();
    const Node list = fields.Find("DataItems");
    if (!list || FAILED(r.hr)) return;
    if (r.manyThreads) {
        // A thread for each eight items at most, as many as there are processors.
        constexpr size_t kItemsPerThread = 8;
        size_t elements = 0;
        std::vector<Node> items;
        for (Node c = list.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            ++elements;
            if (BaseName(c) == "DataItem") items.push_back(c);
        }
        const unsigned threads = ThreadsFor(items.size(), kItemsPerThread);
        // The list's elements are charged as the one-by-one reading charges them.
        if (threads > 1 && elements <= r.Remaining() / kElementCost) {
            std::vector<DataItemModel> read;
            size_t used = 0;
            if (ReadDataItemsOnThreads(items, threads, r.Remaining() - elements * kElementCost, read, used) &&
                r.Charge(elements * kElementCost + used)) {
                out = std::move(read);
                return;
            }
        }
    }
    ReadList(fields, "DataItems", "DataItem", out, ReadDataItem);
}

void ReadProduct(Reader& r, Node e, ProductModel& m)
{
    Members fields(r, e);
    ReadMembers(fields, m);
    if (Node n = fields.Find("DefaultDistance")) ReadArray(r, n, m.defaultDistance);
    if (Node n = fields.Find("DefaultMountingHeight")) ReadArray(r, n, m.defaultMountingHeight);
    if (Node f = fields.Find("M4D")) {
        AttachedFile file;
        if (ReadAttached(r, f, file)) m.model4D = std::move(file);
    }
    if (Node list = fields.Find("Pictures")) {
        for (auto& p : r.Children(list)) {
            if (p.name != "Picture" || !r.Charge(sizeof(AttachedFile))) continue;
            AttachedFile file;
            if (!ReadAttached(r, p.node, file)) return;
            m.pictures.push_back(std::move(file));
        }
    }
    if (Node list = fields.Find("UserPictures")) {
        for (auto& p : r.Children(list)) {
            if (p.name != "UserPicture" || !r.Charge(sizeof(UserPicture))) continue;
            UserPicture pic;
            r.Number(r.Attr(p.node, "id"), pic.id);
            if (!ReadAttached(r, p.node, pic.file)) return;
            m.userPictures.push_back(std::move(pic));
        }
    }
    ReadUserProperties(fields, m.userProperties);
    ReadDataItems(fields, m.dataItems);
    if (Node list = fields.Find("UserDataItems")) {
        for (auto& u : r.Children(list)) {
            if (u.name != "UserDataItem" || !r.Charge(sizeof(UserDataItemModel))) continue;
            UserDataItemModel item;
            const std::string_view text = r.Attr(u.node, "clsid");
            const auto clsid = SUCCEEDED(r.hr) ? GuidFromString(text) : std::nullopt;
            if (SUCCEEDED(r.hr) && !clsid) return r.Damage();
            if (clsid) item.clsid = *clsid;
            if (!FromBase64(r.Plain(u.node), item.data)) return r.Damage();
            m.userDataItems.push_back(std::move(item));
        }
    }
}

// ---- parsing ----

bool AllSpace(const char* s)
{
    for (; *s; ++s)
        if (!IsSpace(*s)) return false;
    return true;
}

// How often c stands in text, sixteen bytes at a time: each byte of a
// register counts up to 255 matches, then they are summed.
size_t CountOf(std::string_view text, char c)
{
    size_t count = 0, at = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    while (text.size() - at >= 16) {
        const size_t stop = at + std::min<size_t>(255, (text.size() - at) / 16) * 16;
        __m128i counts = _mm_setzero_si128();
        for (; at != stop; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, wanted));  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
#endif
    for (; at < text.size(); ++at) count += text[at] == c;
    return count;
}

bool HasDuplicateAttribute(Node root)
{
    std::vector<Node> stack{root};
    std::vector<std::string_view> names;
    while (!stack.empty()) {
        const Node n = stack.back();
        stack.pop_back();
        names.clear();
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) names.emplace_back(a.name());
        if (names.size() > 1) {
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
        }
        for (Node c = n.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) stack.push_back(c);
    }
    return false;
}

// Parses the text as the DOM document loads it: no DTD, no entity but the
// predefined ones and character references, one element at the top and no
// text beside it, no attribute twice. A text of blanks alone is kept; the
// blanks between elements are not (they are no member's text, and would
// double the nodes to walk). writable, when given, is the text's own
// storage with a byte to spare after it: the text is then parsed where it
// stands, not copied, and is changed by the parse. checkAttributes false
// leaves the check for an attribute twice to the caller.
// On failure *errorOffset (when given) is where in the text the parser
// stopped, or -1.
HRESULT ParseXml(std::string_view bytes, char* writable, pugi::xml_encoding encoding, pugi::xml_document& doc,
                 Node& root, std::ptrdiff_t* errorOffset = nullptr, bool checkAttributes = true)
{
    if (errorOffset) *errorOffset = -1;
    // A node costs pugixml some 64 bytes, and "<a/>" makes one of four:
    // bound the nodes before building them.
    constexpr size_t kBlock = 64 * 1024;
    size_t tags = 0;
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        tags += CountOf(bytes.substr(at, kBlock), '<');
        if (tags > kMaxXmlDocumentTags) return XML_E_DOCUMENT_TOO_LARGE;
    }
    // As a fragment, so that top-level text stays visible and can be refused.
    const unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_doctype |
                           pugi::parse_wconv_attribute | pugi::parse_ws_pcdata_single | pugi::parse_fragment;
    // Parsed where it stands only when its characters are bytes (UTF-16 or
    // UTF-32 text is converted anyway), with a line end put after it: a
    // fragment parsed in place loses its last character when that is
    // top-level text, and the line end is then what it loses.
    const auto byteCharacters = [&] {
        if (bytes.size() < 4) return false;
        const auto first = static_cast<unsigned char>(bytes[0]);
        return first != 0xFE && first != 0xFF && bytes.substr(0, 4).find('\0') == std::string_view::npos;
    };
    pugi::xml_parse_result r;
    if (writable && byteCharacters()) {
        writable[bytes.size()] = '\n';
        r = doc.load_buffer_inplace(writable, bytes.size() + 1, flags, encoding);
    } else {
        r = doc.load_buffer(bytes.data(), bytes.size(), flags, encoding);
    }
    if (r.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
    if (!r) {
        if (errorOffset) *errorOffset = r.offset;
        return XML_E_INVALID_DOCUMENT;
    }
    int elements = 0;
    for (Node c = doc.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            if (!elements++) root = c;
        } else if (IsTextNode(c) && (c.type() == pugi::node_cdata || !AllSpace(c.value()))) {
            return XML_E_INVALID_DOCUMENT;
        } else if (c.type() == pugi::node_doctype) {
            // Entities are never expanded: a document that declares one is refused.
            if (const size_t at = xml::FindEntityDeclaration(c.value()); at != std::string_view::npos) {
                if (errorOffset) *errorOffset = c.offset_debug() + static_cast<std::ptrdiff_t>(at);
                return XML_E_INVALID_DOCUMENT;
            }
        }
    }
    if (elements != 1 || (checkAttributes && HasDuplicateAttribute(root))) return XML_E_INVALID_DOCUMENT;
    return S_OK;
}

// A file's bytes, read into a buffer that is not cleared first and has a
// byte to spare after them.
struct FileBytes {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

HRESULT ReadFile(const std::u16string& path, FileBytes& bytes)
{
    std::string name;
    if (const DWORD err = PosixPathFromWide(path, name)) return HRESULT_FROM_WIN32(err);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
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
        if (SUCCEEDED(hr) && bytes.size == capacity) {  // a byte to spare after the text
            std::unique_ptr<char[]> larger(new char[capacity + 1]);
            std::memcpy(larger.get(), bytes.data.get(), bytes.size);
            bytes.data = std::move(larger);
        }
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    ::close(fd);
    return hr;
}

// Checks the document's element: kind and version.
HRESULT OpenDocument(Node root, std::string_view kind)
{
    if (BaseName(root) != kind) return kXmlForeignDocument;
    const pugi::xml_attribute a = root.attribute("version");
    const std::string_view version = a.value();
    const size_t dot = version.find('.');
    int32_t major = 0, minor = 0;
    if (!a || dot == std::string_view::npos || !ParseNumber(version.substr(0, dot), major) ||
        !ParseNumber(version.substr(dot + 1), minor) || major < 1 || minor < 0)
        return kXmlForeignDocument;
    return major > kMajorVersion ? kTyxNewerVersion : S_OK;
}

// The 1-based line of an offset into the text; 0 for text in UTF-16,
// whose offsets count the characters of its UTF-8 form.
int LineAt(std::string_view bytes, std::ptrdiff_t offset)
{
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) return 0;
    const auto end = bytes.begin() + std::min(static_cast<std::ptrdiff_t>(bytes.size()), offset);
    return 1 + static_cast<int>(std::count(bytes.begin(), end, '\n'));
}

// On failure *line (when given) is the line at fault, or 0 when the fault
// has no place in the text. writable as for ParseXml; the line is then
// found by lineAt (the offset into the text as it was).
template <class M, class Read, class LineAt>
HRESULT LoadText(std::string_view bytes, char* writable, pugi::xml_encoding encoding, std::string_view kind, M& m,
                 Read read, int* line, std::u16string* why, LineAt lineAt)
{
    if (line) *line = 0;
    if (why) why->clear();
    pugi::xml_document doc;
    Node root;
    std::ptrdiff_t at = -1;
    // A large document is checked for an attribute twice while it is read;
    // the check's refusal comes first, as if it had been made before.
    const bool manyThreads = bytes.size() >= kManyThreadsDocumentBytes && UsableProcessors() > 1;
    HRESULT hr = ParseXml(bytes, writable, encoding, doc, root, &at, !manyThreads);
    if (FAILED(hr)) {
        if (line && at >= 0) *line = lineAt(at);
        return hr;
    }
    std::atomic<HRESULT> attributes{S_OK};
    const auto checkAttributes = [&]() noexcept {
        try {
            attributes = HasDuplicateAttribute(root) ? XML_E_INVALID_DOCUMENT : S_OK;
        } catch (const std::bad_alloc&) {
            attributes = E_OUTOFMEMORY;
        }
    };
    std::jthread checking;
    if (manyThreads) {
        try {
            checking = std::jthread(checkAttributes);
        } catch (const std::system_error&) {
            checkAttributes();
        }
    }
    const auto attributesChecked = [&] {
        if (checking.joinable()) checking.join();
        return attributes.load();
    };
    if (FAILED(hr = OpenDocument(root, kind))) return FAILED(attributesChecked()) ? attributes.load() : hr;
    M fresh;
    Reader r;
    r.manyThreads = manyThreads;
    read(r, root, fresh);
    if (FAILED(hr = attributesChecked())) return hr;
    if (FAILED(r.hr)) {
        if (line && r.DamagedOffset() >= 0) *line = lineAt(r.DamagedOffset());
        if (why) *why = r.Why();
        return r.hr;
    }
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
        const HRESULT hr = ReadFile(path, bytes);
        if (FAILED(hr)) return hr;
        // The parse changed the text: a line is counted on the file read again.
        const auto lineAt = [&](std::ptrdiff_t offset) {
            FileBytes again;
            return SUCCEEDED(ReadFile(path, again)) ? LineAt(again.View(), offset) : 0;
        };
        return LoadText(bytes.View(), bytes.data.get(), pugi::encoding_auto, kind, m, read, line, why, lineAt);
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

bool LanguageFromCode(std::u16string_view code, LANGID& language)
{
    for (const auto& row : kLanguages) {
        if (code == row.code) {
            language = row.id;
            return true;
        }
    }
    constexpr std::u16string_view prefix = u"lang-";
    if (code.substr(0, prefix.size()) != prefix) return false;
    const std::u16string_view digits = code.substr(prefix.size());
    uint32_t id = 0;
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char16_t c) {
            return c >= u'0' && c <= u'9';
        }))
        return false;
    for (char16_t c : digits) id = id * 10 + static_cast<uint32_t>(c - u'0');
    if (id > 0xFFFF) return false;
    language = static_cast<LANGID>(id);
    return true;
}

// ---- the entry points ----

HRESULT AppendProductXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const ProductModel& m, IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteProduct);
}
HRESULT AppendDataItemXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const DataItemModel& m, IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteDataItem);
}
HRESULT AppendLightEmittingXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const LightEmittingObjModel& m,
                               IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteLightEmitting);
}
HRESULT AppendLampDataXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const LampDataModel& m, IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WriteLampData);
}
HRESULT AppendPhotometricXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const PhotometricObjModel& m,
                             IXMLDOMNode** out)
{
    return Append(doc, parent, m, out, WritePhotometric);
}

HRESULT SaveXmlFile(const std::u16string& path, const ProductModel& m) { return SaveFile(path, m, WriteProduct); }
HRESULT SaveXmlFile(const std::u16string& path, const DataItemModel& m) { return SaveFile(path, m, WriteDataItem); }
HRESULT SaveXmlFile(const std::u16string& path, const LightEmittingObjModel& m)
{
    return SaveFile(path, m, WriteLightEmitting);
}
HRESULT SaveXmlFile(const std::u16string& path, const LampDataModel& m) { return SaveFile(path, m, WriteLampData); }
HRESULT SaveXmlFile(const std::u16string& path, const PhotometricObjModel& m)
{
    return SaveFile(path, m, WritePhotometric);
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
        const std::string bytes = Utf16ToUtf8(xmlText);
        return LoadText(bytes, nullptr, pugi::encoding_utf8, "Product", m, ReadProduct, nullptr, nullptr,
                        [&](std::ptrdiff_t offset) { return LineAt(bytes, offset); });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace luminaire
