/*
 * Checks the stored appearance choices, the accents, the palettes and the reduced-motion flag by
 * reading their providers from a container whose outside dependencies are replaced by fakes. The
 * fakes' slow reads wait on a Completer, so a test decides whether an answer comes before or after
 * a user's choice or a change signal. The usual order is to read the provider once, which starts
 * its build, then to change something or complete the Completer, and to read again. The test
 * bodies run no event loop between these steps, so each result is expected to be visible at the
 * very next read.
 */
#include "player/core/theme/reduced_motion.h"
#include "player/core/theme/theme_settings.h"
#include "player/core/settings/settings_service.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace tavro {
namespace {

// A settings store whose reads wait until the test releases them.
class HeldStore final : public AppearanceSettingsStore {
public:
    std::optional<QString> storedPreset;
    std::optional<QString> storedMaterial;
    bool failReads = false;
    bool failWrites = false;
    // Shared by the reads of both keys. Once completed it holds nothing back any more, so a test
    // that completes it before the first read gets the stored value within the first build.
    Completer readsReleased;
    std::vector<QString> writes;

    QCoro::Task<std::optional<QString>> getThemePreset() override { return held(&HeldStore::storedPreset); }
    QCoro::Task<void> setThemePreset(ThemePreset preset) override { return put(toName(preset)); }
    QCoro::Task<std::optional<QString>> getGlassMaterial() override { return held(&HeldStore::storedMaterial); }
    QCoro::Task<void> setGlassMaterial(GlassMaterial material) override { return put(toName(material)); }

private:
    // Takes a pointer to the member and follows it only after the wait. A test can therefore still
    // change the stored name, or set failReads, while a read is pending, and the read sees the
    // newer state.
    QCoro::Task<std::optional<QString>> held(std::optional<QString> HeldStore::*slot) {
        co_await readsReleased.future();
        if (failReads) throw std::runtime_error("keyring locked");
        co_return this->*slot;
    }
    // Does not wait for readsReleased, so a choice can be written while the load is still held. A
    // failing write throws before the push_back and leaves no entry in writes.
    QCoro::Task<void> put(QString name) {
        if (failWrites) throw std::runtime_error("keyring locked");
        writes.push_back(name);
        co_return;
    }
};

struct Fixture {
    // Must stay declared before container, whose initialiser hands this pointer to the override.
    std::shared_ptr<HeldStore> store = std::make_shared<HeldStore>();
    ProviderContainer container{{
        appearanceSettingsStoreProvider.overrideWithValue(store),
        isLinuxProvider.overrideWithValue(false),
    }};
};

// The expected default is linux although the fixture sets isLinuxProvider to false: the fallback
// is a plain function without arguments, so the override cannot reach it.
TEST(StoredChoice, StartsAtTheDefaultAndTakesTheStoredValueOnceRead) {
    Fixture f;
    f.store->storedPreset = QStringLiteral("slate");
    // This read also starts the load, which then stays suspended until readsReleased completes.
    EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::linux);
    f.store->readsReleased.complete();
    EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::slate);
}

TEST(StoredChoice, AReadAnsweredAtOnceIsTheFirstValue) {
    // Secure storage answers a key it has read before from its cache, inside
    // the first build.
    Fixture f;
    f.store->storedPreset = QStringLiteral("slate");
    f.store->readsReleased.complete();
    EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::slate);
}

TEST(StoredChoice, AChoiceMadeBeforeTheReadWins) {
    Fixture f;
    f.store->storedPreset = QStringLiteral("oledBlack");
    f.container.read(themePresetSettingProvider);
    // The task is kept but not awaited. The fake write never suspends, so the name is already in
    // writes when set returns, while the load begun by the read above is still pending.
    auto set = f.container.notifier(themePresetSettingProvider)->set(ThemePreset::slate);
    f.store->readsReleased.complete();
    EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::slate);
    // Exactly one entry: the late "oledBlack" must neither replace the choice nor be written back.
    EXPECT_EQ(f.store->writes, std::vector{QStringLiteral("slate")});
}

