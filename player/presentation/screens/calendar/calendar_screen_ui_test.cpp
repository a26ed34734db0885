// The calendar screen drawn over a scripted source at a fixed time (in
// Belgrade, with the spring clock change inside the window): the timeline on
// today with cards and rows, the month sheet, and the empty, unsupported and
// error states. Pictures go to <build>/screenshots/calendar_*.png.
#include "player/core/router/screen_registry.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "player/presentation/screens/calendar/calendar_view_model.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/support/view_screenshot.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>

namespace tavro {
namespace {

// Collects texts depth first, parents before children. A hidden item ends the walk for its whole
// subtree, so texts of closed parts do not count as shown.
QStringList visibleTexts(QQuickItem* root) {
    QStringList texts;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        if (item->property("text").isValid()) texts << item->property("text").toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return texts;
}

// Returns the first visible item of that object name, depth first, or null. Tests use the null
// both to wait for an item and to prove that it is absent.
QQuickItem* named(QQuickItem* root, const QString& name) {
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

// The id doubles as the episode number and must be numeric: id 2 in season 2 is shown as S02E02. A
// default version is what makes the view model treat the entry as a card; without one it becomes a
// plain row.
ItemSummary episode(const SourceId& source, const QString& id, const QDate& aired, bool playable) {
    ItemSummary s;
    s.ref = ItemRef{source, ItemKind::episode, id};
    s.title = QStringLiteral("Episode ") + id;
    s.showTitle = QStringLiteral("The Show");
    s.parentIndex = 2;
    s.index = id.toInt();
    s.airDate = aired.toString(Qt::ISODate);
    if (playable) s.defaultVersionId = QStringLiteral("v");
    return s;
}

class CalendarScreenUi : public ::testing::Test {
protected:
    void SetUp() override {
        // Import path, style, QML types and texts all have to be in place before the first screen
        // is created from QML.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        installAppStyle(engine);
        registerAppQmlTypes();
        AppTexts::install(engine);
        // 20 March 2025, 10:00 in Belgrade.
        clock.setWallTime(QDateTime(QDate(2025, 3, 20), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch());
    }
    // The id is pasted into a QML string literal unescaped, so it must hold no quotes or
    // backslashes.
    QByteArray screen(const SourceId& id) const {
        return QStringLiteral("import QtQuick\nCalendarScreen { sourceId: \"%1\" }").arg(id.value).toUtf8();
    }

    QQmlEngine engine;
    // Declared before the world, which keeps a pointer to it.
    FakeClock clock;
    test::FakeSourcesWorld world{&clock};
};

TEST_F(CalendarScreenUi, TimelineMonthSheetAndStates) {
    auto source = world.addSource(QStringLiteral("acc"));
    source->capabilitySet = {SourceCapability::calendar};
    // Enough aired cards before today that the view can open on today.
    for (int i = 0; i < 6; ++i)
        source->calendarItems.push_back(episode(source->id(), QString::number(10 + i), QDate(2025, 2, 20 + i), true));
    // Episode 2 airs today, 3 a week later and 4 two weeks later, beyond the clock change of 30
    // March. Ids here stay below 10, as the loop above uses 10 to 15 and items are looked up by
    // id.
    source->calendarItems.insert(source->calendarItems.end(), {episode(source->id(), QStringLiteral("1"), QDate(2025, 2, 27), true),
                             episode(source->id(), QStringLiteral("2"), QDate(2025, 3, 20), true),
                             episode(source->id(), QStringLiteral("3"), QDate(2025, 3, 27), false),
                             episode(source->id(), QStringLiteral("4"), QDate(2025, 4, 3), false)});
    auto bare = world.addSource(QStringLiteral("bare"));
    // A source that offers no calendar at all is expected to look like an empty one, not like a
    // failed one.
    bare->withhold<Calendar>();
    auto old = world.addSource(QStringLiteral("old"));
    // Only the error kind differs between this source and the broken one, which proves that the
    // screen tells unsupported from other failures.
    old->failAll(QStringLiteral("calendar"), std::make_exception_ptr(SourceException(SourceErrorKind::unsupported)));
    auto broken = world.addSource(QStringLiteral("broken"));
    broken->failAll(QStringLiteral("calendar"), std::make_exception_ptr(SourceException(SourceErrorKind::unreachable)));
    world.start();
    // The view model looks up its container from QML while it is being created, so this must come
    // before any screen is built.
    ProviderScope::attach(engine, world.container());

    {
        // The block closes this view before the state screens below open theirs.
        test::ViewShot shot(engine, screen(source->id()), QSize(900, 700));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("calendar-timeline")) != nullptr; }, 10'000));
        // Today's card must appear without any scrolling by the test; if it does not, the scroll
        // position and the visible texts are printed.
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("calendar-card-2")) != nullptr; }))
            << shot.shown(QStringLiteral("calendar-timeline"))->property("contentY").toDouble() << " of "
            << shot.shown(QStringLiteral("calendar-timeline"))->property("contentHeight").toDouble() << " "
            << visibleTexts(shot.root()).join(u'|').toStdString();
        // Opened on today: its card with "New today"; the row of next week.
        EXPECT_TRUE(shot.shown(QStringLiteral("calendar-new-2")));
        EXPECT_TRUE(shot.shown(QStringLiteral("calendar-upcoming-3")));
        // The button leaves out the year for a month of the current year, while the sheet's title
        // gives it.
        EXPECT_EQ(shot.shown(QStringLiteral("calendar-month-button"))->property("text").toString(), QStringLiteral("March  \u25BE"));
        EXPECT_TRUE(visibleTexts(shot.root()).contains(QStringLiteral("S02E02 · Episode 2")));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("calendar_timeline"))));

        // The month sheet on March: a playable dot on the 20th, a scheduled
        // one on the 27th; days before the window cannot be chosen.
        QMetaObject::invokeMethod(shot.shown(QStringLiteral("calendar-month-button")), "clicked");
        // The sheet is searched from the window's content item, because it is drawn over the
        // screen and not inside its root.
        QQuickItem* overlay = shot.window()->contentItem();
        ASSERT_TRUE(shot.settle([&] { return named(overlay, QStringLiteral("calendar-sheet-day-2025-03-20")) != nullptr; }))
            << visibleTexts(overlay).join(u'|').toStdString();
        EXPECT_TRUE(named(overlay, QStringLiteral("calendar-sheet-dot-playable-2025-03-20")));
        EXPECT_TRUE(named(overlay, QStringLiteral("calendar-sheet-dot-scheduled-2025-03-27")));
        EXPECT_EQ(named(overlay, QStringLiteral("calendar-sheet-title"))->property("text").toString(), QStringLiteral("March 2025"));
        EXPECT_TRUE(test::notBlank(shot.grab(QStringLiteral("calendar_month_sheet"))));
        auto* model = shot.root()->property("model").value<CalendarViewModel*>();
        // The sheet opened on March, index 1, so one step back is February.
        model->moveSheet(-1);
        const QVariantList february = model->sheetWeeks();
        // February 2025 starts on a Saturday: five blanks, and the 18th is
        // the window's first day.
        const QVariantList firstWeek = february[0].toList();
        // Weeks start on Monday: index 4 is Friday, the last blank, and index 5 is Saturday the
        // 1st.
        EXPECT_TRUE(firstWeek[4].toMap()[QStringLiteral("blank")].toBool());
        EXPECT_EQ(firstWeek[5].toMap()[QStringLiteral("number")].toInt(), 1);
        EXPECT_FALSE(firstWeek[5].toMap()[QStringLiteral("inWindow")].toBool());
        // Five blanks and 17 earlier days put the 18th at cell 22, which is week 3, column 1. It
        // lies 30 days before 20 March.
        EXPECT_TRUE(february[3].toList()[1].toMap()[QStringLiteral("inWindow")].toBool());  // the 18th
        // February is already index 0, so this step must be refused.
        model->moveSheet(-1);
        EXPECT_EQ(model->sheetIndex(), 0) << "February is the window's first month";
    }

    struct Case {
        std::shared_ptr<test::FakeMediaSource> source;
        const char* key;
        const char* text;
        const char* shotName;
    };
    const Case cases[] = {
        {bare, "calendar-empty", "Nothing scheduled", "calendar_empty"},
        {old, "calendar-unsupported", "This server does not have the calendar yet", "calendar_unsupported"},
        {broken, "calendar-error", "The calendar could not be loaded", "calendar_error"},
    };
    // None of these states shows the month button, and retry is offered only where another attempt
    // could help: for the unreachable source, not the empty or unsupported ones.
    for (const Case& c : cases) {
        test::ViewShot shot(engine, screen(c.source->id()), QSize(900, 600));
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QString::fromLatin1(c.key)) != nullptr; })) << c.key;
        EXPECT_TRUE(visibleTexts(shot.root()).contains(QString::fromUtf8(c.text))) << c.key;
        EXPECT_EQ(shot.shown(QStringLiteral("calendar-month-button")), nullptr) << c.key;
        EXPECT_EQ(shot.shown(QStringLiteral("calendar-retry")) != nullptr, c.source == broken) << c.key;
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromLatin1(c.shotName))));
    }

    // Binding fills the registry, so the lookup after it checks that the route name leads to the
    // calendar's QML file.
    bindAppScreens();
    EXPECT_EQ(ScreenRegistry::componentOf(QStringLiteral("source_calendar")).fileName(), QStringLiteral("CalendarScreen.qml"));
}

}  // namespace
}  // namespace tavro
