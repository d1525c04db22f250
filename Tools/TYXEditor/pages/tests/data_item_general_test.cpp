// The DataItem's General page, driven in the running editor as a user does
// it (the tree, the page's controls, the Edit menu), and the two DataItem
// value commands against a holder.
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "luminaire/testing/hook.h"
#include "platform/ui/ddx.h"

namespace editor_test {
namespace {

// Laid out as a COLORREF with red in the low byte. The tests below rebuild it byte by byte: blue
// 255 turns it into 0xFF140A.
constexpr LONG kColor = 0x1E140A;  // red 10, green 20, blue 30

// The product of the tests: its luminaire DataItem has a colour.
luminaire::ProductModel Product()
{
    // Starts from the fixture's valid product and changes only the first DataItem's colour; at()
    // throws if that product has no DataItem instead of writing past the end.
    luminaire::ProductModel model = ValidProduct();
    model.dataItems.at(0).color = kColor;
    return model;
}

// The item data of the type combo's selection (-1 without one).
LONG ShownType(CWnd* page)
{
    auto* combo = page ? static_cast<CComboBox*>(page->GetDlgItem(IDC_TYPE)) : nullptr;
    const int selected = combo ? combo->GetCurSel() : CB_ERR;
    // CB_ERR is negative, so the single test on selected < 0 covers a missing page, a missing
    // combo and a combo with nothing selected.
    return selected < 0 ? -1 : static_cast<LONG>(combo->GetItemData(selected));
}

// True only when the check box exists and is fully checked; an indeterminate state counts as
// unchecked.
bool ShownChecked(CWnd* page)
{
    auto* box = page ? static_cast<CButton*>(page->GetDlgItem(IDC_INCLUDED_IN_MEASUREMENT)) : nullptr;
    return box && box->GetCheck() == BST_CHECKED;
}

// After Open() or the hooked setup, entry, page and holder point at the tree entry, the General
// page and the page's holder; tests use them only after that.
class DataItemPageTest : public EditorTest {
protected:
    // Opens the product and shows the DataItem's General page.
    void Open(const luminaire::ProductModel& model = Product())
    {
        // A failing ASSERT here returns only from Open itself, so the calling test then runs on
        // with whatever members were already set.
        Start({Tyx("lamp.tyx", model)});
        ASSERT_NE(Root(), nullptr);
        // Exactly one DataItem view is required so that index 0 is the item whose colour Product()
        // set.
        ASSERT_EQ(Root()->DataItemViews().size(), 1u);
        entry = Root()->DataItemViews()[0].get();
        // Clicking the entry makes the form show this object's sheet, and the active page must
        // then be the General page.
        ASSERT_TRUE(ClickEntry(entry));
        page = DYNAMIC_DOWNCAST(CTYXPropPageDataItemAllgemein, ActivePage());
        ASSERT_NE(page, nullptr);
        holder = page->GetDataItemHolder();
        ASSERT_NE(holder, nullptr);
    }
    CTYXCommandManager& Commands() { return Doc()->GetCommandManager(); }
    CPropertySheet* Sheet() { return Form()->GetPropertySheet(); }

