// The .reg reader on any bytes (a few of its bad lines dropped). What it accepts must keep the store's
// limits, and must survive a round trip: applied to empty hives, written with
// WriteRegText and read again, it gives the same keys and values, and the
// same text when written once more.
#include "platform/testing/fuzz.h"

#include <cstdio>
#include <string>

#include "platform/registry/store.h"

using namespace tyx::registry;

namespace {

bool SameKey(const Key& a, const Key& b)
{
    if (a.Name() != b.Name() || a.ValueCount() != b.ValueCount() || a.SubkeyCount() != b.SubkeyCount()) return false;
    for (std::size_t i = 0; i < a.ValueCount(); ++i) {
        const Value& x = a.ValueAt(i);
        const Value& y = b.ValueAt(i);
        if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
    for (std::size_t i = 0; i < a.SubkeyCount(); ++i)
        if (!SameKey(a.SubkeyAt(i), b.SubkeyAt(i))) return false;
    return true;
}

void CheckLimits(const RegDocument& document)
{
    for (const RegSection& section : document.sections) {
        TYX_FUZZ_CHECK(section.path.size() <= kMaxKeyDepth);
        TYX_FUZZ_CHECK(!section.remove || !section.path.empty());
        TYX_FUZZ_CHECK(section.line >= 2);
        for (const auto& part : section.path) TYX_FUZZ_CHECK(CheckKeyName(part) == ERROR_SUCCESS);
        for (const RegValueChange& change : section.values) {
            TYX_FUZZ_CHECK(!section.remove);
            TYX_FUZZ_CHECK(CheckValueName(change.name) == ERROR_SUCCESS);
            if (change.remove) continue;
            TYX_FUZZ_CHECK(change.value.name == change.name);
            TYX_FUZZ_CHECK(change.value.data.size() <= kMaxValueSize);
        }
    }
}

void Apply(const RegDocument& document, Key (&roots)[kHiveCount])
{
    for (const RegSection& section : document.sections)
        TYX_FUZZ_CHECK(ApplyRegSection(roots[static_cast<int>(section.hive)], section) == ERROR_SUCCESS);
}

// The text without its line `number` (1-based); false when it has none.
bool DropLine(std::string& text, std::size_t number)
{
    std::size_t start = 0;
    for (std::size_t n = 1; n < number; ++n) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    const std::size_t end = text.find('\n', start);
    text.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    RegDocument document;
    RegParseError error;
    // One bad line refuses the whole file; without it the rest may still be
    // worth a round trip, so a few bad lines are dropped in turn.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (int tries = 0; !ParseRegText(text, document, error); ++tries) {
        TYX_FUZZ_CHECK(!error.message.empty());
        if (tries == 8 || error.line < 2 || !DropLine(text, error.line)) return 0;
    }
    CheckLimits(document);
    Key roots[kHiveCount];
    Apply(document, roots);

    for (Hive hive : kAllHives) {
        const Key& root = roots[static_cast<int>(hive)];
        const std::string written = WriteRegText(hive, {}, root, true);
        RegDocument again;
        if (!ParseRegText(written, again, error)) {
            std::fprintf(stderr, "written text not read back, line %zu: %s\n%s\n", error.line, error.message.c_str(),
                         written.c_str());
            TYX_FUZZ_CHECK(false);
        }
        CheckLimits(again);
        for (const RegSection& section : again.sections) TYX_FUZZ_CHECK(section.hive == hive && !section.remove);
        Key copies[kHiveCount];
        Apply(again, copies);
        TYX_FUZZ_CHECK(SameKey(root, copies[static_cast<int>(hive)]));
        TYX_FUZZ_CHECK(WriteRegText(hive, {}, copies[static_cast<int>(hive)], true) == written);
    }
    return 0;
}
