// A user's session with the texts per language and the user properties,
// through the editor's windows only: the Text pages of the DataItem, the
// Product and the light-emitting object (typing, adding a language with its
// texts, leaving the add mode, undo and redo with the page open, the
// language kept across page switches and rebuilt pages, a language another
// window added first), the User Property pages of the Product and the
// DataItem (a property of the same name on each, edited alone, a language
// added, a name taken in another letter case, a property removed and put
// back, one dropped from the history while the page lists properties), then
// save, reopen and compare. The sanitizers watch every step.
#include "Tools/TYXEditor/tests/editor_fixture.h"

#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/data_item_text.h"
#include "Tools/TYXEditor/pages/data_item_user_prop.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_text.h"
#include "Tools/TYXEditor/pages/product_text.h"
#include "Tools/TYXEditor/pages/product_user_prop.h"
#include "Tools/TYXEditor/res/dialogs/ProductText.h"
#include "Tools/TYXEditor/res/dialogs/ProductUserProp.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjText.h"

namespace editor_test {
namespace {

constexpr LANGID kEnglishUS = 1033;
constexpr LANGID kGerman = 1031;
constexpr LANGID kFrench = 1036;
constexpr LANGID kEnglishUK = 2057;

using ui::testing::ClickControl;
using ui::testing::IsControlEnabled;
using ui::testing::IsControlVisible;
using ui::testing::TypeInto;

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::string TextOf(CWnd* page, int id)
{
    CWnd* control = page ? page->GetDlgItem(id) : nullptr;
    return control ? Narrow(control->GetWindowText()) : "<no control>";
}

CComboBox* Combo(CWnd* page, int id) { return page ? static_cast<CComboBox*>(page->GetDlgItem(id)) : nullptr; }

// The item data of the combo's selection; -1 without one.
long long Selected(CWnd* page, int id)
{
    CComboBox* combo = Combo(page, id);
    const int selected = combo ? combo->GetCurSel() : -1;
    return selected < 0 ? -1 : static_cast<long long>(combo->GetItemData(selected));
}

int ItemWithData(CWnd* page, int id, DWORD_PTR data)
{
    CComboBox* combo = Combo(page, id);
    for (int i = 0; combo && i < combo->GetCount(); ++i)
        if (combo->GetItemData(i) == data) return i;
    return -1;
}

int Count(CWnd* page, int id)
{
    CComboBox* combo = Combo(page, id);
    return combo ? combo->GetCount() : -1;
}

std::string LastMessage(const ui::ScriptedPrompts& prompts)
{
    return prompts.MessageBoxes().empty() ? "<none>" : Narrow(prompts.MessageBoxes().back().text);
}

// The session's product: English texts on the Product and the DataItem,
// none on the light-emitting object.
luminaire::ProductModel TextProduct()
{
    luminaire::ProductModel m = ValidProduct();
    m.family = {{kEnglishUS, u"Fam"}};
    m.dataItems[0].description = {{kEnglishUS, u"Desc"}};
    m.dataItems[0].orderNo = {{kEnglishUS, u"O-1"}};
    return m;
}

class TextSession : public EditorTest {
protected:
    bool ChooseLanguage(CWnd* page, int id, LANGID language)
    {
        return ui::testing::ChooseComboItem(page, id, ItemWithData(page, id, language));
    }
    CTYXHolderDataItem* ItemHolder() const { return DataItemEntry()->GetDataItemHolder(); }
    CTYXHolderProduct* ProductHolder() const { return Root()->GetProductHolder(); }
};

}  // namespace

TEST_F(TextSession, TheDataItemsTextsAndAnAddedLanguage)
{
    ScopedTickCount clock(10000);
    const std::u16string path = Tyx("texts.tyx", TextProduct());
    Start({path});
    auto* page = ShowPage<CTYXPropPageDataItemText>(DataItemEntry());
    ASSERT_NE(page, nullptr);

    // The one language is shown although the entry starts on English (UK).
    EXPECT_EQ(Count(page, IDC_TEXT_LANGUAGE), 1);
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kEnglishUS);
    EXPECT_EQ(TextOf(page, IDC_TEXT_DESCRIPTION), "Desc");
    EXPECT_EQ(TextOf(page, IDC_TEXT_ORDERNO), "O-1");
    EXPECT_FALSE(IsControlVisible(page, IDC_TEXT_ADD_OK));

