// What the six objects share: values in and out, attached files, user
// properties, the storage states.
#include <algorithm>
#include <cmath>

#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "luminaire/xml_file.h"
#include "platform/com/errorinfo.h"
#include "platform/com/olectl.h"
#include "platform/com/taskmem.h"
#include "platform/win/message_text.h"
#include "platform/win/text.h"

namespace luminaire {

// NaN and both infinities fail this test. InRange, NonNegative and InVector all build on it.
bool IsFinite(double v) noexcept
{
    return std::isfinite(v);
}

HRESULT ReportLoadFailure(HRESULT hr, std::u16string_view source, std::u16string_view path, LoadedFormat format,
                          int line, std::u16string_view reason)
{
    try {
        // The line number is formatted in UTF-8 by std::to_string and then widened. A line of 0 or
        // less adds nothing.
        const std::u16string at = line > 0 ? u", line " + Utf8ToUtf16(std::to_string(line)) : std::u16string();
        std::u16string why;
        if (!reason.empty())
            why = reason;
        else if (format == LoadedFormat::Eulumdat && hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA))
            why = line > 0 ? u"that line of the Eulumdat file is missing or does not read"
                           : u"the file is not an Eulumdat file";
        else if (format == LoadedFormat::Xml && hr == XML_E_INVALID_DOCUMENT)
            why = u"the file is not well-formed XML";
        else if (format == LoadedFormat::Xml && hr == kXmlDamaged)
            why = u"a value of the XML file does not read";
        else if (format == LoadedFormat::Xml && hr == kXmlForeignDocument)
            why = u"the XML file does not hold the " + std::u16string(source) + u" of this format";
        else
            why = win::SystemMessageText(static_cast<DWORD>(hr), u"");
        // The system lookup gets an empty default, so a code with no message text still ends with
        // a readable reason.
        if (why.empty()) why = u"it cannot be read";
        return com::ReportError(hr, source, std::u16string(path) + at + u": " + why);
    } catch (const std::bad_alloc&) {
        return hr;
    }
}

HRESULT ReportSaveFailure(HRESULT hr, std::u16string_view source, std::u16string_view path, std::u16string_view why)
{
    // Without a reason there is nothing to add to the code, so no error object is made.
    if (why.empty()) return hr;
    try {
        return com::ReportError(hr, source, std::u16string(path) + u": " + std::u16string(why));
    } catch (const std::bad_alloc&) {
        return hr;
    }
}

// The BSTR path is copied once, so the same text goes to both the save and the report. The why
// text that the save fills in becomes the reported reason.
template <class M> HRESULT SaveXmlFileReporting(std::u16string_view source, BSTR path, const M& m)
{
    const std::u16string file(com::ViewOf(path));
    std::u16string why;
    const HRESULT hr = SaveXmlFile(file, m, &why);
    return FAILED(hr) ? ReportSaveFailure(hr, source, file, why) : hr;
}
// Explicit instantiations for the five kinds that have an XML save. UserDataItemModel has none, so
// the template cannot be used with it.
template HRESULT SaveXmlFileReporting(std::u16string_view, BSTR, const ProductModel&);
template HRESULT SaveXmlFileReporting(std::u16string_view, BSTR, const DataItemModel&);
template HRESULT SaveXmlFileReporting(std::u16string_view, BSTR, const LightEmittingObjModel&);
template HRESULT SaveXmlFileReporting(std::u16string_view, BSTR, const LampDataModel&);
template HRESULT SaveXmlFileReporting(std::u16string_view, BSTR, const PhotometricObjModel&);

// The length is passed explicitly, so embedded NUL characters survive. A null result counts as out
// of memory only when value had characters to copy.
HRESULT OutString(std::u16string_view value, BSTR* out) noexcept
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *out || value.empty() ? S_OK : E_OUTOFMEMORY;
}

HRESULT InString(BSTR value, std::u16string& into) noexcept
{
    const std::u16string_view v = com::ViewOf(value);
    // The length is checked before any copy, so a rejected value leaves into unchanged.
    if (v.size() > kMaxTextLength) return E_INVALIDARG;
    // The copy runs inside Guard, so a throw from assign is turned into an HRESULT instead of
    // leaving this noexcept function.
    return Guard([&] {
        into.assign(v);
        return S_OK;
    });
}

HRESULT OutText(const Texts& texts, LANGID language, BSTR* out) noexcept
{
    // find does not insert, so reading a language never adds an entry to texts.
    const auto it = texts.find(language);
    return OutString(it == texts.end() ? std::u16string_view() : std::u16string_view(it->second), out);
}

HRESULT InText(Texts& texts, LANGID language, BSTR value) noexcept
{
    const std::u16string_view v = com::ViewOf(value);
    if (v.size() > kMaxTextLength) return E_INVALIDARG;
    return Guard([&] {
        // operator[] makes the entry for a new language. An empty value still creates an entry,
        // holding empty text.
        texts[language].assign(v);
        return S_OK;
    });
}

