#pragma once

// Once per run: accounts whose stored secret has vanished from secure storage
// while their record is still configured are flagged as needing a new
// sign-in. Nothing else is written.
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavro {

using StashRefuses = std::function<QCoro::Task<bool>(SourceAccountRecord)>;

// The accounts of the snapshot, in order, that are not flagged yet, hold a
// credential (every own-server, Plex, Jellyfin and Stash account; a file
// account other than the local folder and lent folders, with an address),
// whose token secure storage reports absent (an unreadable store skips the
// account), and, for Stash, whose server refuses requests without a key (a
// server that cannot be asked is logged and skipped).
QCoro::Task<QStringList> accountsMissingCredentials(SourceSnapshot snapshot, std::shared_ptr<SourceSecrets> secrets,
                                                    StashRefuses stashRefuses);

// Runs the audit the first time it is watched, once per container; never
// fails (a failure is logged "[CredentialAudit] Skipped: ..."); its value is
// always true and only says that the audit has run.
QCoro::Task<bool> runCredentialAudit(Ref ref);
extern const FutureProvider<bool> credentialAuditProvider;

}  // namespace tavro
