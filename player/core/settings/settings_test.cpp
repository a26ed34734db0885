/*
 * Exercises the settings service and the notifiers above it on in-memory storage. The first
 * fixture uses storage that answers at once, so a call has finished when its result is checked and
 * the raw stored text can be compared. The later tests use gated storage, where a write waits
 * until the test releases it; that makes visible what is shown or announced while a write is still
 * pending. Change signals are counted with spies on the one process-wide object, so a spy hears
 * writes made through any service instance.
 */
#include "player/core/settings/setting_notifiers.h"

#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/l10n/localizations.h"
#include "tests/support/gated_secure_storage.h"
#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

using GatedStorage = test::GatedSecureStorage;

// For tasks that finish without waiting. A task still suspended fails the expectation, but that
// check does not stop the test, so don't use this with a closed gate; start the task with
// test::startTask and release it instead.
template <typename T>
T now(QCoro::Task<T> task) {
    auto probe = test::startTask(std::move(task));
    EXPECT_TRUE(probe->done);
    if constexpr (!std::is_void_v<T>) return probe->value();
}

class Settings : public ::testing::Test {
protected:
    // Through the service: the storage keeps what it read.
    void put(const char* key, const char* value) { now(service.writeStoredValue(q(key), q(value))); }
    // Looks beneath the service at the raw map. An absent key gives none, where the service's
    // getters would hide it behind a default.
    std::optional<QString> stored(const char* key) {
        const auto& values = platform->values();
        const auto it = values.find(q(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }

    // Members are built in this order: the service needs the storage, and the spy comes last so
    // that it starts with a count of zero.
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    SettingsService service{NativeAuthStorage(platform)};
    QSignalSpy changes{SettingsService::changes(), &SettingsChanges::changed};
};

TEST_F(Settings, DefaultsWithNothingStored) {
    EXPECT_EQ(now(service.getLocaleCode()), std::nullopt);
    EXPECT_EQ(now(service.getThemePreset()), std::nullopt);
    EXPECT_EQ(now(service.getSubtitleSize()), SubtitleSize::medium);
    EXPECT_EQ(now(service.getDefaultQuality()), q("auto"));
    EXPECT_FALSE(now(service.getStatsOverlayEnabled()));
    EXPECT_FALSE(now(service.getAutoSkipSegments()));
    EXPECT_TRUE(now(service.getAutoSkipCommercials()));
    EXPECT_FALSE(now(service.getLegacyVideoOutput()));
    // Reading a default neither stores it nor announces a change.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(Settings, StoredTextsAndTheirReadings) {
    struct Row {
        const char* key;
        const char* value;
        std::function<bool(SettingsService&)> read;
        bool expected;
    };
    // Flags are matched as exact lowercase text, and other text leaves the default. So "yes"
    // leaves segment skipping off and "no" leaves commercial skipping on; only "false" turns the
    // latter off.
    const Row rows[] = {
        {"stats_overlay_enabled", "true", [](auto& s) { return now(s.getStatsOverlayEnabled()); }, true},
        {"stats_overlay_enabled", "True", [](auto& s) { return now(s.getStatsOverlayEnabled()); }, false},
        {"auto_skip_segments", "yes", [](auto& s) { return now(s.getAutoSkipSegments()); }, false},
        {"auto_skip_commercials", "no", [](auto& s) { return now(s.getAutoSkipCommercials()); }, true},
        {"auto_skip_commercials", "false", [](auto& s) { return now(s.getAutoSkipCommercials()); }, false},
        {"legacy_mac_video_output", "true", [](auto& s) { return now(s.getLegacyVideoOutput()); }, true},
    };
    for (const Row& row : rows) {
        // Each row gets its own storage, filled before the service exists, so neither an earlier
        // row nor a value already read can influence the result.
        auto fresh = std::make_shared<InMemorySecureStorage>();
        now(fresh->write(q(row.key), q(row.value)));
        SettingsService s{NativeAuthStorage(fresh)};
        EXPECT_EQ(row.read(s), row.expected) << row.key << "=" << row.value;
    }
    put("legacy_mac_video_output", "true");
    put("legacy_video_output", "false");
    EXPECT_FALSE(now(service.getLegacyVideoOutput()));  // the newer key wins once present
    now(service.setLegacyVideoOutput(true));
    EXPECT_EQ(stored("legacy_video_output"), q("true"));
    EXPECT_EQ(stored("legacy_mac_video_output"), q("true"));
    // A size name that is not known reads as the default and raises no error.
    put("subtitle_size", "huge");
    EXPECT_EQ(now(service.getSubtitleSize()), SubtitleSize::medium);
    now(service.setSubtitleSize(SubtitleSize::extraLarge));
    EXPECT_EQ(stored("subtitle_size"), q("extraLarge"));
    now(service.setGlassMaterial(GlassMaterial::frosted));
    EXPECT_EQ(stored("glass_material"), q("frosted"));
}

TEST_F(Settings, LibrarySortsAndTheirIndex) {
    now(service.setLibrarySort(q("movies"), q("TITLE:ASC")));
    EXPECT_EQ(stored("library_sort_movies"), q("TITLE:ASC"));
    EXPECT_EQ(stored("library_sorts_index"), std::nullopt);
    // Sorting the same library twice must overwrite its sort but leave a single index entry.
    now(service.setLibrarySort(q("lib1"), q("YEAR:DESC")));
    now(service.setLibrarySort(q("lib1"), q("YEAR:ASC")));
    EXPECT_EQ(stored("library_sorts_index"), q("[\"lib1\"]"));

    // The index names a built-in view here. It must not be listed twice: the result has three
    // keys, the two built-in ones and "a".
    put("library_sorts_index", "[\"a\", \"movies\"]");
    EXPECT_EQ(now(service.librarySortStorageKeys()),
              (QStringList{q("library_sort_movies"), q("library_sort_tvShows"), q("library_sort_a")}));
    // Valid JSON of the wrong shape, an object instead of a list, counts as an empty index, which
    // leaves just the two built-in keys.
    put("library_sorts_index", "{\"a\": 1}");
    EXPECT_EQ(now(service.librarySortStorageKeys()).size(), 2);
    now(service.setLibrarySort(q("b"), q("x")));
    EXPECT_EQ(stored("library_sorts_index"), q("[\"b\"]"));  // a corrupt index starts again

    // The bare prefix names no library, so it is not a sort key; at least one character must
    // follow it.
    EXPECT_FALSE(SettingsService::isLibrarySortKey(q("library_sort_")));
    EXPECT_TRUE(SettingsService::isLibrarySortKey(q("library_sort_x")));
}

TEST_F(Settings, RestoringStoredValues) {
    // A restored sort has to enter the index as well, or librarySortStorageKeys() would not list
    // it.
    now(service.writeStoredValue(q("library_sort_c"), q("TITLE:ASC")));
    EXPECT_EQ(stored("library_sorts_index"), q("[\"c\"]"));
    // Deleting a sort does not add its library to the index, and the entry for "c" stays.
    now(service.writeStoredValue(q("library_sort_d"), std::nullopt));
    EXPECT_EQ(stored("library_sorts_index"), q("[\"c\"]"));
    // A key without a getter of its own is still written as given.
    now(service.writeStoredValue(q("update_track"), q("beta")));
    EXPECT_EQ(stored("update_track"), q("beta"));

    // The service refuses to write it, so the PIN is put beneath it.
    now(platform->write(q("app_lock/pin"), q("v1$secret")));
    test::LogCapture log;
    for (const char* key : {"source/m1/account_token", "app_lock/pin", "peer_group/secret", "backup/identity",
                            "p2p_node_secret"}) {
        // Cleared for each key, so that the count below belongs to this key alone.
        changes.clear();
        now(service.writeStoredValue(q(key), q("overwritten")));
        EXPECT_EQ(changes.count(), 0) << key;
        // Compares with the refused text rather than with none, because the PIN has a stored value
        // while the other keys have nothing.
        EXPECT_NE(stored(key), q("overwritten")) << key;
    }
    // Deletion is refused like a write, so a restore cannot remove the PIN either.
    now(service.writeStoredValue(q("app_lock/pin"), std::nullopt));
    EXPECT_EQ(stored("app_lock/pin"), q("v1$secret"));
    EXPECT_TRUE(log.joined().contains(q("[SettingsService] Refusing to write the protected key app_lock/pin")));
    // The log may name the key but must not contain the value that was refused.
    EXPECT_FALSE(log.joined().contains(q("overwritten")));
}

TEST(SettingsChangesSignal, EmitsAfterTheWriteCompletesInCallOrder) {
    auto gated = std::make_shared<GatedStorage>();
    SettingsService service{NativeAuthStorage(gated)};
    QSignalSpy changes(SettingsService::changes(), &SettingsChanges::changed);
    // Runs up to the gate and stops there, with the write begun but not completed.
    auto first = test::startTask(service.setDefaultQuality(q("720p")));
    EXPECT_EQ(changes.count(), 0);  // still writing
    gated->releaseAll();
    ASSERT_TRUE(first->done);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), q("default_quality"));
}

