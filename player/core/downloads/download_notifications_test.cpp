// Download notices against a notification server object of the test's own,
// on a private session bus (dbus-run-session): the calls cross the bus from
// a second connection, as they would to a desktop's server.
#include "player/core/downloads/download_notifications.h"

#include "player/l10n/localizations.h"

#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/private_bus.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// What reached the server in one Notify call; the icon and the actions are not kept.
struct NotifyCall {
    QString application;
    quint32 replaces = 0;
    QString summary;
    QString body;
    QString category;
    qint32 timeout = 0;
};

// Stands in for the desktop's server: the class info gives it the interface name the service
// calls, and its slots become the bus methods. It records calls in their order of arrival.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<NotifyCall> calls;
    bool markup = false;  // the server reads a body as markup
public Q_SLOTS:
    uint Notify(const QString& application, uint replaces, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints, int timeout) {
        calls.push_back({application, replaces, summary, body, hints.value(QStringLiteral("category")).toString(),
                         timeout});
        // The call is already recorded, so the first new notice gets 101 and the second 102. A
        // replacing call gets its own id back, which keeps an item on one id through all its
        // notices.
        return replaces != 0 ? replaces : uint(100 + calls.size());
    }
    // The service keeps the first answer, so a test must set markup before it posts a notice.
    QStringList GetCapabilities() {
        return markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")} : QStringList{QStringLiteral("body")};
    }
};

// Serves `fake` as the desktop's notification server, from a second
// connection to the bus, while it lives.
struct ServedOnBus {
    explicit ServedOnBus(FakeNotificationServer& fake)
        : server(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("server"))) {
        // The object is registered before the name, so that nobody can find the name without the
        // object behind it. A step that fails skips the rest and leaves ok false, which the tests
        // assert.
        ok = server.isConnected() &&
             server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                   QDBusConnection::ExportAllSlots) &&
             server.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // Undone in the reverse order. The fake must outlive this object, so the tests declare it
    // first.
    ~ServedOnBus() {
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }
    QDBusConnection server;
    bool ok = false;
};

DownloadTask task(const QString& id, const QString& status) {
    DownloadTask t;
    t.id = id;
    t.itemId = id;
    t.title = QStringLiteral("Heat");
    t.status = status;
    return t;
}

DownloadTask episode(const QString& id, const QString& status) {
    DownloadTask t = task(id, status);
    t.mediaType = QStringLiteral("episode");
    t.title = QStringLiteral("Pilot");
    t.showTitle = QStringLiteral("Harbour Lights");
    t.seasonNumber = 1;
    t.episodeNumber = 5;
    return t;
}

// Overwrites the status, so callers may pass an empty one. The error is stored encoded, in the
// form that noticeFor reads back through failure().
DownloadTask failed(DownloadTask t, const QString& message) {
    t.status = download_status::failed;
    t.error = DownloadFailure{DownloadFailureCode::unknown, std::nullopt, message}.encode();
    return t;
}

TEST(DownloadNotices, TextsNameTheItemAndTheFailure) {
    using N = DownloadNotificationService::Notice;
    EXPECT_EQ(DownloadNotificationService::noticeFor(task(QStringLiteral("a"), download_status::completed)),
              (N{QStringLiteral("Download finished"), QStringLiteral("Heat")}));
    // Season 1 and episode 5 appear as S01E05 between the show's title and the episode's.
    EXPECT_EQ(DownloadNotificationService::noticeFor(episode(QStringLiteral("b"), download_status::completed)),
              (N{QStringLiteral("Download finished"), QStringLiteral("Harbour Lights · S01E05 · Pilot")}));
    EXPECT_EQ(DownloadNotificationService::noticeFor(failed(task(QStringLiteral("a"), {}), QStringLiteral("Disk full"))),
              (N{QStringLiteral("Download failed"), QStringLiteral("Heat\nDisk full")}));
    // An episode without its show's title is named by its own.
    DownloadTask bare = episode(QStringLiteral("c"), download_status::completed);
    bare.showTitle.reset();
    EXPECT_EQ(DownloadNotificationService::noticeFor(bare).body, QStringLiteral("Pilot"));
}

