#pragma once

// The user's appearance choices (preset and glass material), the accents that
// come from outside (the host's system accent, the Linux desktop's accent
// through the portal), and the active palette built from them.
#include "player/core/theme/portal_settings_client.h"
#include "player/core/theme/tavro_palette.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <functional>
#include <memory>

namespace tavro {

// What the setting notifiers need of the settings store: the stored names
// under "theme_preset" and "glass_material". Errors reach the caller.
class AppearanceSettingsStore {
public:
    virtual ~AppearanceSettingsStore() = default;
    virtual QCoro::Task<std::optional<QString>> getThemePreset() = 0;
    virtual QCoro::Task<void> setThemePreset(ThemePreset preset) = 0;
    virtual QCoro::Task<std::optional<QString>> getGlassMaterial() = 0;
    virtual QCoro::Task<void> setGlassMaterial(GlassMaterial material) = 0;
};

// The process's store: the appearance keys of the settings service.
extern const Provider<std::shared_ptr<AppearanceSettingsStore>> appearanceSettingsStoreProvider;

// A stored choice: the platform default at once, the stored value once read,
// unless the user chose first; a choice is kept even when it cannot be written.
// A later write of the key from elsewhere is read again and shown.
template <typename E>
class StoredChoice : public Notifier<E> {
public:
    E build() override;
    QCoro::Task<void> set(E value);

protected:
    struct Words {
        const char* tag;
        const char* key;  // the settings key it is stored under
        QCoro::Task<std::optional<QString>> (AppearanceSettingsStore::*get)();
        QCoro::Task<void> (AppearanceSettingsStore::*put)(E);
        E (*resolve)(const std::optional<QString>&);
        E (*fallback)();
    };
    virtual const Words& words() const = 0;

private:
    static QCoro::Task<void> load(std::shared_ptr<StoredChoice> self, int build);
    int builds_ = 0;
    int writing_ = 0;  // own writes under way
    std::optional<E> chosen_;
};

class ThemePresetSetting : public StoredChoice<ThemePreset> {
    const Words& words() const override;
};

class GlassMaterialSetting : public StoredChoice<GlassMaterial> {
    const Words& words() const override;
};

extern const NotifierProvider<ThemePresetSetting> themePresetSettingProvider;
extern const NotifierProvider<GlassMaterialSetting> glassMaterialSettingProvider;

// The host's accent colour; 0xFF0A84FF until (and unless) the host answers
// the query or reports a change.
class SystemAccent : public Notifier<Argb> {
public:
    Argb build() override;
};
extern const NotifierProvider<SystemAccent> systemAccentProvider;


// The Linux desktop's accent from the portal, none until read (or without a
// session bus); follows the portal's change signals.
class LinuxAccent : public Notifier<std::optional<Argb>> {
public:
    std::optional<Argb> build() override;

private:
    static QCoro::Task<void> start(std::shared_ptr<LinuxAccent> self, std::shared_ptr<PortalSettingsClient> client,
                                   int build);
    int builds_ = 0;
    bool signalSeen_ = false;
};
extern const NotifierProvider<LinuxAccent> linuxAccentProvider;

// Whether this process runs on a Linux desktop (false only in tests that
// pretend otherwise).
extern const Provider<bool> isLinuxProvider;
extern const Provider<LinuxDesktop> linuxDesktopProvider;
// The portal client, created on first read (opening its bus connection) and
// closed with the provider; none when there is no session bus.
extern const Provider<std::shared_ptr<PortalSettingsClient>> portalSettingsClientProvider;
// The portal client, with `changed` called for every change signal of
// `nameSpace`/`key` until `ref` is disposed; none off Linux or without a
// session bus (logged under `tag`).
std::shared_ptr<PortalSettingsClient> watchPortalSetting(const Ref& ref, const QString& tag, const QString& nameSpace,
                                                         const QString& key,
                                                         std::function<void(const PortalValue&)> changed);

extern const ProviderFamily<Provider<TavroPalette>, ThemePreset> presetPaletteProvider;
// The palette every screen draws with.
extern const Provider<TavroPalette> paletteProvider;

}  // namespace tavro
