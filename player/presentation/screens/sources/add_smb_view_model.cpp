/*
 * Leads from a server on the network to a stored SMB share in steps: discovery or a typed address,
 * sign-in, share list, folders. connectTask() records the host, port and credentials that worked,
 * pickShare() opens a backend with them, and saveTask() stores them with the ticked folders. A
 * saved account skips discovery: prefillTask() fixes its address and share, and signing in then
 * either renews the credentials or opens the folders. Tasks keep a copy of alive_, since the
 * screen may be destroyed during a wait. A backend opened for an account that was not stored is
 * closed on leaving.
 */
#include "player/presentation/screens/sources/add_smb_view_model.h"

#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/shown_name.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDebug>
#include <QVariantMap>

namespace tavro {

namespace {

// Sorts a failure into the few problems the screen has a text for. The pointer must hold an
// exception; one that is not a BackendFailure counts as unreachable.
AddSmbViewModel::Problem problemOf(std::exception_ptr failure) {
    using P = AddSmbViewModel::Problem;
    try {
        std::rethrow_exception(failure);
    } catch (const BackendFailure& f) {
        switch (f.kind()) {
        case BackendFailureKind::unauthorized:
            return P::unauthorized;
        case BackendFailureKind::notFound:
            return P::notFound;
        case BackendFailureKind::permissionLost:
            return P::accessDenied;
        case BackendFailureKind::unreachable:
            // A server that speaks nothing newer than SMB1 arrives as unreachable too, and is told
            // apart here to get its own text.
            return isSmb1Only(f) ? P::smb1Only : P::unreachable;
        }
    } catch (...) {
    }
    return P::unreachable;
}

}  // namespace

AddSmbViewModel::AddSmbViewModel(QObject* parent) : AddRemoteSourceViewModel(nullptr, QStringLiteral("SMB"), parent) {
    retranslateOnLocaleChange(this);
}

AddSmbViewModel::AddSmbViewModel(ProviderContainer& container, std::optional<QString> accountId, QObject* parent)
    : AddRemoteSourceViewModel(&container, QStringLiteral("SMB"), parent), accountId_(std::move(accountId)) {
    componentComplete();
}

AddSmbViewModel::~AddSmbViewModel() {
    *alive_ = false;
    // Runs after alive_ is cleared, so a discovery timer or a resumed task finds the flag down and
    // leaves the object alone.
    stopBrowsing();
    // Called in the destructor body, while backend_, openAccount_ and container_ still hold their
    // values.
    closeUnsavedBackend();
}

void AddSmbViewModel::componentComplete() {
    if (!container_) return;
    if (accountId_) {
        // The server is already known, so the screen starts at the sign-in. prefilled_ stays false
        // until prefillTask() has found the address.
        step_ = Step::login;
        prefilled_ = false;
        spawnGuarded(QStringLiteral("SMB screen prefill"), prefillTask());
    } else {
        startBrowsing();
    }
    Q_EMIT changed();
}

void AddSmbViewModel::setAccountIdText(const QString& id) {
    accountId_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    Q_EMIT changed();
}

// Reads through container_, which must be set by then.
std::shared_ptr<SmbNative> AddSmbViewModel::native() {
    return container_->read(smbNativeProvider);
}

// The member holds the problem, not its text, so a read after a change of language gives the new
// wording.
QString AddSmbViewModel::problemText() const {
    if (!problem_) return QString();
    const auto t = currentAppLocalizations();
    switch (*problem_) {
    case Problem::address:
        return t->filesSmbAddressInvalid();
    case Problem::unauthorized:
        return t->filesSmbUnauthorized();
    case Problem::notFound:
        return t->filesSmbNotFound();
    case Problem::accessDenied:
        return t->filesSmbAccessDenied();
    case Problem::unreachable:
        return t->filesSmbUnreachable();
    case Problem::smb1Only:
        return t->filesSmbSmb1Only();
    case Problem::noShares:
        return t->filesSmbNoShares();
    case Problem::save:
        return t->filesSmbSaveFailed();
    }
    return QString();
}

QVariantList AddSmbViewModel::servers() const {
    QVariantList out;
    for (const DiscoveredSmbServer& server : servers_)
        out << QVariantMap{{QStringLiteral("name"), shownName(server.name)}, {QStringLiteral("host"), server.host}};
    return out;
}

void AddSmbViewModel::startBrowsing() {
    TimerFactory* timers = container_->read(timerFactoryProvider);
    const auto alive = alive_;
    // The end of the wait sets searchOver_ and nothing more. Browsing goes on, so a server that
    // answers late still appears.
    discoveryTimer_ = timers->singleShot(discoveryWait, [this, alive] {
        if (!*alive) return;
        searchOver_ = true;
        Q_EMIT changed();
    });
    browse_ = container_->read(smbDiscoveryProvider)->browse();
    QObject::connect(browse_.get(), &SmbBrowse::serversChanged, this, [this](const QList<DiscoveredSmbServer>& servers) {
        // The signal carries the whole current list, which replaces the old one, so servers that
        // have left disappear as well.
        servers_ = servers;
        discoveryEmpty_ = servers.isEmpty();
        Q_EMIT changed();
    });
}

void AddSmbViewModel::stopBrowsing() {
    // Both resets do nothing on empty pointers, so a second call, such as the one from the
    // destructor, is harmless.
    discoveryTimer_.reset();
    browse_.reset();
}

void AddSmbViewModel::pickServer(int index) {
    // The list can be replaced between drawing a row and the click, so the index may no longer
    // fit.
    if (index < 0 || index >= servers_.size()) return;
    const DiscoveredSmbServer server = servers_[index];
    stopBrowsing();
    address_ = server.host;
    // 445 is the standard SMB port and is shown as an empty field; 1445 would appear as "1445".
    port_ = server.port == 445 ? QString() : QString::number(server.port);
    addressLocked_ = true;
    chosen_ = server;
    problem_.reset();
    step_ = Step::login;
    Q_EMIT changed();
}

void AddSmbViewModel::pickManual() {
    stopBrowsing();
    addressLocked_ = false;
    // Forgets an earlier pick, so its addresses and name are not attached to the address typed by
    // hand.
    chosen_.reset();
    problem_.reset();
    step_ = Step::login;
    Q_EMIT changed();
}

QStringList AddSmbViewModel::candidates(const QString& parsedHost) const {
    // The other addresses are worth trying while the host is still the first one the picked server
    // announced. For a different host the typed one stands alone.
    if (chosen_ && chosen_->addresses().value(0) == parsedHost) return chosen_->addresses();
    return {parsedHost};
}

// Further ways to reach the picked server, stored with the account. With host name H and addresses
// A and B, connected at A, the result is H and B.
QStringList AddSmbViewModel::alternatives() const {
    if (!chosen_) return {};
    QStringList out;
    if (chosen_->hostname) out << *chosen_->hostname;
    for (const QString& address : chosen_->addresses())
        if (address != shareHost_) out << address;
    return out;
}

QUrl AddSmbViewModel::shareUrl(const QString& share) const {
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(shareHost_);
    // The default port is left out, giving a share on 445 one spelling. This matters because
    // pickShare() derives the account id from this URL.
    if (sharePort_ != 445) url.setPort(sharePort_);
    url.setPath(u'/' + share);
    return url;
}

void AddSmbViewModel::connect(bool guest) {
    if (!signInEnabled()) return;
    spawnGuarded(QStringLiteral("SMB connect"), connectTask(guest));
}

QCoro::Task<void> AddSmbViewModel::connectTask(bool guest) {
    const auto alive = alive_;
    const auto parsed = parseSmbAddress(address_, port_);
    // Checked before busy_ is raised, so a bad address can return at once with nothing to undo.
    if (!parsed) {
        problem_ = Problem::address;
        Q_EMIT changed();
        co_return;
    }
    // For a guest it stays as constructed, without user, password or domain.
    SmbCredentials credentials;
    if (!guest) {
        credentials.user = user_.trimmed();
        // Not trimmed, unlike user and domain: spaces can be part of a password.
        credentials.password = password_;
        const QString domain = domain_.trimmed();
        if (!domain.isEmpty()) credentials.domain = domain;
    }
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    // A shared pointer of its own keeps the native object alive through the waits below.
    const std::shared_ptr<SmbNative> smb = native();
    try {
        if (!accountId_) {
            const QStringList hosts = candidates(parsed->host);
            const int port = parsed->port;
            // Tries the candidate hosts for one that answers and returns the share names together
            // with that host.
            const SmbShares found = co_await listSharesAtFirstReachable(smb, hosts, port, credentials);
            if (!*alive) co_return;
            if (found.names.isEmpty()) {
                problem_ = Problem::noShares;
            } else {
                // The host that answered may differ from the one in the field; later URLs use it.
                shareHost_ = found.host;
                sharePort_ = parsed->port;
                credentials_ = credentials;
                shares_ = found.names;
                step_ = Step::shares;
            }
        } else if (!share_) {
            // An account was given but its share could not be read, so there is nothing to sign in
            // to.
            problem_ = Problem::save;
        } else {
            const SmbTarget target{parsed->host, parsed->port, *share_};
            // The share of a saved account is fixed, so it is probed directly and the share list
            // is skipped.
            co_await smb->probe(target, credentials);
            if (!*alive) co_return;
            if (needsSignIn_) {
                // Renewing a sign-in ends here and may close the screen, which is why alive is
                // tested again after the try block.
                co_await saveCredentials(target.host, target.port, target.share, credentials);
            } else {
                shareHost_ = parsed->host;
                sharePort_ = parsed->port;
                credentials_ = credentials;
                pickShare(*share_);
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qWarning().noquote() << QStringLiteral("[AddSmb] Connect failed: ") + describeException(failure);
        if (*alive) problem_ = problemOf(failure);
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

void AddSmbViewModel::pickShare(const QString& share) {
    // Credentials are recorded by a successful connect, so a share cannot be opened before that.
    if (!credentials_) return;
    share_ = share;
    ticked_.clear();
    // A saved account keeps its id. A new one gets an id derived from the URL, so adding the same
    // share of the same server again meets the stored account.
    const QString id = accountId_.value_or(smbAccountId(shareUrl(share)));
    const SmbTarget target = smbTargetOf(QUrl(normalizeSmbUrl(shareUrl(share))));
    browse(std::make_shared<SmbBackend>(native(), id, target, *credentials_), QStringLiteral("/"), {}, false);
    // Kept so that closeUnsavedBackend() can close this account even from the destructor.
    openAccount_ = id;
    // Decides about cleanup: the connection of a stored account must not be closed when this
    // screen leaves.
    alreadyAdded_ = isStored(*container_, id);
    step_ = Step::folders;
    Q_EMIT changed();
    // Last, because browse() above was given an empty list; this call fetches the top level once
    // the state is in place.
    open(QStringLiteral("/"));
}

void AddSmbViewModel::listed(std::exception_ptr failure) {
    if (failure) problem_ = problemOf(failure);
}

void AddSmbViewModel::save() {
    if (!canSave() || !share_ || !credentials_) return;
    spawnGuarded(QStringLiteral("SMB save"), saveTask());
}

QCoro::Task<void> AddSmbViewModel::saveTask() {
    if (!share_ || !credentials_) co_return;
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const FolderTicks roots = ticked_;
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    // Everything the store call takes is read into named locals first: the
    // screen may be gone by the time the call resumes.
    std::optional<QString> name;
    std::optional<QString> serviceName;
    // The name exists for a discovered server alone; an address typed by hand leaves both names
    // empty.
    if (chosen_) {
        name = chosen_->name + QStringLiteral(" / ") + *share_;
        serviceName = chosen_->name;
    }
    const std::optional<QString> accountId = accountId_;
    const QStringList alternativeHosts = alternatives();
    const SmbCredentials credentials = *credentials_;
    const bool update = accountId_.has_value();
    const QUrl url = shareUrl(*share_);
    try {
        const auto accounts = container->read(filesAccountsProvider);
        const SourceId id =
            co_await accounts->addSmbAccount(accountId, alternativeHosts, credentials, serviceName, update, url, name);
        // Set before the folders are stored: the account exists from here on, so leaving the
        // screen or a failure in storeRoots() must not close its connection.
        if (*alive) alreadyAdded_ = true;
        co_await storeRoots(container, alive, id, roots, false);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddSmb] Save failed: ") + describeException(std::current_exception());
        if (*alive) problem_ = Problem::save;
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

// Parameters are taken by value, so the coroutine holds its own copies across the wait.
QCoro::Task<void> AddSmbViewModel::saveCredentials(QString host, int port, QString share, SmbCredentials credentials) {
    const auto alive = alive_;
    ProviderContainer* container = container_;
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(host);
    if (port != 445) url.setPort(port);
    url.setPath(u'/' + share);
    const std::optional<QString> accountId = accountId_;
    const QStringList noAlternatives;
    const std::optional<QString> keepName;
    try {
        const auto accounts = container->read(filesAccountsProvider);
        co_await accounts->addSmbAccount(accountId, noAlternatives, credentials, keepName, true, url, keepName);
        // Done last, as leaving the screen can lead to its deletion.
        if (*alive) container->read(sourcesNavigationProvider).pop();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddSmb] Save failed: ") + describeException(std::current_exception());
        if (*alive) problem_ = Problem::save;
    }
}

QCoro::Task<void> AddSmbViewModel::prefillTask() {
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const QString id = *accountId_;
    try {
        const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
        if (!*alive) co_return;
        std::optional<QUrl> saved;
        // Signing in again is assumed until the matching record says otherwise.
        needsSignIn_ = true;
        for (const SourceAccountRecord& record : snapshot.records) {
            if (record.account().id != id) continue;
            needsSignIn_ = record.account().needsReauth;
            if (!record.servers().empty() && !record.servers().front().connections.empty())
                saved = record.servers().front().connections.front().uri;
        }
        if (!saved) {
            // Without a saved connection prefilled_ stays false and share_ empty, and
            // connectTask() reports the same problem.
            problem_ = Problem::save;
        } else {
            // Normalised the same way as in pickShare(), so host, port and share are split alike
            // on both paths.
            const SmbTarget target = smbTargetOf(QUrl(normalizeSmbUrl(*saved)));
            address_ = target.host;
            port_ = target.port == 445 ? QString() : QString::number(target.port);
            share_ = target.share;
            addressLocked_ = true;
            prefilled_ = true;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddSmb] Could not read the saved share: ") +
                                    describeException(std::current_exception());
        if (*alive) problem_ = Problem::save;
    }
    if (*alive) Q_EMIT changed();
}

// Does nothing for an account that is stored, or when no backend was opened.
void AddSmbViewModel::closeUnsavedBackend() {
    if (!backend_ || alreadyAdded_ || !container_) return;
    // The id and the native object are copied, because the task may still run after the destructor
    // that started it.
    const QString id = openAccount_;
    const auto smb = container_->read(smbNativeProvider);
    auto close = [smb, id]() -> QCoro::Task<void> {
        try {
            co_await smb->closeAccount(id);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[AddSmb] Could not close the account: ") +
                                        describeException(std::current_exception());
        }
    };
    // The lambda itself is handed over, not the task it returns: its captures live in the lambda
    // object, which has to last as long as the coroutine.
    spawnGuarded(QStringLiteral("close an unsaved SMB account"), std::move(close));
}

void AddSmbViewModel::backToShares() {
    // Comes first, since it reads backend_ and alreadyAdded_, both reset below. With alreadyAdded_
    // cleared earlier, a stored account would be closed.
    closeUnsavedBackend();
    backend_.reset();
    share_.reset();
    alreadyAdded_ = false;
    ticked_.clear();
    problem_.reset();
    // shares_ and credentials_ are kept, so another share can be picked without connecting again.
    step_ = Step::shares;
    Q_EMIT changed();
}

void AddSmbViewModel::back() {
    if (!container_) return;
    // The folder picker is asked first, even during other work; after that busy_ blocks leaving.
    if (step_ == Step::folders && pickerBack()) return;
    if (busy_) return;
    // A saved account reaches the folders without a share list, so shares_ is empty and going back
    // leaves the screen.
    if (step_ == Step::folders && !shares_.isEmpty()) {
        backToShares();
        return;
    }
    container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
