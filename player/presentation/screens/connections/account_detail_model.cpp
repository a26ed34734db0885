/*
 * Holds one account's record from the source registry and works out, each time a property is read,
 * what the account page shows for it. attach() subscribes to the registry, the lock and the "All
 * servers" choices; a registry change runs refresh(), which copies the record and its folders,
 * points the scan subscription at the right source and then emits changed(). The getters read only
 * that copied state and the observed values, so they turn empty or false when the record goes
 * away. The actions start guarded coroutines or call the settings navigation, and their effects
 * come back through the subscriptions or a further refresh(). A container must be set before
 * attach() can do anything: the C++ constructor takes one, and QML supplies it in classBegin().
 */
#include "player/presentation/screens/connections/account_detail_model.h"

#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/domain/enum_names.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/detail/files_scan_banner.h"
#include "player/presentation/screens/sources/confirm_remove_account.h"
#include "player/presentation/screens/sources/tavro_instance.h"
#include "player/presentation/widgets/nav/source_models.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include <QCollator>

#include <algorithm>

namespace tavro {

namespace {

// The texts are fetched on each call, so a label read after a language change is in the new
// language. The switch has no default, which lets a compiler that checks enum switches point at a
// kind added later.
QString kindLabelOf(SourceKind kind) {
    const auto texts = currentAppLocalizations();
    switch (kind) {
    case SourceKind::tavro: return texts->sourcesAccountTavro();
    case SourceKind::plex: return texts->sourcesAccountPlex();
    case SourceKind::stash: return texts->sourcesAccountStash();
    case SourceKind::jellyfin: return texts->sourcesAccountJellyfin();
    case SourceKind::files: return texts->sourcesAccountFiles();
    }
    return {};
}

QString rootKindLabel(FilesLibraryKind kind) {
    const auto texts = currentAppLocalizations();
    switch (kind) {
    case FilesLibraryKind::movies: return texts->filesKindMovies();
    case FilesLibraryKind::series: return texts->filesKindSeries();
    case FilesLibraryKind::mixed: return texts->filesKindMixed();
    }
    return {};
}

void logSources(const QString& line) { qWarning().noquote() << line; }

// Call it only inside a catch block: std::current_exception() is null anywhere else.
QString failureText() { return describeException(std::current_exception()); }

}  // namespace

// Returns a copy, so the caller's record stays valid when the registry moves on to another
// snapshot. A registry without a value and an unknown id give the same answer.
std::optional<SourceAccountRecord> accountRecordFor(const AsyncValue<SourceSnapshot>& registry,
                                                    const QString& accountId) {
    const SourceSnapshot* snapshot = registry.valueOrNull();
    if (!snapshot) return std::nullopt;
    for (const SourceAccountRecord& record : snapshot->records)
        if (record.account().id == accountId) return record;
    return std::nullopt;
}

// The order of the checks decides the label. The local files account comes first because it has no
// sign-in: when it needs attention it asks for the folder again, where the general needsReauth
// check would answer "Sign in again". The kinds are told apart only for accounts that are in
// order.
QString reauthLabelFor(const ProviderAccount& account) {
    const auto texts = currentAppLocalizations();
    const bool files = account.kind == SourceKind::files;
    if (files && account.id == kLocalFilesAccountId)
        return account.needsReauth ? texts->filesChooseFolderAgain() : texts->filesManageAddFolder();
    if (account.needsReauth) return texts->navSourceSignInAgain();
    switch (account.kind) {
    case SourceKind::plex: return texts->sourcesReauthPlex();
    case SourceKind::jellyfin: return texts->sourcesReauthJellyfin();
    // File accounts share one kind, so the id tells a bucket from a share: "30123456789abcdef"
    // gets the bucket label, while ids starting with "s" or "w" in the tests get the share label.
    case SourceKind::files: return isS3AccountId(account.id) ? texts->filesManageEditBucket() : texts->filesManageEditShare();
    case SourceKind::stash:
    case SourceKind::tavro: return texts->sourcesReauthKey();
    }
    return texts->navSourceSignInAgain();
}

// Leaves container_ null, since a QML object has no context to look one up in yet; classBegin()
// and componentComplete() finish the setup.
AccountDetailModel::AccountDetailModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// Attaches at once, so the first changed() is emitted before a caller can connect to it; read the
// state after construction. The container is kept as a plain pointer and must outlive the model.
AccountDetailModel::AccountDetailModel(ProviderContainer& container, QString accountId, QObject* parent)
    : QObject(parent), container_(&container), accountId_(std::move(accountId)) {
    attach();
}

AccountDetailModel::~AccountDetailModel() = default;

// QML calls this before it sets the properties and componentComplete() after, so the first
// refresh() already knows the accountId written in QML.
void AccountDetailModel::classBegin() { container_ = &ProviderScope::require(this); }

void AccountDetailModel::componentComplete() { attach(); }

void AccountDetailModel::setAccountId(const QString& accountId) {
    if (accountId == accountId_) return;
    accountId_ = accountId;
    // Before attach() the id is only stored; the refresh() at the end of attach() picks it up and
    // emits changed().
    if (attached_) refresh();
}

void AccountDetailModel::attach() {
    if (attached_ || !container_) return;
    attached_ = true;
    // The callback ignores its arguments, because refresh() reads the registry through registry_
    // itself and so has a single path for first load, update and id change.
    registry_ = container_->listen(sourceRecordsProvider, [this](const auto&, const AsyncValue<SourceSnapshot>&) {
        refresh();
    });
    // The lock and the choices need no refresh(): servers() reads both when it is called, so
    // telling the view to read again is enough.
    unlocked_.observe(*container_, sourceLockProvider, this, &AccountDetailModel::changed);
    choices_.observe(*container_, allServersChoicesProvider, this, &AccountDetailModel::changed);
    // Takes over what the registry holds already, without waiting for its next change.
    refresh();
}

// The record, its folders and its scan as they are now.
void AccountDetailModel::refresh() {
    // The order matters from here: filesSource() looks at record_, the folders and the scan depend
    // on filesSource(), and changed() comes last so that no listener sees the new record with the
    // old folders.
    record_ = registry_.isActive() ? accountRecordFor(registry_.read(), accountId_) : std::nullopt;
    // Cleared before the checks, so switching to an account without files does not keep the
    // previous account's folders.
    roots_.clear();
    const auto source = filesSource();
    // The index is read only once the files storage is open; until then the folder list stays
    // empty.
    if (source && container_->read(filesStorageOpenProvider)) {
        for (const LibraryRoot& root : container_->read(filesIndexProvider(accountId_))->roots()) roots_.push_back(root);
        QCollator order;
        std::sort(roots_.begin(), roots_.end(), [&](const LibraryRoot& a, const LibraryRoot& b) {
            const int byTitle = order.compare(a.title, b.title);
            // Equal titles fall back to the id. std::sort does not keep the order of equal
            // elements, so without this two folders with the same title could swap places between
            // refreshes.
            return byTitle != 0 ? byTitle < 0 : a.id < b.id;
        });
    }
    followScan();
    Q_EMIT changed();
}

void AccountDetailModel::followScan() {
    const auto source = filesSource();
    const std::optional<SourceId> id = source ? std::optional(source->id()) : std::nullopt;
    // refresh() runs often for the same source, also from the scan callback below. Leaving here
    // keeps that subscription open, rather than closing it while its own callback is running.
    if (id == scanned_) return;
    scanned_ = id;
    // The old source's progress is dropped together with its subscription, so it cannot show under
    // another account.
    scanState_.reset();
    scan_.close();
    if (!id) return;
    scan_ = container_->listen(filesScanProvider(*id), [this](const std::optional<ScanState>& before, const ScanState& now) {
        // Stored before anyone is told, so a reader of changed() sees the new state. The first
        // report has no `before` and therefore only emits changed(); running going from true to
        // false takes the refresh() branch, which emits changed() itself.
        scanState_ = now;
        // A finished run may have changed the folders.
        if (before && before->running && !now.running) refresh();
        else Q_EMIT changed();
    });
    // Shows a scan that was already running when the page opened.
    scanState_ = scan_.read();
}

// The gate for everything that concerns files: with another kind, no record or no sources it gives
// none, and its callers then do nothing or return an empty value.
std::optional<Source> AccountDetailModel::filesSource() const {
    if (!record_ || record_->account().kind != SourceKind::files) return std::nullopt;
    const std::vector<Source> sources = record_->sources();
    if (sources.empty()) return std::nullopt;
    return sources.front();
}

QString AccountDetailModel::title() const { return record_ ? record_->account().displayName : QString(); }

QString AccountDetailModel::kindLabel() const { return record_ ? kindLabelOf(record_->account().kind) : QString(); }

QVariantList AccountDetailModel::servers() const {
    QVariantList rows;
    if (!record_) return rows;
    const auto texts = currentAppLocalizations();
    // Until the lock state is known it counts as locked, so a hidden server does not flash up
    // while the page loads.
    const bool unlocked = unlocked_.valueOr(false);
    const AllServersChoices choices = choices_.valueOr({});
    const std::vector<Source> sources = record_->sources();
    for (const SourceServer& server : record_->servers()) {
        const SourceLock lock = record_->lockOf(server.id);
        // Only hidden servers are left out, and only while locked; a server with the lock "locked"
        // is listed either way.
        if (!unlocked && lock == SourceLock::hidden) continue;
        QString subtitle;
        // Gone is tested before offline, so a server that is both reads as no longer on the
        // account.
        if (server.gone) subtitle = texts->sourcesServerGone();
        else if (!server.presence) subtitle = texts->commonOffline();
        QString sourceId;
        bool included = false;
        // A server finds its source by server id. A gone server, or one without a matching source,
        // keeps an empty sourceId and included as false.
        if (!server.gone) {
            const auto it = std::find_if(sources.begin(), sources.end(),
                                         [&](const Source& s) { return s.server.id == server.id; });
            if (it != sources.end()) {
                sourceId = it->id().value;
                included = includedInAllServers(*it, choices);
            }
        }
        rows << QVariantMap{{QStringLiteral("serverId"), server.id},
                            {QStringLiteral("name"), server.name},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("lock"), toName(lock)},
                            {QStringLiteral("sourceId"), sourceId},
                            {QStringLiteral("included"), included}};
    }
    return rows;
}

