// MatchFileSpec on a pattern and a name taken from the input (UTF-8, split
// at the first NUL, or in the middle when there is none), with the
// properties that hold whatever the rules of dots and wildcards are.
#include "platform/testing/fuzz.h"

#include <string>

#include "platform/win/path.h"
#include "platform/win/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t cut = bytes.find('\0');
    const std::size_t skip = cut == bytes.npos ? 0 : 1;
    if (cut == bytes.npos) cut = size / 2;
    const std::u16string pattern = Utf8ToUtf16(bytes.substr(0, cut));
    const std::u16string name = Utf8ToUtf16(bytes.substr(cut + skip));

    const bool match = MatchFileSpec(pattern, name);
    // Nothing longer than a path of the system matches, whatever it holds.
    if (pattern.size() > kMaxSystemPath || name.size() > kMaxSystemPath) {
        TYX_FUZZ_CHECK(!match && !MatchFileSpec(u"*", pattern.size() > kMaxSystemPath ? pattern : name));
        return 0;
    }
    // Case never matters, on either side.
    TYX_FUZZ_CHECK(MatchFileSpec(ToUpper16(pattern), name) == match);
    TYX_FUZZ_CHECK(MatchFileSpec(pattern, ToUpper16(name)) == match);
    // A pattern without wildcards or dots is the name itself.
    if (pattern.find_first_of(u"*?.") == std::u16string::npos) TYX_FUZZ_CHECK(match == EqualNoCase16(pattern, name));
    // Every name matches these; a name matches itself when it has no wildcard.
    TYX_FUZZ_CHECK(MatchFileSpec(u"*", name) && MatchFileSpec(u"*.*", name));
    if (name.find_first_of(u"*?") == std::u16string::npos) TYX_FUZZ_CHECK(MatchFileSpec(name, name));
    // A star in front can only add matches.
    if (match) TYX_FUZZ_CHECK(MatchFileSpec(u"*" + pattern, name));

    // The list form: one pattern alone is that pattern, and a second one
    // after a ';' can only add matches.
    if (pattern.find_first_of(std::u16string_view(u"\0; ", 3)) == std::u16string::npos && !pattern.empty() &&
        name.find(u'\0') == std::u16string::npos) {
        TYX_FUZZ_CHECK((PathMatchSpecW(name.c_str(), pattern.c_str()) != FALSE) == match);
        TYX_FUZZ_CHECK(PathMatchSpecW(name.c_str(), (u"nomatch\x1F;" + pattern).c_str()) != FALSE || !match);
    }
    return 0;
}
