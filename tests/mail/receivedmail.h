#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kavrel::test {

// A message as the test mail server kept it: the envelope, the raw bytes, and
// the raw message taken apart (header lines unfolded, parts of a multipart
// message split at their boundary). Bodies stay bytes, exactly as received.
struct ReceivedMail {
    struct Entity {
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Every value of a header, by case-insensitive name.
        QList<QByteArray> values(const QByteArray& name) const;
        QByteArray value(const QByteArray& name) const { return values(name).value(0); }
        // The content type without parameters, in lower case.
        QByteArray mediaType() const;
        QByteArray parameter(const QByteArray& header, const QByteArray& name) const;
        // The body with its Content-Transfer-Encoding (quoted-printable or
        // base64) undone; as received for any other.
        QByteArray decodedBody() const;
    };

    QString path;
    QString mailFrom;
    QStringList rcptTos;
    QStringList mailOptions; // the MAIL FROM parameters, e.g. "SMTPUTF8"
    QByteArray raw;
    Entity message;
    QList<Entity> parts; // empty for a message that is not multipart

    static ReceivedMail parse(const QByteArray& raw);
    // The text after label on the HTML part's line "label...<br>", with the
    // HTML escapes undone; empty when there is no such line.
    QString credential(const QString& label) const;
};

} // namespace kavrel::test