    CTYXViewHolder* entry = nullptr;
    CTYXPropPageDataItemAllgemein* page = nullptr;
    CTYXHolderDataItem* holder = nullptr;
};

TEST_F(DataItemPageTest, ShowsTheDataItemBesideTheTree)
{
    Open();
    EXPECT_EQ(ControlText(page, IDC_MANUFACTURER), u"Kest Lum");
    EXPECT_EQ(ShownType(page), 1);
    EXPECT_EQ(ControlText(page, IDC_TYPE), u"Luminaire");
    EXPECT_EQ(ControlText(page, IDC_ARTICLEID), u"815");
    EXPECT_EQ(ControlText(page, IDC_M3DNAME), u"");
    EXPECT_FALSE(ShownChecked(page));
    EXPECT_EQ(ControlText(page, IDC_RED), u"10");
    EXPECT_EQ(ControlText(page, IDC_GREEN), u"20");
    EXPECT_EQ(ControlText(page, IDC_BLUE), u"30");
    // 0x28000E is the OR of the member bits used by the command tests below. These are 0x2
    // manufacturer, 0x4 type and model name, 0x8 article ID, 0x80000 colour and 0x200000
    // included-in-measurement. The page both owns and refreshes exactly these.
    EXPECT_EQ(page->GetMemberMask(), 0x28000Eu);
    EXPECT_EQ(page->GetUpdateMask(), 0x28000Eu);
    ui::testing::ScreenshotIfRequested(Main());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(DataItemPageTest, TabbingThroughEveryFieldChangesNothing)
{
    Open();
    // Snapshot taken before tabbing; moving focus alone must not write anything back into the
    // model.
    const luminaire::ProductModel before = ModelOf(Doc());
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_MANUFACTURER));
    std::vector<int> visited;
    // Ten Tab presses reach the eight checked controls with room for others in the tab order; only
    // that each control is reached is checked, not the order.
    for (int i = 0; i < 10; ++i) {
        visited.push_back(ui::testing::FocusedControlId(page));
        ui::testing::PressTab(page);
    }
    for (const int id : {IDC_MANUFACTURER, IDC_TYPE, IDC_ARTICLEID, IDC_M3DNAME, IDC_INCLUDED_IN_MEASUREMENT,
                         IDC_RED, IDC_GREEN, IDC_BLUE})
        EXPECT_NE(std::find(visited.begin(), visited.end(), id), visited.end()) << "control " << id;
    // A kill-focus write that issued a command, even with an unchanged value, would show up here
    // as a count above zero.
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_FALSE(Commands().IsModifiedSinceSave());
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_TRUE(ModelOf(Doc()) == before);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(DataItemPageTest, UndoThenRedoWorkWhileThePageIsOpen)
{
    // The frozen clock makes keystroke times predictable; it is advanced 5000 ms after each field
    // so the next field's typing cannot merge into the previous step.
    ScopedTickCount clock(50000);
    Open();
    struct Field {
        int id;
        std::u16string typed;
        // Holder getter used to read back what the field stored.
        const std::u16string& (CTYXHolderDataItem::*read)() const;
    };
    const Field fields[] = {{IDC_MANUFACTURER, u"Lux", &CTYXHolderDataItem::GetManufacturer},
                            {IDC_M3DNAME, u"lamp.3ds", &CTYXHolderDataItem::GetM3DName}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        const std::u16string stored = (holder->*f.read)();
        ASSERT_TRUE(ui::testing::TypeInto(page, f.id, f.typed));
        EXPECT_EQ((holder->*f.read)(), f.typed);
        // The count after typing is the baseline: undo and redo move the current position but must
        // neither add nor remove commands.
        const std::size_t commands = Commands().GetCount();

        ASSERT_TRUE(Click(ID_EDIT_UNDO));
        EXPECT_EQ((holder->*f.read)(), stored);
        EXPECT_EQ(ControlText(page, f.id), stored);
        // The page's reload issued nothing: the step can be done again.
        EXPECT_EQ(Commands().GetCount(), commands);
        // Redo must be enabled after the undo, and after redoing the only undone step it is
        // disabled again.
        ASSERT_TRUE(Enabled(ID_EDIT_REDO));
        ASSERT_TRUE(Click(ID_EDIT_REDO));
        EXPECT_EQ((holder->*f.read)(), f.typed);
        EXPECT_EQ(ControlText(page, f.id), f.typed);
        EXPECT_FALSE(Enabled(ID_EDIT_REDO));
        EXPECT_EQ(Commands().GetCount(), commands);
        clock.Advance(5000);
    }
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
}

TEST_F(DataItemPageTest, ManufacturerKeystrokesMergeWithinTheMergeWindow)
{
    ScopedTickCount clock(100000);
    Open();
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_MANUFACTURER, u"L"));
    EXPECT_EQ(Commands().GetCount(), 1u);
    // 999 ms after the first keystroke still merges "u" into the "L" step. One more millisecond
    // reaches 1000 ms and opens a new step. The window is counted from the step's first keystroke
    // and is shorter than 1000 ms.
    clock.Advance(999);
    // With false the typed text adds to what the edit holds, which is how the holder ends at "Lu"
    // and then "Lux".
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_MANUFACTURER, u"u", false));
    EXPECT_EQ(Commands().GetCount(), 1u);
    clock.Advance(1);  // 1000 ms after the step's first keystroke
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_MANUFACTURER, u"x", false));
    EXPECT_EQ(Commands().GetCount(), 2u);
    EXPECT_EQ(holder->GetManufacturer(), u"Lux");

    // The first undo removes the "x" step, the second the merged "Lu" step, returning to the
    // loaded value with nothing left to undo.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetManufacturer(), u"Lu");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetManufacturer(), u"Kest Lum");
    EXPECT_EQ(ControlText(page, IDC_MANUFACTURER), u"Kest Lum");
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
}

