/*
 * Runs python3-dbusmock as a child process that owns the portal's name on the session bus, and
 * drives it over D-Bus. The constructor waits for the name before it adds the test's methods, and
 * the destructor waits until the name is gone again. The strings at the end are python bodies for
 * those methods.
 */
#include "tests/support/mock_portal.h"

#include "tests/support/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tavro::test {

const QString MockPortal::name = QStringLiteral("org.freedesktop.portal.Desktop");
const QString MockPortal::path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString MockPortal::settings = QStringLiteral("org.freedesktop.portal.Settings");

std::optional<QString> missingMockPortal() {
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    // A python that cannot start fails the wait; one without the module exits with a code other
    // than 0.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return QStringLiteral("python3-dbusmock is not installed");
    return std::nullopt;
}

MockPortal::MockPortal(const std::vector<std::pair<QString, QString>>& methods) {
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"), name, path, settings});
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // AddMethod calls are addressed to this name, so they have to come after its registration.
    spinUntil([&] { return bus->isServiceRegistered(name).value(); }, std::chrono::seconds(30));
    for (const auto& [method, code] : methods) {
        QDBusMessage add =
            QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
        // AddMethod's order: interface, method, input signature, output signature, body.
        add << settings << method << QStringLiteral("ss") << QStringLiteral("v") << code;
        QDBusConnection::sessionBus().call(add);
    }
}

MockPortal::~MockPortal() {
    process_.terminate();
    process_.waitForFinished(10000);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A mock started next would otherwise take the old registration for its own and send its
    // methods too early.
    spinUntil([&] { return !bus->isServiceRegistered(name).value(); }, std::chrono::seconds(10));
}

void MockPortal::call(const QString& method, const QString& key) {
    QDBusMessage message = QDBusMessage::createMethodCall(name, path, settings, method);
    // The two strings match the "ss" signature; a body sees the key as args[0] and the empty
    // string as args[1].
    message << key << QString();
    QDBusConnection::sessionBus().call(message);
}

namespace mock_portal {
const QString accentAnswer = QStringLiteral("ret = dbus.Struct((0.2, 0.5, 0.9), signature='ddd', variant_level=1)");
const QString oldAccentAnswer = QStringLiteral("ret = dbus.Struct((0.2, 0.5, 0.9), signature='ddd', variant_level=2)");
const QString changeAccentToRed = QStringLiteral(
    "self.EmitSignal('org.freedesktop.portal.Settings', 'SettingChanged', 'ssv', "
    "['org.freedesktop.appearance', args[0], dbus.Struct((1.0, 0.0, 0.0), signature='ddd', variant_level=1)]); "
    "ret = dbus.String('done', variant_level=1)");
}  // namespace mock_portal

}  // namespace tavro::test
