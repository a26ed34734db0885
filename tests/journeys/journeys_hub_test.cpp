// The connections hub, reached from the shell: a second source added through
// it, a folder account's page rescanning a film copied in after it was added,
// pairing with another device by code, an SMB account whose server moved given
// its new address, and an account removed after the question. The application
// runs against a real smbd and tavro-relay on 127.0.0.1 and is driven by input
// events alone; what it stored is read from its store after it quit.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_peer.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/missing_tool.h"
#include "tests/support/smbd_server.h"
#include "tests/support/ui_capture.h"  // runDevtool

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, Hub) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("smbd"), {q("/usr/sbin"), q("/sbin"), q("/usr/bin")}).isEmpty())
        TAVRO_SKIP_MISSING_TOOL() << "smbd is not installed (scripts/bootstrap installs it)";
    EXPECT_EQ(runJourney(q("JourneyHub"), {}, 470s), 0);
}

class JourneyHub : public Journey {};

const QString kServerCard = q("connections-server-");

// The account ids of the hub's server cards, in the order shown.
QStringList serverCards(const Observation& seen) {
    QStringList ids;
    for (const auto& item : seen.items)
        if (item.objectName.startsWith(kServerCard)) ids << item.objectName.mid(kServerCard.size());
    return ids;
}

// From a source's screens: the hub, which this desktop program shows in its
// settings dialog, on servers and devices. With one source the navigation's
// Settings opens it; with more, the navigation's source switcher, "Manage".
bool openHubFromShell(JourneyApp& app, bool throughSwitcher) {
    const bool opened = throughSwitcher
                            ? app.clickItem(q("source-switcher")) && app.clickItem(q("source-switcher-manage"))
                            : app.clickItem(q("sidebar-row-settings"));
    return opened && app.waitForItem(q("manage-add")).has_value();
}

// Scrolls the hub from its top until `count` server cards show; the
// observation, or none (the test failed).
std::optional<Observation> revealServers(JourneyApp& app, int count) {
    app.scroll(-15);
    for (int step = 0; step < 20; ++step) {
        const auto seen = app.observe();
        if (seen && serverCards(*seen).size() == count) return seen;
        app.scroll(2);
    }
    return app.waitFor(QStringLiteral("%1 server cards in the hub").arg(count),
                       [&](const Observation& o) { return serverCards(o).size() == count; }, 10s);
}

// From the hub: an account's page. Its card is looked for upwards first
// (the hub may be scrolled down to its devices), then downwards.
bool openAccount(JourneyApp& app, const QString& accountId) {
    const QString card = kServerCard + accountId;
    bool seen = false;
    for (int step = 0; step < 12 && !seen; ++step) {
        const auto now = app.observe();
        seen = now && now->item(card);
        if (!seen) app.scroll(-3);
    }
    if (!seen && !app.reveal(card)) return false;
    return app.clickItem(card) && app.waitForItem(q("manage-remove-") + accountId).has_value();
}

