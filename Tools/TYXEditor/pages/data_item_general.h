// The first page of a DataItem ("General"): manufacturer, type, article id,
// 3-D model name, whether it is included in the measurement, and its colour.
// Every edit is an undoable command on the DataItem holder; the two value
// commands serve the DataItem's other pages as well.
#pragma once

#include <string>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// A number member of the DataItem, named by its bit: the type (4), article
// id (8), 3-D shape (0x800), colour (0x80000), rotatable (0x100000),
// included in measurement (0x200000).
class CCmdForLongDataItem : public CCmdForBasicDataInHolder<LONG, CTYXHolderDataItem> {
public:
    CCmdForLongDataItem() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLongDataItem"; }
    HRESULT Do() override;
};

// A text member of the DataItem: the manufacturer (2) or the 3-D model name
// (4). It answers the base's class name.
class CCmdForStringDataItem : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderDataItem> {
public:
    CCmdForStringDataItem() = default;
    HRESULT Do() override;
};

class CTYXPropPageDataItemAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageDataItemAllgemein)
public:
    ~CTYXPropPageDataItemAllgemein() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The type texts (when fill) and the holder's type selected.
    virtual void ShowType(BOOL fill);
    virtual void ShowIncludedInMeasurement();
    // Red, green and blue from the holder's colour, shown, and the swatch.
    virtual void ShowColor();
    // The colour of the three edits as the holder's, by command.
    virtual void CommitColor();
    virtual LONG MakeColor(const int* red, const int* green, const int* blue) const;

    BOOL OnInitDialog() override;

    CTYXHolderDataItem* GetDataItemHolder() const { return m_pHolder; }

protected:
    CTYXPropPageDataItemAllgemein();
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnSelChangeType();
    void OnClickedIncludedInMeasurement();
    void OnChangeManufacturer();
    void OnChangeArticleId();
    void OnChangeModelName();
    void OnKillFocusArticleId();
    void OnKillFocusColor(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    // A command of the page on the holder; a refusal is told (string 142).
    template <class C, class T>
    bool Issue(const T& value, MemberBit member);
    void SplitColor(LONG color);
    void InvalidateSwatch();
    RECT SwatchRect() const;

    CTYXHolderDataItem* m_pHolder = nullptr;
    std::u16string m_strManufacturer;
    int m_nArticleId = 0;
    CComboBox m_cbType;
    CButton m_btnIncluded;
    CStatic m_stColor;
    COLORREF m_crPainted = 0;
    int m_nRed = 0;
    int m_nGreen = 0;
    int m_nBlue = 0;
    std::u16string m_strModelName;
};