// In an ordinary run the DownloadNoticesOnBus tests skip themselves; this test runs them on a
// private bus and takes a zero result as their success.
TEST(DownloadNotices, OnAPrivateBus) {
    if (auto missing = test::missingPrivateBus()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runOnPrivateBus(QStringLiteral("DownloadNoticesOnBus")), 0);
}

TEST(DownloadNoticesOnBus, FinishedAndFailedReplacingTheItemsLastNotice) {
    if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    FakeNotificationServer fake;
    ServedOnBus served(fake);
    ASSERT_TRUE(served.ok);

    DownloadNotificationService notices;
    const QString a = QStringLiteral("a"), b = QStringLiteral("b");
    // Progress on the way, then the end; the same end published again and a
    // cancelled or paused task post nothing.
    for (const DownloadTask& t : {task(a, download_status::queued), task(a, download_status::downloading),
                                  task(a, download_status::completed), task(a, download_status::completed),
                                  episode(b, download_status::downloading), task(QStringLiteral("c"), download_status::cancelled),
                                  task(QStringLiteral("d"), download_status::paused)})
        notices.taskChanged(t);
    // Of the seven updates only the first completed one of "a" counts.
    ASSERT_TRUE(test::spinUntil([&] { return fake.calls.size() == 1; }));
    // The episode fails, is retried, fails again and then finishes: each
    // notice replaces its previous one.
    notices.taskChanged(failed(episode(b, {}), QStringLiteral("Disk full")));
    // Without this step the second failure would repeat the remembered status and post nothing.
    notices.taskChanged(episode(b, download_status::downloading));
    notices.taskChanged(failed(episode(b, {}), QStringLiteral("Gone away")));
    notices.taskChanged(episode(b, download_status::downloading));
    notices.taskChanged(episode(b, download_status::completed));
    // The first notice and three for the episode: two failures and the finish.
    ASSERT_TRUE(test::spinUntil([&] { return fake.calls.size() == 4; }));
    // The condition is never true, so this waits out the whole 200 ms and gives a surplus call
    // time to arrive before the count is checked again.
    test::spinUntil([] { return false; }, 200ms);
    ASSERT_EQ(fake.calls.size(), 4u);

    struct Expected {
        quint32 replaces;
        const char* summary;
        const char* body;
        const char* category;
    };
    // The episode's first notice is the second call and gets id 102. Both later ones must name
    // 102, and the first notice of each item names 0.
    const Expected expected[] = {
        {0, "Download finished", "Heat", "transfer.complete"},
        {0, "Download failed", "Harbour Lights · S01E05 · Pilot\nDisk full", "transfer.error"},
        {102, "Download failed", "Harbour Lights · S01E05 · Pilot\nGone away", "transfer.error"},
        {102, "Download finished", "Harbour Lights · S01E05 · Pilot", "transfer.complete"},
    };
    for (std::size_t i = 0; i < fake.calls.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the start is compared, as the title depends on the build channel.
        EXPECT_TRUE(fake.calls[i].application.startsWith(QStringLiteral("Tavro Player")));
        EXPECT_EQ(fake.calls[i].replaces, expected[i].replaces);
        EXPECT_EQ(fake.calls[i].summary, QString::fromUtf8(expected[i].summary));
        EXPECT_EQ(fake.calls[i].body, QString::fromUtf8(expected[i].body));
        EXPECT_EQ(fake.calls[i].category, QString::fromUtf8(expected[i].category));
        EXPECT_EQ(fake.calls[i].timeout, -1);
    }
}

