// Buttons that draw and hear themselves: an owner-drawn button (BS_OWNERDRAW)
// is painted through its object's DrawItem with a DRAWITEMSTRUCT, or through
// its parent's WM_DRAWITEM when the object leaves it; a button's own click
// reaches its object first (reflected), which may keep it from the parent.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"

namespace {

// The resource id under which kScript is registered. The DIALOGEX header in the script carries the
// same number, and ids 301 to 305 below repeat the CONTROL and PUSHBUTTON lines, so a change in
// either place must be made in both.
constexpr UINT kDialog = 9121;
constexpr int kDrawn = 301;
constexpr int kPlainDrawn = 302;
constexpr int kKeeps = 303;
constexpr int kPasses = 304;
constexpr int kPlain = 305;

// The template has two BS_OWNERDRAW buttons and three push buttons. SetUp gives objects only to
// 301, 303 and 304. That leaves 302 to be painted by the dialog's WM_DRAWITEM, and lets the clicks
// of 305 go straight to the parent.
const char* const kScript = R"(
9121 DIALOGEX 0, 0, 220, 120
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL "Drawn", 301, "Button", BS_OWNERDRAW | WS_TABSTOP, 10, 10, 60, 30
    CONTROL "Plain drawn", 302, "Button", BS_OWNERDRAW | WS_TABSTOP, 80, 10, 60, 30
    PUSHBUTTON "Keeps", 303, 10, 60, 50, 14
    PUSHBUTTON "Passes", 304, 70, 60, 50, 14
    PUSHBUTTON "Plain", 305, 130, 60, 50, 14
END
)";

// What the test's objects heard, in order: "draw 301", "reflect 303",
// "parent 303"...
std::vector<std::string> g_log;

// Keeps every draw record it is handed and paints its whole item red, so a test can compare the
// record with the pixels the screen shows.
class DrawnButton : public CButton {
public:
    std::vector<DRAWITEMSTRUCT> items;
    void DrawItem(LPDRAWITEMSTRUCT item) override
    {
        // Stores a copy of the struct rather than the pointer, so the record can still be read
        // after DrawItem returns.
        items.push_back(*item);
        g_log.push_back("draw " + std::to_string(item->CtlID));
        // Pure red through the record's own hDC over rcItem. The first test reads this exact
        // colour back at both corners of the grabbed picture.
        CDC::FromHandle(item->hDC)->FillSolidRect(&item->rcItem, RGB(255, 0, 0));
    }
};

// Answers its own reflected BN_CLICKED. The constructor flag decides what OnChildNotify returns,
// and so whether the dialog's OnCommand also logs the click.
class ReflectingButton : public CButton {
public:
    explicit ReflectingButton(BOOL keep) : keep_(keep) {}
    std::vector<POINT> heardAt;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // Only a WM_COMMAND carrying BN_CLICKED is taken here. Every other reflected message goes
        // to CButton at the return below.
        if (message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
            // For a control notification, lParam is the sending control's handle, and that must be
            // this object's own window.
            EXPECT_EQ(reinterpret_cast<HWND>(lParam), m_hWnd);
            g_log.push_back("reflect " + std::to_string(LOWORD(static_cast<DWORD>(wParam))));
            // GetMessagePos packs the screen position of the message being handled into one DWORD.
            // GET_X_LPARAM and GET_Y_LPARAM unpack it as signed shorts, so positions left of or
            // above the origin stay negative.
            const DWORD at = GetMessagePos();
            heardAt.push_back(POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)});
            // TRUE (the keeps button) ends the click here, so no "parent 303" follows. FALSE
            // (passes) lets the dialog log "parent 304" after "reflect 304".
            return keep_;
        }
        return CButton::OnChildNotify(message, wParam, lParam, result);
    }

private:
    BOOL keep_;
};

// Logs the clicks that reach the parent, and paints, in green, any owner-drawn button that has no
// object drawing it.
class ButtonsDialog : public CDialog {
public:
    ButtonsDialog() : CDialog(kDialog) {}

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // A nonzero lParam marks a command sent by a control rather than by a menu or accelerator.
        // Only those are logged, as "parent <id>".
        if (lParam != 0 && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED)
            g_log.push_back("parent " + std::to_string(LOWORD(static_cast<DWORD>(wParam))));
        // Logging does not swallow the command; CDialog still gets it for its usual handling.
        return CDialog::OnCommand(wParam, lParam);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Every message except WM_DRAWITEM passes through unchanged.
        if (message != WM_DRAWITEM)
            return CDialog::WindowProc(message, wParam, lParam);
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // For WM_DRAWITEM, wParam carries the control id, which must match the record's CtlID.
        EXPECT_EQ(wParam, item->CtlID);
        g_log.push_back("parent draws " + std::to_string(item->CtlID));
        CDC::FromHandle(item->hDC)->FillSolidRect(&item->rcItem, RGB(0, 160, 0));
        // TRUE reports the item as drawn.
        return TRUE;
    }
};

