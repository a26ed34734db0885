// The connections hub and its diagram as a user sees them in the real
// application: empty, with an own server and a Jellyfin account, and the
// diagram's forms with more accounts than it has room for. The pictures are
// kept under <build>/connections-captures/ for looking at.
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// The expected texts contain characters outside ASCII, such as the middle dot in "Jellyfin · 1
// server", so they have to be decoded as UTF-8 to compare equal.
QString text(const char* value) { return QString::fromUtf8(value); }

// Holds bare pointers, which suits the string literals the tests pass; nothing here owns or copies
// the characters.
struct Account {
    const char* kind;
    const char* id;
};

// Fills a fresh temporary home through the devtool, then captures the application at the given
// location. Accounts are put one by one in list order. The home is deleted when this returns, so
// nothing in a test can go back to the store afterwards.
test::Capture hubShot(const char* location, std::vector<Account> accounts, const char* keepAs) {
    QTemporaryDir home;
    for (const auto& account : accounts) {
        if (!test::runDevtool({text("put-account"), test::storeRootIn(home.path()), text("--kind"), text(account.kind),
                               text("--id"), text(account.id)})) {
            // A failed setup still comes back as a Capture, with the reason in output, because
            // that is the text REQUIRE_CAPTURE prints when a shot is not ok.
            test::Capture failed;
            failed.output = text("tavro-devtool put-account failed");
            return failed;
        }
    }
    test::CaptureOptions options;
    options.location = text(location);
    options.home = home.path();
    // The diagram tests use this same helper to open "/debug/connections", which is registered as
    // a debug route.
    options.debugRoutes = true;
    // The variable has to be set for the test run: with an empty value the folder would become
    // "/connections-captures" at the root of the file system.
    const QString folder = qEnvironmentVariable("TAVRO_BINARY_DIR") + text("/connections-captures");
    QDir().mkpath(folder);
    options.keepAs = folder + u'/' + text(keepAs);
    return test::captureScreen(options);
}

// A macro because ASSERT_TRUE returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on with an unusable shot. It expands to several
// statements and uses its argument repeatedly, so give it a plain variable and don't put it under
// an if without braces.
#define REQUIRE_CAPTURE(shot)                                            \
    if ((shot).skipped) TAVRO_SKIP_MISSING_TOOL() << (shot).skipReason.toStdString(); \
    ASSERT_TRUE((shot).ok()) << (shot).output.toStdString();             \
    ASSERT_FALSE(test::isBlank((shot).image))

// Checks an item twice: its text must match exactly, and its rectangle in the picture must hold
// more than one flat colour. The second check catches an item that exists with the right text but
// paints nothing visible. A missing object ends only this helper, and the calling test continues
// with its next check.
void expectDrawn(const test::Capture& shot, const char* objectName, const QString& expected) {
    const auto* found = shot.find(text(objectName));
    ASSERT_NE(found, nullptr) << objectName;
    EXPECT_EQ(found->text, expected) << objectName;
    EXPECT_FALSE(test::regionIsUniform(shot.image, found->rect)) << objectName << " is not drawn";
}

TEST(ConnectionsHub, EmptyInvitesAServerAndAPairing) {
    const auto shot = hubShot("/sources/manage", {}, "hub-empty.png");
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "connections-title", text("Servers & devices"));
    // The same words connectionsOverviewProvider uses as the device name when there is no
    // peer-sync service.
    expectDrawn(shot, "connections-this-device-name", text("Tavro Player"));
    EXPECT_EQ(shot.find(text("connections-this-device-status")), nullptr) << "nothing to report yet";
    EXPECT_TRUE(shot.shows(text("Add a Tavro server")));
    EXPECT_FALSE(shot.shows(text("OTHER SERVERS")));
    expectDrawn(shot, "show-hidden-sources-label", text("Show hidden servers"));
    expectDrawn(shot, "connections-pair-title", text("Sync another Tavro Player"));
    EXPECT_FALSE(shot.shows(text("PAIRED DEVICES"))) << "no devices, no devices header";
    EXPECT_FALSE(shot.shows(text("Sync now"))) << "not in a group";
}

TEST(ConnectionsHub, OwnServerAndOthersInTheirSections) {
    const auto shot = hubShot("/sources/manage", {{"tavro", "own1"}, {"jellyfin", "jf1"}}, "hub-full.png");
    REQUIRE_CAPTURE(shot);
    // The count spans both sections: the own server and the Jellyfin account make two.
    expectDrawn(shot, "connections-this-device-status", text("Reaching 2 of 2 servers"));
    EXPECT_TRUE(shot.shows(text("Account own1")));
    EXPECT_TRUE(shot.shows(text("Tavro · 127.0.0.1")));
    EXPECT_TRUE(shot.shows(text("Jellyfin · 1 server")));
    EXPECT_TRUE(shot.shows(text("OTHER SERVERS")));
    EXPECT_FALSE(shot.shows(text("Add a Tavro server")));
    // The own-server header has no add button of its own when others exist.
    int addButtons = 0;
    // Counted rather than asked with shows(), which could not tell one button from two. Matching
    // the end of the text also accepts a label with something in front of the words.
    for (const auto& t : shot.texts)
        if (t.text.endsWith(text("Add server"))) ++addButtons;
    EXPECT_EQ(addButtons, 1);
}

