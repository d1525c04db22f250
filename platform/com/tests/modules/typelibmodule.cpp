// A library that carries a type library description and nothing else: for
// LoadTypeLib and the type library registration.
#include "platform/com/typelib.h"

namespace {

// A dual interface with one string property, Text, read through get_Text and written through
// put_Text.
struct ILabel : IDispatch {
    static constexpr IID kIid{0x7C1D4E10, 0x2B3A, 0x4D5C, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
    virtual HRESULT get_Text(BSTR* text) = 0;
    virtual HRESULT put_Text(BSTR text) = 0;

protected:
    // Protected, so nothing can delete an object through an ILabel pointer.
    ~ILabel() = default;
};

constexpr GUID kLibId{0x7C1D4E11, 0x2B3A, 0x4D5C, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
constexpr CLSID kLabelClass{0x7C1D4E12, 0x2B3A, 0x4D5C, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};

// The get and the put share member id 1 and the name Text.
constexpr com::DispMember kLabelMembers[] = {
    com::DispPropertyGet<&ILabel::get_Text>(u"Text", 1),
    com::DispPropertyPut<&ILabel::put_Text>(u"Text", 1),
};
// One help string per entry of kLabelMembers, in the same order.
constexpr std::u16string_view kLabelHelp[] = {u"The text", u"The text"};
constexpr com::TypeLibInterface kInterfaces[] = {
    {&ILabel::kIid, u"ILabel", u"A label", com::TypeLibInterface::kDual, kLabelMembers, kLabelHelp},
};
constexpr com::TypeLibCoClass kClasses[] = {{&kLabelClass, u"Label", u"Label Class", 0, true}};
// Version 2.1 and locale 0, which typelib_test.cpp expects under the registry key 2.1\0\win32.
constexpr com::TypeLibDescription kLabelLib{&kLibId, u"LABELLib", 2, 1, 0, u"Label 2.1 Type Library",
                                            kInterfaces, kClasses};

}  // namespace

// Exports kLabelLib so that LoadTypeLib can read it from this library.
TYX_TYPELIB_EXPORT(kLabelLib)
