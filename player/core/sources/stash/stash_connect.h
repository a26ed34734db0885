#pragma once

// Adding a Stash server, or connecting an existing Stash account again: the
// typed address and key are checked, the server must report itself ready,
// and the account, its key and its one server are written into the source
// registry before the new source is selected.
#include "player/core/sources/sign_in/sign_in_problem.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>
#include <variant>

namespace tavro {

// The address to connect to, or why the typed values cannot be used: an
// address that does not parse, or a key that would cross the internet over
// plain http.
std::variant<QUrl, SignInProblem> stashConnectTarget(const QString& typedAddress, const QString& key);

// Writes the account (a new one, or `accountId`'s with its id, name and added
// time), its key (an empty key deletes the stored one) and its server, has
// the source rebuilt and selects it.
QCoro::Task<SourceAccountRecord> saveStashSource(ProviderContainer* container, QString key,
                                                 std::optional<QString> accountId, QUrl server);

// The whole attempt over a checked address: the server must answer the
// status query with "OK" (with the key, when there is one), then the account
// is saved. Failures are the problem to show: a refused key, the server's
// own failure, or a save that failed.
QCoro::Task<SourceAccountRecord> connectStash(ProviderContainer* container, QUrl server, QString key,
                                              std::optional<QString> accountId);

// The failure of connectStash as the problem the screen shows.
SignInProblem stashConnectProblem(std::exception_ptr failure);

}  // namespace tavro