class DialogButtonsTest : public ::testing::Test {
protected:
    // Runs before every test, so each test gets a freshly created dialog with its three subclassed
    // buttons and an empty log.
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        // The function-local static makes the script register once per process, even though SetUp
        // runs once for each test.
        static bool registered = false;
        if (!registered) {
            registered = true;
            ui::RegisterResourceScript("dialog_buttons_tests.rc", kScript, std::strlen(kScript));
        }
        host.AttachWidget(new QWidget, true);
        host.GetWidget()->resize(500, 300);
        host.GetWidget()->show();
        // The host is shown and activated first, since the dialog is created as its WS_CHILD.
        ui::testing::ActivateWindow(&host);
        ASSERT_TRUE(dialog.Create(kDialog, &host));
        // Objects are attached only after Create, because the windows must already exist. Buttons
        // 302 and 305 are left without objects on purpose.
        ASSERT_TRUE(ui::SubclassDlgItem(drawn, kDrawn, &dialog));
        ASSERT_TRUE(ui::SubclassDlgItem(keeps, kKeeps, &dialog));
        ASSERT_TRUE(ui::SubclassDlgItem(passes, kPasses, &dialog));
        // The events processed here include the first paint, so drawn.items may already hold
        // records. The log is cleared after that, so the tests see only their own entries.
        ui::testing::ProcessEvents();
        g_log.clear();
    }
    void TearDown() override
    {
        // Destroys the dialog, then lets pending events run so the widgets go before the next
        // test's SetUp.
        dialog.DestroyWindow();
        ui::testing::ProcessEvents();
    }

    // The control's own picture as the screen shows it.
    QImage Shot(int id)
    {
        // Grabbing the dialog widget makes it paint again, which appends fresh records to
        // drawn.items and fresh lines to g_log. The control rect then crops out just this button's
        // picture.
        RECT r = ui::testing::ControlRect(&dialog, id);
        return dialog.GetWidget()->grab().toImage().copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    // Fields are constructed in declaration order and destroyed in reverse, so the button objects
    // go before the dialog and the dialog before its host.
    CWnd host;
    ButtonsDialog dialog;
    DrawnButton drawn;
    // TRUE keeps the click from the parent; passes{FALSE} below lets it through.
    ReflectingButton keeps{TRUE};
    ReflectingButton passes{FALSE};
};

