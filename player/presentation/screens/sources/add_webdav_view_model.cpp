#include "player/presentation/screens/sources/add_webdav_view_model.h"

#include "player/core/sources/connection/parse_server_url.h"
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"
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

QVariantList folderRows(const QString& folder, const QList<FileEntry>& entries,
                        const std::vector<std::pair<QString, FilesLibraryKind>>& ticked,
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

namespace {

QString dirOf(const QUrl& base) {
    const QString path = trimRootPath(webDavDecodePath(base.path(QUrl::FullyEncoded)));
    return path.isEmpty() ? QStringLiteral("/") : path;
}

}  // namespace

AddWebDavViewModel::AddWebDavViewModel(QObject* parent) : QObject(parent), client_(std::make_shared<HttpClient>()) {}

AddWebDavViewModel::AddWebDavViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent)
    : QObject(parent), container_(&container), account_(std::move(account)), client_(std::make_shared<HttpClient>()) {
    componentComplete();
}

AddWebDavViewModel::~AddWebDavViewModel() {
    *alive_ = false;
}

void AddWebDavViewModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void AddWebDavViewModel::componentComplete() {
    if (account_ && container_) spawnGuarded(QStringLiteral("WebDAV screen prefill"), prefillTask());
}

void AddWebDavViewModel::setAccountText(const QString& id) {
    account_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    Q_EMIT changed();
}

QString AddWebDavViewModel::problemText() const {
    if (!problem_) return QString();
    const auto t = currentAppLocalizations();
    switch (*problem_) {
    case Problem::address:
        return t->filesWebDavAddressInvalid();
    case Problem::httpsRequired:
        return t->filesWebDavHttpsRequired();
    case Problem::unauthorized:
        return t->filesWebDavUnauthorized();
    case Problem::unreachable:
        return t->filesWebDavUnreachable();
    case Problem::save:
        return t->filesWebDavSaveFailed();
    }
    return QString();
}

void AddWebDavViewModel::connect() {
    if (busy_ || connected() || !container_) return;
    spawnGuarded(QStringLiteral("WebDAV connect"), connectTask());
}

QCoro::Task<void> AddWebDavViewModel::connectTask() {
    const auto alive = alive_;
    const auto parsed = parseServerUrl(address_);
    if (!parsed) {
        problem_ = Problem::address;
        Q_EMIT changed();
        co_return;
    }
    const QUrl base = webDavBase(parsed->toUrl());
    const QString user = user_.trimmed();
    const QString password = password_;
    if (base.scheme() == u"http" && (!user.isEmpty() || !password.isEmpty()) && !isPrivateHost(base.host())) {
        problem_ = Problem::httpsRequired;
        Q_EMIT changed();
        co_return;
    }
    ProviderContainer* container = container_;
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    try {
        std::shared_ptr<FileSystemBackend> backend = container->read(webDavConnectorProvider)(base, user, password, client_);
        co_await backend->probe();
        const QString start = dirOf(base);
        QList<FileEntry> listing = co_await backend->list(start);
        if (!*alive) co_return;
        backend_ = std::move(backend);
        baseUrl_ = base;
        root_ = start;
        folder_ = start;
        entries_ = std::move(listing);
        const QString id = webDavAccountId(base);
        const auto sources = container->read(sourcesProvider);
        alreadyAdded_ = std::any_of(sources.begin(), sources.end(), [&id](const Source& s) { return s.account.id == id; });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qWarning().noquote() << QStringLiteral("[AddWebDav] Connect failed: ") + describeException(failure);
        if (*alive) {
            bool refused = false;
            try {
                std::rethrow_exception(failure);
            } catch (const BackendFailure& f) {
                refused = f.is(BackendFailureKind::unauthorized);
            } catch (...) {
            }
            problem_ = refused ? Problem::unauthorized : Problem::unreachable;
        }
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

QVariantList AddWebDavViewModel::folders() const {
    return folderRows(folder_, entries_, picked_, [](const QString& path) { return trimRootPath(path); });
}

void AddWebDavViewModel::toggle(const QString& path, bool on) {
    if (busy_) return;
    tickFolder(picked_, trimRootPath(path), on);
    Q_EMIT changed();
}

void AddWebDavViewModel::setFolderKind(const QString& path, int kind) {
    if (busy_) return;
    setTickedKind(picked_, trimRootPath(path), kind);
    Q_EMIT changed();
}

void AddWebDavViewModel::open(const QString& path) {
    if (busy_ || !backend_) return;
    spawnGuarded(QStringLiteral("WebDAV folder listing"), listFolder(path));
}

void AddWebDavViewModel::up() {
    if (busy_ || !backend_ || trimRootPath(folder_) == trimRootPath(root_)) return;
    const QString trimmed = trimRootPath(folder_);
    const QString parent = trimmed.left(trimmed.lastIndexOf(u'/'));
    open(parent.isEmpty() ? QStringLiteral("/") : parent);
}

QCoro::Task<void> AddWebDavViewModel::listFolder(QString path) {
    const auto alive = alive_;
    std::shared_ptr<FileSystemBackend> backend = backend_;
    try {
        QList<FileEntry> entries = co_await backend->list(path);
        if (!*alive) co_return;
        folder_ = path;
        entries_ = std::move(entries);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[RemoteFolderPicker] Listing ") + path + QStringLiteral(" failed: ") +
                                    describeException(std::current_exception());
    }
    if (*alive) Q_EMIT changed();
}

void AddWebDavViewModel::save() {
    if (!canSave() || !baseUrl_ || !container_) return;
    spawnGuarded(QStringLiteral("WebDAV save"), saveTask());
}

QCoro::Task<void> AddWebDavViewModel::saveTask() {
    if (!baseUrl_) co_return;
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const auto roots = picked_;
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    try {
        const auto accounts = container->read(filesAccountsProvider);
        const SourceId id = co_await accounts->addWebDavAccount(password_, *baseUrl_, user_.trimmed());
        for (const auto& [path, kind] : roots) co_await accounts->_addRemoteRoot(id, kind, path, false);
        container->notifier(selectedSourceIdProvider)->select(id);
        if (*alive) container->read(sourcesNavigationProvider).go(sourceHomeLocation(id));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddWebDav] Save failed: ") + describeException(std::current_exception());
        if (*alive) problem_ = Problem::save;
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> AddWebDavViewModel::prefillTask() {
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const QString id = *account_;
    try {
        const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
        for (const SourceAccountRecord& record : snapshot.records) {
            if (record.account().id != id || record.servers().empty() || record.servers().front().connections.empty())
                continue;
            if (*alive && address_.isEmpty()) {
                address_ = record.servers().front().connections.front().uri.toString();
                Q_EMIT changed();
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddWebDav] Could not read the saved share: ") +
                                    describeException(std::current_exception());
    }
}

void AddWebDavViewModel::back() {
    if (!container_) return;
    if (backend_ && trimRootPath(folder_) != trimRootPath(root_)) {
        up();
        return;
    }
    container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
