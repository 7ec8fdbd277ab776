// The address check: the whole text is judged byte by byte in UTF-8, with no
// trimming and no length limit.

#include "accounts/validemail.h"

#include <QTest>

using kavrel::accounts::ValidEmail;

class TestValidEmail : public QObject {
    Q_OBJECT

private slots:
    void judgesWholeAddress_data();
    void judgesWholeAddress();
    void asciiCharacterClasses_data();
    void asciiCharacterClasses();
};

void TestValidEmail::judgesWholeAddress_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain address") << QStringLiteral("user@example.com") << true;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("no at sign") << QStringLiteral("user.example.com") << false;
    QTest::newRow("empty local part") << QStringLiteral("@example.com") << false;
    QTest::newRow("empty domain") << QStringLiteral("user@") << false;
    // The second at sign falls in the domain, where it is no label character.
    QTest::newRow("two at signs") << QStringLiteral("a@b@example.com") << false;
    QTest::newRow("atom symbols") << QStringLiteral("!#$%&'*+-=?^_`{|}~@example.com") << true;
    // 47 is among the bytes left out of the atom class.
    QTest::newRow("slash in local part") << QStringLiteral("a/b@example.com") << false;

    // Domain.
    QTest::newRow("single-label domain") << QStringLiteral("user@localhost") << false;
    QTest::newRow("labels of one letter") << QStringLiteral("a@b.c") << true;
    QTest::newRow("upper-case domain") << QStringLiteral("USER@EXAMPLE.COM") << true;
    QTest::newRow("digits inside labels") << QStringLiteral("user@ex4mple.c0m") << true;
    QTest::newRow("first label starts with digit") << QStringLiteral("user@1example.com") << false;
    QTest::newRow("last label starts with digit") << QStringLiteral("user@example.1com") << false;
    QTest::newRow("hyphen inside label") << QStringLiteral("user@my-fleet.com") << true;
    QTest::newRow("double hyphen inside label")
        << QStringLiteral("user@xn--bcher-kva.example") << true;
    QTest::newRow("label starts with hyphen") << QStringLiteral("user@-example.com") << false;
    QTest::newRow("last label starts with hyphen") << QStringLiteral("user@example.-com") << false;
    QTest::newRow("label ends with hyphen") << QStringLiteral("user@example-.com") << false;
    QTest::newRow("address ends with hyphen") << QStringLiteral("user@example.com-") << false;
    QTest::newRow("domain ends with full stop") << QStringLiteral("user@example.com.") << false;
    QTest::newRow("two full stops in domain") << QStringLiteral("user@example..com") << false;
    QTest::newRow("underscore in domain") << QStringLiteral("user@my_fleet.com") << false;
    // U+00E9 is the bytes C3 A9: atom bytes, but in no domain class.
    QTest::newRow("non-ascii inside label") << QStringLiteral("a@b\u00e9.com") << false;
    QTest::newRow("non-ascii starts label") << QStringLiteral("a@\u00e9b.com") << false;

    // Local part: full stops.
    QTest::newRow("full stop inside local part")
        << QStringLiteral("first.last@example.com") << true;
    QTest::newRow("local part starts with full stop")
        << QStringLiteral(".user@example.com") << false;
    QTest::newRow("local part ends with full stop") << QStringLiteral("user.@example.com") << false;
    QTest::newRow("two full stops in local part") << QStringLiteral("us..er@example.com") << false;

    // Local part: bytes above 127 are atom bytes.
    QTest::newRow("utf-8 local part") << QStringLiteral("j\u00fcrgen@example.com") << true;
    QTest::newRow("cyrillic local part")
        << QStringLiteral("\u043f\u043e\u0447\u0442\u0430@example.com") << true;
    QTest::newRow("four-byte character in local part")
        << QStringLiteral("\U0001F697@example.com") << true;
    // U+00A0 is C2 A0: two atom bytes, though it looks like a blank.
    QTest::newRow("no-break space before local part")
        << QStringLiteral("\u00a0user@example.com") << true;

    // Blanks.
    QTest::newRow("leading blank") << QStringLiteral(" user@example.com") << false;
    QTest::newRow("trailing blank") << QStringLiteral("user@example.com ") << false;
    QTest::newRow("blank in local part") << QStringLiteral("us er@example.com") << false;
    QTest::newRow("blank before at sign") << QStringLiteral("user @example.com") << false;
    QTest::newRow("blank in domain") << QStringLiteral("user@exam ple.com") << false;
    QTest::newRow("trailing line feed") << QStringLiteral("user@example.com\n") << false;

    // Quoted local parts.
    QTest::newRow("quoted with blank") << QStringLiteral("\"john doe\"@example.com") << true;
    QTest::newRow("quoted with at sign") << QStringLiteral("\"a@b\"@example.com") << true;
    // Full stops in quotes are quoted text, not word separators.
    QTest::newRow("quoted with full stops") << QStringLiteral("\".a..b.\"@example.com") << true;
    QTest::newRow("empty quoted string") << QStringLiteral("\"\"@example.com") << true;
    QTest::newRow("quoted utf-8") << QStringLiteral("\"\u00e9 x\"@example.com") << true;
    QTest::newRow("escaped quote") << QStringLiteral("\"a\\\"b\"@example.com") << true;
    QTest::newRow("escaped backslash") << QStringLiteral("\"a\\\\\"@example.com") << true;
    // The backslash escapes the would-be closing quote, so the quote never ends.
    QTest::newRow("escaped closing quote") << QStringLiteral("\"a\\\"@example.com") << false;
    QTest::newRow("unescaped carriage return") << QStringLiteral("\"a\rb\"@example.com") << false;
    // A backslash escapes anything, the carriage return included.
    QTest::newRow("escaped carriage return") << QStringLiteral("\"a\\\rb\"@example.com") << true;
    // Only the carriage return is refused inside quotes.
    QTest::newRow("quoted line feed") << QStringLiteral("\"a\nb\"@example.com") << true;
    QTest::newRow("unterminated quote") << QStringLiteral("\"ab@example.com") << false;
    QTest::newRow("letter after closing quote") << QStringLiteral("\"ab\"c@example.com") << false;
    QTest::newRow("blank after closing quote") << QStringLiteral("\"ab\" @example.com") << false;
    QTest::newRow("quote inside atom") << QStringLiteral("a\"b\"@example.com") << false;
    QTest::newRow("quoted word then atom") << QStringLiteral("\"ab\".c@example.com") << true;
    QTest::newRow("atom then quoted word") << QStringLiteral("c.\"ab\"@example.com") << true;
    QTest::newRow("quoted word then full stop") << QStringLiteral("\"ab\".@example.com") << false;
    // The at sign inside the quotes is text; the one after them is the separator.
    QTest::newRow("quoted at sign then domain at sign")
        << QStringLiteral("\"a@b\"@c@example.com") << false;

    // No length limit: 10,000 local bytes and 5,001 labels.
    const QString longAddress
        = QString(10000, u'a') + u'@' + QStringLiteral("label-1.").repeated(5000) + u"com";
    QTest::newRow("very long address") << longAddress << true;
}

