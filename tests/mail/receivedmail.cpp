/*
 * Takes a raw message apart, one level deep: parse() splits headers from body with entity(), and
 * for a multipart message cuts the body at its boundary and runs entity() on each piece. Bodies
 * are stored as received; decodedBody() undoes the transfer encoding on request. credential() then
 * searches the parts for a labelled line of HTML.
 */
#include "receivedmail.h"

#include "support/testdatabase.h"

#include <QRegularExpression>

namespace kavrel::test {

namespace {

ReceivedMail::Entity entity(const QByteArray& text)
{
    ReceivedMail::Entity result;
    qsizetype end = 0;
    QByteArray head;
    // Without this case the search below could stop at a blank line further down and take body
    // text for headers.
    if (text.startsWith("\r\n")) {
        end = 2; // no header lines at all
    } else {
        // In "A: b", CR LF, CR LF, "hi" the blank line is found at 4: the head is the first 6
        // bytes, the body starts at 8. With no blank line the whole text is headers and the body
        // is empty.
        const qsizetype blank = text.indexOf("\r\n\r\n");
        head = blank < 0 ? text : text.left(blank + 2);
        end = blank < 0 ? text.size() : blank + 4;
    }
    result.body = text.mid(end);
    QByteArray line;
    // A header is complete only when the next unfolded line begins, so it waits in line until
    // then; the call after the loop stores the last one.
    const auto flush = [&] {
        if (line.isEmpty())
            return;
        const qsizetype colon = line.indexOf(':');
        result.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        line.clear();
    };
    for (const QByteArray& piece : head.split('\n')) {
        QByteArray part = piece;
        if (part.endsWith('\r'))
            part.chop(1);
        if (part.isEmpty())
            continue;
        if (part.startsWith(' ') || part.startsWith('\t'))
            line += ' ' + part.trimmed(); // a folded line continues the header
        else {
            flush();
            line = part;
        }
    }
    flush();
    return result;
}

} // namespace

QList<QByteArray> ReceivedMail::Entity::values(const QByteArray& name) const
{
    QList<QByteArray> result;
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            result << header.second;
    }
    return result;
}

QByteArray ReceivedMail::Entity::mediaType() const
{
    // "Text/HTML; charset=utf-8" gives "text/html"; a missing header gives an empty result.
    return value("Content-Type").split(';').value(0).trimmed().toLower();
}

QByteArray ReceivedMail::Entity::parameter(const QByteArray& header, const QByteArray& name) const
{
    const QList<QByteArray> pieces = value(header).split(';');
    // Piece 0 is the header's main value, so parameters start at 1.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i).trimmed();
        const qsizetype equals = piece.indexOf('=');
        if (equals > 0 && piece.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            QByteArray value = piece.mid(equals + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

QByteArray ReceivedMail::Entity::decodedBody() const
{
    const QByteArray encoding = value("Content-Transfer-Encoding").trimmed().toLower();
    if (encoding == "base64")
        return QByteArray::fromBase64(body);
    if (encoding != "quoted-printable")
        return body;
    QByteArray result;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body.at(i);
        if (c != '=') {
            result += c;
        } else if (body.mid(i + 1, 2) == "\r\n") {
            // Together with the loop's own step this passes over three characters: the equals
            // sign, CR and LF.
            i += 2; // a soft line break
        } else {
            bool ok = false;
            const int byte = body.mid(i + 1, 2).toInt(&ok, 16);
            // The text returned in place of the body names the offset, so a failing comparison
            // shows where decoding stopped.
            if (!ok)
                return "malformed quoted-printable at " + QByteArray::number(i);
            result += char(byte);
            i += 2;
        }
    }
    return result;
}

ReceivedMail ReceivedMail::parse(const QByteArray& raw)
{
    ReceivedMail mail;
    mail.raw = raw;
    mail.message = entity(raw);
    if (!mail.message.mediaType().startsWith("multipart/"))
        return mail;
    const QByteArray delimiter = "--" + mail.message.parameter("Content-Type", "boundary");
    const QByteArray& body = mail.message.body;
    const QByteArray separator = QByteArray("\r\n") + delimiter;
    // The first delimiter starts the body or a line; each later one is
    // preceded by the CR LF that belongs to it, not to the part before.
    qsizetype at = body.startsWith(delimiter) ? 0 : body.indexOf(separator);
    if (at < 0)
        return mail;
    at += body.startsWith(delimiter) ? delimiter.size() : delimiter.size() + 2;
    // Two dashes right after a delimiter mark the closing one. With boundary "b" and the body
    // "--b", CR LF, "P1", CR LF, "--b--": at is 3, the line ends at 3, the next separator is at 7,
    // the part is the 2 bytes from 5, and at becomes 12, where the dashes end the loop.
    while (at < body.size() && !body.mid(at, 2).startsWith("--")) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0)
            break;
        const qsizetype next = body.indexOf(separator, lineEnd);
        // Text after the last delimiter found is not kept as a part.
        if (next < 0)
            break;
        mail.parts << entity(body.mid(lineEnd + 2, next - lineEnd - 2));
        at = next + 2 + delimiter.size();
    }
    return mail;
}

QString ReceivedMail::credential(const QString& label) const
{
    for (const Entity& part : parts) {
        if (part.mediaType() != "text/html")
            continue;
        for (const QByteArray& line : part.body.split('\n')) {
            QString text = QString::fromUtf8(line);
            if (text.endsWith(u'\r'))
                text.chop(1);
            if (text.startsWith(label) && text.endsWith(QStringLiteral("<br>"))) {
                // The 4 is the length of "<br>".
                text = text.mid(label.size(), text.size() - label.size() - 4);
                // The ampersand comes last: "&amp;lt;" must become "&lt;", and would end as "<" if
                // it were undone first.
                text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                    .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                    .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                    .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
                // Every account password a test reads is checked, after the
                // run, never to appear in the client's output.
                if (label.startsWith(QLatin1String("Password")))
                    noteSecret(text);
                return text;
            }
        }
    }
    return {};
}

} // namespace kavrel::test
