// Apartments, the text forms of class identifiers, and the class keys of the
// registry.
#include "platform/com/objbase.h"

#include "platform/com/classkeys.h"
#include "platform/registry/registry.h"
#include "platform/win/text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

namespace {

// Initialised threads of the process.
std::atomic<int> g_apartments{0};

// Per-thread initialisation state: count holds the CoInitializeEx calls not yet balanced, and mode
// holds the apartment bit taken from the first of them.
struct Apartment {
    ULONG count = 0;
    DWORD mode = 0;
    ~Apartment()
    {
        // A thread that ends without CoUninitialize leaves the process count.
        if (count) g_apartments.fetch_sub(1);
    }
};
// thread_local gives each thread its own count, and its destructor runs at thread exit, so
// g_apartments stays equal to the number of threads whose count is above zero.
thread_local Apartment t_apartment;

// Any bit outside this mask gives E_INVALIDARG. COINIT_MULTITHREADED is 0, so it passes as the
// absence of the apartment bit.
constexpr DWORD kCoInitFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// Expands %NAME% from the environment; unknown names stay as written.
std::u16string ExpandEnvironment(std::u16string_view text)
{
    std::u16string out;
    std::size_t i = 0;
    // Trace with HOME=/h on "A%HOME%B": open=1, close=6, "A" is appended, then "/h", and i becomes
    // 7. No further sign is found, so the loop breaks and "B" is appended. The result is "A/hB".
    while (i < text.size()) {
        const std::size_t open = text.find(u'%', i);
        if (open == std::u16string_view::npos) break;
        const std::size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) break;
        out.append(text.substr(i, open - i));
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        // An empty name ("%%") skips getenv and is kept as written.
        const char* value = name.empty() ? nullptr : std::getenv(Utf16ToUtf8(name).c_str());
        if (value) {
            out += Utf8ToUtf16(value);
            i = close + 1;
        } else {
            out += u'%';
            // The loop resumes just past the opening sign, so the closing sign can start the next
            // name. With X unset, "%X%y" keeps its first "%", then finds no pair after the second,
            // and gives "%X%y" back.
            i = open + 1;
        }
    }
    // Copies the tail after the last pair, or from an unmatched sign, unchanged.
    out.append(text.substr(i));
    return out;
}

// A null copy is reported as E_OUTOFMEMORY. *out is written in both cases.
HRESULT TaskMemString(std::u16string_view text, LPOLESTR* out)
{
    *out = CoTaskMemStrDup(text.data(), text.size());
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit)
{
    if (coInit & ~kCoInitFlags) return E_INVALIDARG;
    // Only the apartment bit counts as the mode. A later call that differs only in DISABLE_OLE1DDE
    // or SPEED_OVER_MEMORY is treated as the same mode.
    const DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    Apartment& a = t_apartment;
    if (a.count) {
        // On a mode mismatch the count is left unchanged, so no CoUninitialize is owed for this
        // call.
        if (a.mode != mode) return RPC_E_CHANGED_MODE;
        ++a.count;
        return S_FALSE;
    }
    a.count = 1;
    a.mode = mode;
    // The process count tracks threads, not calls: only the first successful call on a thread adds
    // to it.
    g_apartments.fetch_add(1);
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    Apartment& a = t_apartment;
    if (!a.count) return; // unbalanced: nothing to undo
    if (--a.count) return;
    // fetch_sub returns the value before the decrement, so 1 means this was the last initialised
    // thread.
    if (g_apartments.fetch_sub(1) == 1) CoFreeUnusedLibraries();
}

