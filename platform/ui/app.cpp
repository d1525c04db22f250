/*
 * Carries the application object through its life and keeps the state it shares. AfxWinMain
 * creates the toolkit application if needed, hands over the arguments, then calls InitApplication,
 * InitInstance, Run and ExitInstance; Run drives idle work from the event dispatcher's signals.
 * Profile settings are registry values under HKEY_CURRENT_USER at a path built from the registry
 * key, profile name and section. The recent-file list reads and writes itself through the
 * application's profile calls. The wait cursor keeps a nesting count across every caller.
 */
#include "platform/ui/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "platform/ui/app_style.h"
#include "platform/ui/detail.h"
#include "platform/ui/frame.h"
#include "platform/ui/prompt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/resources.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

// Set by the CWinApp constructor and cleared only by the destructor of that same object, so the
// object constructed last is the one AfxGetApp returns.
CWinApp* g_app = nullptr;

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation.
ui::detail::AboutHook& AboutHookRef()
{
    static ui::detail::AboutHook hook;
    return hook;
}

std::u16string ExeBaseName()
{
    // A path of 4096 or more characters may be cut short, so it yields an empty name rather than a
    // wrong one.
    char16_t buffer[4096];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
    std::u16string path(buffer, n < 4096 ? n : 0);
    auto slash = path.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // "/usr/bin/viewer.exe" gives "viewer"; a dot at position 0, as in ".viewer", is kept, so the
    // name never becomes empty.
    auto dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0)
        name.resize(dot);
    return name;
}

std::u16string Number(int value)
{
    // Sixteen bytes hold any int, at most eleven characters with the sign.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::u16string(buf, r.ptr);
}

