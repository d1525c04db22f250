// The holder of the one PhotometricObj of a light-emitting object: the
// measured intensity distribution and its description, cached at load; the
// maximum intensity and its angles are asked of the object each time.
#pragma once

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder.h"
#include "luminaire/interfaces.h"

class CTYXHolderPhotometricObj : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderPhotometricObj)
public:
    CTYXHolderPhotometricObj();
    ~CTYXHolderPhotometricObj() override;

    HRESULT SetObject(IUnknown* object) override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    HRESULT AddChild(IUnknown* object) override;
    HRESULT RemoveChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // ... the kind's members, setters and lists (holder_photometric_obj.cpp)
};
