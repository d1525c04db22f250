/*
 * Keeps one process-wide map from control class name to widget factory. A mutex guards it, so
 * registrations from static initialisers and later lookups can interleave. Names compare without
 * case; a null factory removes the name, and a lookup of an unknown name yields null.
 */
#include "platform/ui/control_classes.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/win/text.h"

namespace ui {
namespace {

struct NoCaseLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const { return CompareNoCase16(a, b) < 0; }
};

struct ClassTable {
    std::mutex lock;
    std::map<std::u16string, ControlFactory, NoCaseLess> factories;
};

// Registrations run at static initialisation, in any order of the files.
ClassTable& Table()
{
    // Built on first use as a function-local static, so a registration from another file's static
    // initialiser never finds the table unconstructed.
    static ClassTable table;
    return table;
}

}  // namespace

void RegisterControlClass(std::u16string_view className, ControlFactory factory)
{
    ClassTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    std::u16string name(className);
    if (factory)
        t.factories[name] = factory;
    else
        t.factories.erase(name);
}

ControlFactory FindControlClass(std::u16string_view className)
{
    ClassTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.factories.find(std::u16string(className));
    return it == t.factories.end() ? nullptr : it->second;
}

}  // namespace ui