QString AccountDetailModel::filesSourceId() const {
    const auto source = filesSource();
    return source ? source->id().value : QString();
}

QVariantList AccountDetailModel::roots() const {
    QVariantList rows;
    for (const LibraryRoot& root : roots_)
        rows << QVariantMap{{QStringLiteral("rootId"), root.id},
                            {QStringLiteral("title"), root.title},
                            {QStringLiteral("subtitle"), rootKindLabel(root.kind) + QStringLiteral(" · ") + root.path}};
    return rows;
}

// False also before the first scan state arrives. scanText() relies on this check before it
// dereferences scanState_.
bool AccountDetailModel::scanning() const { return scanState_ && scanState_->running; }

QString AccountDetailModel::scanText() const {
    if (!scanning()) return {};
    return filesScanProgressText(*currentAppLocalizations(), *scanState_);
}

bool AccountDetailModel::showSettings() const {
    return record_ && record_->account().kind == SourceKind::tavro && tavroSourceIdOf(*record_).has_value();
}

// Switching needs someone to switch to: one profile gives false, two give true.
bool AccountDetailModel::showSwitchUser() const {
    return record_ && record_->account().kind == SourceKind::plex && record_->profiles().size() > 1;
}

QString AccountDetailModel::reauthLabel() const { return record_ ? reauthLabelFor(record_->account()) : QString(); }

