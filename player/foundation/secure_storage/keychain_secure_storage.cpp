#include "player/foundation/secure_storage/keychain_secure_storage.h"

#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/json/json.h"

#include <QDebug>
#include <qt6keychain/keychain.h>

#include <memory>

namespace tavro {

namespace {

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Runs one job of the Secret Service within the health's deadline. A job
// that outlives it fails the call as unavailable and is left to end (and
// delete itself) in the background; until it has, the service counts as
// hung and every call fails at once, so a service that never answers costs
// one deadline, not one per call.
template <typename JobType>
QCoro::Task<JobOutcome> runJob(JobType* rawJob, std::shared_ptr<KeychainHealth> health) {
    std::unique_ptr<JobType, DeleteLater> job(rawJob);
    if (health->unanswered > 0) {
        throw SecureStorageException(SecureStorageErrorKind::unavailable,
                                     QStringLiteral("The Secret Service is not answering"));
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // Connected before the job starts.
    SignalAwaiter finished(job.get(), &QKeychain::Job::finished, health->deadline);
    job->start();
    const SignalWait answered = co_await finished;
    if (answered != SignalWait::emitted) {
        ++health->unanswered;
        std::weak_ptr<KeychainHealth> weak = health;
        QObject::connect(job.get(), &QKeychain::Job::finished, [weak] {
            if (auto h = weak.lock()) --h->unanswered;
        });
        job->setAutoDelete(true);
        job.release();
        throw SecureStorageException(SecureStorageErrorKind::unavailable,
                                     QStringLiteral("The Secret Service did not answer within %1 ms")
                                         .arg(health->deadline.count()));
    }
    JobOutcome outcome{job->error(), job->errorString(), {}};
    if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>) {
        if (outcome.error == QKeychain::NoError) outcome.text = job->textData();
    }
    co_return outcome;
}

[[noreturn]] void throwFor(const JobOutcome& outcome, const char* what) {
    SecureStorageErrorKind kind = SecureStorageErrorKind::failed;
    switch (outcome.error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: kind = SecureStorageErrorKind::unavailable; break;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser: kind = SecureStorageErrorKind::denied; break;
    default: break;
    }
    throw SecureStorageException(kind, QStringLiteral("Secure storage %1 failed: %2")
                                           .arg(QLatin1String(what), outcome.errorText));
}

QCoro::Task<std::optional<QString>> readItem(std::shared_ptr<KeychainHealth> health, QString service, QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, health);
    if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (outcome.error != QKeychain::NoError) throwFor(outcome, "read");
    co_return outcome.text;
}

QCoro::Task<void> writeItem(std::shared_ptr<KeychainHealth> health, QString service, QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job, health);
    if (outcome.error != QKeychain::NoError) throwFor(outcome, "write");
}

QCoro::Task<void> removeItem(std::shared_ptr<KeychainHealth> health, QString service, QString key) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, health);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) throwFor(outcome, "delete");
}

const QString kIndexKey = QStringLiteral("keys");

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds deadline)
    : service_(std::move(service)), health_(std::make_shared<KeychainHealth>(KeychainHealth{deadline, 0})) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    co_return co_await readItem(health_, service_, key);
}

QCoro::Task<std::set<QString>> KeychainSecureStorage::loadIndex() {
    if (index_) {
        // A copy: co_return of the member itself would move it out, leaving
        // an empty index cached for the next write to save over the real one.
        const std::set<QString> known = *index_;
        co_return known;
    }
    std::set<QString> keys;
    const QString indexName = indexService();
    const QString indexKey = kIndexKey;
    if (auto stored = co_await readItem(health_, indexName, indexKey)) {
        try {
            for (const auto& entry : parseJson(stored->toStdString()))
                if (entry.is_string()) keys.insert(toQString(entry.get<std::string>()));
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[SecureStorage] Key index unreadable, starting a new one: %1")
                                        .arg(QString::fromUtf8(e.what()));
        }
    }
    index_ = keys;
    co_return keys;
}

QCoro::Task<void> KeychainSecureStorage::saveIndex(std::set<QString> keys) {
    Json list = Json::array();
    for (const auto& key : keys) list.push_back(key.toStdString());
    const QString indexName = indexService();
    const QString indexKey = kIndexKey;
    const QString text = QString::fromStdString(dumpJson(list));
    co_await writeItem(health_, indexName, indexKey, text);
    index_ = std::move(keys);
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
    auto step = [this, key, value]() -> QCoro::Task<void> {
        auto keys = co_await loadIndex();
        if (!keys.contains(key)) {
            keys.insert(key);
            co_await saveIndex(keys);
        }
        co_await writeItem(health_, service_, key, value);
    };
    co_await indexChain_.run(step);
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
    auto step = [this, key]() -> QCoro::Task<void> {
        co_await removeItem(health_, service_, key);
        auto keys = co_await loadIndex();
        if (keys.erase(key) > 0) co_await saveIndex(keys);
    };
    co_await indexChain_.run(step);
}

QCoro::Task<std::map<QString, QString>> KeychainSecureStorage::readAll(QString prefix) {
    auto load = [this]() { return loadIndex(); };
    const auto keys = co_await indexChain_.run(load);
    std::map<QString, QString> out;
    for (auto it = keys.lower_bound(prefix); it != keys.end() && it->startsWith(prefix); ++it)
        if (auto value = co_await readItem(health_, service_, *it)) out.emplace(*it, *value);
    co_return out;
}

}  // namespace tavro
