// The splash and the start-up error screens as a user sees them: the
// report button in each of its states, reached and pressed from the keyboard.
#include "player/core/crash_reporting/crash_reporter.h"
#include "player/foundation/async/completer.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/app/startup_gate.h"

#include "tests/support/qt_printers.h"
#include "tests/support/view_screenshot.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// Each test gets a fixture of its own, and so a fresh engine with no context property left from
// another test. The engine is a member, so it outlives the screens the test bodies create.
class StartupScreens : public testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        registerAppQmlTypes();
        AppTexts::install(engine);
    }

    // The error screen over `report` (none: no button).
    std::unique_ptr<test::ViewShot> errorScreen(bool alreadyRunning, StartupReportController* report) {
        // The property must be set before the screen is created, since the QML below binds
        // `report` to this name. The engine does not own the controller: the caller keeps it alive
        // as long as the screen.
        engine.rootContext()->setContextProperty(QStringLiteral("shownReport"), report);
        const QByteArray qml = QByteArray("import QtQuick\nStartupErrorApp {\n width: 900; height: 600\n") +
                               "alreadyRunning: " + (alreadyRunning ? "true" : "false") +
                               "\n details: \"BoxException: store is locked\"\n report: shownReport\n}";
        return std::make_unique<test::ViewShot>(engine, qml, QSize(900, 600));
    }

    // A missing item gives a null string, so a comparison with the expected text fails with a
    // readable message instead of crashing the test.
    static QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

    QQmlEngine engine;
};

TEST_F(StartupScreens, SplashShowsTheIndicatorOnly) {
    test::ViewShot shot(engine, "import QtQuick\nStartupSplash { width: 900; height: 600 }", QSize(900, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    EXPECT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("startup-splash")) != nullptr; }));
    // The two points sampled below are the window's centre and a spot ten pixels up and left of
    // it. Two black pixels add up to 0, so one lit pixel is enough.
    const QImage image = shot.grab(QStringLiteral("startup_splash"));
    // The spinning indicator is drawn on the dark ground.
    EXPECT_GT(image.pixelColor(450, 300).lightness() + image.pixelColor(440, 290).lightness(), 0);
}

TEST_F(StartupScreens, AlreadyRunningHasNoReportButton) {
    auto shot = errorScreen(true, nullptr);
    ASSERT_TRUE(shot->root()) << shot->errors().toStdString();
    EXPECT_EQ(textOf(shot->shown(QStringLiteral("startup-error-title"))), QStringLiteral("Tavro Player is already running"));
    EXPECT_EQ(textOf(shot->shown(QStringLiteral("startup-error-message"))),
              QStringLiteral("Another window of Tavro Player is already open on this computer. Quit it, then reopen this one."));
    EXPECT_EQ(textOf(shot->shown(QStringLiteral("startup-error-details"))), QStringLiteral("BoxException: store is locked"));
    EXPECT_EQ(shot->shown(QStringLiteral("startup-report-button")), nullptr);
    EXPECT_TRUE(test::notBlank(shot->grab(QStringLiteral("startup_already_running"))));
}

// A data folder that refuses writes is named, and is not taken for another
// window; there is nothing to report.
TEST_F(StartupScreens, AnUnwritableDataFolderIsNamed) {
    engine.rootContext()->setContextProperty(QStringLiteral("shownReport"), nullptr);
    // The QML is written out here because `errorScreen` has no parameter for the folder.
    test::ViewShot shot(engine,
                        "import QtQuick\nStartupErrorApp {\n width: 900; height: 600\n alreadyRunning: false\n"
                        " unwritableFolder: \"/home/ana/.local/share/tavro\"\n"
                        " details: \"Cannot create lock file: Permission denied\"\n}",
                        QSize(900, 600));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    EXPECT_EQ(shot.root()->objectName(), QStringLiteral("startup-error-unwritable"));
    EXPECT_EQ(textOf(shot.shown(QStringLiteral("startup-error-title"))), QStringLiteral("Tavro Player can't save its data"));
    EXPECT_EQ(textOf(shot.shown(QStringLiteral("startup-error-message"))),
              QStringLiteral("Tavro Player keeps its data in /home/ana/.local/share/tavro, and it is not allowed to "
                             "write there. Make that folder writable for your user, then reopen Tavro Player."));
    EXPECT_EQ(shot.shown(QStringLiteral("startup-report-button")), nullptr);
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("startup_store_unwritable"))));
}

