/*
 * Backs a sheet that edits storage and queue settings and can trigger a clean-up. Values from
 * input and from the stored queue settings are edited in members and written only by save(). The
 * asynchronous work lives in free coroutines that hold no model pointer of their own; they get
 * callbacks plus a weak reference to shown_, and call back only while that flag exists and is
 * true. A clean-up takes two steps, cleanUpNow() to measure and ask, then cleanUpConfirmed() to
 * run.
 */
#include "player/presentation/screens/downloads/storage_sheet_model.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

namespace tavro {

namespace {

// A missing key and a null value both mean no limit. Numbers are read as double, the form
// JavaScript numbers take, and then cut to whole bytes.
std::optional<qint64> storedLimit(const QVariantMap& input) {
    const QVariant v = input.value(QStringLiteral("maxBytes"));
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return qint64(v.toDouble());
}

// Built from the limit in the input, not from the one being edited, so choosing another entry does
// not alter the list and its indexes stay stable.
std::vector<StorageLimitChoice> choicesOf(const QVariantMap& input) {
    return storageLimitChoices(*currentAppLocalizations(), storedLimit(input),
                               qint64(input.value(QStringLiteral("usedBytes")).toDouble()));
}

QCoro::Task<void> readQueueSettings(ProviderContainer* container, std::weak_ptr<bool> shown,
                                    std::function<void(DownloadSettings)> apply) {
    const DownloadSettings settings = co_await container->future(downloadSettingsProvider);
    // The callback captures the model, so it may run only after this check: the pointer is empty
    // or the flag false once the model has been destroyed.
    const auto flag = shown.lock();
    if (flag && *flag) apply(settings);
}

// A disk with no room keeps what was stored and the sheet open with the
// person's choices, to be saved again once there is space; `diskFull` says so.
QCoro::Task<void> saveBoth(ProviderContainer* container, StorageSettings storage, DownloadSettings queue,
                           std::weak_ptr<bool> shown, std::function<void()> close, std::function<void()> diskFull) {
    bool full = false;
    try {
        const UpdateStorageSettings updateStorage = container->read(updateStorageSettingsProvider);
        // The two writes run in order. If this one throws, the queue settings are not attempted;
        // if only the second fails, the storage settings remain written.
        co_await updateStorage(storage);
        const UpdateDownloadSettings updateQueue = container->read(updateDownloadSettingsProvider);
        co_await updateQueue(queue);
    } catch (...) {
        // Only a full disk is handled here, and the sheet stays open. Any other error goes on to
        // the caller, and neither callback runs.
        if (!isDiskFullError(std::current_exception())) throw;
        full = true;
    }
    const auto flag = shown.lock();
    if (flag && *flag) full ? diskFull() : close();
}

QCoro::Task<void> askCleanup(ProviderContainer* container, std::weak_ptr<bool> shown,
                             std::function<void(qint64)> answer) {
    const std::shared_ptr<StorageCleanupService> cleanup = co_await container->future(storageCleanupServiceProvider);
    const auto flag = shown.lock();
    if (!flag || !*flag) co_return;
    answer(cleanup->getTotalCleanableBytes());
}

QCoro::Task<void> runCleanup(ProviderContainer* container, CleanupPolicy policy, qint64 bytes,
                             std::weak_ptr<bool> shown, std::function<void(qint64)> finished) {
    const std::shared_ptr<StorageCleanupService> cleanup = co_await container->future(storageCleanupServiceProvider);
    // The clean-up runs to its end even if the sheet is closed meanwhile; only the report of the
    // freed bytes depends on the flag.
    const qint64 freed = co_await cleanup->cleanup(policy, bytes);
    const auto flag = shown.lock();
    if (flag && *flag) finished(freed);
}

}  // namespace

StorageSheetModel::StorageSheetModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

StorageSheetModel::~StorageSheetModel() {
    *shown_ = false;
}

// Replaces the edited limit, threshold and clean-up choices with the given ones. Concurrency and
// auto-start are not part of the input and come from start().
void StorageSheetModel::setInput(const QVariantMap& input) {
    input_ = input;
    limit_ = storedLimit(input);
    // Zero or a negative number is treated as no limit, so a maxBytes of 0 leaves limit_ empty.
    if (limit_ && *limit_ <= 0) limit_.reset();
    warningThreshold_ = input.value(QStringLiteral("warningThreshold"), 0.9).toDouble();
    autoCleanup_ = input.value(QStringLiteral("autoCleanup")).toBool();
    // A temporary StorageSettings turns the stored policy name into the enum; save() goes the
    // other way with toName().
    StorageSettings named;
    named.cleanupPolicyName = input.value(QStringLiteral("policy")).toString();
    policy_ = named.cleanupPolicy();
    used_ = qint64(input.value(QStringLiteral("usedBytes")).toDouble());
    Q_EMIT changed();
}

QStringList StorageSheetModel::limitLabels() const {
    QStringList labels;
    for (const StorageLimitChoice& c : choicesOf(input_)) labels << c.label;
    return labels;
}

int StorageSheetModel::limitIndex() const {
    const auto choices = choicesOf(input_);
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].bytes == limit_) return int(i);
    return 0;
}

