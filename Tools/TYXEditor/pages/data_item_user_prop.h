// The DataItem's User Property page: its user properties by name, their
// display names and texts per language, properties and languages added and
// removed.
#pragma once

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/user_prop_page.h"

// The User Property page for a DataItem. Every override forwards to m_pHolder, or passes m_pHolder
// to the shared Make helpers. The holder must therefore be set, with HasHolder answering true,
// before the base page calls any of them.
class CTYXPropPageDataItemUserProp : public CTYXPropPageUserProp {
    DECLARE_DYNCREATE(CTYXPropPageDataItemUserProp)
public:
    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    CTYXHolderDataItem* GetDataItemHolder() const { return m_pHolder; }

protected:
    CTYXPropPageDataItemUserProp();

    bool HasHolder() const override { return m_pHolder != nullptr; }
    int GetUserPropCount() const override { return m_pHolder->GetUserPropCount(); }
    CUserPropObj* GetUserProp(int index) const override { return m_pHolder->GetUserProp(index); }
    // The position of prop in the holder's list of user properties.
    int FindUserPropIndex(const CUserPropObj* prop) const override { return m_pHolder->FindUserPropIndex(prop); }
    std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& value, MemberBit member, LANGID language,
                                              const std::u16string& name) override
    {
        return MakeUserPropTextCommand(m_pHolder, value, member, language, name);
    }
    // The added property is owned by the command from here on; the removed one is only named by
    // pointer.
    std::unique_ptr<CCommand> MakePropertyCommand(std::unique_ptr<CUserPropObj> added, CUserPropObj* removed) override
    {
        return MakeUserPropCommand(m_pHolder, std::move(added), removed);
    }
    // The same for one language's text of the user property called name: the added text is moved
    // into the command, and the removed one is only pointed to.
    std::unique_ptr<CCommand> MakeLanguageCommand(std::unique_ptr<CTextInUserProp> added, CTextInUserProp* removed,
                                                  const std::u16string& name) override
    {
        return MakeUserPropTextAddRemove(m_pHolder, std::move(added), removed, name);
    }

private:
    CTYXHolderDataItem* m_pHolder = nullptr;
};
