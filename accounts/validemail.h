#pragma once

#include <QString>

namespace kavrel::accounts {

// Whether Email, taken as a whole and byte by byte in UTF-8, is an address the
// account commands accept: a local part of dot-separated words (runs of atom
// bytes, or quoted strings in which a backslash escapes the next character),
// one at sign, and a domain of at least two dot-separated labels that start
// with an ASCII letter, hold ASCII letters, digits and hyphens and end with a
// letter or digit. Nothing is trimmed, and there is no length limit.
bool ValidEmail(const QString& Email);

} // namespace kavrel::accounts