TEST(StoredChoice, AValueWrittenElsewhereLaterIsShown) {
    // A restored backup writes the key after the user chose.
    Fixture f;
    f.store->readsReleased.complete();
    auto set = f.container.notifier(themePresetSettingProvider)->set(ThemePreset::slate);
    // Changes the stored name without going through setThemePreset, so the notifier can learn of
    // it only from the change signal.
    f.store->storedPreset = QStringLiteral("oledBlack");
    // The store already holds "oledBlack" here, so a notifier that reloaded on any key would show
    // it at once and fail the next check.
    Q_EMIT SettingsService::changes()->changed(QStringLiteral("glass_material"));
    EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::slate);
    // Reads were released earlier, so the reload this triggers finishes without a further step.
    Q_EMIT SettingsService::changes()->changed(QStringLiteral("theme_preset"));
    EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::oledBlack);
}

TEST(StoredChoice, AFailedWriteKeepsTheChoiceAndIsLogged) {
    Fixture f;
    f.store->failWrites = true;
    // Lets the load finish unhindered, so that the write is the only thing that can fail.
    f.store->readsReleased.complete();
    // Created before set, because the failed write is logged during that call.
    test::LogCapture log;
    auto set = f.container.notifier(glassMaterialSettingProvider)->set(GlassMaterial::frosted);
    EXPECT_EQ(f.container.read(glassMaterialSettingProvider), GlassMaterial::frosted);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[GlassMaterialSetting] Could not persist: keyring locked")));
}

TEST(StoredChoice, UnknownOrUnreadableValuesKeepTheDefault) {
    {
        // Each case has its own scope, so the second starts with a new container, store and log
        // capture.
        Fixture f;
        f.store->storedMaterial = QStringLiteral("chrome");
        test::LogCapture log;
        f.container.read(glassMaterialSettingProvider);
        f.store->readsReleased.complete();
        EXPECT_EQ(f.container.read(glassMaterialSettingProvider), GlassMaterial::liquid);
        // The two failures log under different tags: an unknown name under [GlassMaterial], while
        // a store error carries the tag of the notifier, as in [ThemePresetSetting] below.
        EXPECT_TRUE(log.lines().contains(QStringLiteral("[GlassMaterial] ignoring stored \"chrome\"")));
    }
    {
        Fixture f;
        f.store->failReads = true;
        test::LogCapture log;
        f.container.read(themePresetSettingProvider);
        f.store->readsReleased.complete();
        EXPECT_EQ(f.container.read(themePresetSettingProvider), ThemePreset::linux);
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[ThemePresetSetting] Could not load: keyring locked")));
    }
}

// A portal whose answers the test gives.
class FakePortal final : public PortalSettingsClient {
public:
    // Holds back readOne only. readSetting waits on settingAnswered and read does not wait, so the
    // accent and the motion setting can be answered independently.
    Completer readAnswered;
    Completer settingAnswered;
    std::optional<PortalError> readOneError;
    PortalValue current;
    PortalValue setting;
    int readOneCalls = 0, readCalls = 0;

    QCoro::Task<void> connect() override { co_return; }
    QCoro::Task<PortalValue> readOne() override {
        ++readOneCalls;
        co_await readAnswered.future();
        // Looked at after the wait, so the error arrives as a late answer and not from the call
        // itself.
        if (readOneError) throw *readOneError;
        co_return current;
    }
    // Adds one variant around current. As rgb already returns a variant, the decoder has to unwrap
    // two layers on this path.
    QCoro::Task<PortalValue> read() override {
        ++readCalls;
        PortalValue wrapped{PortalValue::Kind::variant, 0, {}, {current}};
        co_return wrapped;
    }
    QCoro::Task<void> close() override { co_return; }
    // Ignores the namespace and key it is asked for and gives the same setting for any pair. The
    // filtering by name is tested through signalIn instead.
    QCoro::Task<PortalValue> readSetting(QString, QString) override {
        co_await settingAnswered.future();
        co_return setting;
    }

    void signal(const QString& key, PortalValue value) {
        signalIn(QStringLiteral("org.freedesktop.appearance"), key, std::move(value));
    }
    void signalIn(const QString& nameSpace, const QString& key, PortalValue value) {
        Q_EMIT changed(PortalSettingChange{nameSpace, key, std::move(value)});
    }
};

