/*
 * Checks the shell's layout, switcher and picker rules with plain values, and the floating rail's
 * state machine with a fake clock. The rule tests build sources through one helper and compare
 * results with worked-out numbers and English texts, without any QML. The rail tests share a
 * fixture that counts the rail's two callbacks and moves time by hand, so the hover delay is
 * tested to the millisecond without waiting.
 */
#include "player/presentation/widgets/nav/shell_rules.h"
#include "player/presentation/widgets/nav/floating_rail_state.h"

#include "player/core/sources/files/files_account.h"
#include "player/foundation/async/fake_clock.h"
#include "player/l10n/localizations.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

TEST(ShellLayoutChoice, ByHostModeLayoutAndWidth) {
    using M = NativeTabBarMode;
    struct Row {
        const char* name;
        M mode;
        bool regular;
        double width;
        ShellLayoutChoice expected;
    };
    const ShellLayoutChoice nativeSidebar{ShellLayout::wide, ShellNavSurface::nativeSidebar, ShellBottomBar::none};
    const ShellLayoutChoice hostBar{ShellLayout::compact, ShellNavSurface::drawer, ShellBottomBar::nativeTabBar};
    const ShellLayoutChoice rail{ShellLayout::wide, ShellNavSurface::floatingRail, ShellBottomBar::none};
    const ShellLayoutChoice ownBar{ShellLayout::compact, ShellNavSurface::drawer, ShellBottomBar::bottomNav};
    // The rows pair each mode with a width that would suggest the opposite layout, which shows
    // where width is ignored; the last three sit on and just under the breakpoint.
    const std::vector<Row> rows = {
        {"sidebar, regular, narrow", M::sidebar, true, 400, nativeSidebar},
        {"sidebar, compact host layout", M::sidebar, false, 1400, hostBar},
        {"bar, wide", M::bar, true, 1400, hostBar},
        {"bar, narrow", M::bar, false, 400, hostBar},
        {"none at 600", M::none, true, 600, rail},
        {"none at 599", M::none, true, 599, ownBar},
        {"none at 599.5", M::none, false, 599.5, ownBar},
    };
    for (const auto& row : rows) EXPECT_EQ(shellLayoutFor(row.mode, row.regular, row.width), row.expected) << row.name;
    // 72 + 16 + 24 collapsed and 272 + 16 + 24 pinned; beside the host's sidebar the pin makes no
    // difference.
    EXPECT_EQ(shellRailWidth(false, false), 112);
    EXPECT_EQ(shellRailWidth(false, true), 312);
    EXPECT_EQ(shellRailWidth(true, true), 0);
}

TEST(BottomNavRules, CompactBelowFiftySixPerItem) {
    // 300 / 5 is 60 and 275 / 5 is 55, on either side of the limit; 56 for one item is the limit
    // itself and keeps its label. Zero items must not divide.
    EXPECT_FALSE(bottomNavCompact(300, 5));
    EXPECT_TRUE(bottomNavCompact(275, 5));
    EXPECT_FALSE(bottomNavCompact(56, 1));
    EXPECT_TRUE(bottomNavCompact(55, 1));
    EXPECT_FALSE(bottomNavCompact(10, 0));
}

// The profile id is fixed at "p", so source ids read account:p:server, the form used in the
// locations and active ids below.
Source source(const char* account, const char* server, SourceKind kind = SourceKind::tavro, const char* name = "") {
    Source s;
    s.account.id = QString::fromLatin1(account);
    s.account.kind = kind;
    s.account.displayName = QStringLiteral("Ana");
    s.profile.id = QStringLiteral("p");
    s.profile.name = QStringLiteral("Kids");
    s.server.id = QString::fromLatin1(server);
    s.server.name = QString::fromLatin1(name);
    return s;
}

