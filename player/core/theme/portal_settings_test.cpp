// The desktop portal client against a real D-Bus session with a mock portal
// (python3-dbusmock): ReadOne, a portal that has only Read, SettingChanged,
// and no session bus at all.
#include "player/core/settings/settings_service.h"
#include "player/core/theme/theme_settings.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/keyring_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/mock_portal.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::MockPortal;
using test::mock_portal::accentAnswer;
using test::mock_portal::changeAccentToRed;
using test::mock_portal::oldAccentAnswer;

// Names the first missing tool, or none when both the keyring and the mock portal tools are
// present.
std::optional<QString> missingTools() {
    if (auto missing = test::missingKeyringTools()) return missing;
    return test::missingMockPortal();
}

// Runs the InsidePortalSession suite in a session of its own and expects its result to be 0. The
// name must match the suite below.
TEST(DesktopPortal, InADBusSession) {
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsidePortalSession")), 0);
}

// The counterpart without a bus, which runs the WithoutPortalBus suite.
TEST(DesktopPortal, WithoutASessionBus) {
    if (auto missing = missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runWithoutSecretService(QStringLiteral("WithoutPortalBus")), 0);
}

// Follows an accent from the portal's first answer to the palette, then through a change signal.
TEST(InsidePortalSession, ReadOneAndSignals) {
    // In an ordinary run the role differs and the test skips; only the outer test's session
    // provides the one it needs.
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    MockPortal portal({{QStringLiteral("ReadOne"), accentAnswer}, {QStringLiteral("Change"), changeAccentToRed}});
    ASSERT_TRUE(portal.running());

    // The preset's setting is kept in memory: this session has no keyring.
    auto settings = std::make_shared<SettingsService>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
    ProviderContainer container{{linuxDesktopProvider.overrideWithValue(LinuxDesktop::gnome),
                                 isLinuxProvider.overrideWithValue(true),
                                 coreSettingsServiceProvider.overrideWithValue(settings)}};
    container.notifier(themePresetSettingProvider)->setState(ThemePreset::linux);
    auto palette = container.listen(paletteProvider, [](const auto&, const auto&) {});
    // The portal's answer arrives asynchronously, so the test waits for a value and stops here if
    // none comes, before comparing colours.
    ASSERT_TRUE(test::spinUntil([&] { return container.read(linuxAccentProvider).has_value(); }));
    EXPECT_EQ(container.read(linuxAccentProvider), std::optional<Argb>(0xFF3380E6));
    // The Adwaita base: the accent made legible against its background.
    EXPECT_EQ(palette.read().primary, palettes::legibleAccent(0xFF3380E6, 0xFF1D1D20));

    // A change of the accent on the portal recolours the palette.
    portal.call(QStringLiteral("Change"), QStringLiteral("accent-color"));
    ASSERT_TRUE(test::spinUntil([&] { return container.read(linuxAccentProvider) == std::optional<Argb>(0xFFFF0000); }));
    EXPECT_EQ(palette.read().primary, palettes::legibleAccent(0xFFFF0000, 0xFF1D1D20));
    // Another key of the appearance namespace leaves it alone.
    portal.call(QStringLiteral("Change"), QStringLiteral("color-scheme"));
    // Lets pending events through before the check. Waiting on a condition would not do, as the
    // accent already has the expected value.
    QCoreApplication::processEvents();
    EXPECT_EQ(container.read(linuxAccentProvider), std::optional<Argb>(0xFFFF0000));
}

// With only Read mocked, the client's readOne() must fail with unknownMethod(), while read() and
// the accent provider must still deliver the colour.
TEST(InsidePortalSession, OlderPortalsAnswerThroughRead) {
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    MockPortal portal({{QStringLiteral("Read"), oldAccentAnswer}});
    DBusPortalSettingsClient client;
    test::runTask(client.connect());
    try {
        test::runTask(client.readOne());
        // FAIL returns from the test rather than throwing, so the handler below sees only errors
        // from the call.
        FAIL() << "ReadOne answered on a portal without it";
    } catch (const PortalError& e) {
        EXPECT_TRUE(e.unknownMethod()) << e.what();
    }
    EXPECT_EQ(decodePortalAccent(test::runTask(client.read())), std::optional<quint32>(0xFF3380E6));

    ProviderContainer container{{isLinuxProvider.overrideWithValue(true)}};
    container.read(linuxAccentProvider);
    // ReadOne is not mocked here, so a value can only have come through the fallback to Read.
    ASSERT_TRUE(test::spinUntil([&] { return container.read(linuxAccentProvider).has_value(); }));
    EXPECT_EQ(container.read(linuxAccentProvider), std::optional<Argb>(0xFF3380E6));
}

// A missing bus must leave the accent empty and produce a log line rather than an exception.
TEST(WithoutPortalBus, TheAccentStaysUnsetAndIsLogged) {
    if (test::keyringRole() != test::KeyringRole::none) GTEST_SKIP();
    // Declared before the container, so that it captures what building the provider logs and is
    // destroyed after it.
    test::LogCapture log;
    ProviderContainer container{{isLinuxProvider.overrideWithValue(true)}};
    EXPECT_EQ(container.read(linuxAccentProvider), std::nullopt);
    // The result of the wait is not checked: on a timeout the expectation below fails and prints
    // the log that was captured.
    test::spinUntil([&] { return log.joined().contains(QStringLiteral("[LinuxAccent] No session bus: ")); },
                    std::chrono::seconds(30));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[LinuxAccent] No session bus: "))) << log.joined().toStdString();
    EXPECT_EQ(container.read(linuxAccentProvider), std::nullopt);
}

}  // namespace
}  // namespace tavro
