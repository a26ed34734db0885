/*
 * Checks DiagnosticsSettings against in-memory and failing storage, running each coroutine to its
 * end with runTask. The table test seeds raw keys, loads, and compares both the returned flags and
 * the complete store contents. The other tests cover the stored text of saved flags, a device id
 * that stays the same between calls, and a save that throws.
 */
#include "player/core/diagnostics/diagnostics_settings.h"

#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Members are initialized in declaration order: storage needs platform, and settings needs
// storage. Because platform stays reachable, a test can seed and inspect raw keys without going
// through the settings.
struct Fixture {
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage{platform};
    DiagnosticsSettings settings{storage};

    void put(const QString& key, const QString& value) { runTask(platform->write(key, value)); }
    // Returns nullopt for a missing key, so a test can tell "absent" from "stored as empty text".
    std::optional<QString> stored(const QString& key) {
        const auto it = platform->values().find(key);
        if (it == platform->values().end()) return std::nullopt;
        return it->second;
    }
};

// Each row gives the raw keys before load(), the flags it must return and the keys left
// afterwards. Old keys must be gone after a migration: "logs_7d" turns crashes on but leaves logs
// off, while "logs_forever" turns on both. A fresh install writes nothing.
TEST(DiagnosticsSettings, LoadAndMigrationTable) {
    struct Row {
        const char* name;
        std::map<QString, QString> before;
        DiagnosticsState expected;
        // The whole expected store, so a leftover or extra key fails the row as well.
        std::map<QString, QString> after;
    } rows[] = {
        {"fresh install", {}, {false, false}, {}},
        {"legacy crash flag",
         {{"crash_reporting_enabled", "true"}},
         {true, false},
         {{"diagnostics.crashes", "true"}, {"diagnostics.logs", "false"}}},
        {"legacy crash flag off",
         {{"crash_reporting_enabled", "yes"}},
         {false, false},
         {{"diagnostics.crashes", "false"}, {"diagnostics.logs", "false"}}},
        {"legacy 7 days",
         {{"diagnostics.choice", "logs_7d"}, {"diagnostics.logs_until", "x"}},
         {true, false},
         {{"diagnostics.crashes", "true"}, {"diagnostics.logs", "false"}}},
        {"legacy forever",
         {{"diagnostics.choice", "logs_forever"}},
         {true, true},
         {{"diagnostics.crashes", "true"}, {"diagnostics.logs", "true"}}},
        {"legacy unknown",
         {{"diagnostics.choice", "whatever"}},
         {false, false},
         {{"diagnostics.crashes", "false"}, {"diagnostics.logs", "false"}}},
        {"only logs stored", {{"diagnostics.logs", "true"}}, {false, true}, {{"diagnostics.logs", "true"}}},
        {"not exactly true", {{"diagnostics.crashes", "True"}, {"diagnostics.logs", "1"}}, {false, false},
         {{"diagnostics.crashes", "True"}, {"diagnostics.logs", "1"}}},
    };
    // A new Fixture for each row keeps keys of one row out of the next.
    for (const Row& row : rows) {
        Fixture f;
        for (const auto& [key, value] : row.before) f.put(key, value);
        EXPECT_EQ(runTask(f.settings.load()), row.expected) << row.name;
        EXPECT_EQ(f.platform->values(), row.after) << row.name;
        // The migration runs once: a second load finds the new keys.
        EXPECT_EQ(runTask(f.settings.load()), row.expected) << row.name;
    }
}

TEST(DiagnosticsSettings, SaveAndDeviceId) {
    Fixture f;
    runTask(f.settings.save({true, false}));
    EXPECT_EQ(f.stored("diagnostics.crashes"), "true");
    EXPECT_EQ(f.stored("diagnostics.logs"), "false");
    EXPECT_EQ(DiagnosticsState({true, false}).toString(), "DiagnosticsState(crashes: true, logs: false)");

    const QString id = runTask(f.settings.deviceId());
    // A random (version 4) UUID in lower case without braces: the third group starts with 4, the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(id).hasMatch())
        << id.toStdString();
    // The second call must return the stored id instead of generating another.
    EXPECT_EQ(runTask(f.settings.deviceId()), id);
    EXPECT_EQ(f.stored("diagnostics.device_id"), id);
}

// With a store that fails, load() still yields both flags off, and the rejected save must not show
// up in the load that follows it.
TEST(DiagnosticsSettings, FailedSaveIsReportedAndChangesNothing) {
    NativeAuthStorage storage{std::make_shared<FailingSecureStorage>()};
    DiagnosticsSettings settings{storage};
    EXPECT_EQ(runTask(settings.load()), (DiagnosticsState{false, false}));
    EXPECT_THROW(runTask(settings.save({true, true})), DiagnosticsSaveError);
    EXPECT_EQ(runTask(settings.load()), (DiagnosticsState{false, false}));
}

}  // namespace
}  // namespace tavro
