#include "player/foundation/secure_storage/keychain_secure_storage.h"

#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/json/json.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDebug>
#include <qt6keychain/keychain.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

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

}  // namespace

struct KeychainSecureStorage::State {
    State(QString s, std::chrono::milliseconds d) : service(std::move(s)), deadline(d) {}

    QString service;
    std::chrono::milliseconds deadline;
    // Calls that outlived their deadline and have not been answered yet.
    int unanswered = 0;
    SerialChain indexChain;
    std::optional<std::set<QString>> index;
    // What could not be stored while the service did not answer, the newest
    // per key (none: removed), in the order first asked.
    std::vector<std::pair<QString, std::optional<QString>>> late;
    bool storingLate = false;
    bool gone = false;

    bool hung() const { return unanswered > 0; }
    void forgetLate(const QString& key) {
        std::erase_if(late, [&](const auto& entry) { return entry.first == key; });
    }
    void keepLate(const QString& key, std::optional<QString> value) {
        forgetLate(key);
        late.emplace_back(key, std::move(value));
    }
};

namespace {

using State = KeychainSecureStorage::State;

void storeLate(std::shared_ptr<State> state);

// Runs one job of the Secret Service within the state's deadline. A job
// that outlives it fails the call as unavailable and is left to end (and
// delete itself) in the background; until it has, the service counts as
// hung and every call fails at once, so a service that never answers costs
// one deadline, not one per call. Its answer carries out what was kept
// meanwhile.
template <typename JobType>
QCoro::Task<JobOutcome> runJob(JobType* rawJob, std::shared_ptr<State> state) {
    std::unique_ptr<JobType, DeleteLater> job(rawJob);
    if (state->hung()) {
        throw SecureStorageException(SecureStorageErrorKind::unavailable,
                                     QStringLiteral("The Secret Service is not answering"));
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    // Connected before the job starts.
    SignalAwaiter finished(job.get(), &QKeychain::Job::finished, state->deadline);
    job->start();
    const SignalWait answered = co_await finished;
    if (answered != SignalWait::emitted) {
        ++state->unanswered;
        std::weak_ptr<State> weak = state;
        QObject::connect(job.get(), &QKeychain::Job::finished, [weak] {
            auto s = weak.lock();
            if (!s || --s->unanswered > 0 || s->gone) return;
            storeLate(s);
        });
        job->setAutoDelete(true);
        job.release();
        throw SecureStorageException(SecureStorageErrorKind::unavailable,
                                     QStringLiteral("The Secret Service did not answer within %1 ms")
                                         .arg(state->deadline.count()));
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

QCoro::Task<std::optional<QString>> readItem(std::shared_ptr<State> state, QString service, QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, state);
    if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (outcome.error != QKeychain::NoError) throwFor(outcome, "read");
    co_return outcome.text;
}

QCoro::Task<void> writeItem(std::shared_ptr<State> state, QString service, QString key, QString value) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job, state);
    if (outcome.error != QKeychain::NoError) throwFor(outcome, "write");
}

QCoro::Task<void> removeItem(std::shared_ptr<State> state, QString service, QString key) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, state);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) throwFor(outcome, "delete");
}

const QString kIndexKey = QStringLiteral("keys");

QString indexServiceOf(const State& state) { return state.service + QStringLiteral(".index"); }

QCoro::Task<std::set<QString>> loadIndex(std::shared_ptr<State> state) {
    if (state->index) {
        // A copy: co_return of the member itself would move it out, leaving
        // an empty index cached for the next write to save over the real one.
        const std::set<QString> known = *state->index;
        co_return known;
    }
    std::set<QString> keys;
    const QString indexName = indexServiceOf(*state);
    const QString indexKey = kIndexKey;
    if (auto stored = co_await readItem(state, indexName, indexKey)) {
        try {
            for (const auto& entry : parseJson(stored->toStdString()))
                if (entry.is_string()) keys.insert(toQString(entry.get<std::string>()));
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[SecureStorage] Key index unreadable, starting a new one: %1")
                                        .arg(QString::fromUtf8(e.what()));
        }
    }
    state->index = keys;
    co_return keys;
}

QCoro::Task<void> saveIndex(std::shared_ptr<State> state, std::set<QString> keys) {
    Json list = Json::array();
    for (const auto& key : keys) list.push_back(key.toStdString());
    const QString indexName = indexServiceOf(*state);
    const QString indexKey = kIndexKey;
    const QString text = QString::fromStdString(dumpJson(list));
    co_await writeItem(state, indexName, indexKey, text);
    state->index = std::move(keys);
}