class Notifiers : public ::testing::Test {
protected:
    // Declared before the container, whose override captures this storage.
    std::shared_ptr<GatedStorage> platform = std::make_shared<GatedStorage>();
    ProviderContainer container{{coreSettingsServiceProvider.overrideWith(
        [storage = NativeAuthStorage(platform)](Ref) { return std::make_shared<SettingsService>(storage); })}};
};

TEST_F(Notifiers, SubtitleSizesShowAtOnceAndAreWrittenInOrder) {
    auto sub = container.listen(subtitleSizeSettingProvider, [](const auto&, const auto&) {});
    ASSERT_EQ(container.read(subtitleSizeSettingProvider).value(), SubtitleSize::medium);
    auto notifier = container.notifier(subtitleSizeSettingProvider);
    auto a = test::startTask(notifier->set(SubtitleSize::large));
    auto b = test::startTask(notifier->set(SubtitleSize::small));
    // The newest choice is visible although neither write has passed the gate.
    EXPECT_EQ(container.read(subtitleSizeSettingProvider).value(), SubtitleSize::small);
    // Released twice so that a write reaching the gate only after the first one is through gets
    // its turn too.
    platform->releaseAll();
    platform->releaseAll();
    ASSERT_TRUE(a->done && b->done);
    EXPECT_EQ(platform->order, (QStringList{q("subtitle_size=large"), q("subtitle_size=small")}));
}

