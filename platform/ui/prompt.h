// The prompt service: every message box and every file or folder dialog of
// a program is asked through it. The real service shows Qt dialogs; a test
// installs a ScriptedPrompts that records each request and answers from its
// script.
#pragma once

#include <deque>
#include <string>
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

// The framework's message boxes: the text, or the string-table text of a
// number, with the program's title as the caption.
int AfxMessageBox(const char16_t* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));
