/*
 * Checks the menu bar as built from the template, the separate steps that adapt it, and AppMenu's
 * traffic with App. Menus are compared as text through dumpMenu(), so a changed title, key, action
 * or order shows up as a text difference. The AppMenu tests join both ends of an in-process
 * ChannelMessenger and pass no window, which leaves shortcuts, focus and window actions outside
 * their reach.
 */
#include "player/runner/platform/linux/app_menu.h"

#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavro;
using host::Menu;
using host::MenuBar;
using host::MenuItem;

namespace {

// Fixed links passed to the builder, so the expected Help menu does not depend on the default
// ones.
const host::HelpLinks links{QStringLiteral("https://docs.test/"), QStringLiteral("https://code.test/releases"),
                            QStringLiteral("https://code.test/issues/new/choose")};

QString dump(const MenuBar& bar) { return host::dumpMenu(bar.items); }

TEST(AppMenuBar, TheShippedTemplateBecomesThePlayersMenuBar) {
    const MenuBar bar = host::buildAppMenuBar(links);
    EXPECT_EQ(dump(bar), QStringLiteral(R"(Tavro Player
  Settings… [Ctrl+,] -> openSettings
  Check for Updates… -> checkForUpdates
  ---
  Quit Tavro Player [Ctrl+Q] -> quit
Edit
  Undo [Ctrl+Z] -> undo
  Redo [Ctrl+Shift+Z] -> redo
  ---
  Cut [Ctrl+X] -> cut
  Copy [Ctrl+C] -> copy
  Paste [Ctrl+V] -> paste
  Select All [Ctrl+A] -> selectAll
View
  Toggle Full Screen [F11] -> toggleFullScreen
Go
  Home [Ctrl+Shift+H] -> navigate /
  Movies [Ctrl+1] -> navigate /movies
  TV Shows [Ctrl+2] -> navigate /shows
  Search [Ctrl+F] -> navigate /search
  Downloads [Ctrl+Alt+L] -> navigate /downloads
  ---
  Back [Ctrl+[] -> goBack
Window
  Minimize [Ctrl+M] -> minimize
  Zoom -> zoom
Help
  Tavro Documentation -> openLink https://docs.test/
  Release Notes -> openLink https://code.test/releases
  ---
  Report an Issue… -> openLink https://code.test/issues/new/choose
)"));
    // The index counts top-level menus from zero: Tavro Player 0, Edit 1, View 2, Go 3, Window 4,
    // Help 5.
    EXPECT_EQ(bar.helpMenu, 5u);
}

TEST(AppMenuBar, StepsSkipWhatTheTemplateLacks) {
    // No Window or Help: Go comes last and no help menu is set; an
    // application menu without a settings item still gains the update check.
    MenuBar bar = host::parseMenuTemplate(R"([{"title": "App", "items": [{"title": "About"}]},
                                              {"title": "Edit", "items": [{"separator": true}, {"title": "Find"},
                                                                          {"separator": true}, {"title": "Speech"}]}])");
    host::installAppMenuItems(bar);
    host::pruneEditMenu(bar);
    host::insertGoMenu(bar);
    host::rebuildHelpMenu(bar, links);
    EXPECT_EQ(bar.items.size(), 3u);
    // "About" keeps index 0 and the update check follows it.
    EXPECT_EQ(bar.items[0].items[1].title, QStringLiteral("Check for Updates…"));
    // "Find" and "Speech" are both pruned, and the two separators left over collapse to nothing.
    EXPECT_TRUE(bar.items[1].items.empty());
    EXPECT_EQ(bar.items.back().title, QStringLiteral("Go"));
    EXPECT_FALSE(bar.helpMenu);

    MenuBar empty = host::parseMenuTemplate(R"([{"title": "App", "items": []}])");
    host::installAppMenuItems(empty);
    EXPECT_EQ(empty.items[0].items.size(), 1u);
    // The template has to be a JSON array of menus; a single object is refused by throwing.
    EXPECT_THROW(host::parseMenuTemplate(R"({"title": "App"})"), std::runtime_error);
}

TEST(AppMenuBar, CollapsesSeparators) {
    // Builds a menu from a compact string: "-" becomes a separator and any other character an item
    // with that title. layoutOf() below turns it back, so each case reads as input and output.
    auto menuOf = [](const QString& layout) {
        Menu menu;
        for (const QChar c : layout) {
            if (c == QLatin1Char('-'))
                menu.push_back(MenuItem::separatorItem());
            else
                menu.push_back(MenuItem{QString(c)});
        }
        return menu;
    };
    auto layoutOf = [](const Menu& menu) {
        QString out;
        for (const auto& i : menu) out += i.separator ? QStringLiteral("-") : i.title;
        return out;
    };
    // In "ab-cd--e-" the doubled separator becomes one and the trailing one goes, giving
    // "ab-cd-e". Leading separators go too, and a menu of nothing else ends up empty.
    const std::pair<const char*, const char*> cases[] = {
        {"ab-cd--e-", "ab-cd-e"}, {"--a", "a"}, {"---", ""}, {"", ""}, {"a-b", "a-b"},
    };
    for (const auto& [in, out] : cases) {
        Menu menu = menuOf(QString::fromLatin1(in));
        host::collapseSeparators(menu);
        EXPECT_EQ(layoutOf(menu), QString::fromLatin1(out)) << in;
    }
}

TEST(AppMenuBar, TheTrayMenuFollowsNowPlaying) {
    ChannelMessenger messenger;
    host::AppMenu menu(nullptr, messenger.host(), host::buildAppMenuBar(links));
    MethodChannel app(host::AppMenu::channelName, messenger.app());
    // Waits for the reply, so the record is already stored when the next dockMenu() is compared.
    auto set = [&](bool playing, bool next) {
        return test::runTask(app.invokeMethod(
            QStringLiteral("setNowPlaying"),
            ChannelValue::Map{{QStringLiteral("title"), QStringLiteral("Pilot")},
                              {QStringLiteral("isPlaying"), playing},
                              {QStringLiteral("hasNext"), next}}));
    };
    // Nothing has been reported as playing yet, so only the fixed places appear, with no separator
    // above them.
    EXPECT_EQ(host::dumpMenu(menu.dockMenu()),
              QStringLiteral("Search -> navigate /search\nDownloads -> navigate /downloads\n"
                             "Settings -> navigate /settings\n"));
    set(true, false);
    EXPECT_EQ(host::dumpMenu(menu.dockMenu()),
              QStringLiteral("Pilot\nPause -> togglePlayPause\n---\nSearch -> navigate /search\n"
                             "Downloads -> navigate /downloads\nSettings -> navigate /settings\n"));
    EXPECT_FALSE(menu.isEnabled(menu.dockMenu().front())) << "the title cannot be chosen";
    set(false, true);
    // Sections 0 to 3 are the first four lines; the fixed places after them were compared above.
    EXPECT_EQ(host::dumpMenu(menu.dockMenu()).section(QLatin1Char('\n'), 0, 3),
              QStringLiteral("Pilot\nPlay -> togglePlayPause\nNext Episode -> nextEpisode\n---"));
    test::runTask(app.invokeMethod(QStringLiteral("clearNowPlaying")));
    EXPECT_EQ(menu.dockMenu().size(), 3u);
}

TEST(AppMenuBar, ChoicesBecomeCommandsAndLinks) {
    ChannelMessenger messenger;
    host::AppMenu menu(nullptr, messenger.host(), host::buildAppMenuBar(links));
    QStringList sent;
    MethodChannel app(host::AppMenu::channelName, messenger.app());
    // Plays App's part, writing down each call as "<method> <argument>" and answering with
    // success.
    app.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<MethodResult> {
        sent << call.method + QLatin1Char(' ') + call.arguments.toString().value_or(QString());
        co_return MethodSuccess{};
    });
    // From here on `links` is the spy and hides the help links of the same name, so the menu has
    // to be built above this line.
    QSignalSpy links(&menu, &host::AppMenu::linkOpened);
    const MenuBar& bar = menu.menuBar();
    // These references point into the menu's own bar and hold only while nothing rebuilds it, as
    // installSidebarItems() would.
    const MenuItem& settings = bar.items[0].items[0];
    const MenuItem& updates = bar.items[0].items[1];
    EXPECT_FALSE(menu.isEnabled(updates)) << "no update check in this build";
    int checks = 0;
    menu.setUpdateCheck([&] { ++checks; });
    EXPECT_TRUE(menu.isEnabled(updates));
    menu.trigger(updates);
    menu.trigger(settings);
    // Separators count in these indexes: Downloads is 4, the separator 5 and Back 6.
    menu.trigger(bar.items[3].items[4]);  // Go > Downloads
    menu.trigger(bar.items[3].items[6]);  // Go > Back
    // It has an action but no argument, so isEnabled() refuses it and nothing is sent.
    menu.trigger(MenuItem{QStringLiteral("No route"), {}, false, QStringLiteral("navigate")});
    // trigger() does not wait for App, so the test spins until the calls arrive. Three are due:
    // the update check runs its callback locally and the item without a route is dropped.
    ASSERT_TRUE(test::spinUntil([&] { return sent.size() == 3; }));
    // "back" carries no argument, so the recorder adds an empty string after the space. Settings
    // arrives as an ordinary navigation.
    EXPECT_EQ(sent, (QStringList{"navigate /settings", "navigate /downloads", "back "}));
    EXPECT_EQ(checks, 1);

    // The argument is not empty, so the item counts as enabled and it is openLink() that turns it
    // down: strict parsing does not accept the spaces. No signal is emitted and no browser is
    // started.
    menu.trigger(MenuItem{QStringLiteral("Broken"), {}, false, QStringLiteral("openLink"), QStringLiteral("not a link")});
    EXPECT_EQ(links.count(), 0);
}

}  // namespace
