// The two pages of a PhotometricObj that only show: the intensity table
// (IValues) and the light distribution diagram (LDC), in the running editor
// as a user opens them; and the intensity table filled from objects whose
// counts and angle lists disagree.
#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/photometric_obj_ivalues.h"
#include "Tools/TYXEditor/pages/photometric_obj_ldc.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjIValues.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjLDC.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/com/taskmem.h"
#include "platform/testing/test_data.h"
#include "platform/ui/dialog.h"

namespace editor_test {
namespace {

// Indices handed to ShowPage for the photometric object's intensity table page and its diagram
// page.
constexpr int kIValuesPage = 1;
constexpr int kLdcPage = 2;

// Counts the header's columns, including the leading angle column, so 24 planes read as 25; a list
// without a header control counts as 0 instead of being dereferenced.
int Columns(CListCtrl& table) { return table.GetHeaderCtrl() ? table.GetHeaderCtrl()->GetItemCount() : 0; }

// A distribution of 24 C planes (every 15 degrees) and 19 gamma angles
// (every 10 degrees), each intensity with more decimals than the table
// shows.
luminaire::ProductModel Product()
{
    // Starts from a valid product and replaces only the distribution of the first data item's
    // first light-emitting object; the at() calls throw if that object is missing.
    luminaire::ProductModel model = ValidProduct();
    luminaire::PhotometricObjModel& p = *model.dataItems.at(0).lightEmitting.at(0).photometric;
    // All three lists are cleared first, so only the grid built below remains.
    p.cAngles.clear();
    p.gammaAngles.clear();
    p.intensities.clear();
    for (int c = 0; c < 24; ++c) p.cAngles.push_back(15.0 * c);
    for (int g = 0; g < 19; ++g) p.gammaAngles.push_back(10.0 * g);
    // Intensities are laid out plane after plane, so plane c's 19 values sit at c*19..c*19+18; for
    // example c=1, g=2 lands at index 21 with 400-40+1+0.12345 = 361.12345.
    for (int c = 0; c < 24; ++c)
        for (int g = 0; g < 19; ++g) p.intensities.push_back(400.0 - 20.0 * g + c + 0.12345);
    return model;
}

class PhotometricPagesTest : public EditorTest {
protected:
    // Returns nullptr when there is no light-emitting entry, so the tests' ASSERT_NE stops them
    // before any dereference.
    template <class Page>
    Page* ShowPage(int index)
    {
        CTYXViewHolderLightEmittingObj* leo = LeoEntry();
        return leo ? EditorTest::ShowPage<Page>(leo->GetPhotometricObjView(), index) : nullptr;
    }
};

TEST_F(PhotometricPagesTest, TheIntensityTableHasAColumnPerCPlaneAndARowPerGammaAngleWithThreeDecimals)
{
    Start({Tyx("lamp.tyx", Product())});
    auto* page = ShowPage<CTYXPropPagePhotometricObjIValues>(kIValuesPage);
    ASSERT_NE(page, nullptr);
    CListCtrl& table = page->GetTable();
    // 24 C planes plus the gamma angle column give 25 columns, and the 19 gamma angles give 19
    // rows.
    ASSERT_EQ(Columns(table), 25);
    ASSERT_EQ(table.GetItemCount(), 19);
    EXPECT_EQ(Heading(table, 0), u"GAngle / CPlane");
    EXPECT_EQ(table.GetColumnWidth(0), 95);
    EXPECT_EQ(Heading(table, 1), u"0.000");
    // The last heading is plane 23 at 15*23 = 345 degrees, so the headings follow cAngles in
    // order.
    EXPECT_EQ(Heading(table, 24), u"345.000");
    EXPECT_TRUE(table.GetExtendedStyle() & LVS_EX_GRIDLINES);
    for (int g = 0; g < 19; ++g) {
        // Column 0 of row g holds gamma angle g, from 0 up to 180 in steps of 10.
        EXPECT_EQ(table.GetItemText(g, 0), ThreeDecimals(10.0 * g));
        for (int c = 0; c < 24; ++c)
            EXPECT_EQ(table.GetItemText(g, c + 1), ThreeDecimals(400.0 - 20.0 * g + c + 0.12345)) << g << " " << c;
    }
    // A click selects a row and edits nothing; the page issued nothing.
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 3, 2));
    // No in-place editor child exists after the click, so the table stays read-only.
    EXPECT_EQ(table.GetDlgItem(CMyTable::kEditorId), nullptr);
    EXPECT_EQ(table.GetNextItem(-1, LVNI_SELECTED), 3);
    // Neither an undo step nor any member or update bit was recorded.
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_EQ(page->GetMemberMask(), 0u);
    EXPECT_EQ(page->GetUpdateMask(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// The frame is wider than high: the diagram is the square of its height,
// centred across it, and the object's picture is drawn inside that square
// only.
TEST_F(PhotometricPagesTest, TheDiagramIsDrawnIntoTheSquareCentredInTheFrame)
{
    Start({Tyx("lamp.tyx", Product())});
    auto* page = ShowPage<CTYXPropPagePhotometricObjLVK>(kLdcPage);
    ASSERT_NE(page, nullptr);
    // Without a picture the square would stay empty and the pixel counts below would prove
    // nothing.
    ASSERT_NE(page->GetPicture(), nullptr);
    CRect frame;
    page->GetDlgItem(IDC_LDC_FRAME)->GetWindowRect(&frame);
    // The frame is converted to the page's client coordinates so that it can be compared with
    // GetDiagramRect.
    page->ScreenToClient(&frame);
    ASSERT_GT(frame.Width(), frame.Height());
    const CRect square = page->GetDiagramRect();
    EXPECT_EQ(square.Width(), frame.Height());
    EXPECT_EQ(square.Height(), frame.Height());
    EXPECT_EQ(square.top, frame.top);
    // The square is offset by half the spare width; for example, a 300 by 200 frame puts the
    // square 50 to the right of the frame's left edge.
    EXPECT_EQ(square.left - frame.left, (frame.Width() - frame.Height()) / 2);

    const QImage shot = page->GetWidget()->grab().toImage();
    // The background is sampled 5 pixels left of the frame, at mid-height, which is outside
    // anything the page draws into.
    const QColor background = shot.pixelColor(frame.left - 5, frame.top + frame.Height() / 2);
    int inside = 0;
    int outside = 0;
    // The scan stays 2 pixels inside the frame so that the frame's own border does not count as
    // drawing.
    for (int y = frame.top + 2; y < frame.bottom - 2; ++y)
        for (int x = frame.left + 2; x < frame.right - 2; ++x) {
            const bool differs = shot.pixelColor(x, y) != background;
            // Only x decides inside or outside, because the square spans the frame's full height.
            if (x >= square.left && x < square.right)
                inside += differs ? 1 : 0;
            else
                outside += differs ? 1 : 0;
        }
    // More than 500 changed pixels inside shows that a picture was drawn, and none outside shows
    // it was clipped to the square.
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometricPagesTest, WithoutAPictureTheFrameStaysEmpty)
{
    Start();
    // Hooked documents let the test make single methods of the opened object fail.
    UseHookedDocuments();
    auto* doc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("lamp.tyx", Product())));
    ASSERT_NE(doc, nullptr);
    // With GetLDCPicture failing, the page is left with no picture to draw.
    doc->hook->FailMethod("GetLDCPicture", E_FAIL);
    auto* page = ShowPage<CTYXPropPagePhotometricObjLVK>(kLdcPage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPicture(), nullptr);
    const CRect square = page->GetDiagramRect();
    const QImage shot = page->GetWidget()->grab().toImage();
    // Here the background is sampled just inside the square's corner, since nothing may be drawn
    // anywhere in it.
    const QColor background = shot.pixelColor(square.left + 5, square.top + 5);
    int drawn = 0;
    for (int y = square.top + 2; y < square.bottom - 2; ++y)
        for (int x = square.left + 2; x < square.right - 2; ++x) drawn += shot.pixelColor(x, y) != background ? 1 : 0;
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometricPagesTest, AFailingAngleQueryLeavesItsPartOfTheTableEmpty)
{
    Start();
    UseHookedDocuments();
    auto* doc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("lamp.tyx", Product())));
    ASSERT_NE(doc, nullptr);
    // Only the C angle query fails; the gamma angles and the intensities are still handed out.
    doc->hook->FailMethod("PhotometricObj.get_CAngles", E_FAIL);
    auto* page = ShowPage<CTYXPropPagePhotometricObjIValues>(kIValuesPage);
    ASSERT_NE(page, nullptr);
    // Without C angles only the gamma angle column is built, yet the 19 rows still follow the
    // gamma angles, the last of them 10*18 = 180.
    EXPECT_EQ(Columns(page->GetTable()), 1);
    EXPECT_EQ(page->GetTable().GetItemCount(), 19);
    EXPECT_EQ(page->GetTable().GetItemText(18, 0), u"180.000");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Replacing the distribution from an Eulumdat file rebuilds both pages on
