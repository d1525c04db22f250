// The holder of one LampData: the lamp equipment of a light-emitting object,
// its name and colour per language, and the tables the object keeps itself
// (lamp maintenance and survival, spectrum), read from the object at each
// request and written whole.
#pragma once

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder.h"
#include "luminaire/interfaces.h"

class CTYXHolderLampData : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderLampData)
public:
    CTYXHolderLampData();
    ~CTYXHolderLampData() override;

    // Asks for ILampData (E_INVALIDARG without it), then LoadFromObject.
    HRESULT SetObject(IUnknown* object) override;
    HRESULT LoadFromObject(IUnknown* object) override;
    HRESULT ReadValues() override;
    HRESULT LoadChildren() override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    HRESULT AddChild(IUnknown* object) override;
    HRESULT RemoveChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // ... the kind's members, setters, tables and texts (holder_lamp_data.cpp)
};
