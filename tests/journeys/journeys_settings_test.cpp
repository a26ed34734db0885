// Journeys through the settings: the dialog opened by Ctrl+, and every
// category reached by the keyboard alone, About among them, then the frosted
// material and another language chosen by the mouse; the lock of This device
// and its PIN by the keyboard; logs sent to a
// relay (a fake HTTP relay on loopback in this process) that first has no
// log endpoint, then, on Retry, gives a share code; a
// check from the host's menu finding a newer release on a release feed (a
// fake feed on loopback), which the update card then names.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "player/foundation/gzip/gzip.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, SendLogs) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneySendLogs")), 0);
}

TEST(Journeys, UpdateCard) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyUpdateCard")), 0);
}

TEST(Journeys, SettingsDialog) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneySettingsDialog")), 0);
}

class JourneySettingsDialog : public Journey {};
class JourneySendLogs : public Journey {};
class JourneyUpdateCard : public Journey {};

TEST_F(JourneySettingsDialog, CtrlCommaOpensItAndTheKeyboardReachesEveryCategory) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("settings-dialog"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // The host's menu shortcut opens the dialog over the shell, on Servers &
    // devices; pressed again, it opens no second one.
    app.key(q("ctrl+comma"));
    const auto opened = app.waitForItem(q("settings-root-connections"));
    ASSERT_TRUE(opened);
    app.keep(*opened, q("opened"));
    app.key(q("ctrl+comma"));
    const auto still = app.waitForItem(q("settings-dialog"));
    ASSERT_TRUE(still);
    EXPECT_EQ(std::count_if(still->items.begin(), still->items.end(),
                            [](const CapturedText& item) { return item.objectName == u"settings-dialog"; }),
              1)
        << "one dialog";

    // Every category by Tab and Enter or Space alone, About among them.
    const struct {
        const char* category;
        const char* key;
        const char* text;
    } steps[] = {
        {"about", "Return", "Version and updates."},
        {"backup", "space", "An encrypted backup of your servers and settings."},
        {"playback", "Return", "How titles play on this device."},
        {"appearance", "space", "The look of Tavro on this device."},
        {"diagnostics", "Return", "Connection details and logs for troubleshooting."},
        {"connections", "space", "TAVRO SERVERS"},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(app.tabTo(q("settings-category-") + q(step.category))) << step.category;
        app.key(q(step.key));
        const auto shown = app.waitForItem(q("settings-root-") + q(step.category));
        ASSERT_TRUE(shown) << step.category;
        ASSERT_TRUE(app.waitForText(q(step.text))) << step.category;
        if (q(step.category) == u"about") app.keep(*shown, q("about"));
    }

    // A larger subtitle size: the control's thumb moves under "L".
    ASSERT_TRUE(app.clickItem(q("settings-category-playback")));
    ASSERT_TRUE(app.clickItem(q("app-segmented-segment-2")));
    const auto larger = app.waitFor(q("the thumb under L"), [](const Observation& o) {
        const CapturedText* thumb = o.item(q("app-segmented-thumb"));
        const CapturedText* large = o.item(q("app-segmented-segment-2"));
        return thumb && large && large->rect.contains(thumb->rect.center());
    });
    ASSERT_TRUE(larger);
    app.keep(*larger, q("subtitle-size"));

    // The frosted material: every row's switch becomes the frosted look's,
    // drawn whole in the place a switch has in a row.
    ASSERT_TRUE(app.clickItem(q("settings-category-appearance")));
    ASSERT_TRUE(app.pointAndClick(q("the Frosted material"), [](const Observation& o) -> std::optional<QRect> {
        if (const CapturedText* frosted = o.text(q("Frosted"))) return frosted->rect;
        return std::nullopt;
    }));
    ASSERT_TRUE(app.clickItem(q("settings-category-playback")));
    const auto frosted = app.waitFor(q("the frosted switches drawn whole"), [](const Observation& o) {
        const CapturedText* track = o.item(q("app-switch-track"));
        return track && track->rect.size() == QSize(40, 24);
    });
    ASSERT_TRUE(frosted);
    app.keep(*frosted, q("frosted"));
    EXPECT_TRUE(frosted->shows(q("How titles play on this device.")));

    // Brazilian Portuguese: the dialog's own texts change at once.
    ASSERT_TRUE(app.clickItem(q("settings-category-appearance")));
    ASSERT_TRUE(app.clickItem(q("language-row")));
    ASSERT_TRUE(app.clickItem(q("language-option-pt-BR")));
    const auto portuguese = app.waitForText(q("Reprodução"));
    ASSERT_TRUE(portuguese);
    app.keep(*portuguese, q("portuguese"));
    EXPECT_TRUE(portuguese->shows(q("Sobre")));

    // Escape on a root page closes the dialog; the library is there again.
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the dialog closed"), [](const Observation& o) { return !o.item(q("settings-dialog")); }));
    app.finish({kAlphaFilm});
}

