// The host sidebar's model, outline and split, without a window.
#include "player/runner/platform/linux/sidebar_model.h"
#include "player/runner/platform/linux/sidebar_outline.h"
#include "player/runner/platform/linux/split_view_controller.h"

#include "tests/support/log_capture.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::host;

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Builds the smallest valid row, with the upper-cased id as title, and appends `more` for optional
// keys such as badge, kind and enabled.
ChannelValue item(const char* id, ChannelValue::Map more = {}) {
    ChannelValue::Map map{{q("id"), id}, {q("title"), QString::fromLatin1(id).toUpper()}, {q("symbol"), "circle"}};
    for (auto& entry : more) map.push_back(std::move(entry));
    return map;
}

// The id and title are ChannelValues rather than texts, so a test can pass an empty value for "no
// title".
ChannelValue section(ChannelValue id, ChannelValue title, ChannelValue::List items) {
    return ChannelValue::Map{{q("id"), std::move(id)}, {q("title"), std::move(title)}, {q("items"), std::move(items)}};
}

ChannelValue payload(ChannelValue::List sections) { return ChannelValue::Map{{q("sections"), std::move(sections)}}; }

// The expected counterpart of `item`: title and symbol must follow the same pattern in both, or
// the comparisons of parsed rows fail.
SidebarRowSpec row(const char* id, bool enabled = true, bool isAction = false) {
    return SidebarRowSpec{q(id), QString::fromLatin1(id).toUpper(), q("circle"), std::nullopt, enabled, isAction};
}

TEST(SidebarModel, AnUnusablePayloadGivesTheEmptyModel) {
    // In order: no value, a list where a map is needed, a map without "sections", sections that
    // are text, and a valid section list beside one integer key. The last shows that a stray key
    // rejects the whole payload.
    const ChannelValue cases[] = {
        ChannelValue(),
        ChannelValue::List{payload({})},
        ChannelValue::Map{{q("items"), ChannelValue::List{item("a")}}},
        ChannelValue::Map{{q("sections"), "library"}},
        ChannelValue::Map{{q("sections"), ChannelValue::List{section("s", ChannelValue(), {item("a")})}},
                          {qint64(1), "a key that is no text"}},
    };
    for (const auto& value : cases) EXPECT_EQ(SidebarModel::fromPayload(&value), SidebarModel{});
    EXPECT_EQ(SidebarModel::fromPayload(nullptr), SidebarModel{});
}

TEST(SidebarModel, SectionsBecomeRowsGroupsFooterAndCommands) {
    // Good and bad input are mixed on purpose. In Library, the item without a symbol is dropped,
    // the numeric badge of "movies" is ignored, and "shows" stays enabled because "no" is not a
    // boolean. An empty title counts as none, so "one" and "two" end up at the top level.
    // "Trailing" with a capital is an ordinary section, since the id is compared case-sensitively.
    const ChannelValue value = payload({
        section("leading", ChannelValue(), {item("search"), item("filter")}),
        "not a section",
        section("library", "Library",
                {item("home", {{q("badge"), "3"}}), ChannelValue::Map{{q("id"), "x"}, {q("title"), "X"}},
                 item("movies", {{q("enabled"), false}, {q("badge"), qint64(4)}}),
                 item("shows", {{q("badge"), ChannelValue()}, {q("enabled"), "no"}, {q("inTabBar"), true}})}),
        section("empty-title", "", {item("one"), item("two")}),
        section("dead", "Dead", {ChannelValue::Map{{q("id"), "y"}}}),
        section("dead-untitled", ChannelValue(), {ChannelValue::Map{{q("id"), "z"}}}),
        section("trailing", "ignored title",
                {item("action:edit", {{q("kind"), "action"}}), item("downloads", {{q("kind"), "destination"}}),
                 item("settings")}),
        section("Trailing", ChannelValue(), {item("ordinary")}),
        section("trailing", ChannelValue(), {item("action:new", {{q("kind"), "action"}, {q("enabled"), false}}),
                                             item("about", {{q("kind"), "other"}})}),
        ChannelValue::Map{{q("title"), "No items"}, {q("items"), "none"}},
    });
    const SidebarModel model = SidebarModel::fromPayload(&value);
    SidebarRowSpec home = row("home");
    home.badge = q("3");
    // The untitled section whose only item is invalid has no entry here, while the two titled ones
    // without usable items remain as empty groups.
    const std::vector<SidebarNode> nodes = {
        row("search"),
        row("filter"),
        SidebarGroup{q("Library"), {home, row("movies", false), row("shows")}},
        row("one"),
        row("two"),
        SidebarGroup{q("Dead"), {}},
        row("ordinary"),
        SidebarGroup{q("No items"), {}},
    };
    EXPECT_EQ(model.nodes, nodes);
    // Rows from both trailing sections are joined in payload order. "about" lands here because any
    // kind other than "action" makes a footer row.
    EXPECT_EQ(model.footer, (std::vector<SidebarRowSpec>{row("downloads"), row("settings"), row("about")}));
    EXPECT_EQ(model.commands,
              (std::vector<SidebarRowSpec>{row("action:edit", true, true), row("action:new", false, true)}));
}

