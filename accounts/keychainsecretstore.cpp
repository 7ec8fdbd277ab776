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

// Runs a job and waits for it, at most `wait`. The job deletes itself when
// it finishes, so one that outlives the wait does no harm.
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

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds wait)
    : m_wait(wait)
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
    if (!runJob(job, m_wait, read).succeeded())
        return std::nullopt;
    return password;
}

void KeychainSecretStore::writePassword(const QString& account, const QString& password)
{
    if (account.isEmpty())
        return;
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(account);
    job->setTextData(password);
    const JobResult result = runJob(job, m_wait);
    if (!result.finished) {
        throw UserError(tr("The password of %1 could not be remembered: the desktop's secret "
                           "store did not answer within %2 seconds.")
                            .arg(account)
                            .arg(double(m_wait.count()) / 1000.0));
    }
    if (!result.succeeded()) {
        // QtKeychain's own description: no store on the session bus, a locked
        // store, an access refused. It never holds the secret.
        const QString reason
            = result.errorText.isEmpty() ? tr("error %1").arg(int(result.error)) : result.errorText;
        throw UserError(
            tr("The password of %1 could not be remembered in the desktop's secret store: %2")
                .arg(account, reason));
    }
}

} // namespace kavrel::accounts