TEST_F(DataItemPageTest, UndoOfAModelNameChangeFocusesTheModelNameEdit)
{
    ScopedTickCount clock(50000);
    Open();
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_M3DNAME, u"lamp.3ds"));
    ASSERT_EQ(Commands().GetCount(), 1u);
    // The user looks at another page and another object meanwhile.
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(Sheet(), 1));
    // Page index 1 and the root entry move both the page and the tree selection away, so the undo
    // itself must bring the DataItem and its General page back.
    ASSERT_TRUE(ClickEntry(Root()));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetM3DName(), u"");
    // The tree brings the object back with its General page; the member's
    // bit is also the type's, and the model name's edit comes last.
    EXPECT_EQ(Form()->GetCurrentViewHolder(), entry);
    EXPECT_EQ(Sheet()->GetActiveIndex(), 0);
    auto* shown = DYNAMIC_DOWNCAST(CTYXPropPageDataItemAllgemein, ActivePage());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ui::testing::FocusedControlId(shown), IDC_M3DNAME);
    EXPECT_EQ(ControlText(shown, IDC_M3DNAME), u"");
    // The type shares bit 0x4 with the model name, so reloading for that bit also refreshes the
    // combo, which must still show type 1.
    EXPECT_EQ(ShownType(shown), 1);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
}

TEST_F(DataItemPageTest, UndoOfATypeChangeSelectsThePreviousType)
{
    Open();
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_TYPE, 4));
    EXPECT_EQ(holder->GetType(), 4);
    ASSERT_EQ(Commands().GetCount(), 1u);
    // Undo restores type 1 in the holder and reselects its combo item; redo then selects type 4
    // again.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetType(), 1);
    EXPECT_EQ(ShownType(page), 1);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(ShownType(page), 4);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
}

TEST_F(DataItemPageTest, ReselectingTheTypeIssuesNoCommand)
{
    Open();
    // Choosing the type already stored gives an equal value, so no command is pushed and the
    // document stays unmodified.
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_TYPE, 1));
    EXPECT_EQ(holder->GetType(), 1);
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_FALSE(Doc()->IsModified());
}

TEST_F(DataItemPageTest, TheCheckBoxClickedTwiceUndoesItsFirstClick)
{
    ScopedTickCount clock(50000);
    Open();
    ASSERT_EQ(holder->GetIncludedInMeasurement(), 0);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_INCLUDED_IN_MEASUREMENT));
    EXPECT_EQ(holder->GetIncludedInMeasurement(), 1);
    EXPECT_TRUE(ShownChecked(page));
    ASSERT_EQ(Commands().GetCount(), 1u);
    // Position 0 is the first command; kNoPosition below means no command is in effect.
    ASSERT_EQ(Commands().GetCurrentPosition(), 0);
    // 5000 ms apart so the second click cannot merge into the first click's step.
    clock.Advance(5000);

    // The second click writes back the stored 0, the inverse of the first command, so the manager
    // undoes that step instead of pushing a new one.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_INCLUDED_IN_MEASUREMENT));
    EXPECT_EQ(holder->GetIncludedInMeasurement(), 0);
    EXPECT_FALSE(ShownChecked(page));
    // The second click is the first one's undo: one step fewer in effect,
    // the first click offered for redo, the document as it was opened.
    EXPECT_EQ(Commands().GetCount(), 1u);
    EXPECT_EQ(Commands().GetCurrentPosition(), CTYXCommandManager::kNoPosition);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));
    EXPECT_FALSE(Doc()->IsModified());
}

