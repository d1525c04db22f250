// XML text from the input into the product loader. A load that fails
// leaves the model as it was; one that succeeds gives a model whose XML form
// loads again to the same XML form. What the loader takes as well-formed,
// the DOM document takes too.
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
    const HRESULT hr = luminaire::LoadProductXml(text, m);
    if (hr != XML_E_INVALID_DOCUMENT && hr != XML_E_DOCUMENT_TOO_LARGE && hr != E_OUTOFMEMORY) {
        ComPtr<IXMLDOMDocument2> doc;
        TYX_FUZZ_CHECK(xml::CreateDocument(&doc) == S_OK);
        com::BStr source(text);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        TYX_FUZZ_CHECK(SUCCEEDED(doc->loadXML(source.Get(), &loaded)) && loaded == VARIANT_TRUE);
    }
    if (FAILED(hr)) {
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