void StorageSheetModel::setLimitIndex(int index) {
    const auto choices = choicesOf(input_);
    // An index outside the list, such as -1 for no selection, leaves the limit unchanged.
    if (index < 0 || index >= int(choices.size())) return;
    limit_ = choices[std::size_t(index)].bytes;
    Q_EMIT changed();
}

void StorageSheetModel::setConcurrency(int count) {
    // Held within 1 to 5: 0 becomes 1 and 9 becomes 5.
    concurrency_ = std::clamp(count, 1, 5);
    Q_EMIT changed();
}

void StorageSheetModel::setAutoStart(bool on) {
    autoStart_ = on;
    Q_EMIT changed();
}

void StorageSheetModel::setAutoCleanup(bool on) {
    autoCleanup_ = on;
    Q_EMIT changed();
}

void StorageSheetModel::setPolicyIndex(int index) {
    // The index follows the order of policyLabels(), so both must change together. Any index other
    // than 1 selects byDate.
    policy_ = index == 1 ? CleanupPolicy::lru : CleanupPolicy::byDate;
    Q_EMIT changed();
}

QStringList StorageSheetModel::policyLabels() const {
    const auto texts = currentAppLocalizations();
    return {texts->storageCleanupOldestFirst(), texts->storageCleanupLeastRecentlyUsed()};
}

void StorageSheetModel::classBegin() {
    container_ = ProviderScope::of(this);
}

void StorageSheetModel::componentComplete() {
    if (container_) start();
}

void StorageSheetModel::startWith(ProviderContainer& container) {
    container_ = &container;
    start();
}

void StorageSheetModel::start() {
    if (started_) return;
    started_ = true;
    // The stored queue settings replace the defaults when they arrive; when
    // they cannot be read the sheet keeps 2 and on.
    auto apply = [this](DownloadSettings s) {
        concurrency_ = s.maxConcurrentDownloads;
        autoStart_ = s.autoStartQueued;
        Q_EMIT changed();
    };
    ProviderContainer* const c = container_;
    std::weak_ptr<bool> shown = shown_;
    // A failed read is swallowed here because the defaults are good enough to go on with. The
    // lambda captures nothing and takes the task as a parameter, so the task lives in the
    // coroutine frame after the temporary lambda is gone.
    [](QCoro::Task<void> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
        }
    }(readQueueSettings(c, std::move(shown), std::move(apply)));
}

void StorageSheetModel::save() {
    if (!container_) return;
    // The choices are copied into plain settings before the coroutine starts, so edits made during
    // the save do not reach it.
    StorageSettings storage;
    storage.maxBytes = limit_;
    storage.warningThreshold = warningThreshold_;
    storage.autoCleanupEnabled = autoCleanup_;
    storage.cleanupPolicyName = toName(policy_);
    DownloadSettings queue;
    queue.maxConcurrentDownloads = concurrency_;
    queue.autoStartQueued = autoStart_;
    ProviderContainer* const c = container_;
    std::weak_ptr<bool> shown = shown_;
    std::function<void()> close = [this] { Q_EMIT closeRequested(); };
    std::function<void()> diskFull = [this] {
        Q_EMIT toastRequested(currentAppLocalizations()->settingsDiskFull(), QStringLiteral("error"));
    };
    spawnGuarded(QStringLiteral("save the storage settings"),
                 saveBoth(c, std::move(storage), std::move(queue), std::move(shown), std::move(close),
                          std::move(diskFull)));
}

void StorageSheetModel::cleanUpNow() {
    if (!container_) return;
    ProviderContainer* const c = container_;
    std::weak_ptr<bool> shown = shown_;
    std::function<void(qint64)> answer = [this](qint64 total) {
        const auto texts = currentAppLocalizations();
        // Remembered for cleanUpConfirmed(), which passes it on as the number of bytes to free. A
        // total of 0 is stored too, so a confirmation after that does nothing.
        cleanable_ = total;
        if (total == 0) {
            Q_EMIT toastRequested(texts->downloadsCleanupNothing(), QStringLiteral("info"));
            return;
        }
        Q_EMIT cleanupConfirmationRequested(
            {{QStringLiteral("title"), texts->downloadsCleanupTitle()},
             {QStringLiteral("body"), texts->downloadsCleanupBody(StorageSettings::formatBytes(total))},
             {QStringLiteral("refuse"), texts->commonCancel()},
             {QStringLiteral("confirm"), texts->downloadsDeleteAllAction()}});
    };
    spawnGuarded(QStringLiteral("look up the downloads to clean up"), askCleanup(c, std::move(shown), std::move(answer)));
}

void StorageSheetModel::cleanUpConfirmed() {
    if (!container_ || cleanable_ <= 0) return;
    ProviderContainer* const c = container_;
    std::weak_ptr<bool> shown = shown_;
    // Uses the policy currently chosen in the sheet, even if it has not been saved.
    const CleanupPolicy policy = policy_;
    const qint64 total = cleanable_;
    std::function<void(qint64)> finished = [this](qint64 freed) {
        Q_EMIT toastRequested(currentAppLocalizations()->downloadsCleanupFreed(StorageSettings::formatBytes(freed)),
                              QStringLiteral("success"));
        Q_EMIT closeRequested();
    };
    spawnGuarded(QStringLiteral("clean up downloads"), runCleanup(c, policy, total, std::move(shown), std::move(finished)));
}

}  // namespace tavro
