// Sessions with the DataItem's Geometry page and the validation view,
// through the editor's windows only: the tree is clicked, the page's tab
// chosen, coordinates typed and tabbed through, a 3-D model file loaded by
// the page's button, commands taken from the menus; the validation view is
// opened by its menu command and its rows clicked. The state is read only
// to check it, and the sanitizers watch every step.
#include "Tools/TYXEditor/tests/editor_fixture.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/data_item_geometry.h"
#include "Tools/TYXEditor/res/dialogs/DataItemGeometry.h"
#include "Tools/TYXEditor/shell/validate_view.h"

namespace editor_test {
namespace {

constexpr int kGeometryPage = 1;

// The valid product whose luminaire stands somewhere, with a value that
// 15 digits do not give back (0.1 + 0.2) in every vector.
luminaire::ProductModel PlacedProduct()
{
    luminaire::ProductModel m = ValidProduct();
    luminaire::DataItemModel& d = m.dataItems[0];
    d.shape3D = 4;
    d.position = {1.5, 2, 0.1 + 0.2};
    d.rotation = {0, 90, 0.1 + 0.2};
    d.size = {0.6, 0.1 + 0.2, 0.08};
    luminaire::DataItemModel accessory;
    accessory.type = 2;
    accessory.manufacturer = u"Acc";
    m.dataItems.push_back(accessory);
    return m;
}

class GeometrySession : public EditorTest {
protected:
    // The Geometry page of the first DataItem, shown by the user's clicks.
    CTYXPropPageDataItemGeometry* ShowGeometryPage()
    {
        return ShowPage<CTYXPropPageDataItemGeometry>(DataItemEntry(), kGeometryPage, true);
    }
    CTYXHolderDataItem* Holder() { return DataItemEntry() ? DataItemEntry()->GetDataItemHolder() : nullptr; }
    std::u16string ModelFile(const std::string& name)
    {
        const std::u16string path = dir.File(name);
        std::ofstream(Utf16ToUtf8(path), std::ios::binary) << std::string("M3D\0model", 9);
        return path;
    }
};

TEST_F(GeometrySession, TabbingWritesNothingAnEditIsOneComponentAndUndoFocusesIt)
{
    Start({Tyx("placed.tyx", PlacedProduct())});
    CTYXPropPageDataItemGeometry* page = ShowGeometryPage();
    ASSERT_NE(page, nullptr);
    CTYXHolderDataItem* holder = Holder();
    ASSERT_NE(holder, nullptr);
    CTYXEditorDoc* doc = Doc();

    // The page shows the shape by its text and the vectors with 15 digits;
    // without a model its nine edits are off.
    CComboBox* shapes = static_cast<CComboBox*>(page->GetDlgItem(IDC_GEOMETRY_SHAPE3D));
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->GetCount(), 9);
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_SHAPE3D), u"Horizontal cylinder, Axis in Y-Direction");
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_POSITION_X), u"1.5");
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_POSITION_Z), u"0.3");
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_ROTATION_Y), u"90");
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_GEOMETRY_HAS_M3D), static_cast<UINT>(BST_UNCHECKED));
    for (int id = IDC_GEOMETRY_POSITION_M3D_X; id <= IDC_GEOMETRY_SIZE_M3D_Z; ++id)
        EXPECT_FALSE(ui::testing::IsControlEnabled(page, id)) << id;
    for (int id = IDC_GEOMETRY_POSITION_X; id <= IDC_GEOMETRY_SIZE_X; ++id)
        EXPECT_TRUE(ui::testing::IsControlEnabled(page, id)) << id;

    // Tabbing through all nine edits leaves 0.1 + 0.2 as it is (its text
    // reads back as 0.3) and the document unmodified.
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_GEOMETRY_POSITION_X));
    for (int i = 0; i < 9; ++i) ui::testing::PressTab(page);
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(holder->GetPosition().z, 0.1 + 0.2);
    EXPECT_EQ(holder->GetSize().y, 0.1 + 0.2);

    // Only y of the position: one command on that component.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_GEOMETRY_POSITION_Y, u"7.25"));
    ui::testing::PressTab(page);
    ASSERT_EQ(UndoSteps(), 1u);
    EXPECT_EQ(holder->GetPosition().x, 1.5);
    EXPECT_EQ(holder->GetPosition().y, 7.25);
    EXPECT_EQ(holder->GetPosition().z, 0.1 + 0.2);
    const auto* hint = dynamic_cast<const CTYXMemberLong*>(doc->GetLastChangeHint());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->GetMask(), kDataItemPosition);
    EXPECT_EQ(hint->GetValue(), kAxisY);
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_GEOMETRY_POSITION_Z);

    // Undo from the menu: y back, shown, and the focus on its edit again.
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_GEOMETRY_SIZE_Z));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetPosition().y, 2);
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_POSITION_Y), u"2");
    EXPECT_EQ(ActivePage(), page);
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_GEOMETRY_POSITION_Y);
    // Redo with the page open works: the page's reload issued nothing.
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetPosition().y, 7.25);
    EXPECT_EQ(UndoSteps(), 1u);

    // A number a double cannot hold is refused, never made infinite.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_GEOMETRY_SIZE_X, u"1" + std::u16string(400, u'0')));
    ui::testing::PressTab(page);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: not valid value");
    EXPECT_EQ(holder->GetSize().x, 0.6);
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_SIZE_X), u"0.6");

    // Shape and Rotatable are commands of the General page's kind.
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_GEOMETRY_SHAPE3D, 4));
    EXPECT_EQ(holder->GetShape3D(), 8);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_GEOMETRY_ROTATABLE));
    EXPECT_EQ(holder->GetRotatable(), 1);
    EXPECT_EQ(UndoSteps(), 3u);
    // "has M3D" only shows.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_GEOMETRY_HAS_M3D));
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_GEOMETRY_HAS_M3D), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(UndoSteps(), 3u);

    // The accessory goes while its Geometry page shows, with a coordinate
    // typed into it; its undo and redo leave no page on a gone entry.
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(ChooseTab(kGeometryPage));
    auto* accessoryPage = dynamic_cast<CTYXPropPageDataItemGeometry*>(ActivePage());
    ASSERT_NE(accessoryPage, nullptr);
    ASSERT_TRUE(ui::testing::TypeInto(accessoryPage, IDC_GEOMETRY_POSITION_X, u"3"));
    ui::testing::PressTab(accessoryPage);
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 1);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 2);
    ASSERT_NE(DataItemEntry(1), nullptr);
    EXPECT_EQ(DataItemEntry(1)->GetDataItemHolder()->GetPosition().x, 0);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 1);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(GeometrySession, AModelLoadIsABarrierAndTheSameFileLoadsAgain)
{
    Start({Tyx("model.tyx", PlacedProduct())});
    CTYXPropPageDataItemGeometry* page = ShowGeometryPage();
    ASSERT_NE(page, nullptr);
    CTYXHolderDataItem* holder = Holder();
    const std::u16string model = ModelFile("body.m3d");

    // An edit before the load can be undone until the model comes.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_GEOMETRY_ROTATION_Z, u"45"));
    ui::testing::PressTab(page);
    ASSERT_TRUE(Enabled(ID_EDIT_UNDO));

    prompts.AnswerFileDialog(Chosen(model));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_GEOMETRY_LOAD_M3D));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_EQ(prompts.FileDialogs()[0].defaultExt, u".m3d");
    EXPECT_EQ(holder->GetHasM3D(), 1);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_GEOMETRY_HAS_M3D), static_cast<UINT>(BST_CHECKED));
    for (int id = IDC_GEOMETRY_POSITION_M3D_X; id <= IDC_GEOMETRY_SIZE_M3D_Z; ++id)
        EXPECT_TRUE(ui::testing::IsControlEnabled(page, id)) << id;
    EXPECT_EQ(UndoSteps(), 2u);
    // The load cannot be taken back: Undo is off instead of failing, and
    // the rotation before it stays.
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(Doc()->IsModified());

    // The same file again is a load of its own, not the inverse of the last.
    prompts.AnswerFileDialog(Chosen(model));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_GEOMETRY_LOAD_M3D));
    EXPECT_EQ(UndoSteps(), 3u);
    EXPECT_TRUE(prompts.MessageBoxes().empty());
    EXPECT_EQ(holder->GetRotation().z, 45);

    // A file that cannot be read is refused and told.
    prompts.AnswerFileDialog(Chosen(dir.File("none.m3d")));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_GEOMETRY_LOAD_M3D));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: TYX does not accept");
    EXPECT_EQ(UndoSteps(), 3u);

    // The model's vectors: a change below five decimals is none, a larger
    // one a command that undoes down to the barrier.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_GEOMETRY_SIZE_M3D_X, u"0.000001"));
    ui::testing::PressTab(page);
    EXPECT_EQ(UndoSteps(), 3u);
    EXPECT_EQ(holder->GetSizeM3D().x, 0);
    EXPECT_EQ(ControlText(page, IDC_GEOMETRY_SIZE_M3D_X), u"0");
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_GEOMETRY_SIZE_M3D_X, u"2.5"));
    ui::testing::PressTab(page);
    EXPECT_EQ(UndoSteps(), 4u);
    EXPECT_EQ(holder->GetSizeM3D().x, 2.5);
    const auto* hint = dynamic_cast<const CTYXMemberLong*>(Doc()->GetLastChangeHint());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->GetMask(), kDataItemSizeM3D);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetSizeM3D().x, 0);
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_GEOMETRY_SIZE_M3D_X);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- the validation view ----

