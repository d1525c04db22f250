// The prompt service: every message box and every file or folder dialog of
// a program is asked through it. The real service shows Qt dialogs; a test
// installs a ScriptedPrompts that records each request and answers from its
// script.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win/msgbox.h"
#include "platform/win/types.h"

namespace ui {

// Flags of a file dialog, with the Windows values.
inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct FileDialogRequest {
    bool open = true;            // open, else save
    std::u16string title;        // empty: "Open" or "Save As"
    std::u16string filter;       // "TYX Files (*.tyx)|*.tyx|All Files (*.*)|*.*||"
    std::u16string defaultExt;   // appended to a typed name without extension (".tyx" or "tyx")
    std::u16string initialName;  // a file name or a full path
    DWORD flags = 0;             // OFN_...
    HWND owner = nullptr;
};

struct FileDialogAnswer {
    bool ok = false;
    std::u16string path;        // the chosen full path (default extension added)
    bool readOnly = false;      // the state of the read-only box
    int filterIndex = 1;        // 1-based, as Windows gives it
};

// Flags of a folder dialog, with the Windows values.
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

struct FolderDialogRequest {
    std::u16string title;
    std::u16string initialFolder;
    UINT flags = 0;  // BIF_...
    HWND owner = nullptr;
};

struct FolderDialogAnswer {
    bool ok = false;
    std::u16string folder;
};

class PromptService {
public:
    virtual ~PromptService() = default;
    virtual int MessageBox(const MessageBoxRequest& request) = 0;  // an ID answer
    virtual FileDialogAnswer FileDialog(const FileDialogRequest& request) = 0;
    virtual FolderDialogAnswer FolderDialog(const FolderDialogRequest& request) = 0;
};

// The service of the process: the Qt one unless a test installed another.
// Installing also routes MessageBoxW through the service.
PromptService& Prompts();
// Installs a service (not owned) and returns the previous one; null
// restores the Qt service.
PromptService* SetPromptService(PromptService* service);

// A service for tests: answers come from queues in order; a request with no
// answer left fails the test (a message box answers IDCANCEL and a dialog
// is cancelled, and the request is marked unexpected).
class ScriptedPrompts : public PromptService {
public:
    ScriptedPrompts();  // installs itself
    ~ScriptedPrompts() override;  // restores the previous service

    void AnswerMessageBox(int answer) { messageAnswers_.push_back(answer); }
    void AnswerFileDialog(FileDialogAnswer answer) { fileAnswers_.push_back(std::move(answer)); }
    void AnswerFolderDialog(FolderDialogAnswer answer) { folderAnswers_.push_back(std::move(answer)); }

    const std::vector<MessageBoxRequest>& MessageBoxes() const { return messageBoxes_; }
    const std::vector<FileDialogRequest>& FileDialogs() const { return fileDialogs_; }
    const std::vector<FolderDialogRequest>& FolderDialogs() const { return folderDialogs_; }
    // Requests that found no scripted answer.
    int Unexpected() const { return unexpected_; }

    int MessageBox(const MessageBoxRequest& request) override;
    FileDialogAnswer FileDialog(const FileDialogRequest& request) override;
    FolderDialogAnswer FolderDialog(const FolderDialogRequest& request) override;

private:
    PromptService* previous_ = nullptr;
    std::deque<int> messageAnswers_;
    std::deque<FileDialogAnswer> fileAnswers_;
    std::deque<FolderDialogAnswer> folderAnswers_;
    std::vector<MessageBoxRequest> messageBoxes_;
    std::vector<FileDialogRequest> fileDialogs_;
    std::vector<FolderDialogRequest> folderDialogs_;
    int unexpected_ = 0;
};

// The caption of the framework's message boxes: the application's title,
// which the application object sets at start-up (default "TYX").
void SetApplicationTitle(std::u16string title);
std::u16string ApplicationTitle();

}  // namespace ui

namespace ui {

// Not Windows: the parts of a file-dialog filter "Name|*.a;*.b|...||", in
// order; "*.*" stands for every file.
struct FileFilter {
    std::u16string name;
    std::vector<std::u16string> patterns;
};
std::vector<FileFilter> ParseFileFilter(std::u16string_view filter);

// Not Windows: the default extension a dialog appends to a chosen name that
// has none. "*.jpg", ".jpg" and "jpg" all mean ".jpg", kept whole.
std::u16string DefaultExtension(std::u16string_view defaultExt);
std::u16string ApplyDefaultExtension(std::u16string_view path, std::u16string_view defaultExt);

}  // namespace ui

