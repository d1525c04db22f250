// The real editor started in the test program, as its main starts it: the
// application object with a command line, on a desktop of 1280 x 1024, with
// every prompt scripted. Products are written as TYX files into a temporary
// folder; the windows of the running editor are reached as a user sees them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "Tools/TYXEditor/shell/tests/sample_products.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "luminaire/eulumdat.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/objidl.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "platform/win/number_text.h"
#include "platform/win/text.h"

namespace editor_test {

using editor_samples::Chosen;
using editor_samples::Leo;
using editor_samples::ModelOf;
using editor_samples::WriteTyx;

// A product without findings whose DataItem has an article id.
inline luminaire::ProductModel ValidProduct()
{
    luminaire::ProductModel m = editor_samples::ValidProduct();
    m.dataItems[0].articleID = 815;
    return m;
}

// A product whose light-emitting object's maintenance table has a row read
// from a file with four decimals in its interval.
inline luminaire::ProductModel MaintenanceProduct()
{
    luminaire::ProductModel model = ValidProduct();
    luminaire::LightEmittingObjModel& leo = model.dataItems.at(0).lightEmitting.at(0);
    leo.maintenanceIntervals = std::vector<double>{1000.1234, 2000};
    leo.maintenanceFactors = {std::vector<double>{0.9, 0.8}, std::vector<double>{0.85, 0.75},
                              std::vector<double>{0.8, 0.7}, std::vector<double>{0.7, 0.6}};
    return model;
}

// What a light-emitting object, or its distribution alone, read from the
// Eulumdat file holds.
inline luminaire::LightEmittingObjModel LeoFromEulumdat(const std::u16string& path)
{
    std::string bytes;
    EXPECT_EQ(luminaire::ReadFileBytes(path, bytes, 1 << 20), S_OK);
    luminaire::LightEmittingObjModel leo;
    EXPECT_EQ(luminaire::ReadEulumdatLightEmitting(bytes, leo), S_OK);
    return leo;
}

inline luminaire::PhotometricObjModel PhotometryFromEulumdat(const std::u16string& path)
{
    std::string bytes;
    EXPECT_EQ(luminaire::ReadFileBytes(path, bytes, 1 << 20), S_OK);
    luminaire::PhotometricObjModel photometric;
    EXPECT_EQ(luminaire::ReadEulumdatPhotometry(bytes, photometric), S_OK);
    return photometric;
}

// A number as the table pages show it.
inline std::u16string ThreeDecimals(double v) { return FixedText16(v, 3); }

// The heading of a table's column.
inline std::u16string Heading(CListCtrl& table, int column)
{
    char16_t text[64] = {};
    LVCOLUMNW info;
    info.mask = LVCF_TEXT;
    info.pszText = text;
    info.cchTextMax = 64;
    return table.GetColumn(column, &info) ? std::u16string(text) : u"<none>";
}

// The text a control of a page shows.
inline std::u16string ControlText(CWnd* page, int id)
{
    CWnd* control = page ? page->GetDlgItem(id) : nullptr;
    return control ? control->GetWindowText() : u"<no control>";
}

// The editor's document over a product wrapped in a test hook, for the
// cases where the luminaire objects must refuse or fail: a test puts it into
// the tree template (UseHookedDocuments) and then opens its files. The hooks
// live until the end of the test program, longer than any document whose
// holders point at their wrappers.
inline std::vector<std::unique_ptr<luminaire::testing::Hook>> g_documentHooks;

class HookedEditorDoc : public CTYXEditorDoc {
    DECLARE_DYNCREATE(HookedEditorDoc)
public:
    luminaire::testing::Hook* hook = nullptr;

protected:
    HookedEditorDoc() = default;
    HRESULT CreateProductObject(IProduct** product) override
    {
        ComPtr<IProduct> real;
        const HRESULT hr = CTYXEditorDoc::CreateProductObject(real.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        g_documentHooks.push_back(std::make_unique<luminaire::testing::Hook>(real));
        hook = g_documentHooks.back().get();
        *product = hook->Get<IProduct>().Detach();
        return *product ? S_OK : E_NOINTERFACE;
    }
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        ui::SetDesktopRect(RECT{0, 0, 1280, 1024});
    }
    void TearDown() override
    {
        if (app) app->ExitInstance();
        app.reset();
        ui::testing::ProcessEvents();
        ui::SetDesktopRect(std::nullopt);
        ui::testing::ResetPopups();
    }

