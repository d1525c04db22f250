/*
 * Implements the shell path helpers and the conversions between callers' paths and the system's
 * UTF-8 paths. The helpers are templates over the character type, written once and instantiated
 * for char and char16_t by the exported A and W functions at the end, which only forward.
 * PathCombine and PathAppend join strings, pass the result through Canonicalize and copy it into a
 * MAX_PATH buffer through CopyOut; the others edit the caller's buffer in place. PathMatchSpec
 * splits a ';' list and hands each pattern to MatchFileSpec, which turns it into wildcard tokens
 * and matches them against the name with a table built from the last token back.
 */
#include "platform/win/path.h"

#include "platform/win/errors.h"
#include "platform/win/file.h"
#include "platform/win/text.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Both separators count everywhere, so a path may mix them.
template <class Ch> constexpr bool IsSep(Ch c)
{
    return c == Ch('\\') || c == Ch('/');
}

template <class Ch> constexpr bool IsAsciiLetter(Ch c)
{
    return (c >= Ch('A') && c <= Ch('Z')) || (c >= Ch('a') && c <= Ch('z'));
}

template <class Ch> constexpr bool IsAsciiDigit(Ch c)
{
    return c >= Ch('0') && c <= Ch('9');
}

// Only an ASCII letter and a colon make a drive; "C:" alone qualifies, and so does "C:x", which
// has no separator after it.
template <class Ch> bool HasDrive(std::basic_string_view<Ch> p)
{
    return p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == Ch(':');
}

// A drive alone makes a path absolute, so "C:x" counts as absolute here, as do "\x", "/x" and
// "\\srv\x".
template <class Ch> bool IsAbsolute(std::basic_string_view<Ch> p)
{
    return (!p.empty() && IsSep(p[0])) || HasDrive(p);
}

// A null pointer reads as an empty path, so the templates treat null and "" alike.
template <class Ch> std::basic_string_view<Ch> ViewOf(const Ch* p)
{
    return p ? std::basic_string_view<Ch>(p) : std::basic_string_view<Ch>();
}

// The separator a helper adds: the one the path already uses.
template <class Ch> Ch SeparatorFor(std::basic_string_view<Ch> p)
{
    // Scans from the end, so the last separator decides: "C:\a/b" gives '/'; a path with none, or
    // an empty one, gives '/'.
    for (std::size_t i = p.size(); i-- > 0;)
        if (IsSep(p[i])) return p[i];
    return Ch('/');
}

// At most MAX_PATH - 1 characters, leaving room for the NUL; on failure dest is not written and
// the caller decides what to leave there.
template <class Ch> bool CopyOut(Ch* dest, const std::basic_string<Ch>& s)
{
    if (s.size() >= MAX_PATH) return false;
    std::copy(s.begin(), s.end(), dest);
    dest[s.size()] = Ch(0);
    return true;
}

// Resolves "." and ".." parts and drops empty ones. A root (separators at the
// start, a drive) stays; ".." that cannot go up in a relative path stays, so
// the path keeps its meaning.
template <class Ch> std::basic_string<Ch> Canonicalize(std::basic_string_view<Ch> p)
{
    using String = std::basic_string<Ch>;
    // The root collects a drive and then up to one separator after it, or up to two separators
    // without a drive, so "\\srv\s" keeps its leading pair and "///a" keeps two, the third acting
    // as a part separator.
    String root;
    std::size_t i = 0;
    if (HasDrive(p)) {
        root.append(p.substr(0, 2));
        i = 2;
    }
    while (i < p.size() && IsSep(p[i]) && root.size() < (HasDrive(p) ? 3u : 2u))
        root.push_back(p[i++]);
    const bool rooted = !root.empty();

    // Each part keeps the separator that preceded it, so the output reproduces the input's mix of
    // '\' and '/'.
    struct Part {
        Ch sep;
        std::basic_string_view<Ch> name;
    };
    std::vector<Part> parts;
    // trailingSep says whether the last thing read was a separator; pendingSep holds the last
    // separator of the current run, so "a\/b" joins a and b with '/'.
    bool trailingSep = false;
    Ch pendingSep = Ch(0);
    while (i < p.size()) {
        if (IsSep(p[i])) {
            pendingSep = p[i++];
            trailingSep = true;
            continue;
        }
        std::size_t end = i;
        while (end < p.size() && !IsSep(p[end]))
            ++end;
        const auto name = p.substr(i, end - i);
        trailingSep = false;
        // Only the first name read can lack a pending separator, and being first in parts its
        // separator is never written.
        const Ch sep = pendingSep ? pendingSep : SeparatorFor(p);
        pendingSep = Ch(0);
        i = end;
        // A "." part vanishes and cancels the separator before it, so "a/." gives "a"; a separator
        // after it, as in "a/./", sets trailingSep again.
        if (name.size() == 1 && name[0] == Ch('.')) {
            trailingSep = false;
            continue;
        }
        // ".." removes the previous part unless that is a kept ".." too; with nothing to remove it
        // is dropped under a root ("\..\a" gives "\a") and kept in a relative path ("a/../../b"
        // gives "../b").
        if (name.size() == 2 && name[0] == Ch('.') && name[1] == Ch('.')) {
            if (!parts.empty() && !(parts.back().name.size() == 2 && parts.back().name[0] == Ch('.') &&
                                    parts.back().name[1] == Ch('.'))) {
                parts.pop_back();
                continue;
            }
            if (rooted) continue;
        }
        parts.push_back(Part{sep, name});
    }
    String out = root;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back(parts[k].sep);
        out.append(parts[k].name);
    }
    // The trailing separator comes back only when a part remains: "a/b/" stays "a/b/", while
    // "a/../" gives "." and "C:\..\" gives "C:\".
    if (trailingSep && !parts.empty()) out.push_back(pendingSep ? pendingSep : SeparatorFor(p));
    // When everything cancels in a relative path, "." stands for the current folder rather than an
    // empty string.
    if (out.empty()) out.push_back(Ch('.'));
    return out;
}

