#pragma once

// An account as the sign-in screens store it once configured: one profile
// "owner" and one server "s1" at a loopback address nobody answers on. For
// tools that seed stores by hand.
#include "player/domain/source_account_record.h"

#include <QDateTime>

namespace tavro::test {

inline SourceAccountRecord configuredAccount(SourceKind kind, const QString& id) {
    ProviderAccount account{id, kind, QStringLiteral("Account ") + id, QStringLiteral("source/") + id,
                            QStringLiteral("owner"), false};
    SourceServer server;
    server.id = QStringLiteral("s1");
    server.accountId = id;
    server.profileId = QStringLiteral("owner");
    server.name = QStringLiteral("Server of ") + id;
    server.connections.push_back(ServerConnection{QUrl(QStringLiteral("http://127.0.0.1:9")), true, false});
    return SourceAccountRecord(account, QDateTime::currentMSecsSinceEpoch(),
                               {SourceProfile{QStringLiteral("owner"), id, QStringLiteral("Owner"), true, false}},
                               {server});
}

}  // namespace tavro::test
