/*
 * Reruns this program under dbus-run-session with a marker in its environment, by which the inner
 * process knows that it has its own bus.
 */
#include "tests/support/private_bus.h"

#include "tests/support/self_run.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

namespace tavro::test {

namespace {
const char* kRole = "TAVRO_PRIVATE_BUS";
}

std::optional<QString> missingPrivateBus() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        return QStringLiteral("dbus-run-session is not installed, so no private session bus can run here");
    return std::nullopt;
}

// An unset variable, or any value other than exactly "1", counts as not being on the private bus.
bool onPrivateBus() { return qEnvironmentVariable(kRole) == QLatin1String("1"); }

int runOnPrivateBus(const QString& suite) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QStringLiteral("1"));
    return runSelf(suite, env, {QStringLiteral("dbus-run-session"), QStringLiteral("--")});
}

}  // namespace tavro::test
