// Numbers as text, with a decimal point whatever the C locale says (Qt sets
// it from the environment, and a German one would make it a comma).
#pragma once

#include <string>

// printf's "%.<decimals>f" under the C locale (decimals 0 to 17; "inf" and
// "nan" as printf writes them).
std::string FixedText(double value, int decimals);
std::u16string FixedText16(double value, int decimals);
// printf's "%.<digits>lld": at least that many digits, zeros before them.
std::string IntegerText(long long value, int digits = 1);
