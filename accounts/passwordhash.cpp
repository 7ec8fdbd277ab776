#include "passwordhash.h"

#include "base/usererror.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringView>

#include <crypt.h>

#include <algorithm>
#include <memory>
#include <optional>

// bcrypt reads only the first 72 bytes of a password (in UTF-8 here): two
// passwords that agree in those bytes verify against each other's hash. Our
// generated passwords are far shorter, so this is accepted as it is.

namespace kavrel::accounts {

namespace {

constexpr int minimumCost = 4;
constexpr int maximumCost = 31;
constexpr qsizetype hashedLength = 60; // "$2b$", two digits, "$", 22 + 31
constexpr qsizetype saltStart = 7;

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::accounts::PasswordHash", text);
}

bool isAsciiDigit(QChar character)
{
    return character.unicode() >= u'0' && character.unicode() <= u'9';
}

// A character of bcrypt's own base-64 notation, "./A-Za-z0-9".
bool isBcryptDigit(QChar character)
{
    const char16_t unit = character.unicode();
    return unit == u'.' || unit == u'/' || (unit >= u'A' && unit <= u'Z')
        || (unit >= u'a' && unit <= u'z') || isAsciiDigit(character);
}

// Visits every character whatever the differences, so the time taken tells
// nothing about how much of a guess was right; only a length difference shows.
bool equalInConstantTime(QStringView left, QStringView right)
{
    if (left.size() != right.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < left.size(); ++i)
        difference |= left[i].unicode() ^ right[i].unicode();
    return difference == 0;
}

// crypt_rn with its work area on the heap (it is 32 KB). Nothing when the
// library fails, which it signals by a null result or one starting with "*".
std::optional<QString> runCrypt(const QByteArray& passphrase, const char* setting)
{
    const auto work = std::make_unique<crypt_data>();
    const char* result
        = crypt_rn(passphrase.constData(), setting, work.get(), static_cast<int>(sizeof *work));
    if (result == nullptr || result[0] == '*')
        return std::nullopt;
    return QString::fromLatin1(result);
}

} // namespace

bool isHashedForm(const QString& stored)
{
    if (stored.size() != hashedLength)
        return false;
    const QStringView text(stored);
    const QStringView version = text.first(4);
    if (version != u"$2a$" && version != u"$2b$" && version != u"$2y$")
        return false;
    const QChar tens = text[4];
    const QChar units = text[5];
    if (!isAsciiDigit(tens) || !isAsciiDigit(units))
        return false;
    const int cost = (tens.unicode() - u'0') * 10 + (units.unicode() - u'0');
    if (cost < minimumCost || cost > maximumCost || text[6] != u'$')
        return false;
    // Of the 22nd salt character bcrypt uses only some bits; any letter of the
    // alphabet is taken here, and the library reads the bits it needs.
    return std::all_of(text.begin() + saltStart, text.end(), isBcryptDigit);
}

QString hashPassword(const QString& password, int cost)
{
    if (cost < minimumCost || cost > maximumCost)
        throw UserError(tr("The password hashing cost must be between %1 and %2, not %3.")
                            .arg(minimumCost)
                            .arg(maximumCost)
                            .arg(cost));
    // The library reads the password as a C string: a null character would
    // silently cut it short.
    if (password.contains(QChar(u'\0')))
        throw UserError(tr("A password must not contain a null character."));

    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(
            "$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting, sizeof setting)
        == nullptr)
        throw UserError(tr("The system could not make a random salt for the password hash."));

    const std::optional<QString> hashed = runCrypt(password.toUtf8(), setting);
    if (!hashed || !isHashedForm(*hashed))
        throw UserError(tr("The password could not be hashed; it may be too long."));
    return *hashed;
}

bool passwordMatches(const QString& typed, const QString& stored)
{
    // The form is decided before the library sees the stored value: given a
    // setting that is not bcrypt, crypt_rn would fall back to another (weak)
    // method and happily return a hash.
    // An account without a password (NULL or empty) is opened by none, the
    // empty one included.
    if (stored.isEmpty())
        return false;
    if (!isHashedForm(stored))
        return equalInConstantTime(typed, stored);

    // A null character would cut the typed password short and let a prefix of
    // the real password pass.
    if (typed.contains(QChar(u'\0')))
        return false;
    const std::optional<QString> hashed = runCrypt(typed.toUtf8(), stored.toLatin1().constData());
    return hashed && equalInConstantTime(*hashed, stored);
}

} // namespace kavrel::accounts