HRESULT OutVector(const Vector3& value, TYX_VECTOR3* out) noexcept
{
    if (!out) return E_POINTER;
    *out = {value.x, value.y, value.z};
    return S_OK;
}

HRESULT InVector(Vector3& into, const TYX_VECTOR3* value, bool nonNegative) noexcept
{
    if (!value) return E_POINTER;
    // All three components are checked before any is stored, so {1, -2, 3} with nonNegative set
    // gives E_INVALIDARG and leaves into as it was.
    for (double c : {value->x, value->y, value->z})
        if (!IsFinite(c) || (nonNegative && c < 0)) return E_INVALIDARG;
    into = {value->x, value->y, value->z};
    return S_OK;
}

HRESULT OutOptionalArray(const std::optional<std::vector<double>>& values, LONG* count, DOUBLE** block) noexcept
{
    if (!count || !block) return E_POINTER;
    // With no array, both outputs are still cleared before E_FAIL. A present but empty array goes
    // through OutArray and gives S_OK with count 0.
    if (!values) {
        *count = 0;
        *block = nullptr;
        return E_FAIL;
    }
    return OutArray<double>(*values, count, block);
}

HRESULT InOptionalArray(LONG count, const DOUBLE* values, std::optional<std::vector<double>>& into, double lo,
                        double hi)
{
    std::vector<double> v;
    // Each value must be finite and within lo .. hi inclusive. On failure, into is left unchanged.
    const HRESULT hr = InArray(count, values, v, [&](double x) { return InRange(x, lo, hi); });
    if (FAILED(hr)) return hr;
    // Count 0 resets into to empty, so this path never stores an empty vector.
    if (v.empty())
        into.reset();
    else
        into = std::move(v);
    return S_OK;
}

HRESULT ReadAttachedFile(BSTR path, bool keepBytes, AttachedFile& file)
{
    const std::u16string_view p = com::ViewOf(path);
    // A BSTR can hold NUL characters, and a path containing one is refused before any file is
    // touched.
    if (p.empty() || p.size() > kMaxTextLength || p.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    // The result is built in a local and moved into file only at the end, so a failed read leaves
    // the caller's file unchanged.
    AttachedFile f;
    f.url.assign(p);
    if (keepBytes) {
        std::string bytes;
        // The read is capped at kAttachedFileLimit bytes.
        const HRESULT hr = ReadFileBytes(f.url, bytes, kAttachedFileLimit);
        if (FAILED(hr)) return hr;
        f.bytes.assign(bytes.begin(), bytes.end());
    }
    file = std::move(f);
    return S_OK;
}

HRESULT PictureOf(const AttachedFile& file, IPicture** picture)
{
    if (!picture) return E_POINTER;
    *picture = nullptr;
    // Kept bytes are used whenever there are any. The path is read only when no bytes were kept.
    if (!file.bytes.empty())
        return com::CreatePictureFromBytes(file.bytes.data(), file.bytes.size(), IID_IPicture,
                                           reinterpret_cast<void**>(picture));
    // Only the path is kept: the picture is read from it now.
    std::string bytes;
    const HRESULT hr = ReadFileBytes(file.url, bytes, kAttachedFileLimit);
    if (FAILED(hr)) return hr;
    return com::CreatePictureFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                       IID_IPicture, reinterpret_cast<void**>(picture));
}

UserProperty* FindUserProperty(UserProperties& properties, std::u16string_view name)
{
    // The first pass matches the name as given. The second pass matches its decoded form, and runs
    // only when decoding changed the name. The first match wins. The returned pointer points into
    // the vector, so any insert or erase makes it dangling.
    for (UserProperty& p : properties)
        if (EqualNoCase16(p.name, name)) return &p;
    const std::u16string decoded = DecodeXmlName(name);
    if (decoded != name)
        for (UserProperty& p : properties)
            if (EqualNoCase16(p.name, decoded)) return &p;
    return nullptr;
}

namespace {

HRESULT CheckName(BSTR name)
{
    const std::u16string_view n = com::ViewOf(name);
    // An empty name or one over kMaxTextLength is refused.
    if (n.empty() || n.size() > kMaxTextLength) return E_INVALIDARG;
    return S_OK;
}

}  // namespace

namespace {

HRESULT PutUserPropertyText(UserProperties& properties, std::size_t at, BSTR name, LANGID language, BSTR display,
                            BSTR text)
{
    if (HRESULT hr = CheckName(name); FAILED(hr)) return hr;
    // Every argument is checked before the lookup, so a refusal changes nothing.
    if (com::ViewOf(display).size() > kMaxTextLength || com::ViewOf(text).size() > kMaxTextLength)
        return E_INVALIDARG;
    UserProperty* p = FindUserProperty(properties, com::ViewOf(name));
    UserPropertyText entry{language, std::u16string(com::ViewOf(display)), std::u16string(com::ViewOf(text))};
    // A new property stores the name exactly as given. min clamps the position, so at equal to
    // size appends.
    if (!p) {
        UserProperty added{std::u16string(com::ViewOf(name)), {std::move(entry)}};
        properties.insert(properties.begin() + static_cast<std::ptrdiff_t>(std::min(at, properties.size())),
                          std::move(added));
        return S_OK;
    }
    // An existing property keeps its place. Its text for this language is replaced, or a new text
    // is appended, and at is ignored.
    for (UserPropertyText& t : p->texts)
        if (t.language == language) {
            t = std::move(entry);
            return S_OK;
        }
    p->texts.push_back(std::move(entry));
    return S_OK;
}

}  // namespace

