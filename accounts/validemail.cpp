#include "validemail.h"

#include <QByteArray>

#include <array>
#include <string_view>

namespace kavrel::accounts {

namespace {

// Membership of each of the 256 byte values.
using CharClass = std::array<bool, 256>;

template <typename Predicate> constexpr CharClass byteClass(Predicate isMember)
{
    CharClass members {};
    for (int byte = 0; byte < 256; ++byte)
        members[static_cast<std::size_t>(byte)] = isMember(byte);
    return members;
}

constexpr int memberCount(const CharClass& members)
{
    int count = 0;
    for (const bool isMember : members)
        count += isMember ? 1 : 0;
    return count;
}

constexpr bool isAsciiLetter(int byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
constexpr bool isAsciiDigit(int byte)
{
    return byte >= '0' && byte <= '9';
}

// Every byte from 33 up except the address specials and DEL. The bytes above
// 127 are members, which is what lets a UTF-8 local part through.
constexpr CharClass ATOM_CHARS = byteClass([](int byte) {
    constexpr std::string_view specials = "\"(),./:;<>@[\\]\x7f";
    return byte >= 33 && specials.find(static_cast<char>(byte)) == std::string_view::npos;
});

// Inside quotes anything goes except the carriage return and the two
// characters that end or escape the quoted text.
constexpr CharClass QUOTED_STRING_CHARS
    = byteClass([](int byte) { return byte != '\r' && byte != '"' && byte != '\\'; });

constexpr CharClass LETTERS = byteClass(isAsciiLetter);

constexpr CharClass LETTERS_DIGITS
    = byteClass([](int byte) { return isAsciiLetter(byte) || isAsciiDigit(byte); });

constexpr CharClass SUBDOMAIN_CHARS = byteClass(
    [](int byte) { return LETTERS_DIGITS[static_cast<std::size_t>(byte)] || byte == '-'; });

static_assert(memberCount(ATOM_CHARS) == 208);
static_assert(memberCount(QUOTED_STRING_CHARS) == 253);
static_assert(memberCount(LETTERS) == 52);
static_assert(memberCount(LETTERS_DIGITS) == 62);
static_assert(memberCount(SUBDOMAIN_CHARS) == 63);

enum class STATES {
    STATE_BEGIN,
    STATE_ATOM,
    STATE_QTEXT,
    STATE_QCHAR,
    STATE_QUOTE,
    STATE_LOCAL_PERIOD,
    STATE_EXPECTING_SUBDOMAIN,
    STATE_SUBDOMAIN,
    STATE_HYPHEN,
};

} // namespace

bool ValidEmail(const QString& Email)
{
    using enum STATES;

    STATES STATE = STATE_BEGIN;
    qsizetype SUBDOMAINS = 1;

    // Each byte of a multi-byte character is judged on its own: they are all
    // above 127, atom bytes in the local part and foreign to every domain class.
    const QByteArray bytes = Email.toUtf8();
    for (const char character : bytes) {
        const auto byte = static_cast<unsigned char>(character);
        switch (STATE) {
        case STATE_BEGIN:
        case STATE_LOCAL_PERIOD:
            // A word of the local part starts here: an atom or a quoted string.
            if (ATOM_CHARS[byte])
                STATE = STATE_ATOM;
            else if (byte == '"')
                STATE = STATE_QTEXT;
            else
                return false;
            break;
        case STATE_ATOM:
            if (byte == '@')
                STATE = STATE_EXPECTING_SUBDOMAIN;
            else if (byte == '.')
                STATE = STATE_LOCAL_PERIOD;
            else if (!ATOM_CHARS[byte])
                return false;
            break;
        case STATE_QTEXT:
            if (byte == '\\')
                STATE = STATE_QCHAR;
            else if (byte == '"')
                STATE = STATE_QUOTE;
            else if (!QUOTED_STRING_CHARS[byte])
                return false;
            break;
        case STATE_QCHAR:
            // The escaped character is taken as it is, whatever it is.
            STATE = STATE_QTEXT;
            break;
        case STATE_QUOTE:
            if (byte == '@')
                STATE = STATE_EXPECTING_SUBDOMAIN;
            else if (byte == '.')
                STATE = STATE_LOCAL_PERIOD;
            else
                return false;
            break;
        case STATE_EXPECTING_SUBDOMAIN:
            if (!LETTERS[byte])
                return false;
            STATE = STATE_SUBDOMAIN;
            break;
        case STATE_SUBDOMAIN:
            if (byte == '.') {
                STATE = STATE_EXPECTING_SUBDOMAIN;
                ++SUBDOMAINS;
            } else if (SUBDOMAIN_CHARS[byte]) {
                STATE = byte == '-' ? STATE_HYPHEN : STATE_SUBDOMAIN;
            } else {
                return false;
            }
            break;
        case STATE_HYPHEN:
            // No full stop here: a label does not end with a hyphen.
            if (!SUBDOMAIN_CHARS[byte])
                return false;
            STATE = byte == '-' ? STATE_HYPHEN : STATE_SUBDOMAIN;
            break;
        }
    }
    return STATE == STATE_SUBDOMAIN && SUBDOMAINS >= 2;
}

} // namespace kavrel::accounts
