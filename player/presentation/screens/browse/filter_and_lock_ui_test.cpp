// A saved filter's page (its library under the filter's query, and the
// not-found page of a filter that is gone), the sort sheet, the lock sheet
// and the PIN set-up dialog, drawn over scripted sources. The pictures are
// kept under <build>/screenshots/filter_*.png and lock_*.png.
#include "player/core/layout/sidebar_layout_store.h"
#include "player/core/sources/lock/source_lock.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/image_cache/image_cache.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/qt_printers.h"
#include "tests/support/screen_texts.h"
#include "tests/support/view_screenshot.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// GoogleTest builds a new fixture for each test, so each one has its own engine and poster cache.
// The tests follow one order: fill the fake source, start the world, attach its container to the
// engine, and only then create the view, because QML objects look up their container through the
// engine as they are built.
class FilterAndLockUi : public ::testing::Test {
protected:
    // Style, QML types and texts go into the engine before a test compiles its inline QML, which
    // uses all three.
    void SetUp() override {
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // The override is a plain pointer to the fixture's own cache, set for the whole class and
        // not for one image.
        ArtworkImage::setCacheOverride(&cache);
    }
    // Runs before the members are destroyed. Without it the override would still point at this
    // test's cache after that cache is gone.
    void TearDown() override { ArtworkImage::setCacheOverride(nullptr); }

    QQmlEngine engine;
    // Must stay above cache: members are built in the order they are declared, and cache takes its
    // path from here. They are destroyed in reverse, so the directory is removed after the cache
    // has gone.
    QTemporaryDir cacheDir;
    ImageCache cache{ImageCacheConfig{QStringLiteral("posterCache")}, cacheDir.path()};
};

TEST_F(FilterAndLockUi, ASavedFilterOpensItsLibraryAndAMissingOneSaysSo) {
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    auto source = world.addSource(QStringLiteral("acc"));
    for (const char* title : {"Heat", "Alien"}) {
        // The id is the title in lower case, so "Heat" becomes "heat" and its poster is found
        // below under "source-poster-heat".
        ItemSummary item = test::summary(source->id(), QString::fromLatin1(title).toLower());
        item.title = QString::fromLatin1(title);
        source->libraryItems[QStringLiteral("movies")].push_back(item);
    }
    MediaFilter filter;
    filter.sort = LibrarySort{SortField::title, SortDirection::asc, std::nullopt};
    // The default order with one saved filter added. The id stands twice, as the entry's key and
    // inside the destination, and both are the "f_1" that the first case opens.
    const SidebarLayout layout(SidebarLayout::defaults().order(), {},
                               {{QStringLiteral("f_1"), FilterDestination{QStringLiteral("f_1"), QStringLiteral("Films A to Z"), filter}}});
    // The layout goes in as the world starts, so it is there before a screen reads it. The cast to
    // the base pointer gives the override the provider's own value type.
    world.start({sidebarLayoutStoreProvider.overrideWithValue(
        std::static_pointer_cast<SidebarLayoutStore>(std::make_shared<InMemorySidebarLayoutStore>(layout)))});
    ProviderScope::attach(engine, world.container());

    // shot names the picture and the trace, key is the item whose appearance means that the page
    // is ready, and texts are what must then be on it.
    struct Case {
        const char* shot;
        const char* filterId;
        const char* key;
        QStringList texts;
    };
    // "f_gone" is not in the layout, which is what leads to the not-found page. The checks after
    // the loop read the last browse call, so they also rely on that page sending no query with
    // another sort.
    for (const Case& c : {Case{"filter_library", "f_1", "source-poster-heat", {"Films A to Z", "Heat", "Alien"}},
                          Case{"filter_not_found", "f_gone", "filter-go-home", {"This filter no longer exists.", "Go home"}}}) {
        SCOPED_TRACE(c.shot);
        // The two-argument arg() fills both places in one pass, so a "%2" inside the source id
        // would not be taken for a place to fill.
        const QString qml = QStringLiteral("import QtQuick\nFilterScreen { sourceId: \"%1\"; filterId: \"%2\" }")
                                .arg(source->id().value, QString::fromLatin1(c.filterId));
        test::ViewShot shot(engine, qml.toUtf8(), QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        // Waits for the key item and not for a fixed time, since the library loads asynchronously.
        // If the item never comes, the failure prints the texts that were on screen.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QString::fromLatin1(c.key)) != nullptr; }, 10'000))
            << test::screenTexts(shot).join(u'|').toStdString();
        test::expectTextsShown(shot, c.texts);
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));
    }
    // The filter's own query reached the source: its sort, ascending.
    ASSERT_FALSE(source->browseCalls.empty());
    // The field is expected under the source's own id, "TITLE", and the direction as an explicit
    // false. A query that left either one unset would hold nullopt and fail here.
    EXPECT_EQ(source->browseCalls.back().query.sortId, std::optional<QString>(QStringLiteral("TITLE")));
    EXPECT_EQ(source->browseCalls.back().query.descending, std::optional<bool>(false));
}

