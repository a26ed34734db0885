/*
 * Runs the folder browser over a connected store and keeps the ticks that become the account's
 * roots. browse() installs a backend and start folder; open(), up() and pickerBack() then move by
 * way of openFolder(), and listFolder() applies the answer. generation_ rises whenever a listing
 * starts, is cancelled or loses its store, and an answer counts only while its number is still
 * current. Ticks are kept by key, apart from the folder on show, so they survive moving around.
 */
#include "player/presentation/screens/sources/add_remote_source_view_model.h"

#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/shown_name.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDebug>
#include <QVariantMap>

#include <algorithm>

namespace tavro {

void tickFolder(FolderTicks& ticks, const QString& key, bool on) {
    const auto it = std::find_if(ticks.begin(), ticks.end(), [&key](const auto& t) { return t.first == key; });
    if (on && it == ticks.end()) ticks.emplace_back(key, FilesLibraryKind::mixed);
    if (!on && it != ticks.end()) ticks.erase(it);
}

// A key that is not ticked is left alone: setting a kind never ticks a folder.
void setTickedKind(FolderTicks& ticks, const QString& key, int kind) {
    if (kind < 0 || kind > 2) return;
    for (auto& [path, held] : ticks)
        if (path == key) held = static_cast<FilesLibraryKind>(kind);
}

// With `asGiven`, "/Films/" and "/Films" stay two different paths, since a trailing slash can be
// part of an object key.
QString canonicalFolderPath(const QString& path, bool asGiven) {
    if (asGiven) return path.isEmpty() ? QStringLiteral("/") : path;
    return trimRootPath(path);
}

bool isInsideRoot(const QString& path, const QString& root, bool asGiven) {
    const QString canonical = canonicalFolderPath(path, asGiven);
    // Nothing resolves dots here, so "/media/../etc" would pass the prefix test below. Whole parts
    // are compared, so a folder named "..extras" is still allowed.
    const QStringList parts = canonical.split(u'/');
    if (parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral(".."))) return false;
    const QString r = canonicalFolderPath(root, asGiven);
    // The root "/" needs its own case: r + "/" would be "//", which "/Films" does not start with.
    // For "/media" the added slash keeps "/media2" out.
    if (r == u"/") return canonical.startsWith(u'/');
    return canonical == r || canonical.startsWith(r + u'/');
}

// "/Films/Heat" has its last slash at 6 and gives "/Films"; "/Films" has it at 0 and gives "/", as
// does a path with no slash.
QString parentFolderPath(const QString& path, bool asGiven) {
    const QString canonical = canonicalFolderPath(path, asGiven);
    const qsizetype last = canonical.lastIndexOf(u'/');
    return last > 0 ? canonical.left(last) : QStringLiteral("/");
}

QList<FileEntry> pickerFolders(const QList<FileEntry>& entries, const QString& root, bool asGiven) {
    QList<FileEntry> dirs;
    for (const FileEntry& entry : entries)
        if (entry.isDir && !entry.unreadable && isInsideRoot(entry.path, root, asGiven)) dirs << entry;
    // The sort is not stable: names that differ only in case may come in either order.
    std::sort(dirs.begin(), dirs.end(), [](const FileEntry& a, const FileEntry& b) { return a.name.toLower() < b.name.toLower(); });
    return dirs;
}

// The exception is rethrown so that it can be caught by type; `failure` must not be null. Other
// kinds of failure, and exceptions that are not a BackendFailure, fall through to the general
// "unreachable" text.
QString pickerProblemText(std::exception_ptr failure) {
    const auto texts = currentAppLocalizations();
    try {
        std::rethrow_exception(failure);
    } catch (const BackendFailure& f) {
        switch (f.kind()) {
        case BackendFailureKind::notFound: return texts->filesSmbNotFound();
        case BackendFailureKind::permissionLost: return texts->filesSmbAccessDenied();
        case BackendFailureKind::unauthorized: return texts->filesPickUnauthorized();
        case BackendFailureKind::unreachable:
            if (isUntrustedCertificate(f)) return texts->serverCertificateUntrusted();
            break;
        }
    } catch (...) {
    }
    return texts->filesPickUnreachable();
}

QVariantList folderRows(const QString& folder, const QList<FileEntry>& folders, const FolderTicks& ticked,
                        const std::function<QString(const QString&)>& key) {
    auto row = [&ticked, &key](const QString& path, const QString& title) {
        // `path` is the key for ticks and `folder` the path as listed, as the two can differ. An
        // unticked row shows mixed, the kind tickFolder() gives, so ticking it does not change the
        // kind on show.
        const QString k = key(path);
        const auto it = std::find_if(ticked.begin(), ticked.end(), [&k](const auto& t) { return t.first == k; });
        return QVariantMap{{QStringLiteral("path"), k},
                           {QStringLiteral("folder"), path},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("ticked"), it != ticked.end()},
                           {QStringLiteral("kind"), it != ticked.end() ? int(it->second) : int(FilesLibraryKind::mixed)}};
    };
    QVariantList out;
    out << row(folder, currentAppLocalizations()->filesPickThisFolder());
    for (const FileEntry& entry : folders) out << row(entry.path, shownName(entry.name));
    return out;
}

AddRemoteSourceViewModel::AddRemoteSourceViewModel(ProviderContainer* container, QString kind, QObject* parent)
    : QObject(parent), container_(container), kind_(std::move(kind)) {
    retranslateOnLocaleChange(this);
}

AddRemoteSourceViewModel::~AddRemoteSourceViewModel() {
    *alive_ = false;
}

void AddRemoteSourceViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

