// A server library with one class, for the tests of in-process servers.

#include "platform/com/server.h"
#include "platform/com/tests/modules/counter.h"

namespace {

const com::ServerClass kClasses[] = {
    {&CLSID_TestCounter, com::CreateClassFactory<Counter>, u"TyxTest Counter Class", kTestCounterProgId,
     kTestCounterViProgId, u"Apartment"},
};
const com::InprocServer kServer{kClasses};

} // namespace

TYX_INPROC_SERVER_EXPORTS(kServer)
