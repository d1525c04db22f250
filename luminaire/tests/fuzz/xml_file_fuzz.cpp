// XML text from the input into the product loader. A load that fails
// leaves the model as it was; one that succeeds gives a model whose XML form
// loads again to the same XML form.
#include "platform/testing/fuzz.h"

#include <string>

#include "luminaire/tyx_file.h"
#include "luminaire/xml_file.h"
#include "platform/win/text.h"

namespace {

std::u16string XmlForm(const luminaire::ProductModel& m)
{
    ComPtr<IXMLDOMDocument2> doc;
    TYX_FUZZ_CHECK(xml::CreateDocument(&doc) == S_OK);
    ComPtr<IXMLDOMNode> node;
    TYX_FUZZ_CHECK(luminaire::AppendProductXml(doc.Get(), doc.Get(), m, &node) == S_OK);
    com::BStr text;
    TYX_FUZZ_CHECK(node->get_xml(text.ReleaseAndGetAddressOf()) == S_OK);
    return std::u16string(text.View());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    luminaire::ProductModel m;
    m.manufacturer = u"sentinel";
    if (FAILED(luminaire::LoadProductXml(text, m))) {
        TYX_FUZZ_CHECK(m.manufacturer == u"sentinel" && m.dataItems.empty());
        return 0;
    }
    TYX_FUZZ_CHECK(SUCCEEDED(luminaire::CheckModel(m)));
    const std::u16string form = XmlForm(m);
    luminaire::ProductModel again;
    TYX_FUZZ_CHECK(luminaire::LoadProductXml(form, again) == S_OK);
    TYX_FUZZ_CHECK(XmlForm(again) == form);
    return 0;
}
