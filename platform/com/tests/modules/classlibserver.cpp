// A server library that brings libclasslib.so along, as a server linked to it
// would: the class library is loaded with this one and let go when it goes.

#include "platform/com/server.h"
#include "platform/com/tests/modules/counter.h"

#include <dlfcn.h>
#include <string>

namespace {

// The class library beside this one, held for as long as this one is loaded.
class Dependency {
public:
    Dependency()
    {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&Anchor), &info) || !info.dli_fname) return;
        std::string path = info.dli_fname;
        path = path.substr(0, path.rfind('/') + 1) + "libclasslib.so";
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~Dependency()
    {
        if (handle_) dlclose(handle_);
    }
    Dependency(const Dependency&) = delete;
    Dependency& operator=(const Dependency&) = delete;

private:
    static void Anchor() {}
    void* handle_ = nullptr;
};

const Dependency kDependency;

const com::ServerClass kClasses[] = {
    {&CLSID_TestClassLibServer, com::CreateClassFactory<Counter>, u"TyxTest Class Library Server"},
};
const com::InprocServer kServer{kClasses};

} // namespace

TYX_INPROC_SERVER_EXPORTS(kServer)
