#include "smtpclient.h"

#include "mailmessage.h"

#include "base/usererror.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace kavrel::mail {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::mail::SmtpClient", text);
}

// libcurl's global set-up, once per process, before the first handle.
void initialiseLibrary()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw UserError(QString::fromUtf8(curl_easy_strerror(result)));
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;

void append(List& list, const QByteArray& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw UserError(tr("Out of memory while preparing the e-mail."));
    (void)list.release();
    list.reset(grown);
}

bool isPlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// A header text as it may stand in the header: as it is when plain ASCII,
// otherwise as RFC 2047 encoded words of whole UTF-8 characters.
QByteArray headerText(const QString& text)
{
    if (isPlainAscii(text))
        return text.toLatin1();
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray character = text.mid(i, length).toUtf8();
        // 45 bytes make 60 base64 characters: each word stays within 75.
        if (chunk.size() + character.size() > 45) {
            words << chunk;
            chunk.clear();
        }
        chunk += character;
        i += length;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray result;
    for (const QByteArray& word : std::as_const(words)) {
        if (!result.isEmpty())
            result += ' ';
        result += "=?UTF-8?B?" + word.toBase64() + "?=";
    }
    return result;
}

QByteArray messageId(const QString& fromAddress)
{
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    QByteArray id;
    for (const quint32 value : random)
        id += QByteArray::number(value, 16).rightJustified(8, '0');
    const qsizetype at = fromAddress.lastIndexOf(u'@');
    QString domain = at >= 0 ? fromAddress.mid(at + 1) : QString();
    if (domain.isEmpty() || !isPlainAscii(domain))
        domain = QStringLiteral("kavrel.invalid");
    return '<' + id + '@' + domain.toLatin1() + '>';
}

// What the server offered in its last EHLO reply: the authentication
// mechanisms and whether it takes addresses in UTF-8 (SMTPUTF8). Read from
// the server's lines only (what the client sends, credentials included, is
// never looked at).
struct OfferedAuth {
    bool offered = false;
    QList<QByteArray> mechanisms;
    bool smtpUtf8 = false;
};

int readServerLines(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto* auth = static_cast<OfferedAuth*>(user);
    for (const QByteArray& raw : QByteArray(data, qsizetype(size)).split('\n')) {
        const QByteArray line = raw.trimmed().toUpper();
        // A greeting, and the answer to STARTTLS, come before a new EHLO.
        if (line.startsWith("220")) {
            *auth = {};
        } else if (line.startsWith("250-AUTH") || line.startsWith("250 AUTH")) {
            const QByteArray rest = line.mid(8);
            if (rest.isEmpty() || rest.startsWith(' ') || rest.startsWith('=')) {
                auth->offered = true;
                auth->mechanisms = rest.mid(1).simplified().split(' ');
            }
        } else if (line == "250-SMTPUTF8" || line == "250 SMTPUTF8") {
            auth->smtpUtf8 = true;
        }
    }
    return 0;
}

} // namespace

SmtpClient::SmtpClient() = default;

void SmtpClient::configure(const MailSettings& settings)
{
    m_settings = settings;
}

