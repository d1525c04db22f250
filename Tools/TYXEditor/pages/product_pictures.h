// The Pictures page of a Product: its pictures and its user pictures, each
// list with a preview of the selected entry, its address and size; pictures
// are added from image files, removed and saved to files, and the Product's
// "Save Pictures" flag is switched. Adding and removing are undoable
// commands on the Product holder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/com/olectl.h"
#include "platform/ui/controls.h"

class CTYXViewHolderProduct;

// Adds or removes a picture (0x4000000) or a user picture (0x8000000); each
// Do does the other of the two. The value is the picture's path, the
// parameter its index or user picture id (-1 until an add reports it).
// A removal keeps the picture's bytes and address, and its undo puts those
// back: the file it once came from is not read again, and need not exist.
class CCmdForPictureProduct : public CCmdForBasicDataInHolderWithParam<std::u16string, CTYXHolderProduct, LONG> {
public:
    CCmdForPictureProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForPictureProduct"; }
    HRESULT Do() override;
    HRESULT IsSameValue(const CCommand*) const override { return E_FAIL; }
    HRESULT CanMerge(const CCommand*) const override { return E_FAIL; }

    // TRUE: the next Do adds.
    void SetDirection(BOOL add) { m_bAdd = add; }
    BOOL GetDirection() const { return m_bAdd; }

private:
    BOOL m_bAdd = TRUE;
    // The removed picture, once a removal has run.
    bool m_bKept = false;
    std::vector<std::uint8_t> m_bytes;
};

// Selects the first entry whose item data is the value (TRUE); else entry
// 0 when there is one (FALSE).
BOOL SelectListItemByData(CListBox* list, const DWORD_PTR* value);

// The name a picture is exported under: its address after the last '\' or
// '/', and that name's extension (after its last '.', else the whole name)
// in upper case.
void PictureExportName(const std::u16string& url, std::u16string* name, std::u16string* extension);

class CTYXPropPageProductPictures : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageProductPictures)
public:
    ~CTYXPropPageProductPictures() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    virtual void ShowSavePictures();
    virtual void ReservedPicturesOperation(void*, void*) {}
    // Saves the picture to a file the user chooses; a failure is told.
    virtual void ExportPicture(IPicture* picture, const std::u16string& url);
    virtual void AddPictureFromFile(BOOL user);
    virtual void EnableButtons();
    virtual void FillPictureList(BOOL keep);
    virtual void FillUserPictureList(BOOL keep);
    // "640 x 480": the picture's size in the page's device pixels.
    virtual void GetPictureSizeText(std::u16string& text, IPicture* picture);
    virtual void RememberSelection();
    virtual void RestoreSelection();

    BOOL OnInitDialog() override;

    CTYXHolderProduct* GetProductHolder() const { return m_pHolder; }
    IPicture* GetShownPicture() const { return m_pPicture.Get(); }
    IPicture* GetShownUserPicture() const { return m_pUserPicture.Get(); }

protected:
    CTYXPropPageProductPictures();
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnSelChangePictures();
    void OnSelChangeUserPictures();
    void OnClickedSavePictures();
    void OnClickedAddPicture() { AddPictureFromFile(FALSE); }
    void OnClickedAddUserPicture() { AddPictureFromFile(TRUE); }
    void OnClickedExportPicture() { ExportPicture(m_pPicture.Get(), m_strPictureURL); }
    void OnClickedExportUserPicture() { ExportPicture(m_pUserPicture.Get(), m_strUserPictureURL); }
    void OnClickedRemovePicture();
    void OnClickedRemoveUserPicture();

    DECLARE_MESSAGE_MAP()

private:
    void RemoveSelected(CListBox& list, const std::u16string& url, MemberBit member);
    void FillList(CListBox& list, bool user, BOOL keep);
    RECT PreviewRect(int frameId) const;
    CTYXViewHolderProduct* ProductView() const;

    CTYXHolderProduct* m_pHolder = nullptr;
    ComPtr<IPicture> m_pPicture;
    ComPtr<IPicture> m_pUserPicture;
    CListBox m_lbPictures;
    CStatic m_stPreview;
    CListBox m_lbUserPictures;
    CStatic m_stUserPreview;
    CButton m_btnExport;
    CButton m_btnExportUser;
    CButton m_btnRemove;
    CButton m_btnRemoveUser;
    CButton m_btnSavePictures;
    std::u16string m_strPictureURL;
    int m_nPictureSize = 0;
    std::u16string m_strUserPictureURL;
    int m_nUserPictureSize = 0;
};