HRESULT OleInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void OleUninitialize()
{
    CoUninitialize();
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid)
{
    // From here on, every failure after the argument check leaves *clsid as CLSID_NULL.
    if (!progId || !clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    try {
        const std::u16string_view name(progId);
        // Rejected before any registry read, so a name such as "a\\b" cannot reach a subkey of
        // another key.
        if (!com::detail::IsUsableProgId(name)) return CO_E_CLASSSTRING;
        std::u16string value;
        const LONG rc = com::detail::ReadClassesRootString(std::u16string(name) + u"\\CLSID", &value);
        // A missing key or a value that is not a usable string (ERROR_BAD_FORMAT) means the name
        // is unknown. Any other registry error is reported as a read failure.
        if (rc != ERROR_SUCCESS)
            return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_BAD_FORMAT ? CO_E_CLASSSTRING : REGDB_E_READREGDB;
        const std::optional<GUID> guid = GuidFromString(value);
        if (!guid) return CO_E_CLASSSTRING;
        *clsid = *guid;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid)
{
    if (!clsid) return E_INVALIDARG;
    *clsid = CLSID_NULL;
    if (!text) return S_OK; // as Windows: no text is the null class
    // Only the first character selects the braced form. An empty text goes to the ProgID path and
    // fails there with CO_E_CLASSSTRING.
    if (text[0] == u'{') {
        const std::optional<GUID> guid = GuidFromString(std::u16string_view(text));
        if (!guid) return CO_E_CLASSSTRING;
        *clsid = *guid;
        return S_OK;
    }
    const HRESULT hr = CLSIDFromProgID(text, clsid);
    // Every failure except out of memory becomes CO_E_CLASSSTRING, for example REGDB_E_READREGDB.
    return hr == E_OUTOFMEMORY ? hr : FAILED(hr) ? CO_E_CLASSSTRING : hr;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    try {
        std::u16string value;
        const LONG rc = com::detail::ReadClassesRootString(com::detail::ClassKeyPath(clsid, u"ProgID"), &value);
        // An empty ProgID value is treated the same as a missing one.
        if (rc == ERROR_FILE_NOT_FOUND || (rc == ERROR_SUCCESS && value.empty())) return REGDB_E_CLASSNOTREG;
        if (rc != ERROR_SUCCESS) return REGDB_E_READREGDB;
        return TaskMemString(value, progId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text)
{
    if (!text) return E_INVALIDARG;
    // The braced form is 38 characters, plus one for the NUL.
    char16_t buffer[39];
    StringFromGUID2(clsid, buffer, 39);
    // The view of 38 characters leaves the NUL out.
    return TaskMemString(std::u16string_view(buffer, 38), text);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text)
{
    return StringFromCLSID(iid, text);
}

namespace com::detail {

std::u16string ClassKeyPath(REFCLSID clsid, std::u16string_view sub)
{
    // With sub "ProgID" the path is "CLSID\\{...}\\ProgID". An empty sub gives the class key
    // itself.
    std::u16string path = u"CLSID\\" + GuidToString(clsid);
    if (!sub.empty()) {
        path += u'\\';
        path += sub;
    }
    return path;
}

bool IsUsableProgId(std::u16string_view progId)
{
    if (progId.empty()) return false;
    for (char16_t c : progId)
        if (c == u'\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

LONG ReadClassesRootString(const std::u16string& path, std::u16string* value)
{
    // Class keys hold paths and names; anything longer is not one of ours.
    constexpr DWORD kMaxBytes = 32768 * sizeof(char16_t);
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS) return rc;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query passes no buffer and learns only the type and the byte size.
    rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size);
    std::vector<char16_t> buffer;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size <= kMaxBytes) {
        // Keeps one spare zeroed character beyond the size, rounded down. For example, 7 bytes
        // give 3+1 characters, so a value stored without a terminator still ends in NUL.
        buffer.resize(size / sizeof(char16_t) + 1);
        // got carries the size from the first query, not the buffer capacity, so a value that grew
        // in between fails with ERROR_MORE_DATA.
        DWORD got = size;
        rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &got);
        if (rc == ERROR_MORE_DATA) rc = ERROR_BAD_FORMAT; // changed under us: treat as unreadable
        size = got;
    } else if (rc == ERROR_SUCCESS) {
        rc = ERROR_BAD_FORMAT;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    // The second query may report a different type than the first.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_BAD_FORMAT;
    std::u16string_view text(buffer.data(), std::min<std::size_t>(size / sizeof(char16_t), buffer.size()));
    // Cuts at the first NUL, which drops the terminator and anything after an embedded NUL.
    text = text.substr(0, text.find(u'\0'));
    *value = type == REG_EXPAND_SZ ? ExpandEnvironment(text) : std::u16string(text);
    return ERROR_SUCCESS;
}

// Creates the key if it is missing and writes `name` as REG_SZ, so ReadClassesRootString returns
// it without expansion. A null name writes the default value.
LONG WriteClassesRootString(const std::u16string& path, const char16_t* name, std::u16string_view value)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                              &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // Copied so that a terminated string exists even when `value` views text with no NUL.
    const std::u16string data(value);
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

} // namespace com::detail