TEST(SidebarModel, ARowNeedsATextIdTitleAndSymbol) {
    const ChannelValue missingSymbol = ChannelValue::Map{{q("id"), "a"}, {q("title"), "A"}};
    const ChannelValue numberTitle = ChannelValue::Map{{q("id"), "a"}, {q("title"), qint64(1)}, {q("symbol"), "s"}};
    // Empty texts are still texts, so this row is accepted; a missing or non-text value is what
    // rejects one.
    const ChannelValue emptyTexts = ChannelValue::Map{{q("id"), ""}, {q("title"), ""}, {q("symbol"), ""}};
    EXPECT_FALSE(SidebarRowSpec::fromChannelValue(&missingSymbol));
    EXPECT_FALSE(SidebarRowSpec::fromChannelValue(&numberTitle));
    EXPECT_FALSE(SidebarRowSpec::fromChannelValue(nullptr));
    EXPECT_EQ(SidebarRowSpec::fromChannelValue(&emptyTexts), (SidebarRowSpec{{}, {}, {}, std::nullopt, true, false}));

    // Dropped between its neighbours, which keep their order.
    const ChannelValue value = payload({section("s", ChannelValue(), {item("a"), missingSymbol, item("b")})});
    EXPECT_EQ(SidebarModel::fromPayload(&value).nodes, (std::vector<SidebarNode>{row("a"), row("b")}));
}

// `SidebarOutline::apply` skips a model equal to the last one, so a difference in a badge or in
// row order has to make models unequal or the view would keep old content.
TEST(SidebarModel, EqualityIsMemberwise) {
    auto build = [](const char* badge, bool swap) {
        ChannelValue::List items{item("a", {{q("badge"), badge}}), item("b")};
        if (swap) std::swap(items[0], items[1]);
        const ChannelValue value = payload({section("g", "Group", items)});
        return SidebarModel::fromPayload(&value);
    };
    EXPECT_EQ(build("1", false), build("1", false));
    EXPECT_NE(build("1", false), build("2", false));
    EXPECT_NE(build("1", false), build("1", true));
}

// The outline tests below rely on these flat positions: 0 server header, 1 search, 2 Library, 3
// home, 4 movies (disabled), 5 Filters, 6 unwatched; in the footer, 0 downloads and 1 settings.
// Passing another badge gives an unequal model with the same layout.
SidebarModel sampleModel(const char* badge = "2") {
    SidebarRowSpec header{sourceHeaderRowId, q("Living Room NAS"), q("server.rack"), std::nullopt, true, true};
    SidebarRowSpec home = row("home");
    home.badge = q(badge);
    return SidebarModel{{header, row("search"), SidebarGroup{q("Library"), {home, row("movies", false)}},
                         SidebarGroup{q("Filters"), {row("unwatched")}}},
                        {row("downloads"), row("settings")},
                        {row("action:edit", true, true), row("action:off", false, true)}};
}

