/*
 * Moves an SMB account to another host and port while keeping its share. attach() fills the fields
 * from the stored address and starts looking for servers; typing or picking then changes them.
 * save() checks the input and hands copies to run(), which signs in with the stored credentials,
 * makes sure the share exists there, and only then stores the address. Results come back through
 * busy_, problem_ and changed(), and closeRequested() ends the sheet.
 */
#include "player/presentation/screens/connections/smb_address_sheet_model.h"

#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

namespace tavro {

namespace {

void logSmbAddress(const QString& line) { qWarning().noquote() << line; }

// The default port shows as an empty field, any other as its digits.
QString portFieldText(int port) { return port == kSmbDefaultPort ? QString() : QString::number(port); }

}  // namespace

SmbAddressSheetModel::SmbAddressSheetModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// For use from C++: container and account are known at once, so it attaches here instead of
// waiting for componentComplete().
SmbAddressSheetModel::SmbAddressSheetModel(ProviderContainer& container, QString accountId, QObject* parent)
    : QObject(parent), container_(&container), accountId_(std::move(accountId)) {
    attach();
}

SmbAddressSheetModel::~SmbAddressSheetModel() = default;

// QML calls this before it sets the properties and componentComplete() after, so the account id is
// in place when attach() runs.
void SmbAddressSheetModel::classBegin() { container_ = &ProviderScope::require(this); }

void SmbAddressSheetModel::componentComplete() { attach(); }

void SmbAddressSheetModel::setAccountId(const QString& accountId) {
    if (attached_ || accountId == accountId_) return;  // one account per sheet
    accountId_ = accountId;
}

// Fills the fields from the account's current address and starts looking
// for servers.
void SmbAddressSheetModel::attach() {
    // Attaches at most once. Without a container or an account id it leaves attached_ false, so
    // the id can still be set.
    if (attached_ || !container_ || accountId_.isEmpty()) return;
    attached_ = true;
    const AsyncValue<SourceSnapshot> registry = container_->read(sourceRecordsProvider);
    const SourceSnapshot* snapshot = registry.valueOrNull();
    const auto record = snapshot ? snapshot->recordOf(accountId_) : std::nullopt;
    // Each list is checked before its front() is used. If the registry has no value yet or the
    // account has no connection, current_ stays empty and save() reports Problem::save.
    if (record && !record->servers().empty() && !record->servers().front().connections.empty()) {
        const QUrl uri = record->servers().front().connections.front().uri;
        current_ = smbTargetOf(QUrl(normalizeSmbUrl(uri)));
        hostText_ = current_->host;
        portText_ = portFieldText(current_->port);
    }
    // Discovery may be missing; the sheet then works with typed addresses alone.
    if (auto discovery = container_->read(smbDiscoveryProvider)) {
        browse_ = discovery->browse();
        if (browse_)
            connect(browse_.get(), &SmbBrowse::serversChanged, this,
                    [this](const QList<DiscoveredSmbServer>& servers) { setDiscovered(servers); });
    }
    Q_EMIT changed();
}

// A typed change drops the pick, as save() would otherwise try the picked server's addresses
// instead of the typed host. Writing back the same text returns early, so a field that echoes a
// pick does not clear it.
void SmbAddressSheetModel::setHostText(const QString& text) {
    if (text == hostText_) return;
    hostText_ = text;
    picked_.reset();
    Q_EMIT changed();
}

void SmbAddressSheetModel::setPortText(const QString& text) {
    if (text == portText_) return;
    portText_ = text;
    picked_.reset();
    Q_EMIT changed();
}

void SmbAddressSheetModel::setDiscovered(QList<DiscoveredSmbServer> servers) {
    // The picked server keeps its mark while it is still listed.
    std::optional<DiscoveredSmbServer> picked = picked_ ? std::optional(servers_.value(*picked_)) : std::nullopt;
    // picked_ is an index into the old list, so the server was copied out before this line. A
    // server picked at 2 may be found at 0 in the new list.
    servers_ = std::move(servers);
    picked_.reset();
    if (picked) {
        const auto at = servers_.indexOf(*picked);
        // indexOf() gives -1 for a server no longer listed; the mark is then gone, but the host
        // and port fields keep their text.
        if (at >= 0) picked_ = int(at);
    }
    Q_EMIT changed();
}

QVariantList SmbAddressSheetModel::servers() const {
    QVariantList rows;
    for (int i = 0; i < servers_.size(); ++i)
        rows << QVariantMap{{QStringLiteral("name"), servers_[i].name},
                            {QStringLiteral("host"), servers_[i].host},
                            {QStringLiteral("picked"), picked_ == i}};
    return rows;
}

// Built on each read instead of being stored, so it uses the localizations current at that moment.
QString SmbAddressSheetModel::problemText() const {
    if (!problem_) return {};
    const auto texts = currentAppLocalizations();
    switch (*problem_) {
    case Problem::shareMissing: return texts->filesChangeAddressShareMissing(missingShare_);
    case Problem::address: return texts->filesSmbAddressInvalid();
    case Problem::unauthorized: return texts->filesSmbUnauthorized();
    case Problem::accessDenied: return texts->filesSmbAccessDenied();
    case Problem::unreachable: return texts->filesSmbUnreachable();
    case Problem::smb1Only: return texts->filesSmbSmb1Only();
    case Problem::save: return texts->filesSmbSaveFailed();
    }
    return {};
}

// Ignored while a save runs, since that save already works on its own copies. The fields are set
// directly because setHostText() and setPortText() would clear the pick.
void SmbAddressSheetModel::pick(int index) {
    if (busy_ || index < 0 || index >= servers_.size()) return;
    const DiscoveredSmbServer& server = servers_[index];
    hostText_ = server.host;
    portText_ = portFieldText(server.port);
    picked_ = index;
    problem_.reset();
    Q_EMIT changed();
}

void SmbAddressSheetModel::fail(Problem problem) {
    problem_ = problem;
    Q_EMIT changed();
}

void SmbAddressSheetModel::save() {
    // busy_ stays true until run() ends, so a second press cannot start a second change.
    if (busy_ || !container_) return;
    const std::optional<SmbAddress> parsed = parseSmbAddress(hostText_, portText_);
    // Comes before the address check: without a current address there is no share to look for,
    // whatever was typed.
    if (!current_) return fail(Problem::save);
    if (!parsed) return fail(Problem::address);
    busy_ = true;
    problem_.reset();
    Q_EMIT changed();
    // Copied, because discovery may replace servers_ while run() waits.
    const std::optional<DiscoveredSmbServer> picked = picked_ ? std::optional(servers_[*picked_]) : std::nullopt;
    spawnGuarded(QStringLiteral("SMB address change"),
                 run(this, container_, accountId_, *current_, parsed->host, parsed->port, picked));
}

// Parameters are taken by value so they live in the coroutine across its waits. `self` turns null
// when the sheet is destroyed; the change is still carried through, and only the reporting to the
// sheet is dropped.
QCoro::Task<void> SmbAddressSheetModel::run(QPointer<SmbAddressSheetModel> self, ProviderContainer* container,
                                            QString accountId, SmbTarget current, QString host, int port,
                                            std::optional<DiscoveredSmbServer> picked) {
    // Everything this needs is read before the first wait.
    const auto native = container->read(smbNativeProvider);
    const auto accounts = container->read(filesAccountsProvider);
    const auto secrets = container->read(sourceSecretsProvider);
    const AsyncValue<SourceSnapshot> registry = container->read(sourceRecordsProvider);
    const SourceSnapshot* snapshot = registry.valueOrNull();
    const auto record = snapshot ? snapshot->recordOf(accountId) : std::nullopt;

    std::optional<Problem> problem;
    bool closed = false;
    try {
        std::optional<SmbCredentials> credentials;
        // Has its own try so that a failed read counts as missing credentials and ends as
        // Problem::unauthorized; the outer handlers would call it unreachable.
        try {
            std::optional<QString> token;
            if (record) {
                const ProviderAccount account = record->account();
                token = co_await secrets->accountToken(account);
            }
            if (token) credentials = SmbCredentials::fromJson(*token);
        } catch (...) {
            logSmbAddress(QStringLiteral("[SmbAddress] Could not read the credentials: ") +
                    describeException(std::current_exception()));
        }
        if (!credentials) {
            problem = Problem::unauthorized;
        } else {
            // A typed host is the only candidate. For a picked server its known addresses take
            // over, with its hostname last: addresses A and B with hostname "nas" give A, B, nas.
            QStringList addresses{host};
            if (picked) {
                addresses = picked->addresses();
                if (picked->hostname) addresses << *picked->hostname;
            }
            const SmbCredentials signIn = *credentials;
            const SmbShares shares = co_await listSharesAtFirstReachable(native, addresses, port, signIn);
            const bool listed = std::any_of(shares.names.begin(), shares.names.end(), [&](const QString& name) {
                // SMB share names ignore case, so "Media" on the account matches "media" on the
                // server. The account's own spelling is kept for the target.
                return name.compare(current.share, Qt::CaseInsensitive) == 0;
            });
            if (!listed) {
                if (self) self->missingShare_ = current.share;
                problem = Problem::shareMissing;
            } else {
                const SmbTarget target{shares.host, port, current.share};
                // Being listed does not prove the share can be opened. The probe runs before
                // anything is stored, so a failure thrown here leaves the old address in place.
                co_await native->probe(target, *credentials);
                // The other ways to the picked server stay as alternates.
                QStringList alternates;
                // With addresses A and B, hostname "nas" and B answering, the alternates are nas
                // and A. A typed host has none.
                if (picked) {
                    if (picked->hostname) alternates << *picked->hostname;
                    for (const QString& address : picked->addresses())
                        if (address != shares.host) alternates << address;
                }
                std::optional<QString> serviceName;
                if (picked) serviceName = picked->name;
                const QString answered = shares.host;
                try {
                    co_await accounts->setSmbAddress(accountId, alternates, answered, port, serviceName);
                    closed = true;
                } catch (const FilesAccountStateError& error) {
                    // Only an account removed meanwhile ends the sheet as saved.
                    const QString message = QString::fromUtf8(error.what());
                    // Other account state errors share this type, so the message tells them apart.
                    // For the id "a1" it must read exactly "SMB account a1 was removed"; a change
                    // of wording where it is thrown would turn this case into Problem::save.
                    if (message == QStringLiteral("SMB account ") + accountId + QStringLiteral(" was removed")) {
                        logSmbAddress(QStringLiteral("[SmbAddress] The share is gone: ") + message);
                        closed = true;
                    } else {
                        logSmbAddress(QStringLiteral("[SmbAddress] Save failed: ") + message);
                        problem = Problem::save;
                    }
                } catch (const BackendFailure&) {
                    // Passed on to the outer handler, which sorts backend failures by kind.
                    // Without this clause the catch-all below would report them as Problem::save.
                    throw;
                } catch (...) {
                    logSmbAddress(QStringLiteral("[SmbAddress] Save failed: ") + describeException(std::current_exception()));
                    problem = Problem::save;
                }
            }
        }
    } catch (const BackendFailure& failure) {
        logSmbAddress(QStringLiteral("[SmbAddress] Change failed: ") + describeException(std::current_exception()));
        // Smb1Only is a special case of unreachable and is tested first. Kinds not named here end
        // as unreachable too.
        if (failure.is(BackendFailureKind::unauthorized)) problem = Problem::unauthorized;
        else if (failure.is(BackendFailureKind::permissionLost)) problem = Problem::accessDenied;
        else if (failure.is(BackendFailureKind::unreachable) && isSmb1Only(failure)) problem = Problem::smb1Only;
        else problem = Problem::unreachable;
    } catch (...) {
        logSmbAddress(QStringLiteral("[SmbAddress] Change failed: ") + describeException(std::current_exception()));
        problem = Problem::unreachable;
    }
    // The sheet may have been destroyed during a wait; there is then nobody to tell.
    if (!self) co_return;
    self->busy_ = false;
    // Empty after a success. Both fields are set before changed(), so listeners see the finished
    // state.
    self->problem_ = problem;
    Q_EMIT self->changed();
    // Also sent when the account was removed meanwhile, as there is nothing left to change.
    if (closed) Q_EMIT self->closeRequested();
}

}  // namespace tavro