// A key under HKEY_CURRENT_USER, closed when it goes.
class Key {
public:
    // Owns one open key and closes it on destruction; not copyable, so the key is never closed
    // twice.
    Key() = default;
    ~Key()
    {
        if (key_)
            RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool Open(const std::u16string& path) { return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS; }
    bool Create(const std::u16string& path)
    {
        return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

// Command line.

void CCommandLineInfo::ParseParam(const char16_t* param, BOOL flag, BOOL)
{
    // A null argument is taken as an empty string.
    std::u16string p = param ? param : u"";
    // Flags only choose the command or the embedding modes; an unknown flag is ignored.
    if (flag) {
        if (EqualNoCase16(p, u"p"))
            m_nShellCommand = FilePrint;
        else if (EqualNoCase16(p, u"pt"))
            m_nShellCommand = FilePrintTo;
        else if (EqualNoCase16(p, u"dde"))
            m_nShellCommand = FileDDE;
        else if (EqualNoCase16(p, u"Embedding")) {
            m_bRunEmbedded = TRUE;
            m_bShowSplash = FALSE;
        } else if (EqualNoCase16(p, u"Automation")) {
            m_bRunAutomated = TRUE;
            m_bShowSplash = FALSE;
        } else if (EqualNoCase16(p, u"Register") || EqualNoCase16(p, u"Regserver"))
            m_nShellCommand = AppRegister;
        else if (EqualNoCase16(p, u"Unregister") || EqualNoCase16(p, u"Unregserver"))
            m_nShellCommand = AppUnregister;
        return;
    }
    // The first parameter is the file and turns the default FileNew into FileOpen. A second one is
    // kept as the printer only after "pt": "/pt a.txt lp" gives FilePrintTo, "a.txt" and "lp". Any
    // further parameters are dropped.
    if (m_strFileName.empty()) {
        m_strFileName = p;
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
    } else if (m_nShellCommand == FilePrintTo && m_strPrinterName.empty()) {
        m_strPrinterName = p;
    }
}

// Recent files.

CRecentFileList::CRecentFileList(UINT start, const char16_t* section, const char16_t* entryFormat, int size)
    : m_nStart(ID_FILE_MRU_FILE1 + start),
      m_strSection(section ? section : u"Recent File List"),
      m_strEntryFormat(entryFormat ? entryFormat : u"File%d"),
      m_nSize(std::clamp(size, 0, 16))
{
}

// The number of names held, which can be below the capacity GetSize returns.
int CRecentFileList::GetCount() const { return static_cast<int>(m_names.size()); }

void CRecentFileList::Add(const char16_t* path)
{
    // A null or empty path is ignored, and a list of size 0 keeps nothing.
    if (!path || !*path || m_nSize == 0)
        return;
    std::u16string name = path;
    // File names differ by case on this system: only the same name merges.
    m_names.erase(std::remove(m_names.begin(), m_names.end(), name), m_names.end());
    // The newest name goes first; the oldest past the capacity falls off the end.
    m_names.insert(m_names.begin(), name);
    if (static_cast<int>(m_names.size()) > m_nSize)
        m_names.resize(static_cast<std::size_t>(m_nSize));
}

void CRecentFileList::Remove(int index)
{
    // An index out of range is ignored.
    if (index >= 0 && index < GetCount())
        m_names.erase(m_names.begin() + index);
}

namespace {
std::u16string EntryName(const std::u16string& format, int index)
{
    // "File%d" with 3 gives "File3"; a format without "%d" gets the number appended, so "Entry"
    // gives "Entry3". Only the first "%d" is replaced.
    std::u16string entry = format;
    auto at = entry.find(u"%d");
    if (at != std::u16string::npos)
        entry.replace(at, 2, Number(index));
    else
        entry += Number(index);
    return entry;
}
}  // namespace

void CRecentFileList::ReadList()
{
    CWinApp* app = AfxGetApp();
    // The list is emptied first, so without an application it stays empty.
    m_names.clear();
    if (!app)
        return;
    // Entries are numbered from 1. Missing or empty ones are skipped and the rest close up, so
    // File1 and File3 become indexes 0 and 1.
    for (int i = 1; i <= m_nSize; ++i) {
        std::u16string name = app->GetProfileString(m_strSection.c_str(), EntryName(m_strEntryFormat, i).c_str(), u"");
        if (!name.empty())
            m_names.push_back(name);
    }
}

void CRecentFileList::WriteList() const
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // A null entry deletes the whole section first, so entries beyond the current count from an
    // older, longer list do not survive.
    app->WriteProfileString(m_strSection.c_str(), nullptr, nullptr);
    for (int i = 0; i < GetCount(); ++i)
        app->WriteProfileString(m_strSection.c_str(), EntryName(m_strEntryFormat, i + 1).c_str(),
                                m_names[static_cast<std::size_t>(i)].c_str());
}

std::u16string CRecentFileList::GetMenuText(int index) const
{
    if (index < 0 || index >= GetCount())
        return {};
    std::u16string name;
    // An ampersand is doubled so the menu shows it as text rather than taking it as a shortcut
    // marker: "a&b" becomes "a&&b".
    for (char16_t c : m_names[static_cast<std::size_t>(index)]) {
        name += c;
        if (c == u'&')
            name += u'&';
    }
    std::u16string number = Number(index + 1);
    // Index 0 gives "&1 path", so the digit is the shortcut. From index 9 the marker goes before
    // the last digit: index 9 gives "1&0", index 11 gives "1&2".
    if (index < 9)
        number.insert(number.begin(), u'&');
    else
        number.insert(number.end() - 1, u'&');
    return number + u" " + name;
}

// Application.

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
    ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
    ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
    ON_COMMAND(ID_APP_ABOUT, &CWinApp::OnAppAbout)
    ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, &CWinApp::OnOpenRecentFile)
    ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char16_t* appName)
{
    // A null or empty name leaves m_pszAppName empty, for InitApplication to fill in.
    if (appName && *appName)
        m_pszAppName = appName;
    m_pszExeName = ExeBaseName();
    g_app = this;
}