PortalValue real(double v) { return {PortalValue::Kind::real, v, {}, {}}; }
// Builds an accent in the shape the portal sends: a variant holding a structure of three reals,
// each a fraction from 0 to 1.
PortalValue rgb(double r, double g, double b) {
    return {PortalValue::Kind::variant, 0, {}, {{PortalValue::Kind::structure, 0, {}, {real(r), real(g), real(b)}}}};
}

struct PortalFixture {
    std::shared_ptr<FakePortal> portal = std::make_shared<FakePortal>();
    ProviderContainer container{{
        isLinuxProvider.overrideWithValue(true),
        portalSettingsClientProvider.overrideWithValue(portal),
    }};
};

TEST(LinuxAccent, ReadsThePortalAndFollowsItsSignals) {
    PortalFixture f;
    EXPECT_EQ(f.container.read(linuxAccentProvider), std::nullopt);
    f.portal->current = rgb(0.2, 0.5, 0.9);
    f.portal->readAnswered.complete();
    // The channels are scaled by 255 and rounded: 0.2 gives 51 (0x33), 0.5 gives 127.5 and so 128
    // (0x80), 0.9 gives 229.5 and so 230 (0xE6). Alpha is full.
    EXPECT_EQ(f.container.read(linuxAccentProvider), std::optional<Argb>(0xFF3380E6));
    // Another appearance key (the colour scheme) leaves the accent alone.
    f.portal->signal(QStringLiteral("color-scheme"), rgb(1, 0, 0));
    EXPECT_EQ(f.container.read(linuxAccentProvider), std::optional<Argb>(0xFF3380E6));
    f.portal->signal(QStringLiteral("accent-color"), rgb(1, 0, 0));
    EXPECT_EQ(f.container.read(linuxAccentProvider), std::optional<Argb>(0xFFFF0000));
    // The accent reaches the Linux palette.
    EXPECT_EQ(f.container.read(presetPaletteProvider(ThemePreset::linux)).primary,
              palettes::legibleAccent(0xFFFF0000, 0xFF1D1D20));
}

TEST(LinuxAccent, ASignalBeatsASlowerRead) {
    PortalFixture f;
    // Needed before the signal: the notifier starts to listen when it is built, and an earlier
    // signal would reach nobody.
    f.container.read(linuxAccentProvider);
    f.portal->signal(QStringLiteral("accent-color"), rgb(0, 1, 0));
    f.portal->current = rgb(0.2, 0.5, 0.9);
    // The read answers with a different colour after the signal. The signal is the later news, so
    // the read's result has to be dropped.
    f.portal->readAnswered.complete();
    EXPECT_EQ(f.container.read(linuxAccentProvider), std::optional<Argb>(0xFF00FF00));
}

TEST(LinuxAccent, FallsBackToReadOnOlderPortalsOnly) {
    PortalFixture older;
    // The name of the error selects the path: only an unknown method leads to a second try with
    // read.
    older.portal->readOneError = PortalError(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("no"));
    older.portal->current = rgb(0, 0, 1);
    older.container.read(linuxAccentProvider);
    older.portal->readAnswered.complete();
    EXPECT_EQ(older.portal->readCalls, 1);
    EXPECT_EQ(older.container.read(linuxAccentProvider), std::optional<Argb>(0xFF0000FF));

    PortalFixture failing;
    // Here the method exists and the setting does not, so asking again through read would not
    // help. The accent stays empty and the error is logged.
    failing.portal->readOneError = PortalError(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("x"));
    test::LogCapture log;
    failing.container.read(linuxAccentProvider);
    failing.portal->readAnswered.complete();
    EXPECT_EQ(failing.portal->readCalls, 0);
    EXPECT_EQ(failing.container.read(linuxAccentProvider), std::nullopt);
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[LinuxAccent] Could not read the accent: ")));
}

