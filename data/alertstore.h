#pragma once

#include "alertitems.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavrel::data {

class Connection;

// An item whose notice is due: its expiry date and notice days are set, the
// installation's date has reached the expiry date less the notice days, it
// is the vehicle's own item or one of the newest record of its kind, and no
// notice announced this expiry date yet. "Yet" is the ledger's word where it
// has one, the sent flag's otherwise: a date changed after its notice went
// out (the flag stays set) is due again once it falls due.
struct DueItem {
    AlertItem item = AlertItem::Warranty;
    qint64 group = 0;
    qint64 vehicle = 0; // id_auto
    qint64 rowKey = 0; // the key of the item's row in its table
    QString registrationNumber {};
    QDate expiry {};
    int noticeDays = 0;
    QString insurer {}; // empty where the item's row has none
    QString broker {};
};

// An account e-mail a client asked for (kavrel.register, kavrel.recover):
// the service makes the password and sends it to email.
struct AccountMailRequest {
    enum class Kind { Registration, Recovery };
    qint64 id = 0;
    QString email {};
    Kind kind = Kind::Registration;
};

// The alert service's statements, on a connection of an account of
// kavrel_alert (data/schema/5-alerts.sql): it reads every group, writes the
// sent flags and its ledger, and nothing else.
class AlertStore {
public:
    explicit AlertStore(Connection& connection);

    Connection& connection() { return m_connection; }

    // The time zone whose date is "today" for this session and every session
    // the connection opens anew; empty for the server's own. Throws
    // DatabaseError naming a zone the server does not know.
    void setTimeZone(const QString& zone);
    // Listens to the wake-ups of the schema's triggers (NOTIFY kavrel_alerts)
    // on this session and every session the connection opens anew; they
    // arrive as the notification signal of the connection's driver. Throws
    // DatabaseError when the server refuses.
    void listen();
    static QString wakeChannel() { return QStringLiteral("kavrel_alerts"); }
    // Where a client's request of an account e-mail wakes the service.
    static QString accountMailChannel() { return QStringLiteral("kavrel_account_mail"); }
    // The installation's date now.
    QDate today();

    // Every due item of every group, by group, then expiry date and
    // registration number. Reads the partial indexes of the due scan, not
    // the tables.
    QList<DueItem> dueItems(const QDate& today);
    // The due items of one group, in the same order. Reads the group's
    // vehicles and their newest records, whatever is due elsewhere.
    QList<DueItem> dueItems(qint64 group, const QDate& today);
    // The addresses of the group's confirmed users, in the order they
    // registered.
    QStringList recipients(qint64 group);

    // Claims the group for this session: false when a session of another
    // instance holds it. Held until releaseGroup or the session's end.
    bool claimGroup(qint64 group);
    void releaseGroup(qint64 group);

    // Records, in one statement, that the notice of items went out to
    // recipients as message messageId: sets the sent flag of each item whose
    // row still holds the date notified (a date changed meanwhile keeps its
    // flag, and is due on its own), and nothing else of the row; writes one
    // ledger row per item; drops the items' changed-date marks. Throws
    // DatabaseError; then nothing is recorded.
    void recordNotices(
        const QList<DueItem>& items, const QStringList& recipients, const QString& messageId);

    // Tells the clients that a service runs and will say so again within
    // seconds (kavrel.alert_service_running).
    void reportAlive(int seconds);
    // The account e-mails waiting, oldest first.
    QList<AccountMailRequest> waitingAccountMail();
    // Claims the request for this session: false when another instance
    // holds it, or it was finished meanwhile.
    bool claimAccountMail(qint64 request);
    // The request's e-mail went out with the password whose bcrypt hash is
    // hash: the hash becomes the user's password (unless the row's address
    // changed meanwhile). Or it failed (hash empty) for the reason outcome.
    // Either way the asking client is told, and the claim released.
    void finishAccountMail(qint64 request, const QString& hash, const QString& outcome);
    void releaseAccountMail(qint64 request);

private:
    QList<DueItem> readDueItems(const QString& sql, const QVariantList& values);
    // What every session of the service sets up first.
    void setUpSession();

    Connection& m_connection;
    QString m_timeZone;
    bool m_listening = false;
};

} // namespace kavrel::data
