// The PhotometricObj's General page and the light-emitting object's Geometry
// and Photometry pages: their templates (the units beside their edits), the
// value commands against holders, and what the pages show and tell when the
// object refuses an edit or lacks a value.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/pages/photometric_obj_general.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjGeometry.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjPhotometry.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjGeneral.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "luminaire/testing/hook.h"
#include "platform/ui/resources.h"

namespace editor_test {
namespace {

namespace leo = LightEmittingObjMemberBit;
using po = PhotometricObjMemberBit;

// ---- the templates ----

struct Rect {
    // Position and size as the dialog template gives them.
    int x, y, cx, cy;
    // The defaulted equality lets EXPECT_EQ compare a whole rectangle at once.
    bool operator==(const Rect&) const = default;
};

Rect RectOf(const ui::DialogControl& c) { return {c.x, c.y, c.cx, c.cy}; }

bool IsUnit(const ui::DialogControl& c)
{
    // Only static texts reading one of these four units count; labels and other statics are
    // skipped.
    return c.className == u"Static" && (c.text == u"m" || c.text == u"°" || c.text == u"%" || c.text == u"cd/klm");
}

TEST(PhotometricPageTemplates, EachUnitStandsTwoUnitsRightOfItsEditOnItsLine)
{
    // Each row holds a template, its expected control and unit counts, and one unit whose exact
    // place is checked.
    struct Dialog {
        UINT id;
        std::size_t controls;
        std::size_t units;
        // One unit whose place is checked to the unit: the one after this edit.
        int edit;
        const char16_t* unit;
        Rect expected;
    };
    // For example, the General page's "%" after IDC_PO_ETA at (105, 116) needs that edit to end at
    // x 103 with its top at y 113.
    const Dialog dialogs[] = {
        {IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL, 49, 11, IDC_PO_ETA, u"%", {105, 116, 8, 8}},
        {IDD_PROPPAGE_LEO_GEOMETRY, 45, 13, IDC_LEOG_HEIGHT_C90, u"m", {223, 94, 8, 8}},
        {IDD_PROPPAGE_LEO_PHOTOMETRY, 28, 8, IDC_LEOP_DIM_VALUE, u"%", {267, 98, 8, 8}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(d.id));
        const ui::DialogResource* dialog = ui::FindDialogResource(d.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->controls.size(), d.controls);
        std::vector<const ui::DialogControl*> edits;
        std::size_t units = 0;
        for (const ui::DialogControl& c : dialog->controls)
            if (c.className == u"Edit") edits.push_back(&c);
        for (const ui::DialogControl& c : dialog->controls) {
            if (!IsUnit(c)) continue;
            ++units;
            SCOPED_TRACE(Utf16ToUtf8(c.text) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
            // Its edit ends 2 units before it, on its line; nothing else
            // stands between them or under it.
            const auto edit = std::find_if(edits.begin(), edits.end(), [&](const ui::DialogControl* e) {
                // The unit starts 2 after the edit's right edge and 3 below its top; for example,
                // an edit at x 60, width 43 and y 113 matches a unit at (105, 116).
                return e->x + e->cx + 2 == c.x && e->y + 3 == c.y;
            });
            // Every unit must follow some edit; a unit standing alone fails here.
            ASSERT_NE(edit, edits.end());
            // Wide enough for "cd/klm", short of the next column.
            EXPECT_GE(c.cx, 8);
            EXPECT_LE(c.cx, 28);
            for (const ui::DialogControl& other : dialog->controls) {
                if (&other == &c || other.className != u"Edit") continue;
                // Intersection of two half-open rectangles; rectangles that only touch at an edge
                // do not overlap.
                const bool overlaps = other.x < c.x + c.cx && c.x < other.x + other.cx && other.y < c.y + c.cy &&
                                      c.y < other.y + other.cy;
                EXPECT_FALSE(overlaps) << other.id;
            }
            if ((*edit)->id == d.edit) {
                EXPECT_EQ(c.text, d.unit);
                EXPECT_EQ(RectOf(c), d.expected);
            }
        }
        // The count also catches units added to or dropped from a template.
        EXPECT_EQ(units, d.units);
    }
}

TEST(PhotometricPageTemplates, TheComputedValuesAreReadOnlyAndTheListsUnsorted)
{
    const ui::DialogResource* dialog = ui::FindDialogResource(IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL);
    ASSERT_NE(dialog, nullptr);
    // These edits show values computed from the distribution rather than entered.
    const std::vector<int> readOnly = {IDC_PO_DELTAC,  IDC_PO_DELTAG, IDC_PO_CUTOFF_BELOW, IDC_PO_CUTOFF_ABOVE,
                                       IDC_PO_IMAX,    IDC_PO_CIMAX,  IDC_PO_GIMAX};
    for (const ui::DialogControl& c : dialog->controls) {
        SCOPED_TRACE(c.id);
        if (c.className == u"Edit") {
            // An edit is read-only exactly when it is in the list, so a computed field made
            // editable, or an input made read-only, fails.
            const bool shown = std::count(readOnly.begin(), readOnly.end(), c.id) != 0;
            EXPECT_EQ((c.style & ES_READONLY) != 0, shown);
            // Every edit on this page scrolls horizontally.
            EXPECT_NE(c.style & ES_AUTOHSCROLL, 0u);
        }
        if (c.className == u"ListBox") {
            // Without LBS_SORT the list boxes keep their items in the order they were added.
            EXPECT_EQ(c.style & LBS_SORT, 0u);
            EXPECT_NE(c.style & LBS_NOINTEGRALHEIGHT, 0u);
        }
    }
}

// ---- the value commands ----

class LeoCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A named object with distinct position and rotation components, so that the vector test
        // can see which component changed.
        luminaire::LightEmittingObjModel model = Leo(u"main");
        model.position = {1, 2, 3};
        model.rotation = {10, 20, 30};
        model.id = 7;
        ComPtr<IUnknown> object;
        // The object is created through the luminaire factory and wrapped by the holder each test
        // uses.
        ASSERT_EQ(luminaire::CreateLightEmittingObj(model, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()), S_OK);
        ASSERT_EQ(holder.SetObject(object.Get()), S_OK);
    }
    // SetUp builds a fresh holder for every test, so no test sees another's edits.
    CTYXHolderLightEmittingObj holder;
};

TEST_F(LeoCommandTest, EachDoExchangesItsMemberAndTheSecondDoPutsItBack)
{
    using H = CTYXHolderLightEmittingObj;
    struct Double {
        MemberBit bit;
        double (H::*read)() const;
    };
    // Each double member is paired with the getter that reads it back.
    const Double doubles[] = {
        {leo::kDimValue, &H::GetDimValue},     {leo::kTiltMin, &H::GetTiltMin},     {leo::kTiltMax, &H::GetTiltMax},
        {leo::kTiltDist, &H::GetTiltDist},     {leo::kRotMin, &H::GetRotMin},       {leo::kRotMax, &H::GetRotMax},
        {leo::kRotDist, &H::GetRotDist},       {leo::kLDCRotation, &H::GetLDCRotation},
        {leo::kHeightC0, &H::GetHeightC0},     {leo::kHeightC90, &H::GetHeightC90},
        {leo::kHeightC180, &H::GetHeightC180}, {leo::kHeightC270, &H::GetHeightC270},
    };
    for (const Double& d : doubles) {
        SCOPED_TRACE(d.bit);
        const double before = (holder.*d.read)();
        CCmdForDoubleLEO command;
        ASSERT_EQ(command.InitCommand(&holder, 12.345678901234567, static_cast<LONG>(d.bit), 1000), S_OK);
        ASSERT_EQ(command.Do(), S_OK);
        // The full 17-digit value comes back unchanged, so nothing on the path rounds it.
        EXPECT_EQ((holder.*d.read)(), 12.345678901234567);
        // After Do the command holds the value it replaced, so the second call, Undo, can swap it
        // back.
        EXPECT_EQ(command.GetValue(), before);
        ASSERT_EQ(command.Undo(), S_OK);
        EXPECT_EQ((holder.*d.read)(), before);
    }
    struct Long {
        MemberBit bit;
        LONG value;
        LONG (H::*read)() const;
    };
    // Negative extra and ID values are accepted as well.
    const Long longs[] = {{leo::kShape2D, 2, &H::GetShape2D},
                          {leo::kLumDistType, 16, &H::GetLumDistType},
                          {leo::kExtraLong, -5, &H::GetExtraLong},
                          {leo::kID, -42, &H::GetID}};
    for (const Long& l : longs) {
        SCOPED_TRACE(l.bit);
        const LONG before = (holder.*l.read)();
        CCmdForLongLEO command;
        // Here InitCommand's result goes unchecked; only Do and Undo are asserted.
        command.InitCommand(&holder, l.value, static_cast<LONG>(l.bit), 1000);
        ASSERT_EQ(command.Do(), S_OK);
        EXPECT_EQ((holder.*l.read)(), l.value);
        ASSERT_EQ(command.Undo(), S_OK);
        EXPECT_EQ((holder.*l.read)(), before);
    }
    CCmdForStringLEO name;
    name.InitCommand(&holder, u"side", static_cast<LONG>(leo::kName), 1000);
    ASSERT_EQ(name.Do(), S_OK);
    EXPECT_EQ(holder.GetName(), u"side");
    ASSERT_EQ(name.Undo(), S_OK);
    EXPECT_EQ(holder.GetName(), u"main");
    // The string command reports its own class name.
    EXPECT_EQ(name.GetCommandClassName(), u"CCmdForStringLEO");

    // A member the kind does not have is left alone.
    CCmdForDoubleLEO none;
    // Position is a vector member; the double command reports S_OK but leaves position.x at 1.
    none.InitCommand(&holder, 1.0, static_cast<LONG>(leo::kPosition), 1000);
    EXPECT_EQ(none.Do(), S_OK);
    EXPECT_EQ(holder.GetPosition().x, 1.0);
}

TEST_F(LeoCommandTest, AVectorCommandChangesTheOneComponentItsAxisNames)
{
    using Cmd = CCmdFor3DData<CTYXHolderLightEmittingObj*>;
    struct Case {
        MemberBit bit;
        LONG axis;
        TYX_VECTOR3 after;
        TYX_VECTOR3 (CTYXHolderLightEmittingObj::*read)() const;
    };
    using H = CTYXHolderLightEmittingObj;
    // Each case writes 9 into one component; the size's starting values {0.5, 0.25, 0.05} are
    // those Leo gives.
    const Case cases[] = {
        {leo::kPosition, kAxisX, {9, 2, 3}, &H::GetPosition},   {leo::kPosition, kAxisY, {1, 9, 3}, &H::GetPosition},
        {leo::kPosition, kAxisZ, {1, 2, 9}, &H::GetPosition},   {leo::kRotation, kAxisX, {9, 20, 30}, &H::GetRotation},
        {leo::kRotation, kAxisY, {10, 9, 30}, &H::GetRotation}, {leo::kRotation, kAxisZ, {10, 20, 9}, &H::GetRotation},
        {leo::kSize, kAxisX, {9, 0.25, 0.05}, &H::GetSize},     {leo::kSize, kAxisY, {0.5, 9, 0.05}, &H::GetSize},
        {leo::kSize, kAxisZ, {0.5, 0.25, 9}, &H::GetSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bit) + " axis " + std::to_string(c.axis));
        const TYX_VECTOR3 before = (holder.*c.read)();
        Cmd command;
        // InitCommandWithParam takes the axis as its extra parameter, which chooses the component
        // to change.
        ASSERT_EQ(command.InitCommandWithParam(&holder, 9.0, static_cast<LONG>(c.bit), c.axis, 1000), S_OK);
        ASSERT_EQ(command.Do(), S_OK);
        const TYX_VECTOR3 now = (holder.*c.read)();
        EXPECT_EQ(now.x, c.after.x);
        EXPECT_EQ(now.y, c.after.y);
        EXPECT_EQ(now.z, c.after.z);
        ASSERT_EQ(command.Undo(), S_OK);
        const TYX_VECTOR3 back = (holder.*c.read)();
        // Undo must restore all three components, not only the one that changed.
        EXPECT_TRUE(back.x == before.x && back.y == before.y && back.z == before.z);
    }
    // Two components of one vector are two targets: neither the same value
    // nor merged; one component twice is.
    Cmd x, y, x2;
    x.InitCommandWithParam(&holder, 9.0, static_cast<LONG>(leo::kPosition), kAxisX, 1000);
    y.InitCommandWithParam(&holder, 9.0, static_cast<LONG>(leo::kPosition), kAxisY, 1000);
    x2.InitCommandWithParam(&holder, 9.0, static_cast<LONG>(leo::kPosition), kAxisX, 1000);
    // Different axes of one vector count as different targets.
    EXPECT_EQ(x.IsSameValue(&y), E_FAIL);
    EXPECT_EQ(x.CanMerge(&y), E_FAIL);
    EXPECT_EQ(x.IsSameValue(&x2), S_OK);
    EXPECT_EQ(x.CanMerge(&x2), S_OK);
    EXPECT_EQ(x.GetCommandClassName(), u"CCmdFor3DData");
    // A component the axis does not name is refused and changes nothing.
    Cmd bad;
    // Axis 3 is not one the command accepts, so Do fails with E_INVALIDARG and x and y keep their
    // values.
    bad.InitCommandWithParam(&holder, 9.0, static_cast<LONG>(leo::kPosition), 3, 1000);
    EXPECT_EQ(bad.Do(), E_INVALIDARG);
    EXPECT_EQ(holder.GetPosition().x, 1.0);
    EXPECT_EQ(holder.GetPosition().y, 2.0);
}

