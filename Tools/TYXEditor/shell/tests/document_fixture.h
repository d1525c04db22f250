// The editor as its start-up makes it, for the document's tests: the tree
// template (129) with the editor's document, a plain child frame and a view
// that records the hints it hears, and the main frame (128) with the
// toolbar, through which the idle command-state update runs. The prompts
// are scripted. TYX files are made from luminaire models in a temporary
// folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/tests/sample_products.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/objidl.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"

namespace doc_test {

// What the document's products are made with: a failure for the next
// creations, and rules for the hooks the products are wrapped in.
inline HRESULT g_createResult = S_OK;
inline std::function<void(luminaire::testing::Hook&)> g_arrange;
// Hooks outlive the documents whose holders point at their wrappers.
inline std::vector<std::unique_ptr<luminaire::testing::Hook>> g_hooks;

// The editor's document over products wrapped in a test hook.
class HookDoc : public CTYXEditorDoc {
    DECLARE_DYNCREATE(HookDoc)
public:
    luminaire::testing::Hook* hook = nullptr;
    using CTYXEditorDoc::BuildHolders;

protected:
    HookDoc() = default;
    HRESULT CreateProductObject(IProduct** product) override
    {
        if (FAILED(g_createResult)) return g_createResult;
        ComPtr<IProduct> real;
        const HRESULT hr = CTYXEditorDoc::CreateProductObject(real.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        g_hooks.push_back(std::make_unique<luminaire::testing::Hook>(real));
        hook = g_hooks.back().get();
        if (g_arrange) g_arrange(*hook);
        *product = hook->Get<IProduct>().Detach();
        return *product ? S_OK : E_NOINTERFACE;
    }
};

class HintView : public CView {
    DECLARE_DYNCREATE(HintView)
public:
    std::vector<LPARAM> hints;
    std::vector<CObject*> hintObjects;
    void OnDraw(CDC*) override {}
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override
    {
        hints.push_back(hint);
        hintObjects.push_back(hintObject);
        CView::OnUpdate(sender, hint, hintObject);
    }

protected:
    HintView() = default;
};

class MainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(MainFrame)
public:
    CToolBar m_wndToolBar;
    MainFrame() = default;

protected:
    int OnCreate(LPCREATESTRUCT cs) override
    {
        if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
        if (!m_wndToolBar.CreateEx(this) || !m_wndToolBar.LoadToolBar(IDR_MAINFRAME)) return -1;
        return 0;
    }
};

class EditorApp : public CTYXEditorApp {
public:
    explicit EditorApp(const CRuntimeClass* docClass) : docClass_(docClass) {}

    MainFrame* mainFrame = nullptr;
    std::vector<CTYXEditorDoc*> treeFramesFor;
    std::vector<CTYXEditorDoc*> validateViewsFor;

    BOOL InitInstance() override
    {
        if (!AfxOleInit()) return FALSE;
        AddDocTemplate(std::make_unique<CMultiDocTemplate>(IDR_TYXTREETYPE, docClass_, RUNTIME_CLASS(CMDIChildWnd),
                                                           RUNTIME_CLASS(HintView)));
        mainFrame = ui::NewWindow<MainFrame>();
        if (!mainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
        m_pMainWnd = mainFrame;
        CCommandLineInfo info;
        ParseCommandLine(info);
        if (!ProcessStartCommand(info)) return FALSE;
        mainFrame->ShowWindow(SW_SHOWNORMAL);
        return TRUE;
    }
    CFrameWnd* OpenTreeFrame(CTYXEditorDoc* document) override
    {
        treeFramesFor.push_back(document);
        return mainFrame;
    }
    void ShowValidateView(CTYXEditorDoc* document) override { validateViewsFor.push_back(document); }

private:
    const CRuntimeClass* docClass_;
};

// ---- Products and files ----

using editor_samples::Chosen;
using editor_samples::Leo;
using editor_samples::ModelOf;
using editor_samples::ValidProduct;
using editor_samples::WriteTyx;

// A product with an error: its only data item is no luminaire.
inline luminaire::ProductModel ProductWithErrors()
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].type = 2;
    return m;
}

inline std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }
inline std::u16string Wide(const std::string& s) { return Utf8ToUtf16(s); }

inline std::string ReadBytes(const std::u16string& path)
{
    std::ifstream in(Utf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command's state as the menus and toolbars ask for it.
inline CCmdUI StateOf(CCmdTarget* target, UINT id)
{
    CCmdUI state;
    state.m_nID = id;
    target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state;
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        g_createResult = S_OK;
        g_arrange = nullptr;
    }
    void TearDown() override
    {
        app.reset();
        ui::testing::ProcessEvents();
        g_hooks.clear();
    }

    // Starts the editor, with the file to open when one is given.
    void Start(std::vector<std::u16string> args = {}, const CRuntimeClass* docClass = RUNTIME_CLASS(HookDoc))
    {
        app = std::make_unique<EditorApp>(docClass);
        app->SetCommandLine(std::move(args));
        ASSERT_TRUE(app->InitApplication());
        ASSERT_TRUE(app->InitInstance());
        ui::testing::ProcessEvents();
    }
    std::u16string Tyx(const std::string& name, const luminaire::ProductModel& model = ValidProduct())
    {
        const std::u16string path = dir.File(name);
        EXPECT_EQ(WriteTyx(model, path), S_OK) << name;
        return path;
    }
    std::u16string WriteFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << bytes;
        return dir.File(name);
    }
    HookDoc* ActiveDoc() { return dynamic_cast<HookDoc*>(app->mainFrame->GetActiveDocument()); }
    int OpenDocs() { return app->GetOpenDocumentCount(); }
    bool Click(UINT command) { return ui::testing::ClickMenuCommand(app->mainFrame, command); }
    bool Enabled(UINT command) { return ui::testing::MenuCommandState(app->mainFrame, command).enabled; }
    // File Import with the dialog's answer.
    void Import(const ui::FileDialogAnswer& answer)
    {
        prompts.AnswerFileDialog(answer);
        ASSERT_TRUE(Click(ID_FILE_IMPORT));
    }
    HintView* ViewOf(CDocument* doc)
    {
        return doc && !doc->Views().empty() ? dynamic_cast<HintView*>(doc->Views().front()) : nullptr;
    }

    ui::testing::TempDir dir;
    ui::ScriptedPrompts prompts;
    std::unique_ptr<EditorApp> app;
};

}  // namespace doc_test
