/*
 * Builds the HTML document that tells a user the account's login, and mails it. send() fills
 * FEUser and FEPassword first, because EmailMsg() reads both fields; EmailMsg() starts from the
 * text of HeaderAlert() and adds the credentials table and the closing tags. Both collect their
 * text through Lines, so the order of the chained calls is the order of the document.
 */
#include "accountmail.h"

#include "mail/mailmessage.h"
#include "mail/smtpclient.h"
#include "messages.h"

namespace kavrel::accounts {

namespace {

// Collects the document line by line, each line ended by CR LF.
class Lines {
public:
    // The start text is taken as it stands, with no CR LF added: EmailMsg passes the result of
    // HeaderAlert, which already ends in one.
    explicit Lines(QString start = {})
        : m_text(std::move(start))
    {
    }
    // Returning the object lets calls chain. An empty string still adds its line end, so "a"
    // followed by an empty string gives a, CR LF, CR LF.
    Lines& operator<<(const QString& line)
    {
        m_text += line;
        m_text += QStringLiteral("\r\n");
        return *this;
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Completes a cell tag opened on the line before it: it begins at the style attribute and ends
// with the bracket that closes the tag, so text appended to it is the cell's content.
const QString cellStyle = QStringLiteral("style=\"border-right: 1px solid rgb(221, 221, 221); "
                                         "border-bottom: 1px solid rgb(221, 221, 221); "
                                         "padding: 7px; font-size: 12px; background-color: "
                                         "rgb(239, 239, 239); font-weight: bold; text-align: left; "
                                         "color: rgb(34, 34, 34);\">");

const QString paragraph = QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: 20px;\">");

} // namespace

AccountMail::AccountMail(mail::MailSettings settings)
    : m_settings(std::move(settings))
{
}

// Leaves the body and the div open for EmailMsg to close. Because + binds tighter than the stream
// operator, each concatenation counts as one line. The link and image tags run over several lines,
// where the CR LF serves as the space between attributes.
QString AccountMail::HeaderAlert() const
{
    Lines html;
    html << QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\""
                           "\"http://www.w3.org/TR/1999/REC-html401-19991224/strict.dtd\">")
         << QStringLiteral("<html>") << QStringLiteral("<head>")
         << QStringLiteral(
                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">")
         << QStringLiteral("<title>") + messages::etitlul() + QStringLiteral("</title>")
         << QStringLiteral("</head>") << QStringLiteral("<body>")
         << QStringLiteral("<div style=\"width: 680px;\"><a href=\"") + m_settings.siteAddress
            + u'"'
         << QStringLiteral("title=\"Kavrel\"><img")
         << QStringLiteral("src=\"") + m_settings.logoImageAddress + u'"'
         << QStringLiteral(
                "alt=\"Orvanta\" style=\"border: medium none ; margin-bottom: 20px;\"></a>")
         << paragraph + messages::emersi() + QStringLiteral(" <br>") << QStringLiteral("</p>")
         << QStringLiteral("<br>");
    return html.text();
}

QString AccountMail::EmailMsg() const
{
    Lines html(HeaderAlert());
    // The end of this chain closes the div, body and html elements that HeaderAlert opened; the
    // empty string comes last to give the extra CR LF.
    html << QStringLiteral("<table")
         << QStringLiteral("style=\"border-top: 1px solid rgb(221, 221, 221); border-left: 1px "
                           "solid rgb(221, 221, "
                           "221); border-collapse: collapse; width: 100%; margin-bottom: 20px;\">")
         << QStringLiteral("<thead> <tr>") << QStringLiteral("<td")
         << cellStyle + messages::einstructions() + QStringLiteral("</td>")
         << QStringLiteral("</tr>") << QStringLiteral("</thead> <tbody>") << QStringLiteral("<tr>")
         << QStringLiteral("<td><br>")
         << QStringLiteral("<br>")
         // An address may quote characters that are markup in HTML; unescaped
         // they would change the login the e-mail shows.
         << FEUser.toHtmlEscaped() + QStringLiteral("<br>")
         << FEPassword.toHtmlEscaped() + QStringLiteral("<br>") << QStringLiteral("<br>")
         << QStringLiteral("</td>") << QStringLiteral("</tr>") << QStringLiteral("</tbody>")
         << QStringLiteral("</table>") << QStringLiteral("<br>") << QStringLiteral("<br>")
         << paragraph + messages::ereply() + QStringLiteral("</p>") << QStringLiteral("</div>")
         << QStringLiteral("</body>") << QStringLiteral("</html>") << QString();
    return html.text();
}

void AccountMail::send(mail::SmtpClient& IdSMTP1, mail::MailMessage& lMessage,
    const QString& recipient, const QString& password)
{
    // Stored unescaped, since EmailMsg escapes both lines when it builds the document below.
    FEUser = messages::euser() + recipient;
    FEPassword = messages::epassword() + password;
    IdSMTP1.configure(m_settings);
    lMessage.setFromAddress(m_settings.fromAddress);
    lMessage.setSubject(messages::accountdata());
    lMessage.setRecipients({ recipient });
    lMessage.setContentType(QStringLiteral("multipart/alternative"));
    lMessage.clearParts();
    lMessage.addPart(QStringLiteral("text/plain"), QString());
    // In multipart/alternative the later part is the preferred one, so the HTML follows the plain
    // text.
    lMessage.addPart(QStringLiteral("text/html"), EmailMsg());

    // The password in clear lives no longer than the send.
    struct Forget {
        AccountMail& mail;
        mail::MailMessage& message;
        // Runs on a normal return and also when IdSMTP1.send throws. FEUser keeps its text until
        // the next send.
        ~Forget()
        {
            mail.FEPassword.clear();
            message.clearParts();
        }
    } forget { *this, lMessage };
    IdSMTP1.send(lMessage);
}

} // namespace kavrel::accounts