TEST(PhotometricObjCommands, EachDoExchangesItsMemberAndTheSecondDoPutsItBack)
{
    // The model sets the text members, eta and symmetry explicitly; the other doubles start from
    // the model's defaults.
    luminaire::PhotometricObjModel model;
    model.manufacturer = u"M";
    model.name = u"N";
    model.measureProtocol = u"P";
    model.url = u"U";
    model.eta = 0.8523;
    model.symmetry = 1;
    ComPtr<IUnknown> object;
    ASSERT_EQ(luminaire::CreatePhotometricObj(model, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()), S_OK);
    CTYXHolderPhotometricObj holder;
    ASSERT_EQ(holder.SetObject(object.Get()), S_OK);
    using H = CTYXHolderPhotometricObj;
    struct Double {
        MemberBit bit;
        double (H::*read)() const;
    };
    const Double doubles[] = {{po::Eta, &H::GetEta},       {po::EtaA, &H::GetEtaA},
                              {po::EtaB, &H::GetEtaB},     {po::DeltaC, &H::GetDeltaC},
                              {po::DeltaG, &H::GetDeltaG}, {po::CorrectionFactor, &H::GetCorrectionFactor},
                              {po::MeasureTilt, &H::GetMeasureTilt}};
    for (const Double& d : doubles) {
        SCOPED_TRACE(d.bit);
        const double before = (holder.*d.read)();
        CCmdForDoublePhotometricObj command;
        // 0.125 is exact in binary, so the read-back can be compared with ==.
        command.InitCommand(&holder, 0.125, static_cast<LONG>(d.bit), 1000);
        ASSERT_EQ(command.Do(), S_OK);
        EXPECT_EQ((holder.*d.read)(), 0.125);
        ASSERT_EQ(command.Undo(), S_OK);
        EXPECT_EQ((holder.*d.read)(), before);
    }
    struct Text {
        MemberBit bit;
        std::u16string (H::*read)() const;
    };
    const Text texts[] = {{po::Manufacturer, &H::GetManufacturer},
                          {po::Name, &H::GetName},
                          {po::MeasureProtocol, &H::GetMeasureProtocol},
                          {po::URL, &H::GetURL}};
    for (const Text& t : texts) {
        SCOPED_TRACE(t.bit);
        const std::u16string before = (holder.*t.read)();
        CCmdForStringPhotometricObj command;
        command.InitCommand(&holder, u"new", static_cast<LONG>(t.bit), 1000);
        ASSERT_EQ(command.Do(), S_OK);
        EXPECT_EQ((holder.*t.read)(), u"new");
        ASSERT_EQ(command.Undo(), S_OK);
        EXPECT_EQ((holder.*t.read)(), before);
    }
    CCmdForLongPhotometricObj symmetry;
    // Symmetry goes from the model's 1 to 4, and Undo brings back 1.
    symmetry.InitCommand(&holder, 4, static_cast<LONG>(po::Symmetry), 1000);
    ASSERT_EQ(symmetry.Do(), S_OK);
    EXPECT_EQ(holder.GetSymmetry(), 4);
    ASSERT_EQ(symmetry.Undo(), S_OK);
    EXPECT_EQ(holder.GetSymmetry(), 1);
    // The three kinds are told apart by their names.
    EXPECT_EQ(CCmdForStringPhotometricObj().GetCommandClassName(), u"CCmdForStringPhotometricObj");
    EXPECT_EQ(symmetry.GetCommandClassName(), u"CCmdForLongPhotometricObj");
    EXPECT_EQ(CCmdForDoublePhotometricObj().GetCommandClassName(), u"CCmdForDoublePhotometricObj");
}

