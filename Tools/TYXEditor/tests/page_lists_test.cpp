// Every object kind names its pages in their sheet order, and every page can
// be made from its class on its own dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/page_classes.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "platform/ui/resources.h"

namespace {

// Checks, for each view-holder kind, that GetPageClasses returns a null-terminated array of
// runtime classes whose names match the expected list in the same order. It also checks that each
// class can be created as a CTYXPropertyPage, that the page's template id equals the expected
// dialog id, and that a dialog resource exists for that id. Lists builds the expected table of
// kind, holder and (class name, dialog id) pairs, and the test walks it class by class.
struct PageList {
    const char* kind;
    std::unique_ptr<CTYXViewHolder> entry;
    std::vector<std::pair<const char*, UINT>> pages;  // class, dialog
};

// Each entry is pushed as a temporary and moved in, because the unique_ptr member makes PageList
// move-only. A brace list for the whole vector would need copies.
std::vector<PageList> Lists()
{
    std::vector<PageList> lists;
    lists.push_back({"Product",
                     std::make_unique<CTYXViewHolderProduct>(),
                     {{"CTYXPropPageProductAllgemein", IDD_PROPPAGE_PRODUCT_GENERAL},
                      {"CTYXPropPageProductText", IDD_PROPPAGE_PRODUCT_TEXT},
                      {"CTYXPropPageProductMounting", IDD_PROPPAGE_PRODUCT_MOUNTING},
                      {"CTYXPropPageProductPictures", IDD_PROPPAGE_PRODUCT_PICTURES},
                      {"CTYXPropPageProductUserProp", IDD_PROPPAGE_PRODUCT_USERPROP}}});
    lists.push_back({"DataItem",
                     std::make_unique<CTYXViewHolderDataItem>(),
                     {{"CTYXPropPageDataItemAllgemein", IDD_PROPPAGE_DATAITEM_GENERAL},
                      {"CTYXPropPageDataItemGeometry", IDD_PROPPAGE_DATAITEM_GEOMETRY},
                      {"CTYXPropPageDataItemText", IDD_PROPPAGE_DATAITEM_TEXT},
                      {"CTYXPropPageDataItemUserProp", IDD_PROPPAGE_DATAITEM_USERPROP}}});
    lists.push_back({"UserDataItem",
                     std::make_unique<CTYXViewHolderUserDataItem>(),
                     {{"CTYXPropPageUserDataItemAllgemein", IDD_PROPPAGE_USERDATAITEM_GENERAL}}});
    lists.push_back({"LightEmittingObj",
                     std::make_unique<CTYXViewHolderLightEmittingObj>(),
                     {{"CTYXPropPageLightEmittingObjGeometry", IDD_PROPPAGE_LEO_GEOMETRY},
                      {"CTYXPropPageLightEmittingObjPhotometry", IDD_PROPPAGE_LEO_PHOTOMETRY},
                      {"CTYXPropPageLightEmittingObjLMF", IDD_PROPPAGE_LEO_LMF},
                      {"CTYXPropPageLightEmittingObjText", IDD_PROPPAGE_LEO_TEXT}}});
    lists.push_back({"LampData",
                     std::make_unique<CTYXViewHolderLampData>(),
                     {{"CTYXPropPageLampDataAllgemein", IDD_PROPPAGE_LAMPDATA_GENERAL},
                      {"CTYXPropPageLampDataLLMF", IDD_PROPPAGE_LAMPDATA_LLMF},
                      {"CTYXPropPageLampDataColor", IDD_PROPPAGE_LAMPDATA_COLOR}}});
    lists.push_back({"PhotometricObj",
                     std::make_unique<CTYXViewHolderPhotometricObj>(),
                     {{"CTYXPropPagePhotometricObjAllgemein", IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL},
                      {"CTYXPropPagePhotometricObjIValues", IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES},
                      {"CTYXPropPagePhotometricObjLVK", IDD_PROPPAGE_PHOTOMETRICOBJ_LDC}}});
    return lists;
}

TEST(PageLists, EveryKindNamesItsPagesInSheetOrderAndEachIsMadeOnItsDialog)
{
    for (const PageList& list : Lists()) {
        SCOPED_TRACE(list.kind);
        const CRuntimeClass* const* classes = list.entry->GetPageClasses();
        ASSERT_NE(classes, nullptr);
        std::size_t i = 0;
        // The loop stops at the first null entry. The ASSERT_LT below stops it before list.pages
        // is indexed past its end when a holder names more pages than expected.
        for (; classes[i]; ++i) {
            ASSERT_LT(i, list.pages.size());
            EXPECT_STREQ(classes[i]->m_lpszClassName, list.pages[i].first);
            // A null result fails only this class's check, with the class name attached, before
            // the page is used.
            std::unique_ptr<CTYXPropertyPage> page = ui::CreateObjectAs<CTYXPropertyPage>(classes[i]);
            ASSERT_NE(page, nullptr) << list.pages[i].first;
            EXPECT_EQ(page->GetTemplateId(), list.pages[i].second) << list.pages[i].first;
            EXPECT_NE(ui::FindDialogResource(page->GetTemplateId()), nullptr) << list.pages[i].first;
        }
        // After the loop i is the number of classes found, so this catches a holder that names
        // fewer pages than expected. For example, Product expects 5, and an array ending after 4
        // leaves i at 4.
        EXPECT_EQ(i, list.pages.size());
    }
}

}  // namespace
