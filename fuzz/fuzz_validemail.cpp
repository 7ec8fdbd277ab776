// libFuzzer target: the address check against the grammar reference.
//
// ValidEmail judges the UTF-8 bytes of a QString. An input is used only when
// it is valid UTF-8 that converts to a QString and back to exactly the same
// bytes; anything else (bytes C0, C1, F5 to FF, broken or overlong sequences,
// encoded surrogates) cannot be carried by a QString at all, so the fuzzer is
// told to drop it (return -1). Every input kept in a corpus is therefore,
// byte for byte, the address that was checked.

#include "accounts/validemail.h"
#include "emailreference.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void mismatch(std::string_view bytes, bool checked, bool reference)
{
    std::fprintf(stderr,
        "ValidEmail says %s, the grammar says %s, for %zu bytes:", checked ? "valid" : "invalid",
        reference ? "valid" : "invalid", bytes.size());
    for (const char c : bytes)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

void check(std::string_view bytes)
{
    const QString email = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const bool checked = kavrel::accounts::ValidEmail(email);
    const bool reference = kavrel::fuzz::referenceValidEmail(bytes);
    if (checked != reference)
        mismatch(bytes, checked, reference);
}

// The reference must itself get the plain cases right, or agreement with it
// would prove nothing.
void selfTest()
{
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    static constexpr Case cases[] = {
        { "user@example.com", true },
        { "a@b.c", true },
        { "first.last@my-fleet.example", true },
        { "\"john doe\"@example.com", true },
        { "\"a\\\"b\"@example.com", true },
        { "\"a\\\rb\".c@x.y", true },
        { "\xc3\xa9t\xc3\xa9@example.com", true },
        { "user@xn--bcher-kva.example", true },
        { "", false },
        { "user@localhost", false },
        { "user@example.com.", false },
        { "user@example-.com", false },
        { "user@1example.com", false },
        { ".user@example.com", false },
        { "us..er@example.com", false },
        { "\"a\rb\"@example.com", false },
        { "\"a\\\"@example.com", false },
        { "\"ab\"c@example.com", false },
        { "a@b@example.com", false },
        { " user@example.com", false },
        { "a@b\xc3\xa9.com", false },
    };
    for (const Case& c : cases) {
        if (kavrel::fuzz::referenceValidEmail(c.bytes) != c.valid) {
            std::fprintf(stderr, "the grammar reference is wrong about \"%.*s\"\n",
                static_cast<int>(c.bytes.size()), c.bytes.data());
            std::abort();
        }
        check(c.bytes);
    }
}

// One character for each byte value a QString can turn into UTF-8, placed in
// every part of an address: all ASCII and all two-byte characters (every lead
// C2 to DF and every continuation byte), and one character for each lead byte
// of the three- and four-byte forms. Random mutation rarely builds a valid
// four-byte sequence, so single bytes of the class tables are settled here.
void characterSweep()
{
    std::vector<char32_t> characters;
    for (char32_t c = 0; c < 0x800; ++c)
        characters.push_back(c);
    for (char32_t lead = 0xe0; lead <= 0xef; ++lead)
        characters.push_back(((lead & 0x0f) << 12) | (lead == 0xe0 ? 0x800 : 0x100));
    for (char32_t lead = 0xf0; lead <= 0xf4; ++lead)
        characters.push_back(std::max<char32_t>(0x10000, (lead & 0x07) << 18));

    static constexpr std::string_view contexts[][2] = {
        { "", "@example.com" },
        { "a", "b@example.com" },
        { "a.", "@example.com" },
        { "\"", "\"@example.com" },
        { "\"\\", "\"@example.com" },
        { "\"a\"", "@example.com" },
        { "user@", "x.com" },
        { "user@a", "b.com" },
        { "user@a.b", "" },
    };
    for (const char32_t c : characters) {
        const QByteArray character = QString::fromUcs4(&c, 1).toUtf8();
        for (const auto& context : contexts) {
            std::string email(context[0]);
            email.append(character.constData(), static_cast<std::size_t>(character.size()));
            email.append(context[1]);
            check(email);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    selfTest();
    characterSweep();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(size));
    if (text.toUtf8() != QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(size)))
        return -1;
    check(bytes);
    return 0;
}