// A server that reads a notice's body as markup gets the title escaped: it
// shows as written, and the picture it names is not fetched. The summary is
// never markup.
TEST(DownloadNoticesOnBus, AServerThatReadsMarkupGetsTheTitleEscaped) {
    if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    FakeNotificationServer fake;
    // Set before the service exists, since it asks for the capabilities with its first notice.
    fake.markup = true;
    ServedOnBus served(fake);
    ASSERT_TRUE(served.ok);
    DownloadNotificationService notices;
    DownloadTask marked = task(QStringLiteral("a"), download_status::completed);
    marked.title = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><b>Heat</b> & Co");
    notices.taskChanged(marked);
    notices.taskChanged(failed(task(QStringLiteral("b"), {}), QStringLiteral("<i>Disk</i> full")));
    ASSERT_TRUE(test::spinUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls[0].summary, QStringLiteral("Download finished"));
    // Angle brackets, quotes and the ampersand are all replaced, so the title is shown as text.
    EXPECT_EQ(fake.calls[0].body,
              QStringLiteral("&lt;img src=&quot;http://127.0.0.1:9/x.png&quot;&gt;&lt;b&gt;Heat&lt;/b&gt; &amp; Co"));
    // The failure's own text is escaped as well, and the line break between title and reason
    // survives.
    EXPECT_EQ(fake.calls[1].body, QStringLiteral("Heat\n&lt;i&gt;Disk&lt;/i&gt; full"));
}

// A notice waiting behind another is worded when it is sent, in the language
// chosen by then.
TEST(DownloadNoticesOnBus, AWaitingNoticeIsWordedInTheLanguageOfItsSending) {
    if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    FakeNotificationServer fake;
    ServedOnBus served(fake);
    ASSERT_TRUE(served.ok);
    // Fixes the starting language, so that the first expectation does not depend on the machine.
    setChosenAppLocale(Locale::parse(u"en"));
    DownloadNotificationService notices;
    notices.taskChanged(task(QStringLiteral("a"), download_status::completed));
    notices.taskChanged(failed(task(QStringLiteral("b"), {}), QStringLiteral("Disk full")));
    // The event loop has not run since the two updates. The first notice is already worded and
    // waits for the capabilities, while the second is still in the queue, so only the second comes
    // out in Portuguese.
    setChosenAppLocale(Locale::parse(u"pt_BR"));
    ASSERT_TRUE(test::spinUntil([&] { return fake.calls.size() == 2; }));
    EXPECT_EQ(fake.calls[0].summary, QStringLiteral("Download finished"));
    EXPECT_EQ(fake.calls[1].summary, QStringLiteral("Falha no download"));
    // The choice is global and would otherwise carry over into later tests.
    setChosenAppLocale(std::nullopt);
}

TEST(DownloadNoticesOnBus, WithoutAServerOneLogLineAndNothingElse) {
    if (!test::onPrivateBus()) GTEST_SKIP() << "runs on a private bus only";
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // On such a bus the first call would start a real server, and the missing one could not be
    // tested.
    if (bus->activatableServiceNames().value().contains(QStringLiteral("org.freedesktop.Notifications")))
        TAVRO_SKIP_MISSING_TOOL() << "this machine's session bus starts a notification server on demand";
    ASSERT_FALSE(bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")));
    test::LogCapture log;
    {
        // The inner scope destroys the service before the log is compared.
        DownloadNotificationService notices;
        notices.taskChanged(task(QStringLiteral("a"), download_status::completed));
        // This one finds no server either, but the first has already set the flag that keeps the
        // line from being repeated.
        notices.taskChanged(failed(task(QStringLiteral("b"), {}), QStringLiteral("Disk full")));
        ASSERT_TRUE(test::spinUntil([&] { return !log.lines().isEmpty(); }));
        // Gives the second notice time to fail, so that a repeated line would be caught.
        test::spinUntil([] { return false; }, 300ms);
    }
    // The whole log is compared, so the unanswered capabilities call must not have logged anything
    // either.
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral(
                               "[DownloadNotifications] No notification server on the session bus; download notices "
                               "are not shown")}))
        << log.joined().toStdString();
}

}  // namespace
}  // namespace tavro

#include "download_notifications_test.moc"
