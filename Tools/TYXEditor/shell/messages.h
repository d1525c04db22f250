// The numbers of the editor shell's messages in the string table.
#pragma once

#include "platform/win/types.h"

inline constexpr UINT kMsgOleFailed = 100;         // the object services did not start
inline constexpr UINT kMsgTyxDoesNotAccept = 142;  // "Error: TYX does not accept"
inline constexpr UINT kMsgUndoFailed = 197;        // "Error: undo failed"
inline constexpr UINT kMsgRedoFailed = 198;        // "Error: redo failed"
inline constexpr UINT kMsgExportFailed = 200;      // "Error: Export failed"
inline constexpr UINT kMsgCopyFailed = 203;        // "Error: Copy to clipboard failed"
inline constexpr UINT kMsgCanNotSave = 204;        // "Error: Can not save"
inline constexpr UINT kMsgNotValidValue = 205;     // "Error: not valid value"
inline constexpr UINT kMsgPasteFailed = 228;       // "Error: Paste failed"

// The document's hints to its views (UpdateAllViews).
inline constexpr LPARAM kHintShowLastChange = 1;  // after undo and redo: select the changed object
inline constexpr LPARAM kHintSelection = 2;       // sent by NotifySelection; no view reacts
inline constexpr LPARAM kHintSaved = 3;           // the document was saved
inline constexpr LPARAM kHintRefillValidation = 5;