// the new object; undo brings the old object's table back.
TEST_F(PhotometricPagesTest, ReplacingTheDistributionShowsTheNewObjectsTableAndPicture)
{
    Start({Tyx("lamp.tyx", Product())});
    auto* page = ShowPage<CTYXPropPagePhotometricObjIValues>(kIValuesPage);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(Columns(page->GetTable()), 25);
    // The replacement distribution is read from a test Eulumdat file.
    const std::u16string ldt = Utf8ToUtf16(tyx::testing::TestData("ldt/no_symmetry.ldt"));
    // The light-emitting entry is clicked first so that the add command applies to it.
    ASSERT_TRUE(ClickEntry(LeoEntry()));
    // The file dialog the command opens is answered in advance with the test file.
    prompts.AnswerFileDialog(Chosen(ldt));
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    const luminaire::PhotometricObjModel replaced = *ModelOf(Doc()).dataItems[0].lightEmitting[0].photometric;
    // The new object must have other than 19 gamma angles; otherwise an unchanged table would pass
    // the checks below.
    ASSERT_NE(replaced.gammaAngles.size(), 19u);

    // The entry opens on the page it showed last.
    page = ShowPage<CTYXPropPagePhotometricObjIValues>(kIValuesPage);
    ASSERT_NE(page, nullptr);
    // The page must be bound to the new object's holder, not to the one it was first built on.
    EXPECT_EQ(page->GetPhotometricObjHolder(), LeoEntry()->GetPhotometricObjView()->GetHolder());
    EXPECT_EQ(Columns(page->GetTable()), static_cast<int>(replaced.cAngles.size()) + 1);
    EXPECT_EQ(page->GetTable().GetItemCount(), static_cast<int>(replaced.gammaAngles.size()));
    auto* ldc = ShowPage<CTYXPropPagePhotometricObjLVK>(kLdcPage);
    ASSERT_NE(ldc, nullptr);
    EXPECT_NE(ldc->GetPicture(), nullptr);

    // Undo restores the old object, and the rebuilt page shows its 25 by 19 table again.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    page = ShowPage<CTYXPropPagePhotometricObjIValues>(kIValuesPage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Columns(page->GetTable()), 25);
    EXPECT_EQ(page->GetTable().GetItemCount(), 19);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- objects whose counts and angle lists disagree ----

template <class... T> void Ignore(const T&...) {}
// Defines an override that swallows its arguments and returns E_NOTIMPL; args is a parenthesised
// list, so "Ignore args;" becomes a call on them.
#define FAKE_STUB_(name, params, args) \
    HRESULT name params override       \
    {                                  \
        Ignore args;                   \
        return E_NOTIMPL;              \
    }

// Gives every IDispatch method, and each method that TYX_PHOTOMETRICOBJ_METHODS lists, an
// E_NOTIMPL body, so a fake needs to override only what the table reads.
class PhotometricStubs : public IPhotometricObj {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    TYX_PHOTOMETRICOBJ_METHODS(FAKE_STUB_)
};

// Hands out exactly the arrays it is given (in task memory of their size,
// so that the sanitizer sees any read past them) with counts of its own.
class FakeDistribution final : public PhotometricStubs {
public:
    std::vector<double> cAngles, gammaAngles, intensities;
    // The counts reported with the intensities are independent of the intensities vector's length,
    // which lets each case make them disagree.
    LONG planes = 0, gammas = 0;

    // Answers IUnknown, IDispatch and IPhotometricObj with this object, and anything else with
    // E_NOINTERFACE and a null result.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IPhotometricObj) return E_NOINTERFACE;
        *out = static_cast<IPhotometricObj*>(this);
        return S_OK;
    }
    // No reference counting takes place; the fake lives as long as its stack object in the test
    // loop.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT get_CAngles(LONG* count, DOUBLE** values) override { return Out(cAngles, count, values); }
    HRESULT get_GammaAngles(LONG* count, DOUBLE** values) override { return Out(gammaAngles, count, values); }
    // The count Out derives from the vector is dropped; the caller gets planes and gammas instead.
    HRESULT get_Intensities(LONG* cCount, LONG* gammaCount, DOUBLE** values) override
    {
        LONG n = 0;
        const HRESULT hr = Out(intensities, &n, values);
        *cCount = planes;
        *gammaCount = gammas;
        return hr;
    }

private:
    // Reports the vector's size and copies it into task memory of exactly that size; an empty
    // vector yields a null pointer and E_FAIL.
    static HRESULT Out(const std::vector<double>& v, LONG* count, DOUBLE** values)
    {
        *count = static_cast<LONG>(v.size());
        *values = nullptr;
        if (v.empty()) return E_FAIL;
        *values = static_cast<DOUBLE*>(CoTaskMemAlloc(v.size() * sizeof(double)));
        std::memcpy(*values, v.data(), v.size() * sizeof(double));
        return S_OK;
    }
};