// Reads just kind and title; reading the glyph of the "circle" rows would write a log line for the
// unknown symbol.
QStringList ids(const SidebarRows& rows) {
    QStringList out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out << rows.data(rows.index(i), SidebarRows::KindRole).toString() + q(":") +
                   rows.data(rows.index(i), SidebarRows::TitleRole).toString();
    return out;
}

TEST(SidebarOutline, AppliesAModelOnceAndKeepsTheHighlightOnItsId) {
    SidebarOutline outline;
    // Watches the main list only, and is connected before the first `apply` so that the counts
    // compared later cover its resets.
    QSignalSpy resets(outline.rows(), &QAbstractItemModel::modelReset);
    outline.apply(sampleModel());
    EXPECT_EQ(ids(*outline.rows()), (QStringList{q("header:Living Room NAS"), q("row:SEARCH"), q("group:Library"),
                                                 q("row:HOME"), q("row:MOVIES"), q("group:Filters"),
                                                 q("row:UNWATCHED")}));
    EXPECT_EQ(ids(*outline.footerRows()), (QStringList{q("row:DOWNLOADS"), q("row:SETTINGS")}));
    const SidebarRows& rows = *outline.rows();
    EXPECT_EQ(rows.data(rows.index(0), SidebarRows::InitialsRole).toString(), q("LR"));
    EXPECT_EQ(rows.data(rows.index(3), SidebarRows::BadgeRole).toString(), q("2"));
    EXPECT_EQ(rows.data(rows.index(3), SidebarRows::DepthRole).toInt(), 1);
    EXPECT_FALSE(rows.data(rows.index(4), SidebarRows::EnabledRole).toBool());
    // Disabled commands are listed as well, so the menu can show them greyed out or otherwise
    // marked by their enabled flag.
    ASSERT_EQ(outline.commandList().size(), 2);
    EXPECT_EQ(outline.commandList()[0].toMap()[q("title")].toString(), QString(q("ACTION:EDIT")) + QChar(0x2026));

    outline.setSelectedId(q("home"));
    outline.applySelection(true);
    EXPECT_EQ(outline.rows()->highlighted(), 3);
    // Taken after the selection, so the next check sees only resets caused by applying the equal
    // model.
    const int before = resets.size();
    outline.apply(sampleModel());
    EXPECT_EQ(resets.size(), before) << "an equal model changes nothing";

    // A new badge reloads; the highlight follows its id to its new place.
    SidebarModel moved = sampleModel("5");
    // The swap puts search first and the server header second, leaving Library at node 2. With
    // "new" inserted ahead of it, home moves from flat row 3 to 4: search, header, Library, new,
    // home.
    std::swap(moved.nodes[0], moved.nodes[1]);
    std::get<SidebarGroup>(moved.nodes[2]).rows.insert(std::get<SidebarGroup>(moved.nodes[2]).rows.begin(), row("new"));
    outline.apply(moved);
    EXPECT_GT(resets.size(), before);
    EXPECT_EQ(outline.rows()->highlighted(), 4);
}

