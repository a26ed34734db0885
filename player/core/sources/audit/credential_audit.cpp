/*
 * Finds accounts whose stored token is gone and flags them for a new sign-in. The run takes one
 * snapshot of the records, filters it by flag, account kind and token, and asks a Stash server
 * whether it refuses requests without a key, since an open server needs none. Each account found
 * is checked again just before it is flagged, because a token may have been stored during the
 * waits in between. Failures end in the log, not with the caller.
 */
#include "player/core/sources/audit/credential_audit.h"

#include "player/core/logging/log_redaction.h"
#include "player/core/sources/connection/source_http.h"
#include "player/core/sources/files/files_account.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/stash/stash_client.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

namespace {

bool holdsCredential(const SourceAccountRecord& record) {
    const ProviderAccount& account = record.account();
    // Other kinds count even without a stored address; only file accounts are judged by their
    // connections.
    if (account.kind != SourceKind::files) return true;
    if (account.id == u"flocal" || isPeerFilesAccountId(account.id)) return false;
    for (const auto& server : record.servers()) {
        // One server with an address is enough.
        if (!server.connections.empty()) return true;
    }
    return false;
}

// Error text can contain addresses or keys, so both log lines of the audit pass through this
// redaction.
QString errorText(std::exception_ptr error) {
    return redactLogMessage(describeException(error));
}

QCoro::Task<bool> askStash(std::shared_ptr<SourceHttp> http, SourceAccountRecord record) {
    if (record.servers().empty() || record.servers().front().connections.empty())
        throw std::runtime_error("the Stash account has no stored address");
    const QUrl base = record.servers().front().connections.front().uri;
    co_return co_await stashRefusesWithoutKey(http, base);
}

}  // namespace

QCoro::Task<QStringList> accountsMissingCredentials(SourceSnapshot snapshot, std::shared_ptr<SourceSecrets> secrets,
                                                    StashRefuses stashRefuses) {
    QStringList missing;
    for (const SourceAccountRecord& record : snapshot.records) {
        const ProviderAccount account = record.account();
        if (account.needsReauth || !holdsCredential(record)) continue;
        const std::optional<bool> present = co_await secrets->hasAccountToken(account);
        // An empty answer means the store could not be read, which proves nothing; only a definite
        // false goes on.
        if (!present || *present) continue;
        if (account.kind == SourceKind::stash) {
            bool refuses = false;
            try {
                refuses = co_await stashRefuses(record);
            } catch (...) {
                qWarning().noquote() << QStringLiteral("[CredentialAudit] Could not ask ") + account.id +
                                            QStringLiteral(": ") + errorText(std::current_exception());
                // One server that cannot be asked must not end the check of the remaining
                // accounts.
                continue;
            }
            if (!refuses) continue;
        }
        missing << account.id;
    }
    co_return missing;
}

QCoro::Task<bool> runCredentialAudit(Ref ref) {
    // Reading through the container sets up no dependency on the records, so a later change to
    // them does not start the audit again.
    ProviderContainer* container = &ref.container();
    try {
        const auto http = container->read(sourceHttpProvider);
        const auto secrets = container->read(sourceSecretsProvider);
        const SourceSnapshot snapshot = co_await container->future(sourceRecordsProvider);
        StashRefuses stashRefuses = [http](SourceAccountRecord record) { return askStash(http, std::move(record)); };
        const QStringList missing = co_await accountsMissingCredentials(snapshot, secrets, stashRefuses);
        for (const QString& id : missing) {
            const auto record = std::find_if(snapshot.records.begin(), snapshot.records.end(),
                                             [&id](const SourceAccountRecord& r) { return r.account().id == id; });
            if (record == snapshot.records.end()) continue;
            const std::optional<bool> present = co_await secrets->hasAccountToken(record->account());
            // True for an empty answer as well as for a stored token, so both skip the account;
            // only a second definite "absent" leads to the flag.
            if (present != false) continue;
            co_await container->notifier(sourceRecordsProvider)->markNeedsReauth(id);
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[CredentialAudit] Skipped: ") + errorText(std::current_exception());
    }
    co_return true;
}

const FutureProvider<bool> credentialAuditProvider{"credentialAuditProvider", &runCredentialAudit};

}  // namespace tavro