TEST(ConnectionsHub, DiagramCompactWideAndOverflowing) {
    // Four accounts meet three server slots. The first three are placed and one stays hidden; with
    // no devices the first device slot is free, so the more node lands there with a count of 1.
    const auto shot = hubShot("/debug/connections",
                              {{"tavro", "own1"}, {"jellyfin", "jf1"}, {"plex", "px1"}, {"stash", "st1"}},
                              "constellation.png");
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "connections-footer-servers", text("4 of 4 servers online"));
    expectDrawn(shot, "connections-footer-sync", text("Not paired"));
    EXPECT_TRUE(shot.shows(text("+1"))) << "the fourth account goes into the more node";
    EXPECT_TRUE(shot.shows(text("Sync a device")));
    // The layout places a server ghost only when the server list is empty, while the device ghost
    // checked above appears because no device is paired.
    EXPECT_FALSE(shot.shows(text("Add a server"))) << "there are servers: no server ghost";
    EXPECT_TRUE(shot.shows(text("Plex · 1 server"))) << "the embedded hub lists the accounts";
}

TEST(ConnectionsHub, DiagramOfAnEmptySetup) {
    const auto shot = hubShot("/debug/connections", {}, "constellation-empty.png");
    REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "connections-footer-sync", text("Add your other servers and sync progress across devices"));
    // With no servers the footer shows the invitation instead of a count, so the count's item must
    // be absent and not merely blank.
    EXPECT_EQ(shot.find(text("connections-footer-servers")), nullptr);
    // Both lists are empty, so both ghosts take a slot and each brings its own label.
    EXPECT_TRUE(shot.shows(text("Add a server")));
    EXPECT_TRUE(shot.shows(text("Sync a device")));
}

// One account's page for each kind that words it differently: the server
// with its lock and "All servers" switch, a local folder account's folder
// and rescan, the own server's settings button.
TEST(AccountPageApp, EachKindWithItsControls) {
    // One home serves all three pages: the accounts are put once and each pass of the loop
    // captures the application anew on the same store. Both directories are declared here so that
    // they outlast the last capture.
    QTemporaryDir home;
    QTemporaryDir films;
    const QString root = test::storeRootIn(home.path());
    ASSERT_TRUE(test::runDevtool({text("put-account"), root, text("--kind"), text("jellyfin"), text("--id"), text("jf1")}));
    ASSERT_TRUE(test::runDevtool({text("put-account"), root, text("--kind"), text("tavro"), text("--id"), text("own1")}));
    // No id is passed for the folder; its account is opened below as "flocal".
    ASSERT_TRUE(test::runDevtool({text("put-folder"), root, films.path(), text("--kind"), text("movies")}));
    const QString folder = qEnvironmentVariable("TAVRO_BINARY_DIR") + text("/connections-captures");
    QDir().mkpath(folder);
    const struct {
        const char* accountId;
        const char* title;
        const char* kind;
        const char* reauth;
    } pages[] = {
        {"jf1", "Account jf1", "Jellyfin user", "Change address or sign in"},
        {"own1", "Account own1", "Tavro account", "Change address or key"},
        {"flocal", "This device", "Files library", "Add folder"},
    };
    for (const auto& page : pages) {
        // Adds the account id to failure messages, which would otherwise look the same for each
        // page.
        SCOPED_TRACE(page.accountId);
        test::CaptureOptions options;
        options.location = text("/sources/manage/account/") + text(page.accountId);
        options.home = home.path();
        options.keepAs = folder + text("/account-") + text(page.accountId) + text(".png");
        const auto shot = test::captureScreen(options);
        // Inside the loop a failed or skipped capture ends the whole test, so later pages are not
        // tried.
        REQUIRE_CAPTURE(shot);
        expectDrawn(shot, "connections-title", text(page.title));
        expectDrawn(shot, "account-detail-kind", text(page.kind));
        // Finds the button by its wording, then checks through the object path that it belongs to
        // this account. The pointer has to be asserted before the path is read.
        const auto* reauth = shot.withText(text(page.reauth));
        ASSERT_NE(reauth, nullptr);
        EXPECT_TRUE(reauth->path.contains(text("manage-reauth-") + text(page.accountId))) << reauth->path.toStdString();
        EXPECT_TRUE(shot.shows(text("Include in All servers")));
        EXPECT_TRUE(shot.shows(text("Remove")));
        // Both sides go through text() so that characters are compared; comparing the two const
        // char pointers would compare addresses.
        if (text(page.accountId) == text("flocal")) {
            EXPECT_TRUE(shot.shows(text("Movies · ") + films.path()));
            EXPECT_TRUE(shot.shows(text("Rescan")));
        }
    }
}

}  // namespace
}  // namespace tavro
