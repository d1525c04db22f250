// The tree entries of the six object kinds. The container kinds (Product,
// DataItem, LightEmittingObj) keep the entries of their children and add,
// remove, replace, paste and import children as undoable commands; the
// LightEmittingObj entry also exports its object as an Eulumdat file. The
// leaf kinds name their pages, their kind and their clipboard format.
//
// Entries follow the holders: a child entry is made when its holder enters
// the parent holder and deleted when it leaves, whoever caused it (a command,
// its undo or redo, another frame).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/shell/view_holder.h"

// Declares the tree entries for the six object kinds, all derived from CTYXViewHolder. The three
// container entries own their child entries through ViewHolderList vectors of unique_ptr, so
// destroying a parent entry destroys every entry below it. The three leaf entries override only
// their pages, kind and clipboard format. Changes to children happen in two layers. The
// ...ByCommand methods put an added, removed or replaced holder into an undoable command, and the
// Add and Replace forms take ownership through unique_ptr. The ...View methods only insert or
// remove the tree entry for a holder that has already joined or left its parent. The container
// entries also expose their child lists read-only, so callers and tests can reach a child entry by
// position and count them.
class CTYXHolderDataItem;
class CTYXHolderLampData;
class CTYXHolderLightEmittingObj;
class CTYXHolderPhotometricObj;
class CTYXHolderProduct;
class CTYXHolderUserDataItem;

using ViewHolderList = std::vector<std::unique_ptr<CTYXViewHolder>>;

// Entry for a Product. It keeps DataItem and UserDataItem child entries in two separate lists, so
// an index into one list counts only that kind.
class CTYXViewHolderProduct : public CTYXViewHolder {
    DECLARE_DYNAMIC(CTYXViewHolderProduct)
public:
    CTYXViewHolderProduct();
    ~CTYXViewHolderProduct() override;

    const CRuntimeClass* const* GetPageClasses() const override;
    HRESULT Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent) override;
    HTREEITEM InsertAfterFor(const int* kind) const override;
    int GetKindId() const override { return kKindProduct; }
    UINT GetClipboardFormat() const override;
    CTYXViewHolder* FindViewHolder(CTYXHolder* holder) override;
    HRESULT RemoveChildByCommand(CTYXHolder* child) override;
    HRESULT NewChild(const int* kind) override;
    HRESULT PasteChild(void*) override;
    HRESULT RemoveChildView(CTYXHolder* child) override;
    HRESULT InsertChildView(CTYXHolder* child) override;
    void RemoveChildViewByObject(IUnknown* object) override;
    void ImportFromEulumdat(const int* kind) override;
    void OnUpdateNewCommands(CCmdUI* cmdUI) override;
    void NewChildCommand(const int* kind) override;
    void OnUpdatePaste(CCmdUI* cmdUI) override;
    void Paste() override;
    BOOL CanDeleteChild(CTYXHolder* child) const override;

    // There is one remove, add and insert method per child kind. The Add forms take the new holder
    // by unique_ptr, so the caller no longer owns it after the call, whatever the result.
    virtual HRESULT RemoveDataItemByCommand(CTYXHolder* child);
    virtual HRESULT RemoveUserDataItemByCommand(CTYXHolder* child);
    virtual HRESULT RemoveDataItemView(CTYXHolder* child);
    virtual HRESULT RemoveUserDataItemView(CTYXHolder* child);
    virtual HRESULT NewDataItem();
    // Fails unless a subclass overrides it, so this entry makes no UserDataItem; the clipboard
    // tests also find that a copied UserDataItem is never offered for paste.
    virtual HRESULT NewUserDataItem() { return E_FAIL; }
    // Accepts a holder of any child kind. Because the parameter is a unique_ptr taken by value,
    // ownership has left the caller by the time the call returns.
    virtual HRESULT AddChildByCommand(std::unique_ptr<CTYXHolder> child);
    virtual HRESULT AddDataItemByCommand(std::unique_ptr<CTYXHolderDataItem> child);
    virtual HRESULT AddUserDataItemByCommand(std::unique_ptr<CTYXHolderUserDataItem> child);
    virtual HRESULT InsertDataItemView(CTYXHolder* child);
    virtual HRESULT InsertUserDataItemView(CTYXHolder* child);

    CTYXHolderProduct* GetProductHolder() const;
    // Read-only views of the owned lists. Tests index them to reach a child entry and check their
    // size after adds, pastes and undos.
    const ViewHolderList& DataItemViews() const { return dataItems_; }
    const ViewHolderList& UserDataItemViews() const { return userDataItems_; }

    // What the Product's pages keep while the object is not shown (the
    // language and the user property are member units of the base).
    int m_pictureIndex = 0;
    int m_userPictureIndex = 0;

