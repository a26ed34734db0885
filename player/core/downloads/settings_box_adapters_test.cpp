/*
 * Checks the stored settings at two levels. The first test works on the bytes alone: the start of
 * a record, a round trip, a record with a field left out, shortened records and an unknown tag.
 * The second sends settings through a BoxStore in a temporary directory, closing and reopening a
 * box between writing and reading, and ends with a broken value put in raw.
 */
#include "player/core/downloads/settings_box_adapters.h"

#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_adapter_registry.h"
#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/boxes/box_store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(SettingsBoxAdapters, FieldBytes) {
    StorageSettings s;
    s.maxBytes = 5'000'000'000LL;
    s.cleanupPolicyName = QStringLiteral("lru");
    const QByteArray bytes = encodeStoredFields(s.toFields());
    EXPECT_EQ(bytes.left(3).toHex(), QByteArray("040001"));  // four fields, field 0 is an integer
    EXPECT_EQ(StorageSettings::fromFields(decodeStoredFields(bytes)), s);

    // A record without field 3 reads back with the default policy.
    const QByteArray noPolicy = encodeStoredFields({{0, nullptr}, {1, 0.5}, {2, true}});
    const StorageSettings read = StorageSettings::fromFields(decodeStoredFields(noPolicy));
    EXPECT_EQ(read.cleanupPolicy(), CleanupPolicy::byDate);
    EXPECT_DOUBLE_EQ(read.warningThreshold, 0.5);
    EXPECT_FALSE(read.maxBytes);

    // Runs over the strict prefixes, from the empty one, which already fails on the count byte, to
    // the one short by a single byte. The whole record is left out because it decodes.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        try {
            decodeStoredFields(bytes.left(cut));
            ADD_FAILURE() << "cut at " << cut;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Not enough bytes available.");
        }
    }
    // One field, index 0, tag 9: the tag is refused before the last byte is read, so this raises
    // invalid_argument and not out_of_range.
    EXPECT_THROW(decodeStoredFields(QByteArray::fromHex("01000909")), std::invalid_argument);
}

TEST(SettingsBoxAdapters, ThroughTheBoxStore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BoxStore store(dir.path());
    if (!store.adapters().isRegistered(kStorageSettingsBoxTypeId)) {
        store.adapters().registerAdapter(storageSettingsBoxAdapter());
    }
    store.adapters().registerAdapter(downloadSettingsBoxAdapter());

    StorageSettings s;
    s.autoCleanupEnabled = true;
    {
        Box& box = *store.open(QString::fromLatin1(kStorageSettingsBoxName));
        EXPECT_EQ(box.get<StorageSettings>(QString::fromLatin1(kSettingsKey)), std::nullopt);
        box.put(QString::fromLatin1(kSettingsKey), s);
        Box& downloads = *store.open(QString::fromLatin1(kDownloadSettingsBoxName));
        downloads.put(QString::fromLatin1(kSettingsKey), DownloadSettings{5, false});
    }
    store.close(QString::fromLatin1(kStorageSettingsBoxName));
    Box& reopened = *store.open(QString::fromLatin1(kStorageSettingsBoxName));
    EXPECT_EQ(reopened.get<StorageSettings>(QString::fromLatin1(kSettingsKey)), s);
    EXPECT_EQ(reopened.rawValue(QString::fromLatin1(kSettingsKey))->typeId, 2);
    // Announces two fields but stops after index 0, so reading the tag runs out of bytes; the box
    // has to report that as a BoxException.
    reopened.putRaw(QString::fromLatin1(kSettingsKey), BoxValue{2, QByteArray::fromHex("0200")});
    EXPECT_THROW(reopened.get<StorageSettings>(QString::fromLatin1(kSettingsKey)), BoxException);
}

}  // namespace
}  // namespace tavro