TEST(SourceSwitcherRules, CurrentSourceAndCaption) {
    const std::vector<Source> sources = {source("a", "1"), source("b", "2"), source("a", "3")};
    // Dereferences the result unchecked, which holds for this non-empty list; the empty list is
    // therefore tested by a direct call.
    const auto pick = [&](const char* location, std::optional<SourceId> active) {
        return switcherSourceFor(sources, QString::fromLatin1(location), active)->server.id;
    };
    // One step of the fallback per line: the named source wins over the active one, an unknown
    // name yields to the active one, and with both unknown or absent the first source is taken.
    EXPECT_EQ(pick("/s/b:p:2/movies", SourceId{"a:p:3"}), QStringLiteral("2"));
    EXPECT_EQ(pick("/s/zz:p:9", SourceId{"a:p:3"}), QStringLiteral("3"));
    EXPECT_EQ(pick("/s/zz:p:9", SourceId{"gone:p:0"}), QStringLiteral("1"));
    EXPECT_EQ(pick("/all", std::nullopt), QStringLiteral("1"));
    EXPECT_EQ(switcherSourceFor({}, QStringLiteral("/"), std::nullopt), std::nullopt);

    const auto l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // The profile name joins the caption when there is one; without it the caption ends after the
    // account, with no trailing dot.
    EXPECT_EQ(switcherCaption(source("a", "1", SourceKind::plex), QStringLiteral("Kids"), *l10n),
              QStringLiteral("Plex · Ana · Kids"));
    EXPECT_EQ(switcherCaption(source("a", "1", SourceKind::plex), std::nullopt, *l10n), QStringLiteral("Plex · Ana"));
    EXPECT_EQ(switcherCaption(source("a", "1", SourceKind::files), std::nullopt, *l10n), QStringLiteral("Files · Ana"));
    auto reauth = source("a", "1", SourceKind::jellyfin);
    reauth.account.needsReauth = true;
    EXPECT_EQ(switcherCaption(reauth, std::nullopt, *l10n), QStringLiteral("Sign in again"));
}

TEST(SourcePickerRules, NamesThatWouldReadTheSameAreToldApartByKind) {
    const auto l10n = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // The ids matter here: sourceKindWord reads a files account's kind from its id, so these three
    // must be ids that it tells apart.
    const QString webDav = webDavAccountId(QUrl(QStringLiteral("http://127.0.0.1:8080")));
    const QString s3 = QStringLiteral("30123456789abcdef");
    const QString smb = QStringLiteral("s0123456789abcdef");
    std::vector<Source> sources = {
        source(webDav.toLatin1().constData(), "w", SourceKind::files, "127.0.0.1"),
        source(s3.toLatin1().constData(), "3", SourceKind::files, "127.0.0.1"),
        source(smb.toLatin1().constData(), "s", SourceKind::files, "127.0.0.1/media"),
        source("flocal", "local", SourceKind::files, "Films"),
        source("j", "1", SourceKind::jellyfin, "films"),
        source("t", "1", SourceKind::tavro, "Den"),
    };
    EXPECT_EQ(distinctSourceNames(sources, *l10n),
              (std::vector<QString>{QStringLiteral("127.0.0.1 · WebDAV"), QStringLiteral("127.0.0.1 · S3"),
                                    QStringLiteral("127.0.0.1/media"), QStringLiteral("Films · Folder"),
                                    QStringLiteral("films · Jellyfin"), QStringLiteral("Den")}));
    // Two of one kind at one host: their addresses tell them apart.
    auto secure = source("w2", "w2", SourceKind::files, "127.0.0.1");
    secure.server.connections.push_back({QUrl(QStringLiteral("https://127.0.0.1:8443/dav/"))});
    sources[0].server.connections.push_back({QUrl(QStringLiteral("http://127.0.0.1:8080"))});
    sources.push_back(secure);
    const auto names = distinctSourceNames(sources, *l10n);
    EXPECT_EQ(names[0], QStringLiteral("127.0.0.1:8080 · WebDAV"));
    EXPECT_EQ(names[1], QStringLiteral("127.0.0.1 · S3"));
    EXPECT_EQ(names[6], QStringLiteral("127.0.0.1:8443/dav · WebDAV"));
    // A lent account is of the kind of the lender's account.
    EXPECT_EQ(sourceKindWord(ProviderAccount{peerFilesAccountId(QStringLiteral("node"), smb), SourceKind::files},
                             *l10n),
              QStringLiteral("SMB"));
}