// One document holds both sheets and the dialog, so a single picture covers them. All checks that
// only look are made while the dialog is open; the click comes after it is closed.
TEST_F(FilterAndLockUi, SortSheetLockSheetAndPinSetup) {
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    world.addSource(QStringLiteral("acc"));
    world.start();
    ProviderScope::attach(engine, world.container());
    // Ids inside the document cannot be reached from C++, so the aliases put the two objects the
    // test drives on the root. The editor has no editingId and loads nothing: it is there for its
    // sortFields list. "random" with descending set is the start that the toggle checks below
    // need.
    const QByteArray qml = R"(
import QtQuick
import Tavro.Browse
import Tavro.Theme
Rectangle {
    color: Theme.palette.background
    property alias sortSheet: sortSheet
    property alias pinSetup: pinSetup
    ServerLockFlow { id: flow }
    FilterEditorModel { id: editor }
    Rectangle {
        x: 24; y: 24; width: 380; height: sortSheet.implicitHeight
        radius: 20; color: Theme.palette.surface
        LibrarySortSheet {
            id: sortSheet
            width: parent.width
            field: "random"
            descending: true
            fields: editor.sortFields
        }
    }
    Rectangle {
        x: 440; y: 24; width: 420; height: lockSheet.implicitHeight
        radius: 20; color: Theme.palette.surface
        ServerLockSheet { id: lockSheet; width: parent.width; current: "locked"; choices: flow.choices }
    }
    PinSetupDialog { id: pinSetup }
}
)";
    test::ViewShot shot(engine, qml, QSize(1100, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    QObject* pinSetup = shot.root()->property("pinSetup").value<QObject*>();
    ASSERT_TRUE(pinSetup);
    // The dialog is held as a plain QObject, so its methods are called by name. The first key of
    // the PIN pad being shown is the sign that it has opened.
    QMetaObject::invokeMethod(pinSetup, "open");
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("pin-pad-1")) != nullptr; }));
    // The sort keys end in the wire name, such as RANDOM, while the sheet's field property above
    // takes the enum name, "random".
    for (const char* key : {"sort-field-TITLE", "sort-field-RANDOM", "lock-choice-none", "lock-choice-locked",
                            "lock-choice-hidden", "pin-setup-cancel"})
        EXPECT_TRUE(shot.shown(QString::fromLatin1(key))) << key;
    // A random sort has no direction to turn.
    QQuickItem* toggle = shot.shown(QStringLiteral("sort-direction-toggle"));
    ASSERT_TRUE(toggle);
    // The direction is still kept and named while the toggle is off: "Desc" is among the texts
    // expected next.
    EXPECT_FALSE(toggle->isEnabled());
    test::expectTextsShown(shot, {"Sort by", "Desc", "Title", "Date added", "Random", "Not locked", "Locked", "Hidden",
                       "Anyone can open it.", "Not shown anywhere until you unlock.", "Choose a PIN"});
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("lock_and_sort_sheets"))));

    // A choice ends the sort sheet with the field, or the direction toggle
    // (the PIN dialog is modal: it goes first).
    QMetaObject::invokeMethod(pinSetup, "close");
    // The click below is a real mouse event and would meet the modal dialog if that were still
    // open.
    ASSERT_TRUE(shot.settle([&] { return !shot.shown(QStringLiteral("pin-pad-1")); }));
    QObject* sortSheet = shot.root()->property("sortSheet").value<QObject*>();
    // On a plain QObject the signal can only be named by string, and the parameter type has to
    // match exactly. The spy must exist before the click, or it would miss the signal.
    QSignalSpy chosen(sortSheet, SIGNAL(chosen(QVariant)));
    // The point (40, 20) lies within the row and is mapped to the scene, so the click follows the
    // row if the layout moves it.
    QTest::mouseClick(shot.window(), Qt::LeftButton, {},
                      shot.shown(QStringLiteral("sort-field-YEAR"))->mapToScene(QPointF(40, 20)).toPoint());
    ASSERT_EQ(chosen.size(), 1);
    const QVariantMap selection = chosen[0][0].toMap();
    // The row is found by YEAR, but the selection carries the enum name "year", the form that
    // chooseSortField() in the editor model reads.
    EXPECT_EQ(selection.value(QStringLiteral("field")).toString(), QStringLiteral("year"));
    // toBool() gives false for a missing entry too, so this passes whether the sheet sends toggle
    // as false or leaves it out.
    EXPECT_FALSE(selection.value(QStringLiteral("toggle")).toBool());
}

