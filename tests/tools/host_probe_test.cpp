// The Linux host from outside: tavro_host_probe on a private X server with
// openbox, driven by JSON lines, xdotool and xprop.
#include "tests/fakes/fake_http_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/xvfb_session.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

// Runs the host probe as a child process and checks its behaviour from outside. The outer test
// checks for the needed programs and starts the HostProbeInside tests on a private X server; those
// skip themselves anywhere else. Each inner test builds a Probe, sends requests as JSON lines and
// waits for the line that answers them, then looks for the effect in window properties, screen
// grabs, the written settings or the requests a fake feed received. Waits consume the probe's
// output in order, so a line passed over by one wait is not offered to the next.
QString q(const char* text) { return QString::fromUtf8(text); }

TEST(HostProbe, UnderXvfb) {
    if (auto missing = missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    // Checked up front because the inner tests do not notice a program that fails to start:
    // Probe::run would give empty text, and a check that some text is absent would then pass.
    for (const char* tool : {"openbox", "xdotool", "xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(q(tool)).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << tool << " is not installed";
    EXPECT_EQ(runUnderXvfb(q("HostProbeInside")), 0);
}

// The probe with its window managed by openbox, which draws no decorations
// around it (a window manager that leaves the title bar to the
// application); lines in, lines out.
class Probe {
public:
    explicit Probe(const QStringList& args, const QMap<QString, QString>& env = {}) {
        wm_.start(q("openbox"), {q("--config-file"), undecoratedOpenbox()});
        wm_.waitForStarted();
        // waitForStarted only tells that the process runs, not that it manages the display yet;
        // the pause gives it time before the probe opens its window.
        QThread::msleep(500);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A temporary settings folder keeps the user's own settings out of the test. Entries of
        // `env` are inserted afterwards, so they win over this one and over inherited variables.
        environment.insert(q("XDG_CONFIG_HOME"), config_.path());
        for (auto it = env.begin(); it != env.end(); ++it) environment.insert(it.key(), it.value());
        process_.setProcessEnvironment(environment);
        process_.start(QString::fromUtf8(qgetenv("TAVRO_BINARY_DIR")) + q("/bin/tavro_host_probe"), args);
        process_.waitForStarted();
        // Without a ready line within the default 15 seconds the window id stays empty, which is
        // what the tests assert on before going further.
        if (const auto ready = waitForLine([](const QJsonObject& o) { return o.contains(q("ready")); })) {
            ready_ = *ready;
            window_ = ready->value(q("window")).toString();
        }
    }
    ~Probe() {
        // The end of its input is the probe's signal to finish; it is killed only if it has not
        // done so in five seconds. The window manager stops last, so it is still there while the
        // probe closes its window.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        wm_.terminate();
        wm_.waitForFinished(3000);
    }
    const QString& window() const { return window_; }
    const QJsonObject& ready() const { return ready_; }
    QString config() const { return config_.path(); }

    void send(const QJsonObject& request) {
        // Compact JSON holds no line breaks, so the added newline marks the end of one request.
        // The wait pushes the bytes out now, as no event loop may be running to do it.
        process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        process_.waitForBytesWritten(2000);
    }
    // The first line (since the last one taken) that `match` accepts.
    template <typename Match>
    std::optional<QJsonObject> waitForLine(Match match, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        // The time limit covers the whole wait, however many lines arrive. Complete lines are
        // drained first; text that is not a JSON object reaches `match` as an empty object. The
        // read waits at most 100 ms a turn, so that this process's own Qt events are also handled.
        while (t.elapsed() < ms) {
            while (process_.canReadLine()) {
                const QJsonObject line = QJsonDocument::fromJson(process_.readLine()).object();
                seen_.push_back(line);
                if (match(line)) return line;
            }
            process_.waitForReadyRead(100);
            QCoreApplication::processEvents();
        }
        return std::nullopt;
    }
    std::optional<QJsonObject> answer(const char* method) {
        // Matched by method name alone, without the channel, so two requests for the same method
        // must be answered one after the other. Calls the probe prints before the answer are
        // consumed here.
        return waitForLine([method](const QJsonObject& o) {
            return o.contains(q("answer")) && o.value(q("method")).toString() == q(method);
        });
    }
    // Openbox's own configuration with every window undecorated; its path.
    QString undecoratedOpenbox() {
        QFile defaults(q("/etc/xdg/openbox/rc.xml"));
        if (!defaults.open(QIODevice::ReadOnly)) return {};
        QString config = QString::fromUtf8(defaults.readAll());
        // The rule goes in right behind the opening tag and the rest of the configuration is kept.
        // The file is closed on return, before openbox is started with its path.
        config.replace(q("<applications>"),
                       q("<applications><application class=\"*\"><decor>no</decor></application>"));
        QFile file(wmConfig_.filePath(q("rc.xml")));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(config.toUtf8());
        return file.fileName();
    }
    static QString run(const char* program, const QStringList& args) {
        QProcess p;
        p.start(q(program), args);
        // Blocks for up to ten seconds. Only standard output is returned, so a failed program and
        // one that printed nothing look the same.
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

private:
    // Both folders are declared before the processes and so are destroyed after them.
    QTemporaryDir config_;
    QTemporaryDir wmConfig_;
    QProcess wm_;
    QProcess process_;
    QString window_;
    QJsonObject ready_;
    std::vector<QJsonObject> seen_;
};

QJsonObject request(const char* channel, const char* method, const QJsonValue& args = {}) {
    // "args" is present in every request, as null when the caller gives none.
    return {{q("channel"), q(channel)}, {q("method"), q(method)}, {q("args"), args}};
}

TEST(HostProbeInside, TitleBarShortcutsUpdatesAndTheCloudStore) {
    if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    FakeHttpServer feed;
    ASSERT_TRUE(feed.start());
    feed.on("GET", "/feed.json", FakeResponse::text(R"({"releases": []})"));
    // The feed has to be listening by now, since its port becomes part of the address the probe
    // gets at start.
    Probe probe({q("--fake-cloud")}, {{q("TAVRO_UPDATE_FEED"), q("http://127.0.0.1:%1/feed.json").arg(feed.port())}});
    ASSERT_FALSE(probe.window().isEmpty()) << "the probe did not start";
    // The later key press names no window and goes to the one with the focus, so this waits until
    // the probe's window is active.
    Probe::run("xdotool", {q("windowactivate"), q("--sync"), probe.window()});

    // A double click in the title band that App reports in time maximizes;
    // a report without a fresh double click does nothing.
    const QString geometry = Probe::run("xdotool", {q("getwindowgeometry"), q("--shell"), probe.window()});
    // The tool prints lines such as "X=40" and "Y=30": the text behind "X=" is cut at the next
    // line break, giving 40.
    const int x = geometry.section(q("X="), 1).section(u'\n', 0, 0).toInt();
    const int y = geometry.section(q("Y="), 1).section(u'\n', 0, 0).toInt();
    probe.send(request("player/window_chrome", "titleBarPointerDown"));
    ASSERT_TRUE(probe.answer("titleBarPointerDown"));
    // Something that must not happen cannot be waited for, so an unwanted maximize gets 300 ms to
    // show.
    QThread::msleep(300);
    EXPECT_FALSE(Probe::run("xprop", {q("-id"), probe.window(), q("_NET_WM_STATE")}).contains(q("MAXIMIZED")));
    Probe::run("xdotool", {q("mousemove"), QString::number(x + 200), QString::number(y + 10), q("click"),
                           q("--repeat"), q("2"), q("--delay"), q("80"), q("1")});
    // Sent straight after the two clicks, 80 ms apart, while the double click is still fresh. The
    // answer is awaited before the "maximized" call, the order in which the lines must come.
    probe.send(request("player/window_chrome", "titleBarPointerDown"));
    ASSERT_TRUE(probe.answer("titleBarPointerDown"));
    ASSERT_TRUE(probe.waitForLine([](const QJsonObject& o) { return o.value(q("call")).toString() == q("maximized"); }));
    // The host has asked the window manager; the state lands when the
    // manager has acted on it, later on a busy machine.
    EXPECT_TRUE(spinUntil([&] {
        return Probe::run("xprop", {q("-id"), probe.window(), q("_NET_WM_STATE")}).contains(q("MAXIMIZED_VERT"));
    })) << Probe::run("xprop", {q("-id"), probe.window(), q("_NET_WM_STATE")}).toStdString();
    EXPECT_TRUE(Probe::run("xprop", {q("-id"), probe.window(), q("_GTK_THEME_VARIANT")}).contains(q("\"dark\"")));

    // The Go menu's shortcut sends its place to App.
    Probe::run("xdotool", {q("key"), q("ctrl+alt+l")});
    const auto navigate = probe.waitForLine([](const QJsonObject& o) { return o.value(q("call")).toString() == q("navigate"); });
    ASSERT_TRUE(navigate);
    EXPECT_EQ(navigate->value(q("args")).toString(), q("/downloads"));

    // A track that checks: written to host.conf, and the feed is asked.
    probe.send(request("player/updater", "setTrack", q("dev")));
    ASSERT_TRUE(probe.answer("setTrack"));
    ASSERT_TRUE(spinUntil([&] { return !feed.requests().isEmpty(); }));
    QFile conf(probe.config() + q("/tavro/host.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("TavroUpdateTrack=dev"));

    // The cloud store over the in-process database.
    probe.send(request("tavro/cloudkit", "save",
                       QJsonObject{{q("slotId"), q("desk")}, {q("deviceName"), q("Desk")}, {q("platform"), q("linux")},
                                   {q("bytes"), QJsonObject{{q("$bytes"), q("H4sI")}}}}));
    EXPECT_EQ(probe.answer("save")->value(q("answer")).toString(), q("success"));
    // Three fetches: without a token the saved record is listed, with the token from that answer
    // nothing is new, and a token the store never gave out yields an error code instead of an
    // empty list.
    probe.send(request("tavro/cloudkit", "fetchChanges"));
    const auto listed = probe.answer("fetchChanges");
    ASSERT_TRUE(listed);
    const QJsonObject value = listed->value(q("value")).toObject();
    EXPECT_EQ(value.value(q("records")).toArray().first().toObject().value(q("slotId")).toString(), q("desk"));
    EXPECT_FALSE(value.value(q("records")).toArray().first().toObject().value(q("tag")).toString().isEmpty());
    probe.send(request("tavro/cloudkit", "fetchChanges", QJsonObject{{q("token"), value.value(q("token"))}}));
    EXPECT_TRUE(probe.answer("fetchChanges")->value(q("value")).toObject().value(q("records")).toArray().isEmpty());
    probe.send(request("tavro/cloudkit", "fetchChanges", QJsonObject{{q("token"), q("%%")}}));
    EXPECT_EQ(probe.answer("fetchChanges")->value(q("code")).toString(), q("changeTokenExpired"));
}

TEST(HostProbeInside, WithoutAFeedOrCloudTheProductAnswersAsWithoutThem) {
    if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    Probe probe({});
    ASSERT_FALSE(probe.window().isEmpty()) << "the probe did not start";
    probe.send(request("player/updater", "getTrack"));
    // The two channels differ here: the updater has no handler at all, while the cloud store does
    // answer, with an error code.
    EXPECT_EQ(probe.answer("getTrack")->value(q("answer")).toString(), q("noHandler"));
    probe.send(request("tavro/cloudkit", "save",
                       QJsonObject{{q("slotId"), q("desk")}, {q("deviceName"), q("Desk")}, {q("platform"), q("linux")},
                                   {q("bytes"), QJsonObject{{q("$bytes"), q("H4sI")}}}}));
    EXPECT_EQ(probe.answer("save")->value(q("code")).toString(), q("unavailable"));
}

// The video surface with the real engine: an engine playing a generated
// clip, attached to the probe's view, draws into that child window; detached,
// it lets the view go (the window goes with the last holder).
TEST(HostProbeInside, TheEngineDrawsIntoTheViewAndLetsItGo) {
    if (!insideXvfb()) GTEST_SKIP() << "runs under Xvfb only";
    Probe probe({q("--engine")});
    ASSERT_FALSE(probe.window().isEmpty()) << "the probe did not start";
    // A missing or non-numeric value also reads as 0, so the check below covers both an absent
    // handle and a zero one.
    const double handle = probe.ready().value(q("engine")).toDouble();
    ASSERT_NE(handle, 0.0) << "the engine did not start";
    const WId wid = probe.ready().value(q("wid")).toString().toULongLong();
    ASSERT_NE(wid, 0u);
    const auto grab = [wid] { return QGuiApplication::primaryScreen()->grabWindow(wid).toImage(); };
    // The baseline for the later check: at most two colours now, more than eight once a picture is
    // there.
    ASSERT_LE(distinctColours(grab()), 2) << "the view starts black";

    const QJsonObject engine{{q("handle"), handle}};
    QJsonObject attach = engine;
    attach.insert(q("viewId"), probe.ready().value(q("view")));
    probe.send(request("lumaplane/surface", "attach", attach));
    const auto attached = probe.answer("attach");
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->value(q("answer")).toString(), q("success")) << attached->value(q("message")).toString().toStdString();
    probe.send(request("lumaplane/surface", "awaitVideoOutput", engine));
    const auto output = probe.answer("awaitVideoOutput");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->value(q("value")).toObject(), (QJsonObject{{q("started"), true}, {q("failed"), false}}))
        << QJsonDocument(*output).toJson(QJsonDocument::Compact).toStdString();
    QImage drawn;
    // The reported start of the output may come before the picture is on the screen, so the window
    // is grabbed repeatedly. The last grab is kept and saved even when the check fails.
    EXPECT_TRUE(spinUntil([&] {
        drawn = grab();
        return distinctColours(drawn) > 8;
    })) << "the view stays black";
    const QString shots = qEnvironmentVariable("TAVRO_BINARY_DIR", q(".")) + q("/screenshots");
    QDir().mkpath(shots);
    drawn.save(shots + q("/host_probe_surface.png"));

    probe.send(request("lumaplane/surface", "detach", engine));
    const auto detached = probe.answer("detach");
    ASSERT_TRUE(detached) << "detach did not answer";
    EXPECT_EQ(detached->value(q("answer")).toString(), q("success"));
    // Meant for the probe itself, so it has no channel or method and is confirmed by "dropped"
    // instead of an answer. It follows the detach, so that a window still present afterwards means
    // the engine kept its hold.
    probe.send(QJsonObject{{q("probe"), q("dropView")}});
    ASSERT_TRUE(probe.waitForLine([](const QJsonObject& o) { return o.contains(q("dropped")); }));
    EXPECT_TRUE(spinUntil([&] {
        return !Probe::run("xwininfo", {q("-id"), QString::number(wid)}).contains(q("Window id"));
    })) << "the view's window outlives its holder";
}

}  // namespace
}  // namespace tavro::test