// Sending the report from the keyboard: Tab reaches the button, Enter or
// Space presses it; a failed send offers another try, a sent one is final.
TEST_F(StartupScreens, ReportButtonFollowsTheSend) {
    // One way the send can end, with the key that starts it and what the button then shows. Each
    // key is tried with one outcome only.
    struct Case {
        const char* name;
        bool sendSucceeds;
        Qt::Key key;
        const char* afterLabel;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"startup_error_report_sent", true, Qt::Key_Return, "Report sent", false},
        {"startup_error_report_failed", false, Qt::Key_Space, "Couldn't send. Try again", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the send open until the test completes it, so the "Sending report" state can be
        // observed for as long as needed. Each case needs a new one, as a completed one would let
        // the next send straight through.
        auto pending = std::make_shared<Completer>();
        int sends = 0;
        // The callback refers to `sends` and `c` by reference. Both are declared before the
        // controller and so outlive it, and the screen, created after the controller, is destroyed
        // before it.
        StartupReportController report([&, pending](bool manual) -> QCoro::Task<bool> {
            ++sends;
            EXPECT_TRUE(manual);
            co_await pending->future();
            co_return c.sendSucceeds;
        });
        auto shot = errorScreen(false, &report);
        ASSERT_TRUE(shot->root()) << shot->errors().toStdString();
        EXPECT_EQ(textOf(shot->shown(QStringLiteral("startup-error-title"))), QStringLiteral("Tavro Player couldn't start"));
        QQuickItem* button = shot->shown(QStringLiteral("startup-report-button"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(textOf(button), QStringLiteral("Send report"));
        EXPECT_TRUE(test::notBlank(shot->grab(QStringLiteral("startup_error_report_idle"))));

        // An item has active focus only in an active window, so without this the wait after Tab
        // could time out.
        shot->window()->requestActivate();
        // Focus is cleared first so that it is the Tab press that brings it to the button, not a
        // focus the screen gave it on its own.
        button->setFocus(false);
        QTest::keyClick(shot->window(), Qt::Key_Tab);
        ASSERT_TRUE(shot->settle([&] { return button->hasActiveFocus(); })) << "Tab does not reach the button";
        QTest::keyClick(shot->window(), c.key);
        EXPECT_TRUE(shot->settle([&] { return textOf(button) == QStringLiteral("Sending report"); }));
        // While a send is in flight the button takes no presses, which keeps a second report from
        // starting.
        EXPECT_FALSE(button->isEnabled());
        // Lets the callback go on to its result. In the first case it returns true and the button
        // stays disabled on "Report sent"; in the second it returns false and the button is
        // enabled again for another try.
        pending->complete();
        EXPECT_TRUE(shot->settle([&] { return textOf(button) == QString::fromUtf8(c.afterLabel); }));
        EXPECT_EQ(button->isEnabled(), c.enabledAfter);
        // One key press makes one send, and a failure does not retry by itself.
        EXPECT_EQ(sends, 1);
        EXPECT_TRUE(test::notBlank(shot->grab(QString::fromUtf8(c.name))));
    }
}

// The application's component loads while start-up runs: the gate shows the
// application only once it has loaded, and the outcome it was given first
// stands whatever comes while it waits.
TEST_F(StartupScreens, ReadyWaitsForTheApplicationToLoad) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Application.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { objectName: \"application\" }\n");
    // Closed before the component is created, so the whole text is on disk when the engine reads
    // it.
    file.close();

    StartupGate gate;
    // The gate is the component's parent and deletes it, so the raw pointer needs no cleanup here.
    auto* application = new QQmlComponent(&engine, QUrl::fromLocalFile(file.fileName()), QQmlComponent::Asynchronous, &gate);
    gate.setApplication(application);
    // The test depends on this: had the component loaded already, the gate would go to Ready at
    // once and the waiting would go untested.
    ASSERT_TRUE(application->isLoading());
    // Counting starts after the application is set, so only changes caused by the calls below are
    // counted.
    int changes = 0;
    QObject::connect(&gate, &StartupGate::phaseChanged, [&] { ++changes; });

    gate.showReady();
    EXPECT_EQ(gate.phase(), StartupGate::Phase::Splash);
    // Ready has been asked for but is not shown yet, so the phase is still Splash. A failure
    // arriving in this gap must neither replace the pending outcome nor end the splash.
    gate.showFailed(QStringLiteral("came later"), nullptr);
    EXPECT_EQ(gate.phase(), StartupGate::Phase::Splash);
    // Loading finishes through the event loop, which this wait keeps running; it gives up with
    // false after its default timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.phase() != StartupGate::Phase::Splash; }));
    EXPECT_EQ(gate.phase(), StartupGate::Phase::Ready);
    EXPECT_TRUE(application->isReady()) << application->errorString().toStdString();
    // A single change means the gate went from Splash straight to Ready, with no failed phase in
    // between. The empty error text below shows that the late failure's message was dropped too.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(gate.errorText().isEmpty());
}

// Without a component still loading, Ready shows at once.
TEST_F(StartupScreens, ReadyShowsAtOnceWithNothingLoading) {
    // No application is set on this gate, so it has nothing to wait for.
    StartupGate gate;
    gate.showReady();
    EXPECT_EQ(gate.phase(), StartupGate::Phase::Ready);
    // The first outcome also stands once it is shown, not only while it is pending.
    gate.showAlreadyRunning(QStringLiteral("came later"));
    EXPECT_EQ(gate.phase(), StartupGate::Phase::Ready);
}

}  // namespace
