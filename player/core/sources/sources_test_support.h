#pragma once

// Small builders of account records for the tests of this module.
#include "player/domain/source_account_record.h"

#include <vector>

namespace tavro::test {

inline SourceServer testServer(const QString& accountId, const QString& id, const QString& profileId = QStringLiteral("owner")) {
    SourceServer s;
    s.id = id;
    s.accountId = accountId;
    s.profileId = profileId;
    s.name = QStringLiteral("Server ") + id;
    return s;
}

inline SourceAccountRecord testRecord(const QString& accountId, SourceKind kind = SourceKind::jellyfin,
                                      qint64 addedAtMs = 1, std::vector<QString> serverIds = {QStringLiteral("s1")},
                                      SourceAccountRecord::LockMap locks = {}) {
    ProviderAccount account{accountId, kind, QStringLiteral("Account ") + accountId,
                            QStringLiteral("source/") + accountId, QStringLiteral("owner"), false};
    std::vector<SourceServer> servers;
    for (const auto& id : serverIds) servers.push_back(testServer(accountId, id));
    return SourceAccountRecord(account, addedAtMs,
                               {SourceProfile{QStringLiteral("owner"), accountId, QStringLiteral("Owner"), true, false}},
                               servers, std::nullopt, locks);
}

}  // namespace tavro::test
