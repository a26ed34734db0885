/*
 * Keeps the user's theme choices and the host's accent colours as live state, and derives the
 * current palette from them. Each notifier answers build() at once with a default, then replaces
 * it when an asynchronous read or a change signal brings the real value. Because such answers can
 * arrive late, the stored choices and the Linux accent number their builds and drop results that
 * belong to an earlier one. The palette providers watch these notifiers, so a new choice or accent
 * reaches the views through paletteProvider.
 */
#include "player/core/theme/theme_settings.h"

#include "player/foundation/async/spawn.h"
#include "player/core/platform/native_tab_bar_channel.h"
#include "player/core/settings/settings_service.h"

#include <QDebug>

namespace tavro {

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The appearance keys of the user's settings.
class ServiceAppearanceSettings final : public AppearanceSettingsStore {
public:
    explicit ServiceAppearanceSettings(std::shared_ptr<SettingsService> service) : service_(std::move(service)) {}
    QCoro::Task<std::optional<QString>> getThemePreset() override { return service_->getThemePreset(); }
    QCoro::Task<void> setThemePreset(ThemePreset preset) override { return service_->setThemePreset(preset); }
    QCoro::Task<std::optional<QString>> getGlassMaterial() override { return service_->getGlassMaterial(); }
    QCoro::Task<void> setGlassMaterial(GlassMaterial material) override {
        return service_->setGlassMaterial(material);
    }

private:
    std::shared_ptr<SettingsService> service_;
};

}  // namespace

const Provider<std::shared_ptr<AppearanceSettingsStore>> appearanceSettingsStoreProvider{
    "appearanceSettingsStoreProvider",
    [](Ref ref) -> std::shared_ptr<AppearanceSettingsStore> {
        return std::make_shared<ServiceAppearanceSettings>(ref.watch(coreSettingsServiceProvider));
    }};

// The number taken here marks this run: load() compares it with builds_ after its read, so a read
// begun by an earlier build cannot overwrite the state of a later one.
template <typename E>
E StoredChoice<E>::build() {
    const int build = ++builds_;
    // A value written from elsewhere (a restored backup) is read again; the
    // echo of this notifier's own write is not.
    std::weak_ptr<StoredChoice> weak = this->template shared<StoredChoice>();
    // The callback holds the notifier weakly, so the subscription does not keep it alive.
    followSetting(this->ref(), QLatin1String(words().key), [weak] {
        const auto self = weak.lock();
        if (!self || !self->mounted() || self->writing_ > 0) return;
        // load() refuses to replace a value picked through set(), so the pick has to be forgotten
        // first or the reread would be dropped.
        self->chosen_.reset();
        // Passes the current build number, since a reload belongs to the running build and must
        // get past the check in load().
        spawnGuarded(QStringLiteral("%1 reload").arg(QLatin1String(self->words().tag)), load(self, self->builds_));
    });
    // A read answered from the storage's cache ends inside build(); its
    // state stands over the fallback answered here.
    spawnGuarded(QStringLiteral("%1 load").arg(QLatin1String(words().tag)),
                 load(this->template shared<StoredChoice>(), build));
    return words().fallback();
}

// Taking `self` by value keeps the notifier alive while the coroutine is suspended.
template <typename E>
QCoro::Task<void> StoredChoice<E>::load(std::shared_ptr<StoredChoice> self, int build) {
    const Words& w = self->words();
    try {
        auto store = self->ref().read(appearanceSettingsStoreProvider);
        // The words hold member pointers, so this one line calls getThemePreset() or
        // getGlassMaterial() depending on the setting.
        const std::optional<QString> stored = co_await ((*store).*(w.get))();
        // Everything may have changed during the wait. If the user picks frosted while a stored
        // "liquid" is still being read, chosen_ is set and the late answer is dropped.
        if (!self->mounted() || self->builds_ != build || self->chosen_) co_return;
        self->setState(w.resolve(stored));
    } catch (const std::exception& e) {
        // A failed read leaves the state as it was, which after a fresh build is the default.
        qWarning().noquote() << QStringLiteral("[%1] Could not load: ").arg(QLatin1String(w.tag)) + errorText(e);
    }
}

// Shows the new value before it is stored, so views do not wait for the write. If the write fails,
// the value stays in use and only a warning is logged.
template <typename E>
QCoro::Task<void> StoredChoice<E>::set(E value) {
    // Keeps this object alive until the write ends, because writing_ is touched after the wait.
    auto self = this->template shared<StoredChoice>();
    const Words& w = words();
    chosen_ = value;
    this->setState(value);
    // A count, not a flag, because calls can overlap: with two writes running it goes 1, 2, 1, 0,
    // and the first to finish does not let the echo of the second through.
    ++writing_;
    try {
        auto store = this->ref().read(appearanceSettingsStoreProvider);
        co_await ((*store).*(w.put))(value);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[%1] Could not persist: ").arg(QLatin1String(w.tag)) + errorText(e);
    }
    // Also reached after a failed write, since the exception is caught above. If the count stayed
    // above zero, later changes from elsewhere would be ignored.
    --writing_;
}

