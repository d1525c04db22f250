// The holder of one DataItem: a part of the product (luminaire, accessory,
// ballast, lamp, pylon, jib) with its geometry, colour, texts, user
// properties, 3-D model and two lists of light-emitting objects, the normal
// and the emergency ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "luminaire/interfaces.h"

class CTYXHolderDataItem : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderDataItem)
public:
    CTYXHolderDataItem();
    ~CTYXHolderDataItem() override;

    // The result of the last child's load, or of the M3DName read for a
    // DataItem without light-emitting objects.
    HRESULT SetObject(IUnknown* object) override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    int GetChildCount() const override;
    CTYXHolder* GetChild(int index) const override;
    HRESULT AddChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // ... the kind's members, setters, children, texts and user properties
    // (holder_data_item.cpp)
};
