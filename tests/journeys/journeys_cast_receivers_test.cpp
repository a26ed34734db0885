// The journey of one cast from start to end on each of two real renderers,
// gmediarender ("Kitchen") and Rygel's playbin renderer ("Study"), each in a
// network namespace of its own (tests/support/renderer_netns.sh):
// - the bar floating over the home page scrolled to its end leaves its last
//   row clear;
// - the renderer freezes: the bar shrinks to the lost pill; it thaws, and
//   Reconnect brings the full bar back with the last row clear at once;
// - frozen again, a second film played meanwhile plays here; Reconnect
//   brings the first back there and pauses the second here, never two at
//   once;
// - a second film played while the first is cast replaces it there, and the
//   player shows the cast placeholder alone;
// - the film runs out on the renderer: the bar says it is ready to play
//   there again and stays at the end, a skip then is told in the cast's
//   words that nothing plays there (and is not sent), and Play plays it
//   again with the bar following;
// - the renderer was told what each film is, as it is served: Matroska for
//   the .mkv, MP4 for the .mp4, in the DIDL-Lite item it was handed;
// - with no avahi daemon to reach, the picker lists the renderer and says
//   that finding Chromecasts needs the daemon.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

bool insideRendererNamespace() { return qEnvironmentVariable("TAVRO_RENDERER_NETNS") == u"inside"; }

// The journey inside a namespace with the renderer `program` runs (as
// renderer_netns.sh names it).
int runWithRenderer(const char* program) {
    qputenv("TAVRO_RENDERER_PROGRAM", program);
    const int status = runSelfInNamespace(q("renderer_netns.sh"), q("Journeys.CastReceiverInTheRenderersNetwork"), 470s);
    qunsetenv("TAVRO_RENDERER_PROGRAM");
    return status;
}

TEST(Journeys, CastReceiverGmediarender) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingNamespaceTools({"gmediarender"})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runWithRenderer("gmediarender"), 0);
}

TEST(Journeys, CastReceiverRygel) {
    if (insideRendererNamespace()) GTEST_SKIP() << "the run inside the namespace";
    if (auto missing = missingNamespaceTools({"rygel"})) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runWithRenderer("rygel"), 0);
}

TEST(Journeys, CastReceiverInTheRenderersNetwork) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "runs inside the renderer's namespace (Journeys.CastReceiver*)";
    EXPECT_EQ(runJourney(q("JourneyCastReceiver"), {}, 460s), 0);
}

class JourneyCastReceiver : public Journey {};

QString rendererName() { return qEnvironmentVariable("TAVRO_RENDERER_NAME", q("Kitchen")); }
bool isRygel() { return rendererName() == u"Study"; }