// The member definitions are in this source file, so other files link against these
// instantiations. A setting of another type needs its own line here.
template class StoredChoice<ThemePreset>;
template class StoredChoice<GlassMaterial>;

// Supplies what the shared template needs for this setting: log tag, storage key, reader, writer,
// name resolver and default. The table is static, so the references that load() and set() hold
// across a wait stay valid.
const StoredChoice<ThemePreset>::Words& ThemePresetSetting::words() const {
    static const Words w{"ThemePresetSetting", setting_keys::themePreset, &AppearanceSettingsStore::getThemePreset,
                         &AppearanceSettingsStore::setThemePreset, &theme_preset::resolve, &theme_preset::defaultFor};
    return w;
}

const StoredChoice<GlassMaterial>::Words& GlassMaterialSetting::words() const {
    static const Words w{"GlassMaterialSetting", setting_keys::glassMaterial, &AppearanceSettingsStore::getGlassMaterial,
                         &AppearanceSettingsStore::setGlassMaterial, &glass_material::resolve,
                         &glass_material::defaultFor};
    return w;
}

const NotifierProvider<ThemePresetSetting> themePresetSettingProvider{"themePresetSettingProvider"};
const NotifierProvider<GlassMaterialSetting> glassMaterialSettingProvider{"glassMaterialSettingProvider"};

// --- system accent -------------------------------------------------------------

Argb SystemAccent::build() {
    const std::shared_ptr<NativeTabBarChannel> channel = ref().watch(nativeTabBarChannelProvider);
    std::weak_ptr<SystemAccent> weak = shared<SystemAccent>();
    // Connected before the query below is started, so a change announced during the query is still
    // heard. The connection has no context object and must be cut by hand on disposal.
    const QMetaObject::Connection changes =
        QObject::connect(channel.get(), &NativeTabBarChannel::event, [weak](const NativeTabBarEvent& event) {
            // The channel sends several kinds of event through one signal; get_if gives null for
            // the others.
            const auto* changed = std::get_if<NativeSystemAccentChanged>(&event);
            auto self = weak.lock();
            if (changed && self && self->mounted()) self->setState(changed->color.rgba());
        });
    ref().onDispose([changes] { QObject::disconnect(changes); });
    spawnGuarded(QStringLiteral("system accent"), [weak, channel]() -> QCoro::Task<void> {
        const std::optional<QColor> accent = co_await channel->querySystemAccent();
        auto self = weak.lock();
        // Without an answer the default blue returned below stays in place.
        if (accent && self && self->mounted()) self->setState(accent->rgba());
    });
    return 0xFF0A84FF;
}

const NotifierProvider<SystemAccent> systemAccentProvider{"systemAccentProvider"};

// --- Linux accent ----------------------------------------------------------------

const Provider<bool> isLinuxProvider{"isLinuxProvider", [](Ref) {
#if defined(Q_OS_LINUX)
                                         return true;
#else
                                         return false;
#endif
                                     }};

const Provider<LinuxDesktop> linuxDesktopProvider{"linuxDesktopProvider", [](Ref) {
    // qgetenv() gives an empty array both for an unset and for an empty variable, hence the
    // separate test for whether it is set.
    const QByteArray value = qgetenv("XDG_CURRENT_DESKTOP");
    return linux_desktop::parse(qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP")
                                    ? std::optional<QString>(QString::fromLocal8Bit(value))
                                    : std::nullopt);
}};

const Provider<std::shared_ptr<PortalSettingsClient>> portalSettingsClientProvider{
    "portalSettingsClientProvider", [](Ref ref) -> std::shared_ptr<PortalSettingsClient> {
        auto client = std::make_shared<DBusPortalSettingsClient>();
        // The callback holds its own reference, so the client still exists when close() is called.
        ref.onDispose([client] { spawnGuarded(QStringLiteral("portal close"), client->close()); });
        return client;
    }};

