// The journey of casting to receivers that only pass for Chromecasts, found
// over mDNS in a network namespace of their own (tests/support/avahi_netns.sh):
// "Lounge" takes the connection and then says nothing, "Den" answers with
// what is not TLS, "Study" announces a frame over the cap right after the
// handshake. The library's cast button opens the picker:
// - Lounge: the bar says it connects (its spinner stepping, the window's CPU
//   written to the log of the run); Cancel ends the receiver's connection at
//   once and tells of no failure; picked again and left alone, the connect
//   gives up at its limit and says so in the app's words;
// - Den: the toast says it answered in a way the app does not understand,
//   with nothing of the TLS library's wording; Study: the same, rather than
//   blaming the network.
#include "tests/fakes/hostile_receiver.h"
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"
#include "tests/support/event_wait.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

bool insideAvahiNamespace() { return qEnvironmentVariable("TAVRO_AVAHI_NETNS") == u"inside"; }

TEST(Journeys, CastHostileReceivers) {
    if (insideAvahiNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingNamespaceTools({"dbus-daemon", "avahi-daemon", "avahi-publish"}))
        TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("avahi_netns.sh"), q("Journeys.CastHostileReceiversInTheirNetwork"), 295s), 0);
}

TEST(Journeys, CastHostileReceiversInTheirNetwork) {
    if (!insideAvahiNamespace()) GTEST_SKIP() << "runs inside the namespace (Journeys.CastHostileReceivers)";
    EXPECT_EQ(runJourney(q("JourneyCastHostile")), 0);
}

class JourneyCastHostile : public Journey {};

// User and system CPU seconds of a process so far.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Announces the receiver at `ip` and `port` as the Chromecast `name`.
struct Announced {
    QProcess address;
    QProcess service;
    bool start(const QString& ip, const QString& host, const QString& name, quint16 port) {
        address.start(q("avahi-publish"), {q("-a"), q("-R"), host, ip});
        service.start(q("avahi-publish"), {q("-s"), q("-H"), host, q("Chromecast-") + name, q("_googlecast._tcp"),
                                           QString::number(port), q("id=hostile-") + name, q("fn=") + name,
                                           q("md=Chromecast")});
        return address.waitForStarted() && service.waitForStarted();
    }
    ~Announced() {
        for (QProcess* p : {&service, &address}) {
            p->terminate();
            p->waitForFinished();
        }
    }
};

bool pickerLists(const Observation& o, const QString& name) { return o.item(q("cast-group-chromecast")) && o.shows(name); }

