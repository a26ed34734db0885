/*
 * Connects to a WebDAV server, lets folders be ticked on it and stores them as an account.
 * connect() checks the address, probes the server, lists the start folder and hands the backend to
 * browse(); only then is baseUrl_ set, and save() needs it. With an account id, a prefill first
 * puts the stored address and folders into the form. The coroutines share busy_ and problem_ with
 * the screen, and copy alive_ before they first wait, because the view model may be gone when they
 * resume.
 */
#include "player/presentation/screens/sources/add_webdav_view_model.h"

#include "player/core/sources/connection/parse_server_url.h"
#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDebug>

#include <algorithm>

namespace tavro {

namespace {

// When trimming leaves no path, the start folder is "/", so list() is not handed an empty path.
QString dirOf(const QUrl& base) {
    const QString path = trimRootPath(webDavDecodePath(base.path(QUrl::FullyEncoded)));
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// What a failed connect shows: refused credentials, a sign-in method we do
// not use, an address that is no WebDAV folder, a certificate nobody
// trusted, or no way through.
AddWebDavViewModel::Problem connectProblem(const std::exception_ptr& failure) {
    using Problem = AddWebDavViewModel::Problem;
    // Rethrowing is how the type behind the exception_ptr is found. The two codes are tested
    // before the kind, so a failure that has the sign-in code and is also unauthorized reads as
    // signInMethod, not as wrong credentials.
    try {
        std::rethrow_exception(failure);
    } catch (const BackendFailure& f) {
        if (f.code() == kWebDavSignInMethodCode) return Problem::signInMethod;
        if (f.code() == kWebDavNotWebDavCode) return Problem::notWebDav;
        if (f.is(BackendFailureKind::unauthorized)) return Problem::unauthorized;
        if (isUntrustedCertificate(f)) return Problem::untrustedCertificate;
    } catch (...) {
    }
    // Reached by exceptions that are no BackendFailure and by backend failures that match none of
    // the tests above.
    return Problem::unreachable;
}

}  // namespace

// Starts without a container; connect(), save() and back() do nothing until container_ is set.
AddWebDavViewModel::AddWebDavViewModel(QObject* parent)
    : AddRemoteSourceViewModel(nullptr, QStringLiteral("WebDAV"), parent), client_(std::make_shared<HttpClient>()) {
    retranslateOnLocaleChange(this);
}

AddWebDavViewModel::AddWebDavViewModel(ProviderContainer& container, std::optional<QString> account, QObject* parent)
    : AddRemoteSourceViewModel(&container, QStringLiteral("WebDAV"), parent), account_(std::move(account)),
      client_(std::make_shared<HttpClient>()) {
    // The container is already known here, so the prefill starts at once. Inside a constructor
    // this call runs this class's own version, even for a derived object.
    componentComplete();
}

void AddWebDavViewModel::componentComplete() {
    if (account_ && container_) spawnGuarded(QStringLiteral("WebDAV screen prefill"), prefillTask());
}

void AddWebDavViewModel::setAccountText(const QString& id) {
    // An empty id means a new account. Setting the id does not start the prefill, so it has to be
    // set before componentComplete() runs.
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
    case Problem::signInMethod:
        return t->filesWebDavSignInMethod();
    case Problem::untrustedCertificate:
        return t->serverCertificateUntrusted();
    case Problem::unreachable:
        return t->filesWebDavUnreachable();
    case Problem::notWebDav:
        return t->filesWebDavNotWebDav();
    case Problem::save:
        return t->filesWebDavSaveFailed();
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new Problem has no text.
    return QString();
}

void AddWebDavViewModel::connect() {
    // connectTask() sets busy_ before its first wait, so a second call made while the first is
    // under way stops here.
    if (busy_ || connected() || !container_) return;
    spawnGuarded(QStringLiteral("WebDAV connect"), connectTask());
}

QCoro::Task<void> AddWebDavViewModel::connectTask() {
    // The local copy lives in the coroutine's frame and can still be read once the view model is
    // destroyed.
    const auto alive = alive_;
    const auto parsed = parseServerUrl(address_);
    if (!parsed) {
        problem_ = Problem::address;
        Q_EMIT changed();
        co_return;
    }
    const QUrl base = webDavBase(parsed->toUrl());
    const QString user = user_.trimmed();
    // Address, user and password are taken now, since the form can change during the waits. The
    // user name is trimmed but the password is not, because spaces may belong to it.
    const QString password = password_;
    // Plain http is refused when a user or a password would travel to a host that is not private.
    // A password alone is enough to refuse; http with both fields empty passes for any host.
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
        // A throw from the probe or the listing goes to the catch below, so browse() runs only
        // after both succeeded and a failed connect leaves baseUrl_ as it was.
        co_await backend->probe();
        const QString start = dirOf(base);
        QList<FileEntry> listing = co_await backend->list(start);
        if (!*alive) co_return;
        browse(std::move(backend), start, std::move(listing));
        // Kept apart from address_, which stays editable: save() stores the address that was
        // connected.
        baseUrl_ = base;
        alreadyAdded_ = isStored(*container, webDavAccountId(base));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qWarning().noquote() << QStringLiteral("[AddWebDav] Connect failed: ") + describeException(failure);
        if (*alive) problem_ = connectProblem(failure);
    }
    // The catch path also arrives here after the view model has gone, so the flag is read again
    // before members are touched.
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

void AddWebDavViewModel::save() {
    if (!canSave() || !baseUrl_ || !container_) return;
    spawnGuarded(QStringLiteral("WebDAV save"), saveTask());
}

QCoro::Task<void> AddWebDavViewModel::saveTask() {
    if (!baseUrl_) co_return;
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const FolderTicks roots = ticked_;
    const QString password = password_;
    const QUrl base = *baseUrl_;
    const QString user = user_.trimmed();
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    // Signing in again shows the account's folders ticked as they are: the
    // ones the user unticked leave the library.
    std::vector<QString> unticked;
    // Stored roots are matched to the ticks by path but removed by id. With /Music and /Films
    // stored and only /Music ticked, the id of /Films is collected. A new account has nothing to
    // remove.
    if (account_) {
        for (const LibraryRoot& root : container->read(filesIndexProvider(*account_))->roots())
            if (std::none_of(roots.begin(), roots.end(), [&root](const auto& tick) { return tick.first == root.path; }))
                unticked.push_back(root.id);
    }
    try {
        const auto accounts = container->read(filesAccountsProvider);
        // The account goes first because the later steps need its id. A throw skips the remaining
        // steps, and nothing here undoes those already done.
        const SourceId id = co_await accounts->addWebDavAccount(password, base, user);
        for (const QString& rootId : unticked) co_await accounts->removeRoot(id, rootId);
        co_await storeRoots(container, alive, id, roots, false);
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
            // Also skips a record without a server or a connection, which keeps the front() calls
            // below valid.
            if (record.account().id != id || record.servers().empty() || record.servers().front().connections.empty())
                continue;
            // The records arrive after a wait, so text the user has typed by then is kept; the
            // same holds for ticks below.
            if (*alive && address_.isEmpty()) {
                address_ = record.servers().front().connections.front().uri.toString();
                Q_EMIT changed();
            }
            if (*alive && ticked_.empty()) {
                for (const LibraryRoot& root : container->read(filesIndexProvider(id))->roots())
                    ticked_.emplace_back(root.path, root.kind);
                Q_EMIT changed();
            }
        }
    } catch (...) {
        // A failed read is only logged: the form stays usable and no problem is shown.
        qWarning().noquote() << QStringLiteral("[AddWebDav] Could not read the saved share: ") +
                                    describeException(std::current_exception());
    }
}

void AddWebDavViewModel::back() {
    if (!container_) return;
    // The folder picker gets the first chance to step back; the screen is left only when it
    // declines.
    if (pickerBack()) return;
    container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
