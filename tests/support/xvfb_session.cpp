/*
 * Starts the test program again under a private X server and lets the inner run recognise itself.
 * The outer run puts the marker variable into the environment, wraps the command in xvfb-run and
 * passes both to runSelf; the inner run sees the marker through insideXvfb().
 */
#include "tests/support/xvfb_session.h"

#include "tests/support/self_run.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <set>

namespace tavro::test {

namespace {
const char* kMarker = "TAVRO_TEST_INSIDE_XVFB";
}

std::optional<QString> missingXvfb() {
    for (const char* tool : {"xvfb-run", "Xvfb", "xauth"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed, so no X server can run here");
    return std::nullopt;
}

bool insideXvfb() { return qEnvironmentVariable(kMarker) == QLatin1String("1"); }

QStringList xvfbRunWrapper(const QSize& screen) {
    // The text after -s stays one argument, which xvfb-run hands on to Xvfb: 1280 by 800 gives
    // "-screen 0 1280x800x24 -nolisten tcp". With -a a free display number is looked for, so
    // parallel runs don't clash.
    return {QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
            QStringLiteral("-screen 0 %1x%2x24 -nolisten tcp").arg(screen.width()).arg(screen.height())};
}

void useXvfbEnvironment(QProcessEnvironment& env) {
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QString bus = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
    if (env.value(bus).isEmpty()) env.insert(bus, QStringLiteral("unix:path=/nonexistent/tavro-test-no-session-bus"));
}

int runUnderXvfb(const QString& suite) {
    // Removed with its contents on return, so it has to outlive the runSelf call.
    QTemporaryDir runtime;
    auto env = QProcessEnvironment::systemEnvironment();
    useXvfbEnvironment(env);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return runSelf(suite, env, xvfbRunWrapper(), std::chrono::seconds(240));
}

int distinctColours(const QImage& image, int step) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

}  // namespace tavro::test