TEST_F(DataItemPageTest, AGreenOutsideTheByteRangeRestoresTheStoredColour)
{
    Open();
    // 300 does not fit a colour byte, whose range is 0 to 255.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_GREEN, u"300"));
    // The red edit shows something else meanwhile; it is reloaded too.
    page->SetDlgItemText(IDC_RED, u"77");
    // The red edit is changed without a commit, then leaving green commits it. The out-of-range
    // green is dropped with no message, and all three components, red included, are reloaded from
    // the holder.
    ui::testing::PressTab(page);
    EXPECT_EQ(ControlText(page, IDC_RED), u"10");
    EXPECT_EQ(ControlText(page, IDC_GREEN), u"20");
    EXPECT_EQ(ControlText(page, IDC_BLUE), u"30");
    EXPECT_EQ(holder->GetColor(), kColor);
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);

    // A component within the range is the colour's edit.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_BLUE, u"255"));
    // Blue 255 replaces the high byte, turning 0x1E140A into 0xFF140A as one command.
    ui::testing::PressTab(page);
    EXPECT_EQ(holder->GetColor(), 0xFF140A);
    EXPECT_EQ(Commands().GetCount(), 1u);
}

// Whether the colours agree within a few steps per channel: the "Color"
// group box over the swatch shades its inside a little.
bool LooksLike(COLORREF shown, COLORREF expected)
{
    // Shifts 0, 8 and 16 pick the red, green and blue bytes. A channel more than 4 apart fails:
    // 196 for an expected 200 passes, 195 does not.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((shown >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 4)
            return false;
    return true;
}

TEST_F(DataItemPageTest, TheSwatchShowsTheColour)
{
    luminaire::ProductModel model = Product();
    model.dataItems.at(0).color = 0x1EC80A;  // red 10, green 200, blue 30
    Open(model);
    ui::testing::TempDir pictures;
    // Saves a screenshot of the page and reads the pixel at the centre of the swatch control; the
    // rectangle must be more than 4 pixels wide so that centre lies inside it.
    const auto pixel = [&](const char* name) {
        const std::string file = pictures.path() + "/" + name;
        EXPECT_TRUE(ui::testing::SaveWindowScreenshot(page, file));
        const QImage image(QString::fromStdString(file));
        const RECT r = ui::testing::ControlRect(page, IDC_COLOR_SWATCH);
        EXPECT_LT(r.left + 4, r.right);
        const QColor c = image.pixelColor((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return RGB(c.red(), c.green(), c.blue());
    };
    COLORREF shown = pixel("before.png");
    EXPECT_TRUE(LooksLike(shown, RGB(10, 200, 30))) << std::hex << shown;
    // Red 250 replaces the low byte, turning 0x1EC80A into 0x1EC8FA, and the swatch must be
    // repainted with it.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_RED, u"250"));
    ui::testing::PressTab(page);
    ASSERT_EQ(holder->GetColor(), 0x1EC8FA);
    shown = pixel("after.png");
    EXPECT_TRUE(LooksLike(shown, RGB(250, 200, 30))) << std::hex << shown;
}

// The ArticleID takes 32-bit numbers only; a longer one is answered by one
// message and issues no command.
class ArticleIdTest : public DataItemPageTest {
protected:
    // Typing an 11-digit number and tabbing away raises one OK/Cancel message. The queued answer
    // decides what the edit shows afterwards. Holder and command list stay untouched either way.
    void TypePastTheRange(int answer)
    {
        Open();
        ASSERT_TRUE(ui::testing::TypeInto(page, IDC_ARTICLEID, u"99999999999"));
        // Queued before the Tab because the message box appears during the focus change.
        prompts.AnswerMessageBox(answer);
        ui::testing::PressTab(page);
        ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
        EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: not valid value");
        // The & 0xF keeps only the button-set bits of the message box type, ignoring icon and
        // default-button flags.
        EXPECT_EQ(prompts.MessageBoxes()[0].type & 0xF, static_cast<UINT>(MB_OKCANCEL));
        EXPECT_EQ(prompts.Unexpected(), 0);
        EXPECT_EQ(holder->GetArticleID(), 815);
        EXPECT_EQ(Commands().GetCount(), 0u);
    }
};

TEST_F(ArticleIdTest, OkPutsTheLastNumberTakenBackAndKeepsTheFocus)
{
    TypePastTheRange(IDOK);
    // 999999999 fits a signed 32-bit LONG, whose maximum is 2147483647, while 9999999999 does not.
    // OK therefore leaves the nine-digit number and keeps focus on the edit.
    EXPECT_EQ(ControlText(page, IDC_ARTICLEID), u"999999999");
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_ARTICLEID);
}

TEST_F(ArticleIdTest, CancelPutsTheStoredNumberBack)
{
    TypePastTheRange(IDCANCEL);
    EXPECT_EQ(ControlText(page, IDC_ARTICLEID), u"815");
    // Cancel restores 815 and lets the focus move on to the model name edit.
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_M3DNAME);
}