// Subscribes to one portal setting for as long as the calling provider's build lasts. Returns the
// client for the caller to connect and read, or null when there is no portal to ask: off Linux, or
// when creating the client fails. A caller must treat null as "keep the default".
std::shared_ptr<PortalSettingsClient> watchPortalSetting(const Ref& ref, const QString& tag, const QString& nameSpace,
                                                         const QString& key,
                                                         std::function<void(const PortalValue&)> changed) {
    if (!ref.watch(isLinuxProvider)) return nullptr;
    std::shared_ptr<PortalSettingsClient> client;
    try {
        client = ref.watch(portalSettingsClientProvider);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[%1] No session bus: ").arg(tag) + errorText(e);
        return nullptr;
    }
    if (!client) return nullptr;
    const QMetaObject::Connection connection = QObject::connect(
        client.get(), &PortalSettingsClient::changed, client.get(),
        [nameSpace, key, changed = std::move(changed)](const PortalSettingChange& change) {
            // The signal is not specific to one setting, so both namespace and key must match
            // before the value is passed on.
            if (change.nameSpace == nameSpace && change.key == key) changed(change.value);
        });
    // The client can outlive one build of the caller. Without this, each rebuild would leave
    // another handler behind.
    ref.onDispose([connection] { QObject::disconnect(connection); });
    return client;
}

std::optional<Argb> LinuxAccent::build() {
    // Both fields are set before subscribing, so a signal handled by this run is judged against
    // its own number and not against leftovers of the last one.
    signalSeen_ = false;
    const int build = ++builds_;
    auto self = shared<LinuxAccent>();
    const auto client = watchPortalSetting(ref(), QStringLiteral("LinuxAccent"), QStringLiteral("org.freedesktop.appearance"),
                                           QStringLiteral("accent-color"), [self, build](const PortalValue& value) {
                                               if (!self->mounted() || self->builds_ != build) return;
                                               // Tells start() that a newer value than the one it
                                               // is reading has already arrived.
                                               self->signalSeen_ = true;
                                               self->setState(decodePortalAccent(value));
                                           });
    if (client) spawnGuarded(QStringLiteral("Linux accent"), start(self, client, build));
    // None means no accent is known; the palette then uses the desktop's default.
    return std::nullopt;
}

// Connects, reads the accent once and publishes it unless something newer came first. The build is
// checked again after the waits, because the notifier may have been rebuilt or disposed meanwhile.
QCoro::Task<void> LinuxAccent::start(std::shared_ptr<LinuxAccent> self, std::shared_ptr<PortalSettingsClient> client,
                                     int build) {
    try {
        co_await client->connect();
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[LinuxAccent] No session bus: ") + errorText(e);
        co_return;
    }
    if (!self->mounted() || self->builds_ != build) co_return;
    std::optional<PortalValue> value;
    // C++ does not allow co_await inside a catch handler, so the handler only records that the
    // second method is needed and the call follows below.
    bool olderPortal = false;
    try {
        value = co_await client->readOne();
    } catch (const PortalError& e) {
        // An unknown method means the portal does not offer this call, so read() is tried instead.
        // Other errors are logged and end the attempt.
        olderPortal = e.unknownMethod();
        if (!olderPortal) qInfo().noquote() << QStringLiteral("[LinuxAccent] Could not read the accent: ") + errorText(e);
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[LinuxAccent] Could not read the accent: ") + errorText(e);
    }
    if (olderPortal && self->mounted() && self->builds_ == build) {
        try {
            value = co_await client->read();
        } catch (const std::exception& e) {
            qInfo().noquote() << QStringLiteral("[LinuxAccent] Could not read the accent: ") + errorText(e);
        }
    }
    // A signal received during the read is the later news. If the read brings blue after a signal
    // said green, publishing it would undo the change.
    if (!value || !self->mounted() || self->builds_ != build || self->signalSeen_) co_return;
    self->setState(decodePortalAccent(*value));
}

const NotifierProvider<LinuxAccent> linuxAccentProvider{"linuxAccentProvider"};

// --- palettes ----------------------------------------------------------------------

const ProviderFamily<Provider<TavroPalette>, ThemePreset> presetPaletteProvider{
    "presetPaletteProvider", [](Ref ref, const ThemePreset& preset) {
        // Each case watches only what its palette depends on, so an accent change does not rebuild
        // a fixed preset.
        switch (preset) {
        case ThemePreset::macos: return paletteOf(preset, ref.watch(systemAccentProvider));
        case ThemePreset::linux:
            // The blue only fills the position of the system accent, which the Linux preset does
            // not use.
            return paletteOf(preset, 0xFF0A84FF, ref.watch(linuxDesktopProvider), ref.watch(linuxAccentProvider));
        default: return paletteOf(preset);
        }
    }};

const Provider<TavroPalette> paletteProvider{"paletteProvider", [](Ref ref) {
    // Watches twice: the chosen preset, then the palette of that preset. A change in either gives
    // a new palette.
    return ref.watch(presetPaletteProvider(ref.watch(themePresetSettingProvider)));
}};

}  // namespace tavro
