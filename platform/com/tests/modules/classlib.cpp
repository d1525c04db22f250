// A library of built-in classes and no server exports, as the object model's
// library is: it comes into a process along with a server library that uses it.

#include "platform/com/objbase.h"
#include "platform/com/tests/modules/counter.h"

namespace {

const com::BuiltInClass kItemClass{CLSID_TestBuiltIn, com::CreateClassFactory<Counter>};

} // namespace
