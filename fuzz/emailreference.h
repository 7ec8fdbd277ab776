#pragma once

#include <string_view>

namespace kavrel::fuzz {

// The address grammar, written as a parser straight from its description and
// kept apart from the byte-class tables of accounts/validemail.cpp, so that the
// two can be checked against each other:
//
//   address    = local-part "@" domain
//   local-part = word *("." word)
//   word       = 1*atom-byte / quoted
//   quoted     = DQUOTE *(("\" any-byte) / (any byte but CR, DQUOTE, "\")) DQUOTE
//   domain     = label 1*("." label)
//   label      = ASCII letter, then ASCII letters, digits and hyphens, ending
//                with a letter or digit
//
// atom-byte: 33 to 255 except 34, 40, 41, 44, 46, 47, 58, 59, 60, 62, 64, 91,
// 92, 93 and 127. No length limits.
bool referenceValidEmail(std::string_view bytes);

} // namespace kavrel::fuzz
