// Test helpers for the COM library: a temporary registry for the process and
// small COM objects to create.
#pragma once

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace comtest {

// A fresh registry folder for this process, made before the first registry
// call and removed at exit.
class TempRegistry {
public:
    static const std::string& Dir()
    {
        static TempRegistry registry;
        return registry.dir_;
    }

private:
    TempRegistry()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/comtest-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        setenv("TYX_REGISTRY_DIR", dir_.c_str(), 1);
    }
    ~TempRegistry()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
};

inline LONG SetDefault(const std::u16string& path, const std::u16string& value)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

// The default value of HKCR\<path>, or "<missing>".
inline std::u16string GetDefault(const std::u16string& path, const char16_t* name = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<missing>";
    char16_t buffer[1024] = {};
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::u16string(buffer) : u"<missing>";
}

inline bool KeyExists(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

struct IThing : IUnknown {
    static constexpr IID kIid{0x3B9F1C40, 0x1D2E, 0x4F00, {0x8A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
    virtual int Tag() = 0;

protected:
    ~IThing() = default;
};

// A creatable object whose tag tells which factory made it.
template <int kTag> class Thing final : public com::ComObject<Thing<kTag>, IThing> {
public:
    int Tag() override { return kTag; }
};

inline int TagOf(IUnknown* object)
{
    ComPtr<IThing> thing;
    if (FAILED(object->QueryInterface(IidOf<IThing>, thing.ReleaseAndGetVoidAddressOf()))) return -1;
    return thing->Tag();
}

} // namespace comtest
