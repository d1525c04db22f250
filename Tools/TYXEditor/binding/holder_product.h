// The holder of the Product, the root of the holder tree: the product's
// members, mounting kinds with their default distances and heights, eight
// texts per language, user properties, pictures and user pictures (asked of
// the object each time), and the data items and user data items below it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "luminaire/interfaces.h"

class CTYXHolderProduct : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderProduct)
public:
    CTYXHolderProduct();
    ~CTYXHolderProduct() override;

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

    // ... the kind's members, setters, children, texts, user properties and
    // pictures (holder_product.cpp)
};