QString rendererLog() {
    QFile file(qEnvironmentVariable("TAVRO_RENDERER_LOG"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// The protocolInfo of the resource in the last DIDL-Lite item whose title
// starts with `title` that SetAVTransportURI handed the renderer, as its log records the
// metadata it was given (gmediarender: "AVTransportURIMetaData: <DIDL-Lite
// ...>"; Rygel among its debug lines, escaped or not); none when the log
// holds no such item.
std::optional<QString> protocolInfoSentFor(const QString& title) {
    QString log = rendererLog();
    for (const auto& [escaped, plain] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
        log.replace(QLatin1String(escaped), QLatin1String(plain));
    static const QRegularExpression item(QStringLiteral("<DIDL-Lite.*?</DIDL-Lite>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression res(QStringLiteral("<res [^>]*protocolInfo=\"([^\"]*)\""));
    std::optional<QString> found;
    for (auto it = item.globalMatch(log); it.hasNext();) {
        const QString didl = it.next().captured(0);
        if (!didl.contains(QStringLiteral("<dc:title>") + title)) continue;
        if (const auto m = res.match(didl); m.hasMatch()) found = m.captured(1);
    }
    return found;
}

// The renderer stops where it is (SIGSTOP) and goes on (SIGCONT).
bool signalRenderer(int signal) {
    const pid_t pid = pid_t(qEnvironmentVariableIntValue("TAVRO_RENDERER_PID"));
    return pid > 0 && ::kill(pid, signal) == 0;
}

// The posters of the home page's last row, and whether each ends above the
// floating bar (none shown: false).
bool lastRowClearsTheBar(const Observation& seen, QString* why) {
    const CapturedText* bar = seen.item(q("cast-mini-controller"));
    if (!bar) {
        *why = q("no cast bar");
        return false;
    }
    std::vector<const CapturedText*> cards;
    for (const CapturedText& item : seen.items) {
        const QString& name = item.objectName;
        if (!name.startsWith(u"source-poster-") || name.endsWith(u"-play") || name.endsWith(u"-unwatched")) continue;
        if (item.rect.height() <= 0) continue;
        cards.push_back(&item);
    }
    if (cards.empty()) {
        *why = q("no posters");
        return false;
    }
    int lastBottom = 0;
    for (const CapturedText* card : cards) lastBottom = std::max(lastBottom, card->rect.bottom());
    if (lastBottom >= bar->rect.top()) {
        *why = QStringLiteral("the last row ends at %1, the bar starts at %2").arg(lastBottom).arg(bar->rect.top());
        return false;
    }
    return true;
}

// Scrolls the page down until its last poster stands still: its end.
std::optional<Observation> scrollToTheEnd(JourneyApp& app) {
    std::optional<int> lastBottom;
    int still = 0;
    return app.waitFor(q("the page at its end"), [&](const Observation& o) {
        int bottom = 0;
        for (const CapturedText& item : o.items)
            if (item.objectName.startsWith(u"source-poster-")) bottom = std::max(bottom, item.rect.bottom());
        if (bottom == 0) return false;
        still = lastBottom == bottom ? still + 1 : 0;
        lastBottom = bottom;
        if (still >= 2) return true;
        app.scroll(12);
        return false;
    }, 60s);
}

// Opens a title from the lowest of its posters on the page (the home page at
// its end also holds the rows above, scrolled away, with posters of the
// same names): a click on the upper part of the poster around its lowest
// title, since the poster's middle holds the play button.
bool openTitleFromTheLastRow(JourneyApp& app, const QString& title) {
    const auto upperPart = [&](const Observation& o) -> std::optional<QRect> {
        const CapturedText* label = nullptr;
        for (const CapturedText& t : o.texts)
            if (t.text == title && t.path.contains(u"source-poster-") && (!label || t.rect.bottom() > label->rect.bottom()))
                label = &t;
        if (!label) return std::nullopt;
        for (const CapturedText& item : o.items) {
            if (!item.objectName.startsWith(u"source-poster-") || item.path + u'/' + item.objectName != label->path) continue;
            return QRect(item.rect.x(), item.rect.y(), item.rect.width(), item.rect.height() / 3);
        }
        return std::nullopt;
    };
    if (!app.pointAndClick(q("the poster of ") + title + q(" in the last row"), upperPart)) return false;
    return app.waitForItem(q("detail-play")).has_value();
}

// The player's cast placeholder, with no loading view drawn over it.
bool placeholderAlone(const Observation& o) {
    return o.item(q("cast-placeholder")) && !o.item(q("player-loading")) &&
           !o.shows(q("Checking file compatibility..."));
}

bool barCasting(const Observation& o, const QString& title) {
    const CapturedText* bar = o.item(q("cast-mini-controller"));
    return bar && o.item(q("cast-bar-play-pause")) && o.shows(q("Casting to ") + rendererName()) && showsPart(o, title);
}

TEST_F(JourneyCastReceiver, ASecondFilmTheEndAndTheBarsRoom) {
    if (!insideRendererNamespace()) GTEST_SKIP() << "needs the renderer's namespace";
    const QString renderer = rendererName();
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    // Bravo Film is the same clip in MP4.
    const QString bravo = library.filePath(q("Films/Bravo Film (2021)/Bravo Film (2021)"));
    const QString mp4 = MediaFixtures::make(q("library.mp4"), {q("-i"), MediaFixtures::libraryClip(), q("-map"), q("0:v"),
                                                                q("-map"), q("0:a"), q("-c"), q("copy")});
    ASSERT_TRUE(QFile::remove(bravo + q(".mkv")) && QFile::copy(mp4, bravo + q(".mp4")));
    JourneyApp app(isRygel() ? q("cast-rygel") : q("cast-gmediarender"));
    // No avahi daemon can be reached: the system bus is not there.
    const QString noBus = q("unix:path=") + QDir(library.path()).filePath(q("no-system-bus"));
    if (auto failure = app.start({{q("DBUS_SYSTEM_BUS_ADDRESS"), noBus}})) FAIL() << failure->toStdString();

    // Alpha Film is cast from the player's button; the player steps aside.
    ASSERT_TRUE(playAlphaFilmAndOpenCastPicker(app, library.path()));
    const auto listed = app.waitFor(q("the renderer in the picker, and why no Chromecast is"), [&](const Observation& o) {
        return o.item(q("cast-group-dlna")) && o.shows(renderer) && o.item(q("cast-picker-notice")) &&
               o.shows(q("Finding Chromecast devices needs the avahi daemon (avahi-daemon) running on this computer. "
                         "DLNA devices are found without it."));
    }, 40s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(listed);
    app.keep(*listed, q("picker-without-avahi"));
    app.click(*listed->text(renderer));
    ASSERT_TRUE(app.waitFor(q("the bar casting Alpha Film"), [&](const Observation& o) { return barCasting(o, kAlphaFilm); },
                            60s));
    ASSERT_TRUE(app.clickItem(q("cast-placeholder-back"), 30s));
    ASSERT_TRUE(app.waitForItem(q("detail-play"), 30s));

    // The home page scrolled to its end: its last row ends above the bar.
    ASSERT_TRUE(app.clickItem(q("sidebar-row-home")));
    ASSERT_TRUE(app.waitFor(q("the home page's rows"),
                            [](const Observation& o) { return o.item(q("home-list")) && o.shows(q("Recently Added Movies")); }));
    auto end = scrollToTheEnd(app);
    ASSERT_TRUE(end);
    QString why;
    EXPECT_TRUE(lastRowClearsTheBar(*end, &why)) << why.toStdString();
    app.keep(*end, q("home-end"));

    // The renderer freezes: the bar shrinks to the lost pill. It thaws, and
    // Reconnect brings the full bar back; the last row is clear of it at
    // once, with no scroll.
    ASSERT_TRUE(signalRenderer(SIGSTOP));
    const auto lost = app.waitFor(q("the lost pill"), [&](const Observation& o) {
        return o.item(q("cast-stale-reconnect")) && o.shows(q("Lost connection to ") + renderer);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(signalRenderer(SIGCONT));
    ASSERT_TRUE(lost);
    app.keep(*lost, q("lost-pill"));
    app.click(*lost->item(q("cast-stale-reconnect")));
    const auto grown = app.waitFor(q("the full bar again, the last row clear of it"), [&](const Observation& o) {
        return barCasting(o, kAlphaFilm) && o.item(q("cast-bar-scrubber")) && lastRowClearsTheBar(o, &why);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(grown) << "the bar grew back over the last row: " << why.toStdString();
    app.keep(*grown, q("grown-back"));

    // Frozen again: Bravo Film played meanwhile plays here. Reconnect brings
    // Alpha Film back there, and Bravo Film stops moving here.
    ASSERT_TRUE(signalRenderer(SIGSTOP));
    ASSERT_TRUE(app.waitFor(q("the lost pill again"), [&](const Observation& o) {
        return o.item(q("cast-stale-reconnect")) != nullptr;
    }, 60s));
    ASSERT_TRUE(openTitleFromTheLastRow(app, kBravoFilm));
    ASSERT_TRUE(playFromPage(app)) << app.log().right(3000).toStdString();
    ASSERT_TRUE(signalRenderer(SIGCONT));
    ASSERT_TRUE(app.clickItem(q("cast-stale-reconnect"), 30s));
    ASSERT_TRUE(app.waitFor(q("Alpha Film cast again"), [&](const Observation& o) { return barCasting(o, kAlphaFilm); },
                            60s));
    std::optional<int> here;
    int still = 0;
    const auto one = app.waitFor(q("Bravo Film standing still here"), [&](const Observation& o) {
        if (!barCasting(o, kAlphaFilm)) return false;
        const auto now = playerPosition(o);
        if (!now) return o.item(q("cast-placeholder")) != nullptr;
        still = here == now ? still + 1 : 0;
        here = now;
        return still >= 4;
    }, 40s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(one) << "two films play at once";
    app.keep(*one, q("one-film-at-once"));
    ASSERT_TRUE(app.clickItem(q("chrome-back"), 20s) || app.clickItem(q("cast-placeholder-back"), 20s));
    ASSERT_TRUE(app.waitForItem(q("detail-play"), 30s));

    // Bravo Film played while Alpha Film is cast goes to the same renderer
    // (from where it stood here, when the player asks).
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const auto asked = app.waitFor(q("the resume question or the cast"), [&](const Observation& o) {
        return o.item(q("resume-resume")) || o.item(q("cast-placeholder"));
    }, 30s);
    ASSERT_TRUE(asked);
    if (const CapturedText* resume = asked->item(q("resume-resume"))) app.click(*resume);
    const auto second = app.waitFor(q("Bravo Film cast in Alpha Film's place"), [&](const Observation& o) {
        return o.settled && barCasting(o, kBravoFilm) && o.shows(q("Playing on ") + renderer) &&
               !showsPart(o, kAlphaFilm) && placeholderAlone(o);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(second) << app.log().right(3000).toStdString();
    app.keep(*second, q("second-film"));
    std::optional<int> first;
    ASSERT_TRUE(app.waitFor(q("the second film's position to move on"), [&](const Observation& o) {
        const auto now = castBarPosition(o);
        if (now && !first) first = now;
        return now && first && *now > *first;
    }, 60s));
    // Two skips ahead bring the end nearer.
    for (int skip = 1; skip <= 2; ++skip) {
        ASSERT_TRUE(app.clickItem(q("cast-bar-forward")));
        const int after = *first + 10 * skip;
        ASSERT_TRUE(app.waitFor(q("the skip ahead on the renderer"), [&](const Observation& o) {
            const auto now = castBarPosition(o);
            return now && *now >= after;
        }, 20s));
    }
    // Each announced as what it is.
    for (const auto& [title, mime] : {std::pair{kAlphaFilm, "video/x-matroska"}, std::pair{kBravoFilm, "video/mp4"}}) {
        const std::optional<QString> info = protocolInfoSentFor(title);
        ASSERT_TRUE(info) << title.toStdString() << ": " << rendererLog().right(3000).toStdString();
        EXPECT_TRUE(info->startsWith(q("http-get:*:") + QLatin1String(mime) + u':')) << title.toStdString() << ": " << info->toStdString();
    }

    // The film runs out on the renderer: ready to play there again, at its end.
    const QString ready = q("Ready to play on ") + renderer;
    const auto ended = app.waitFor(q("the film's end on the renderer"), [&](const Observation& o) {
        const auto at = castBarPosition(o);
        return o.shows(ready) && o.item(q("cast-bar-play-pause")) && !o.shows(q("Casting to ") + renderer) &&
               placeholderAlone(o) && at && *at >= 50;
    }, 120s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(ended);
    app.keep(*ended, q("ended"));

    // A skip ahead now is told in the cast's words that nothing plays
    // there, never with a fault code, and the renderer is not sent it: one
    // that still holds the ended film (gmediarender) would run it to a
    // second end, taken for the end of the Play below.
    ASSERT_TRUE(app.clickItem(q("cast-bar-forward")));
    const auto skipped = app.waitFor(q("the skip's answer"), [&](const Observation& o) {
        return o.shows(q("Nothing is currently playing on that device.")) && o.shows(ready);
    }, 20s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(skipped);
    for (const CapturedText& t : skipped->texts) {
        EXPECT_FALSE(t.text.contains(q("UPnP")) || t.text.contains(q("Exception")) || t.text.contains(q("SOAP")))
            << t.text.toStdString();
    }
    app.keep(*skipped, q("skip-after-end"));
    // gmediarender logs a Seek's target as "00:01:00", its own clock as "0:01:00".
    if (!isRygel())
        EXPECT_FALSE(rendererLog().contains(q("RelativeTimePosition: 00:01:"))) << "a Seek past the end reached the renderer";

    // Play plays it again there, and the bar follows it.
    ASSERT_TRUE(app.clickItem(q("cast-bar-play-pause")));
    std::optional<int> again;
    const auto replayed = app.waitFor(q("the film playing again"), [&](const Observation& o) {
        const auto now = castBarPosition(o);
        if (!barCasting(o, kBravoFilm) || !now) return false;
        if (!again) again = now;
        return *now < 50 && *now >= *again + 3;
    }, 60s);
    ASSERT_TRUE(replayed) << (signalRenderer(0) ? "" : "the renderer's process is gone\n")
                          << app.log().right(3000).toStdString() << rendererLog().right(3000).toStdString();
    app.keep(*replayed, q("played-again"));

    ASSERT_TRUE(app.clickItem(q("cast-bar-stop")));
    ASSERT_TRUE(app.clickItem(q("cast-stop-confirm-stop"), 20s));
    ASSERT_TRUE(app.waitFor(q("the cast bar to go"), [](const Observation& o) {
        return !o.item(q("cast-mini-controller")) && !o.item(q("cast-stop-confirm"));
    }, 40s));
    app.finish({kBravoFilm});
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
}

}  // namespace
}  // namespace tavro::test