bool SmtpClient::canCarry(const QString& address)
{
    for (const QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return !address.isEmpty();
}

QString SmtpClient::send(const MailMessage& message)
{
    QStringList addresses = message.recipients();
    addresses.prepend(message.fromAddress());
    for (const QString& address : std::as_const(addresses)) {
        if (!canCarry(address))
            throw UserError(tr("The address \"%1\" cannot be used in an e-mail.").arg(address));
    }
    if (message.recipients().isEmpty())
        throw UserError(tr("The e-mail has no recipient."));

    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    url.setHost(m_settings.host);
    url.setPort(m_settings.port);
    if (!url.isValid() || url.host().isEmpty())
        throw UserError(
            tr("The mail server \"%1\" is not a valid host name.").arg(m_settings.host));

    initialiseLibrary();
    // Cleaning the handle up closes its connection: after a success and after
    // any failure alike, nothing stays connected.
    const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw UserError(tr("The mail library could not start."));
    char errorText[CURL_ERROR_SIZE] = {};
    CURLcode status = curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);

    const auto set = [&](CURLoption option, auto value) {
        if (status == CURLE_OK)
            status = curl_easy_setopt(curl.get(), option, value);
    };
    const QByteArray urlText = url.toEncoded();
    set(CURLOPT_URL, urlText.constData());
    set(CURLOPT_PROTOCOLS_STR, "smtp");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    // STARTTLS or nothing; the certificate and the host name are checked.
    set(CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    const QByteArray caFile = QFile::encodeName(m_settings.caFile);
    if (!caFile.isEmpty())
        set(CURLOPT_CAINFO, caFile.constData());
    const QByteArray username = m_settings.username.toUtf8();
    const QByteArray password = m_settings.password.toUtf8();
    set(CURLOPT_USERNAME, username.constData());
    set(CURLOPT_PASSWORD, password.constData());
    set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    // The server's EHLO reply tells a relay without LOGIN from refused
    // credentials, which libcurl reports alike.
    OfferedAuth offered;
    set(CURLOPT_DEBUGFUNCTION, &readServerLines);
    set(CURLOPT_DEBUGDATA, &offered);
    set(CURLOPT_VERBOSE, 1L);
    // A silent or stalled server cannot hold the window for ever.
    const long timeout = long(std::chrono::milliseconds(m_settings.timeout).count());
    set(CURLOPT_CONNECTTIMEOUT_MS, timeout);
    set(CURLOPT_TIMEOUT_MS, timeout);

    const QByteArray from = '<' + message.fromAddress().toUtf8() + '>';
    set(CURLOPT_MAIL_FROM, from.constData());
    List recipients;
    for (const QString& recipient : message.recipients())
        append(recipients, '<' + recipient.toUtf8() + '>');
    set(CURLOPT_MAIL_RCPT, recipients.get());

    // libcurl writes none of Date and Message-ID, and takes a Content-Type
    // among these lines as the type of the message itself, with its own
    // boundary, its parts directly inside.
    List headers;
    append(headers, "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    append(headers, "From: " + message.fromAddress().toUtf8());
    append(headers, "To: " + message.recipients().join(QStringLiteral(", ")).toUtf8());
    const QByteArray id = messageId(message.fromAddress());
    append(headers, "Message-ID: " + id);
    append(headers, "Subject: " + headerText(message.subject()));
    append(headers, "MIME-Version: 1.0");
    append(headers, "Content-Type: " + message.contentType().toLatin1());
    set(CURLOPT_HTTPHEADER, headers.get());

    const std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl.get()));
    if (!mime)
        throw UserError(tr("Out of memory while preparing the e-mail."));
    for (const MailMessage::Part& part : message.parts()) {
        curl_mimepart* mimePart = curl_mime_addpart(mime.get());
        if (!mimePart)
            throw UserError(tr("Out of memory while preparing the e-mail."));
        const QByteArray body = part.body.toUtf8();
        const QByteArray type = part.contentType.toLatin1();
        const QByteArray encoding = part.encoding.toLatin1();
        if (status == CURLE_OK)
            status = curl_mime_data(mimePart, body.constData(), size_t(body.size()));
        if (status == CURLE_OK)
            status = curl_mime_type(mimePart, type.constData());
        if (status == CURLE_OK && !encoding.isEmpty())
            status = curl_mime_encoder(mimePart, encoding.constData());
    }
    set(CURLOPT_MIMEPOST, mime.get());

    if (status == CURLE_OK)
        status = curl_easy_perform(curl.get());
    if (status == CURLE_LOGIN_DENIED && offered.offered && !offered.mechanisms.contains("LOGIN")) {
        throw UserError(
            tr("The mail server %1 does not offer LOGIN authentication (it offers %2).")
                .arg(m_settings.host, QString::fromLatin1(offered.mechanisms.join(' '))));
    }
    // libcurl announces SMTPUTF8 for an address beyond ASCII when the server
    // offers it, and otherwise sends the address as it is, which such a
    // server refuses with a bare code: say what it means.
    if (status == CURLE_SEND_ERROR && !offered.smtpUtf8) {
        for (const QString& address : std::as_const(addresses)) {
            if (!isPlainAscii(address)) {
                throw UserError(tr("The mail server %1 takes addresses in ASCII only (it does "
                                   "not offer SMTPUTF8): it refused \"%2\".")
                                    .arg(m_settings.host, address));
            }
        }
    }
    if (status != CURLE_OK) {
        const QString text = errorText[0] ? QString::fromUtf8(errorText).trimmed()
                                          : QString::fromUtf8(curl_easy_strerror(status));
        throw UserError(text);
    }
    return QString::fromLatin1(id);
}

} // namespace kavrel::mail