TEST(PortalAccent, DecodesOnlyThreeFiniteFractions) {
    const PortalValue twoMembers{PortalValue::Kind::structure, 0, {}, {real(0.1), real(0.2)}};
    const PortalValue text{PortalValue::Kind::text, 0, QStringLiteral("#ff0000"), {}};
    // A whole number 1 is not taken as 1.0: each member must be of kind real.
    const PortalValue integers{PortalValue::Kind::structure, 0, {}, {{PortalValue::Kind::integer, 1, {}, {}}, real(0), real(0)}};
    // Values outside 0 to 1 are refused and not clamped, even by as little as 1.0000001. NaN has
    // its own row because it compares false with both bounds, so a test for "below 0 or above 1"
    // alone would let it through.
    const std::pair<PortalValue, std::optional<Argb>> rows[] = {
        {rgb(0.2, 0.5, 0.9), 0xFF3380E6},
        {rgb(0, 0, 0), 0xFF000000},
        {rgb(1, 1, 1), 0xFFFFFFFF},
        // Read wraps the answer in one more variant than ReadOne.
        {PortalValue{PortalValue::Kind::variant, 0, {}, {rgb(0.2, 0.5, 0.9)}}, 0xFF3380E6},
        {rgb(-1, -1, -1), std::nullopt},
        {rgb(0.5, 1.0000001, 0.5), std::nullopt},
        {rgb(std::nan(""), 0, 0), std::nullopt},
        {rgb(INFINITY, 0, 0), std::nullopt},
        {twoMembers, std::nullopt},
        {text, std::nullopt},
        {integers, std::nullopt},
        {PortalValue{}, std::nullopt},
    };
    for (const auto& [value, expected] : rows) EXPECT_EQ(decodePortalAccent(value), expected);
}

TEST(Palettes, PresetPalettesFollowOnlyTheirOwnAccent) {
    ProviderContainer container{{isLinuxProvider.overrideWithValue(false)}};
    // Both palettes are copied before the accent changes, to compare with what the providers give
    // afterwards.
    const TavroPalette slate = container.read(presetPaletteProvider(ThemePreset::slate));
    const TavroPalette mac = container.read(presetPaletteProvider(ThemePreset::macos));
    // Plays the part of the host reporting a new accent. The macos palette must be rebuilt from
    // it, the slate one must stay equal.
    container.notifier(systemAccentProvider)->setState(0xFFFF2D55);
    EXPECT_EQ(container.read(presetPaletteProvider(ThemePreset::slate)), slate);
    EXPECT_NE(container.read(presetPaletteProvider(ThemePreset::macos)), mac);
    // Without a portal the Linux palette takes the desktop's default accent.
    EXPECT_EQ(container.read(presetPaletteProvider(ThemePreset::linux)),
              palettes::linux(container.read(linuxDesktopProvider), std::nullopt));
}


// An assistive technology the test turns on and off.
class FakeAssistiveTechnology final : public AssistiveTechnology {
public:
    bool on = false;
    // Weak, so that the watcher alone decides how long it is called. Entries whose handle is gone
    // stay in the list and are skipped.
    std::vector<std::weak_ptr<std::function<void(bool)>>> watchers;
    bool active() const override { return on; }
    // The returned handle is the subscription: it owns the callback, and dropping it ends the
    // calls. Nothing is called on registration, so the starting state has to come from active().
    std::shared_ptr<void> watch(std::function<void(bool)> changed) override {
        auto slot = std::make_shared<std::function<void(bool)>>(std::move(changed));
        watchers.push_back(slot);
        return slot;
    }
    void set(bool value) {
        // Stored before the callbacks run, so a watcher that asks active() sees the value it was
        // just given.
        on = value;
        for (const auto& weak : watchers)
            if (auto w = weak.lock()) (*w)(value);
    }
};

// Wraps the boolean in the given number of variants: with 2 the result is a variant in a variant
// in a boolean's place, with 0 the bare boolean. The truth value is kept as 1.0 or 0.0.
PortalValue boolean(bool v, int variants = 1) {
    PortalValue value{PortalValue::Kind::boolean, v ? 1.0 : 0.0, {}, {}};
    for (int i = 0; i < variants; ++i) value = PortalValue{PortalValue::Kind::variant, 0, {}, {value}};
    return value;
}

const QString desktopInterface = QStringLiteral("org.gnome.desktop.interface");
const QString animations = QStringLiteral("enable-animations");

