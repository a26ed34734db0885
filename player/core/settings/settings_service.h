#pragma once

// The user's preferences, one text value per key in secure storage. The
// service knows every key, its encoding and its default, and announces each
// completed write or deletion on one process-wide change signal (the
// configuration backup follows it).
#include "player/core/playback/subtitle_size.h"
#include "player/core/theme/theme_preset.h"
#include "player/foundation/secure_storage/native_auth_storage.h"
#include "player/foundation/state/provider.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace tavro {

// The keys, as stored.
namespace setting_keys {
inline constexpr auto interfaceLocale = "interface_locale";
inline constexpr auto themePreset = "theme_preset";
inline constexpr auto glassMaterial = "glass_material";
inline constexpr auto subtitleSize = "subtitle_size";
inline constexpr auto defaultQuality = "default_quality";
inline constexpr auto statsOverlayEnabled = "stats_overlay_enabled";
inline constexpr auto autoSkipSegments = "auto_skip_segments";
inline constexpr auto autoSkipCommercials = "auto_skip_commercials";
inline constexpr auto legacyVideoOutput = "legacy_video_output";
inline constexpr auto legacyMacVideoOutput = "legacy_mac_video_output";
inline constexpr auto surfaceFailedVersion = "mac_surface_failed_version";
inline constexpr auto librarySortPrefix = "library_sort_";
inline constexpr auto librarySortsIndex = "library_sorts_index";
}  // namespace setting_keys

// The one change signal of the process: a key after its write or deletion
// has completed. Later listeners do not hear earlier keys.
class SettingsChanges : public QObject {
    Q_OBJECT
public:
    static SettingsChanges* instance();
Q_SIGNALS:
    void changed(const QString& key);
};

class SettingsService {
public:
    explicit SettingsService(NativeAuthStorage storage);
    virtual ~SettingsService() = default;

    QCoro::Task<std::optional<QString>> getLocaleCode();
    // None deletes the key (the system's locale applies again).
    QCoro::Task<void> setLocaleCode(std::optional<QString> code);
    QCoro::Task<std::optional<QString>> getThemePreset();
    QCoro::Task<void> setThemePreset(ThemePreset preset);
    QCoro::Task<std::optional<QString>> getGlassMaterial();
    QCoro::Task<void> setGlassMaterial(GlassMaterial material);
    QCoro::Task<SubtitleSize> getSubtitleSize();
    QCoro::Task<void> setSubtitleSize(SubtitleSize size);
    QCoro::Task<QString> getDefaultQuality();
    QCoro::Task<void> setDefaultQuality(QString quality);
    QCoro::Task<bool> getStatsOverlayEnabled();
    QCoro::Task<void> setStatsOverlayEnabled(bool enabled);
    QCoro::Task<bool> getAutoSkipSegments();
    QCoro::Task<void> setAutoSkipSegments(bool enabled);
    QCoro::Task<bool> getAutoSkipCommercials();
    QCoro::Task<void> setAutoSkipCommercials(bool enabled);
    // "legacy_video_output", or the older "legacy_mac_video_output" when absent.
    QCoro::Task<bool> getLegacyVideoOutput();
    QCoro::Task<void> setLegacyVideoOutput(bool enabled);
    QCoro::Task<std::optional<QString>> getSurfaceFailedVersion();
    QCoro::Task<void> setSurfaceFailedVersion(QString version);
    // The remembered sort of a library view.
    virtual QCoro::Task<std::optional<QString>> getLibrarySort(QString libraryId);
    // Writes the sort and records the library in the index (except the
    // built-in "movies" and "tvShows").
    QCoro::Task<void> setLibrarySort(QString libraryId, QString sort);
    // "movies", "tvShows", then the indexed libraries, each as its key.
    QCoro::Task<QStringList> librarySortStorageKeys();
    static bool isLibrarySortKey(const QString& key);

    // Writes any key (a restore of backed-up settings); none deletes it. Keys
    // that hold secrets are refused with a log line: sources' tokens, the app
    // lock, the peer group, the backup identity and the node secret.
    QCoro::Task<void> writeStoredValue(QString key, std::optional<QString> value);
    static bool isProtectedKey(const QString& key);

    static SettingsChanges* changes() { return SettingsChanges::instance(); }

private:
    QCoro::Task<bool> readFlag(QString key, bool whenAbsent);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key);
    QCoro::Task<QStringList> readSortIndex();

    NativeAuthStorage storage_;
};

extern const Provider<std::shared_ptr<SettingsService>> coreSettingsServiceProvider;

// Calls `changed` after every completed write or deletion of `key`, from
// anywhere in the process (a restored backup included), until `ref` is
// disposed.
void followSetting(const Ref& ref, const QString& key, std::function<void()> changed);

}  // namespace tavro
