/*
 * Turns the fields of the S3 form into a connected bucket and then into a stored account.
 * typedLocation() makes a canonical S3Location, connectTask() probes it, hands the backend to the
 * folder picker and remembers the location and keys that worked, and saveTask() stores that
 * remembered pair rather than the current fields. For an existing account prefillTask() fills
 * savedLocation_, which from then on stands in for the typed fields. The tasks are coroutines that
 * can outlast the screen, so they hold a copy of alive_ and test it after a wait before touching
 * members.
 */
#include "player/presentation/screens/sources/add_s3_view_model.h"

#include "player/core/sources/connection/racing_connection.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/smb_addresses.h"
#include "player/core/sources/source_selection.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/sources/sources_screen_services.h"

#include <QDebug>
#include <QVariantMap>

#include <algorithm>
#include <typeinfo>

namespace tavro {

// The endpoint field matters for "other" alone; a named provider is decided by the switch without
// reading it.
S3Style s3DefaultStyle(S3Preset preset, const QString& endpointField) {
    switch (preset) {
    case S3Preset::aws:
        return S3Style::vhost;
    case S3Preset::backblazeB2:
    case S3Preset::cloudflareR2:
    case S3Preset::wasabi:
        return S3Style::path;
    case S3Preset::other:
        break;
    }
    const auto endpoint = parseS3Endpoint(endpointField);
    // The leading dot makes the match start at a label boundary: a host that merely ends in the
    // same letters, as notexample.com does for example.com, does not count.
    const QString domain = u'.' + s3PresetDomain(S3Preset::aws);
    return endpoint && endpoint->host().toLower().endsWith(domain) ? S3Style::vhost : S3Style::path;
}

// The pointer must hold an exception, since rethrowing is how its type is found. The exception's
// message is left out of the text.
QString s3LogText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendFailure& backend) {
        return QStringLiteral("BackendFailure") + (backend.code() ? u' ' + *backend.code() : QString());
    } catch (const std::exception& other) {
        // The reference is polymorphic, so typeid gives the thrown type rather than
        // std::exception. The spelling depends on the compiler and suits a log, not the screen.
        return QString::fromLatin1(typeid(other).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Specific codes are tried first and the broader failure kind after them, so a new code without
// its own line still gets the text of its kind.
QString s3ProblemText(const AppLocalizations& t, std::exception_ptr failure, const S3Location& location) {
    const QString host = location.displayHost();
    try {
        std::rethrow_exception(failure);
    } catch (const BackendFailure& f) {
        // A failure without a code becomes an empty string, which matches none of the comparisons
        // and falls through to the kind.
        const QString code = f.code().value_or(QString());
        if (code == u"RequestTimeTooSkewed") return t.filesS3ErrorClock();
        if (code == u"WrongRegion") return f.hint() ? t.filesS3ErrorRegion(*f.hint()) : t.filesS3ErrorRegionUnknown();
        // Tested before the general Tls code, so a failure that fits both gets the certificate
        // text.
        if (isUntrustedCertificate(f)) return t.serverCertificateUntrusted();
        if (code == u"Tls") return isPrivateHost(location.endpoint.host()) ? t.filesS3ErrorTls(host) : t.filesS3ErrorTlsPublic(host);
        if (code == u"BadKeys") return t.filesS3ErrorBadKeys();
        if (code == u"CannotList") return t.filesS3ErrorCannotList();
        if (code == u"NoSuchBucket") return t.filesS3ErrorNoBucket(location.bucket);
        switch (f.kind()) {
        case BackendFailureKind::unreachable:
            // A status means something answered, so its number is shown, such as 503; without one
            // the text names the host that could not be reached.
            return f.status() ? t.filesS3ErrorServer(QString::number(*f.status())) : t.filesS3ErrorUnreachable(host);
        case BackendFailureKind::notFound:
            return t.filesS3ErrorNoBucket(location.bucket);
        case BackendFailureKind::permissionLost:
            return t.filesS3ErrorCannotList();
        case BackendFailureKind::unauthorized:
            return t.filesS3ErrorBadKeys();
        }
        return QString();
    } catch (...) {
        // Anything other than a BackendFailure is also shown as an unreachable host.
        return t.filesS3ErrorUnreachable(host);
    }
}

AddS3ViewModel::AddS3ViewModel(QObject* parent)
    : AddRemoteSourceViewModel(nullptr, QStringLiteral("S3"), parent), client_(std::make_shared<HttpClient>()) {
    retranslateOnLocaleChange(this);
}

AddS3ViewModel::AddS3ViewModel(ProviderContainer& container, std::optional<QString> accountId, QObject* parent)
    : AddRemoteSourceViewModel(&container, QStringLiteral("S3"), parent), accountId_(std::move(accountId)),
      client_(std::make_shared<HttpClient>()) {
    // Started here so that a given account id begins its prefill at once. Called from a
    // constructor, this runs this class's own version, whatever a subclass overrides.
    componentComplete();
}

// Without an account id there is nothing to load and the form stays as it is. loading_ is raised
// before the task starts, and prefillTask() lowers it on success and on failure.
void AddS3ViewModel::componentComplete() {
    if (!accountId_ || !container_) return;
    loading_ = true;
    spawnGuarded(QStringLiteral("S3 screen prefill"), prefillTask());
}

void AddS3ViewModel::setAccountIdText(const QString& id) {
    // An empty string stands for "no account", as a QString property cannot carry an empty
    // optional.
    accountId_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    Q_EMIT changed();
}

void AddS3ViewModel::choosePreset(int value) {
    // The range check keeps the cast below within the five presets, 0 to 4.
    if (value < 0 || value > 4 || locationLocked()) return;
    const auto next = static_cast<S3Preset>(value);
    if (next == preset_) return;  // the region typed stays
    preset_ = next;
    // A style chosen by hand belonged to the previous provider; without it style() goes back to
    // the new provider's default.
    styleOverride_.reset();
    // A provider without a default region leaves the field empty, and complete() then holds
    // Connect back until one is typed, except for R2.
    region_ = s3PresetDefaultRegion(next).value_or(QString());
    error_.clear();
    Q_EMIT changed();
}

void AddS3ViewModel::setPathStyle(bool on) {
    if (locationLocked()) return;
    styleOverride_ = on ? S3Style::path : S3Style::vhost;
    Q_EMIT changed();
}

// The keys are needed in every case. A saved location makes the other fields irrelevant, because
// typedLocation() returns it unchanged. Text of spaces alone counts as empty.
bool AddS3ViewModel::complete() const {
    if (accessKey_.trimmed().isEmpty() || secretKey_.trimmed().isEmpty()) return false;
    if (savedLocation_) return true;
    if (bucket_.trimmed().isEmpty()) return false;
    // R2 is the exception because typedLocation() takes its region from the preset; it asks for
    // the account id instead, which goes into its endpoint.
    if (preset_ != S3Preset::cloudflareR2 && region_.trimmed().isEmpty()) return false;
    if (preset_ == S3Preset::cloudflareR2 && accountIdField_.trimmed().isEmpty()) return false;
    if (preset_ == S3Preset::other && endpoint_.trimmed().isEmpty()) return false;
    return true;
}

// On failure it sets error_ and returns nothing, but does not emit changed(); the caller does
// that.
std::optional<S3Location> AddS3ViewModel::typedLocation() {
    if (savedLocation_) return savedLocation_;
    const auto texts = currentAppLocalizations();
    const std::optional<QUrl> endpoint = preset_ == S3Preset::other ? parseS3Endpoint(endpoint_)
                                                                    : s3PresetEndpointFor(preset_, accountIdField_, region_);
    if (!endpoint) {
        error_ = texts->filesS3EndpointInvalid();
        return std::nullopt;
    }
    // Plain http is accepted for a private host alone, as the keys and data would otherwise cross
    // a public network unencrypted.
    if (endpoint->scheme() == u"http" && !isPrivateHost(endpoint->host())) {
        error_ = texts->filesS3ErrorHttpsRequired();
        return std::nullopt;
    }
    // A bucket's name goes before the host only in a DNS name: asked of an IP
    // address, that request could never be sent.
    if (style() == S3Style::vhost && isIpLiteral(endpoint->host())) {
        error_ = texts->filesS3ErrorIpNeedsPathStyle();
        return std::nullopt;
    }
    const QString region = preset_ == S3Preset::cloudflareR2 ? s3PresetDefaultRegion(preset_).value_or(QString()) : region_.trimmed();
    QString prefix = prefix_.trimmed();
    // The prefix gets a closing slash, so "Films" becomes "Films/" and cannot also match
    // "Films2/". An empty one stays empty instead of turning into "/".
    const S3Location typed{*endpoint, bucket_.trimmed(), prefix.isEmpty() ? QString() : prefix + u'/', region, style()};
    // The trip through the connection URI gives the same form that prefillTask() later reads back
    // from a stored account, and rejects fields that do not survive it.
    const auto canonical = S3Location::fromConnectionUri(typed.toConnectionUri());
    if (!canonical) {
        error_ = texts->filesS3EndpointInvalid();
        return std::nullopt;
    }
    return canonical;
}

void AddS3ViewModel::connect() {
    if (!canConnect() || !container_) return;
    spawnGuarded(QStringLiteral("S3 connect"), connectTask());
}

QCoro::Task<void> AddS3ViewModel::connectTask() {
    // A shared copy of the flag, readable even after the view model has been destroyed.
    const auto alive = alive_;
    const std::optional<S3Location> location = typedLocation();
    if (!location) {
        Q_EMIT changed();
        co_return;
    }
    ProviderContainer* container = container_;
    const S3Credentials credentials{accessKey_.trimmed(), secretKey_.trimmed()};
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    bool saveNow = false;
    try {
        std::shared_ptr<FileSystemBackend> backend = container->read(s3ConnectorProvider)(*location, credentials, client_);
        co_await backend->probe();
        if (!*alive) co_return;
        // An account that has to sign in again needs new keys and no folder picking, so a
        // successful probe leads straight to the save.
        if (accountId_ && savedLocation_ && needsSignIn_) {
            connectedLocation_ = location;
            connectedCredentials_ = credentials;
            saveNow = true;
        } else {
            const QString top = QStringLiteral("/");
            // Listed before browse() is called, so a bucket that answers the probe but refuses a
            // listing is reported as a failed connect and no picker opens.
            QList<FileEntry> root = co_await backend->list(top);
            if (!*alive) co_return;
            browse(std::move(backend), top, std::move(root));
            // Set after the last step that can wait, so a failed listing leaves no new pair for
            // saveTask() to store.
            connectedLocation_ = location;
            connectedCredentials_ = credentials;
            alreadyAdded_ = isStored(*container, s3AccountId(location->toConnectionUri()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Logged before the alive check: the log needs no member, so a failure is recorded even
        // when the screen has gone.
        qWarning().noquote() << QStringLiteral("[AddS3] Connect failed: ") + s3LogText(failure);
        if (!*alive) co_return;
        error_ = s3ProblemText(*currentAppLocalizations(), failure, *location);
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
    // Run outside the try block and after busy_ is lowered, since saveTask() raises busy_ again
    // and reports its own failures as save problems.
    if (saveNow) co_await saveTask();
}

// The bucket's top can be given as an empty path or as "/"; both lead to one key, so it cannot be
// ticked twice.
QString AddS3ViewModel::tickKey(const QString& path) const {
    return path.isEmpty() ? QStringLiteral("/") : path;
}

void AddS3ViewModel::listed(std::exception_ptr failure) {
    // A listing that works also clears the error left by an earlier one.
    error_ = failure ? pickerProblemText(failure) : QString();
}

void AddS3ViewModel::save() {
    if (!canSave() || !container_) return;
    spawnGuarded(QStringLiteral("S3 save"), saveTask());
}

QCoro::Task<void> AddS3ViewModel::saveTask() {
    // Checked here as well as in save(), because connectTask() awaits this task directly and
    // passes by canSave().
    if (!connectedLocation_ || !connectedCredentials_) co_return;
    const auto alive = alive_;
    ProviderContainer* container = container_;
    // Copied, like the values below, before the first wait: the members may be gone by the time
    // storeRoots() needs them.
    const FolderTicks roots = ticked_;
    const S3Credentials credentials = *connectedCredentials_;
    const S3Location location = *connectedLocation_;
    const bool update = accountId_.has_value();
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    try {
        const auto accounts = container->read(filesAccountsProvider);
        const SourceId id = co_await accounts->addS3Account(credentials, location, update);
        co_await storeRoots(container, alive, id, roots, true);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddS3] Save failed: ") + s3LogText(std::current_exception());
        if (*alive) error_ = currentAppLocalizations()->filesS3SaveFailed();
    }
    if (!*alive) co_return;
    busy_ = false;
    Q_EMIT changed();
}

// Needs accountId_ to be set, which componentComplete() has checked.
QCoro::Task<void> AddS3ViewModel::prefillTask() {
    const auto alive = alive_;
    ProviderContainer* container = container_;
    const QString id = *accountId_;
    std::optional<S3Location> saved;
    bool needs = true;
    try {
        const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
        for (const SourceAccountRecord& record : snapshot.records) {
            if (record.account().id != id) continue;
            needs = record.account().needsReauth;
            // The location comes from the first connection of the first server; a record without
            // one leaves saved empty and the form unlocked.
            if (!record.servers().empty() && !record.servers().front().connections.empty())
                saved = S3Location::fromConnectionUri(record.servers().front().connections.front().uri);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AddS3] Could not read the saved bucket: ") +
                                    s3LogText(std::current_exception());
    }
    if (!*alive) co_return;
    loading_ = false;
    if (saved) {
        savedLocation_ = saved;
        needsSignIn_ = needs;
        // The saved location holds a full endpoint, not the provider it was made from, so it is
        // shown as "other" with that endpoint.
        preset_ = S3Preset::other;
        styleOverride_ = saved->style;
        endpoint_ = saved->endpoint.toString();
        region_ = saved->region;
        bucket_ = saved->bucket;
        // Undoes the slash typedLocation() adds: "Films/" is shown as "Films".
        prefix_ = saved->prefix.endsWith(u'/') ? saved->prefix.chopped(1) : saved->prefix;
    }
    Q_EMIT changed();
}

void AddS3ViewModel::back() {
    if (!container_) return;
    // The picker gets the first say; the screen is left when it has nothing to go back from.
    if (pickerBack()) return;
    container_->read(sourcesNavigationProvider).pop();
}

}  // namespace tavro