CWinApp::~CWinApp()
{
    // Windows and views refer to the documents: they go first.
    ui::DestroyAllWindows();
    // Documents are closed as in an ended session, and the deletes they queue are flushed before
    // the manager and the templates are destroyed.
    if (m_pDocManager)
        m_pDocManager->CloseAllDocuments(TRUE);
    ui::FlushDeletes();
    m_pDocManager.reset();
    // A second flush takes the deletes queued while the manager was destroyed.
    ui::FlushDeletes();
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitApplication()
{
    if (m_pszAppName.empty()) {
        // The name comes from the first field of the title string resource, or failing that from
        // the executable's base name. The profile name then defaults to the application name.
        std::u16string title;
        if (ui::LoadStringResource(AFX_IDS_APP_TITLE, &title) && !title.empty())
            m_pszAppName = ui::FirstField(title);
        else
            m_pszAppName = m_pszExeName;
    }
    if (m_pszProfileName.empty())
        m_pszProfileName = m_pszAppName;
    ui::SetApplicationTitle(m_pszAppName);
    return TRUE;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance()
{
    // The recent-file list is written before OLE is undone. The flag is cleared first, so a second
    // ExitInstance does not uninitialise again.
    SaveStdProfileSettings();
    if (m_bOleInitialized) {
        m_bOleInitialized = FALSE;
        OleUninitialize();
    }
    return 0;
}

void InitCommonControls() {}

// Nothing needs starting, so the result only reports whether a structure was given.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init != nullptr; }

void AfxEnableControlContainer() {}

BOOL AfxOleInit()
{
    CWinApp* app = AfxGetApp();
    // Once the application has OLE, further calls succeed without initialising again. Without an
    // application object each call initialises anew.
    if (app && app->m_bOleInitialized)
        return TRUE;
    if (FAILED(OleInitialize(nullptr)))
        return FALSE;
    if (app)
        app->m_bOleInitialized = TRUE;
    return TRUE;
}

BOOL CWinApp::OnIdle(LONG count)
{
    // Count 0 sends the idle command-update message to a live main window and asks for another
    // round. Count 1 deletes the temporary windows and ends the round, so the base class makes
    // exactly two calls per idle period.
    if (count <= 0) {
        if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
            m_pMainWnd->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        return TRUE;
    }
    ui::DeleteTempWindows();
    return FALSE;
}

int CWinApp::Run()
{
    // Without a main window or a toolkit application there is no loop: ExitInstance runs at once.
    if (!m_pMainWnd || !QCoreApplication::instance())
        return ExitInstance();
    // Idle time: once after the event loop has had events, before it waits.
    bool pending = true;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QMetaObject::Connection awake, block;
    if (dispatcher) {
        awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&pending] { pending = true; });
        block = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this, &pending] {
            if (!pending)
                return;
            pending = false;
            LONG count = 0;
            // Counts go 0, 1, 2, ... until OnIdle returns FALSE.
            while (OnIdle(count++)) {
            }
        });
    }
    QApplication::exec();
    // Both lambdas hold a reference to the local flag, so they are disconnected before Run
    // returns.
    QObject::disconnect(awake);
    QObject::disconnect(block);
    return ExitInstance();
}

void CWinApp::SetRegistryKey(const char16_t* key)
{
    // A null key means none; the profile name falls back to the application name, then to the
    // executable's name.
    m_pszRegistryKey = key ? key : u"";
    if (m_pszProfileName.empty())
        m_pszProfileName = m_pszAppName.empty() ? m_pszExeName : m_pszAppName;
}

// Only the first field of the string resource is used as the key.
void CWinApp::SetRegistryKey(UINT stringId) { SetRegistryKey(ui::FirstField(ui::LoadStringResource(stringId)).c_str()); }

