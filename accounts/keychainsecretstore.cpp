#include "keychainsecretstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include <QTimer>
#include <functional>

namespace kavrel::accounts {

namespace {

// Runs a job and waits for it, at most `wait`. The job deletes itself when
// it finishes, so one that outlives the wait does no harm.
// `done` runs only while this function waits, never after it returned.
bool runJob(QKeychain::Job* job, std::chrono::milliseconds wait,
    const std::function<void(QKeychain::Job*)>& done = {})
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    bool succeeded = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finishedJob) {
        finished = true;
        succeeded = finishedJob->error() == QKeychain::NoError;
        if (succeeded && done)
            done(finishedJob);
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished && succeeded;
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
    if (!runJob(job, m_wait, read))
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
    runJob(job, m_wait);
}

} // namespace kavrel::accounts