TEST_F(JourneyCastHostile, ASilentReceiverIsCancelledAndGivenUpOnAndGarbageIsToldInTheAppsWords) {
    if (!insideAvahiNamespace()) GTEST_SKIP() << "needs the namespace";
    HostileReceiver silent;
    HostileReceiver garbled;
    garbled.answer = HostileReceiver::notTls();
    // Each has an address of its own on the namespace's interface, outside
    // the private ranges (discovery leaves out receivers on this device's
    // own addresses).
    for (const char* ip : {"192.0.2.10/32", "192.0.2.11/32", "192.0.2.12/32"})
        ASSERT_EQ(QProcess::execute(q("ip"), {q("addr"), q("add"), q(ip), q("dev"), q("tavro1")}), 0);
    ASSERT_TRUE(silent.start(QHostAddress(q("192.0.2.10"))));
    ASSERT_TRUE(garbled.start(QHostAddress(q("192.0.2.11"))));
    HostileReceiver oversized;
    oversized.answer = HostileReceiver::oversizedFrame();
    ASSERT_TRUE(oversized.start(QHostAddress(q("192.0.2.12")), true)) << "openssl could not make a certificate";
    Announced lounge, den, study;
    ASSERT_TRUE(lounge.start(q("192.0.2.10"), q("lounge.local"), q("Lounge"), silent.port()));
    ASSERT_TRUE(den.start(q("192.0.2.11"), q("den.local"), q("Den"), garbled.port()));
    ASSERT_TRUE(study.start(q("192.0.2.12"), q("study.local"), q("Study"), oversized.port()));
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));

    JourneyApp app(q("cast-hostile"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    ASSERT_TRUE(waitForLibrary(app));

    const auto pick = [&](const QString& name) -> bool {
        if (!app.clickItem(q("cast-button"), 30s)) return false;
        const auto listed = app.waitFor(q("the picker listing ") + name, [&](const Observation& o) { return pickerLists(o, name); },
                                        40s);
        if (!listed) return false;
        app.click(*listed->text(name));
        return true;
    };

    // Lounge takes the connection and says nothing: the bar says it connects.
    ASSERT_TRUE(pick(q("Lounge")));
    const QString connecting = q("Connecting to Lounge\u2026");
    const auto waiting = app.waitFor(q("the bar connecting"), [&](const Observation& o) {
        return o.shows(connecting) && o.item(q("cast-bar-connecting-cancel"));
    }, 20s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(waiting);
    app.keep(*waiting, q("connecting"));
    EXPECT_EQ(silent.accepted, 1);
    // What the window costs while the spinner waits, for the run's log.
    const double before = cpuSeconds(app.pid());
    spinUntil([] { return false; }, 5s);
    std::fprintf(stderr, "cast-hostile: the window used %.0f %% of a core over 5 s of \"Connecting to\"\n",
                 (cpuSeconds(app.pid()) - before) / 5 * 100);

    // Cancel: the receiver's connection ends at once, and nothing tells of a failure.
    const auto bar = app.waitForItem(q("cast-bar-connecting-cancel"));
    ASSERT_TRUE(bar);
    app.click(*bar->item(q("cast-bar-connecting-cancel")));
    ASSERT_TRUE(spinUntil([&] { return silent.closed == 1; }, 5s)) << "the connection stayed open after Cancel";
    const auto cancelled = app.waitFor(q("the bar gone"), [&](const Observation& o) {
        return !o.item(q("cast-mini-controller"));
    }, 20s);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->textContaining(q("Casting failed")));

    // Picked again and left alone: given up on at the limit, in the app's words.
    ASSERT_TRUE(pick(q("Lounge")));
    const QString silentText = q("Casting failed: The device did not answer. Check that it is switched on and on the "
                                 "same network, then try again.");
    const auto gaveUp = app.waitFor(q("the toast of the silent receiver"), [&](const Observation& o) {
        return o.shows(silentText);
    }, 40s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(gaveUp);
    app.keep(*gaveUp, q("silent"));
    EXPECT_TRUE(spinUntil([&] { return silent.closed == 2; }, 5s));
    ASSERT_TRUE(app.waitFor(q("the toast gone"), [&](const Observation& o) { return !o.shows(silentText); }, 30s));

    // Den answers with what is not TLS: said in the app's words, nothing of
    // the TLS library's.
    ASSERT_TRUE(pick(q("Den")));
    const QString garbledText = q("Casting failed: The device answered in a way Tavro does not understand, so Tavro "
                                  "cannot cast to it.");
    const auto refused = app.waitFor(q("the toast of the receiver that is not TLS"), [&](const Observation& o) {
        return o.shows(garbledText);
    }, 30s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(refused);
    app.keep(*refused, q("garbled"));
    EXPECT_FALSE(refused->textContaining(q("SSL")));
    EXPECT_TRUE(spinUntil([&] { return garbled.closed == 1; }, 5s));
    ASSERT_TRUE(app.waitFor(q("that toast gone"), [&](const Observation& o) { return !o.shows(garbledText); }, 30s));
    // The same window with nothing moving (the library's files probed long
    // since), beside the figure of "Connecting to".
    const double still = cpuSeconds(app.pid());
    spinUntil([] { return false; }, 5s);
    std::fprintf(stderr, "cast-hostile: the window used %.0f %% of a core over 5 s with nothing moving\n",
                 (cpuSeconds(app.pid()) - still) / 5 * 100);

    // Study announces a frame over the cap: what it sent is the cause, not
    // the network.
    ASSERT_TRUE(pick(q("Study")));
    const auto oversize = app.waitFor(q("the toast of the receiver with a frame over the cap"), [&](const Observation& o) {
        return o.shows(garbledText);
    }, 30s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(oversize);
    app.keep(*oversize, q("oversized"));
    EXPECT_FALSE(oversize->textContaining(q("firewall")));
    EXPECT_TRUE(spinUntil([&] { return oversized.closed == 1; }, 5s));

    app.finish({kAlphaFilm});
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
}

}  // namespace
}  // namespace tavro::test