// ---- refusals: the document's product behind a hook ----

std::vector<std::unique_ptr<luminaire::testing::Hook>> g_hooks;

// The editor's document over a product wrapped in a test hook.
class HookedDoc : public CTYXEditorDoc {
    DECLARE_DYNCREATE(HookedDoc)
protected:
    HookedDoc() = default;
    // Wraps the product the base document creates in a test hook kept in g_hooks, so the hook
    // outlives this call and the test can drive it; the document receives the hook's IProduct
    // instead of the real one.
    HRESULT CreateProductObject(IProduct** product) override
    {
        ComPtr<IProduct> real;
        const HRESULT hr = CTYXEditorDoc::CreateProductObject(real.ReleaseAndGetAddressOf());
        // A failed base creation is passed on unchanged and no hook is made.
        if (FAILED(hr)) return hr;
        g_hooks.push_back(std::make_unique<luminaire::testing::Hook>(real));
        *product = g_hooks.back()->Get<IProduct>().Detach();
        // A hook that yields no IProduct leaves null, reported as E_NOINTERFACE.
        return *product ? S_OK : E_NOINTERFACE;
    }
};
IMPLEMENT_DYNCREATE(HookedDoc, CTYXEditorDoc)

TEST_F(DataItemPageTest, ARefusedEditIsToldAndTheControlShowsTheStoredValue)
{
    // The editor opens the file with its document over a hooked product.
    Start();
    ASSERT_NE(app->GetTreeTemplate(), nullptr);
    // Swapping the template's document class before opening makes it create a HookedDoc, so every
    // product write behind the tree passes through the hook.
    app->GetTreeTemplate()->m_pDocClass = RUNTIME_CLASS(HookedDoc);
    const std::u16string path = Tyx("lamp.tyx", Product());
    ASSERT_NE(app->GetTreeTemplate()->OpenDocumentFile(path.c_str()), nullptr);
    ui::testing::ProcessEvents();
    // Confirms the swap took effect before any hook is relied on.
    ASSERT_NE(DYNAMIC_DOWNCAST(HookedDoc, Doc()), nullptr);
    // The most recently made hook is the one over this document's product.
    luminaire::testing::Hook& hook = *g_hooks.back();
    entry = Root()->DataItemViews().at(0).get();
    ASSERT_TRUE(ClickEntry(entry));
    page = DYNAMIC_DOWNCAST(CTYXPropPageDataItemAllgemein, ActivePage());
    ASSERT_NE(page, nullptr);
    holder = page->GetDataItemHolder();

    struct Refusal {
        const char* method;
        std::function<void()> edit;
        std::function<void()> check;
    };
    // Each row names the method to fail, an edit that reaches it, and the control state expected
    // once the write is refused.
    const Refusal refusals[] = {
        {"DataItem.put_Manufacturer", [&] { ui::testing::TypeInto(page, IDC_MANUFACTURER, u"Z"); },
         [&] { EXPECT_EQ(ControlText(page, IDC_MANUFACTURER), u"Kest Lum"); }},
        {"DataItem.put_Type", [&] { ui::testing::ChooseComboItem(page, IDC_TYPE, 3); },
         [&] { EXPECT_EQ(ShownType(page), 1); }},
        {"DataItem.put_ArticleID",
         [&] {
             // Article ID and colour commit only when focus leaves the edit, hence the Tab; the
             // manufacturer and model name edits write as they are typed.
             ui::testing::TypeInto(page, IDC_ARTICLEID, u"42");
             ui::testing::PressTab(page);
         },
         [&] { EXPECT_EQ(ControlText(page, IDC_ARTICLEID), u"815"); }},
        {"DataItem.put_M3DName", [&] { ui::testing::TypeInto(page, IDC_M3DNAME, u"x"); },
         [&] { EXPECT_EQ(ControlText(page, IDC_M3DNAME), u""); }},
        {"DataItem.put_IncludedInMeasurement",
         [&] { ui::testing::ClickControl(page, IDC_INCLUDED_IN_MEASUREMENT); },
         [&] { EXPECT_FALSE(ShownChecked(page)); }},
        {"DataItem.put_Color",
         [&] {
             ui::testing::TypeInto(page, IDC_GREEN, u"200");
             ui::testing::PressTab(page);
         },
         [&] {
             EXPECT_EQ(ControlText(page, IDC_RED), u"10");
             EXPECT_EQ(ControlText(page, IDC_GREEN), u"20");
             EXPECT_EQ(ControlText(page, IDC_BLUE), u"30");
         }},
    };
    const luminaire::ProductModel before = ModelOf(Doc());
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.method);
        // Clearing first leaves exactly one failing method per row, so an earlier row's failure
        // cannot refuse a later edit.
        hook.ClearHooks();
        hook.FailMethod(r.method, E_FAIL);
        const std::size_t told = prompts.MessageBoxes().size();
        // Queued before the edit because the refusal message appears inside it.
        prompts.AnswerMessageBox(IDOK);
        r.edit();
        ASSERT_EQ(prompts.MessageBoxes().size(), told + 1);
        EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: TYX does not accept");
        EXPECT_EQ(prompts.MessageBoxes().back().type & 0xF, static_cast<UINT>(MB_OK));
        r.check();
        // A refused write pushes no command, so nothing is left to undo.
        EXPECT_EQ(Commands().GetCount(), 0u);
    }
    hook.ClearHooks();
    // After all six refusals the model is unchanged, so none of the writes reached the product.
    EXPECT_TRUE(ModelOf(Doc()) == before);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- the value commands ----

