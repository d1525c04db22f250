// The holder of one LightEmittingObj, normal or emergency: its members and
// display names, its LampData children and its one PhotometricObj child,
// and the luminaire maintenance table it edits on the object (read whole,
// changed, written whole; never cached).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "luminaire/interfaces.h"

class CTYXHolderLightEmittingObj : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderLightEmittingObj)
public:
    CTYXHolderLightEmittingObj();
    ~CTYXHolderLightEmittingObj() override;

    // Asks for ILightEmittingObj2 (E_INVALIDARG without it), then
    // LoadFromObject.
    HRESULT SetObject(IUnknown* object) override;
    HRESULT LoadFromObject(IUnknown* object) override;
    HRESULT ReadValues() override;
    HRESULT LoadChildren() override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    int GetChildCount() const override;
    CTYXHolder* GetChild(int index) const override;
    HRESULT AddChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // The object's emergency flag as read at load: the DataItem holder keeps
    // the holder in its emergency list when it is non-zero.
    LONG GetIsEmergency() const;

    // ... the kind's members, setters, children, texts and maintenance table
    // (holder_light_emitting_obj.cpp)
};
