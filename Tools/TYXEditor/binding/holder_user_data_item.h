// The holder of one UserDataItem: an opaque item another application keeps
// in the product; the editor shows its position and class id only.
#pragma once

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder.h"
#include "luminaire/interfaces.h"

class CTYXHolderUserDataItem : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderUserDataItem)
public:
    CTYXHolderUserDataItem();
    ~CTYXHolderUserDataItem() override;

    // Takes the object as given (the Product holder asked it for
    // IUserDataItem); the result of the class id read.
    HRESULT SetObject(IUnknown* object) override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    HRESULT AddChild(IUnknown* object) override;
    HRESULT RemoveChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    HRESULT QueryObject(IUnknown** object) const override;

    // The object's index in the product and its class id, as read by
    // SetObject (0 and GUID_NULL before).
    LONG GetIndex() const { return index_; }
    const CLSID& GetClsid() const { return clsid_; }

private:
    ComPtr<IUserDataItem> object_;
    LONG index_ = 0;
    CLSID clsid_{};
};
