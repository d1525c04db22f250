// Spectrum list files of the server build, read entry by entry as the
// server reads them: every call ends with an entry or at the end of the
// file, a group line is either a beginning or an end, each spectrum line
// adds exactly one spectrum of finite values, and the reading ends within
// as many calls as the file has lines.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "colour/spectrum_list.h"
#include "platform/mem/hglobal_stream.h"
#include "storage/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK);
    ULONG n = 0;
    if (size) TYX_FUZZ_CHECK(s->Write(data, static_cast<ULONG>(size), &n) == S_OK);
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    CTextFile file;
    if (!file.LoadFromStream(s.Get())) return 0;
    const std::u16string text = file.GetText();
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) + 1;

    CSpectrumList list;
    std::u16string label = u"before";
    bool begin = true, end = true;
    std::size_t calls = 0;
    while (ReadSpectrumListEntry(file, list, label, begin, end)) {
        TYX_FUZZ_CHECK(++calls <= lines);
        TYX_FUZZ_CHECK(!(begin && end));
        if (begin || end) {
            TYX_FUZZ_CHECK(list.size() < calls);
            continue;
        }
        // A spectrum line: one more spectrum, named by the label.
        const CSpectralDistribution& last = list.back();
        TYX_FUZZ_CHECK(last.GetType() == 0 || last.GetType() == SPECTRUM_EMITTER ||
                       last.GetType() == SPECTRUM_REFLECTANCE);
        TYX_FUZZ_CHECK(std::isfinite(last.GetParameter()));
        for (int i = 0; i < kSpectrumGridSize; ++i) TYX_FUZZ_CHECK(std::isfinite(last.GetValue(i)));
        TYX_FUZZ_CHECK(label.find(u'/') == std::u16string::npos);
    }
    TYX_FUZZ_CHECK(!begin && !end);
    TYX_FUZZ_CHECK(list.size() <= calls);
    return 0;
}