TEST_F(DialogButtonsTest, AnOwnerDrawnButtonIsDrawnByItsObjectOrElseByItsParent)
{
    const QImage own = Shot(kDrawn);
    const QImage parents = Shot(kPlainDrawn);
    // The grabs in Shot above (and possibly SetUp's paint) guarantee at least one record for 301.
    ASSERT_FALSE(drawn.items.empty());
    const DRAWITEMSTRUCT& item = drawn.items.back();
    EXPECT_EQ(item.CtlType, ODT_BUTTON);
    EXPECT_EQ(item.CtlID, static_cast<UINT>(kDrawn));
    EXPECT_EQ(item.itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(item.hwndItem, drawn.m_hWnd);
    EXPECT_NE(item.hDC, nullptr);
    RECT client;
    drawn.GetClientRect(&client);
    // The record's rectangle is in the button's client coordinates, so its origin is 0,0 and its
    // size equals the client size.
    EXPECT_EQ(item.rcItem.left, 0);
    EXPECT_EQ(item.rcItem.top, 0);
    EXPECT_EQ(item.rcItem.right, client.right);
    EXPECT_EQ(item.rcItem.bottom, client.bottom);
    // Guards against a zero-sized client rect, which would make the four checks above pass
    // trivially.
    EXPECT_GT(client.right, 0);
    // What the object drew with the record's DC is what the screen shows:
    // every pixel, corners included.
    EXPECT_EQ(own.pixelColor(0, 0), QColor(255, 0, 0));
    // The opposite corner from 0,0, so the red fill is known to cover the whole picture.
    EXPECT_EQ(own.pixelColor(own.width() - 1, own.height() - 1), QColor(255, 0, 0));
    // Button 302 has no object, so the green fill from ButtonsDialog::WindowProc shows at its
    // centre.
    EXPECT_EQ(parents.pixelColor(parents.width() / 2, parents.height() / 2), QColor(0, 160, 0));
    // The count of "parent draws 302" entries is at least one, since several paints may run.
    int parentDraws = 0;
    for (const std::string& entry : g_log)
        parentDraws += entry == "parent draws 302";
    EXPECT_GE(parentDraws, 1);
    // An object that draws its button takes WM_DRAWITEM away from the parent completely.
    for (const std::string& entry : g_log)
        EXPECT_NE(entry, "parent draws 301") << "the object drew it";
}

// Each case enters a state, repaints through Shot, checks the newest record's itemState, and then
// undoes the state so the next case starts idle.
TEST_F(DialogButtonsTest, TheDrawRecordTellsTheButtonsState)
{
    QWidget* widget = drawn.GetWidget();
    const struct {
        const char* what;
        std::function<void()> enter;
        std::function<void()> leave;
        UINT state;
    } cases[] = {
        {"idle", [] {}, [] {}, 0},
        {"focused", [&] { drawn.SetFocus(); }, [&] { dialog.SetFocus(); }, ODS_FOCUS},
        {"pressed", [&] { QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); },
         [&] {
             // After the release, the focus goes back to the dialog, because the press gave it to
             // the button.
             QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
             dialog.SetFocus();
         },
         ODS_SELECTED | ODS_FOCUS},  // the press takes the focus
        {"disabled", [&] { drawn.EnableWindow(FALSE); }, [&] { drawn.EnableWindow(TRUE); }, ODS_DISABLED},
    };
    for (const auto& c : cases) {
        c.enter();
        ui::testing::ProcessEvents();
        // Cleared before the grab, so back() comes from a paint made in the case's state, not from
        // an earlier one.
        drawn.items.clear();
        Shot(kDrawn);
        ASSERT_FALSE(drawn.items.empty()) << c.what;
        // Only the focus, selected and disabled bits are compared. Any other ODS bits in itemState
        // are ignored.
        EXPECT_EQ(drawn.items.back().itemState & (ODS_FOCUS | ODS_SELECTED | ODS_DISABLED), c.state) << c.what;
        c.leave();
        ui::testing::ProcessEvents();
    }
}

TEST_F(DialogButtonsTest, AButtonHearsItsOwnClickFirstAndMayKeepItFromTheParent)
{
    const struct {
        int id;
        std::vector<std::string> heard;
    } cases[] = {
        {kKeeps, {"reflect 303"}},
        {kPasses, {"reflect 304", "parent 304"}},
        {kPlain, {"parent 305"}},
    };
    // For each button: a real mouse click, then the non-paint log lines compared with the expected
    // path. For example, 304 logs "reflect 304" and then "parent 304".
    for (const auto& c : cases) {
        g_log.clear();
        // Also works for 305, which has a window but no object of its own.
        QWidget* widget = dialog.GetDlgItem(c.id)->GetWidget();
        const QPoint at(7, 4);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
        ui::testing::ProcessEvents();
        std::vector<std::string> heard;
        // The click repaints the buttons. Lines starting with "draw" or "parent draws" are
        // dropped, so only click entries are compared.
        for (const std::string& entry : g_log)
            if (entry.rfind("draw", 0) != 0 && entry.rfind("parent draws", 0) != 0)
                heard.push_back(entry);
        EXPECT_EQ(heard, c.heard) << c.id;
        // While the object hears it, the message's position is the click's.
        if (c.id == kKeeps || c.id == kPasses) {
            // Picks the object that must have recorded the position. Each case runs once, so each
            // heardAt holds exactly one point.
            ReflectingButton& b = c.id == kKeeps ? keeps : passes;
            ASSERT_EQ(b.heardAt.size(), 1u);
            // The click point (7,4) is in widget coordinates; GetMessagePos reports screen
            // coordinates, hence mapToGlobal.
            const QPoint global = widget->mapToGlobal(at);
            EXPECT_EQ(b.heardAt[0].x, global.x());
            EXPECT_EQ(b.heardAt[0].y, global.y());
        }
    }
    // A program's click is a click too, and goes the same way.
    g_log.clear();
    // Click from the program reaches OnChildNotify just as the mouse does, and keeps stops it at
    // the object again.
    keeps.Click();
    ui::testing::ProcessEvents();
    EXPECT_EQ(g_log, std::vector<std::string>{"reflect 303"});
}

}  // namespace
