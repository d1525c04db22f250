// The editor's application object: start-up (profile, the two document
// templates, the main frame, the shell's file type, the command line, the
// window's place, the clipboard formats), the two flags that steer the first
// New and Import, the frames it opens on an existing document, and exit.
#pragma once

#include "platform/ui/app.h"

class CFrameWnd;
class CMultiDocTemplate;
class CTYXEditorDoc;

// The clipboard format names of the object kinds, in kind order; an
// emergency LightEmittingObj travels as "TYX_Editor_LEO" ("TYX_Editor_ELEO"
// is registered only).
inline constexpr const char16_t* kClipboardFormatNames[] = {
    u"TYX_Editor_Product", u"TYX_Editor_DataItem", u"TYX_Editor_UserDataItem", u"TYX_Editor_LEO",
    u"TYX_Editor_ELEO",    u"TYX_Editor_LampData", u"TYX_Editor_PhotometricObj"};

class CTYXEditorApp : public CWinApp {
    DECLARE_DYNAMIC(CTYXEditorApp)
public:
    CTYXEditorApp();
    ~CTYXEditorApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Set by the first new-document request of the run, which creates
    // nothing: that request is the framework's automatic New at start-up.
    // A start without the automatic New (one that opens a file, say) sets
    // it at once, so the user's first New or Import is never the one skipped.
    BOOL m_bFirstNewDone = FALSE;
    // Set by Import: the next new-document request imports a file.
    BOOL m_bImportPending = FALSE;

    // The registered clipboard formats of the kinds, in kind order.
    WORD m_cfProduct = 0;
    WORD m_cfDataItem = 0;
    WORD m_cfUserDataItem = 0;
    WORD m_cfLightEmittingObj = 0;
    WORD m_cfEmergencyLightEmittingObj = 0;
    WORD m_cfLampData = 0;
    WORD m_cfPhotometricObj = 0;

    // A frame with the object tree for the document, after its initial
    // update (null when none could be made).
    virtual CFrameWnd* OpenTreeFrame(CTYXEditorDoc* document);
    // A frame with the validation view for the document, shown normally.
    virtual void ShowValidateView(CTYXEditorDoc* document);

    // The start-up's shell command: any command but the automatic New (a
    // file to open, a shell conversation) sets the first-new-done flag
    // first, so only the automatic New is ever skipped.
    BOOL ProcessStartCommand(CCommandLineInfo& info);

    // File Import: the next new document imports an Eulumdat or XML file.
    void OnFileImport();
    void OnUpdateFileImport(CCmdUI* cmdUI);
    void OnAppAbout() override;

    CMultiDocTemplate* GetTreeTemplate() const { return treeTemplate_; }
    CMultiDocTemplate* GetValidateTemplate() const { return validateTemplate_; }

    // Where the main window goes on a desktop: maximised over it when it is
    // at most 1000 wide or 750 high, else a 1000 x 750 window in its middle.
    static RECT MainWindowPlace(const RECT& desktop, bool* maximised);

    DECLARE_MESSAGE_MAP()

private:
    void RegisterClipboardFormats();

    CMultiDocTemplate* validateTemplate_ = nullptr;
    CMultiDocTemplate* treeTemplate_ = nullptr;
};

// The application object when it is the editor's, else null.
CTYXEditorApp* TYXEditorApp();

// The registered clipboard format of an object kind (149 to 155); the same
// number for the same name in the whole process, also before start-up.
UINT EditorClipboardFormat(int kind);
