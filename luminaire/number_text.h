// Numbers as the XML form holds them: one per text, or a list separated by
// blanks. Doubles come back bit for bit as std::from_chars reads them; the
// common plain decimals ("397.625", "-12", "0.5") are read without it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace luminaire {

// The number in text, blanks around it allowed and a leading '+' taken;
// false for anything else (v is then unspecified).
bool ParseNumber(std::string_view text, double& v);
bool ParseNumber(std::string_view text, std::int32_t& v);
bool ParseNumber(std::string_view text, std::uint32_t& v);

// The numbers of a blank-separated list, into out (cleared first); false
// when one does not read.
bool ParseNumberList(std::string_view text, std::vector<double>& out);
bool ParseNumberList(std::string_view text, std::vector<std::int32_t>& out);

}  // namespace luminaire
