// Connection strings: whatever parses builds back into a string that parses
// to the same keys and values, and a quoted value never adds a key. The same
// bytes also go through the reading of a declared column type, which comes
// from the database file.

#include "platform/db/ado.h"
#include "platform/testing/fuzz.h"
#include "platform/win/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tyx::fuzz::Input in(data, size);
    const bool quoteMode = in.Bool();
    const std::string_view bytes = in.Rest();
    const std::u16string text = Utf8ToUtf16(bytes);

    const adodb::FieldTypeInfo info = adodb::FieldTypeOf(bytes);
    TYX_FUZZ_CHECK(info.definedSize >= 0);
    TYX_FUZZ_CHECK((info.type == adEmpty) == (info.vt == VT_EMPTY));

    if (quoteMode) {
        const std::u16string built = u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                     adodb::QuoteConnectionValue(text) + u";Jet OLEDB:Database Password=x;";
        adodb::ConnectionProperties props;
        TYX_FUZZ_CHECK(SUCCEEDED(adodb::ParseConnectionString(built, props)));
        TYX_FUZZ_CHECK(props.items.size() == 3);
        const std::u16string* source = props.Find(u"Data Source");
        TYX_FUZZ_CHECK(source && *source == text);
        return 0;
    }

    adodb::ConnectionProperties first;
    if (FAILED(adodb::ParseConnectionString(text, first))) return 0;
    for (std::size_t i = 0; i < first.items.size(); ++i) {
        TYX_FUZZ_CHECK(!first.items[i].first.empty());
        for (std::size_t j = i + 1; j < first.items.size(); ++j)
            TYX_FUZZ_CHECK(!EqualNoCase16(first.items[i].first, first.items[j].first));
    }
    adodb::ConnectionProperties second;
    TYX_FUZZ_CHECK(SUCCEEDED(adodb::ParseConnectionString(adodb::BuildConnectionString(first), second)));
    TYX_FUZZ_CHECK(second.items == first.items);
    return 0;
}
