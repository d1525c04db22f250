// What the DataItem and UserDataItem holder tests share: a document-like
// owner that hears every change (keeping a clone of each hint), a container
// that can act while a holder attaches to it, and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"

namespace hold_dataitem_test {

// One heard change.
struct Heard {
    CTYXHolder* sender;
    ObserverCode code;
    std::unique_ptr<CTYXMemberUnit> hint; // a clone; null when none was sent
};

// Stands for the document: the container every holder attaches in Init.
class ItemDocument : public CTYXHolderContainer {
public:
    ItemDocument() : observer_(this) {}
    ItemDocument(const ItemDocument&) = delete;
    ItemDocument& operator=(const ItemDocument&) = delete;

    CTYXObserver* GetObserver() override
    {
        if (onAttach) onAttach();
        return &observer_;
    }
    int OnChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
    {
        heard.push_back({sender, code, hint ? hint->Clone(hint) : nullptr});
        return 0;
    }
    // The code-2 hints only.
    std::vector<const CTYXMemberUnit*> Hints() const
    {
        std::vector<const CTYXMemberUnit*> hints;
        for (const Heard& h : heard)
            if (h.code == kCodeMemberChanged) hints.push_back(h.hint.get());
        return hints;
    }
    const CTYXMemberUnit* LastHint() const
    {
        const auto hints = Hints();
        return hints.empty() ? nullptr : hints.back();
    }

    std::vector<Heard> heard;
    // Runs whenever a holder asks for the observer (in its Init).
    std::function<void()> onAttach;

private:
    CTYXObserverObj<ItemDocument, &ItemDocument::OnChange> observer_;
};

// A folder of its own under $TMPDIR (or /tmp), removed with its contents.
class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/hold-dataitem-XXXXXX";
        if (char* made = mkdtemp(pattern.data())) path_ = made;
        EXPECT_FALSE(path_.empty());
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path File(const std::string& name) const { return path_ / name; }
    static std::u16string Wide(const std::filesystem::path& p)
    {
        const std::string s = p.string();
        return std::u16string(s.begin(), s.end()); // the test paths are ASCII
    }

private:
    std::filesystem::path path_;
};

} // namespace hold_dataitem_test