namespace {
// Settings without a registry key live under the application's own name.
std::u16string SectionPath(const CWinApp& app, const char16_t* section)
{
    // With key "Key", application "Viewer" and section "Settings" the path is
    // "Software\Key\Viewer\Settings"; without a key, "Software\Viewer\Settings". A null or empty
    // section gives the application's own key.
    std::u16string path = u"Software\\";
    if (!app.m_pszRegistryKey.empty())
        path += app.m_pszRegistryKey + u"\\";
    std::u16string profile = app.m_pszProfileName.empty()
                                 ? (app.m_pszAppName.empty() ? app.m_pszExeName : app.m_pszAppName)
                                 : app.m_pszProfileName;
    path += profile;
    if (section && *section)
        path += u"\\" + std::u16string(section);
    return path;
}
}  // namespace

std::u16string CWinApp::GetProfileString(const char16_t* section, const char16_t* entry, const char16_t* defaultValue)
{
    std::u16string fallback = defaultValue ? defaultValue : u"";
    Key key;
    // A null section or entry, or a key that cannot be opened, gives the default; a null default
    // gives the empty string.
    if (!section || !entry || !key.Open(SectionPath(*this, section)))
        return fallback;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    // The first query gave the size in bytes. One extra character leaves room for a terminator the
    // stored data may lack: 8 bytes make 5 characters.
    std::u16string value(size / sizeof(char16_t) + 1, u'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(char16_t));
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &bytes) !=
        ERROR_SUCCESS)
        return fallback;
    // Cut to the bytes actually read, then trailing terminators are removed: "abc" stored in 8
    // bytes ends as 3 characters.
    value.resize(std::min<std::size_t>(bytes / sizeof(char16_t), value.size()));
    while (!value.empty() && value.back() == u'\0')
        value.pop_back();
    return value;
}

UINT CWinApp::GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue)
{
    Key key;
    if (!section || !entry || !key.Open(SectionPath(*this, section)))
        return static_cast<UINT>(defaultValue);
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // Only a four-byte REG_DWORD counts; anything else gives the default, cast to UINT so -1 comes
    // back as 0xFFFFFFFF.
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(defaultValue);
    return value;
}