    // Starts the editor with its command line.
    void Start(std::vector<std::u16string> args = {})
    {
        app = std::make_unique<CTYXEditorApp>();
        app->SetCommandLine(std::move(args));
        ASSERT_TRUE(app->InitApplication());
        ASSERT_TRUE(app->InitInstance());
        ui::testing::ProcessEvents();
    }
    // Starts the editor and answers whether its start-up succeeded (a start
    // whose command line fails ends the program).
    BOOL TryStart(std::vector<std::u16string> args)
    {
        app = std::make_unique<CTYXEditorApp>();
        app->SetCommandLine(std::move(args));
        if (!app->InitApplication()) return FALSE;
        const BOOL started = app->InitInstance();
        ui::testing::ProcessEvents();
        return started;
    }
    // Documents opened from now on wrap their products in a test hook.
    void UseHookedDocuments() { app->GetTreeTemplate()->m_pDocClass = RUNTIME_CLASS(HookedEditorDoc); }
    // Opens a file as File Open does; the new frame is the active one.
    CTYXEditorDoc* Open(const std::u16string& path)
    {
        auto* doc = dynamic_cast<CTYXEditorDoc*>(app->OpenDocumentFile(path.c_str()));
        ui::testing::ProcessEvents();
        return doc;
    }
    int OpenDocuments() const
    {
        int count = 0;
        for (CMultiDocTemplate* t : {app->GetTreeTemplate(), app->GetValidateTemplate()})
            if (t) count += static_cast<int>(t->Documents().size());
        return count;
    }
    // A user's click on the entry in the active frame's tree, its parents
    // opened first; the tree has the focus afterwards.
    bool Select(CTYXViewHolder* entry) { return ClickEntry(entry) && Tree()->GetSelectedViewHolder() == entry; }
    // A user's click on a tab of the active frame's sheet.
    bool ChooseTab(int index) { return ui::testing::ChoosePropertyPage(Form()->GetPropertySheet(), index); }
    // The entry clicked (ClickEntry or, with `selected`, Select), then the
    // tab of the page at `index`; null unless that page is a Page.
    template <class Page>
    Page* ShowPage(CTYXViewHolder* entry, int index, bool selected = false)
    {
        if (!(selected ? Select(entry) : ClickEntry(entry)) || !ChooseTab(index)) return nullptr;
        return dynamic_cast<Page*>(ActivePage());
    }
    // The entry selected, then the tab of its first page of class Page.
    template <class Page>
    Page* ShowPage(CTYXViewHolder* entry)
    {
        if (!Select(entry)) return nullptr;
        CPropertySheet* sheet = Form()->GetPropertySheet();
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (dynamic_cast<Page*>(Form()->GetPage(i)) && ui::testing::ChoosePropertyPage(sheet, i))
                return dynamic_cast<Page*>(ActivePage());
        return nullptr;
    }
    // The state of a command as the idle update gives it, also for one that
    // no menu shows.
    bool CommandEnabled(UINT command)
    {
        CCmdUI state;
        state.m_nID = command;
        state.DoUpdate(Main(), TRUE);
        return state.m_bEnabled != FALSE;
    }
    // The entries of the active tree's first DataItem and of its first LEO.
    CTYXViewHolderDataItem* DataItemEntry(std::size_t i = 0) const
    {
        return Root() && i < Root()->DataItemViews().size()
                   ? dynamic_cast<CTYXViewHolderDataItem*>(Root()->DataItemViews()[i].get())
                   : nullptr;
    }
    CTYXViewHolderLightEmittingObj* LeoEntry(std::size_t i = 0, std::size_t dataItem = 0) const
    {
        CTYXViewHolderDataItem* item = DataItemEntry(dataItem);
        return item && i < item->LightEmittingObjViews().size()
                   ? dynamic_cast<CTYXViewHolderLightEmittingObj*>(item->LightEmittingObjViews()[i].get())
                   : nullptr;
    }
    std::size_t UndoSteps() const { return Doc() ? Doc()->GetCommandManager().GetCount() : 0; }
    std::u16string Tyx(const std::string& name, const luminaire::ProductModel& model = ValidProduct())
    {
        const std::u16string path = dir.File(name);
        EXPECT_EQ(WriteTyx(model, path), S_OK) << name;
        return path;
    }

    CMainFrame* Main() const { return app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr; }
    CChildFrame* ActiveFrame() const
    {
        CMainFrame* main = Main();
        return main ? dynamic_cast<CChildFrame*>(main->MDIGetActive()) : nullptr;
    }
    CLeftView* Tree() const
    {
        CChildFrame* frame = ActiveFrame();
        return frame ? frame->GetLeftView() : nullptr;
    }
    CTYXEditorView* Form() const
    {
        CChildFrame* frame = ActiveFrame();
        return frame ? frame->GetEditorView() : nullptr;
    }
    CTYXEditorDoc* Doc() const { return Tree() ? Tree()->GetEditorDocument() : nullptr; }
    CTYXPropertyPage* ActivePage() const
    {
        return Form() ? dynamic_cast<CTYXPropertyPage*>(Form()->GetActivePage()) : nullptr;
    }
    CTYXViewHolderProduct* Root() const { return Tree() ? Tree()->GetRootViewHolder() : nullptr; }

    // A user's click on the entry in the tree, its parents opened first.
    bool ClickEntry(CTYXViewHolder* entry)
    {
        if (!entry || !Tree()) return false;
        CTreeCtrl* tree = &Tree()->GetTreeCtrl();
        std::vector<CTYXViewHolder*> parents;
        for (CTYXViewHolder* p = entry->GetParentViewHolder(); p; p = p->GetParentViewHolder()) parents.push_back(p);
        for (auto it = parents.rbegin(); it != parents.rend(); ++it)
            if (!ui::testing::ExpandTreeItem(tree, (*it)->GetTreeItem())) return false;
        return ui::testing::ClickTreeItem(tree, entry->GetTreeItem());
    }

    bool Click(UINT command) { return ui::testing::ClickMenuCommand(Main(), command); }
    bool Enabled(UINT command) { return ui::testing::MenuCommandState(Main(), command).enabled; }

    ui::testing::TempDir dir;
    ui::ScriptedPrompts prompts;
    std::unique_ptr<CTYXEditorApp> app;
};

}  // namespace editor_test