TEST(SidebarOutline, SelectHighlightsInOneListAndOpensTheGroup) {
    test::LogCapture log;
    SidebarOutline outline;
    outline.apply(sampleModel());
    outline.setExpanded(2, false);  // Library closed by the user
    // Closing Library hides home and movies, so 7 rows become 5; its header stays.
    EXPECT_EQ(outline.rows()->rowCount(), 5);

    outline.setSelectedId(q("movies"));
    // "movies" is in the closed group and is disabled. App may still select it: being disabled
    // stops the user's proposals, not the highlight.
    outline.applySelection(true);
    EXPECT_EQ(outline.rows()->rowCount(), 7) << "the group of the highlighted row opens";
    EXPECT_EQ(outline.rows()->highlighted(), 4);

    outline.setSelectedId(q("settings"));
    outline.applySelection(true);
    EXPECT_EQ(outline.footerRows()->highlighted(), 1);
    // Moving the selection to the footer has to clear the main list, or two rows would look
    // selected.
    EXPECT_EQ(outline.rows()->highlighted(), -1);

    outline.setSelectedId(std::nullopt);
    outline.applySelection(true);
    EXPECT_EQ(outline.footerRows()->highlighted(), -1);

    outline.setSelectedId(q("gone"));
    outline.applySelection(true);
    EXPECT_EQ(outline.rows()->highlighted(), -1);
    EXPECT_TRUE(log.lines().contains(q("[NativeTabBar] select: unknown tab id gone"))) << log.joined().toStdString();
    const auto logged = log.lines().size();
    // The badge "9" makes the model unequal to the applied one; an equal model would return early
    // and never reach the silent `applySelection`.
    outline.apply(sampleModel("9"));  // the same id again after a model: silent
    EXPECT_EQ(log.lines().size(), logged) << log.joined().toStdString();
}

TEST(SidebarOutline, ReportsEachGestureOnceAndNeverMovesTheHighlight) {
    SidebarOutline outline;
    QStringList chosen;
    // Collects what is reported without selecting it, so a highlight that moved would have to come
    // from the outline itself.
    outline.onSelect = [&](const QString& id) { chosen << id; };
    outline.apply(sampleModel());
    outline.setSelectedId(q("search"));
    outline.applySelection(false);

    // Only clicks 1 and 4 are reported from this group: the repeat has the same gesture name, row
    // 4 is disabled and row 2 has no row behind it.
    outline.propose(false, 3, q("click 1"));
    outline.propose(false, 3, q("click 1"));  // asked again for the same click
    outline.propose(false, 4, q("click 2"));  // disabled
    outline.propose(false, 2, q("click 3"));  // group header
    outline.propose(true, 0, q("click 4"));
    // Steps count from the highlighted row, which is still search at 1, not from the last
    // proposal. So key 5 goes past the group header at 2 to home at 3, and key 6 goes back to the
    // server header at 0.
    outline.proposeStep(false, 1, q("key 5"));  // from search past the header to home
    outline.proposeStep(false, -1, q("key 6"));
    outline.proposeStep(false, -1, q("key 6"));
    EXPECT_EQ(chosen, (QStringList{q("home"), q("downloads"), q("home"), q("action:source-header")}));
    EXPECT_EQ(outline.rows()->highlighted(), 1) << "only App moves the highlight";

    // Commands: an enabled one is reported like a row.
    chosen.clear();
    // Of the three calls one is reported: "action:off" is disabled and "action:none" does not
    // exist.
    outline.perform(q("action:edit"));
    outline.perform(q("action:off"));
    outline.perform(q("action:none"));
    EXPECT_EQ(chosen, QStringList{q("action:edit")});
}

TEST(SidebarOutline, SymbolsUseAppsIconsElseACircle) {
    EXPECT_EQ(sidebarGlyph(q("arrow.down.circle.fill")), q("download"));
    EXPECT_EQ(sidebarGlyph(q("house.fill")), q("home"));
    EXPECT_EQ(sidebarGlyph(q("server.rack")), q("server-rack"));
    EXPECT_EQ(sidebarGlyph(q("no.such.symbol")), std::nullopt);

    test::LogCapture log;
    SidebarOutline outline;
    SidebarRowSpec odd = row("odd");
    odd.symbol = q("no.such.symbol");
    outline.apply(SidebarModel{{odd}, {}, {}});
    // Reading the glyph role is what writes the log line checked next, so this has to come first.
    EXPECT_EQ(outline.rows()->data(outline.rows()->index(0), SidebarRows::GlyphRole).toString(), QString());
    EXPECT_TRUE(log.lines().contains(q("[NativeTabBar] unknown symbol no.such.symbol, using circle")))
        << log.joined().toStdString();
}