private:
    // Owning lists: erasing an element destroys that entry, so an entry must leave its list when
    // its holder leaves the Product.
    ViewHolderList dataItems_;
    ViewHolderList userDataItems_;
};

// Entry for a DataItem. Its LightEmittingObj child entries are split between normal_ and
// emergency_.
class CTYXViewHolderDataItem : public CTYXViewHolder {
    DECLARE_DYNAMIC(CTYXViewHolderDataItem)
public:
    CTYXViewHolderDataItem();
    ~CTYXViewHolderDataItem() override;

    const CRuntimeClass* const* GetPageClasses() const override;
    HRESULT Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent) override;
    HTREEITEM InsertAfterFor(const int* kind) const override;
    int GetKindId() const override { return kKindDataItem; }
    UINT GetClipboardFormat() const override;
    CTYXViewHolder* FindViewHolder(CTYXHolder* holder) override;
    HRESULT RemoveChildByCommand(CTYXHolder* child) override;
    HRESULT NewChild(const int* kind) override;
    HRESULT PasteChild(void*) override;
    HRESULT RemoveChildView(CTYXHolder* child) override;
    HRESULT InsertChildView(CTYXHolder* child) override;
    void RemoveChildViewByObject(IUnknown* object) override;
    void ImportFromEulumdat(const int* kind) override;
    void OnUpdateNewCommands(CCmdUI* cmdUI) override;
    void NewChildCommand(const int* kind) override;
    void OnUpdatePaste(CCmdUI* cmdUI) override;
    void Paste() override;
    BOOL CanDeleteChild(CTYXHolder* child) const override;

    // Uses the same split into command methods and view methods as the Product entry, here for
    // LightEmittingObj children.
    virtual HRESULT RemoveLightEmittingObjByCommand(CTYXHolder* child);
    virtual HRESULT RemoveLightEmittingObjView(CTYXHolder* child);
    virtual HRESULT NewLightEmittingObj(const int* kind);
    virtual HRESULT AddLightEmittingObjByCommand(std::unique_ptr<CTYXHolderLightEmittingObj> child);
    virtual HRESULT AddChildByCommand(std::unique_ptr<CTYXHolder> child);
    virtual HRESULT InsertLightEmittingObjView(CTYXHolder* child);

    CTYXHolderDataItem* GetDataItemHolder() const;
    const ViewHolderList& LightEmittingObjViews() const { return normal_; }
    const ViewHolderList& EmergencyLightEmittingObjViews() const { return emergency_; }

private:
    // Two owning lists for the DataItem's LightEmittingObj entries. LightEmittingObjViews returns
    // only normal_, so an index into it skips the emergency entries.
    ViewHolderList normal_;
    ViewHolderList emergency_;
};

// Leaf entry: it keeps no children and overrides only its pages, kind and clipboard format. Every
// child operation therefore falls to CTYXViewHolder's versions.
class CTYXViewHolderUserDataItem : public CTYXViewHolder {
    DECLARE_DYNAMIC(CTYXViewHolderUserDataItem)
public:
    const CRuntimeClass* const* GetPageClasses() const override;
    int GetKindId() const override { return kKindUserDataItem; }
    UINT GetClipboardFormat() const override;
};

// Entry for a LightEmittingObj. It holds any number of LampData entries in lampData_ and at most
// one PhotometricObj entry in photometric_.
class CTYXViewHolderLightEmittingObj : public CTYXViewHolder {
    DECLARE_DYNAMIC(CTYXViewHolderLightEmittingObj)
public:
    CTYXViewHolderLightEmittingObj();
    ~CTYXViewHolderLightEmittingObj() override;

