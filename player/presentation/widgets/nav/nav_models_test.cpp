/*
 * Checks the navigation models against a shell fixture with loaded sources, from the rows they
 * show to the places their choices lead. Most of the data arrives asynchronously, so a test
 * attaches a model, sets a location and spins until the expected rows are there before it
 * compares. The host's side of the native channel is played by a fake that records commands and by
 * a channel that sends selections back. A shown row is identified by its id or key, and by its
 * label where the language matters.
 */
#include "player/presentation/widgets/nav/nav_models.h"
#include "player/presentation/widgets/nav/sidebar_model.h"
#include "player/presentation/widgets/nav/source_models.h"
#include "player/l10n/localizations.h"

#include "tests/fakes/fake_channel_host.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/shell_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tavro;

namespace {

// The home location of the source lr:owner:root; the tests append paths and queries to it.
const QString kLiving = QStringLiteral("/s/lr:owner:root");

// A row without an id adds an empty string, so positions in the result match the rows.
QStringList idsOf(const QVariantList& rows) {
    QStringList ids;
    for (const auto& row : rows) ids << row.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

// Gathers the selected rows of all three sections into a list, so a second highlight shows up as a
// difference instead of being missed.
QStringList selectedOf(const SidebarModel& model) {
    QStringList ids;
    for (const auto& list : {model.topRows(), model.middleRows(), model.bottomRows()}) {
        for (const auto& row : list) {
            const auto map = row.toMap();
            if (map.value(QStringLiteral("selected")).toBool()) ids << map.value(QStringLiteral("id")).toString();
        }
    }
    return ids;
}

// The expected text is the first letter in upper case, and it is empty when the name has none. 映
// has no case and stays as it is, and the emoji before "cinema" is passed over like a digit.
TEST(SourceMonogram, ALetterOfTheNameOrNoneForAnAddress) {
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("living room"), QStringLiteral("L")},
        {QStringLiteral("This device"), QStringLiteral("T")},
        // Addresses: no letter to show, the tile draws a server.
        {QStringLiteral("127.0.0.1"), QString()},
        {QStringLiteral("192.168.1.20:8096"), QString()},
        {QStringLiteral("[::1]"), QString()},
        // The first letter, past digits and marks.
        {QStringLiteral("4K films"), QStringLiteral("K")},
        {QStringLiteral("127.0.0.1/media"), QStringLiteral("M")},
        {QStringLiteral("émilie's NAS"), QStringLiteral("É")},
        {QStringLiteral("émilie"), QStringLiteral("É")},  // a combining accent stays whole
        {QStringLiteral("映画"), QStringLiteral("映")},
        {QStringLiteral("🎬 cinema"), QStringLiteral("C")},
        {QString(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(sourceMonogram(c.name), c.shown) << c.name.toStdString();
}

class NavModels : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a fixture that
    // is not ready.
    void SetUp() override { ASSERT_TRUE(fixture.ready()); }
    test::ShellFixture fixture;
};

// Each location expects a list of zero or one ids. /library/films/x lies under both the source's
// home and the films library, and the longer match wins, so movies is highlighted and home is not.
// The query ?tab=2 on the home path highlights nothing.
TEST_F(NavModels, TheSidebarHighlightsAtMostOneRowTheLongestMatch) {
    SidebarModel model;
    model.attach(fixture.container());
    model.setLocation(kLiving);
    // The movies row leads to the films library once the source's libraries have been read (cache, then source).
    ASSERT_TRUE(test::spinUntil([&] {
        for (const auto& row : model.middleRows()) {
            const auto map = row.toMap();
            if (map.value(QStringLiteral("id")) == QStringLiteral("movies"))
                return map.value(QStringLiteral("route")).toString().contains(QStringLiteral("/library/films"));
        }
        return false;
    }));
    EXPECT_EQ(idsOf(model.topRows()), QStringList{"search"});
    EXPECT_EQ(idsOf(model.bottomRows()), (QStringList{"downloads", "settings"}));
    EXPECT_TRUE(model.showNewFilter());
    struct Row {
        QString location;
        QStringList selected;
    };
    const std::vector<Row> rows = {
        {kLiving, {"home"}},
        {kLiving + "?tab=2", {}},
        {kLiving + "/library/films", {"movies"}},
        {kLiving + "/library/films/x", {"movies"}},
        {"/settings/diagnostics", {"settings"}},
        {"/elsewhere", {}},
    };
    for (const auto& row : rows) {
        model.setLocation(row.location);
        // The result is not asserted: the wait gives the rows up to 500 ms to arrive, and
        // /elsewhere passes at once. The comparison below decides.
        test::spinUntil([&] { return !model.middleRows().isEmpty() || row.location.startsWith("/el"); },
                        std::chrono::milliseconds(500));
        EXPECT_EQ(selectedOf(model), row.selected) << row.location.toStdString();
    }
}

// The label of the row `id` in `rows`.
QString labelOf(const QVariantList& rows, const QString& id) {
    for (const auto& row : rows) {
        const auto map = row.toMap();
        if (map.value(QStringLiteral("id")) == id) return map.value(QStringLiteral("label")).toString();
    }
    // A missing row gives an empty label, which then fails the comparison with a real one.
    return {};
}

TEST_F(NavModels, TheBarsBuiltInOneLanguageSpeakTheNextOnceChosen) {
    // The language is fixed before the models are built, so the English labels below do not depend
    // on the machine's settings.
    setChosenAppLocale(Locale(QStringLiteral("en")));
    BottomNavModel bottom;
    bottom.attach(fixture.container());
    bottom.setLocation(kLiving);
    SidebarModel sidebar;
    sidebar.attach(fixture.container());
    sidebar.setLocation(kLiving);
    ASSERT_TRUE(test::spinUntil([&] { return !bottom.items().isEmpty() && !sidebar.middleRows().isEmpty(); }));
    EXPECT_EQ(labelOf(bottom.items(), QStringLiteral("home")), QStringLiteral("Home"));
    EXPECT_EQ(labelOf(sidebar.bottomRows(), QStringLiteral("settings")), QStringLiteral("Settings"));

    // The spies start once both bars have rows, so signals of the first load do not count as a
    // reaction to the new language.
    QSignalSpy bottomChanged(&bottom, &BottomNavModel::changed);
    QSignalSpy sidebarChanged(&sidebar, &SidebarModel::changed);
    setChosenAppLocale(Locale(QStringLiteral("pt"), QStringLiteral("BR")));
    // Nothing spins between the language change and these checks, so both models must rebuild
    // within the call itself.
    EXPECT_FALSE(bottomChanged.isEmpty());
    EXPECT_FALSE(sidebarChanged.isEmpty());
    struct Row {
        QVariantList rows;
        const char* id;
        const char* label;
    };
    const Row rows[] = {
        {bottom.items(), "home", "Início"},
        {bottom.items(), "settings", "Configurações"},
        {sidebar.middleRows(), "home", "Início"},
        {sidebar.topRows(), "search", "Buscar"},
        {sidebar.bottomRows(), "settings", "Configurações"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(labelOf(row.rows, QString::fromLatin1(row.id)), QString::fromUtf8(row.label)) << row.id;
    // The chosen language is set outside the fixture, so it is cleared here for the tests that
    // follow.
    setChosenAppLocale(std::nullopt);
}

// Covers two edits of the sidebar: moving home to the place of movies, and deleting a filter both
// while its page is open and while another page is.
TEST_F(NavModels, ReorderStoresTheFullOrderAndDeletingTheOpenFilterLeavesItsPage) {
    SidebarModel model;
    model.attach(fixture.container());
    model.setLocation(kLiving);
    ASSERT_TRUE(test::spinUntil([&] { return !model.editRows().isEmpty(); }));
    EXPECT_TRUE(model.toggleEdit());
    EXPECT_TRUE(model.editing());
    // The indices are positions among the editable rows, which is what reorder() takes; they are
    // not positions in the stored order.
    const int movies = int(idsOf(model.editRows()).indexOf(QStringLiteral("movies")));
    const int home = int(idsOf(model.editRows()).indexOf(QStringLiteral("home")));
    model.reorder(home, movies);
    const auto store = fixture.container().read(sidebarLayoutStoreProvider);
    ASSERT_TRUE(test::spinUntil([&] { return store->get().has_value(); }));
    const QStringList order = store->get()->order();
    // The stored order also holds the fixed rows: search stands at its front and downloads and
    // settings at its end, while the editable rows checked below start with movies.
    EXPECT_EQ(order.mid(0, 3), (QStringList{"search", "movies", "home"}));
    EXPECT_EQ(order.mid(order.size() - 2), (QStringList{"downloads", "settings"}));
    ASSERT_TRUE(test::spinUntil([&] { return idsOf(model.editRows()).value(0) == QStringLiteral("movies"); }));
    EXPECT_FALSE(model.exitEdit());

    auto controller = fixture.container().read(sidebarLayoutControllerProvider);
    MediaFilter filter;
    test::runTask(controller->addFilter(FilterDestination{QStringLiteral("f1"), QStringLiteral("Kids"), filter}));
    model.setLocation(kLiving + QStringLiteral("/filter/f1"));
    // The filter's row must be present and selected before the deletion, or the answer would not
    // be about an open page.
    ASSERT_TRUE(test::spinUntil([&] { return selectedOf(model) == QStringList{"f1"}; }));
    // The answer is true for f1, whose page /filter/f1 is open, and false for f2, asked about from
    // the films library.
    EXPECT_TRUE(model.deleteFilter(QStringLiteral("f1")));
    model.setLocation(kLiving + QStringLiteral("/library/films"));
    EXPECT_FALSE(model.deleteFilter(QStringLiteral("f2")));
}

TEST_F(NavModels, TheHostSidebarGetsTheModelAndItsChoicesNavigate) {
    test::FakeChannelHost host(fixture.messenger().host());
    const QString channel = NativeTabBarChannel::channelName;
    // Gives the fake host an answer for these commands, which publish() sends over the channel.
    for (const char* m : {"setSidebar", "select", "setVisible"}) host.answer(channel, QString::fromLatin1(m));
    NativeNavModel model;
    model.attach(fixture.container());
    model.setLocation(QStringLiteral("/all"));
    QSignalSpy navigated(&model, &NativeNavModel::navigate);
    // No view is here to publish again when the content changes, so the loop does it until the
    // sources have loaded and a server row appears in the arguments.
    ASSERT_TRUE(test::spinUntil([&] {
        model.publish();
        for (const auto& call : host.calls(channel)) {
            if (call.method == QStringLiteral("setSidebar") && channelValueText(call.arguments).contains("server-at:"))
                return true;
        }
        return false;
    }));
    MethodChannel hostSide(channel, fixture.messenger().host());
    // The host sends back the id of the row it was given. The model must strip it down to the
    // source, make that source active and navigate to its home.
    test::runTask(hostSide.invokeMethod(QStringLiteral("tabSelected"), QStringLiteral("server-at:owner:root")));
    ASSERT_TRUE(test::spinUntil([&] { return navigated.count() == 1; }));
    EXPECT_EQ(navigated.at(0).at(0).toString(), QStringLiteral("/s/at:owner:root"));
    EXPECT_EQ(fixture.container().read(activeSourceIdProvider), SourceId{QStringLiteral("at:owner:root")});
    // An ordinary entry takes the other path: its own route is emitted as it stands, with no
    // source in it.
    test::runTask(hostSide.invokeMethod(QStringLiteral("tabSelected"), QStringLiteral("downloads")));
    ASSERT_TRUE(test::spinUntil([&] { return navigated.count() == 2; }));
    EXPECT_EQ(navigated.at(1).at(0).toString(), QStringLiteral("/downloads"));
}

TEST_F(NavModels, ThePickerListsAccountsAndAnswersItsChoice) {
    SourcePickerModel picker;
    picker.attach(fixture.container());
    picker.setCurrentSourceId(QStringLiteral("at:owner:root"));
    // More than four rows means that index 4, used below, exists.
    ASSERT_TRUE(test::spinUntil([&] { return picker.rows().size() > 4; }));
    QStringList keys;
    for (const auto& row : picker.rows()) keys << row.toMap().value(QStringLiteral("key")).toString();
    // Each account row comes before its sources, and the row with the empty key stands between the
    // sources and the commands. Counted from 0, at:owner:root is at index 4, which is the row that
    // takes focus and is picked below.
    EXPECT_EQ(keys, (QStringList{"source-switcher-all", "source-switcher-account-lr", "source-switcher-lr:owner:root",
                                 "source-switcher-account-at", "source-switcher-at:owner:root", "",
                                 "source-switcher-add", "source-switcher-manage", "source-switcher-hidden"}));
    EXPECT_EQ(picker.focusRow(), 4) << "the current source's row takes focus";
    // The answer is requested before the pick, as a caller waiting on the open picker would do.
    auto answer = picker.result();
    picker.pick(4);
    const auto choice = test::runTask(std::move(answer));
    ASSERT_TRUE(choice);
    ASSERT_TRUE(std::holds_alternative<PickSource>(*choice));
    EXPECT_EQ(std::get<PickSource>(*choice).source.server.name, QStringLiteral("Attic"));

    // A second picker is used because the first has already given its answer; dismissing must
    // complete the wait with no choice rather than leave it pending.
    SourcePickerModel dismissed;
    dismissed.attach(fixture.container());
    auto none = dismissed.result();
    dismissed.dismiss();
    EXPECT_EQ(test::runTask(std::move(none)), std::nullopt);

    SourceSwitcherModel switcher;
    switcher.attach(fixture.container());
    switcher.setLocation(QStringLiteral("/s/lr:owner:root/library/films"));
    EXPECT_EQ(switcher.name(), QStringLiteral("Living room"));
    EXPECT_EQ(switcher.caption(), QStringLiteral("Files · Ana"));
    // The switcher stands on a library page of lr:owner:root, yet the outcome leads to the home of
    // the picked source and does not carry the library path over.
    const auto outcome = switcher.apply(*choice);
    EXPECT_EQ(outcome.value(QStringLiteral("action")).toString(), QStringLiteral("switch"));
    EXPECT_EQ(outcome.value(QStringLiteral("location")).toString(), QStringLiteral("/s/at:owner:root"));
    EXPECT_EQ(switcher.apply(ManageServers{}).value(QStringLiteral("location")).toString(),
              QStringLiteral("/sources/manage"));
    // Toggling hidden sources goes through the unlock page, with the manage page as its
    // percent-encoded next step: %2Fsources%2Fmanage reads /sources/manage.
    EXPECT_EQ(switcher.apply(ToggleHidden{}).value(QStringLiteral("location")).toString(),
              QStringLiteral("/unlock?next=%2Fsources%2Fmanage"));
}

}  // namespace