// ---- the pages over a product that refuses ----

class PhotometricPagesTest : public EditorTest {
protected:
    // The product opened over a hook; the light-emitting object selected.
    luminaire::testing::Hook* OpenHooked(const luminaire::ProductModel& model = ValidProduct())
    {
        // EXPECT rather than ASSERT, because this helper returns a value; it returns nullptr when
        // the document is not hooked, and callers assert on that.
        Start();
        UseHookedDocuments();
        auto* doc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("leo.tyx", model)));
        EXPECT_NE(doc, nullptr);
        EXPECT_TRUE(Select(LeoEntry()));
        // Selecting the light-emitting entry makes its first page, Geometry, the active page.
        return doc ? doc->hook : nullptr;
    }
    std::u16string Shown(int id)
    {
        // An empty string also comes back when no page is active.
        std::u16string text;
        if (ActivePage()) ActivePage()->GetDlgItemText(id, text);
        return text;
    }
    int FocusedInPage() { return ui::testing::FocusedControlId(ActivePage()); }
};

TEST_F(PhotometricPagesTest, ARefusedGeometryEditIsToldAndTheStoredValueShown)
{
    luminaire::testing::Hook* hook = OpenHooked();
    ASSERT_NE(hook, nullptr);
    ASSERT_NE(dynamic_cast<CTYXPropPageLightEmittingObjGeometry*>(ActivePage()), nullptr);
    struct Refusal {
        const char* method;
        std::function<void()> edit;
        int control;
        const char16_t* shown;
    };
    // Each row names the method made to fail, the user action, the field it targets and the stored
    // text the field must show again.
    const Refusal refusals[] = {
        {"LightEmittingObj.put_Name", [&] { ui::testing::TypeInto(ActivePage(), IDC_LEOG_NAME, u"x"); },
         IDC_LEOG_NAME, u"main"},
        {"LightEmittingObj.put_ID", [&] { ui::testing::TypeInto(ActivePage(), IDC_LEOG_ID, u"5"); }, IDC_LEOG_ID,
         u"0"},
        {"LightEmittingObj.put_HeightC0",
         [&] {
             // The height and size edits press Tab after typing; the name and ID edits do not.
             ui::testing::TypeInto(ActivePage(), IDC_LEOG_HEIGHT_C0, u"2");
             ui::testing::PressTab(ActivePage());
         },
         IDC_LEOG_HEIGHT_C0, u"0"},
        {"LightEmittingObj.put_Size",
         [&] {
             ui::testing::TypeInto(ActivePage(), IDC_LEOG_SIZE_Y, u"2");
             ui::testing::PressTab(ActivePage());
         },
         IDC_LEOG_SIZE_Y, u"0.25"},
    };
    // Kept to prove that no refused edit reached the object.
    const luminaire::ProductModel before = ModelOf(Doc());
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.method);
        // Clearing the hooks first makes only this row's method fail.
        hook->ClearHooks();
        hook->FailMethod(r.method, E_FAIL);
        const std::size_t told = prompts.MessageBoxes().size();
        // The expected error box is answered with OK before the edit raises it.
        prompts.AnswerMessageBox(IDOK);
        r.edit();
        // Exactly one box per refusal, neither none nor two.
        ASSERT_EQ(prompts.MessageBoxes().size(), told + 1);
        EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: TYX does not accept");
        EXPECT_EQ(Shown(r.control), r.shown);
        // A refused edit leaves no undo step.
        EXPECT_EQ(UndoSteps(), 0u);
    }
    hook->ClearHooks();
    EXPECT_EQ(ModelOf(Doc()), before);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometricPagesTest, TheGeometryPageShowsTheEmergencyFlagAndMergesTheNameKeystrokes)
{
    // A fixed, test-controlled tick count makes the timing of keystroke merging deterministic.
    ScopedTickCount clock(10000);
    luminaire::ProductModel model = ValidProduct();
    luminaire::LightEmittingObjModel backup = Leo(u"backup");
    backup.isEmergency = 1;
    backup.shape2D = 2;
    // The emergency object is a second light-emitting object, flagged as emergency and with shape
    // 2.
    model.dataItems[0].emergency = {backup};
    Start({Tyx("leo.tyx", model)});
    CTYXViewHolderDataItem* item = DataItemEntry();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->EmergencyLightEmittingObjViews().size(), 1u);
    CTYXViewHolder* entry = item->EmergencyLightEmittingObjViews()[0].get();
    ASSERT_TRUE(Select(entry));
    auto* page = dynamic_cast<CTYXPropPageLightEmittingObjGeometry*>(ActivePage());
    ASSERT_NE(page, nullptr);
    CTYXHolderLightEmittingObj* holder = page->GetLightEmittingObjHolder();
    auto* box = dynamic_cast<CButton*>(page->GetDlgItem(IDC_LEOG_IS_EMERGENCY));
    auto* shape = dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_LEOG_SHAPE2D));
    ASSERT_TRUE(box && shape);
    // The flag is shown only: a click leaves it checked, and no step.
    EXPECT_EQ(box->GetCheck(), BST_CHECKED);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LEOG_IS_EMERGENCY));
    EXPECT_EQ(box->GetCheck(), BST_CHECKED);
    EXPECT_EQ(UndoSteps(), 0u);
    // Shape 2 selects combo item 2, shown as "circle".
    EXPECT_EQ(shape->GetCurSel(), 2);
    EXPECT_EQ(Shown(IDC_LEOG_SHAPE2D), u"circle");

    // Quick keystrokes are one step; undo brings the name back whole.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LEOG_NAME, u"abc"));
    EXPECT_EQ(holder->GetName(), u"abc");
    // Three keystrokes in "abc", with no time passing, make a single undo step.
    EXPECT_EQ(UndoSteps(), 1u);
    // Time moves on before the shape choice, which adds a second step.
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_LEOG_SHAPE2D, 1));
    EXPECT_EQ(holder->GetShape2D(), 1);
    EXPECT_EQ(UndoSteps(), 2u);
    // The first undo takes back the shape, shows it and focuses its combo.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(shape->GetCurSel(), 2);
    EXPECT_EQ(FocusedInPage(), IDC_LEOG_SHAPE2D);
    // The second undo restores the whole name at once and focuses the name field.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetName(), u"backup");
    EXPECT_EQ(Shown(IDC_LEOG_NAME), u"backup");
    EXPECT_EQ(FocusedInPage(), IDC_LEOG_NAME);
    // Redo brings back the merged name in one step.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetName(), u"abc");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometricPagesTest, TheGeneralPageShowsWhatTheObjectGivesAndEmptyAnglesWithoutIt)
{
    luminaire::ProductModel model = ValidProduct();
    luminaire::PhotometricObjModel& p = *model.dataItems[0].lightEmitting[0].photometric;
    p.symmetry = 3;
    p.eta = 0.8523;
    // Ten direct ratios give ten list box items, the last of them shown as "1.000".
    p.directRatios = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    luminaire::testing::Hook* hook = OpenHooked(model);
    ASSERT_NE(hook, nullptr);
    CTYXViewHolder* entry = LeoEntry()->GetPhotometricObjView();
    ASSERT_TRUE(Select(entry));
    auto* page = dynamic_cast<CTYXPropPagePhotometricObjAllgemein*>(ActivePage());
    ASSERT_NE(page, nullptr);
    // 0.8523 is shown with three decimals, as "0.852".
    EXPECT_EQ(Shown(IDC_PO_ETA), u"0.852");
    EXPECT_EQ(Shown(IDC_PO_NAME), u"dist main");
    auto* symmetry = dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_PO_SYMMETRY));
    ASSERT_NE(symmetry, nullptr);
    EXPECT_EQ(symmetry->GetCount(), 5);
    // With five entries, the selected index equals the symmetry value 3.
    EXPECT_EQ(symmetry->GetCurSel(), 3);
    auto* ratios = dynamic_cast<CListBox*>(page->GetDlgItem(IDC_PO_DIRECT_RATIOS));
    ASSERT_NE(ratios, nullptr);
    ASSERT_EQ(ratios->GetCount(), 10);
    std::u16string text;
    ratios->GetText(9, text);
    EXPECT_EQ(text, u"1.000");
    // 300 cd at gamma 0 in every plane: the maximum and its angles.
    EXPECT_FALSE(Shown(IDC_PO_IMAX).empty());
    EXPECT_FALSE(Shown(IDC_PO_CIMAX).empty());
    // The same manufacturer text again is no change.
    ui::testing::TypeInto(page, IDC_PO_MANUFACTURER, Shown(IDC_PO_MANUFACTURER));
    EXPECT_EQ(UndoSteps(), 0u);

    // An object without the second interface gives no angles of its maximum:
    // the fields stay empty when the page is shown again.
    hook->RefuseInterface(IID_IPhotometricObj2);
    // Selecting another entry and then this one again rebuilds the page without the refused
    // interface.
    ASSERT_TRUE(Select(LeoEntry()));
    ASSERT_TRUE(Select(entry));
    EXPECT_EQ(Shown(IDC_PO_CIMAX), u"");
    EXPECT_EQ(Shown(IDC_PO_GIMAX), u"");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