struct LongMember {
    LONG bit;
    LONG value;
    // Holder getter used to read the member back.
    LONG (CTYXHolderDataItem::*read)() const;
};

struct StringMember {
    LONG bit;
    std::u16string value;
    const std::u16string& (CTYXHolderDataItem::*read)() const;
};

class DataItemCommandTest : public ::testing::Test {
protected:
    // Builds a standalone DataItem with known values, wraps it in a hook so single put methods can
    // be failed, and points the holder at the hook rather than at the object.
    void SetUp() override
    {
        luminaire::DataItemModel model;
        model.type = 1;
        model.articleID = 815;
        model.shape3D = 0;
        model.color = kColor;
        model.manufacturer = u"Kest";
        model.m3dName = u"a.3ds";
        ComPtr<IUnknown> object;
        ASSERT_EQ(luminaire::CreateDataItem(model, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()), S_OK);
        hook = std::make_unique<luminaire::testing::Hook>(object);
        ASSERT_EQ(holder.SetObject(hook->Unknown()), S_OK);
    }
    // Every member the two commands can reach, as the holder holds them.
    std::vector<std::u16string> Members() const
    {
        std::vector<std::u16string> all;
        // The six long members are formatted as dialog text so that all eight members compare as
        // one list of strings.
        for (LONG v : {holder.GetType(), holder.GetArticleID(), holder.GetShape3D(), holder.GetColor(),
                       holder.GetRotatable(), holder.GetIncludedInMeasurement()})
            all.push_back(ui::FormatDialogInt(v));
        all.push_back(holder.GetManufacturer());
        all.push_back(holder.GetM3DName());
        return all;
    }