    const CRuntimeClass* const* GetPageClasses() const override;
    HRESULT Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent) override;
    HTREEITEM InsertAfterFor(const int* kind) const override;
    // 152, or 153 for an emergency object; 0 without a holder.
    int GetKindId() const override;
    UINT GetClipboardFormat() const override;
    CTYXViewHolder* FindViewHolder(CTYXHolder* holder) override;
    HRESULT RemoveChildByCommand(CTYXHolder* child) override;
    HRESULT NewChild(const int* kind) override;
    HRESULT RemoveChildView(CTYXHolder* child) override;
    HRESULT InsertChildView(CTYXHolder* child) override;
    void RemoveChildViewByObject(IUnknown* object) override;
    void ImportFromEulumdat(const int* kind) override;
    void OnUpdateNewCommands(CCmdUI* cmdUI) override;
    void NewChildCommand(const int* kind) override;
    void OnUpdatePaste(CCmdUI* cmdUI) override;
    void Paste() override;
    BOOL CanDeleteChild(CTYXHolder* child) const override;
    void OnUpdateExportEulumdat(CCmdUI* cmdUI) override;
    void ExportEulumdat(const std::u16string* documentPath) override;

    // The PhotometricObj is changed only through ReplacePhotometricObjByCommand. Removing it or
    // making a new one returns E_FAIL unless a subclass overrides these three methods.
    virtual HRESULT RemovePhotometricObjByCommand(CTYXHolder*) { return E_FAIL; }
    virtual HRESULT RemoveLampDataByCommand(CTYXHolder* child);
    virtual HRESULT RemoveLampDataView(CTYXHolder* child);
    virtual HRESULT RemovePhotometricObjView(CTYXHolder*) { return E_FAIL; }
    virtual HRESULT NewLampData();
    virtual HRESULT NewPhotometricObj() { return E_FAIL; }
    // Takes ownership of the new PhotometricObj holder. The clipboard tests show that the existing
    // photometric_ entry stays and shows the new holder. They also show that undo puts the old
    // holder back into that same entry.
    virtual HRESULT ReplacePhotometricObjByCommand(std::unique_ptr<CTYXHolderPhotometricObj> child);
    virtual HRESULT AddLampDataByCommand(std::unique_ptr<CTYXHolderLampData> child);
    virtual HRESULT AddChildByCommand(std::unique_ptr<CTYXHolder> child);
    virtual HRESULT InsertLampDataView(CTYXHolder* child);
    virtual HRESULT InsertPhotometricObjView(CTYXHolder* child);

    CTYXHolderLightEmittingObj* GetLightEmittingObjHolder() const;
    const ViewHolderList& LampDataViews() const { return lampData_; }
    // Returns null when no PhotometricObj entry is held. The entry stays owned by this object.
    CTYXViewHolder* GetPhotometricObjView() const { return photometric_.get(); }

    // The proposed file name of the Eulumdat export: the document's file
    // name, "_", the DataItem's index, "_", the object's index, ".ldt".
    static std::u16string ExportName(const std::u16string& documentPath, LONG dataItemIndex, LONG index);

private:
    ViewHolderList lampData_;
    // A single owned entry rather than a list, because a LightEmittingObj shows at most one
    // PhotometricObj.
    std::unique_ptr<CTYXViewHolder> photometric_;
};

// A leaf entry like the UserDataItem entry, overriding only its pages, kind and clipboard format.
class CTYXViewHolderLampData : public CTYXViewHolder {
    DECLARE_DYNAMIC(CTYXViewHolderLampData)
public:
    const CRuntimeClass* const* GetPageClasses() const override;
    int GetKindId() const override { return kKindLampData; }
    UINT GetClipboardFormat() const override;
};

class CTYXViewHolderPhotometricObj : public CTYXViewHolder {
    DECLARE_DYNAMIC(CTYXViewHolderPhotometricObj)
public:
    const CRuntimeClass* const* GetPageClasses() const override;
    int GetKindId() const override { return kKindPhotometricObj; }
    UINT GetClipboardFormat() const override;
};
