#pragma once

#include "receivedmail.h"

#include <QString>

namespace kavrel::test {

// The folder where the test mail server keeps every message it accepted,
// named by KAVREL_TEST_MAIL_DIR (set by the test command). Tests of several
// programs share it, so each test writes to addresses of its own.
class MailDrop {
public:
    // Fails loudly (throws) when the test command did not name the folder.
    MailDrop();

    // Every message whose envelope names address as a recipient, oldest first.
    QList<ReceivedMail> to(const QString& address) const;

    // An address no other test uses: prefix, a unique word, the domain.
    static QString uniqueAddress(
        const QString& prefix, const QString& domain = QStringLiteral("fleet.example"));

private:
    QString m_folder;
};

} // namespace kavrel::test