    std::unique_ptr<luminaire::testing::Hook> hook;
    CTYXHolderDataItem holder;
};

TEST_F(DataItemCommandTest, TheLongCommandSwapsEachOfItsMembers)
{
    const LongMember members[] = {
        {0x4, 3, &CTYXHolderDataItem::GetType},
        {0x8, 4711, &CTYXHolderDataItem::GetArticleID},
        {0x800, 8, &CTYXHolderDataItem::GetShape3D},
        {0x80000, 0x00FF00, &CTYXHolderDataItem::GetColor},
        {0x100000, 1, &CTYXHolderDataItem::GetRotatable},
        {0x200000, 1, &CTYXHolderDataItem::GetIncludedInMeasurement},
    };
    // Do writes the new value and leaves the old one in the command; Undo writes that back and the
    // command holds the new value again. After each call, the command holds the value the holder
    // does not.
    for (const LongMember& m : members) {
        SCOPED_TRACE(m.bit);
        const LONG stored = (holder.*m.read)();
        // The new value must differ from the stored one, or the swap could not be seen.
        ASSERT_NE(stored, m.value);
        CCmdForLongDataItem command;
        EXPECT_EQ(command.GetCommandClassName(), u"CCmdForLongDataItem");
        ASSERT_EQ(command.InitCommand(&holder, m.value, m.bit, 1000), S_OK);
        EXPECT_EQ(command.Do(), S_OK);
        EXPECT_EQ((holder.*m.read)(), m.value);
        EXPECT_EQ(command.GetValue(), stored);
        EXPECT_EQ(command.Undo(), S_OK);
        EXPECT_EQ((holder.*m.read)(), stored);
        EXPECT_EQ(command.GetValue(), m.value);
    }
}

TEST_F(DataItemCommandTest, TheStringCommandSwapsEachOfItsMembers)
{
    const StringMember members[] = {
        {0x2, u"Lux", &CTYXHolderDataItem::GetManufacturer},
        {0x4, u"b.3ds", &CTYXHolderDataItem::GetM3DName},
    };
    for (const StringMember& m : members) {
        SCOPED_TRACE(m.bit);
        const std::u16string stored = (holder.*m.read)();
        CCmdForStringDataItem command;
        EXPECT_EQ(command.GetCommandClassName(), u"CCmdForBasicDataInHolder");
        ASSERT_EQ(command.InitCommand(&holder, m.value, m.bit, 1000), S_OK);
        EXPECT_EQ(command.Do(), S_OK);
        EXPECT_EQ((holder.*m.read)(), m.value);
        EXPECT_EQ(command.GetValue(), stored);
        // A second Do swaps back as well, writing the value the first Do left in the command.
        EXPECT_EQ(command.Do(), S_OK);
        EXPECT_EQ((holder.*m.read)(), stored);
        EXPECT_EQ(command.GetValue(), m.value);
    }
}

