// The counter object that every test module serves. Each module gets its own
// copy of the class (an unnamed namespace), so that ModuleCount reports the
// count of the module the object came from, never of another one that
// defines the same class.
#pragma once

#include "platform/com/comobject.h"
#include "platform/com/tests/modules/testserver.h"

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

} // namespace