// The flags under their Windows names, for code written against them.
using ui::OFN_ALLOWMULTISELECT;
using ui::OFN_CREATEPROMPT;
using ui::OFN_ENABLESIZING;
using ui::OFN_EXPLORER;
using ui::OFN_FILEMUSTEXIST;
using ui::OFN_HIDEREADONLY;
using ui::OFN_NOCHANGEDIR;
using ui::OFN_NOREADONLYRETURN;
using ui::OFN_OVERWRITEPROMPT;
using ui::OFN_PATHMUSTEXIST;
using ui::OFN_READONLY;
using ui::BIF_EDITBOX;
using ui::BIF_NEWDIALOGSTYLE;
using ui::BIF_RETURNONLYFSDIRS;

// The framework's file dialog: asks the prompt service.
class CFileDialog {
public:
    // What Windows keeps of the dialog that code may read or change before
    // DoModal.
    struct OpenFileName {
        HWND hwndOwner = nullptr;
        DWORD Flags = 0;
        DWORD nFilterIndex = 1;
        const char16_t* lpstrTitle = nullptr;
        const char16_t* lpstrInitialDir = nullptr;
    };

    explicit CFileDialog(BOOL openFileDialog, const char16_t* defaultExt = nullptr, const char16_t* fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char16_t* filter = nullptr,
                         HWND parent = nullptr);
    // The parent as a framework window (anything with GetSafeHwnd).
    template <class Wnd, class = decltype(std::declval<Wnd*>()->GetSafeHwnd())>
    CFileDialog(BOOL openFileDialog, const char16_t* defaultExt, const char16_t* fileName, DWORD flags,
                const char16_t* filter, Wnd* parent)
        : CFileDialog(openFileDialog, defaultExt, fileName, flags, filter, parent ? parent->GetSafeHwnd() : nullptr)
    {
    }
    virtual ~CFileDialog() = default;

    // IDOK with the chosen file, or IDCANCEL.
    virtual INT_PTR DoModal();

    std::u16string GetPathName() const { return path_; }
    std::u16string GetFileName() const;   // the name with its extension
    std::u16string GetFileExt() const;    // without the point
    std::u16string GetFileTitle() const;  // the name without its extension
    BOOL GetReadOnlyPref() const { return readOnly_ ? TRUE : FALSE; }

    OpenFileName m_ofn;

private:
    bool open_;
    std::u16string defaultExt_;
    std::u16string fileName_;
    std::u16string filter_;
    std::u16string title_;
    std::u16string path_;
    bool readOnly_ = false;
};

// The shell's folder browser over the prompt service. An item list is the
// chosen folder; the caller frees it with CoTaskMemFree (or the shell's
// allocator).
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using PCIDLIST_ABSOLUTE = LPCITEMIDLIST;

using BFFCALLBACK = int (*)(HWND browser, UINT message, LPARAM lParam, LPARAM data);
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_SETSELECTIONW = 0x0400 + 103;  // WM_USER + 103
inline constexpr UINT BFFM_SETSELECTION = BFFM_SETSELECTIONW;

struct BROWSEINFOW {
    HWND hwndOwner = nullptr;
    LPCITEMIDLIST pidlRoot = nullptr;
    char16_t* pszDisplayName = nullptr;  // MAX_PATH characters: gets the folder's name
    const char16_t* lpszTitle = nullptr;
    UINT ulFlags = 0;
    BFFCALLBACK lpfn = nullptr;
    LPARAM lParam = 0;
    int iImage = 0;
};
using BROWSEINFO = BROWSEINFOW;

// The callback hears BFFM_INITIALIZED before the browser shows; a
// BFFM_SETSELECTIONW sent to the browser then (wParam TRUE, lParam the
// path) selects the folder it starts in.
LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* info);
inline LPITEMIDLIST SHBrowseForFolder(BROWSEINFOW* info) { return SHBrowseForFolderW(info); }
// Copies the folder (MAX_PATH characters with the NUL); FALSE when it does
// not fit or the list is not one that SHBrowseForFolderW gave.
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, char16_t* path);
inline BOOL SHGetPathFromIDList(LPCITEMIDLIST list, char16_t* path) { return SHGetPathFromIDListW(list, path); }

namespace ui {
// Not Windows: the messages of a browser window. The framework's
// SendMessageW hands every message here first; true when `browser` was a
// browser's handle and the message was taken.
bool HandleBrowseMessage(HWND browser, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
}  // namespace ui

// The framework's message boxes: the text, or the string-table text of a
// number, with the program's title as the caption.
int AfxMessageBox(const char16_t* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
