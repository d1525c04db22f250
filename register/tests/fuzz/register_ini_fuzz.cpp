// register.ini through register's own flow above the profile layer: the
// description read whole, the manufacturer, the plug-in registered by its
// type, then unregistered twice. Every failure says what failed and whom
// to blame; a refused description writes nothing; a plug-in that was
// registered is unregistered once (the second time changes nothing).
//
// The registry store is a folder of the process's own, emptied after each
// input so that every description meets the same store.
#include "platform/testing/fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/com/objbase.h"
#include "platform/win/path.h"
#include "register/registrator.h"

namespace {

const std::string& Store()
{
    static const std::string folder = [] {
        const std::string path = tyx::fuzz::ScratchDir::Get() / "registry";
        std::filesystem::create_directories(path);
        setenv("TYX_REGISTRY_DIR", path.c_str(), 1);
        CoInitialize(nullptr);
        return path;
    }();
    return folder;
}

// Whether any hive file was written.
bool StoreWritten()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Store(), ignored))
        if (entry.path().extension() == ".reg") return true;
    return false;
}

void ClearStore()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(Store(), ignored))
        std::filesystem::remove(entry.path(), ignored);
}

// A failure names its cause.
void CheckFailure(const CPlugInRegistratorBase& r)
{
    TYX_FUZZ_CHECK(!r.Problem().empty());
    TYX_FUZZ_CHECK(r.Kind() != ProblemKind::None);
}

void Flow(const std::u16string& ini)
{
    CPlugInRegistratorBase registrator;
    registrator.SetProgramPath(u"/opt/plugins/register");
    const HRESULT read = registrator.ReadIniFile(ini);
    if (FAILED(read)) CheckFailure(registrator);

    std::u16string name;
    std::string problem;
    if (FAILED(ReadManufacturer(ini, name, &problem))) {
        TYX_FUZZ_CHECK(!problem.empty() && FAILED(read));
        return;
    }
    if (name.empty()) {
        TYX_FUZZ_CHECK(FAILED(read));
        return;
    }
    bool registered = false;
    if (SUCCEEDED(read)) {
        HRESULT hr = E_INVALIDARG;
        switch (registrator.PlugInType()) {
        case kHtmlPlugIn: hr = registrator.RegisterHtmlPlugIn(name); break;
        case kComPlugIn: {
            std::u16string classId;
            if (FAILED(ReadClassIdString(ini, classId, &problem))) {
                TYX_FUZZ_CHECK(!problem.empty());
                break;
            }
            hr = registrator.RegisterComPlugIn(name, classId);
            break;
        }
        case kExecutablePlugIn: hr = registrator.RegisterExecutablePlugIn(name); break;
        default: break;
        }
        registered = SUCCEEDED(hr);
        if (FAILED(hr) && registrator.Kind() == ProblemKind::Description) TYX_FUZZ_CHECK(!StoreWritten());
    }
    // The plug-in goes even when the rest of its description is refused.
    const HRESULT first = registrator.UnregisterPlugIn(name);
    if (FAILED(first)) {
        CheckFailure(registrator);
        return;
    }
    if (registered) TYX_FUZZ_CHECK(first == S_OK);
    TYX_FUZZ_CHECK(registrator.UnregisterPlugIn(name) == S_FALSE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Store();
    const std::string path =
        tyx::fuzz::ScratchDir::Get().Write("register.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    Flow(WidePathFromPosix(path));
    ClearStore();
    return 0;
}
