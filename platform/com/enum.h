// IEnumXXX over a snapshot of items: Next, Skip, Reset and Clone, with a copy
// policy that says how an item is handed out and how a held one is freed.
//
//     std::vector<STATSTG> items = ...;   // names in task memory, now owned by the enumerator
//     IEnumSTATSTG* e;
//     hr = com::CreateEnumerator<com::CopyStatStg>(std::move(items), &e);
//
// A policy has
//     static HRESULT Copy(Item* to, const Item* from);   // on failure *to holds nothing
//     static void Destroy(Item* item);
// Clones share the snapshot and start at the position of the original.
#pragma once

#include "platform/com/comobject.h"
#include "platform/com/objidl.h"
#include "platform/com/taskmem.h"
#include "platform/win/text.h"

#include <memory>
#include <new>
#include <vector>

namespace com {

// Items that own nothing.
template <class T> struct CopyPlain {
    static HRESULT Copy(T* to, const T* from) noexcept
    {
        *to = *from;
        return S_OK;
    }
    static void Destroy(T*) noexcept {}
};

// STATSTG with its task-memory name.
struct CopyStatStg {
    static HRESULT Copy(STATSTG* to, const STATSTG* from) noexcept
    {
        *to = *from;
        if (!from->pwcsName) return S_OK;
        to->pwcsName = CoTaskMemStrDup(from->pwcsName, StrLen16(from->pwcsName));
        return to->pwcsName ? S_OK : E_OUTOFMEMORY;
    }
    static void Destroy(STATSTG* item) noexcept
    {
        CoTaskMemFree(item->pwcsName);
        item->pwcsName = nullptr;
    }
};

// Interface pointers: each one handed out carries its own reference.
template <class I> struct CopyInterface {
    static HRESULT Copy(I** to, I* const* from) noexcept
    {
        *to = *from;
        if (*to) (*to)->AddRef();
        return S_OK;
    }
    static void Destroy(I** item) noexcept
    {
        if (*item) (*item)->Release();
        *item = nullptr;
    }
};

template <class Interface, class Item, class Policy>
class Enumerator final : public ComObject<Enumerator<Interface, Item, Policy>, Interface> {
public:
    // The items, freed with the last enumerator that shares them; `owner`
    // (may be null) is kept alive as long.
    struct Snapshot {
        std::vector<Item> items;
        ComPtr<IUnknown> owner;
        Snapshot() = default;
        Snapshot(const Snapshot&) = delete;
        Snapshot& operator=(const Snapshot&) = delete;
        ~Snapshot()
        {
            for (Item& item : items)
                Policy::Destroy(&item);
        }
    };

    Enumerator(std::shared_ptr<const Snapshot> snapshot, std::size_t position) noexcept
        : snapshot_(std::move(snapshot)), position_(position)
    {
    }

    HRESULT Next(ULONG count, Item* out, ULONG* fetched) override
    {
        if (fetched) *fetched = 0;
        if (!out) return E_POINTER;
        if (count != 1 && !fetched) return E_INVALIDARG;
        const std::vector<Item>& items = snapshot_->items;
        ULONG done = 0;
        while (done < count && position_ < items.size()) {
            const HRESULT hr = Policy::Copy(&out[done], &items[position_]);
            if (FAILED(hr)) {
                // All or nothing: take back what this call handed out.
                position_ -= done;
                while (done > 0)
                    Policy::Destroy(&out[--done]);
                return hr;
            }
            ++done;
            ++position_;
        }
        if (fetched) *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override
    {
        const std::size_t left = snapshot_->items.size() - position_;
        if (count > left) {
            position_ = snapshot_->items.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }

    HRESULT Reset() override
    {
        position_ = 0;
        return S_OK;
    }

    HRESULT Clone(Interface** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            *out = Enumerator::Make(snapshot_, position_).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    std::shared_ptr<const Snapshot> snapshot_;
    std::size_t position_;
};

// A new enumerator over `items`, which it takes over: they are freed with
// Policy::Destroy when the last enumerator goes, or here when creation fails.
template <class Policy, class Interface, class Item>
HRESULT CreateEnumerator(std::vector<Item>&& items, Interface** out, IUnknown* owner = nullptr) noexcept
{
    using E = Enumerator<Interface, Item, Policy>;
    if (!out) {
        for (Item& item : items)
            Policy::Destroy(&item);
        items.clear();
        return E_POINTER;
    }
    *out = nullptr;
    std::shared_ptr<typename E::Snapshot> snapshot;
    try {
        snapshot = std::make_shared<typename E::Snapshot>();
    } catch (const std::bad_alloc&) {
        for (Item& item : items)
            Policy::Destroy(&item);
        items.clear();
        return E_OUTOFMEMORY;
    }
    snapshot->items = std::move(items);
    items.clear();
    snapshot->owner = owner;
    try {
        *out = E::Make(std::move(snapshot), 0).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace com