BOOL CWinApp::WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value)
{
    if (!section)
        return FALSE;
    // A null entry removes the section with all its subkeys. A missing application key or section
    // counts as already done.
    if (!entry) {
        Key app;
        if (!app.Open(SectionPath(*this, nullptr)))
            return TRUE;  // nothing to delete
        LONG r = RegDeleteTreeW(app.get(), section);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    Key key;
    // Creating the key also creates any missing parents on the path.
    if (!key.Create(SectionPath(*this, section)))
        return FALSE;
    // A null value removes the entry; a missing entry counts as success.
    if (!value) {
        LONG r = RegDeleteValueW(key.get(), entry);
        return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    std::u16string v = value;
    // The size includes the terminating character: "abc" is written as 8 bytes.
    return RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileInt(const char16_t* section, const char16_t* entry, int value)
{
    Key key;
    if (!section || !entry || !key.Create(SectionPath(*this, section)))
        return FALSE;
    // A negative value is stored as its two's-complement bit pattern, so -1 reads back through
    // GetProfileInt as 0xFFFFFFFF.
    DWORD v = static_cast<DWORD>(value);
    return RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU)
{
    // With 0 no list is made, so AddToRecentFileList, the recent-file commands and
    // SaveStdProfileSettings do nothing. Otherwise any earlier list is replaced by one read from
    // the profile.
    if (maxMRU == 0)
        return;
    m_pRecentFileList = std::make_unique<CRecentFileList>(0, u"Recent File List", u"File%d", static_cast<int>(maxMRU));
    m_pRecentFileList->ReadList();
}

void CWinApp::SaveStdProfileSettings()
{
    if (m_pRecentFileList)
        m_pRecentFileList->WriteList();
}

void CWinApp::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate)
{
    // The manager is created on first use. DoPromptFileName and OnFileOpen do the same, while
    // OnFileNew and the other forwards do nothing without one.
    if (!m_pDocManager)
        m_pDocManager = std::make_unique<CDocManager>();
    m_pDocManager->AddDocTemplate(std::move(docTemplate));
}

POSITION CWinApp::GetFirstDocTemplatePosition() const
{
    return m_pDocManager ? m_pDocManager->GetFirstDocTemplatePosition() : nullptr;
}

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const
{
    return m_pDocManager ? m_pDocManager->GetNextDocTemplate(pos) : nullptr;
}

CDocument* CWinApp::OpenDocumentFile(const char16_t* path)
{
    return m_pDocManager ? m_pDocManager->OpenDocumentFile(path) : nullptr;
}

void CWinApp::AddToRecentFileList(const char16_t* path)
{
    if (!m_pRecentFileList)
        return;
    // A file opened again while it heads the list changes nothing: the
    // store is not rewritten on every open.
    const bool first = path && m_pRecentFileList->GetCount() > 0 && (*m_pRecentFileList)[0] == path;
    m_pRecentFileList->Add(path);
    // Written at once: a program that does not end normally keeps its list.
    if (!first)
        m_pRecentFileList->WriteList();
}

BOOL CWinApp::SaveAllModified() { return m_pDocManager ? m_pDocManager->SaveAllModified() : TRUE; }

void CWinApp::CloseAllDocuments(BOOL endSession)
{
    if (m_pDocManager)
        m_pDocManager->CloseAllDocuments(endSession);
}

int CWinApp::GetOpenDocumentCount() const { return m_pDocManager ? m_pDocManager->GetOpenDocumentCount() : 0; }

BOOL CWinApp::DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                               CDocTemplate* docTemplate)
{
    if (!m_pDocManager)
        m_pDocManager = std::make_unique<CDocManager>();
    return m_pDocManager->DoPromptFileName(fileName, titleId, flags, openFileDialog, docTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info)
{
    static const char16_t* const kSlashFlags[] = {u"dde", u"automation", u"embedding", u"p", u"pt",
                                                  u"regserver", u"unregserver", u"register", u"unregister"};
    for (std::size_t i = 0; i < m_args.size(); ++i) {
        const std::u16string& arg = m_args[i];
        BOOL last = i + 1 == m_args.size();
        // A path of this system starts with "/": only the framework's own
        // words count as flags in that form.
        bool flag = arg.size() > 1 && arg[0] == u'-';
        if (!flag && arg.size() > 1 && arg[0] == u'/')
            for (const char16_t* f : kSlashFlags)
                if (EqualNoCase16(std::u16string_view(arg).substr(1), f))
                    flag = true;
        if (flag)
            info.ParseParam(arg.c_str() + 1, TRUE, last);
        else
            info.ParseParam(arg.c_str(), FALSE, last);
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info)
{
    BOOL result = TRUE;
    // Each case leaves TRUE only when the program should go on running.
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        // Routed through the command maps first, so a handler of a derived class takes precedence;
        // without a main window afterwards, start-up fails.
        if (!OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr))
            OnFileNew();
        if (!m_pMainWnd)
            result = FALSE;
        break;
    case CCommandLineInfo::FileOpen:
        if (!OpenDocumentFile(info.m_strFileName.c_str()))
            result = FALSE;
        break;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo:
        OpenDocumentFile(info.m_strFileName.c_str());
        result = FALSE;  // printing is not offered: the program ends
        break;
    case CCommandLineInfo::AppRegister:
        RegisterShellFileTypes(TRUE);
        result = FALSE;
        break;
    case CCommandLineInfo::AppUnregister:
        // No registration is removed; the program just ends.
        result = FALSE;
        break;
    default:
        break;
    }
    return result;
}

void CWinApp::EnableShellOpen() { m_bShellOpen = TRUE; }

void CWinApp::RegisterShellFileTypes(BOOL compat)
{
    if (m_pDocManager)
        m_pDocManager->RegisterShellFileTypes(compat);
}

BOOL CWinApp::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    return CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}

void CWinApp::OnFileNew()
{
    if (m_pDocManager)
        m_pDocManager->OnFileNew();
}

void CWinApp::OnFileOpen()
{
    if (!m_pDocManager)
        m_pDocManager = std::make_unique<CDocManager>();
    m_pDocManager->OnFileOpen();
}