bool AccountDetailModel::showChangeAddress() const {
    return record_ && record_->account().kind == SourceKind::files && isSmbAccountId(record_->account().id);
}

// Does not touch the row itself: `included` changes when choices_ reports the stored choice and
// servers() is read again. The coroutine holds the registry and the id but not the model, so the
// page may close meanwhile. A failure is only logged.
void AccountDetailModel::setIncluded(const QString& sourceId, bool included) {
    if (!container_) return;
    auto registry = container_->notifier(sourceRecordsProvider);
    spawnGuarded(QStringLiteral("all servers choice"),
                 [registry, id = SourceId{sourceId}, included]() -> QCoro::Task<void> {
                     try {
                         co_await registry->setIncludedInAllServers(id, included);
                     } catch (...) {
                         logSources(QStringLiteral("[Sources] Could not change All servers: ") + failureText());
                     }
                 });
}

void AccountDetailModel::removeRoot(const QString& rootId, QObject* context) {
    const auto source = filesSource();
    if (!container_ || !source) return;
    // The folder must be one of those now listed; an id that has gone since the view was drawn
    // does nothing.
    const auto root = std::find_if(roots_.begin(), roots_.end(), [&](const LibraryRoot& r) { return r.id == rootId; });
    if (root == roots_.end()) return;
    spawnGuarded(QStringLiteral("folder removal"),
                 runRootRemoval(this, context ? context : this, container_, source->id(), *root));
}

