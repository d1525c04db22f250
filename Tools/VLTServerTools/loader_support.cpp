/*
 * Helpers shared by the database readers: opening the first stored query the database accepts,
 * from a versioned family or a list of names; binding an owner identifier and executing; checking
 * file names from the database and joining them to folders; and turning texts into BSTRs. When no
 * name is accepted, the database's last recorded failure is rewritten to list every name tried.
 */
#include "Tools/VLTServerTools/loader_support.h"

#include <new>

#include "platform/win/path.h"

namespace vlt {

namespace {

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// No name of a family was found: the note names them all.
void NoteNoneFound(CReadQueryHelperBase& query, std::u16string names, HRESULT hr)
{
    // Only a failure recorded with the same result as the last SetQuery and marked missing gets
    // the list as its query text; any other failure is left as it stands.
    CDatabaseBase::QueryFailure failure = query.Database().LastQueryFailure();
    if (failure.result != hr || !failure.missing) return;
    failure.query = std::move(names);
    query.Database().NoteQueryFailure(std::move(failure));
}

}  // namespace

HRESULT RunVersionedFamily(CReadQueryHelperBase& query, std::u16string_view base, LONG highest,
                           const BindVersion& bind, const LONG* fallbackOwner, LONG* version, bool* hasRow)
{
    if (!version || !hasRow) return E_POINTER;
    *version = 0;
    *hasRow = false;
    HRESULT hr = E_FAIL;
    LONG found = 0;
    std::u16string names;
    for (LONG v = highest; v >= 1 && found == 0; --v) {
        const std::u16string name = MakeNumberedName(base, v);
        // Names join in the order tried, with ", " between them and " or " before the base name,
        // so highest 3 reads "n3, n2 or n1".
        names += (names.empty() ? u"" : v == 1 ? u" or " : u", ") + name;
        hr = query.SetQuery(name.c_str());
        if (SUCCEEDED(hr)) found = v;
    }
    if (found == 0) {
        NoteNoneFound(query, std::move(names), hr);
        return hr;
    }
    if (bind && FAILED(hr = bind(query, found))) return hr;
    if (FAILED(hr = query.Execute())) return hr;
    bool row = query.MoveNext();
    // With a fallback owner, a versioned query that gives no row is replaced by the base query,
    // and found becomes 1 so the caller reads the version-1 columns.
    if (!row && fallbackOwner) {
        const std::u16string name(base);
        if (FAILED(hr = query.SetQuery(name.c_str()))) return hr;
        if (FAILED(hr = query.AddParameter(*fallbackOwner))) return hr;
        if (FAILED(hr = query.AddParameter(u"*"))) return hr;
        if (FAILED(hr = query.Execute())) return hr;
        row = query.MoveNext();
        found = 1;
    }
    *version = found;
    *hasRow = row;
    return S_OK;
}

HRESULT OpenFirstOf(CReadQueryHelperBase& query, std::initializer_list<std::u16string_view> names, int* which)
{
    if (which) *which = -1;
    HRESULT hr = E_FAIL;
    int i = 0;
    std::u16string tried;
    for (std::u16string_view n : names) {
        const std::u16string name(n);
        // " or " goes before the last name, judged by the list's size, so three names read "a, b
        // or c".
        tried += (tried.empty() ? u"" : i + 1 == static_cast<int>(names.size()) ? u" or " : u", ") + name;
        hr = query.SetQuery(name.c_str());
        if (SUCCEEDED(hr)) {
            if (which) *which = i;
            return hr;
        }
        ++i;
    }
    NoteNoneFound(query, std::move(tried), hr);
    return hr;
}

HRESULT ExecuteForOwner(CReadQueryHelperBase& query, LONG owner)
{
    const HRESULT hr = query.AddParameter(owner);
    return FAILED(hr) ? hr : query.Execute();
}

HRESULT RunForOwner(CReadQueryHelperBase& query, LPCOLESTR name, LONG owner)
{
    const HRESULT hr = query.SetQuery(name);
    return FAILED(hr) ? hr : ExecuteForOwner(query, owner);
}

bool IsSafeRelativeName(std::u16string_view name)
{
    if (name.empty() || IsSeparator(name.front())) return false;
    if (name.size() >= 2 && name[1] == u':') return false;  // a drive
    std::size_t start = 0;
    // Walks every part between separators of either kind, including an empty last part when the
    // name ends with one; "a/../b" is refused at its second part.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == u"..") return false;
        start = end + 1;
    }
    // An embedded NUL is refused because the joined path is later used as a NUL-terminated string.
    return name.find(u'\0') == std::u16string_view::npos;
}

std::u16string JoinFolder(std::u16string_view folder, std::u16string_view name)
{
    // No folder is no folder: never the root, never the working folder.
    if (folder.empty() || !IsSafeRelativeName(name)) return {};
    std::u16string path(folder);
    // "C:\pics" and "a.png" give "C:\pics\a.png"; "pics", which has no separator, gives
    // "pics/a.png".
    if (!IsSeparator(path.back())) {
        const auto last = path.find_last_of(u"\\/");
        path.push_back(last == std::u16string::npos ? u'/' : path[last]);
    }
    path.append(name);
    return path;
}

com::BStr ToBStr(std::u16string_view text)
{
    com::BStr b(text);
    // A null BStr means an allocation failure only when the text is not empty, since an empty text
    // may come back null.
    if (!b.Get() && !text.empty()) throw std::bad_alloc();
    return b;
}

com::BStr NextText(CReadQueryHelperBase& query)
{
    // The column's own BSTR, not a copy of it: only an empty text is made
    // here, and an empty text may be null.
    BSTR text = nullptr;
    (void)query.GetNextString(&text);
    return com::BStr::Attach(text);
}

bool PathExists(const std::u16string& path)
{
    return !path.empty() && PathFileExistsW(path.c_str());
}

}  // namespace vlt