// The container comes last because its initialiser uses the two fakes. The portal is overridden
// with linux false as well, where the provider is expected to do without it.
struct MotionFixture {
    std::shared_ptr<FakePortal> portal = std::make_shared<FakePortal>();
    std::shared_ptr<FakeAssistiveTechnology> assistive = std::make_shared<FakeAssistiveTechnology>();
    ProviderContainer container;
    explicit MotionFixture(bool linux = true)
        : container{{isLinuxProvider.overrideWithValue(linux), portalSettingsClientProvider.overrideWithValue(portal),
                     assistiveTechnologyProvider.overrideWithValue(assistive)}} {}
};

TEST(ReducedMotion, FollowsTheDesktopsAnimationsSetting) {
    MotionFixture f;
    EXPECT_FALSE(f.container.read(reducedMotionProvider));
    // The setting has the opposite sense of the flag: animations off means reduced motion on.
    f.portal->setting = boolean(false);
    f.portal->settingAnswered.complete();
    EXPECT_TRUE(f.container.read(reducedMotionProvider));
    // Another key of the namespace, or the same key elsewhere, is not it.
    f.portal->signalIn(desktopInterface, QStringLiteral("gtk-theme"), boolean(true));
    // Both signals carry true, which would turn the flag off if either were taken for the watched
    // setting. Namespace and key must match together.
    f.portal->signalIn(QStringLiteral("org.freedesktop.appearance"), animations, boolean(true));
    EXPECT_TRUE(f.container.read(reducedMotionProvider));
    f.portal->signalIn(desktopInterface, animations, boolean(true));
    EXPECT_FALSE(f.container.read(reducedMotionProvider));
}

TEST(ReducedMotion, ASignalBeatsASlowerRead) {
    MotionFixture f;
    f.container.read(reducedMotionProvider);
    f.portal->signalIn(desktopInterface, animations, boolean(false));
    EXPECT_TRUE(f.container.read(reducedMotionProvider));
    // Had this late answer been applied, animations on would have cleared the flag set by the
    // signal.
    f.portal->setting = boolean(true);
    f.portal->settingAnswered.complete();
    EXPECT_TRUE(f.container.read(reducedMotionProvider));
}

TEST(ReducedMotion, MistypedValuesAreIgnored) {
    const PortalValue text{PortalValue::Kind::text, 0, QStringLiteral("false"), {}};
    const PortalValue integer{PortalValue::Kind::integer, 0, {}, {}};
    // The text "false" and the integer 0 both look like "off", but only a value of kind boolean
    // counts.
    for (const PortalValue& value : {text, integer, PortalValue{}}) {
        MotionFixture f;
        f.portal->setting = value;
        f.portal->settingAnswered.complete();
        EXPECT_FALSE(f.container.read(reducedMotionProvider));
        // Two layers of variant are unwrapped just like one.
        f.portal->signalIn(desktopInterface, animations, boolean(false, 2));
        EXPECT_TRUE(f.container.read(reducedMotionProvider));
        // A mistyped signal after a good one keeps the last good value and does not return to the
        // default.
        f.portal->signalIn(desktopInterface, animations, value);
        EXPECT_TRUE(f.container.read(reducedMotionProvider));
    }
}

TEST(ReducedMotion, AnAssistiveTechnologyReducesMotionOnAnyPlatform) {
    for (bool linux : {true, false}) {
        MotionFixture f(linux);
        // Animations are on, so only the assistive technology can raise the flag in this test.
        f.portal->setting = boolean(true);
        f.portal->settingAnswered.complete();
        EXPECT_FALSE(f.container.read(reducedMotionProvider));
        f.assistive->set(true);
        EXPECT_TRUE(f.container.read(reducedMotionProvider));
        f.assistive->set(false);
        EXPECT_FALSE(f.container.read(reducedMotionProvider));
        MotionFixture started(linux);
        // Set directly and before the first read, so no callback runs: the build itself has to ask
        // active().
        started.assistive->on = true;
        EXPECT_TRUE(started.container.read(reducedMotionProvider));
    }
}

}  // namespace
}  // namespace tavro