HRESULT SetUserPropertyText(UserProperties& properties, BSTR name, LANGID language, BSTR display, BSTR text)
{
    // Passing the current size makes a new property go at the end.
    return PutUserPropertyText(properties, properties.size(), name, language, display, text);
}

HRESULT InsertUserPropertyText(UserProperties& properties, LONG index, BSTR name, LANGID language, BSTR display,
                               BSTR text)
{
    // The index is checked here, before PutUserPropertyText clamps positions.
    if (index < 0 || static_cast<std::size_t>(index) > properties.size()) return E_INVALIDARG;
    return PutUserPropertyText(properties, static_cast<std::size_t>(index), name, language, display, text);
}

HRESULT RemoveUserPropertyText(UserProperties& properties, BSTR name, LANGID language)
{
    if (HRESULT hr = CheckName(name); FAILED(hr)) return hr;
    UserProperty* p = FindUserProperty(properties, com::ViewOf(name));
    if (!p) return E_INVALIDARG;
    const auto it = std::find_if(p->texts.begin(), p->texts.end(),
                                 [&](const UserPropertyText& t) { return t.language == language; });
    // A missing language is an error, just as a missing name is.
    if (it == p->texts.end()) return E_INVALIDARG;
    p->texts.erase(it);
    // A property lives as long as it has a text.
    if (p->texts.empty())
        properties.erase(properties.begin() + (p - properties.data()));
    return S_OK;
}

HRESULT GetUserPropertyText(UserProperties& properties, BSTR name, LANGID language, BSTR* display, BSTR* text)
{
    // Both outputs are nulled first, so every failure leaves them null.
    if (!display || !text) return E_POINTER;
    *display = nullptr;
    *text = nullptr;
    if (HRESULT hr = CheckName(name); FAILED(hr)) return hr;
    UserProperty* p = FindUserProperty(properties, com::ViewOf(name));
    if (!p) return E_INVALIDARG;
    for (const UserPropertyText& t : p->texts)
        if (t.language == language) {
            if (HRESULT hr = OutString(t.display, display); FAILED(hr)) return hr;
            // If the second string cannot be made, the first is freed, so the caller never gets
            // only one of the pair.
            if (HRESULT hr = OutString(t.text, text); FAILED(hr)) {
                SysFreeString(*display);
                *display = nullptr;
                return hr;
            }
            return S_OK;
        }
    return E_INVALIDARG;
}

std::u16string PathOf(LPCOLESTR path)
{
    // A null path becomes an empty string instead of being read.
    return path ? std::u16string(path) : std::u16string();
}

bool HasXmlExtension(std::u16string_view path)
{
    // The comparison ignores case, so "A.XML" passes. The bare string ".xml", at size 4, also
    // passes.
    return path.size() >= 4 && EqualNoCase16(path.substr(path.size() - 4), u".xml");
}

HRESULT StorageState::InitNew(IStorage* storage) noexcept
{
    // The storage is only checked for null. It is not kept.
    if (!storage) return E_POINTER;
    if (state_ != State::Uninitialized) return CO_E_ALREADYINITIALIZED;
    state_ = State::Normal;
    return S_OK;
}

HRESULT StorageState::CanLoad(IStorage* storage) const noexcept
{
    if (!storage) return E_POINTER;
    // The check does not change the state. The caller marks success through Loaded().
    if (state_ != State::Uninitialized) return CO_E_ALREADYINITIALIZED;
    return S_OK;
}

HRESULT StorageState::SaveCompleted(IStorage* storage) noexcept
{
    // Only the NoScribble state (after Saved()) and HandsOff are valid here. From Normal or
    // Uninitialized the call gives E_UNEXPECTED. In NoScribble a null storage is accepted.
    switch (state_) {
    case State::NoScribble:
        state_ = State::Normal;
        return S_OK;
    case State::HandsOff:
        // After HandsOffStorage the object must be given a storage again.
        if (!storage) return E_INVALIDARG;
        state_ = State::Normal;
        return S_OK;
    default:
        return E_UNEXPECTED;
    }
}

HRESULT StorageState::HandsOff() noexcept
{
    // Allowed from any state. Only a later SaveCompleted with a storage returns the object to
    // Normal.
    state_ = State::HandsOff;
    return S_OK;
}

}  // namespace luminaire
