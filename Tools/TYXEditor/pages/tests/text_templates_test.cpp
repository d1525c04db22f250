// The templates of the Text and User Property pages as the program finds
// them: the controls' numbers, the tab order of the interactive controls,
// what starts hidden, which language lists sort, and the pages' messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Tools/TYXEditor/res/dialogs/DataItemText.h"
#include "Tools/TYXEditor/res/dialogs/DataItemUserProp.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjText.h"
#include "Tools/TYXEditor/res/dialogs/ProductText.h"
#include "Tools/TYXEditor/res/dialogs/ProductUserProp.h"
#include "Tools/TYXEditor/res/resource.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/win/text.h"

namespace {

// The ids of the controls with a tab stop, in template order.
std::vector<int> TabOrder(const ui::DialogResource& dialog)
{
    // Collects the ids of WS_TABSTOP controls in template order. The dialog manager tabs in
    // template order, so this vector is the tab sequence.
    std::vector<int> ids;
    for (const ui::DialogControl& c : dialog.controls)
        if (c.style & WS_TABSTOP) ids.push_back(c.id);
    return ids;
}

// Returns the first control with that id, or null when the template has none.
const ui::DialogControl* Control(const ui::DialogResource& dialog, int id)
{
    for (const ui::DialogControl& c : dialog.controls)
        if (c.id == id) return &c;
    return nullptr;
}

TEST(TextPageTemplates, TabOrderHiddenControlsAndSortedLists)
{
    // controls is the total count. hidden lists the ids that must lack WS_VISIBLE, and every other
    // control must have it. sortedLanguages is whether control 1118 has CBS_SORT.
    struct Case {
        UINT dialog;
        std::size_t controls;
        std::vector<int> tabOrder;
        std::vector<int> hidden;
        bool sortedLanguages;
    };
    const Case cases[] = {
        {IDD_PROPPAGE_DATAITEM_TEXT, 17, {1118, 1157, 1019, 1024, 1007, 1006, 1151, 1146, 1008}, {1019, 1024, 1023},
         false},
        {IDD_PROPPAGE_PRODUCT_TEXT, 23, {1118, 1146, 1007, 1006, 1151, 1008, 1009, 1010, 1012, 1157, 1019, 1024},
         {1019, 1024, 1023}, true},
        {IDD_PROPPAGE_LEO_TEXT, 9, {1118, 1157, 1019, 1024, 1005}, {1019, 1024, 1023}, true},
        {IDD_PROPPAGE_DATAITEM_USERPROP, 18,
         {1176, 1157, 1019, 1118, 1158, 1020, 1005, 1178, 1022, 1026, 1023, 1025, 1027},
         {1027, 1022, 1026, 1023, 1025}, true},
        {IDD_PROPPAGE_PRODUCT_USERPROP, 18,
         {1176, 1157, 1019, 1118, 1158, 1020, 1005, 1178, 1022, 1026, 1023, 1025, 1027},
         {1027, 1022, 1026, 1023, 1025}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("dialog " + std::to_string(c.dialog));
        const ui::DialogResource* dialog = ui::FindDialogResource(c.dialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->controls.size(), c.controls);
        EXPECT_EQ(TabOrder(*dialog), c.tabOrder);
        // The check runs both ways: a listed control that is visible fails, and so does a hidden
        // control that is not listed.
        for (const ui::DialogControl& control : dialog->controls) {
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), control.id) != c.hidden.end();
            EXPECT_EQ((control.style & WS_VISIBLE) == 0, hidden) << "control " << control.id;
        }
        // Control 1118 is read as the language combo on every page, so it must exist in each
        // template.
        const ui::DialogControl* languages = Control(*dialog, 1118);
        ASSERT_NE(languages, nullptr);
        EXPECT_EQ((languages->style & CBS_SORT) != 0, c.sortedLanguages);
        // The low two bits of a combo box style hold its type, so masking with 0x3 checks for a
        // drop-down list regardless of the sort and other bits.
        EXPECT_EQ(languages->style & 0x3u, static_cast<DWORD>(CBS_DROPDOWNLIST));
    }
}

TEST(TextPageTemplates, ControlNumbersAndPlaces)
{
    // Where the two texts of the Product page differ from the DataItem's.
    const ui::DialogResource* product = ui::FindDialogResource(IDD_PROPPAGE_PRODUCT_TEXT);
    const ui::DialogResource* item = ui::FindDialogResource(IDD_PROPPAGE_DATAITEM_TEXT);
    ASSERT_NE(product, nullptr);
    ASSERT_NE(item, nullptr);
    // Both the constant's value and the control's position are pinned, so renumbering or moving
    // the control fails here.
    const ui::DialogControl* extraRef = Control(*product, IDC_TEXT_EXTRAREF);
    ASSERT_NE(extraRef, nullptr);
    EXPECT_EQ(IDC_TEXT_EXTRAREF, 1012);
    EXPECT_EQ(extraRef->x, 315);
    EXPECT_EQ(extraRef->y, 86);
    const ui::DialogControl* description = Control(*item, IDC_TEXT_DESCRIPTION);
    ASSERT_NE(description, nullptr);
    // The DataItem description must be a multi-line edit of height 158.
    EXPECT_NE(description->style & ES_MULTILINE, 0u);
    EXPECT_EQ(description->cy, 158);
    // The new name lies over the name list of both property pages.
    for (UINT id : {IDD_PROPPAGE_DATAITEM_USERPROP, IDD_PROPPAGE_PRODUCT_USERPROP}) {
        const ui::DialogResource* dialog = ui::FindDialogResource(id);
        ASSERT_NE(dialog, nullptr);
        const ui::DialogControl* newName = Control(*dialog, IDC_USERPROP_NEW_NAME);
        const ui::DialogControl* names = Control(*dialog, IDC_USERPROP_NAME);
        ASSERT_NE(newName, nullptr);
        ASSERT_NE(names, nullptr);
        // The same y places the new-name edit over the name list on each property page.
        EXPECT_EQ(newName->y, names->y);
        EXPECT_EQ(Utf16ToUtf8(Control(*dialog, IDC_USERPROP_STATIC_GROUP)->text), "Property Text");
    }
}

TEST(TextPageTemplates, TheMessagesOfThePagesLoad)
{
    // Each id is paired with its exact text, compared verbatim, so any change to a message string
    // must be mirrored here.
    const std::pair<UINT, const char*> messages[] = {
        {199, "Error: please add some text"},
        {206, "Error: no mutch languages"},
        {207, "Error: please add all texts"},
        {208, "Error: name not valid or some text missing"},
    };
    for (const auto& [id, text] : messages) {
        std::u16string loaded;
        // A missing string fails with its id shown, before the text comparison.
        ASSERT_TRUE(ui::LoadStringResource(id, &loaded)) << id;
        EXPECT_EQ(Utf16ToUtf8(loaded), text);
    }
}

}  // namespace