template <class Ch> Ch* Combine(Ch* dest, const Ch* dir, const Ch* file)
{
    // Without a destination nothing can be written, so only the last error is set.
    if (!dest) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Both null is the only argument error that also empties dest; a single null side reads as an
    // empty path.
    if (!dir && !file) {
        dest[0] = Ch(0);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        using String = std::basic_string<Ch>;
        const auto d = ViewOf(dir);
        const auto f = ViewOf(file);
        String joined;
        // An empty side leaves the other alone. An absolute file replaces dir, except that a
        // single leading separator after a drive folder keeps the drive: "C:\x" with "\y" gives
        // "C:\y", while "\\srv\y" or "D:z" replace dir whole.
        if (f.empty()) {
            joined = String(d);
        } else if (d.empty()) {
            joined = String(f);
        } else if (IsAbsolute(f)) {
            // "\x" on a drive folder stays on that drive.
            if (IsSep(f[0]) && !(f.size() > 1 && IsSep(f[1])) && HasDrive(d))
                joined = String(d.substr(0, 2)) + String(f);
            else
                joined = String(f);
        } else {
            joined = String(d);
            // d is not empty in this branch, so back() exists; a separator is added only when dir
            // does not already end in one.
            if (!IsSep(joined.back())) joined.push_back(SeparatorFor(d));
            joined.append(f);
        }
        // joined is empty only when both sides are, say "" and null, and dest then gets "" rather
        // than the "." Canonicalize would make.
        const String result = joined.empty() ? joined : Canonicalize<Ch>(joined);
        // A result of MAX_PATH characters or more empties dest and fails.
        if (!CopyOut(dest, result)) {
            dest[0] = Ch(0);
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        return dest;
    } catch (const std::bad_alloc&) {
        dest[0] = Ch(0);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

template <class Ch> BOOL Append(Ch* path, const Ch* more)
{
    if (!path || !more) return FALSE;
    // Skipping the leading separators keeps more from counting as absolute: "C:\a" and "\b" give
    // "C:\a\b" instead of "C:\b".
    while (IsSep(*more))
        ++more;
    // Combining into a local buffer leaves path untouched on failure; only a success is copied
    // back, NUL included.
    Ch result[MAX_PATH];
    if (!Combine(result, path, more)) return FALSE;
    std::copy(result, result + std::char_traits<Ch>::length(result) + 1, path);
    return TRUE;
}

template <class Ch> BOOL IsRelative(const Ch* path)
{
    // Null and empty paths count as relative.
    return IsAbsolute(ViewOf(path)) ? FALSE : TRUE;
}

template <class Ch> BOOL QuoteSpaces(Ch* path)
{
    if (!path) return FALSE;
    const std::size_t len = std::char_traits<Ch>::length(path);
    // A path without a blank is left as it is; two quotes and the NUL need len + 3 characters
    // within MAX_PATH.
    if (std::find(path, path + len, Ch(' ')) == path + len) return FALSE;
    if (len + 3 > MAX_PATH) return FALSE;
    // Shifts the text one place right, copying from the end so nothing is overwritten before it
    // moves: "a b" becomes "\"a b\"", five characters.
    std::copy_backward(path, path + len, path + len + 1);
    path[0] = Ch('"');
    path[len + 1] = Ch('"');
    path[len + 2] = Ch(0);
    return TRUE;
}

template <class Ch> BOOL UnquoteSpaces(Ch* path)
{
    if (!path) return FALSE;
    const std::size_t len = std::char_traits<Ch>::length(path);
    // The quotes at both ends must be two characters, so a lone '"' fails and "\"\"" becomes
    // empty.
    if (len < 2 || path[0] != Ch('"') || path[len - 1] != Ch('"')) return FALSE;
    std::copy(path + 1, path + len - 1, path);
    path[len - 2] = Ch(0);
    return TRUE;
}

template <class Ch> const Ch* FindExtension(const Ch* path)
{
    if (!path) return nullptr;
    const Ch* dot = nullptr;
    const Ch* p = path;
    // A separator or blank forgets the dot seen so far, so only a dot in the last part after its
    // last blank counts: "a.tar.gz" gives ".gz", while "a.b\c" and "a.b c" give the NUL.
    for (; *p; ++p) {
        if (IsSep(*p) || *p == Ch(' '))
            dot = nullptr;
        else if (*p == Ch('.'))
            dot = p;
    }
    return dot ? dot : p;
}

template <class Ch> const Ch* FindFileName(const Ch* path)
{
    if (!path) return nullptr;
    const Ch* name = path;
    // After a drive with no separator, the name starts past the colon: "C:x" gives "x".
    if (HasDrive(ViewOf(path)) && path[2] && !IsSep(path[2])) name = path + 2;
    for (const Ch* p = path; *p; ++p)
        if (IsSep(*p) && p[1] && !IsSep(p[1])) name = p + 1;
    return name;
}

template <class Ch> BOOL RenameExtension(Ch* path, const Ch* ext)
{
    if (!path || !ext) return FALSE;
    Ch* dot = const_cast<Ch*>(FindExtension<Ch>(path));
    // keep counts the characters before the dot, or the whole length when there is no extension:
    // "abc.txt" with ".md" keeps 3 and writes 3 plus the NUL, giving "abc.md".
    const std::size_t keep = static_cast<std::size_t>(dot - path);
    const std::size_t extLen = std::char_traits<Ch>::length(ext);
    if (keep + extLen >= MAX_PATH) return FALSE;
    std::copy(ext, ext + extLen + 1, dot);
    return TRUE;
}

template <class Ch> BOOL RemoveFileSpec(Ch* path)
{
    if (!path || !*path) return FALSE;
    const std::size_t len = std::char_traits<Ch>::length(path);
    const auto v = std::basic_string_view<Ch>(path, len);
    // The root that must stay: "C:\", "C:", "\\", "\" or "/".
    std::size_t root = 0;
    // root ends after a drive, then one separator, or two when the path starts with a doubled
    // separator and has no drive: "C:\a" gives 3, "\\srv" gives 2, "C:a" gives 2.
    if (HasDrive(v)) root = 2;
    if (root < len && IsSep(path[root])) {
        ++root;
        if (root == 1 && root < len && IsSep(path[root])) ++root;
    }
    std::size_t cut = root;
    // Searches down to the root position itself; with no separator there, everything after the
    // root goes: "C:\a\b" gives "C:\a", "C:\a" gives "C:\", "a" gives "".
    for (std::size_t i = len; i-- > root;) {
        if (IsSep(path[i])) {
            cut = i;
            break;
        }
    }
    // Nothing after the root, as in "C:\" or "/", leaves the path alone and reports FALSE.
    if (cut >= len) return FALSE;
    path[cut] = Ch(0);
    return TRUE;
}

template <class Ch> void RemoveExtension(Ch* path)
{
    // Writing a NUL at the extension's dot cuts it; with no extension the NUL lands on the
    // existing terminator and nothing changes.
    if (!path) return;
    *const_cast<Ch*>(FindExtension<Ch>(path)) = Ch(0);
}

template <class Ch> Ch* AddBackslash(Ch* path)
{
    if (!path) return nullptr;
    const std::size_t len = std::char_traits<Ch>::length(path);
    // An empty path gets no separator; a path already ending in one returns its terminator
    // unchanged.
    if (len == 0 || IsSep(path[len - 1])) return path + len;
    // The separator and the NUL need len + 2 characters; when they do not fit, the path is
    // unchanged and null comes back.
    if (len + 2 > MAX_PATH) return nullptr;
    path[len] = SeparatorFor(std::basic_string_view<Ch>(path, len));
    path[len + 1] = Ch(0);
    return path + len + 1;
}

template <class Ch> BOOL IsUrl(const Ch* path)
{
    const auto v = ViewOf(path);
    if (v.empty() || !IsAsciiLetter(v[0])) return FALSE;
    std::size_t i = 1;
    while (i < v.size() &&
           (IsAsciiLetter(v[i]) || IsAsciiDigit(v[i]) || v[i] == Ch('+') || v[i] == Ch('-') || v[i] == Ch('.')))
        ++i;
    // i stops at the first character outside the scheme set; that must be ':' and the scheme at
    // least two characters long: "http:" passes, "C:" and "ab" fail.
    return i >= 2 && i < v.size() && v[i] == Ch(':') ? TRUE : FALSE;
}

// The overloads let the templates reach the W or A attribute call through the character type of
// the path.
DWORD AttributesOf(LPCWSTR path)
{
    return GetFileAttributesW(path);
}
DWORD AttributesOf(LPCSTR path)
{
    return GetFileAttributesA(path);
}

template <class Ch> BOOL FileExists(const Ch* path)
{
    return path && AttributesOf(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

template <class Ch> BOOL IsDirectory(const Ch* path)
{
    if (!path) return FALSE;
    const DWORD a = AttributesOf(path);
    // The directory flag itself comes back, not TRUE.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) ? static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY)
                                                                          : FALSE;
}

// Lit compares one character, Qm and Star are the plain wildcards, and the Dos kinds are the forms
// whose meaning changes next to a dot or the end, as Tokenize assigns them.
enum class Tok : unsigned char { Lit, Qm, DosQm, Star, DosStar, DosDot };

struct Token {
    Tok kind;
    char16_t c;
};

std::vector<Token> Tokenize(std::u16string_view p)
{
    std::vector<Token> out;
    out.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'*') {
            // A '*' right before a '.' becomes DosStar, which MatchFileSpec keeps before the
            // name's last dot.
            out.push_back({i + 1 < p.size() && p[i + 1] == u'.' ? Tok::DosStar : Tok::Star, 0});
        } else if (c == u'?') {
            // A whole run of '?' is classed together: each may match nothing when the run ends the
            // pattern or precedes a '.'; i is stepped back afterwards because the loop increments
            // it again.
            std::size_t end = i;
            while (end < p.size() && p[end] == u'?')
                ++end;
            const bool dos = end == p.size() || p[end] == u'.';
            for (; i < end; ++i)
                out.push_back({dos ? Tok::DosQm : Tok::Qm, 0});
            --i;
        } else if (c == u'.') {
            // A '.' at the end or before a wildcard may also match the end of the name; any other
            // '.' is a literal.
            const bool dos = i + 1 == p.size() || p[i + 1] == u'*' || p[i + 1] == u'?';
            out.push_back({dos ? Tok::DosDot : Tok::Lit, u'.'});
        } else {
            // Literals are stored upper-cased so they meet the upper-cased name in MatchFileSpec.
            out.push_back({Tok::Lit, ToUpper16(c)});
        }
    }
    return out;
}

BOOL MatchSpecList(std::u16string_view file, std::u16string_view mask)
{
    // Each pattern costs its length times the name's.
    if (mask.size() > kMaxSystemPath) return FALSE;
    std::size_t i = 0;
    // The loop runs to mask.size() inclusive so the text after the last ';' is tried too; patterns
    // empty after trimming are skipped, so "*.txt; *.md" tries "*.txt" and "*.md".
    while (i <= mask.size()) {
        std::size_t end = mask.find(u';', i);
        if (end == std::u16string_view::npos) end = mask.size();
        auto one = mask.substr(i, end - i);
        while (!one.empty() && one.front() == u' ')
            one.remove_prefix(1);
        while (!one.empty() && one.back() == u' ')
            one.remove_suffix(1);
        if (!one.empty() && MatchFileSpec(one, file)) return TRUE;
        i = end + 1;
    }
    return FALSE;
}

} // namespace

// ---- system paths

DWORD PosixPathFromWide(std::u16string_view path, std::string& out)
{
    try {
        // out is emptied first so every failure leaves it empty.
        out.clear();
        if (path.empty()) return ERROR_PATH_NOT_FOUND;
        for (std::size_t i = 0; i < path.size(); ++i) {
            const char16_t c = path[i];
            if (c == 0) return ERROR_INVALID_NAME;
            // A high surrogate must be followed by a low one, which the loop then skips; a low
            // surrogate met on its own is refused.
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) return ERROR_INVALID_NAME;
                ++i;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return ERROR_INVALID_NAME;
            }
        }
        // Only "X:" alone or followed by a separator is refused; "C:x" goes on to be converted as
        // it stands.
        if (HasDrive(path) && (path.size() == 2 || IsSep(path[2]))) return ERROR_PATH_NOT_FOUND;
        std::string s = Utf16ToUtf8(path);
        std::replace(s.begin(), s.end(), '\\', '/');
        // Both limits count UTF-8 bytes after conversion, so a path of non-ASCII characters
        // reaches them with fewer characters.
        if (s.size() > kMaxSystemPath) return ERROR_FILENAME_EXCED_RANGE;
        std::size_t run = 0;
        for (const char c : s) {
            // run counts the bytes since the last '/', resetting at each one, so a 256-byte part
            // fails wherever it sits.
            run = c == '/' ? 0 : run + 1;
            if (run > kMaxSystemName) return ERROR_FILENAME_EXCED_RANGE;
        }
        out = std::move(s);
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        out.clear();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD PosixPathFromAnsi(std::string_view path, std::string& out)
{
    try {
        out.clear();
        // A NUL anywhere is refused before the text is converted.
        if (path.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
        return PosixPathFromWide(AnsiToUtf16(path), out);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

std::u16string WidePathFromPosix(std::string_view path)
{
    return Utf8ToUtf16(path);
}

std::string AnsiPathFromPosix(std::string_view path, bool* lossy)
{
    return Utf16ToAnsi(Utf8ToUtf16(path), lossy);
}

bool MatchFileSpec(std::u16string_view pattern, std::u16string_view name)
{
    // The work grows with the product of the two lengths.
    if (pattern.size() > kMaxSystemPath || name.size() > kMaxSystemPath) return false;
    try {
        const std::vector<Token> toks = Tokenize(pattern);
        const std::size_t n = name.size();
        // lastDot is npos for a name without a dot; DosStar uses it to stay before the last dot.
        const std::size_t lastDot = name.rfind(u'.');
        // Only Lit tokens compare against the upper-cased copy; the '.' tests read name itself.
        std::u16string upper(name);
        for (auto& c : upper)
            c = ToUpper16(c);
        // next[j]: the tokens after the current one match name[j..].
        std::vector<char> next(n + 1, 0), cur(n + 1, 0);
        // The empty remainder of the pattern matches only the end of the name.
        next[n] = 1;
        // Tokens run from last to first and positions from the end down, so next holds the
        // following token's row and cur[j + 1] already holds this token's value for the star
        // cases. For "*.*" against "abc": Star marks every position, DosDot keeps only the end,
        // and DosStar reaches position 0 through its own row, so the name matches without a dot.
        for (std::size_t t = toks.size(); t-- > 0;) {
            const Token tok = toks[t];
            for (std::size_t j = n + 1; j-- > 0;) {
                bool m = false;
                const bool more = j < n;
                switch (tok.kind) {
                case Tok::Lit:
                    m = more && upper[j] == tok.c && next[j + 1];
                    break;
                case Tok::Qm:
                    m = more && next[j + 1];
                    break;
                case Tok::DosQm:
                    // DosQm at the end or on a '.' is passed over without consuming, so "a?"
                    // matches "a".
                    m = (!more || name[j] == u'.') ? next[j] : next[j + 1];
                    break;
                case Tok::Star:
                    // Star either stops here or swallows name[j] and stays on the same token.
                    m = next[j] || (more && cur[j + 1]);
                    break;
                case Tok::DosStar:
                    // DosStar may only swallow characters before the name's last dot.
                    m = next[j] || (more && (lastDot == std::u16string_view::npos || j < lastDot) && cur[j + 1]);
                    break;
                case Tok::DosDot:
                    // DosDot at the end of the name matches nothing, elsewhere only a real dot.
                    m = more ? (name[j] == u'.' && next[j + 1]) : next[j];
                    break;
                }
                cur[j] = m ? 1 : 0;
            }
            // After the swap next is the row of the token just done; at the end next[0] says
            // whether the whole pattern matches the whole name, and an empty pattern matches only
            // an empty name.
            std::swap(cur, next);
        }
        return next[0] != 0;
    } catch (const std::bad_alloc&) {
        // An allocation failure reports no match.
        return false;
    }
}

// ---- shell helpers

LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file)
{
    // The exported functions forward to the templates, char16_t for W and char for A.
    return Combine(dest, dir, file);
}
LPSTR PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file)
{
    return Combine(dest, dir, file);
}
BOOL PathAppendW(LPWSTR path, LPCWSTR more)
{
    return Append(path, more);
}
BOOL PathAppendA(LPSTR path, LPCSTR more)
{
    return Append(path, more);
}
BOOL PathIsRelativeW(LPCWSTR path)
{
    return IsRelative(path);
}
BOOL PathIsRelativeA(LPCSTR path)
{
    return IsRelative(path);
}
BOOL PathQuoteSpacesW(LPWSTR path)
{
    return QuoteSpaces(path);
}
BOOL PathQuoteSpacesA(LPSTR path)
{
    return QuoteSpaces(path);
}
BOOL PathUnquoteSpacesW(LPWSTR path)
{
    return UnquoteSpaces(path);
}
BOOL PathUnquoteSpacesA(LPSTR path)
{
    return UnquoteSpaces(path);
}
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext)
{
    return RenameExtension(path, ext);
}
BOOL PathRenameExtensionA(LPSTR path, LPCSTR ext)
{
    return RenameExtension(path, ext);
}
LPCWSTR PathFindExtensionW(LPCWSTR path)
{
    return FindExtension(path);
}
LPWSTR PathFindExtensionW(LPWSTR path)
{
    // The non-const overloads return a pointer into the caller's writable buffer, so casting the
    // const away gives back what was passed in.
    return const_cast<LPWSTR>(FindExtension<char16_t>(path));
}
LPCSTR PathFindExtensionA(LPCSTR path)
{
    return FindExtension(path);
}
LPSTR PathFindExtensionA(LPSTR path)
{
    return const_cast<LPSTR>(FindExtension<char>(path));
}
LPCWSTR PathFindFileNameW(LPCWSTR path)
{
    return FindFileName(path);
}
LPWSTR PathFindFileNameW(LPWSTR path)
{
    return const_cast<LPWSTR>(FindFileName<char16_t>(path));
}
LPCSTR PathFindFileNameA(LPCSTR path)
{
    return FindFileName(path);
}
LPSTR PathFindFileNameA(LPSTR path)
{
    return const_cast<LPSTR>(FindFileName<char>(path));
}
BOOL PathRemoveFileSpecW(LPWSTR path)
{
    return RemoveFileSpec(path);
}
BOOL PathRemoveFileSpecA(LPSTR path)
{
    return RemoveFileSpec(path);
}
void PathRemoveExtensionW(LPWSTR path)
{
    RemoveExtension(path);
}
void PathRemoveExtensionA(LPSTR path)
{
    RemoveExtension(path);
}
LPWSTR PathAddBackslashW(LPWSTR path)
{
    return AddBackslash(path);
}
LPSTR PathAddBackslashA(LPSTR path)
{
    return AddBackslash(path);
}
BOOL PathIsURLW(LPCWSTR path)
{
    return IsUrl(path);
}
BOOL PathIsURLA(LPCSTR path)
{
    return IsUrl(path);
}

BOOL PathFileExistsW(LPCWSTR path)
{
    return FileExists(path);
}
BOOL PathFileExistsA(LPCSTR path)
{
    return FileExists(path);
}
BOOL PathIsDirectoryW(LPCWSTR path)
{
    return IsDirectory(path);
}
BOOL PathIsDirectoryA(LPCSTR path)
{
    return IsDirectory(path);
}

BOOL PathMatchSpecW(LPCWSTR file, LPCWSTR mask)
{
    // Null arguments fail before any view is built from them.
    if (!file || !mask) return FALSE;
    return MatchSpecList(file, mask);
}

BOOL PathMatchSpecA(LPCSTR file, LPCSTR mask)
{
    if (!file || !mask) return FALSE;
    try {
        // Both strings go through the ANSI conversion so matching runs on UTF-16; an allocation
        // failure there reports no match.
        return MatchSpecList(AnsiToUtf16(file), AnsiToUtf16(mask));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}
