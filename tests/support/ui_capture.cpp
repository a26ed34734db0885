/*
 * Runs the player on a virtual X display and gathers its screenshot, the texts shown, its output
 * and its exit code into a Capture. captureScreen steers the child through environment variables,
 * waits for it to end, and then loads the picture and the JSON written beside it, which
 * readCapturedTexts and capturedTextsFromJson turn into records. The image helpers at the end let
 * a test judge a picture without a reference image.
 */
#include "tests/support/ui_capture.h"

#include "tests/support/fault_lines.h"
#include "tests/support/xvfb_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace tavro::test {

// The first match wins when several texts share a name. The pointer leads into `texts`, so it must
// not outlive this Capture or a change to that list.
const CapturedText* Capture::find(const QString& objectName) const {
    for (const auto& t : texts) {
        if (t.objectName == objectName) return &t;
    }
    return nullptr;
}

const CapturedText* Capture::withText(const QString& text) const {
    for (const auto& t : texts) {
        if (t.text == text) return &t;
    }
    return nullptr;
}

// Yields one record per array element: a missing member or one of the wrong type becomes an empty
// string or 0, and nothing is reported.
std::vector<CapturedText> capturedTextsFromJson(const QJsonArray& array) {
    std::vector<CapturedText> out;
    for (const QJsonValue& value : array) {
        const QJsonObject o = value.toObject();
        out.push_back(CapturedText{o.value(QStringLiteral("text")).toString(),
                                   QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                                         o.value(QStringLiteral("width")).toInt(),
                                         o.value(QStringLiteral("height")).toInt()),
                                   o.value(QStringLiteral("objectName")).toString(),
                                   o.value(QStringLiteral("path")).toString()});
    }
    return out;
}

// A file that is absent, is not valid JSON or holds no array gives an empty list, the same as a
// screen without texts.
std::vector<CapturedText> readCapturedTexts(const QString& jsonPath) {
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return capturedTextsFromJson(QJsonDocument::fromJson(file.readAll()).array());
}

namespace {
// With TAVRO_BINARY_DIR set to "/build" the result is "/build/bin/<name>"; otherwise the program
// is looked for beside the running test.
QString binary(const char* name) {
    const QString binaries = qEnvironmentVariable("TAVRO_BINARY_DIR");
    return binaries.isEmpty() ? QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name)
                              : binaries + QStringLiteral("/bin/") + QLatin1String(name);
}
}  // namespace

QString storeRootIn(const QString& home) { return home + QStringLiteral("/.local/share/tavro/tavro_player"); }

// None covers a failed start, more than 60 seconds, a crash and a nonzero exit alike; a success
// that prints nothing is an empty string. Standard error is not part of the result.
std::optional<QString> runDevtool(const QStringList& args) {
    QProcess process;
    process.start(binary("tavro-devtool"), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

Capture captureScreen(const CaptureOptions& options) {
    Capture capture;
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) {
        capture.skipped = true;
        capture.skipReason = QStringLiteral("xvfb-run is not installed");
        return capture;
    }
    const QString player = binary("Tavro_Player");
    // Removed on return together with the picture and the default home, so everything the caller
    // needs is loaded into the Capture first. A home from the options lies outside it and stays.
    QTemporaryDir work;
    const QString home = options.home.isEmpty() ? work.filePath(QStringLiteral("home")) : options.home;
    QDir().mkpath(home);
    const QString runtime = work.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG rules want the runtime folder open to its owner alone, while mkpath leaves the mode
    // to the umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString png = work.filePath(QStringLiteral("shot.png"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    useXvfbEnvironment(env);
    // These take precedence over HOME; if inherited, they would lead the player to the real user's
    // folders instead of the test's home.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TAVRO_SCREENSHOT"), png);
    if (!options.location.isEmpty()) env.insert(QStringLiteral("TAVRO_START_LOCATION"), options.location);
    if (options.debugRoutes) env.insert(QStringLiteral("TAVRO_DEBUG_ROUTES"), QStringLiteral("1"));
    // Inserted last, so a caller's entry replaces any value set above, HOME included.
    for (auto it = options.env.begin(); it != options.env.end(); ++it) env.insert(it.key(), it.value());

    QProcess process;
    process.setProcessEnvironment(env);
    // Puts standard error into the same stream, so that the search for fault lines below sees it
    // too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // `-a` picks a free display number, which lets several captures run at once. `-s` passes the
    // screen on to the X server: 1280 by 720 becomes "-screen 0 1280x720x24".
    QStringList args{QStringLiteral("-a"), QStringLiteral("-s"),
                     QStringLiteral("-screen 0 %1x%2x24").arg(options.screen.width()).arg(options.screen.height()),
                     player};
    args += options.args;
    process.start(xvfbRun, args);
    if (!process.waitForStarted()) {
        capture.output = QStringLiteral("xvfb-run did not start");
        return capture;
    }
    if (!process.waitForFinished(options.timeoutMs)) {
        process.kill();
        // A run that timed out carries on from here: its output so far is still kept and searched,
        // and the exit code becomes -1 because a killed process did not exit normally.
        process.waitForFinished();
    }
    capture.output = QString::fromUtf8(process.readAll());
    // A picture taken over a failed binding or a handler of a gone object
    // is no proof of the screen; the test fails on such lines as a journey
    // does.
    const QStringList faults = faultOrLoopLines(capture.output);
    if (!faults.isEmpty())
        ADD_FAILURE() << "the application wrote fault lines:\n" << faults.join(u'\n').toStdString();
    capture.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // A null image when the player wrote no picture.
    capture.image = QImage(png);
    const QFileInfo info(png);
    // "shot.png" leads to "shot.texts.json" in the same folder.
    capture.texts = readCapturedTexts(info.dir().filePath(info.completeBaseName() + QStringLiteral(".texts.json")));
    if (!options.keepAs.isEmpty() && !capture.image.isNull()) capture.image.save(options.keepAs);
    return capture;
}

// Blank means at most two colours among the pixels sampled, every third one in both directions, so
// finer detail can go unnoticed. A null image counts as blank.
bool isBlank(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
            if (colours.size() > 2) return false;
        }
    }
    return true;
}

bool regionIsUniform(const QImage& image, const QRect& region) {
    const QRect r = region.intersected(image.rect());
    // A region wholly outside the picture has nothing to compare and counts as uniform; one partly
    // outside is judged by the part inside.
    if (r.isEmpty()) return true;
    const QRgb first = image.pixel(r.topLeft());
    // QRect's bottom() and right() are the last row and column inside it, hence `<=`.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

}  // namespace tavro::test