    // Keystrokes within a second are one step.
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_ORDERNO, u"O-2"));
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_EQ(Narrow(ItemHolder()->GetOrderNo(kEnglishUS)), "O-2");

    // French with two texts: typing in the add mode issues nothing.
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    EXPECT_TRUE(IsControlVisible(page, IDC_TEXT_ADD_OK));
    EXPECT_TRUE(IsControlVisible(page, IDC_TEXT_ADD_HINT));
    EXPECT_FALSE(IsControlVisible(page, IDC_TEXT_ADD_LANGUAGE));
    EXPECT_EQ(Count(page, IDC_TEXT_LANGUAGE), static_cast<int>(kLanguageCount) - 1);
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kEnglishUK);
    EXPECT_EQ(TextOf(page, IDC_TEXT_DESCRIPTION), "");
    ASSERT_TRUE(ChooseLanguage(page, IDC_TEXT_LANGUAGE, kFrench));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_DESCRIPTION, u"Lampe"));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_ORDERNO, u"F-1"));
    EXPECT_EQ(UndoSteps(), 1u);
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_OK));
    EXPECT_FALSE(page->IsAddingLanguage());
    EXPECT_EQ(UndoSteps(), 2u);
    EXPECT_EQ(Count(page, IDC_TEXT_LANGUAGE), 2);
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kFrench);
    EXPECT_EQ(TextOf(page, IDC_TEXT_DESCRIPTION), "Lampe");
    EXPECT_EQ(Narrow(ItemHolder()->GetOrderNo(kFrench)), "F-1");
    EXPECT_EQ(Narrow(ItemHolder()->GetArticleName(kFrench)), "");
    // The added language is a barrier: nothing before it is offered for undo.
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));

    // A French text, undone and redone with the page open.
    clock.Advance(2000);
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_ARTICLENO, u"77"));
    EXPECT_EQ(UndoSteps(), 3u);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Narrow(ItemHolder()->GetArticleNo(kFrench)), "");
    EXPECT_EQ(TextOf(page, IDC_TEXT_ARTICLENO), "");
    EXPECT_EQ(UndoSteps(), 3u);
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Narrow(ItemHolder()->GetArticleNo(kFrench)), "77");
    EXPECT_EQ(TextOf(page, IDC_TEXT_ARTICLENO), "77");
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));

    // The language stays through another tab and through a rebuilt page.
    const int textTab = Form()->GetPropertySheet()->GetActiveIndex();
    ASSERT_TRUE(ChooseTab(0));
    ASSERT_TRUE(ChooseTab(textTab));
    EXPECT_EQ(Selected(ActivePage(), IDC_TEXT_LANGUAGE), kFrench);
    ASSERT_NE(ShowPage<CTYXPropPageProductText>(Root()), nullptr);
    page = ShowPage<CTYXPropPageDataItemText>(DataItemEntry());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kFrench);
    EXPECT_EQ(TextOf(page, IDC_TEXT_ARTICLENO), "77");

    // Escape leaves the add mode with the language shown before.
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_ARTICLENAME, u"zz"));
    ui::testing::PressEscape(page);
    EXPECT_FALSE(page->IsAddingLanguage());
    EXPECT_FALSE(IsControlVisible(page, IDC_TEXT_ADD_OK));
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kFrench);
    EXPECT_EQ(TextOf(page, IDC_TEXT_ARTICLENAME), "");
    EXPECT_EQ(TextOf(page, IDC_TEXT_DESCRIPTION), "Lampe");
    EXPECT_EQ(UndoSteps(), 3u);
    // Tabbing through the texts changes nothing.
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_TEXT_ARTICLENAME));
    for (int i = 0; i < 6; ++i) ui::testing::PressTab(page);
    EXPECT_EQ(UndoSteps(), 3u);
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));

    // OK without a text: OK goes on adding, Cancel leaves.
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_OK));
    EXPECT_EQ(LastMessage(prompts), "Error: please add some text");
    EXPECT_TRUE(page->IsAddingLanguage());
    prompts.AnswerMessageBox(IDCANCEL);
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_OK));
    EXPECT_FALSE(page->IsAddingLanguage());
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kFrench);
    EXPECT_EQ(UndoSteps(), 3u);

    // German offered in a second window while this one adds it first: the
    // second one is told, keeps adding and keeps what was typed.
    CChildFrame* first = ActiveFrame();
    ASSERT_TRUE(Click(ID_WINDOW_NEW));
    CChildFrame* second = ActiveFrame();
    ASSERT_NE(second, first);
    auto* late = ShowPage<CTYXPropPageDataItemText>(DataItemEntry());
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(ClickControl(late, IDC_TEXT_ADD_LANGUAGE));
    ASSERT_TRUE(ChooseLanguage(late, IDC_TEXT_LANGUAGE, kGerman));
    ASSERT_TRUE(TypeInto(late, IDC_TEXT_DESCRIPTION, u"spaet"));
    Main()->MDIActivate(first);
    ui::testing::ProcessEvents();
    ASSERT_EQ(ActiveFrame(), first);
    page = dynamic_cast<CTYXPropPageDataItemText*>(ActivePage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    ASSERT_TRUE(ChooseLanguage(page, IDC_TEXT_LANGUAGE, kGerman));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_ORDERNO, u"D-1"));
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_OK));
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kGerman);
    EXPECT_EQ(UndoSteps(), 4u);
    Main()->MDIActivate(second);
    ui::testing::ProcessEvents();
    ASSERT_EQ(ActiveFrame(), second);
    EXPECT_TRUE(late->IsAddingLanguage());
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ClickControl(late, IDC_TEXT_ADD_OK));
    EXPECT_EQ(LastMessage(prompts), "Error: TYX does not accept");
    EXPECT_TRUE(late->IsAddingLanguage());
    EXPECT_EQ(TextOf(late, IDC_TEXT_DESCRIPTION), "spaet");
    EXPECT_EQ(UndoSteps(), 4u);
    ASSERT_TRUE(ClickControl(late, IDC_TEXT_ADD_CANCEL));
    EXPECT_EQ(Count(late, IDC_TEXT_LANGUAGE), 3);

    // Saved and read again: every language with its texts.
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    prompts.AnswerFileDialog(Chosen(path));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    const luminaire::DataItemModel item = ModelOf(Doc()).dataItems.at(0);
    EXPECT_EQ(item.description, (luminaire::Texts{{kEnglishUS, u"Desc"}, {kFrench, u"Lampe"}}));
    EXPECT_EQ(item.orderNo, (luminaire::Texts{{kEnglishUS, u"O-2"}, {kFrench, u"F-1"}, {kGerman, u"D-1"}}));
    EXPECT_EQ(item.articleNo.at(kFrench), u"77");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(TextSession, TheProductsAndTheLightEmittingObjectsTexts)
{
    ScopedTickCount clock(10000);
    const std::u16string path = Tyx("product.tyx", TextProduct());
    Start({path});
    auto* page = ShowPage<CTYXPropPageProductText>(Root());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kEnglishUS);
    EXPECT_EQ(TextOf(page, IDC_TEXT_FAMILY), "Fam");

    // German with only ExtraRef: the seven others stay empty.
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    ASSERT_TRUE(ChooseLanguage(page, IDC_TEXT_LANGUAGE, kGerman));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_EXTRAREF, u"X-9"));
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_OK));
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kGerman);
    EXPECT_EQ(TextOf(page, IDC_TEXT_EXTRAREF), "X-9");
    EXPECT_EQ(TextOf(page, IDC_TEXT_FAMILY), "");
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    // Another tab and back, another object and back: German stays.
    const int textTab = Form()->GetPropertySheet()->GetActiveIndex();
    ASSERT_TRUE(ChooseTab(0));
    ASSERT_TRUE(ChooseTab(textTab));
    EXPECT_EQ(Selected(ActivePage(), IDC_TEXT_LANGUAGE), kGerman);
    ASSERT_NE(ShowPage<CTYXPropPageDataItemText>(DataItemEntry()), nullptr);
    page = ShowPage<CTYXPropPageProductText>(Root());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kGerman);
    // Escape from the add mode, with a text typed.
    ASSERT_TRUE(ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_FAMILY, u"gone"));
    ui::testing::PressEscape(page);
    EXPECT_FALSE(page->IsAddingLanguage());
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kGerman);
    EXPECT_EQ(TextOf(page, IDC_TEXT_FAMILY), "");
    EXPECT_EQ(UndoSteps(), 1u);

    // An Assortment change in English, undone while German is shown: the
    // page turns to English and puts the focus into the Assortment.
    ASSERT_TRUE(ChooseLanguage(page, IDC_TEXT_LANGUAGE, kEnglishUS));
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_ASSORTMENT, u"Indoor"));
    EXPECT_EQ(UndoSteps(), 2u);
    ASSERT_TRUE(ChooseLanguage(page, IDC_TEXT_LANGUAGE, kGerman));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Selected(page, IDC_TEXT_LANGUAGE), kEnglishUS);
    EXPECT_EQ(TextOf(page, IDC_TEXT_ASSORTMENT), "");
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_TEXT_ASSORTMENT);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(TextOf(page, IDC_TEXT_ASSORTMENT), "Indoor");

    // A multi-line text keeps the caret where the user typed.
    ASSERT_TRUE(TypeInto(page, IDC_TEXT_DESCRIPTION, u"ab"));
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_TEXT_DESCRIPTION));
    page->GetDlgItem(IDC_TEXT_DESCRIPTION)->SendMessage(EM_SETSEL, 1, 1);
    ui::testing::TypeText(page->GetDlgItem(IDC_TEXT_DESCRIPTION)->GetWidget(), u"X");
    DWORD start = 0;
    DWORD end = 0;
    page->GetDlgItem(IDC_TEXT_DESCRIPTION)
        ->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(Narrow(ProductHolder()->FindText(kEnglishUS)->GetTextAt(0)), "aXb");
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 2u);

    // The light-emitting object has no texts: nothing to type into.
    auto* leoPage = ShowPage<CTYXPropPageLightEmittingObjText>(LeoEntry());
    ASSERT_NE(leoPage, nullptr);
    EXPECT_EQ(Count(leoPage, IDC_TEXT_LANGUAGE), 0);
    EXPECT_FALSE(IsControlEnabled(leoPage, IDC_TEXT_DISPLAYNAME));
    ASSERT_TRUE(ClickControl(leoPage, IDC_TEXT_ADD_LANGUAGE));
    EXPECT_EQ(Count(leoPage, IDC_TEXT_LANGUAGE), static_cast<int>(kLanguageCount));
    EXPECT_EQ(Selected(leoPage, IDC_TEXT_LANGUAGE), kEnglishUK);
    ASSERT_TRUE(TypeInto(leoPage, IDC_TEXT_DISPLAYNAME, u"Main"));
    // This page leaves its add mode by its buttons only.
    ui::testing::PressEscape(leoPage);
    EXPECT_TRUE(leoPage->IsAddingLanguage());
    const std::size_t steps = UndoSteps();
    ASSERT_TRUE(ClickControl(leoPage, IDC_TEXT_ADD_OK));
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(Selected(leoPage, IDC_TEXT_LANGUAGE), kEnglishUK);
    clock.Advance(2000);
    ASSERT_TRUE(TypeInto(leoPage, IDC_TEXT_DISPLAYNAME, u"Main 2"));
    EXPECT_EQ(Narrow(LeoEntry()->GetLightEmittingObjHolder()->GetDisplayNameText(kEnglishUK)), "Main 2");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(TextOf(leoPage, IDC_TEXT_DISPLAYNAME), "Main");
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(TextOf(leoPage, IDC_TEXT_DISPLAYNAME), "Main 2");

    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    prompts.AnswerFileDialog(Chosen(path));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    const luminaire::ProductModel saved = ModelOf(Doc());
    EXPECT_EQ(saved.extraRef, (luminaire::Texts{{kGerman, u"X-9"}}));
    EXPECT_EQ(saved.assortment, (luminaire::Texts{{kEnglishUS, u"Indoor"}}));
    EXPECT_EQ(saved.description.at(kEnglishUS), u"aXb");
    EXPECT_EQ(saved.dataItems.at(0).lightEmitting.at(0).displayName,
              (luminaire::Texts{{kEnglishUK, u"Main 2"}}));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(TextSession, UserPropertiesOfTheProductAndOfTheDataItem)
{
    ScopedTickCount clock(10000);
    const std::u16string path = Tyx("props.tyx", TextProduct());
    Start({path});
    auto* page = ShowPage<CTYXPropPageProductUserProp>(Root());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Count(page, IDC_USERPROP_NAME), 0);
    EXPECT_FALSE(IsControlEnabled(page, IDC_USERPROP_DISPLAYNAME));
    EXPECT_FALSE(IsControlEnabled(page, IDC_USERPROP_REMOVE));

    // A new property on the Product: OK only with a free name.
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD));
    EXPECT_TRUE(IsControlVisible(page, IDC_USERPROP_NEW_NAME));
    EXPECT_FALSE(IsControlVisible(page, IDC_USERPROP_NAME));
    EXPECT_FALSE(IsControlEnabled(page, IDC_USERPROP_ADD_OK));
    EXPECT_EQ(Selected(page, IDC_USERPROP_LANGUAGE), kEnglishUK);
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_NEW_NAME, u"Finish"));
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_DISPLAYNAME, u"Surface"));
    // A text is missing: OK stays in the mode.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD_OK));
    EXPECT_EQ(LastMessage(prompts), "Error: name not valid or some text missing");
    EXPECT_TRUE(page->IsAdding());
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_TEXT, u"matt"));
    EXPECT_EQ(UndoSteps(), 0u);
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD_OK));
    EXPECT_FALSE(page->IsAdding());
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_EQ(Count(page, IDC_USERPROP_NAME), 1);
    EXPECT_EQ(TextOf(page, IDC_USERPROP_DISPLAYNAME), "Surface");
    EXPECT_TRUE(IsControlEnabled(page, IDC_USERPROP_REMOVE));
    EXPECT_FALSE(IsControlEnabled(page, IDC_USERPROP_REMOVE_LANGUAGE));
    // Another case of the same name is taken.
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD));
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_NEW_NAME, u"FINISH"));
    EXPECT_FALSE(IsControlEnabled(page, IDC_USERPROP_ADD_OK));
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD_CANCEL));
    EXPECT_EQ(TextOf(page, IDC_USERPROP_DISPLAYNAME), "Surface");

    // The DataItem gets a property of the same name; each is edited alone.
    auto* itemPage = ShowPage<CTYXPropPageDataItemUserProp>(DataItemEntry());
    ASSERT_NE(itemPage, nullptr);
    ASSERT_TRUE(ClickControl(itemPage, IDC_USERPROP_ADD));
    ASSERT_TRUE(TypeInto(itemPage, IDC_USERPROP_NEW_NAME, u"Finish"));
    EXPECT_TRUE(IsControlEnabled(itemPage, IDC_USERPROP_ADD_OK));
    ASSERT_TRUE(TypeInto(itemPage, IDC_USERPROP_DISPLAYNAME, u"Lacquer"));
    ASSERT_TRUE(TypeInto(itemPage, IDC_USERPROP_TEXT, u"glossy"));
    ASSERT_TRUE(ClickControl(itemPage, IDC_USERPROP_ADD_OK));
    clock.Advance(2000);
    ASSERT_TRUE(TypeInto(itemPage, IDC_USERPROP_DISPLAYNAME, u"Paint"));
    EXPECT_EQ(Narrow(ProductHolder()->GetUserPropDisplayName(u"Finish", kEnglishUK)), "Surface");
    std::u16string itemDisplay;
    ItemHolder()->GetUserPropDisplayName(itemDisplay, u"Finish", kEnglishUK);
    EXPECT_EQ(Narrow(itemDisplay), "Paint");
    // Undo and redo with the page open.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(TextOf(itemPage, IDC_USERPROP_DISPLAYNAME), "Lacquer");
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(TextOf(itemPage, IDC_USERPROP_DISPLAYNAME), "Paint");
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));

    // A German language for the DataItem's property.
    ASSERT_TRUE(ClickControl(itemPage, IDC_USERPROP_ADD_LANGUAGE));
    EXPECT_FALSE(IsControlEnabled(itemPage, IDC_USERPROP_NEW_NAME));
    EXPECT_EQ(TextOf(itemPage, IDC_USERPROP_NEW_NAME), "Finish");
    EXPECT_EQ(Count(itemPage, IDC_USERPROP_LANGUAGE), static_cast<int>(kLanguageCount) - 1);
    ASSERT_TRUE(ChooseLanguage(itemPage, IDC_USERPROP_LANGUAGE, kGerman));
    ASSERT_TRUE(TypeInto(itemPage, IDC_USERPROP_DISPLAYNAME, u"Lack"));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ClickControl(itemPage, IDC_USERPROP_LANGUAGE_OK));
    EXPECT_EQ(LastMessage(prompts), "Error: please add all texts");
    ASSERT_TRUE(TypeInto(itemPage, IDC_USERPROP_TEXT, u"glaenzend"));
    ASSERT_TRUE(ClickControl(itemPage, IDC_USERPROP_LANGUAGE_OK));
    EXPECT_EQ(Count(itemPage, IDC_USERPROP_LANGUAGE), 2);
    EXPECT_EQ(Selected(itemPage, IDC_USERPROP_LANGUAGE), kGerman);
    EXPECT_EQ(TextOf(itemPage, IDC_USERPROP_TEXT), "glaenzend");
    EXPECT_TRUE(IsControlEnabled(itemPage, IDC_USERPROP_REMOVE_LANGUAGE));
    const std::size_t steps = UndoSteps();
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Count(itemPage, IDC_USERPROP_LANGUAGE), 1);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Count(itemPage, IDC_USERPROP_LANGUAGE), 2);
    EXPECT_EQ(UndoSteps(), steps);

    // The selection is kept: another object and back.
    ASSERT_NE(ShowPage<CTYXPropPageProductUserProp>(Root()), nullptr);
    itemPage = ShowPage<CTYXPropPageDataItemUserProp>(DataItemEntry());
    ASSERT_NE(itemPage, nullptr);
    EXPECT_EQ(Selected(itemPage, IDC_USERPROP_LANGUAGE), kGerman);
    EXPECT_EQ(TextOf(itemPage, IDC_USERPROP_DISPLAYNAME), "Lack");

    // The Product's property removed: nothing selected, nothing to type
    // into; undo lists it again.
    page = ShowPage<CTYXPropPageProductUserProp>(Root());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_REMOVE));
    EXPECT_EQ(ProductHolder()->GetUserPropCount(), 0);
    EXPECT_EQ(Count(page, IDC_USERPROP_NAME), 0);
    EXPECT_FALSE(IsControlEnabled(page, IDC_USERPROP_DISPLAYNAME));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Count(page, IDC_USERPROP_NAME), 1);
    EXPECT_EQ(TextOf(page, IDC_USERPROP_DISPLAYNAME), "Surface");

    // A property added and undone leaves the list; a new edit drops it
    // from the history, and with it the property.
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD));
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_NEW_NAME, u"Tmp"));
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_DISPLAYNAME, u"t"));
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_TEXT, u"t"));
    ASSERT_TRUE(ClickControl(page, IDC_USERPROP_ADD_OK));
    EXPECT_EQ(Count(page, IDC_USERPROP_NAME), 2);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Count(page, IDC_USERPROP_NAME), 1);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_USERPROP_NAME, 0));
    ASSERT_TRUE(TypeInto(page, IDC_USERPROP_TEXT, u"rough"));
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_USERPROP_NAME, 0));
    EXPECT_EQ(TextOf(page, IDC_USERPROP_TEXT), "rough");

    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    prompts.AnswerFileDialog(Chosen(path));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    const luminaire::ProductModel saved = ModelOf(Doc());
    EXPECT_EQ(saved.userProperties,
              (luminaire::UserProperties{{u"Finish", {{kEnglishUK, u"Surface", u"rough"}}}}));
    EXPECT_EQ(saved.dataItems.at(0).userProperties,
              (luminaire::UserProperties{
                  {u"Finish", {{kEnglishUK, u"Paint", u"glossy"}, {kGerman, u"Lack", u"glaenzend"}}}}));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(TextSession, PagesOfADeletedOrCutDataItemGoWithItAndEveryLanguageTakenIsTold)
{
    // The accessory has every language of the table and a user property.
    luminaire::ProductModel model = TextProduct();
    luminaire::DataItemModel accessory;
    accessory.type = 2;
    accessory.manufacturer = u"Acc";
    for (const LanguageRow& row : LanguageTable)
        if (row.id) accessory.articleName[row.id] = u"all";
    accessory.userProperties = {{u"Finish", {{kEnglishUK, u"Surface", u"matt"}}}};
    model.dataItems.push_back(accessory);
    Start({Tyx("two.tyx", model)});

    auto* text = ShowPage<CTYXPropPageDataItemText>(DataItemEntry(1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Count(text, IDC_TEXT_LANGUAGE), static_cast<int>(kLanguageCount));
    EXPECT_EQ(Selected(text, IDC_TEXT_LANGUAGE), kEnglishUK);
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ClickControl(text, IDC_TEXT_ADD_LANGUAGE));
    EXPECT_EQ(LastMessage(prompts), "Error: no mutch languages");
    EXPECT_FALSE(text->IsAddingLanguage());
    EXPECT_TRUE(IsControlVisible(text, IDC_TEXT_ADD_LANGUAGE));
    EXPECT_EQ(Selected(text, IDC_TEXT_LANGUAGE), kEnglishUK);
    EXPECT_EQ(TextOf(text, IDC_TEXT_ARTICLENAME), "all");

    // Deleted with its User Property page shown, and back by undo.
    auto* props = ShowPage<CTYXPropPageDataItemUserProp>(DataItemEntry(1));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(TextOf(props, IDC_USERPROP_TEXT), "matt");
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    EXPECT_EQ(Root()->DataItemViews().size(), 1u);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(Root()->DataItemViews().size(), 2u);
    props = ShowPage<CTYXPropPageDataItemUserProp>(DataItemEntry(1));
    ASSERT_NE(props, nullptr);
    ASSERT_TRUE(TypeInto(props, IDC_USERPROP_TEXT, u"rough"));

    // Cut with its Text page shown; the edits of the page that went are
    // undone with the cut.
    text = ShowPage<CTYXPropPageDataItemText>(DataItemEntry(1));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Click(ID_EDIT_CUT));
    EXPECT_EQ(Root()->DataItemViews().size(), 1u);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(Root()->DataItemViews().size(), 2u);
    props = ShowPage<CTYXPropPageDataItemUserProp>(DataItemEntry(1));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(TextOf(props, IDC_USERPROP_TEXT), "matt");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace editor_test