TEST_F(JourneyHub, SourcesRescanPairAddressAndRemoval) {
    std::optional<SmbdServer> moved(std::in_place, SmbdServer::Options{{{"media", ""}}, {}, "127.0.0.1"});
    if (!moved->running()) FAIL() << "smbd: " << moved->error();
    ASSERT_TRUE(MediaLibrary::writeInto(QString::fromStdString(moved->share_path("media").string())));
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    PeerWorld world("journey-hub");
    // The lookup knows every title (one it does not know leaves the library's
    // screens for the folders view).
    world.titles.addMovie(7101, kAlphaFilm, 2020);
    world.titles.addMovie(7102, kBravoFilm, 2021);
    world.titles.addMovie(7103, kDeltaFilm, 2022);
    world.titles.addShow(7001, kCharlieShow, 2019, {{1, 3}});
    ASSERT_TRUE(world.start());

    JourneyApp app(q("hub"));
    auto env = world.appEnvironment({});
    env.remove(q("TAVRO_START_LOCATION"));
    if (auto failure = app.start(env)) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addSmb(app, *moved));

    // The hub from the shell: the share is its one server; a second source
    // through its "Add server".
    ASSERT_TRUE(openHubFromShell(app, false));
    const auto first = revealServers(app, 1);
    ASSERT_TRUE(first);
    app.keep(*first, q("hub"));
    ASSERT_EQ(serverCards(*first).size(), 1) << first->describe().toStdString();
    const QString smbAccount = serverCards(*first).front();
    ASSERT_TRUE(app.clickItem(q("manage-add")));
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addFolderByPath(app, library.path()));

    // Two sources: the navigation's source switcher leads to the hub too.
    ASSERT_TRUE(openHubFromShell(app, true));
    const auto both = revealServers(app, 2);
    ASSERT_TRUE(both);
    app.keep(*both, q("two-servers"));
    QStringList ids = serverCards(*both);
    ids.removeOne(smbAccount);
    ASSERT_EQ(ids.size(), 1) << both->describe().toStdString();
    const QString folderAccount = ids.front();

    // The folder's page: a film copied in after the folder was added shows
    // once Rescan has run.
    ASSERT_TRUE(openAccount(app, folderAccount));
    ASSERT_TRUE(app.waitForItem(q("manage-roots")));
    MediaLibrary::addFilm(library.path());
    ASSERT_TRUE(app.clickItem(q("manage-rescan-") + folderAccount));
    ASSERT_TRUE(app.clickItem(q("settings-dialog-close")));
    ASSERT_TRUE(waitForLibrary(app, {kAlphaFilm, kDeltaFilm}));

    // Another device joins by the code shown in the hub.
    ASSERT_TRUE(openHubFromShell(app, true));
    QTemporaryDir otherStore;
    OtherDevice other(otherStore.path(), world);
    ASSERT_TRUE(app.reveal(q("connections-show-code")));
    ASSERT_TRUE(pairThroughSheet(app, other));

    // The share's server moved to another port; the old one is gone. The
    // account's page takes the new address.
    SmbdServer now({{{"media", ""}}, {}, "127.0.0.1"});
    if (!now.running()) FAIL() << "smbd: " << now.error();
    ASSERT_TRUE(MediaLibrary::writeInto(QString::fromStdString(now.share_path("media").string())));
    moved.reset();
    ASSERT_TRUE(openAccount(app, smbAccount));
    ASSERT_TRUE(app.clickItem(q("manage-change-address-") + smbAccount));
    ASSERT_TRUE(app.waitForItem(q("smb-address-save")));
    ASSERT_TRUE(fillField(app, q("smb-address-host"), q("127.0.0.1")));
    ASSERT_TRUE(fillField(app, q("smb-address-port"), QString::number(now.port())));
    const auto filled = app.observe();
    ASSERT_TRUE(filled);
    app.keep(*filled, q("address-sheet"));
    ASSERT_TRUE(app.clickItem(q("smb-address-save")));
    const auto saved = app.waitFor(q("the address sheet to close or show a problem"), [](const Observation& o) {
        return !o.item(q("smb-address-save")) || o.item(q("smb-address-error"));
    }, 90s);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->item(q("smb-address-error")), nullptr) << saved->describe().toStdString();

    // Removing the folder account asks first; Cancel keeps it, Remove takes
    // it off the hub.
    ASSERT_TRUE(app.clickItem(q("settings-dialog-back")));
    ASSERT_TRUE(app.waitForItem(q("manage-add")));
    ASSERT_TRUE(openAccount(app, folderAccount));
    ASSERT_TRUE(app.clickItem(q("manage-remove-") + folderAccount));
    const auto asked = app.waitForItem(q("manage-remove-confirm"));
    ASSERT_TRUE(asked);
    app.keep(*asked, q("remove-question"));
    ASSERT_TRUE(app.clickItem(q("manage-remove-cancel")));
    ASSERT_TRUE(app.waitFor(q("the question gone, the page still there"), [&](const Observation& o) {
        return !o.item(q("remove-account-dialog")) && o.item(q("manage-remove-") + folderAccount);
    }));
    ASSERT_TRUE(app.clickItem(q("manage-remove-") + folderAccount));
    ASSERT_TRUE(app.clickItem(q("manage-remove-confirm")));
    ASSERT_TRUE(app.waitFor(q("the hub without the folder account"), [&](const Observation& o) {
        return o.item(q("manage-add")) && !o.item(q("manage-remove-") + folderAccount) &&
               !o.item(kServerCard + folderAccount);
    }, 90s));
    const auto left = revealServers(app, 1);
    ASSERT_TRUE(left);
    EXPECT_EQ(serverCards(*left), QStringList{smbAccount});
    app.keep(*left, q("removed"));
    app.finish({q("127.0.0.1/media")});

    // The stored account lists the address that answered first.
    ASSERT_EQ(app.quit(), 0) << app.log().right(3000).toStdString();
    const auto accounts = runDevtool({q("dump-box"), app.home() + q("/data/tavro/tavro_player"), q("source_accounts")});
    ASSERT_TRUE(accounts);
    static const QRegularExpression smbAddress(q("smb://[^\"\\s,]+"));
    const auto found = smbAddress.match(*accounts);
    ASSERT_TRUE(found.hasMatch()) << accounts->toStdString();
    EXPECT_EQ(found.captured(), q("smb://127.0.0.1:%1/media").arg(now.port())) << accounts->toStdString();
    EXPECT_FALSE(accounts->contains(q("account:") + folderAccount + u'\t')) << accounts->toStdString();
}