// A device that verifies its owner (not a Linux desktop): the PIN is the
// fallback there.
class OwnerCheckingDevice : public DeviceAuth {
public:
    // Answers yes without suspending. In the test below this device is the only difference between
    // the two worlds.
    QCoro::Task<bool> available() override { co_return true; }
    QCoro::Task<DeviceAuthResult> authenticate() override { co_return DeviceAuthResult::success; }
};

// Without a way to verify the device owner the lock sheet and the PIN set-up
// name the PIN alone; with one they name it too.
TEST_F(FilterAndLockUi, LockTextsNameOnlyWhatTheDeviceOffers) {
    // absent holds the other case's wording, so a screen that showed both wordings at once would
    // fail.
    struct Case {
        const char* shot;
        bool deviceAuth;
        QStringList shown;
        QStringList absent;
    };
    const QString lockedPin = QStringLiteral("Shown with a lock. Opening it asks for your PIN.");
    const QString setupPin = QStringLiteral("It unlocks locked and hidden servers. There is no way to recover it.");
    const QString lockedDevice = QStringLiteral("Shown with a lock. Opening it asks for Face ID, your passcode or PIN.");
    const QString setupDevice = QStringLiteral(
        "It unlocks locked and hidden servers when Face ID or your device passcode cannot. There is no way to recover it.");
    // An override can only be given as a world starts, so each case builds a new world and
    // attaches the shared engine to it. The view is declared after the world and so is destroyed
    // before it, while the container it uses still exists.
    for (const Case& c : {Case{"lock_texts_pin_only", false, {lockedPin, setupPin}, {lockedDevice, setupDevice}},
                          Case{"lock_texts_device", true, {lockedDevice, setupDevice}, {lockedPin, setupPin}}}) {
        SCOPED_TRACE(c.shot);
        FakeClock clock;
        test::FakeSourcesWorld world(&clock);
        world.addSource(QStringLiteral("acc"));
        if (c.deviceAuth)
            world.start({deviceAuthProvider.overrideWithValue(
                std::static_pointer_cast<DeviceAuth>(std::make_shared<OwnerCheckingDevice>()))});
        else
            world.start();
        ProviderScope::attach(engine, world.container());
        // One flow feeds both parts: the sheet gets its wording through flow.choices and the
        // dialog through flow.deviceAuth, so the two are checked to agree.
        const QByteArray qml = R"(
import QtQuick
import Tavro.Browse
import Tavro.Theme
Rectangle {
    color: Theme.palette.background
    property alias pinSetup: pinSetup
    ServerLockFlow { id: flow }
    Rectangle {
        x: 24; y: 24; width: 420; height: lockSheet.implicitHeight
        radius: 20; color: Theme.palette.surface
        ServerLockSheet { id: lockSheet; width: parent.width; current: "none"; choices: flow.choices }
    }
    PinSetupDialog { id: pinSetup; deviceAuth: flow.deviceAuth }
}
)";
        test::ViewShot shot(engine, qml, QSize(1100, 760));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        QObject* pinSetup = shot.root()->property("pinSetup").value<QObject*>();
        ASSERT_TRUE(pinSetup);
        QMetaObject::invokeMethod(pinSetup, "open");
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("pin-pad-1")) != nullptr; }));
        test::expectTextsShown(shot, c.shown);
        // contains() on a string list compares whole entries. The PIN and device sentences share
        // their beginnings, and a search for a part of the text could confuse them.
        const QStringList texts = test::screenTexts(shot);
        for (const QString& text : c.absent) EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shot))));
    }
}

