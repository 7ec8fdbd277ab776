#include "alertmessage.h"

#include <QCoreApplication>

#include <algorithm>

namespace kavrel::alerts {

namespace {

constexpr const char* context = "kavrel::alerts::AlertMessage";

QString tr(const char* text)
{
    return QCoreApplication::translate(context, text);
}

// What is true of the items: "Kavrel Alerts: 1 item expired, 2 expire
// soon", with only the parts that apply ("3 items expire soon" when none
// expired yet); an item that expires today has not expired.
QString subject(const QList<Notice>& notices, const QDate& today)
{
    const auto expired = std::count_if(notices.cbegin(), notices.cend(),
        [&today](const Notice& notice) { return notice.expiry < today; });
    const qsizetype upcoming = notices.size() - expired;
    QStringList parts;
    if (expired == 1)
        parts << tr("1 item expired");
    else if (expired > 1)
        parts << tr("%1 items expired").arg(expired);
    // After the expired ones, the word "items" is not said again.
    if (expired > 0 && upcoming == 1)
        parts << tr("1 expires soon");
    else if (expired > 0 && upcoming > 1)
        parts << tr("%1 expire soon").arg(upcoming);
    else if (expired == 0 && upcoming == 1)
        parts << tr("1 item expires soon");
    else if (expired == 0)
        parts << tr("%1 items expire soon").arg(upcoming);
    return tr("Kavrel Alerts: %1").arg(parts.join(QStringLiteral(", ")));
}

bool breaksTheLine(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control: // line feed, carriage return, tab, escape...
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// A value on one line: each run of line breaks, tabs and other control
// characters, with the blanks around it, becomes one blank (none at either
// end). A name typed over two lines then keeps to its notice's line of the
// text part and to its cell of the table.
QString oneLine(const QString& value)
{
    QString line;
    line.reserve(value.size());
    bool broken = false;
    for (const QChar c : value) {
        if (breaksTheLine(c)) {
            while (line.endsWith(u' '))
                line.chop(1);
            broken = true;
        } else if (!broken) {
            line += c;
        } else if (c != u' ') {
            if (!line.isEmpty())
                line += u' ';
            line += c;
            broken = false;
        }
    }
    return line;
}

QString isoDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Collects a part line by line, each line ended by CR LF.
class Lines {
public:
    Lines& operator<<(const QString& line)
    {
        m_text += line;
        m_text += QStringLiteral("\r\n");
        return *this;
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

const QString tableStyle = QStringLiteral(
    "style=\"border-top: 1px solid rgb(221, 221, 221); border-left: 1px solid rgb(221, 221, 221); "
    "border-collapse: collapse; width: 100%; margin-bottom: 20px;\"");
const QString headStyle = QStringLiteral(
    "style=\"border-right: 1px solid rgb(221, 221, 221); border-bottom: 1px solid rgb(221, 221, "
    "221); padding: 7px; font-size: 12px; background-color: rgb(239, 239, 239); font-weight: "
    "bold; text-align: left; color: rgb(34, 34, 34);\"");
const QString cellStyle
    = QStringLiteral("style=\"border-right: 1px solid rgb(221, 221, 221); border-bottom: 1px "
                     "solid rgb(221, 221, 221); padding: 7px; font-size: 12px;\"");
const QString paragraph = QStringLiteral("<p style=\"margin-top: 0px; margin-bottom: 20px;\">");

// A table cell of text: everything in it is escaped, so a value from the
// database reads as it was typed and never becomes markup.
QString cell(const QString& style, const QString& text)
{
    return QStringLiteral("<td ") + style + u'>' + text.toHtmlEscaped() + QStringLiteral("</td>");
}

QString html(const QList<Notice>& notices, const QDate& today, const QString& title,
    const mail::MailSettings& settings)
{
    Lines lines;
    lines << QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                            "\"http://www.w3.org/TR/1999/REC-html401-19991224/strict.dtd\">")
          << QStringLiteral("<html>") << QStringLiteral("<head>")
          << QStringLiteral(
                 "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">")
          << QStringLiteral("<title>") + title.toHtmlEscaped() + QStringLiteral("</title>")
          << QStringLiteral("</head>") << QStringLiteral("<body>")
          << QStringLiteral("<div style=\"width: 680px;\">")
          << QStringLiteral("<a href=\"") + settings.siteAddress.toHtmlEscaped()
            + QStringLiteral("\" title=\"Kavrel\"><img src=\"")
            + settings.logoImageAddress.toHtmlEscaped()
            + QStringLiteral("\" alt=\"Kavrel\" style=\"border: medium none ; margin-bottom: "
                             "20px;\"></a>")
          << paragraph + title.toHtmlEscaped() + QStringLiteral("</p>")
          << QStringLiteral("<table ") + tableStyle + u'>' << QStringLiteral("<thead>")
          << QStringLiteral("<tr>") + cell(headStyle, tr("Registration number"))
            + cell(headStyle, tr("Item")) + cell(headStyle, tr("Expiry date"))
            + cell(headStyle, tr("Days")) + cell(headStyle, tr("Insurer"))
            + cell(headStyle, tr("Broker")) + QStringLiteral("</tr>")
          << QStringLiteral("</thead>") << QStringLiteral("<tbody>");
    for (const Notice& notice : notices) {
        lines << QStringLiteral("<tr>") + cell(cellStyle, notice.registrationNumber)
                + cell(cellStyle, data::alertItemLabel(notice.item))
                + cell(cellStyle, isoDate(notice.expiry))
                + cell(cellStyle, data::expiryDaysText(notice.expiry, today))
                + cell(cellStyle, notice.insurer) + cell(cellStyle, notice.broker)
                + QStringLiteral("</tr>");
    }
    lines << QStringLiteral("</tbody>") << QStringLiteral("</table>") << QStringLiteral("</div>")
          << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines.text();
}

QString plainText(const QList<Notice>& notices, const QDate& today, const QString& title)
{
    Lines lines;
    lines << title << QString();
    for (const Notice& notice : notices) {
        QString line = notice.registrationNumber + QStringLiteral(": ")
            + data::alertItemLabel(notice.item) + u' ' + isoDate(notice.expiry)
            + QStringLiteral(", ") + data::expiryDaysText(notice.expiry, today);
        if (!notice.insurer.isEmpty())
            line += QStringLiteral("; ") + tr("insurer %1").arg(notice.insurer);
        if (!notice.broker.isEmpty())
            line += QStringLiteral("; ") + tr("broker %1").arg(notice.broker);
        lines << line;
    }
    return lines.text();
}

} // namespace

mail::MailMessage alertMessage(const QList<Notice>& notices, const QDate& today,
    const QStringList& recipients, const mail::MailSettings& settings)
{
    QList<Notice> sorted = notices;
    for (Notice& notice : sorted) {
        notice.registrationNumber = oneLine(notice.registrationNumber);
        notice.insurer = oneLine(notice.insurer);
        notice.broker = oneLine(notice.broker);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Notice& a, const Notice& b) {
        if (a.expiry != b.expiry)
            return a.expiry < b.expiry;
        return a.registrationNumber < b.registrationNumber;
    });
    const QString title = subject(sorted, today);

    mail::MailMessage message;
    message.setFromAddress(settings.fromAddress);
    message.setRecipients(recipients);
    message.setSubject(title);
    message.setContentType(QStringLiteral("multipart/alternative"));
    // Least preferred first: a reader shows the last part it understands.
    // Quoted-printable keeps every line of the message short and in ASCII,
    // however long or foreign a value from the database.
    const QString encoding = QStringLiteral("quoted-printable");
    message.addPart(
        QStringLiteral("text/plain; charset=utf-8"), plainText(sorted, today, title), encoding);
    message.addPart(
        QStringLiteral("text/html; charset=utf-8"), html(sorted, today, title, settings), encoding);
    return message;
}

} // namespace kavrel::alerts
