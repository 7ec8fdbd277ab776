#include "keychainsecretstore.h"

#include "base/usererror.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace kavrel::accounts {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("kavrel::accounts::KeychainSecretStore", text);
}

// How a job ended: finished (with or without success) or still running
// when the wait was over.
struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;

    bool succeeded() const { return finished && error == QKeychain::NoError; }
};

// Runs a job and waits for it, at most `wait`, taking no input meanwhile:
// for the read at start, before any window is up. The job deletes itself
// when it finishes, so one that outlives the wait does no harm.
// `done` runs only while this function waits, never after it returned.
JobResult runJob(QKeychain::Job* job, std::chrono::milliseconds wait,
    const std::function<void(QKeychain::Job*)>& done = {})
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    JobResult result;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finishedJob) {
        result.finished = true;
        result.error = finishedJob->error();
        result.errorText = finishedJob->errorString();
        if (result.succeeded() && done)
            done(finishedJob);
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds readWait)
    : m_readWait(readWait)
{
}

std::optional<QString> KeychainSecretStore::readPassword(const QString& account)
{
    if (account.isEmpty())
        return std::nullopt;
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setKey(account);
    QString password;
    const auto read = [&password](QKeychain::Job* finished) {
        password = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
    };
    if (!runJob(job, m_readWait, read).succeeded())
        return std::nullopt;
    return password;
}

void KeychainSecretStore::writePassword(
    const QString& account, const QString& password, const QObject* context, Answer answered)
{
    if (account.isEmpty()) {
        // Nothing to file; the answer comes as any other, from the event loop.
        QTimer::singleShot(0, context, [answered] { answered(std::nullopt); });
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setTextData(password);
    // No time limit: the store answers once its prompt was answered, and a
    // person may take a while to choose a keyring's password. The job
    // deletes itself when it finishes, so one that outlives the context
    // does no harm.
    QObject::connect(
        job, &QKeychain::Job::finished, context, [account, answered](QKeychain::Job* finished) {
            if (finished->error() == QKeychain::NoError) {
                answered(std::nullopt);
                return;
            }
            // QtKeychain's own description: no store on the session bus, a
            // locked store, an access refused, a prompt cancelled. It never
            // holds the secret.
            const QString reason = finished->errorString().isEmpty()
                ? tr("error %1").arg(int(finished->error()))
                : finished->errorString();
            answered(UserError(
                tr("The password of %1 could not be remembered in the desktop's secret store: %2")
                    .arg(account, reason)));
        });
    job->start();
}

} // namespace kavrel::accounts