// Goes the way a user does, from the library's menu through its save entry to the editor, and
// stops there: the filter is not stored.
TEST_F(FilterAndLockUi, ALibraryViewIsSavedAsANewFilter) {
    FakeClock clock;
    test::FakeSourcesWorld world(&clock);
    auto source = world.addSource(QStringLiteral("acc"));
    source->capabilitySet = {SourceCapability::savedFilters};
    Library shows;
    // "tv" ties three places together: this reference, the key of libraryItems below and the
    // libraryId of the screen.
    shows.ref = LibraryRef{source->id(), QStringLiteral("tv")};
    shows.title = QStringLiteral("Shows");
    shows.kind = LibraryKind::shows;
    // Title is the only sort this library offers, and the editor's sort label is checked against
    // it at the end.
    shows.sortOptions = {SortOption{QStringLiteral("TITLE"), SortName::title, false, std::nullopt}};
    source->libraryList = {shows};
    source->libraryItems[QStringLiteral("tv")] = {test::summary(source->id(), QStringLiteral("s1"), ItemKind::show)};
    world.start();
    ProviderScope::attach(engine, world.container());
    const QString qml = QStringLiteral("import QtQuick\nSourceLibraryScreen { sourceId: \"%1\"; libraryId: \"tv\" }")
                            .arg(source->id().value);
    test::ViewShot shot(engine, qml.toUtf8(), QSize(1100, 760));
    ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("source-library-menu")) != nullptr; }, 10'000));
    // Emits the button's signal by name, with no mouse position involved. The menu entry appears
    // some time later, so it is waited for before it is triggered.
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("source-library-menu")), "pressed");
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("save_filter")) != nullptr; }));
    QMetaObject::invokeMethod(shot.shown(QStringLiteral("save_filter")), "triggered");
    // The editor starts as a new filter of shows sorted as the view is.
    ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("filter-editor-sort-label")) != nullptr; }));
    // The editor's own defaults are movies sorted by newest added. Shows, and the title sort in
    // the next check, can therefore only have come from the library view.
    EXPECT_EQ(shot.shown(QStringLiteral("filter-editor-kind"))->property("value").toString(), QStringLiteral("shows"));
    EXPECT_EQ(shot.shown(QStringLiteral("filter-editor-sort-label"))->property("text").toString(),
              QStringLiteral("Title  \u2191"));
    // The library's title, "Shows", is not taken over as the filter's name. save() refuses a blank
    // one, so the user has to type it.
    EXPECT_TRUE(shot.shown(QStringLiteral("filter-editor-name"))->property("text").toString().isEmpty());
    EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("filter_save_from_library"))));
}

}  // namespace
}  // namespace tavro
