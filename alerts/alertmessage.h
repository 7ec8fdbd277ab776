#pragma once

#include "data/alertitems.h"
#include "mail/mailmessage.h"
#include "mail/mailsettings.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::alerts {

// One due item of a group's alert e-mail.
struct Notice {
    data::AlertItem item;
    qint64 rowKey; // the row's key in the item's table
    QString registrationNumber;
    QDate expiry;
    QString insurer; // empty where the item has none (only insurance and casco have them)
    QString broker;
};

// The e-mail of one group's due notices: from the settings' sender to the
// recipients given, with a subject that names only the counts of the items
// that expired and of those that expire soon ("Kavrel Alerts: 1 item
// expired, 2 expire soon"), and the notices, by expiry date and then
// registration number, in an HTML part and a plain-text alternative
// (multipart/alternative, each part in UTF-8, quoted-printable). Each
// notice names the vehicle's registration number, what expires, the date
// (yyyy-MM-dd), the days left or past as counted from today, and the
// insurer and broker where it has them. Every value from the database is
// put on one line (a line break or tab in it becomes a blank), and it and
// the settings' addresses are escaped in the HTML; none goes into a header.
mail::MailMessage alertMessage(const QList<Notice>& notices, const QDate& today,
    const QStringList& recipients, const mail::MailSettings& settings);

} // namespace kavrel::alerts