TEST_F(DataItemCommandTest, AnotherMemberBitIsRefusedAndChangesNothing)
{
    const std::vector<std::u16string> stored = Members();
    // Bits the long command does not own: 0x2 belongs to the string command, and 0x0 and -1 are
    // refused too; 0x4 is absent because both commands accept it.
    for (const LONG bit : {0x0, 0x1, 0x2, 0x10, 0x400, 0x1000, 0x400000, -1}) {
        SCOPED_TRACE(bit);
        CCmdForLongDataItem command;
        ASSERT_EQ(command.InitCommand(&holder, 5, bit, 1000), S_OK);
        // A refused bit returns E_INVALIDARG and leaves the command's value as initialised, 5.
        EXPECT_EQ(command.Do(), E_INVALIDARG);
        EXPECT_EQ(command.GetValue(), 5);
    }
    // The string command in turn refuses long-only bits such as 0x8 and 0x80000.
    for (const LONG bit : {0x0, 0x1, 0x8, 0x800, 0x80000, 0x200000, -1}) {
        SCOPED_TRACE(bit);
        CCmdForStringDataItem command;
        ASSERT_EQ(command.InitCommand(&holder, std::u16string(u"x"), bit, 1000), S_OK);
        EXPECT_EQ(command.Do(), E_INVALIDARG);
        EXPECT_EQ(command.GetValue(), u"x");
    }
    // Comparing all members at once shows that no refused command wrote anything.
    EXPECT_EQ(Members(), stored);
}

TEST_F(DataItemCommandTest, ARefusedWriteKeepsTheCommandsValue)
{
    // With the article ID write failing, Do returns the hook's code and the command keeps 4711
    // instead of taking the old value; the holder still reads 815.
    hook->FailMethod("put_ArticleID", E_ACCESSDENIED);
    CCmdForLongDataItem command;
    ASSERT_EQ(command.InitCommand(&holder, 4711, 0x8, 1000), S_OK);
    EXPECT_EQ(command.Do(), E_ACCESSDENIED);
    EXPECT_EQ(command.GetValue(), 4711);
    EXPECT_EQ(holder.GetArticleID(), 815);

    hook->FailMethod("put_Manufacturer", E_FAIL);
    CCmdForStringDataItem text;
    ASSERT_EQ(text.InitCommand(&holder, std::u16string(u"Lux"), 0x2, 1000), S_OK);
    // Only a non-success is required here; the exact code of a failed string write is not pinned.
    EXPECT_NE(text.Do(), S_OK);
    EXPECT_EQ(text.GetValue(), u"Lux");
    EXPECT_EQ(holder.GetManufacturer(), u"Kest");
}

TEST_F(DataItemCommandTest, TheTypeAndTheModelNameAreNeverEachOthersInverse)
{
    // Both stand under bit 4; a command of one never takes back the other.
    CCmdForLongDataItem type;
    ASSERT_EQ(type.InitCommand(&holder, 3, 0x4, 1000), S_OK);
    ASSERT_EQ(type.Do(), S_OK);
    CCmdForStringDataItem name;
    ASSERT_EQ(name.InitCommand(&holder, std::u16string(u"1"), 0x4, 1000), S_OK);
    // IsSameValue and CanMerge give S_OK only for a match; across the two command classes neither
    // holds, even on the shared bit 0x4.
    EXPECT_NE(type.IsSameValue(&name), S_OK);
    EXPECT_NE(name.IsSameValue(&type), S_OK);
    EXPECT_NE(type.CanMerge(&name), S_OK);
    EXPECT_NE(name.CanMerge(&type), S_OK);

    // Two commands of one kind on one member: the later sets back the
    // earlier one's change.
    CCmdForLongDataItem back;
    ASSERT_EQ(back.InitCommand(&holder, 1, 0x4, 1000), S_OK);
    // After type.Do, the type command holds the old type 1. back also sets 1, so it has the same
    // value, i.e. it is the inverse, and may merge.
    EXPECT_EQ(type.IsSameValue(&back), S_OK);
    EXPECT_EQ(type.CanMerge(&back), S_OK);
}

}  // namespace
}  // namespace editor_test