// The lock of "This device" from the dialog's Servers & devices pane, by the
// keyboard once its sheet is open: the sheet starts on the current choice
// and the arrows move between them, Enter chooses; the PIN dialog takes
// typed digits, Backspace, Tab and Enter with its focus shown, Escape closes
// it alone (and it opens empty again); no "Lock" tip stays up over them.
TEST_F(JourneySettingsDialog, TheLockSheetAndItsPinTakeTheKeyboard) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("settings-lock"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));
    app.key(q("ctrl+comma"));
    ASSERT_TRUE(app.waitForItem(q("settings-root-connections")));
    const auto card = app.reveal(q("connections-server-"));
    ASSERT_TRUE(card);
    ASSERT_TRUE(app.pointAndClick(q("the This device card"), [](const Observation& o) -> std::optional<QRect> {
        if (const CapturedText* item = o.itemStartingWith(q("connections-server-"))) return item->rect;
        return std::nullopt;
    }));
    const auto pinDots = [](const Observation& o) {
        for (const auto& t : o.texts)
            if (t.objectName == u"pin-pad-dots") return t.text.trimmed();
        return QString();
    };
    // The lock icon is pointed at (its tip shows) and clicked.
    const auto openSheet = [&] {
        return app.pointAndClick(q("the lock of This device"), [](const Observation& o) -> std::optional<QRect> {
            if (const CapturedText* item = o.itemStartingWith(q("manage-lock-"))) return item->rect;
            return std::nullopt;
        }) && app.waitFor(q("the lock sheet on the current choice"), [](const Observation& o) {
            return o.item(q("lock-sheet")) && o.focusIn(q("lock-choice-none"));
        }, 20s);
    };
    ASSERT_TRUE(openSheet());
    app.key(q("Down"));
    const auto moved = app.waitFor(q("the focus on Locked"), [](const Observation& o) { return o.focusIn(q("lock-choice-locked")); },
                                   10s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(moved);
    app.keep(*moved, q("sheet"));
    app.key(q("Return"));
    ASSERT_TRUE(app.waitFor(q("the PIN dialog on its first key"), [](const Observation& o) {
        return o.item(q("pin-pad")) && o.focusIn(q("pin-pad-1"));
    }, 20s));
    app.type(q("12"));
    ASSERT_TRUE(app.waitFor(q("two digits"), [&](const Observation& o) { return pinDots(o) == q("\u2022 \u2022"); }, 10s));
    // Escape closes the PIN dialog and nothing under it.
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the PIN dialog closed, the dialog open"), [](const Observation& o) {
        return !o.item(q("pin-pad")) && o.itemStartingWith(q("manage-lock-"));
    }, 10s));

    ASSERT_TRUE(openSheet());
    app.key(q("Down"));
    app.key(q("Return"));
    const auto empty = app.waitFor(q("the PIN dialog again, empty"), [&](const Observation& o) {
        return o.item(q("pin-pad")) && o.focusIn(q("pin-pad-1")) && pinDots(o).isEmpty();
    }, 20s);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->shows(q("Lock"))) << "the lock's tip stays up";
    app.type(q("1350"));
    app.key(q("BackSpace"));
    app.type(q("7"));
    app.key(q("Return"));
    ASSERT_TRUE(app.waitForText(q("Enter it again"), 10s));
    app.key(q("Tab"));
    const auto again = app.waitFor(q("the focus on the next key"), [](const Observation& o) { return o.focusIn(q("pin-pad-2")); },
                                   10s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(again);
    app.keep(*again, q("pin"));
    EXPECT_FALSE(again->shows(q("Lock"))) << "the lock's tip stays up";
    app.type(q("1357"));
    app.key(q("Return"));
    // Its only source locked, the application asks for the PIN to show it.
    ASSERT_TRUE(app.waitFor(q("the source locked"), [](const Observation& o) {
        return o.text(q("Unlock")) && o.item(q("unlock-forgot-pin")) && !o.text(q("Enter it again"));
    }, 20s));
    app.finish({q("Unlock")});
}

