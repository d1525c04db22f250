// The application object: start-up and exit, the message loop with idle
// processing, profile settings under the registry, the recent-file list,
// the document templates, command-line processing and the shell's file
// types.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/doctemplate.h"
#include "platform/ui/wnd.h"

class CWinApp;

// The command line as the framework reads it.
class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister, FileNothing = -1 };
    virtual ~CCommandLineInfo() = default;
    // One argument: flag (without its "-" or "/") or a parameter.
    virtual void ParseParam(const char16_t* param, BOOL flag, BOOL last);

    BOOL m_bShowSplash = TRUE;
    BOOL m_bRunEmbedded = FALSE;
    BOOL m_bRunAutomated = FALSE;
    int m_nShellCommand = FileNew;
    std::u16string m_strFileName;
    std::u16string m_strPrinterName;
};

// The most recently used files, newest first; kept under the profile
// section given (values "File1", "File2", ...).
class CRecentFileList {
public:
    CRecentFileList(UINT start, const char16_t* section, const char16_t* entryFormat, int size);
    int GetSize() const { return m_nSize; }
    int GetCount() const;
    const std::u16string& operator[](int index) const { return m_names[static_cast<std::size_t>(index)]; }
    // Full path; an existing entry (compared without case) moves to the top.
    void Add(const char16_t* path);
    void Remove(int index);
    void ReadList();
    void WriteList() const;
    // The menu text of an entry: "&1 path" (an ampersand in the path doubled).
    std::u16string GetMenuText(int index) const;
    UINT m_nStart;

private:
    std::u16string m_strSection;
    std::u16string m_strEntryFormat;
    int m_nSize;
    std::vector<std::u16string> m_names;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // Without a name the application takes the executable's base name.
    explicit CWinApp(const char16_t* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop; returns the exit code of ExitInstance.
    virtual int Run();
    // Idle work after the messages: count 0 updates the bars' command
    // states. TRUE asks for more idle time.
    virtual BOOL OnIdle(LONG count);

    // Profile settings: HKEY_CURRENT_USER\Software\<key>\<application>\<section>
    // once SetRegistryKey ran, else the <application>.ini file beside the
    // registry store.
    void SetRegistryKey(const char16_t* key);
    void SetRegistryKey(UINT stringId);
    std::u16string GetProfileString(const char16_t* section, const char16_t* entry,
                                    const char16_t* defaultValue = nullptr);
    UINT GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue);
    // A null entry deletes the section, a null value the entry.
    BOOL WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value);
    BOOL WriteProfileInt(const char16_t* section, const char16_t* entry, int value);
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void SaveStdProfileSettings();

    // Documents.
    void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
    POSITION GetFirstDocTemplatePosition() const;
    CDocTemplate* GetNextDocTemplate(POSITION& pos) const;
    virtual CDocument* OpenDocumentFile(const char16_t* path);
    virtual void AddToRecentFileList(const char16_t* path);
    BOOL SaveAllModified();
    void CloseAllDocuments(BOOL endSession);
    int GetOpenDocumentCount() const;
    BOOL DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                          CDocTemplate* docTemplate);

    // Command line and shell.
    void ParseCommandLine(CCommandLineInfo& info);
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    void EnableShellOpen();
    void RegisterShellFileTypes(BOOL compat = FALSE);
    // The program's arguments (after the program name); set by AfxWinMain
    // or by a test before InitInstance.
    void SetCommandLine(std::vector<std::u16string> args) { m_args = std::move(args); }

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

    // The framework's commands.
    void OnFileNew();
    void OnFileOpen();
    BOOL OnOpenRecentFile(UINT id);
    void OnUpdateRecentFileMenu(CCmdUI* cmdUI);
    void OnAppExit();
    virtual void OnAppAbout();
    // Help (ID_HELP): there are no help files here; the user is told so.
    void OnHelp();
    // The wait cursor: 1 shows it, -1 takes one back, 0 shows it again
    // while it is wanted (after a message box).
    virtual void DoWaitCursor(int code);
    BOOL Enable3dControls() { return TRUE; }
    BOOL Enable3dControlsStatic() { return TRUE; }

    std::u16string m_pszAppName;
    std::u16string m_pszExeName;
    std::u16string m_pszRegistryKey;
    std::u16string m_pszProfileName;
    std::u16string m_strVersion;  // shown in the About box
    CWnd* m_pMainWnd = nullptr;   // not owned: a kept frame or a dialog of InitInstance
    std::unique_ptr<CDocManager> m_pDocManager;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    int m_nCmdShow = SW_SHOWNORMAL;
    BOOL m_bShellOpen = FALSE;
    BOOL m_bOleInitialized = FALSE;

protected:
    std::vector<std::u16string> m_args;
    LONG m_idleCount = 0;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();

// The wait cursor for the life of the object.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};

// Start-up calls of the programs. The toolkit needs none of them: the
// controls, three-dimensional looks and control hosting are always there.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize = sizeof(INITCOMMONCONTROLSEX);
    DWORD dwICC = 0;
};
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void AfxEnableControlContainer();
// OLE for the program's life: undone by ExitInstance.
BOOL AfxOleInit();
// Runs the application object of the program: InitInstance, the message
// loop, ExitInstance. Creates the QApplication when there is none.
int AfxWinMain(int argc, char** argv);

namespace ui {
// Shows the About box (title and version) modally over `owner`.
void ShowAboutBox(CWnd* owner);
// The text of a framework string: the string table's when it has one, else
// the framework's English text.
std::u16string FrameworkString(UINT id);
}  // namespace ui