// Static, with weak pointers and its own copy of the folder: while the question is open the model
// may be destroyed, or refresh() may rebuild roots_ and invalidate a reference into it.
QCoro::Task<void> AccountDetailModel::runRootRemoval(QPointer<AccountDetailModel> self, QPointer<QObject> context,
                                                     ProviderContainer* container, SourceId sourceId, LibraryRoot root) {
    // The same question as for removing an account of any kind.
    const auto t = currentAppLocalizations();
    RemoveAccountTexts texts;
    texts.title = t->filesRemoveFolderTitle();
    texts.body = t->filesRemoveFolderBody(root.title.isEmpty() ? root.path : root.title);
    texts.cancel = t->commonCancel();
    texts.confirm = t->commonRemove();
    const bool confirmed = co_await confirmDestructive(context.data(), texts, QStringLiteral("remove_folder"));
    // A page that closed during the question counts as a no: nothing is removed.
    if (!confirmed || !self) co_return;
    const QString rootId = root.id;
    bool failed = false;
    try {
        co_await container->read(filesAccountsProvider)->removeRoot(sourceId, rootId);
    } catch (...) {
        logSources(QStringLiteral("[Sources] Could not remove folder ") + rootId + QStringLiteral(": ") + failureText());
        failed = true;
    }
    // Checked again, because the model may also have gone during the removal.
    if (!self) co_return;
    if (failed)
        Q_EMIT self->toastRequested(currentAppLocalizations()->sourcesRemoveAccountFailed(), QStringLiteral("error"));
    // Runs after a failure too. The model does not subscribe to the index's folders, so it has to
    // read them again itself.
    self->refresh();
}

void AccountDetailModel::rescan() {
    const auto source = filesSource();
    // Does nothing while a scan runs or when there is no folder to scan. Progress comes back
    // through scan_, not from this call.
    if (!container_ || !source || scanning() || roots_.empty()) return;
    auto scan = container_->notifier(filesScanProvider(source->id()));
    spawnGuarded(QStringLiteral("rescan"), [scan]() -> QCoro::Task<void> {
        try {
            co_await scan->rescan();
        } catch (...) {
            logSources(QStringLiteral("[Sources] Rescan failed: ") + failureText());
        }
    });
}

void AccountDetailModel::openSettings() {
    if (!container_ || !record_) return;
    const auto id = tavroSourceIdOf(*record_);
    const SettingsNav nav = SettingsNavScope::of(this, *container_);
    if (id && nav.openInstance) nav.openInstance(*id);
}

void AccountDetailModel::switchUser() {
    if (!container_ || !record_) return;
    const PlexHomeOpener open = container_->read(plexHomeOpenerProvider);
    const SettingsNav nav = SettingsNavScope::of(this, *container_);
    // The callback captures a copy of the navigation and not the model, so it does not depend on
    // this page still being there when a user is picked.
    open(record_->account(), std::nullopt, [nav](SourceId sourceId) {
        if (nav.switchedTo) nav.switchedTo(sourceId);
    });
}

void AccountDetailModel::reauth() {
    if (!container_ || !record_) return;
    const SettingsNav nav = SettingsNavScope::of(this, *container_);
    if (nav.reauth) nav.reauth(record_->account().kind, record_->account().id);
}

void AccountDetailModel::remove(QObject* context) {
    if (!container_ || !record_) return;
    // The record is passed by value, since a registry change can clear record_ while the question
    // is open.
    spawnGuarded(QStringLiteral("account removal"), runRemoval(this, context ? context : this, container_, *record_));
}

QCoro::Task<void> AccountDetailModel::runRemoval(QPointer<AccountDetailModel> self, QPointer<QObject> context,
                                                 ProviderContainer* container, SourceAccountRecord record) {
    // The navigation is taken before the dialog: the page may be gone after it.
    const SettingsNav nav = SettingsNavScope::of(context, *container);
    const ProviderAccount account = record.account();
    QObject* where = context.data();
    const bool confirmed = co_await confirmRemoveAccount(where, *container, account);
    if (!confirmed || !self) co_return;
    bool failed = false;
    try {
        // File accounts have their own removal; accounts of every other kind go through
        // removeTavroInstanceProvider.
        if (account.kind == SourceKind::files) co_await container->read(filesAccountsProvider)->removeFilesAccount(account.id);
        else co_await container->read(removeTavroInstanceProvider)(account);
    } catch (...) {
        logSources(QStringLiteral("[Sources] Could not remove the account: ") + failureText());
        failed = true;
    }
    if (failed) {
        if (self)
            Q_EMIT self->toastRequested(currentAppLocalizations()->sourcesRemoveAccountFailed(), QStringLiteral("error"));
        co_return;
    }
    // Needs only the navigation taken at the start, so the page is left even if the model was
    // destroyed during the removal.
    if (nav.accountRemoved) nav.accountRemoved();
}

}  // namespace tavro