BOOL CWinApp::OnOpenRecentFile(UINT id)
{
    if (!m_pRecentFileList)
        return FALSE;
    // With m_nStart equal to ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + 2 gives index 2.
    int index = static_cast<int>(id) - static_cast<int>(m_pRecentFileList->m_nStart);
    if (index < 0 || index >= m_pRecentFileList->GetCount())
        return FALSE;
    std::u16string name = (*m_pRecentFileList)[index];
    // An entry that no longer opens is dropped and the list written at once. TRUE is returned
    // either way, since the command was handled.
    if (!OpenDocumentFile(name.c_str())) {
        m_pRecentFileList->Remove(index);
        m_pRecentFileList->WriteList();
    }
    return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* cmdUI)
{
    // Mapped for ID_FILE_MRU_FILE1 only: the first item is enabled when the list has any entry.
    cmdUI->Enable(m_pRecentFileList && m_pRecentFileList->GetCount() > 0);
}

void CWinApp::OnAppExit()
{
    // Closing goes through the main window's own WM_CLOSE handling instead of ending the loop
    // directly.
    if (m_pMainWnd)
        m_pMainWnd->SendMessage(WM_CLOSE);
}

void CWinApp::OnAppAbout() { ui::ShowAboutBox(m_pMainWnd); }

void CWinApp::OnHelp()
{
    AfxMessageBox(ui::FrameworkString(AFX_IDP_FAILED_TO_LAUNCH_HELP).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

namespace {
// The nesting depth of wait-cursor requests shared by every caller.
int g_waitCursors = 0;

// Without an application object the count is kept all the same.
void WaitCursor(int code)
{
    if (code > 0) {
        // Only the first begin sets the override cursor: begin, begin, end keeps it, and the
        // second end restores it.
        if (g_waitCursors++ == 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Without a GUI application the count still moves, never going below 0, so it is right
        // once one exists.
        g_waitCursors = code < 0 ? std::max(g_waitCursors - 1, 0) : g_waitCursors;
        return;
    }
    if (code < 0) {
        // An end without a begin takes away no cursor of someone else.
        if (g_waitCursors > 0 && --g_waitCursors == 0)
            QGuiApplication::restoreOverrideCursor();
        return;
    }
    // Code 0 puts the wait cursor back while any request is open, changing an existing override or
    // setting a new one.
    if (g_waitCursors > 0) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void AppWaitCursor(int code)
{
    // Goes through the virtual DoWaitCursor, so an application that overrides it sees every call.
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(code);
    else
        WaitCursor(code);
}
}  // namespace

void CWinApp::DoWaitCursor(int code) { WaitCursor(code); }

void CCmdTarget::BeginWaitCursor() { AppWaitCursor(1); }
void CCmdTarget::EndWaitCursor() { AppWaitCursor(-1); }
void CCmdTarget::RestoreWaitCursor() { AppWaitCursor(0); }

CWaitCursor::CWaitCursor() { AppWaitCursor(1); }
CWaitCursor::~CWaitCursor() { AppWaitCursor(-1); }
void CWaitCursor::Restore() { AppWaitCursor(0); }

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Whether the toolkit can show windows: a platform named in the environment
// or on the command line, or a display to connect to. Without one the
// toolkit ends the process itself.
bool DisplayAvailable(int argc, char** argv)
{
    // Any non-empty QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY counts, as does a "-platform" or
    // "--platform" argument.
    if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0))
            return true;
    return false;
}

}  // namespace

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    // A toolkit application created here lives until AfxWinMain returns, after the final
    // DestroyAllWindows; one that already exists is used as it is.
    std::unique_ptr<QApplication> qt;
    if (!QCoreApplication::instance()) {
        if (!DisplayAvailable(argc, argv)) {
            const char* name = argc > 0 && argv[0] ? argv[0] : "program";
            std::fprintf(stderr,
                         "%s: needs a display to show its windows, and none is set (DISPLAY or WAYLAND_DISPLAY);"
                         " start it in a desktop session, under xvfb-run, or with -platform offscreen\n",
                         name);
            return 1;
        }
        qt = std::make_unique<QApplication>(argc, argv);
    }
    ui::InstallApplicationStyle();
    std::vector<std::u16string> args;
    // The program name is skipped, and each argument is converted from UTF-8; a null one becomes
    // empty.
    for (int i = 1; i < argc; ++i)
        args.push_back(Utf8ToUtf16(argv[i] ? argv[i] : ""));
    app->SetCommandLine(std::move(args));
    if (!app->InitApplication() || !app->InitInstance()) {
        // When start-up fails, a main window that InitInstance made is destroyed, and ExitInstance
        // still runs, so the recent files are written and OLE undone.
        if (app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd())
            app->m_pMainWnd->DestroyWindow();
        int code = app->ExitInstance();
        ui::DestroyAllWindows();
        return code;
    }
    int code = app->Run();
    ui::DestroyAllWindows();
    return code;
}