// toggle() and setFolderKind() apply this to whatever they are given, including a row's `path`,
// which is a key already; an override must therefore map a key to itself.
QString AddRemoteSourceViewModel::tickKey(const QString& path) const {
    return trimRootPath(path);
}

QVariantList AddRemoteSourceViewModel::folders() const {
    return folderRows(folder_, entries_, ticked_, [this](const QString& path) { return tickKey(path); });
}

void AddRemoteSourceViewModel::toggle(const QString& path, bool on) {
    if (busy_ || !loaded_) return;
    tickFolder(ticked_, tickKey(path), on);
    Q_EMIT changed();
}

void AddRemoteSourceViewModel::setFolderKind(const QString& path, int kind) {
    if (busy_) return;
    setTickedKind(ticked_, tickKey(path), kind);
    Q_EMIT changed();
}

// Does not emit changed(), so the caller has to. Ticks from before are kept. start_ must be set
// before the entries are filtered, since it is the root they are tested against.
void AddRemoteSourceViewModel::browse(std::shared_ptr<FileSystemBackend> backend, QString start, QList<FileEntry> entries,
                                      bool loaded) {
    ++generation_;  // whatever another store was listing is dropped
    listing_ = false;
    loaded_ = loaded;
    climbFailed_ = false;
    listingProblem_.clear();
    backend_ = std::move(backend);
    start_ = canonicalFolderPath(start, keepPathsAsGiven());
    folder_ = start_;
    entries_ = pickerFolders(entries, start_, keepPathsAsGiven());
}

bool AddRemoteSourceViewModel::atStart() const {
    return canonicalFolderPath(folder_, keepPathsAsGiven()) == start_;
}

bool AddRemoteSourceViewModel::isStored(ProviderContainer& container, const QString& accountId) {
    const auto sources = container.read(sourcesProvider);
    return std::any_of(sources.begin(), sources.end(), [&accountId](const Source& s) { return s.account.id == accountId; });
}

void AddRemoteSourceViewModel::open(const QString& path) {
    if (busy_ || listing_ || !backend_) return;
    openFolder(path, false);
}

// From "/media/Films" with start "/media" this lists "/media"; there atStart() holds and a further
// call does nothing.
void AddRemoteSourceViewModel::up() {
    if (busy_ || listing_ || !backend_ || atStart()) return;
    openFolder(parentFolderPath(folder_, keepPathsAsGiven()), true);
}

bool AddRemoteSourceViewModel::pickerBack() {
    if (!backend_) return false;
    // Tested before busy_, so a running listing can be cancelled even then. The backend's call
    // itself is not stopped.
    if (listing_) {
        ++generation_;  // its answer is dropped; the browser stays where it is
        listing_ = false;
        Q_EMIT changed();
        return true;
    }
    if (busy_) return true;  // nothing moves while the screen saves
    // After a failed climb folder_ has not moved, so without climbFailed_ each back would retry
    // the same parent and the user could not leave.
    if (atStart() || climbFailed_) return false;
    up();
    return true;
}

// folder_ and entries_ stay as they are until the answer arrives, so a failed or cancelled listing
// leaves the old folder on show.
void AddRemoteSourceViewModel::openFolder(const QString& path, bool climb) {
    const int generation = ++generation_;
    listing_ = true;
    climbFailed_ = false;
    listingProblem_.clear();
    Q_EMIT changed();
    spawnGuarded(kind_ + QStringLiteral(" folder listing"), listFolder(path, climb, generation));
}

// `path` is taken by value because a reference could dangle once the task suspends.
QCoro::Task<void> AddRemoteSourceViewModel::listFolder(QString path, bool climb, int generation) {
    const auto alive = alive_;
    // Holding its own share keeps the backend alive if browse() replaces backend_ during the
    // await.
    std::shared_ptr<FileSystemBackend> backend = backend_;
    std::exception_ptr failure;
    QList<FileEntry> entries;
    try {
        entries = co_await backend->list(path);
    } catch (...) {
        failure = std::current_exception();
        qWarning().noquote() << QStringLiteral("[RemoteFolderPicker] Listing ") + path + QStringLiteral(" failed: ") +
                                    describeException(failure);
    }
    // alive_ comes first, as generation_ is a member. Example: listing 4 runs, back raises the
    // number to 5, and the answer to 4 is dropped, though its failure has been logged.
    if (!*alive || generation != generation_) co_return;
    if (failure) {
        climbFailed_ = climb;
        listingProblem_ = pickerProblemText(failure);
    } else {
        listingProblem_.clear();
        loaded_ = true;
        folder_ = canonicalFolderPath(path, keepPathsAsGiven());
        entries_ = pickerFolders(entries, start_, keepPathsAsGiven());
    }
    // Cleared before listed(), so an override sees the listing as finished; changed() comes after,
    // so it also covers what the override sets.
    listing_ = false;
    listed(failure);
    Q_EMIT changed();
}

// Static, with its arguments by value, so it can finish after the model is gone; only the
// container must live on. Errors go to the awaiting caller, and a failure to store the roots
// leaves the selection unchanged.
QCoro::Task<void> AddRemoteSourceViewModel::storeRoots(ProviderContainer* container, std::shared_ptr<bool> alive,
                                                       SourceId id, FolderTicks roots, bool exact) {
    const auto accounts = container->read(filesAccountsProvider);
    co_await accounts->_addRemoteRoots(id, roots, exact);
    container->notifier(selectedSourceIdProvider)->select(id);
    if (*alive) container->read(sourcesNavigationProvider).go(sourceHomeLocation(id));
}

}  // namespace tavro
