// Resource scripts: the input up to its first NUL is the script "t.rc";
// the rest is the file "h.h" that it may #include and the image "i.bmp" it
// may name. A script either parses or gives "file:line: message".
#include "platform/testing/fuzz.h"

#include <string>
#include <vector>

#include "platform/ui/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string script = input.substr(0, nul);
    const std::string file = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    const std::string error = ui::CheckResourceScript("t.rc", script, [&file](const std::string& name, std::vector<std::uint8_t>* bytes) {
        if (name != "h.h" && name != "i.bmp") return false;
        bytes->assign(file.begin(), file.end());
        return true;
    });
    if (!error.empty()) {
        const std::size_t colon = error.find(':');
        TYX_FUZZ_CHECK(colon != std::string::npos);
        const std::string where = error.substr(0, colon);
        TYX_FUZZ_CHECK(where == "t.rc" || where == "h.h");
        std::size_t digits = colon + 1;
        while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9') ++digits;
        TYX_FUZZ_CHECK(digits > colon + 1 && error.compare(digits, 2, ": ") == 0);
    }
    return 0;
}
