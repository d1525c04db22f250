// The editor's application object, as far as its documents use it: the two
// flags that steer the first New and Import, and the frames it opens on an
// existing document. Start-up, the templates and the main frame come with the
// application's own code.
#pragma once

#include "platform/ui/app.h"

class CFrameWnd;
class CTYXEditorDoc;

class CTYXEditorApp : public CWinApp {
    DECLARE_DYNAMIC(CTYXEditorApp)
public:
    CTYXEditorApp();
    ~CTYXEditorApp() override;

    // Set by the first new-document request of the run, which creates
    // nothing: that request is the framework's automatic New at start-up.
    // A start without the automatic New (one that opens a file, say) sets
    // it at once, so the user's first New or Import is never the one skipped.
    BOOL m_bFirstNewDone = FALSE;
    // Set by Import: the next new-document request imports a file.
    BOOL m_bImportPending = FALSE;

    // A frame with the object tree for the document (null when none could
    // be made).
    virtual CFrameWnd* OpenTreeFrame(CTYXEditorDoc* document);
    // A frame with the validation view for the document.
    virtual void ShowValidateView(CTYXEditorDoc* document);

    // The start-up's shell command: any command but the automatic New (a
    // file to open, a shell conversation) sets the first-new-done flag
    // first, so only the automatic New is ever skipped.
    BOOL ProcessStartCommand(CCommandLineInfo& info);

    // File Import: the next new document imports an Eulumdat or XML file.
    void OnFileImport();
    void OnUpdateFileImport(CCmdUI* cmdUI);

    DECLARE_MESSAGE_MAP()
};

// The application object when it is the editor's, else null.
CTYXEditorApp* TYXEditorApp();
