/*
 * Reads, writes and deletes keychain entries under one service name through QtKeychain jobs,
 * awaiting each job's finished signal and turning its error into a SECURE_STORE Error. Each
 * operation creates a job, sets its key and data, hands it to run, and then judges the outcome
 * copied out of the finished job.
 */
#include "core/storage/keychain_secure_store.h"

#include "core/utils/callback_awaiter.h"

#include <qt6keychain/keychain.h>

namespace velmoran {
namespace {

// What remains of a job once it is gone: its error number and message, plus the stored text for a
// read job and an empty string for other jobs.
struct JobOutcome final {
    QKeychain::Error error = QKeychain::NoError;
    QString message;
    QString text;
};

// Starts the job and waits for it; the job deletes itself after finishing, so everything
// needed is copied out in its finished handler.
QCoro::Task<JobOutcome> run(QKeychain::Job *job) {
    CallbackAwaiter<JobOutcome> finished([job](CallbackAwaiter<JobOutcome>::Complete complete) {
        QObject::connect(job, &QKeychain::Job::finished, [complete](QKeychain::Job *done) {
            JobOutcome outcome{done->error(), done->errorString(), {}};
            if (auto *reading = qobject_cast<QKeychain::ReadPasswordJob *>(done)) {
                outcome.text = reading->textData();
            }
            complete(outcome);
        });
        // The finished handler is connected before start, so the signal cannot be missed.
        job->start();
    });
    JobOutcome outcome = co_await finished;
    co_return outcome;
}

Error storeError(const JobOutcome &outcome) {
    // The QtKeychain error number is kept as an int beside the job's message.
    return Error{QStringLiteral("SECURE_STORE"), outcome.message, int(outcome.error)};
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<Result<std::optional<QString>>> KeychainSecureStore::read(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    auto running = run(job);
    const JobOutcome outcome = co_await running;
    // A missing entry is not a failure: the read succeeds with an empty optional.
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return std::optional<QString>();
    }
    if (outcome.error != QKeychain::NoError) {
        co_return storeError(outcome);
    }
    co_return std::optional<QString>(outcome.text);
}

QCoro::Task<Done> KeychainSecureStore::write(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    auto running = run(job);
    const JobOutcome outcome = co_await running;
    if (outcome.error != QKeychain::NoError) {
        co_return storeError(outcome);
    }
    co_return done();
}

QCoro::Task<Done> KeychainSecureStore::remove(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    auto running = run(job);
    const JobOutcome outcome = co_await running;
    // Deleting an absent entry also counts as success, so removing twice does not fail.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        co_return storeError(outcome);
    }
    co_return done();
}

} // namespace velmoran