// One write (a value) or removal (none) of a key, index included, in turn
// with every other.
QCoro::Task<void> store(std::shared_ptr<State> state, QString key, std::optional<QString> value) {
    auto step = [state, key, value]() -> QCoro::Task<void> {
        const QString service = state->service;
        if (value) {
            auto keys = co_await loadIndex(state);
            if (!keys.contains(key)) {
                keys.insert(key);
                co_await saveIndex(state, keys);
            }
            co_await writeItem(state, service, key, *value);
        } else {
            co_await removeItem(state, service, key);
            auto keys = co_await loadIndex(state);
            if (keys.erase(key) > 0) co_await saveIndex(state, keys);
        }
    };
    co_await state->indexChain.run(step);
}

// A caller's write or removal: once done, nothing kept from earlier for the
// key is due any more; failed only because the service did not answer, it
// is kept for when it does (and the caller still hears of the failure).
QCoro::Task<void> storeAsked(std::shared_ptr<State> state, QString key, std::optional<QString> value) {
    try {
        co_await store(state, key, value);
    } catch (...) {
        if (state->hung()) state->keepLate(key, value);
        throw;
    }
    state->forgetLate(key);
}

QCoro::Task<void> storeLateNow(std::shared_ptr<State> state) {
    while (!state->late.empty() && !state->gone) {
        const auto [key, value] = state->late.front();
        state->late.erase(state->late.begin());
        try {
            co_await store(state, key, value);
        } catch (...) {
            const QString error = describeException(std::current_exception());
            if (state->hung()) {
                // Hung again: back in line, ahead of what came after it
                // (unless the key was asked again meanwhile), for its answer.
                if (std::none_of(state->late.begin(), state->late.end(),
                                 [&](const auto& entry) { return entry.first == key; }))
                    state->late.insert(state->late.begin(), {key, value});
                break;
            }
            qWarning().noquote() << QStringLiteral("[SecureStorage] Could not store %1 once the Secret Service "
                                                   "answered: %2")
                                        .arg(key, error);
        }
    }
    state->storingLate = false;
}

void storeLate(std::shared_ptr<State> state) {
    if (state->late.empty() || state->storingLate) return;
    state->storingLate = true;
    spawnGuarded(QStringLiteral("secure storage late writes"), storeLateNow(std::move(state)));
}

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds deadline)
    : state_(std::make_shared<State>(std::move(service), deadline)) {}

// What is still kept is dropped with the storage: its late answer finds it
// gone.
KeychainSecureStorage::~KeychainSecureStorage() { state_->gone = true; }

void KeychainSecureStorage::startService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage start = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("StartServiceByName"));
    start << QStringLiteral("org.freedesktop.secrets") << 0u;
    // The answer (started, already running, or none such) changes nothing.
    bus.asyncCall(start);
}

const QString& KeychainSecureStorage::service() const { return state_->service; }

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    auto state = state_;
    const QString service = state->service;
    co_return co_await readItem(state, service, key);
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
    const std::optional<QString> stored = value;
    co_await storeAsked(state_, key, stored);
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
    co_await storeAsked(state_, key, std::nullopt);
}

QCoro::Task<void> KeychainSecureStorage::removeEach(QStringList keys) {
    auto state = state_;
    auto step = [state, keys]() -> QCoro::Task<void> {
        const QString service = state->service;
        // The index's read (when it is not known yet) is asked for with the
        // removals, not behind whatever was asked meanwhile.
        QCoro::Task<std::set<QString>> indexRead = loadIndex(state);
        std::vector<QCoro::Task<void>> removals;
        removals.reserve(size_t(keys.size()));
        for (const QString& key : keys) removals.push_back(removeItem(state, service, key));
        std::exception_ptr failure;
        std::vector<QString> removed;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            try {
                co_await std::move(removals[size_t(i)]);
                removed.push_back(keys[i]);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
        // Only what is gone leaves the index: it never misses a stored key.
        auto index = co_await std::move(indexRead);
        bool changed = false;
        for (const QString& key : removed) changed = index.erase(key) > 0 || changed;
        if (changed) co_await saveIndex(state, index);
        if (failure) std::rethrow_exception(failure);
    };
    try {
        co_await state->indexChain.run(step);
    } catch (...) {
        if (state->hung())
            for (const QString& key : keys) state->keepLate(key, std::nullopt);
        throw;
    }
    for (const QString& key : keys) state->forgetLate(key);
}

QCoro::Task<std::map<QString, QString>> KeychainSecureStorage::readAll(QString prefix) {
    auto state = state_;
    auto load = [state]() { return loadIndex(state); };
    const auto keys = co_await state->indexChain.run(load);
    const QString service = state->service;
    std::map<QString, QString> out;
    for (auto it = keys.lower_bound(prefix); it != keys.end() && it->startsWith(prefix); ++it)
        if (auto value = co_await readItem(state, service, *it)) out.emplace(*it, *value);
    co_return out;
}

}  // namespace tavro