class ValidationSession : public EditorTest {
protected:
    CTYXValidateView* ValidateView(CTYXEditorDoc* doc) const
    {
        if (!doc) return nullptr;
        for (CView* view : doc->Views())
            if (auto* v = dynamic_cast<CTYXValidateView*>(view)) return v;
        return nullptr;
    }
    // The rows as "object|result|description".
    std::vector<std::string> Rows(CTYXValidateView* view) const
    {
        std::vector<std::string> rows;
        CListCtrl& list = view->GetListCtrl();
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(Utf16ToUtf8(list.GetItemText(i, 0) + u"|" + list.GetItemText(i, 1) + u"|" +
                                       list.GetItemText(i, 2)));
        return rows;
    }
    CTYXPropPageDataItemAllgemein* GeneralPage() const
    {
        return dynamic_cast<CTYXPropPageDataItemAllgemein*>(ActivePage());
    }
};

// A second luminaire without light-emitting objects: an error of its own.
luminaire::ProductModel ProductWithBadLuminaire()
{
    luminaire::ProductModel m = ValidProduct();
    luminaire::DataItemModel bad;
    bad.type = 1;
    bad.manufacturer = u"Bare";
    m.dataItems.push_back(bad);
    return m;
}

TEST_F(ValidationSession, RowsFollowTheResultsAndAClickShowsTheMember)
{
    Start({Tyx("valid.tyx")});
    CTYXEditorDoc* doc = Doc();
    ASSERT_NE(doc, nullptr);
    CChildFrame* treeFrame = ActiveFrame();

    // A valid product lists nothing; the view has its three columns.
    ASSERT_TRUE(Enabled(ID_VIEW_VALIDATE));
    ASSERT_TRUE(Click(ID_VIEW_VALIDATE));
    CTYXValidateView* view = ValidateView(doc);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetListCtrl().GetHeaderCtrl()->GetItemCount(), 3);
    EXPECT_TRUE(Rows(view).empty());
    EXPECT_FALSE(Enabled(ID_VIEW_VALIDATE));  // one per document

    // The luminaire becomes "not specified": a warning of its own and the
    // Product's error, each its own row; the rows keep their texts while the
    // validators rerun and replace their results.
    treeFrame->MDIActivate();
    ui::testing::ProcessEvents();
    ASSERT_TRUE(Select(DataItemEntry()));
    ASSERT_NE(GeneralPage(), nullptr);
    ASSERT_TRUE(ui::testing::ChooseComboItem(GeneralPage(), IDC_TYPE, 0));
    const std::vector<std::string> rows = {
        "Product|Error|DataItem Luminaire missing",
        "Product|Warning|one of childObj is not valid",
        "DataItem(0)|Warning|not specified",
    };
    std::vector<std::string> shown = Rows(view);
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> expected = rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(view->GetRowCount(), 3);

    // The validators rerun their checks without telling anyone: each one
    // replaces its results, and the rows still show what they showed.
    CTYXValidateObj* validator = doc->GetValidateProduct();
    ASSERT_NE(validator, nullptr);
    validator->RunAllChecks();
    validator->GetChildAt(0)->RunAllChecks();
    for (int i = 0; i < view->GetRowCount(); ++i) EXPECT_NE(view->GetRow(i)->GetUnit()->GetMask(), 0u);

    // A click on the DataItem's row with its tree frame closed: a new tree
    // frame opens with the DataItem selected, its General page shown and the
    // control of the type member focused.
    treeFrame->SendMessage(WM_CLOSE);
    ui::testing::ProcessEvents();
    ASSERT_EQ(Main()->Children().size(), 1u);
    int row = -1;
    for (int i = 0; i < view->GetRowCount(); ++i)
        if (Rows(view)[static_cast<std::size_t>(i)].rfind("DataItem(0)", 0) == 0) row = i;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ui::testing::ClickListCell(&view->GetListCtrl(), row, 0));
    ui::testing::ProcessEvents();
    ASSERT_EQ(Main()->Children().size(), 2u);
    ASSERT_NE(ActiveFrame(), nullptr);
    ASSERT_NE(Tree(), nullptr);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry());
    ASSERT_NE(GeneralPage(), nullptr);
    // The type's bit names the type combo and the model name (bit 4 serves
    // both); the later one takes the focus.
    EXPECT_EQ(ui::testing::FocusedControlId(GeneralPage()), IDC_M3DNAME);

    // Undo while the validation frame is the active one: the rows go back
    // to none and the tree frame comes forward with the changed object.
    auto* validateFrame = dynamic_cast<CMDIChildWnd*>(view->GetParentFrame());
    ASSERT_NE(validateFrame, nullptr);
    validateFrame->MDIActivate();
    ui::testing::ProcessEvents();
    ASSERT_EQ(ActiveFrame(), nullptr);  // no tree frame is active
    // The validation frame's menu has no Edit menu: the toolbar's Undo.
    ASSERT_TRUE(ui::testing::ClickToolbarButton(&Main()->GetToolBar(), ID_EDIT_UNDO));
    ui::testing::ProcessEvents();
    EXPECT_TRUE(Rows(view).empty());
    EXPECT_EQ(view->GetRowCount(), 0);
    ASSERT_NE(ActiveFrame(), nullptr);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry());

    // Closing the view lets the document open one again.
    view->GetParentFrame()->SendMessage(WM_CLOSE);
    ui::testing::ProcessEvents();
    EXPECT_EQ(ValidateView(doc), nullptr);
    EXPECT_TRUE(Enabled(ID_VIEW_VALIDATE));
    ASSERT_TRUE(Click(ID_VIEW_VALIDATE));
    EXPECT_NE(ValidateView(doc), nullptr);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ValidationSession, DeletingAnObjectWithErrorsAndClosingTheDocumentWithTheViewOpen)
{
    const std::u16string path = Tyx("bad.tyx", ProductWithBadLuminaire());
    Start({path});
    CTYXEditorDoc* doc = Doc();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(Click(ID_VIEW_VALIDATE));
    CTYXValidateView* view = ValidateView(doc);
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> before = Rows(view);
    EXPECT_NE(std::find(before.begin(), before.end(), "DataItem(1)|Error|LightEmittingObj missing"), before.end());

    // Delete the bare luminaire in the tree: its rows go with it.
    CChildFrame* treeFrame = nullptr;
    for (CMDIChildWnd* child : Main()->Children())
        if (auto* frame = dynamic_cast<CChildFrame*>(child)) treeFrame = frame;
    ASSERT_NE(treeFrame, nullptr);
    treeFrame->MDIActivate();
    ui::testing::ProcessEvents();
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Enabled(ID_DELETE_OBJ));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 1);
    EXPECT_TRUE(Rows(view).empty());

    // Its undo brings it and its rows back; a click on one selects it.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    const std::vector<std::string> again = Rows(view);
    EXPECT_EQ(again, before);
    int row = -1;
    for (std::size_t i = 0; i < again.size(); ++i)
        if (again[i].rfind("DataItem(1)", 0) == 0) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(ui::testing::ClickListCell(&view->GetListCtrl(), row, 0));
    ui::testing::ProcessEvents();
    ASSERT_NE(Tree(), nullptr);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry(1));

    // Closing the document with the view open detaches it from every
    // validator before they go. A product with errors cannot be saved: the
    // user is told so and closes it anyway.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    ui::testing::ProcessEvents();
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: Can not save\n" + path);
    EXPECT_EQ(OpenDocuments(), 0);
    EXPECT_TRUE(Main()->Children().empty());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
