// The backup meta store read over values that an older build, a crash or a
// hand edit left in its box: every reader answers (a value that does not
// read counts as none, or is skipped), and what the store writes back from a
// value it read reads again the same.
//
// Input: entries separated by NUL bytes, key then value, as UTF-8; the first
// byte of a key picks one of the store's prefixes for the rest of it.
#include "fuzz/fuzz_target.h"

#include "player/core/backup/backup_meta_store.h"

#include <QStringList>

using namespace tavro;

namespace {

const QStringList& prefixes() {
    static const QStringList all = {
        "stamp:",        "stamp:account:", "unfinished:", "pending:", "dismissed:", "node:",
        "claim:",        "name:",          "removal:",    "ver:",     "seq:",       "merged:drive:",
        "cloudLastSuccess:", "cloudCursor:", "",
    };
    return all;
}

}  // namespace

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    using namespace std::string_literals;
    return {
        "\x01" "account:a1\0{\"fp\":\"abc\",\"at\":1700000000000}\0"s
        "\x02" "a1\0" "17\0"s
        "\x03" "a1\0{\"accountId\":\"a1\",\"kind\":\"plex\",\"displayName\":\"Home\",\"fromDevice\":\"Desk\",\"updatedAt\":5}\0"s
        "\x06" "slot1\0n1,n2,,n3\0"s
        "\x08" "n1\0{\"slot\":\"s1\",\"name\":null}\0"s
        "\x09" "slot1\0v7\0"s
        "\x0a" "slot1\0" "12\0"s,
        "\x00" "x\0{\"fp\":1}\0"s "\x03" "b\0[1,2]\0"s "\x08" "n2\0{\"slot\":3}\0"s "\x04" "b\0not a number\0"s,
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto storage = std::make_shared<InMemoryBackupMetaStorage>();
    QStringList ids;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = input.split('\0');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QByteArray& key = parts[i];
        if (key.isEmpty()) continue;
        const QString& prefix = prefixes()[static_cast<unsigned char>(key[0]) % prefixes().size()];
        const QString id = QString::fromUtf8(key.mid(1));
        storage->put(prefix + id, QString::fromUtf8(parts[i + 1]));
        ids << id;
    }
    BackupMetaStore store(storage);

    // Every reader, for every id the input named.
    const QStringList stamped = store.stampedKeys();
    for (const QString& key : stamped) FUZZ_CHECK(key.startsWith(QLatin1String("account:")));
    const QList<PendingAccountOffer> offers = store.pendingAccounts();
    for (qsizetype i = 1; i < offers.size(); ++i) FUZZ_CHECK(!(offers[i].accountId < offers[i - 1].accountId));
    for (const auto& [slot, nodes] : store.slotClaims())
        for (const QString& node : nodes) FUZZ_CHECK(!node.isEmpty() && !node.contains(QLatin1Char(',')));
    store.nodeToSlot();
    store.slotNames();
    const auto removals = store.pendingRemovals();
    for (const QString& id : ids) {
        store.readStamp(id);
        store.unfinishedAt(id);
        store.pendingAccount(id);
        store.dismissedAt(id);
        store.mergedVersion(id);
        store.mergedVersion(id, QStringLiteral("drive"));
        store.cloudLastSuccessMs(id);
        store.cloudCursor(id);
    }

    // What was read, written back, reads the same.
    for (const QString& id : ids) {
        if (const auto stamp = store.readStamp(id)) {
            store.setStamp(id, stamp->fingerprint, stamp->at);
            const auto again = store.readStamp(id);
            FUZZ_CHECK(again && again->fingerprint == stamp->fingerprint && again->at == stamp->at);
        }
        if (const auto at = store.unfinishedAt(id)) {
            store.startAccount(id, *at);
            FUZZ_CHECK(store.unfinishedAt(id) == at);
        }
    }
    for (const PendingAccountOffer& offer : offers) {
        store.putPending(offer);
        FUZZ_CHECK(store.pendingAccounts().contains(offer));
    }
    for (const auto& [node, removal] : removals) {
        store.setPendingRemoval(node, removal);
        const auto again = store.pendingRemovals();
        const auto it = again.find(node);
        FUZZ_CHECK(it != again.end() && it->second == removal);
    }
    for (const auto& [slot, nodes] : store.slotClaims()) {
        store.setSlotClaim(slot, nodes);
        const auto again = store.slotClaims();
        const auto it = again.find(slot);
        FUZZ_CHECK(nodes.isEmpty() ? it == again.end() : (it != again.end() && it->second == nodes));
    }
    return 0;
}
