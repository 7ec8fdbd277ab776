#pragma once

#include <QString>
#include <QStringView>

namespace kavrel::accounts {

// The characters of generated passwords, 62 in all: "1" to "9" (no zero),
// "A" to "Z", the underscore and "a" to "z". There is no dollar sign, so a
// generated password is never taken for a stored bcrypt hash.
inline constexpr QStringView VALIDCHAR
    = u"123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// A new password of 12 to 23 characters from VALIDCHAR; the length and every
// character are drawn uniformly from the operating system's secure random
// source. No class of character is required, and characters may repeat.
QString GetPassword();

} // namespace kavrel::accounts
