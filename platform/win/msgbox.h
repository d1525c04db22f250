// Message boxes. Every box of every program goes through one handler: a
// program without a window (the registration tool, the server library)
// writes the box to standard error and takes its default button; the
// GUI layer installs a handler that shows a real dialog; tests install one
// that records what was asked and answers from a script.
#pragma once

#include <functional>
#include <string>

#include "platform/win/types.h"

// Buttons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
// Modality and placement.
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// What a handler is asked.
struct MessageBoxRequest {
    HWND owner = nullptr;
    std::u16string text;
    std::u16string caption;  // empty: the handler's default caption ("Error")
    UINT type = MB_OK;
};

// A handler answers with one of the ID answers of the box's buttons.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs the handler of the process and returns the one it replaces; an
// empty handler restores the standard-error one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type);
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

namespace win {
// The answer of the default button of a box type (MB_DEFBUTTONn of its
// button set), as the standard-error handler gives it.
int DefaultMessageBoxAnswer(UINT type);
}  // namespace win
