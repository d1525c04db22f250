/*
 * Turns the text of a page's number edit into a TypedNumber when the focus leaves it. Each reader
 * asks the page whether the user changed the edit, then runs the shared kill-focus check, then
 * parses the text. A check answering 1 means the user was sent back to correct the text; any other
 * failure means the holder's value is shown again.
 */
#include "Tools/TYXEditor/pages/decimal_edit.h"

#include <cstdint>

#include "Tools/TYXEditor/shell/messages.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"

TypedNumber ReadTypedDecimal(CTYXPropertyPage* page, int controlId, double* value)
{
    if (!page || !value || !page->IsUserChanged(controlId)) return TypedNumber::kNothing;
    const HRESULT checked = OnNumberEditKillFocus(page, controlId);
    // 1 is the check's answer when the user stays in the edit to correct it, so nothing is
    // committed yet.
    if (checked == 1) return TypedNumber::kNothing;
    if (checked != S_OK) return TypedNumber::kRestore;
    std::u16string text;
    page->GetDlgItemText(controlId, text);
    if (ui::ParseDialogDouble(text, value)) return TypedNumber::kValue;
    // Digits beyond what a double holds: refused, never rounded to infinity.
    AfxMessageBox(kMsgNotValidValue, MB_OK);
    return TypedNumber::kRestore;
}

TypedNumber ReadTypedInteger(CTYXPropertyPage* page, int controlId, LONG* value)
{
    if (!page || !value || !page->IsUserChanged(controlId)) return TypedNumber::kNothing;
    const HRESULT checked = OnIntegerEditKillFocus(page, controlId);
    if (checked == 1) return TypedNumber::kNothing;
    if (checked != S_OK) return TypedNumber::kRestore;
    std::u16string text;
    page->GetDlgItemText(controlId, text);
    long long parsed = 0;
    // Parsing is bounded to the 32-bit range, so the cast below cannot truncate. For example,
    // "3000000000" lies above INT32_MAX and gives kRestore.
    if (!ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &parsed)) return TypedNumber::kRestore;
    *value = static_cast<LONG>(parsed);
    return TypedNumber::kValue;
}
