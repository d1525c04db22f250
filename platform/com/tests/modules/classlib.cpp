// A library of built-in classes and no server exports, as the object model's
// library is: it comes into a process along with a server library that uses it.

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/modules/testserver.h"

namespace {

class Item final : public com::ComObject<Item, ITestCounter> {
public:
    HRESULT Add(LONG amount, LONG* total) override
    {
        if (!total) return E_POINTER;
        *total = total_ += amount;
        return S_OK;
    }
    HRESULT ModuleCount(LONG* count) override
    {
        if (!count) return E_POINTER;
        *count = com::ModuleCount().load();
        return S_OK;
    }

private:
    LONG total_ = 0;
};

const com::BuiltInClass kItemClass{CLSID_TestBuiltIn, com::CreateClassFactory<Item>};

} // namespace