TEST(SourcePickerRules, GroupsAndPopoverPlacement) {
    // The second source of "a" joins the first group although "b" lies between them.
    const auto groups = groupSourcesByAccount({source("a", "1"), source("b", "2"), source("a", "3")});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][1].server.id, QStringLiteral("3"));

    // The 60 wide anchor ends at 990, so left is capped at 1000 - 248 - 8 = 744 and the height is
    // 800 - 100 - 16 = 684.
    EXPECT_EQ(sourcePickerPopover(QRectF(930, 100, 60, 48), QSizeF(1000, 800)), QRectF(744, 100, 248, 684));
    // A wide anchor puts the popover below itself, at 80 + 56 + 4 = 140, leaving 800 - 140 - 16 =
    // 644.
    EXPECT_EQ(sourcePickerPopover(QRectF(16, 80, 240, 56), QSizeF(1000, 800)), QRectF(16, 140, 240, 644));
    // Here the top is 784, and the margin of 16 uses up all the room that is left.
    EXPECT_EQ(sourcePickerPopover(QRectF(16, 700, 240, 80), QSizeF(1000, 800)).height(), 0);
}

class RailState : public testing::Test {
protected:
    FakeClock clock;
    int exits = 0;
    int pinToggles = 0;
    // Declared last because it takes the clock and its callbacks write to the counters: members
    // are built in this order and destroyed in reverse, so the rail goes first.
    FloatingRailState rail{{[this] { ++pinToggles; }, [this] { ++exits; }}, clock};
};

TEST_F(RailState, HoverExpandsAfterTwoHundredMillisecondsAndLeavingCollapsesAtOnce) {
    rail.pointerEntered();
    clock.advance(std::chrono::milliseconds(150));
    rail.pointerLeft();
    // 250 ms after entering, a timer still running would have fired by now; a closed rail shows
    // that leaving cancelled it.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(rail.expanded()) << "crossing in under 200 ms";

    rail.pointerEntered();
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_FALSE(rail.expanded());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(rail.expanded());
    // Cleared so that the count below covers just the one collapse.
    exits = 0;
    rail.pointerLeft();
    EXPECT_FALSE(rail.expanded());
    EXPECT_EQ(exits, 1) << "a hover-opened rail ends editing when it collapses";
}

TEST_F(RailState, ToggleAndPinAndNavigation) {
    rail.toggle();
    EXPECT_TRUE(rail.expanded());
    // Gives the rail a second reason to be open. Leaving takes away the hover's reason, and the
    // toggle's must still hold.
    rail.pointerEntered();
    clock.advance(std::chrono::milliseconds(200));
    exits = 0;
    rail.pointerLeft();
    EXPECT_TRUE(rail.expanded()) << "opened by the toggle: stays";
    EXPECT_EQ(exits, 0) << "editing stays on while the toggle keeps it open";
    rail.navigated();
    EXPECT_FALSE(rail.expanded());
    EXPECT_EQ(exits, 1);

    rail.setPinned(true);
    EXPECT_TRUE(rail.expanded());
    rail.navigated();
    EXPECT_TRUE(rail.expanded()) << "a pinned rail only navigates";
    exits = 0;
    // On a pinned rail the toggle asks for the pin to change through the callback and collapses
    // without waiting for setPinned(false), which comes later and must not open it again.
    rail.toggle();
    EXPECT_EQ(pinToggles, 1);
    EXPECT_FALSE(rail.expanded()) << "unpinning through the toggle collapses at once";
    EXPECT_GE(exits, 1);
    rail.setPinned(false);  // the store catches up
    EXPECT_FALSE(rail.expanded());
}

TEST_F(RailState, FocusKeepsItOpenAndCollapseClearsEverything) {
    // Focus opens the rail with no clock advance, unlike the hover.
    rail.setFocused(true);
    EXPECT_TRUE(rail.expanded());
    EXPECT_TRUE(rail.editingEnded()) << "focus goes back to the edit button";
    // After this editingEnded() answers false, which shows that collapsing also forgot the focus.
    rail.collapse();
    EXPECT_FALSE(rail.expanded());
    EXPECT_FALSE(rail.editingEnded());
}

}  // namespace
