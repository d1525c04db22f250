// What the readers of the database loader share: the versioned query
// families, the two-name families, and the joining of file names from the
// database with the loader's folders.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Tools/VLTServerTools/database.h"
#include "luminaire/interfaces.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

namespace vlt {

// The parameters of one version of a family: `bind(query, version)` adds
// them to the query that SetQuery just took.
using BindVersion = std::function<HRESULT(CReadQueryHelperBase& query, LONG version)>;

// Opens the newest version of a family: base + highest down to 2, then the
// base name itself (version 1), the first name SetQuery accepts; binds its
// parameters and executes it. With `fallbackOwner`, a version that gives no
// row is replaced by the base name run once more with the owner and "*"
// (sent as the "%" wildcard), whose rows have the version-1 columns.
//
// On S_OK *version is the layout of the rows and *hasRow tells whether the
// first row is current, so a reader goes on with
//     for (bool row = hasRow; row; row = query.MoveNext()) ...
// Without any version: the failure of the last SetQuery.
HRESULT RunVersionedFamily(CReadQueryHelperBase& query, std::u16string_view base, LONG highest,
                           const BindVersion& bind, const LONG* fallbackOwner, LONG* version, bool* hasRow);

// The first of `names` that SetQuery accepts; *which is its position. The
// failure of the last SetQuery when none is found.
HRESULT OpenFirstOf(CReadQueryHelperBase& query, std::initializer_list<std::u16string_view> names, int* which);

// A new luminaire object of `clsid` as I. A creation that reports success
// without an object gives E_NOINTERFACE.
template <class I> HRESULT CreateLuminaireObject(REFCLSID clsid, ComPtr<I>& out)
{
    const HRESULT hr = CoCreateInstance(clsid, nullptr, kTyxCreateContext, IidOf<I>, out.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    return out ? S_OK : E_NOINTERFACE;
}

// Whether a file name from the database may be joined to a folder: not
// empty, relative (no leading separator, no drive) and without a ".." part,
// so that it cannot name a file outside the folder.
bool IsSafeRelativeName(std::u16string_view name);

// folder + separator + name; no separator when the folder already ends with
// one. The separator is the folder's own ('\' or '/'), '/' when it has none.
// Empty when the folder is empty (no folder was given: the database's file
// is not read) or the name is not a safe relative name.
std::u16string JoinFolder(std::u16string_view folder, std::u16string_view name);

// The frame of the readers whose query takes the owner's identifier as its
// only parameter: binds it to the query SetQuery (or OpenFirstOf) has just
// taken and executes it. The first failure.
HRESULT ExecuteForOwner(CReadQueryHelperBase& query, LONG owner);
// SetQuery(name), then ExecuteForOwner.
HRESULT RunForOwner(CReadQueryHelperBase& query, LPCOLESTR name, LONG owner);

// A text for the objects as a BSTR. Running out of memory throws
// std::bad_alloc (the readers answer E_OUTOFMEMORY) rather than handing the
// object a null text, which it would store as an empty one.
com::BStr ToBStr(std::u16string_view text);
// The next text column of the current row, as ToBStr gives it.
com::BStr NextText(CReadQueryHelperBase& query);

// The language identifier in the low 16 bits of a language column or of the
// loader's text language.
inline LANGID LanguageOf(LONG language)
{
    return static_cast<LANGID>(static_cast<DWORD>(language) & 0xFFFFu);
}

// Whether the path names an existing file or folder.
bool PathExists(const std::u16string& path);

}  // namespace vlt