void TestValidEmail::judgesWholeAddress()
{
    QFETCH(QString, email);
    QFETCH(bool, valid);
    const QString asGiven = email;
    QCOMPARE(ValidEmail(email), valid);
    QCOMPARE(email, asGiven);
}

namespace {

QString letters()
{
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}
QString digits()
{
    return QStringLiteral("0123456789");
}

// All 128 ASCII characters except those in refused.
QString asciiExcept(const QString& refused)
{
    QString characters;
    for (char16_t unit = 0; unit < 128; ++unit)
        if (!refused.contains(QChar(unit)))
            characters += QChar(unit);
    return characters;
}

} // namespace

void TestValidEmail::asciiCharacterClasses_data()
{
    // Every ASCII character is put between before and after; the address must
    // be accepted exactly for the characters in accepted.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("accepted");

    // 80 = the 208 atom bytes less the 128 above 127.
    QTest::newRow("one-character local part")
        << QString() << QStringLiteral("@example.com")
        << QString(QStringLiteral("!#$%&'*+-=?^_`{|}~") + digits() + letters());
    // The quote would close the text and the backslash escape the closing quote.
    QTest::newRow("inside quotes") << QStringLiteral("\"") << QStringLiteral("\"@example.com")
                                   << asciiExcept(QStringLiteral("\r\"\\"));
    QTest::newRow("escaped inside quotes")
        << QStringLiteral("\"\\") << QStringLiteral("\"@example.com") << asciiExcept(QString());
    QTest::newRow("first character of a label")
        << QStringLiteral("user@") << QStringLiteral("x.com") << letters();
    // A full stop there splits the label in two valid ones.
    QTest::newRow("inside a label") << QStringLiteral("user@a") << QStringLiteral("b.com")
                                    << QString(letters() + digits() + u"-.");
}

void TestValidEmail::asciiCharacterClasses()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, accepted);
    for (char16_t unit = 0; unit < 128; ++unit) {
        const QString email = before + QChar(unit) + after;
        QVERIFY2(ValidEmail(email) == accepted.contains(QChar(unit)),
            qPrintable(QStringLiteral("character %1").arg(int(unit))));
    }
}

QTEST_GUILESS_MAIN(TestValidEmail)
#include "tst_validemail.moc"
