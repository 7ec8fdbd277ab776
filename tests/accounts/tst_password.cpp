// Generated passwords and the stored password forms: what GetPassword draws,
// what hashPassword writes, and what passwordMatches accepts for each form.

#include "accounts/passwordgenerator.h"
#include "accounts/passwordhash.h"
#include "base/usererror.h"

#include <QTest>

#include <array>

using kavrel::UserError;
using kavrel::accounts::defaultBcryptCost;
using kavrel::accounts::GetPassword;
using kavrel::accounts::hashPassword;
using kavrel::accounts::isHashedForm;
using kavrel::accounts::passwordMatches;
using kavrel::accounts::VALIDCHAR;

namespace {

// The published crypt_blowfish test vector: "U*U" at cost 5 with the salt
// "CCC…C.", identical in the three versions for an ASCII password.
QString publishedHash(QStringView version)
{
    return version + QStringLiteral("05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW");
}

QString withNullInside(const QString& before, const QString& after)
{
    return before + QChar(u'\0') + after;
}

} // namespace

class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void generatedPasswordsCoverAlphabetAndLengths();

    void hashIsSaltedBcryptAtRequestedCost();
    void defaultCostIsTwelve();
    void hashVerifiesOnlyItsPassword_data();
    void hashVerifiesOnlyItsPassword();
    void publishedHashesVerify_data();
    void publishedHashesVerify();
    void hashingRefusesWhatCannotBeHashed_data();
    void hashingRefusesWhatCannotBeHashed();

    void recognisesHashedForm_data();
    void recognisesHashedForm();
    void plainFormMatchesOnlyItself_data();
    void plainFormMatchesOnlyItself();
};

void TestPassword::generatedPasswordsCoverAlphabetAndLengths()
{
    constexpr int calls = 20000;
    std::array<int, 24> lengthCounts {};
    std::array<int, 128> characterCounts {};
    qint64 characters = 0;
    for (int call = 0; call < calls; ++call) {
        const QString password = GetPassword();
        QVERIFY2(password.size() >= 12 && password.size() <= 23,
            qPrintable(QString::number(password.size())));
        ++lengthCounts[static_cast<std::size_t>(password.size())];
        for (const QChar character : password) {
            QVERIFY2(
                VALIDCHAR.contains(character), qPrintable(QString::number(character.unicode())));
            ++characterCounts[character.unicode()];
        }
        characters += password.size();
    }
    QCOMPARE(characterCounts[u'0'], 0);

    // Each length is expected 1,667 times (standard deviation 39): 15% is over
    // six deviations, so a uniform draw never fails this, a skewed one does.
    for (int length = 12; length <= 23; ++length) {
        const int count = lengthCounts[static_cast<std::size_t>(length)];
        QVERIFY2(qAbs(count - calls / 12.0) < 0.15 * calls / 12.0,
            qPrintable(QStringLiteral("length %1 drawn %2 times").arg(length).arg(count)));
    }
    // Each character is expected about 5,650 times (deviation 75): 10% is over
    // seven deviations. Taking a random byte modulo 62 would draw eight of
    // them 21% too often and fail here.
    const double expected = double(characters) / double(VALIDCHAR.size());
    for (const QChar character : VALIDCHAR) {
        const int count = characterCounts[character.unicode()];
        QVERIFY2(qAbs(count - expected) < 0.10 * expected,
            qPrintable(QStringLiteral("%1 drawn %2 times").arg(character).arg(count)));
    }
}

void TestPassword::hashIsSaltedBcryptAtRequestedCost()
{
    const QString password = QStringLiteral("Fleet_Pa55word");
    const QString first = hashPassword(password, 4);
    QVERIFY(isHashedForm(first));
    QVERIFY(first.startsWith(QStringLiteral("$2b$04$")));
    QVERIFY(passwordMatches(password, first));
    // The hash text is no password of its own.
    QVERIFY(!passwordMatches(first, first));

    // A fresh salt each time: the same password hashes differently, and both verify.
    const QString second = hashPassword(password, 4);
    QVERIFY(first != second);
    QVERIFY(passwordMatches(password, second));
}

void TestPassword::defaultCostIsTwelve()
{
    QCOMPARE(defaultBcryptCost, 12);
    const QString password = QStringLiteral("Fleet_Pa55word");
    const QString hashed = hashPassword(password);
    QVERIFY(hashed.startsWith(QStringLiteral("$2b$12$")));
    QVERIFY(passwordMatches(password, hashed));
}

void TestPassword::hashVerifiesOnlyItsPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");

    const QString password = QStringLiteral("Fleet_Pa55word");
    QTest::newRow("same password") << password << password << true;
    QTest::newRow("one character changed") << password << QStringLiteral("Fleet_Pa56word") << false;
    QTest::newRow("other letter case") << password << QStringLiteral("fleet_Pa55word") << false;
    QTest::newRow("trailing blank") << password << QString(password + u' ') << false;
    QTest::newRow("prefix") << password << QStringLiteral("Fleet_Pa55wor") << false;
    QTest::newRow("empty password") << password << QString() << false;
    // Handed to the library as it is, the null would end the text right after
    // the real password, which would then verify.
    QTest::newRow("real password, null, more")
        << password << withNullInside(password, QStringLiteral("x")) << false;
    // The UTF-8 bytes are hashed, the same way each time.
    QTest::newRow("non-ascii password")
        << QStringLiteral("p\u00e4ss\u20ac") << QStringLiteral("p\u00e4ss\u20ac") << true;
    QTest::newRow("non-ascii letter replaced")
        << QStringLiteral("p\u00e4ss\u20ac") << QStringLiteral("pass\u20ac") << false;
}

void TestPassword::hashVerifiesOnlyItsPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(passwordMatches(typed, hashPassword(password, 4)), matches);
}

void TestPassword::publishedHashesVerify_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("$2a$") << publishedHash(u"$2a$");
    QTest::newRow("$2b$") << publishedHash(u"$2b$");
    QTest::newRow("$2y$") << publishedHash(u"$2y$");
}

void TestPassword::publishedHashesVerify()
{
    QFETCH(QString, stored);
    QVERIFY(isHashedForm(stored));
    QVERIFY(passwordMatches(QStringLiteral("U*U"), stored));
    QVERIFY(!passwordMatches(QStringLiteral("U*V"), stored));
    QVERIFY(!passwordMatches(QStringLiteral("u*u"), stored));
}

void TestPassword::hashingRefusesWhatCannotBeHashed_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("cost");
    QTest::newRow("cost below 4") << QStringLiteral("Fleet_Pa55word") << 3;
    QTest::newRow("cost above 31") << QStringLiteral("Fleet_Pa55word") << 32;
    // It would be hashed as "Fleet" alone.
    QTest::newRow("null inside") << withNullInside(
        QStringLiteral("Fleet"), QStringLiteral("_Pa55word"))
                                 << 4;
    // The library takes passwords of fewer than 512 bytes.
    QTest::newRow("600 characters") << QString(600, u'x') << 4;
}

void TestPassword::hashingRefusesWhatCannotBeHashed()
{
    QFETCH(QString, password);
    QFETCH(int, cost);
    try {
        hashPassword(password, cost);
        QFAIL("the password was hashed");
    } catch (const UserError& error) {
        QVERIFY(!error.text().isEmpty());
        QVERIFY(!error.text().contains(password));
    }
}

void TestPassword::recognisesHashedForm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hashed");

    // Each text that is not bcrypt breaks one rule of a real hash and keeps
    // its 60 characters, unless the length is the point.
    const QString real = hashPassword(QStringLiteral("Fleet_Pa55word"), 4);
    const auto changed = [&real](qsizetype position, QStringView replacement) {
        return QString(real).replace(position, replacement.size(), replacement.toString());
    };

    QTest::newRow("real hash") << real << true;
    QTest::newRow("$2a$ hash") << publishedHash(u"$2a$") << true;
    QTest::newRow("$2y$ hash") << publishedHash(u"$2y$") << true;
    QTest::newRow("highest cost") << changed(4, u"31") << true;
    QTest::newRow("version $2x$") << changed(0, u"$2x$") << false;
    QTest::newRow("version $3b$") << changed(0, u"$3b$") << false;
    QTest::newRow("cost not a number") << changed(4, u"1a") << false;
    QTest::newRow("cost 03") << changed(4, u"03") << false;
    QTest::newRow("cost 32") << changed(4, u"32") << false;
    QTest::newRow("dollar after version missing") << changed(3, u"a") << false;
    QTest::newRow("dollar after cost missing") << changed(6, u"a") << false;
    // "+" belongs to the usual base-64 alphabet, not to bcrypt's.
    QTest::newRow("plus in salt") << changed(20, u"+") << false;
    QTest::newRow("equals sign in hash") << changed(59, u"=") << false;
    QTest::newRow("non-ascii letter in hash") << changed(40, u"\u00e9") << false;
    QTest::newRow("59 characters") << real.chopped(1) << false;
    QTest::newRow("61 characters") << QString(real + u'a') << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("generated password") << GetPassword() << false;
}

void TestPassword::recognisesHashedForm()
{
    QFETCH(QString, stored);
    QFETCH(bool, hashed);
    QCOMPARE(isHashedForm(stored), hashed);
}

void TestPassword::plainFormMatchesOnlyItself_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");

    const QString plain = QStringLiteral("Secret_pw1");
    QTest::newRow("same text") << plain << plain << true;
    QTest::newRow("other letter case") << plain << QStringLiteral("secret_pw1") << false;
    QTest::newRow("trailing blank") << plain << QString(plain + u' ') << false;
    QTest::newRow("leading blank") << plain << QString(u' ' + plain) << false;
    QTest::newRow("prefix") << plain << QStringLiteral("Secret_pw") << false;
    QTest::newRow("empty typed") << plain << QString() << false;
    // The plain form is exact equality and nothing more, except that an
    // account without a password (NULL or empty) is opened by none.
    QTest::newRow("both empty") << QString() << QString() << false;
    // No normalisation: a composed and a decomposed a-umlaut are other characters.
    QTest::newRow("decomposed letter")
        << QStringLiteral("p\u00e4ss") << QStringLiteral("pa\u0308ss") << false;

    // "abNANd1rDfiNc" is what crypt gives for "secret" with the DES setting
    // "ab"; "secret" matching it would show the value had gone to crypt.
    const QString desHash = QStringLiteral("abNANd1rDfiNc");
    QTest::newRow("DES-looking value typed as it is") << desHash << desHash << true;
    QTest::newRow("password of the DES-looking value")
        << desHash << QStringLiteral("secret") << false;
    // Cost 03 is outside bcrypt's range, so the value is plain text.
    const QString lowCost = publishedHash(u"$2b$").replace(4, 2, QStringLiteral("03"));
    QTest::newRow("bcrypt-looking value of cost 03") << lowCost << lowCost << true;
}

void TestPassword::plainFormMatchesOnlyItself()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QVERIFY(!isHashedForm(stored));
    QCOMPARE(passwordMatches(typed, stored), matches);
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
