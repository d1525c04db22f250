// Reading a number the user typed into an edit of a page when the focus
// leaves it. A text the page wrote itself is never read back: a value that
// its text does not carry whole (an efficiency shown with three decimals, a
// double shown with fifteen digits) stays as the object holds it.
#pragma once

#include "Tools/TYXEditor/shell/prop_page.h"

enum class TypedNumber {
    kNothing,  // nothing to commit: the user did not change the text, or
               // was told it is no number and corrects it (the focus is back)
    kRestore,  // the user gave up a text that is no number: the page shows
               // the holder's value again
    kValue,    // the user typed this number
};

// A decimal edit ("12.5", "-3"): the check and message of
// OnNumberEditKillFocus; a number past a double's range is no number either.
TypedNumber ReadTypedDecimal(CTYXPropertyPage* page, int controlId, double* value);
// An integer edit: the check of OnIntegerEditKillFocus (the 32-bit range).
TypedNumber ReadTypedInteger(CTYXPropertyPage* page, int controlId, LONG* value);
