// A server library with one class, for the tests of in-process servers.

#include "platform/com/tests/modules/testserver.h"
#include "platform/com/unknwn.h"
#include "platform/com/server.h"

namespace {

class Counter final : public com::ComObject<Counter, ITestCounter> {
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

const com::ServerClass kClasses[] = {
    {&CLSID_TestCounter, com::CreateClassFactory<Counter>, u"TyxTest Counter Class", kTestCounterProgId,
     kTestCounterViProgId, u"Apartment"},
};
const com::InprocServer kServer{kClasses};

} // namespace

TYX_INPROC_SERVER_EXPORTS(kServer)
