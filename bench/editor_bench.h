// What the benchmark programs of the editor share: the real editor started
// headless on a product of their own, the windows they drive, and the end of
// the run.
#pragma once

#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/com/objidl.h"
#include "platform/ui/prompt.h"
#include "platform/ui/testing.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The peers' rounds end as ours do, less the application's idle work.
inline void Settle()
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// One benchmark program's editor: the offscreen platform, the settings and
// the product's TYX file in temporary folders, a desktop of 1280 x 1024,
// prompts that nobody answers.
class EditorRun {
public:
    EditorRun()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // What the editor saves (its settings, the recent files) goes to a
        // folder of its own.
        registry_.emplace();
        setenv("TYX_REGISTRY_DIR", registry_->path().c_str(), 1);
        files_.emplace();
        ui::testing::EnsureApplication();
        ui::SetDesktopRect(RECT{0, 0, 1280, 1024});
        prompts_.emplace();
    }

    // Writes the product to `fileName` in the temporary folder and starts the
    // editor, with that file on its command line when `openAtStart` is set.
    // False, said on stderr, when either fails.
    bool Start(const luminaire::ProductModel& product, const std::string& fileName, bool openAtStart)
    {
        luminaire::RegisterObjectClasses();
        file_ = files_->File(fileName);
        ComPtr<IPersistFile> file;
        if (FAILED(luminaire::CreateProduct(product, IID_IPersistFile, file.ReleaseAndGetVoidAddressOf())) ||
            FAILED(file->Save(file_.c_str(), FALSE))) {
            std::fprintf(stderr, "cannot write the product\n");
            return false;
        }
        file = nullptr;
        app_ = std::make_unique<CTYXEditorApp>();
        if (openAtStart) app_->SetCommandLine({file_});
        if (!app_->InitApplication() || !app_->InitInstance()) {
            std::fprintf(stderr, "the editor did not start\n");
            return false;
        }
        return true;
    }

    // Closes the editor; the program's exit code: 1 when a prompt came that
    // nobody expected.
    int Finish()
    {
        const int unexpected = prompts_->Unexpected();
        if (app_) app_->ExitInstance();
        app_.reset();
        ui::testing::ProcessEvents();
        ui::SetDesktopRect(std::nullopt);
        ui::testing::ShutdownApplication();
        if (unexpected != 0) {
            std::fprintf(stderr, "%d unexpected prompts\n", unexpected);
            return 1;
        }
        return 0;
    }

    CTYXEditorApp* App() const { return app_.get(); }
    const std::u16string& File() const { return file_; }

    CMainFrame* Main() const { return app_ ? dynamic_cast<CMainFrame*>(app_->m_pMainWnd) : nullptr; }
    CChildFrame* ActiveFrame() const
    {
        CMainFrame* main = Main();
        return main ? dynamic_cast<CChildFrame*>(main->MDIGetActive()) : nullptr;
    }
    CLeftView* ActiveTree() const
    {
        CChildFrame* frame = ActiveFrame();
        return frame ? frame->GetLeftView() : nullptr;
    }

private:
    std::optional<ui::testing::TempDir> registry_;
    std::optional<ui::testing::TempDir> files_;
    std::optional<ui::ScriptedPrompts> prompts_;
    std::unique_ptr<CTYXEditorApp> app_;
    std::u16string file_;
};

}  // namespace bench