TEST_F(JourneySendLogs, TheRelaysCodeAfterSendingLogs) {
    FakeHttpServer relay;
    ASSERT_TRUE(relay.start());
    // The first send finds no log endpoint (a 404, not a busy relay); Retry
    // reaches one.
    FakeResponse missing;
    missing.status = 404;
    relay.onSequence("POST", "/player-logs", {missing, FakeResponse::json({{"code", "JRN-0042"}})});
    const QMap<QString, QString> env{{q("TAVRO_RELAY_ORIGIN"), relay.origin()}};

    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("send-logs"));
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // The diagnostics screen as the next start's location, routed.
    EXPECT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    QMap<QString, QString> atDiagnostics = env;
    atDiagnostics.insert(q("TAVRO_START_LOCATION"), q("/settings/diagnostics"));
    if (auto failure = app.restart(atDiagnostics)) FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForItem(q("diagnostics-screen")));
    // "Send logs now" shows once the stored consent has loaded.
    ASSERT_TRUE(app.clickItem(q("diagnostics-send-logs")));
    // Send has the focus: the note is clicked first.
    ASSERT_TRUE(clickToType(app, q("diagnostics-send-logs-note-field")));
    app.type(q("The second episode froze"));
    // Each phase's actions read in their order, the last one at the right.
    const auto inOrder = [](const Observation& o, const QString& first, const QString& last) {
        const CapturedText* a = o.item(first);
        const CapturedText* b = o.item(last);
        return a && b && a->rect.right() < b->rect.left() && a->rect.center().y() == b->rect.center().y();
    };
    ASSERT_TRUE(app.waitFor(q("Cancel, then Send"), [&](const Observation& o) {
        return inOrder(o, q("diagnostics-send-logs-cancel"), q("diagnostics-send-logs-confirm"));
    }));
    ASSERT_TRUE(app.clickItem(q("diagnostics-send-logs-confirm")));
    const auto failed = app.waitFor(q("the failure, Close, then Retry with the focus"), [&](const Observation& o) {
        return o.shows(q("The relay answered HTTP 404")) && o.focusIn(q("diagnostics-report-retry")) &&
               inOrder(o, q("diagnostics-report-close"), q("diagnostics-report-retry"));
    }, 10s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(failed);
    app.keep(*failed, q("not-found"));
    EXPECT_FALSE(failed->shows(q("The relay is busy. Try again in a minute.")));
    ASSERT_TRUE(app.clickItem(q("diagnostics-report-retry")));
    const auto sent = app.waitForText(q("JRN-0042"));
    ASSERT_TRUE(sent);
    app.keep(*sent, q("code"));
    EXPECT_TRUE(sent->shows(q("Share this code with the Tavro developers:")));
    bool noted = false;
    // The report's lines go gzipped, the note in its first line.
    for (const RecordedRequest& request : relay.requests(QByteArrayLiteral("/player-logs")))
        noted = noted || gzipDecode(request.body).contains("The second episode froze");
    EXPECT_TRUE(noted) << "the note did not reach the relay";
    app.finish({q("JRN-0042")});
}

// The update card as the test pages' gallery draws it over the application's
// own update state (the card the settings' About shows), reached without a
// source to add first.
TEST_F(JourneyUpdateCard, TheFeedsNewerReleaseAfterACheckFromTheMenu) {
    FakeHttpServer feed;
    ASSERT_TRUE(feed.start());
    feed.on("GET", "/feed.json", FakeResponse::text(R"({"releases": [
        {"version": "99.1.0", "channel": "stable", "url": "https://tavro.example/releases/99.1.0"},
        {"version": "99.2.0", "channel": "beta", "url": "https://tavro.example/releases/99.2.0"}]})"));
    JourneyApp app(q("update-card"));
    if (auto failure = app.start({{q("TAVRO_UPDATE_FEED"), feed.url(q("/feed.json")).toString()},
                                  {q("TAVRO_DEBUG_ROUTES"), q("1")},
                                  {q("TAVRO_START_LOCATION"), q("/debug/gallery?section=updates")}}))
        FAIL() << failure->toStdString();
    ASSERT_TRUE(app.waitForText(q("card: this application")));
    // Nothing is checked before the person asks.
    EXPECT_TRUE(feed.requests(QByteArrayLiteral("/feed.json")).isEmpty());

    // F10: the menus in the window; the application's menu offers the check.
    app.key(q("F10"));
    const auto atText = [](const QString& text) {
        return [text](const Observation& o) -> std::optional<QRect> {
            if (const CapturedText* item = o.text(text)) return item->rect;
            return std::nullopt;
        };
    };
    ASSERT_TRUE(app.pointAndClick(q("the application's menu"), atText(q("Tavro Player"))));
    const auto menu = app.waitForText(q("Check for Updates…"));
    ASSERT_TRUE(menu);
    app.keep(*menu, q("menu"));
    ASSERT_TRUE(app.pointAndClick(q("Check for Updates…"), atText(q("Check for Updates…"))));

    // Stable is the track: its newest release, not the beta's.
    const auto found = app.waitForText(q("Version 99.1.0"));
    ASSERT_TRUE(found);
    app.keep(*found, q("found"));
    EXPECT_TRUE(found->shows(q("A new version of Tavro Player is available")));
    EXPECT_TRUE(found->shows(q("Update Now")));
    EXPECT_FALSE(found->textContaining(q("99.2.0")));
    EXPECT_EQ(feed.requests(QByteArrayLiteral("/feed.json")).size(), 1);
    app.finish({q("Version 99.1.0")});
}

}  // namespace
}  // namespace tavro::test
