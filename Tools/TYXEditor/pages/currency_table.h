// The currencies a Product's price can be in: ISO 4217 codes with the
// (German) names of their countries or currency areas, looked up both ways.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/errors.h"

struct CurrencyRow {
    std::u16string_view code;
    std::u16string_view country;
};

// Every row, in the table's order; codes and names are unique.
std::span<const CurrencyRow> CurrencyTable();

// The name of the row whose code is `code` (exact, case-sensitive); E_FAIL
// when no row has it.
HRESULT FindCountryByCurrencyCode(const std::u16string& code, std::u16string& country);
// The code of the row whose name is `country` (exact); E_FAIL when none.
HRESULT FindCurrencyCodeByCountry(const std::u16string& country, std::u16string& code);
// Appends every row's name, in table order.
void GetCurrencyCountries(std::vector<std::u16string>& countries);