TEST(SplitViewController, RemembersTheWidthWithinItsBounds) {
    QTemporaryDir dir;
    const QString file = dir.filePath(q("host.conf"));
    {
        // The block ends the first controller before another opens the same file, so the width
        // read back below has to come from the stored settings.
        SplitViewController split(file);
        EXPECT_FALSE(split.collapsed());
        EXPECT_EQ(split.sidebarWidth(), 240) << "first start";
        // 500 and 100 lie outside the range on either side and come back as its ends, 320 and 180.
        split.setSidebarWidth(500);
        EXPECT_EQ(split.sidebarWidth(), 320);
        split.setSidebarWidth(100);
        EXPECT_EQ(split.sidebarWidth(), 180);
        // 260 is neither the first-start width nor a bound, so reading it back cannot be mistaken
        // for a default or a clamped value.
        split.setSidebarWidth(260);
    }
    EXPECT_EQ(SplitViewController(file).sidebarWidth(), 260) << "the dragged width, not 240";
}

TEST(SplitViewController, HidingTheChromeKeepsTheUsersChoice) {
    QTemporaryDir dir;
    const QString file = dir.filePath(q("host.conf"));
    // Opens its own QSettings at each call, so the checks see the stored choice rather than the
    // controller's current state, which may differ while the chrome is hidden.
    auto stored = [&] { return QSettings(file, QSettings::IniFormat).value(q("TavroSidebarViewerCollapsed")); };
    SplitViewController split(file);
    std::vector<bool> reported;
    split.onSidebarCollapsedChanged = [&](bool collapsed) { reported.push_back(collapsed); };

    split.toggle();  // the user collapses
    EXPECT_EQ(stored(), true);
    // The sidebar is already collapsed by the user here, so hiding and showing the chrome must
    // neither expand it nor report a change.
    split.setChromeVisible(false);
    split.setChromeVisible(true);
    EXPECT_TRUE(split.collapsed());
    EXPECT_EQ(stored(), true);

    split.toggle();  // expands
    split.setChromeVisible(false);
    // Hiding twice must not take the forced collapse for the user's choice; the sidebar still has
    // to come back expanded when the chrome returns.
    split.setChromeVisible(false);
    EXPECT_TRUE(split.collapsed());
    EXPECT_TRUE(split.forcedCollapsed());
    split.toggle();  // expanded while hidden: shown, not remembered
    EXPECT_FALSE(split.collapsed());
    split.toggle();
    // Still the value from the toggle made before hiding; the two toggles in between changed the
    // view but not the setting.
    EXPECT_EQ(stored(), false);
    split.setChromeVisible(true);
    EXPECT_FALSE(split.collapsed());
    EXPECT_FALSE(split.forcedCollapsed());
    // One entry for each real change: the user collapses and expands, the chrome hides, two
    // toggles while hidden, and the chrome returns. The repeated hide and the hide and show while
    // collapsed add nothing.
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true, false, true, false}));

    // A window made too narrow for App collapses it, as the user would; the
    // first width a window gets does not.
    SplitViewController fresh(dir.filePath(q("other.conf")));
    // Uses a settings file of its own, so it starts without the choices stored by `split`.
    fresh.fitWindowWidth(500);
    EXPECT_FALSE(fresh.collapsed());
    split.fitWindowWidth(240 + 480);
    EXPECT_FALSE(split.collapsed());
    // The 720 above was the first width `split` received. This narrower second one collapses it,
    // and the stored value changes from false to true.
    split.fitWindowWidth(700);
    EXPECT_TRUE(split.collapsed());
    EXPECT_EQ(stored(), true);
    EXPECT_TRUE(SplitViewController(file).collapsed()) << "read back at the next start";
}

}  // namespace
