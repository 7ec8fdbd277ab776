#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::mail {

// A MIME message to send: sender, recipients, subject, its own content type
// and its parts in order. It holds what the sending command put in; the
// standard headers (date, message identifier, MIME version) are added by
// SmtpClient when it sends.
class MailMessage {
public:
    struct Part {
        QString contentType;
        QString body;
        // The transfer encoding the body goes in: "quoted-printable" or
        // "base64"; as it is (UTF-8, lines as given) when empty.
        QString encoding;
    };

    const QString& fromAddress() const { return m_fromAddress; }
    void setFromAddress(const QString& address) { m_fromAddress = address; }

    const QStringList& recipients() const { return m_recipients; }
    // Replaces the recipient list.
    void setRecipients(const QStringList& addresses) { m_recipients = addresses; }

    const QString& subject() const { return m_subject; }
    void setSubject(const QString& subject) { m_subject = subject; }

    // The type of the message itself; its parts go directly inside it.
    const QString& contentType() const { return m_contentType; }
    void setContentType(const QString& type) { m_contentType = type; }

    const QList<Part>& parts() const { return m_parts; }
    void addPart(const QString& contentType, const QString& body, const QString& encoding = {})
    {
        m_parts.append({ contentType, body, encoding });
    }
    void clearParts() { m_parts.clear(); }

private:
    QString m_fromAddress;
    QStringList m_recipients;
    QString m_subject;
    QString m_contentType = QStringLiteral("multipart/mixed");
    QList<Part> m_parts;
};

} // namespace kavrel::mail
