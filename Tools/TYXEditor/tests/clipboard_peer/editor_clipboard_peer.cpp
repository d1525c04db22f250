// A second editor for the two-process clipboard test. It starts the real
// editor on a TYX file and works through its windows, as a user of another
// running editor would:
//   editor_clipboard_peer copy <file.tyx>
//       copies the first LampData of the first light-emitting object (a
//       click on its entry, Edit > Copy), prints "ready" and keeps the data
//       on offer until its input closes;
//   editor_clipboard_peer paste <file.tyx>
//       pastes onto the first light-emitting object (a click on its entry,
//       Edit > Paste) and prints what that object then holds:
//           lamps <count>
//           lamp <NoLamps> <TotalFlux> <name in language 1033>   (the last one)
// Both end with "unexpected <count>", the prompts nobody answered (every
// prompt is refused), and exit with 0 when every step could be taken.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/prompt.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"

// The X platform's D-Bus library keeps a block to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The first light-emitting object's entry, its parents opened with clicks.
CTYXViewHolderLightEmittingObj* FirstLeo(CLeftView* tree)
{
    CTYXViewHolderProduct* root = tree ? tree->GetRootViewHolder() : nullptr;
    if (!root || root->DataItemViews().empty()) return nullptr;
    auto* item = dynamic_cast<CTYXViewHolderDataItem*>(root->DataItemViews()[0].get());
    if (!item || item->LightEmittingObjViews().empty()) return nullptr;
    CTreeCtrl* control = &tree->GetTreeCtrl();
    if (!ui::testing::ExpandTreeItem(control, root->GetTreeItem()) ||
        !ui::testing::ExpandTreeItem(control, item->GetTreeItem()))
        return nullptr;
    return dynamic_cast<CTYXViewHolderLightEmittingObj*>(item->LightEmittingObjViews()[0].get());
}

bool Copy(CMainFrame* main, CLeftView* tree)
{
    CTYXViewHolderLightEmittingObj* leo = FirstLeo(tree);
    if (!leo || leo->LampDataViews().empty() ||
        !ui::testing::ExpandTreeItem(&tree->GetTreeCtrl(), leo->GetTreeItem()) ||
        !ui::testing::ClickTreeItem(&tree->GetTreeCtrl(), leo->LampDataViews()[0]->GetTreeItem()))
        return false;
    return ui::testing::ClickMenuCommand(main, ID_EDIT_COPY);
}

bool Paste(CMainFrame* main, CLeftView* tree)
{
    CTYXViewHolderLightEmittingObj* leo = FirstLeo(tree);
    if (!leo || !ui::testing::ClickTreeItem(&tree->GetTreeCtrl(), leo->GetTreeItem()) ||
        !ui::testing::ClickMenuCommand(main, ID_EDIT_PASTE))
        return false;
    ComPtr<IUnknown> object;
    CTYXEditorDoc* doc = tree->GetEditorDocument();
    luminaire::ProductModel model;
    if (!doc || doc->GetHolderProduct()->QueryObject(object.ReleaseAndGetAddressOf()) != S_OK ||
        luminaire::SnapshotOf(object.Get(), model) != S_OK || model.dataItems.empty() ||
        model.dataItems[0].lightEmitting.empty())
        return false;
    const std::vector<luminaire::LampDataModel>& lamps = model.dataItems[0].lightEmitting[0].lampData;
    Say("lamps " + std::to_string(lamps.size()));
    if (lamps.empty()) return true;
    const luminaire::LampDataModel& last = lamps.back();
    const auto name = last.name.find(1033);
    // The shortest text that reads back as the flux, with a point in every locale.
    char flux[32];
    *std::to_chars(flux, flux + sizeof flux - 1, last.totalFlux).ptr = 0;
    Say("lamp " + std::to_string(last.noLamps) + " " + flux + " " +
        (name == last.name.end() ? std::string() : Utf16ToUtf8(name->second)));
    return true;
}

// Keeps the clipboard's data on offer until the test closes our input.
void Offer(QApplication& application)
{
    QTimer::singleShot(50, &application, [] { Say("ready"); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&application] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) application.quit();
    });
    QTimer::singleShot(60000, &application, &QApplication::quit);
    application.exec();
}

int Run(const std::string& mode, const std::u16string& path)
{
    ui::ScriptedPrompts prompts;
    auto app = std::make_unique<CTYXEditorApp>();
    app->SetCommandLine({path});
    if (!app->InitApplication() || !app->InitInstance()) {
        Say("not started");
        return 1;
    }
    ui::testing::ProcessEvents();
    auto* main = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
    auto* frame = main ? dynamic_cast<CChildFrame*>(main->MDIGetActive()) : nullptr;
    CLeftView* tree = frame ? frame->GetLeftView() : nullptr;
    bool done = false;
    if (tree) {
        ui::testing::ActivateWindow(main);
        if (mode == "copy") {
            done = Copy(main, tree);
            if (done) Offer(*qApp);
        } else if (mode == "paste") {
            done = Paste(main, tree);
        }
    }
    Say("unexpected " + std::to_string(prompts.Unexpected()));
    app->ExitInstance();
    app.reset();
    ui::testing::ProcessEvents();
    return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    ui::testing::EnsureApplication();
    const int result = Run(argv[1], Utf8ToUtf16(argv[2]));
    ui::testing::ShutdownApplication();
    return result;
}