TEST_F(Notifiers, LocaleFollowsWhatIsStoredAndWhatTheUserChooses) {
    // The qualified call skips the gate, so the locale is stored before the provider is first
    // read.
    now(platform->InMemorySecureStorage::write(q("interface_locale"), q("pt-BR")));
    auto sub = container.listen(localeSettingProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(container.read(localeSettingProvider).has_value());
    EXPECT_EQ(container.read(localeSettingProvider)->toLanguageTag(), q("pt-BR"));

    QSignalSpy changes(SettingsService::changes(), &SettingsChanges::changed);
    auto cleared = test::startTask(container.notifier(localeSettingProvider)->set(std::nullopt));
    EXPECT_EQ(container.read(localeSettingProvider), std::nullopt);
    ASSERT_TRUE(cleared->done);  // a deletion does not wait at the gate
    EXPECT_EQ(platform->values().count(q("interface_locale")), 0u);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), q("interface_locale"));

    // Written elsewhere (a restored backup) after the user's choice: shown,
    // and so is a later deletion.
    const auto elsewhere = container.read(coreSettingsServiceProvider);
    // With the gate open, the writes below finish at once, as now() requires.
    platform->gated = false;
    now(elsewhere->writeStoredValue(q("interface_locale"), q("es")));
    ASSERT_TRUE(container.read(localeSettingProvider).has_value());
    EXPECT_EQ(container.read(localeSettingProvider)->toLanguageTag(), q("es"));
    now(elsewhere->writeStoredValue(q("interface_locale"), std::nullopt));
    EXPECT_EQ(container.read(localeSettingProvider), std::nullopt);
    // The chosen locale lives outside the container, so it is put back to none for the tests that
    // follow.
    setChosenAppLocale(std::nullopt);

    EXPECT_EQ(supportedLocaleForCode(q("de")), std::nullopt);
    EXPECT_EQ(supportedLocaleForCode(q("pt-BR"))->toLanguageTag(), q("pt-BR"));
}

TEST_F(Notifiers, LegacyVideoOutputFollowsUpOnlyForTheLastValue) {
    // Declared before the container because the follow-up callback holds a reference to it.
    std::vector<std::pair<bool, bool>> followed;  // (value, still current at the time)
    ProviderContainer c{{coreSettingsServiceProvider.overrideWith(
                             [storage = NativeAuthStorage(platform)](Ref) {
                                 return std::make_shared<SettingsService>(storage);
                             }),
                         videoOutputFollowUpProvider.overrideWithValue(VideoOutputFollowUp(
                             [&followed](bool enabled, std::function<bool()> current) -> QCoro::Task<void> {
                                 followed.emplace_back(enabled, current());
                                 co_return;
                             }))}};
    auto sub = c.listen(legacyVideoOutputProvider, [](const auto&, const auto&) {});
    auto notifier = c.notifier(legacyVideoOutputProvider);
    auto on = test::startTask(notifier->set(true));
    auto off = test::startTask(notifier->set(false));
    EXPECT_FALSE(c.read(legacyVideoOutputProvider).value());
    platform->releaseAll();
    ASSERT_TRUE(on->done && off->done);
    // Turning the output on was overtaken by turning it off before the first write was done, so
    // the sole follow-up is for false, and that value is still current when it runs.
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0], std::make_pair(false, true));
}

}  // namespace
}  // namespace tavro
