/*
 * Decides whether a byte string is a well-formed address, reading it from the left. The local part
 * is parsed first and reports how many bytes it took; the next byte must be an at sign, and
 * everything after that is judged as a domain. Bytes above 127 can pass in the local part, while
 * domain labels accept ASCII only.
 */
#include "emailreference.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kavrel::fuzz {

namespace {

bool isAtomByte(unsigned char byte)
{
    // The address specials and DEL, as byte values.
    static constexpr std::array<unsigned char, 15> excluded { 34, 40, 41, 44, 46, 47, 58, 59, 60,
        62, 64, 91, 92, 93, 127 };
    // Control bytes and the blank fail the lower bound, so the list need not name them; 128 to 255
    // pass both tests.
    return byte >= 33 && std::find(excluded.begin(), excluded.end(), byte) == excluded.end();
}

bool isLetter(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool isDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

// Reads the local part from the start of text. Returns the number of bytes it
// takes, or npos when text does not start with a well-formed local part.
std::size_t parseLocalPart(std::string_view text)
{
    std::size_t pos = 0;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (;;) {
        // One word.
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                const unsigned char byte = at(pos);
                if (byte == '\\') {
                    if (pos + 1 >= text.size())
                        return std::string_view::npos;
                    // Steps over the escaped byte unseen, so a quote or CR after a backslash
                    // neither closes the word nor fails it.
                    pos += 2;
                } else if (byte == '"') {
                    ++pos;
                    closed = true;
                    break;
                } else if (byte == '\r') {
                    return std::string_view::npos;
                } else {
                    ++pos;
                }
            }
            if (!closed)
                return std::string_view::npos;
        } else {
            const std::size_t start = pos;
            while (pos < text.size() && isAtomByte(at(pos)))
                ++pos;
            // An empty atom covers empty text, a leading full stop, a doubled one and one just
            // before the at sign.
            if (pos == start)
                return std::string_view::npos;
        }
        // Another word follows only after a full stop.
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            continue;
        }
        return pos;
    }
}

bool isLabel(std::string_view label)
{
    if (label.empty())
        return false;
    const auto first = static_cast<unsigned char>(label.front());
    const auto last = static_cast<unsigned char>(label.back());
    // In a one-letter label the same byte is first and last, and passes both tests.
    if (!isLetter(first) || !(isLetter(last) || isDigit(last)))
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return isLetter(byte) || isDigit(byte) || byte == '-';
    });
}

bool isDomain(std::string_view domain)
{
    std::size_t labels = 0;
    for (;;) {
        const std::size_t dot = domain.find('.');
        // Without a dot, substr takes the whole remainder. A trailing dot leaves an empty last
        // label, which fails here.
        if (!isLabel(domain.substr(0, dot)))
            return false;
        ++labels;
        if (dot == std::string_view::npos)
            return labels >= 2;
        domain.remove_prefix(dot + 1);
    }
}

} // namespace

bool referenceValidEmail(std::string_view bytes)
{
    const std::size_t localLength = parseLocalPart(bytes);
    // The size test must precede the index: text that is all local part has no byte there.
    if (localLength == std::string_view::npos || localLength >= bytes.size()
        || bytes[localLength] != '@')
        return false;
    return isDomain(bytes.substr(localLength + 1));
}

} // namespace kavrel::fuzz
