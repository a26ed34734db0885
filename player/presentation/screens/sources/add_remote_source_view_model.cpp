#include "player/presentation/screens/sources/add_remote_source_view_model.h"

#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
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

void setTickedKind(FolderTicks& ticks, const QString& key, int kind) {
    if (kind < 0 || kind > 2) return;
    for (auto& [path, held] : ticks)
        if (path == key) held = static_cast<FilesLibraryKind>(kind);
}

QVariantList folderRows(const QString& folder, const QList<FileEntry>& entries, const FolderTicks& ticked,
                        const std::function<QString(const QString&)>& key) {
    auto row = [&ticked, &key](const QString& path, const QString& title) {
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
    QList<FileEntry> dirs;
    for (const FileEntry& entry : entries) {
        const QStringList parts = entry.path.split(u'/', Qt::SkipEmptyParts);
        const bool dotted = parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral(".."));
        if (entry.isDir && !entry.unreadable && !dotted) dirs << entry;
    }
    std::sort(dirs.begin(), dirs.end(), [](const FileEntry& a, const FileEntry& b) { return a.name.toLower() < b.name.toLower(); });
    for (const FileEntry& entry : dirs) out << row(entry.path, entry.name);
    return out;
}

AddRemoteSourceViewModel::AddRemoteSourceViewModel(ProviderContainer* container, QString kind, QObject* parent)
    : QObject(parent), container_(container), kind_(std::move(kind)) {}

AddRemoteSourceViewModel::~AddRemoteSourceViewModel() {
    *alive_ = false;
}

void AddRemoteSourceViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

QString AddRemoteSourceViewModel::tickKey(const QString& path) const {
    return trimRootPath(path);
}

QVariantList AddRemoteSourceViewModel::folders() const {
    return folderRows(folder_, entries_, ticked_, [this](const QString& path) { return tickKey(path); });
}

void AddRemoteSourceViewModel::toggle(const QString& path, bool on) {
    if (busy_) return;
    tickFolder(ticked_, tickKey(path), on);
    Q_EMIT changed();
}

void AddRemoteSourceViewModel::setFolderKind(const QString& path, int kind) {
    if (busy_) return;
    setTickedKind(ticked_, tickKey(path), kind);
    Q_EMIT changed();
}

void AddRemoteSourceViewModel::browse(std::shared_ptr<FileSystemBackend> backend, QString start, QList<FileEntry> entries) {
    backend_ = std::move(backend);
    start_ = start;
    folder_ = std::move(start);
    entries_ = std::move(entries);
}

bool AddRemoteSourceViewModel::atStart() const {
    return trimRootPath(folder_) == trimRootPath(start_);
}

bool AddRemoteSourceViewModel::isStored(ProviderContainer& container, const QString& accountId) {
    const auto sources = container.read(sourcesProvider);
    return std::any_of(sources.begin(), sources.end(), [&accountId](const Source& s) { return s.account.id == accountId; });
}

void AddRemoteSourceViewModel::open(const QString& path) {
    if (busy_ || !backend_) return;
    spawnGuarded(kind_ + QStringLiteral(" folder listing"), listFolder(path));
}

void AddRemoteSourceViewModel::up() {
    if (busy_ || !backend_ || atStart()) return;
    const QString trimmed = trimRootPath(folder_);
    const QString parent = trimmed.left(trimmed.lastIndexOf(u'/'));
    open(parent.isEmpty() ? QStringLiteral("/") : parent);
}

QCoro::Task<void> AddRemoteSourceViewModel::listFolder(QString path) {
    const auto alive = alive_;
    std::shared_ptr<FileSystemBackend> backend = backend_;
    std::exception_ptr failure;
    try {
        QList<FileEntry> entries = co_await backend->list(path);
        if (!*alive) co_return;
        folder_ = path;
        entries_ = std::move(entries);
    } catch (...) {
        failure = std::current_exception();
        qWarning().noquote() << QStringLiteral("[RemoteFolderPicker] Listing ") + path + QStringLiteral(" failed: ") +
                                    describeException(failure);
    }
    if (!*alive) co_return;
    listed(failure);
    Q_EMIT changed();
}

QCoro::Task<void> AddRemoteSourceViewModel::storeRoots(ProviderContainer* container, std::shared_ptr<bool> alive,
                                                       SourceId id, FolderTicks roots, bool exact) {
    const auto accounts = container->read(filesAccountsProvider);
    for (const auto& [path, kind] : roots) co_await accounts->_addRemoteRoot(id, kind, path, exact);
    container->notifier(selectedSourceIdProvider)->select(id);
    if (*alive) container->read(sourcesNavigationProvider).go(sourceHomeLocation(id));
}

}  // namespace tavro
