// The diagnostics screen in the whole application (its own start-up, log
// files, crash reporter and secret store) under Xvfb, in a private
// gnome-keyring, driven by the keyboard: Space on "Share logs" stores the
// choice in the keyring; "Copy diagnostics" puts the report on the X
// clipboard (read back with xclip); "Send logs now" fails while the relay is
// unreachable and shows the relay's code after Retry. The relay is a fake
// HTTP server on loopback. The run is a process of its own, inside
// dbus-run-session and xvfb-run.
#include "player/core/router/app_router.h"
#include "tests/fakes/fake_http_server.h"
#include "player/foundation/state/observed_value.h"
#include "player/presentation/app/visible_texts.h"
#include "player/presentation/app_entry.h"

#include "tests/support/event_wait.h"
#include "tests/support/keyring_session.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/ui_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

constexpr auto kDeadline = 60s;

TEST(DiagnosticsScreen, SharingCopyAndSendLogsInAKeyring) {
    if (auto missing = test::missingKeyringWindowTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("xclip")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "xclip is not installed";
    EXPECT_EQ(test::runWindowTestInKeyring(q("InsideDiagnostics"), QSize(1280, 900), 280s), 0);
}

// The same screen in a build without a relay service (as default builds
// are): "Send logs now" says why nothing can be sent and opens no dialog.
TEST(DiagnosticsScreen, WithoutARelayServiceSendingLogsSaysSo) {
    if (auto missing = test::missingKeyringWindowTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runWindowTestInKeyring(q("InsideDiagnosticsWithoutRelay"), QSize(1280, 900), 280s), 0);
}

// What a program prints, while this process keeps serving its window (and
// its clipboard).
QString output(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, 20s);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class InsideDiagnostics : public ::testing::Test {
protected:
    // Whether the run names a relay service (a fake one on loopback).
    virtual bool withRelay() const { return true; }
    void SetUp() override {
        if (!test::insideKeyringWindowRun())
            GTEST_SKIP() << "runs inside the session DiagnosticsScreen starts";
        // As the executable starts: every line logged, then the application.
        AppEntry::installLogSink();
        QCoreApplication::setOrganizationName(q("tavro"));
        QCoreApplication::setApplicationName(q("tavro_player"));
        QCoreApplication::setApplicationVersion(q("3.1.4"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        app = AppEntry::createApplication(argc, argv);

        keyring = std::make_unique<test::PrivateKeyring>();
        if (auto failure = keyring->start()) FAIL() << failure->toStdString();
        if (withRelay()) {
            ASSERT_TRUE(relay.start());
            relay.on("POST", "/player-logs", test::FakeResponse::json({{"code", "DX7-42QP"}}));
            qputenv("TAVRO_RELAY_ORIGIN", relay.origin().toUtf8());
        } else {
            qunsetenv("TAVRO_RELAY_ORIGIN");
        }
        qputenv("TAVRO_START_LOCATION", "/settings/diagnostics");
        ASSERT_TRUE(test::runDevtool({q("put-account"), qEnvironmentVariable("XDG_DATA_HOME") + q("/tavro/tavro_player")}));

        engine = std::make_unique<QQmlApplicationEngine>();
        ASSERT_TRUE(AppEntry::load(*engine));
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
        ASSERT_TRUE(window);
        ASSERT_TRUE(test::spinUntil([&] { return window->isExposed(); }, kDeadline));
        window->requestActivate();
        ASSERT_TRUE(test::spinUntil([&] { return window->isActive(); }, kDeadline));
        ASSERT_TRUE(waitShown(q("diagnostics-screen"))) << describe();
    }
    void TearDown() override {
        if (window) AppEntry::takeDownViews(window);
        engine.reset();
    }

    QQuickItem* shown(const QString& name) const { return shownUnder(window->contentItem(), name); }
    static QQuickItem* shownUnder(QQuickItem* item, const QString& name) {
        if (!item || !item->isVisible()) return nullptr;
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = shownUnder(child, name)) return found;
        return nullptr;
    }
    bool waitShown(const QString& name) const {
        return test::spinUntil([&] { return shown(name) != nullptr; }, kDeadline);
    }
    bool focusIn(const QString& name) const {
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == name) return true;
        return false;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(window, key, modifiers);
        settle();
    }
    // Tab until the focus is inside `name`, as a user watching the ring.
    bool tabTo(const QString& name, int most = 40) const {
        for (int i = 0; i < most; ++i) {
            if (focusIn(name)) return true;
            key(Qt::Key_Tab);
        }
        return focusIn(name);
    }
    bool showsText(const QString& text) const {
        const auto texts = collectVisibleTexts(window);
        return std::any_of(texts.begin(), texts.end(), [&](const VisibleText& t) { return t.text == text; });
    }
    std::string describe() const {
        QStringList texts;
        for (const VisibleText& text : collectVisibleTexts(window)) texts << text.text;
        return (q("showing: ") + texts.join(q(" | "))).toStdString();
    }
    void shoot(const QString& name) const {
        settle(400);
        const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR", QDir::tempPath()) + q("/ui-captures/diagnostics");
        QDir().mkpath(dir);
        const QString png = dir + u'/' + name + q(".png");
        ASSERT_TRUE(writeScreenshot(window, png)) << name.toStdString();
        EXPECT_FALSE(test::isBlank(QImage(png))) << name.toStdString();
    }
    static void settle(int ms = 50) { test::turnEventLoop(std::chrono::milliseconds(ms)); }

    int argc = 1;
    char name[20] = "diagnostics_ui_test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<test::PrivateKeyring> keyring;
    test::FakeHttpServer relay;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

TEST_F(InsideDiagnostics, ShareLogsCopyTheReportAndSendLogs) {
    // The stored choice has loaded once the row can act.
    ASSERT_TRUE(waitShown(q("diagnostics-send-logs"))) << describe();
    shoot(q("diagnostics-loaded"));

    ASSERT_TRUE(tabTo(q("diagnostics-logs"))) << describe();
    key(Qt::Key_Space);
    EXPECT_TRUE(test::spinUntil(
        [&] {
            return output(q("secret-tool"), {q("lookup"), q("server"), q("Tavro Player"), q("user"), q("diagnostics.logs")})
                       .trimmed() == q("true");
        },
        kDeadline));

    ASSERT_TRUE(tabTo(q("copy-diagnostics"))) << describe();
    key(Qt::Key_Space);
    const QString report = output(q("xclip"), {q("-o"), q("-sel"), q("c")});
    EXPECT_TRUE(report.startsWith(q("Tavro Player 3.1.4\n"))) << report.toStdString();
    EXPECT_TRUE(report.split(u'\n').contains(q("Peers: 0"))) << report.toStdString();

    // The relay is away: the failure's text, then Retry once it is back.
    const quint16 port = relay.port();
    relay.stop();
    ASSERT_TRUE(tabTo(q("diagnostics-send-logs"))) << describe();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitShown(q("diagnostics-send-logs-confirm"))) << describe();
    ASSERT_TRUE(test::spinUntil([&] { return focusIn(q("diagnostics-send-logs-confirm")); }, kDeadline)) << describe();
    key(Qt::Key_Return);
    const QString unreachable = q("Could not reach the relay. Check the connection and try again.");
    ASSERT_TRUE(test::spinUntil([&] { return showsText(unreachable); }, kDeadline)) << describe();
    shoot(q("send-logs-failed"));

    ASSERT_TRUE(relay.start(QHostAddress::LocalHost, port));
    ASSERT_TRUE(test::spinUntil([&] { return focusIn(q("diagnostics-report-retry")); }, kDeadline)) << describe();
    key(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return showsText(q("DX7-42QP")); }, kDeadline)) << describe();
    shoot(q("send-logs-sent"));
}

class InsideDiagnosticsWithoutRelay : public InsideDiagnostics {
protected:
    bool withRelay() const override { return false; }
};

TEST_F(InsideDiagnosticsWithoutRelay, SendingLogsSaysWhyNot) {
    ASSERT_TRUE(waitShown(q("diagnostics-send-logs"))) << describe();
    const QString why = q("This build has no relay service, so logs can't be sent from here.");
    ASSERT_TRUE(test::spinUntil([&] { return showsText(why); }, kDeadline)) << describe();
    EXPECT_FALSE(showsText(q("Uploads recent logs and gives you a code to share"))) << describe();
    shoot(q("send-logs-without-relay"));
    // The row takes no action: no dialog opens.
    QQuickItem* row = shown(q("diagnostics-send-logs"));
    ASSERT_TRUE(row);
    QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    settle(300);
    EXPECT_FALSE(shown(q("diagnostics-send-logs-confirm"))) << describe();
}

}  // namespace
}  // namespace tavro