namespace ui {

namespace detail {
AboutHook SetAboutHook(AboutHook hook)
{
    // The previous hook is returned so that a caller can put it back afterwards.
    AboutHook previous = std::move(AboutHookRef());
    AboutHookRef() = std::move(hook);
    return previous;
}
}  // namespace detail

void ShowAboutBox(CWnd* owner)
{
    CWinApp* app = AfxGetApp();
    std::u16string title = ApplicationTitle();
    std::u16string text = title;
    // The version, when set, follows the title on a second line.
    if (app && !app->m_strVersion.empty())
        text += u"\nVersion " + app->m_strVersion;
    // A hook receives the text in place of the modal dialog, so the call returns without waiting
    // for a user.
    if (AboutHookRef()) {
        AboutHookRef()(text);
        return;
    }
    QDialog dialog(owner ? owner->GetWidget() : nullptr);
    dialog.setWindowTitle(QStringLiteral("About %1").arg(ToQString(title)));
    // The layout, label and buttons are parented to the dialog and go with it when the function
    // returns.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(ToQString(text), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

std::u16string FrameworkString(UINT id)
{
    std::u16string text;
    // A string-table entry wins unless it is empty. Otherwise the built-in English text is used,
    // and an unknown id gives the empty string.
    if (LoadStringResource(id, &text) && !text.empty())
        return text;
    switch (id) {
    case AFX_IDS_IDLEMESSAGE: return u"Ready";
    case AFX_IDS_UNTITLED: return u"Untitled";
    case AFX_IDS_SAVEFILE: return u"Save As";
    case AFX_IDS_SAVEFILECOPY: return u"Save As";
    case AFX_IDS_OPENFILE: return u"Open";
    case AFX_IDS_ALLFILTER: return u"All Files (*.*)";
    case AFX_IDP_ASK_TO_SAVE: return u"Save changes to %1?";
    case AFX_IDP_FAILED_TO_OPEN_DOC: return u"Failed to open document.";
    case AFX_IDP_FAILED_TO_SAVE_DOC: return u"Failed to save document.";
    case AFX_IDP_FAILED_TO_CREATE_DOC: return u"Failed to create empty document.";
    case AFX_IDP_COMMAND_FAILURE: return u"Command failed.";
    case AFX_IDP_INVALID_FILENAME: return u"Invalid filename.";
    case AFX_IDP_FILE_NOT_FOUND: return u"File not found.";
    case AFX_IDP_FAILED_TO_LAUNCH_HELP: return u"Failed to launch help.";
    case ID_INDICATOR_EXT: return u"EXT";
    case ID_INDICATOR_CAPS: return u"CAP";
    case ID_INDICATOR_NUM: return u"NUM";
    case ID_INDICATOR_SCRL: return u"SCRL";
    case ID_INDICATOR_OVR: return u"OVR";
    case ID_INDICATOR_REC: return u"REC";
    default: return {};
    }
}

}  // namespace ui