TEST(IntensityTable, CountsThatDisagreeWithTheAngleListsNeverReadPastTheValues)
{
    // Widgets need an application object to exist before the dialog is created.
    ui::testing::EnsureApplication();
    struct Case {
        const char* what;
        int cAngles, gammaAngles;  // the lists' lengths
        LONG planes, gammas;       // the counts given with the intensities
        int values;                // how many intensities are handed out
        // The first filledRows rows and the first filledColumns columns of intensity cells hold
        // values; every other cell stays empty.
        int filledRows, filledColumns;
    };
    // Example: "fewer planes than C angles" hands out 8 values, that is 2 planes of 4 gammas, so
    // only the first 2 of the 3 columns get values; with negative counts, or no intensities at
    // all, nothing is filled.
    const Case cases[] = {
        {"all agree", 3, 4, 3, 4, 12, 4, 3},
        {"more planes than C angles", 2, 4, 3, 4, 12, 4, 2},
        {"more gammas than gamma angles", 3, 2, 3, 4, 12, 2, 3},
        {"fewer planes than C angles", 3, 4, 2, 4, 8, 4, 2},
        {"fewer gammas than gamma angles", 3, 4, 3, 2, 6, 2, 3},
        {"negative counts", 3, 4, -3, -4, 12, 0, 0},
        {"no intensities", 3, 4, 3, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDistribution fake;
        for (int i = 0; i < c.cAngles; ++i) fake.cAngles.push_back(10.0 * i);
        for (int j = 0; j < c.gammaAngles; ++j) fake.gammaAngles.push_back(5.0 * j);
        for (int v = 0; v < c.values; ++v) fake.intensities.push_back(100.0 + v);
        fake.planes = c.planes;
        fake.gammas = c.gammas;

        // A real dialog built from the page's own template hosts the table, so FillTable runs on
        // the control it uses in the editor.
        CWnd host;
        host.AttachWidget(new QWidget, true);
        CDialog dialog(IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES);
        ASSERT_TRUE(dialog.Create(IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES, &host));
        CMyTable table;
        ASSERT_TRUE(ui::SubclassDlgItem(table, IDC_IVALUES_TABLE, &dialog));
        // FillTable is static and takes the fake directly, with no document or holder involved.
        CTYXPropPagePhotometricObjIValues::FillTable(table, &fake);

        EXPECT_EQ(Columns(table), c.cAngles + 1);
        // Columns and rows always follow the angle lists, whatever counts come with the
        // intensities.
        EXPECT_EQ(table.GetItemCount(), c.gammaAngles);
        for (int j = 0; j < c.gammaAngles; ++j)
            for (int k = 0; k < c.cAngles; ++k) {
                const bool filled = j < c.filledRows && k < c.filledColumns;
                EXPECT_EQ(table.GetItemText(j, k + 1),
                          filled ? ThreeDecimals(100.0 + j + k * c.gammas) : std::u16string())
                    << j << " " << k;
            }
        // Each case tears down its own windows and drains pending events before the next one
        // builds new ones.
        dialog.DestroyWindow();
        host.DestroyWindow();
        ui::testing::ProcessEvents();
    }
}

}  // namespace
}  // namespace editor_test