TEST(Journeys, BackFromEveryPage) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(q("JourneyBackFromEveryPage")), 0);
}

class JourneyBackFromEveryPage : public Journey {};

// Each page the router shows on its own, over the shell (the hub and an
// account's page, reached on this desktop from "Show hidden servers" and the
// sign-in-again banner; the diagnostics; adding a source; restoring a
// backup; unlocking, whose way back is Cancel), is left by its back arrow
// and by Escape alike; the
// hub's account page goes back to the hub.
TEST_F(JourneyBackFromEveryPage, TheBackArrowAndEscapeLeaveEachPage) {
    QTemporaryDir library;
    ASSERT_TRUE(MediaLibrary::writeInto(library.path()));
    JourneyApp app(q("back-from-pages"));
    const auto sourceId = runDevtool({q("put-folder"), app.home() + q("/data/tavro/tavro_player"), library.path()});
    ASSERT_TRUE(sourceId) << "tavro-devtool put-folder failed";
    // A source id is "<account>:<profile>:<server>".
    const QString accountId = sourceId->trimmed().section(u':', 0, 0);
    struct Page {
        QString location;
        QString screen;
        QString back;
    };
    const Page pages[] = {
        {q("/sources/manage"), q("connections-hub-screen"), q("connections-back")},
        {q("/sources/manage/account/") + accountId, q("account-detail-page"), q("connections-back")},
        {q("/settings/diagnostics"), q("diagnostics-screen"), q("diagnostics-back")},
        {q("/sources/add"), q("add-source-screen"), q("sources-back")},
        {q("/backup/restore"), q("restore-backup-screen"), q("sources-back")},
        {q("/unlock"), q("unlock-screen"), q("unlock-cancel")},
    };
    const auto atHome = [&](const QString& how) {
        return app.waitFor(how + q(": the shell's home"), [](const Observation& o) {
            return o.settled && o.item(q("home-screen")) && !o.item(q("connections-back"));
        }, 30s).has_value();
    };
    bool started = false;
    for (const Page& page : pages) {
        SCOPED_TRACE(page.location.toStdString());
        for (const bool byKey : {true, false}) {
            const QMap<QString, QString> env{{q("TAVRO_START_LOCATION"), page.location}};
            if (auto failure = started ? app.restart(env) : app.start(env)) FAIL() << failure->toStdString();
            started = true;
            const auto shown = app.waitFor(page.screen, [&](const Observation& o) {
                return o.settled && o.item(page.screen) && o.item(page.back);
            }, 30s);
            ASSERT_TRUE(shown);
            if (byKey) {
                app.keep(*shown, page.screen);
                app.key(q("Escape"));
            } else {
                ASSERT_TRUE(app.clickItem(page.back));
            }
            ASSERT_TRUE(atHome(byKey ? q("Escape") : q("the back arrow")));
            EXPECT_EQ(app.quit(), 0);
        }
    }

    // From the hub to an account's page and back to the hub, by the arrow
    // and then by Escape; Escape on the hub then leaves it.
    if (auto failure = app.restart({{q("TAVRO_START_LOCATION"), q("/sources/manage")}})) FAIL() << failure->toStdString();
    for (const bool byKey : {false, true}) {
        ASSERT_TRUE(app.clickItem(kServerCard + accountId));
        ASSERT_TRUE(app.waitFor(q("the account's page"), [](const Observation& o) {
            return o.settled && o.item(q("account-detail-page"));
        }, 30s));
        if (byKey) app.key(q("Escape"));
        else ASSERT_TRUE(app.clickItem(q("connections-back")));
        ASSERT_TRUE(app.waitFor(q("the hub again"), [](const Observation& o) {
            return o.settled && o.item(q("connections-hub-screen")) && !o.item(q("account-detail-page"));
        }, 30s));
    }
    app.key(q("Escape"));
    ASSERT_TRUE(atHome(q("Escape on the hub")));
    app.finish({kAlphaFilm});
}

}  // namespace
}  // namespace tavro::test
