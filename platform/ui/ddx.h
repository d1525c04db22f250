// The data exchange between a dialog's fields and its controls
// (DoDataExchange, called by UpdateData): texts as integers, doubles and
// strings, check boxes, radio groups, combo and list boxes, date pickers,
// and the attachment of control objects. A text that does not convert
// tells the user (the framework's "Please enter an integer." / "Please
// enter a number."), puts the focus into the control and fails the
// exchange: UpdateData returns FALSE and later calls of the same exchange
// do nothing.
#pragma once

#include <string>

#include "platform/ui/controls.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate = FALSE;
    CWnd* m_pDlgWnd = nullptr;
    // The control the last call worked on, for Fail and DDV_MaxChars.
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;

    // The control's window (null and a failed exchange when it is missing).
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Fails the exchange: the focus goes to the last control (with its text
    // selected when it is an edit).
    void Fail();
    // Not Windows: the exchange failed, so the rest of it does nothing.
    bool Failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// Numbers: load writes the text only when it differs from the control's.
// Doubles use up to 15 significant digits, independent of the locale.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, long& value);  // the 32-bit range
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button of the group that starts at the control
// (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
// Load selects the first item beginning with the text (an editable box
// shows the text itself); save takes the box's text.
void DDX_CBString(CDataExchange* dx, int id, std::u16string& value);
void DDX_CBStringExact(CDataExchange* dx, int id, std::u16string& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, std::u16string& value);
void DDX_DateTimeCtrl(CDataExchange* dx, int id, SYSTEMTIME& value);
void DDX_DateTimeCtrl(CDataExchange* dx, int id, CTime& value);
// Attaches the object to the control once (later exchanges leave it).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Save: a longer text fails ("Please enter no more than N characters.").
// Load: limits the edit of the last DDX_Text to that many characters.
void DDV_MaxChars(CDataExchange* dx, const std::u16string& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
void DDV_MinMaxDouble(CDataExchange* dx, double value, double minimum, double maximum);

namespace ui {

// The texts of the number exchange: "%d" and "%.15g" as Windows formats
// them, whatever the locale.
std::u16string FormatDialogInt(long long value);
std::u16string FormatDialogDouble(double value);
// The number of a text as the exchange reads it: blanks around it, a sign,
// no other characters; false when the text is not such a number or is out
// of range.
bool ParseDialogInt(std::u16string_view text, long long minimum, long long maximum, long long* value);
bool ParseDialogDouble(std::u16string_view text, double* value);

}  // namespace ui
