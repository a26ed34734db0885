/*
 * Stands in for a cloud backend by keeping slots in a map that tests may read and change directly.
 * Listing, reading, writing and removing go through one check that logs the call and throws a
 * scripted failure if there is one, before the map is touched. Each write raises the slot's
 * version, and the versions make up the listing token, so change detection works without a clock.
 */
#pragma once

// A cloud store in memory for the tests of what runs over one.
#include "player/core/backup/cloud/cloud_backend.h"

#include <map>

namespace tavro::test {

// A cloud store in memory: slots by id, the account the test sets, and one
// scripted failure per operation.
class MemoryCloud : public CloudBackend {
public:
    struct Slot {
        QByteArray bytes;
        QString deviceName;
        int version = 0;
    };
    CloudAvailability state = CloudAvailable{QStringLiteral("ada@example.com")};
    std::map<QString, Slot> slots;
    // Keyed by the names given to check: "list", "read", "write" and "remove". Availability and
    // sign-out do not look here; set the state to change what availability answers.
    std::map<QString, BackupRelayException> failNext;
    QStringList calls;
    bool signedOut = false;

    CloudStoreKind storeKind = CloudStoreKind::gdrive;
    CloudStoreKind kind() const override { return storeKind; }
    QCoro::Task<CloudAvailability> availability() override {
        calls << QStringLiteral("availability");
        co_return CloudAvailability(state);
    }
    QCoro::Task<std::optional<CloudListing>> list(std::optional<QString> cursor) override {
        check(QStringLiteral("list"));
        CloudListing listing;
        QStringList tags;
        for (const auto& [id, slot] : slots) {
            listing.slots.append(SlotInfo{id, QString::number(slot.version), slot.deviceName, 1, slot.bytes.size()});
            // Slot "aa" at version 2 and slot "bb" at version 1 give the token "aa2,bb1", so a
            // write, an added slot or a removed one each changes it.
            tags << id + QString::number(slot.version);
        }
        listing.token = tags.join(QLatin1Char(','));
        // A call without a cursor gets a full listing even when the store is empty.
        if (cursor == listing.token) co_return std::nullopt;
        co_return listing;
    }
    QCoro::Task<QByteArray> readBytes(QString slotId) override {
        check(QStringLiteral("read"));
        const auto it = slots.find(slotId);
        if (it == slots.end()) throw BackupRelayException(BackupRelayError::notFound);
        co_return QByteArray(it->second.bytes);
    }
    QCoro::Task<void> writeBytes(QString slotId, QByteArray bytes, QString deviceName, QString) override {
        check(QStringLiteral("write"));
        auto& slot = slots[slotId];
        slot.bytes = bytes;
        slot.deviceName = deviceName;
        ++slot.version;
        co_return;
    }
    QCoro::Task<void> remove(QString slotId) override {
        check(QStringLiteral("remove"));
        // Removing an id that is not there succeeds quietly.
        slots.erase(slotId);
        co_return;
    }
    QCoro::Task<void> signOut() override {
        calls << QStringLiteral("signOut");
        signedOut = true;
        co_return;
    }
    // Decodes what was really stored; an unknown id throws std::out_of_range.
    BackupPayload payloadOf(const QString& slotId) { return BackupPayload::decode(slots.at(slotId).bytes); }

private:
    void check(const QString& operation) {
        // Logged before the failure is raised, so failed calls are in the log too.
        calls << operation;
        if (const auto it = failNext.find(operation); it != failNext.end()) {
            // Copied first, because erasing the entry destroys the exception it holds.
            const BackupRelayException error = it->second;
            failNext.erase(it);
            throw error;
        }
    }
};

}  // namespace tavro::test
