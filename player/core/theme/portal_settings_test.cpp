// The desktop portal client against a real D-Bus session with a mock portal
// (python3-dbusmock): ReadOne, a portal that has only Read, SettingChanged,
// and no session bus at all.
#include "player/core/theme/theme_settings.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/keyring_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>

namespace tavro {
namespace {

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");

std::optional<QString> missingTools() {
    if (auto missing = test::missingKeyringTools()) return missing;
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return QStringLiteral("python3-dbusmock is not installed");
    return std::nullopt;
}

// A mock portal on the session bus, with the methods the test gives it.
class MockPortal {
public:
    explicit MockPortal(const std::vector<std::pair<QString, QString>>& methods) {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"), portalName,
                        portalPath, settings});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        test::spinUntil([&] { return bus->isServiceRegistered(portalName).value(); }, std::chrono::seconds(30));
        for (const auto& [name, code] : methods) {
            QDBusMessage add = QDBusMessage::createMethodCall(portalName, portalPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                              QStringLiteral("AddMethod"));
            add << settings << name << QStringLiteral("ss") << QStringLiteral("v") << code;
            QDBusConnection::sessionBus().call(add);
        }
    }
    ~MockPortal() {
        process_.terminate();
        process_.waitForFinished(10000);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        test::spinUntil([&] { return !bus->isServiceRegistered(portalName).value(); }, std::chrono::seconds(10));
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

const QString accentAnswer =
    QStringLiteral("ret = dbus.Struct((0.2, 0.5, 0.9), signature='ddd', variant_level=1)");
const QString oldAccentAnswer =
    QStringLiteral("ret = dbus.Struct((0.2, 0.5, 0.9), signature='ddd', variant_level=2)");
// A method that emits SettingChanged for the accent (the mock's EmitSignal
// cannot carry a variant of a structure).
const QString changeAccent = QStringLiteral(
    "self.EmitSignal('org.freedesktop.portal.Settings', 'SettingChanged', 'ssv', "
    "['org.freedesktop.appearance', args[0], dbus.Struct((1.0, 0.0, 0.0), signature='ddd', variant_level=1)]); "
    "ret = dbus.String('done', variant_level=1)");

TEST(DesktopPortal, InADBusSession) {
    if (auto missing = missingTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(test::runInKeyringSession(QStringLiteral("InsidePortalSession")), 0);
}

TEST(DesktopPortal, WithoutASessionBus) {
    if (auto missing = missingTools()) GTEST_SKIP() << missing->toStdString();
    EXPECT_EQ(test::runWithoutSecretService(QStringLiteral("WithoutPortalBus")), 0);
}

TEST(InsidePortalSession, ReadOneAndSignals) {
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    MockPortal portal({{QStringLiteral("ReadOne"), accentAnswer}, {QStringLiteral("Change"), changeAccent}});
    ASSERT_TRUE(portal.running());

    ProviderContainer container{{linuxDesktopProvider.overrideWithValue(LinuxDesktop::gnome),
                                 isLinuxProvider.overrideWithValue(true)}};
    container.notifier(themePresetSettingProvider)->setState(ThemePreset::linux);
    auto palette = container.listen(paletteProvider, [](const auto&, const auto&) {});
    ASSERT_TRUE(test::spinUntil([&] { return container.read(linuxAccentProvider).has_value(); }));
    EXPECT_EQ(container.read(linuxAccentProvider), std::optional<Argb>(0xFF3380E6));
    // The Adwaita base: the accent made legible against its background.
    EXPECT_EQ(palette.read().primary, palettes::legibleAccent(0xFF3380E6, 0xFF1D1D20));

    // A change of the accent on the portal recolours the palette.
    QDBusMessage change = QDBusMessage::createMethodCall(portalName, portalPath, settings, QStringLiteral("Change"));
    change << QStringLiteral("accent-color") << QString();
    QDBusConnection::sessionBus().call(change);
    ASSERT_TRUE(test::spinUntil([&] { return container.read(linuxAccentProvider) == std::optional<Argb>(0xFFFF0000); }));
    EXPECT_EQ(palette.read().primary, palettes::legibleAccent(0xFFFF0000, 0xFF1D1D20));
    // Another key of the appearance namespace leaves it alone.
    QDBusMessage scheme = QDBusMessage::createMethodCall(portalName, portalPath, settings, QStringLiteral("Change"));
    scheme << QStringLiteral("color-scheme") << QString();
    QDBusConnection::sessionBus().call(scheme);
    QCoreApplication::processEvents();
    EXPECT_EQ(container.read(linuxAccentProvider), std::optional<Argb>(0xFFFF0000));
}

TEST(InsidePortalSession, OlderPortalsAnswerThroughRead) {
    if (test::keyringRole() != test::KeyringRole::keyring) GTEST_SKIP();
    MockPortal portal({{QStringLiteral("Read"), oldAccentAnswer}});
    DBusPortalSettingsClient client;
    test::runTask(client.connect());
    try {
        test::runTask(client.readOne());
        FAIL() << "ReadOne answered on a portal without it";
    } catch (const PortalError& e) {
        EXPECT_TRUE(e.unknownMethod()) << e.what();
    }
    EXPECT_EQ(decodePortalAccent(test::runTask(client.read())), std::optional<quint32>(0xFF3380E6));

    ProviderContainer container{{isLinuxProvider.overrideWithValue(true)}};
    container.read(linuxAccentProvider);
    ASSERT_TRUE(test::spinUntil([&] { return container.read(linuxAccentProvider).has_value(); }));
    EXPECT_EQ(container.read(linuxAccentProvider), std::optional<Argb>(0xFF3380E6));
}

TEST(WithoutPortalBus, TheAccentStaysUnsetAndIsLogged) {
    if (test::keyringRole() != test::KeyringRole::none) GTEST_SKIP();
    test::LogCapture log;
    ProviderContainer container{{isLinuxProvider.overrideWithValue(true)}};
    EXPECT_EQ(container.read(linuxAccentProvider), std::nullopt);
    test::spinUntil([&] { return log.joined().contains(QStringLiteral("[LinuxAccent] No session bus: ")); },
                    std::chrono::seconds(30));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[LinuxAccent] No session bus: "))) << log.joined().toStdString();
    EXPECT_EQ(container.read(linuxAccentProvider), std::nullopt);
}

}  // namespace
}  // namespace tavro
