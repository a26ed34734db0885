// The filter editor's rules over the real sidebar layout store: a kind
// change clears the category, random sorts draw seeds and keep their
// direction, a blank name is refused, new filters get "f_" + the save's
// microseconds, edited ones keep their id, and a failed save leaves the
// editor as it was.
#include "player/presentation/screens/browse/filter_editor_model.h"

#include "player/core/layout/sidebar_layout_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/shell_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro {
namespace {

// Reads a filter back from the layout, holding a subscription with an empty callback while it
// waits for the first value. That value settles the answer: an id not in it gives nullopt, with no
// wait for it to turn up, so call this after the save has been reported.
std::optional<FilterDestination> savedFilter(ProviderContainer& container, const QString& id) {
    std::optional<FilterDestination> found;
    auto sub = container.listen(sidebarDestinationsProvider, [](const auto&, const auto&) {});
    test::spinUntil([&] {
        const auto value = sub.read();
        if (!value.hasValue()) return false;
        for (const auto& destination : value.value())
            if (const auto* filter = destination.filter(); filter && filter->id == id) found = *filter;
        return true;
    });
    return found;
}

class FilterEditorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs on a fixture
    // that is not ready.
    void SetUp() override { ASSERT_TRUE(fixture.ready()); }
    test::ShellFixture fixture;
    // The time the editors see. It stands still until a test moves it, which makes ids and seeds
    // exact.
    qint64 micros = 1'700'000'000'123'456;

    // An edited filter is passed both as the start and as the one being edited, as the constructor
    // needs. The clock reads micros at each call, so a test can move the time of a model it has
    // already made.
    std::unique_ptr<FilterEditorModel> editor(std::optional<FilterDestination> editing = std::nullopt) {
        auto model = std::make_unique<FilterEditorModel>(
            fixture.container(), editing ? editing->filter : FilterEditorModel::newFilterDefaults(), editing);
        model->setMicrosClock([this] { return micros; });
        return model;
    }
};

TEST_F(FilterEditorTest, KindCategoryAndSortRules) {
    auto model = editor();
    EXPECT_EQ(model->title(), QStringLiteral("New filter"));
    EXPECT_EQ(model->kind(), QStringLiteral("movies"));
    EXPECT_EQ(model->sortField(), QStringLiteral("addedAt"));
    EXPECT_TRUE(model->descending());
    EXPECT_EQ(model->categories().size(), 4);  // all, then the movie categories

    // The same kind is set first, to show that the category survives it; the change to shows then
    // clears it.
    model->setCategory(QStringLiteral("animeMovie"));
    model->setKind(QStringLiteral("movies"));
    EXPECT_EQ(model->category(), QStringLiteral("animeMovie"));
    model->setKind(QStringLiteral("shows"));
    EXPECT_EQ(model->category(), QString());
    // Row 0 is "all", so the first real category is row 1.
    EXPECT_EQ(model->categories().value(1).toMap().value(QStringLiteral("value")).toString(), QStringLiteral("tvShow"));
    model->setCategory(QStringLiteral("tvShow"));
    model->setCategory(QString());
    EXPECT_EQ(model->category(), QString());

    // Turns the default, descending, to ascending. That direction is followed to the end of the
    // test: choosing random keeps it, toggling under random leaves it alone, and the title sort
    // still has it.
    model->toggleSortDirection();
    EXPECT_FALSE(model->descending());
    model->chooseSortField(QStringLiteral("random"));
    EXPECT_EQ(model->filter().sort.seed, micros);
    EXPECT_FALSE(model->descending());
    model->toggleSortDirection();
    EXPECT_FALSE(model->descending());
    // Without this step the old seed would pass the next check even if no new one had been drawn.
    micros += 5;
    model->chooseSortField(QStringLiteral("random"));
    EXPECT_EQ(model->filter().sort.seed, micros);
    model->chooseSortField(QStringLiteral("title"));
    // Compares the whole sort, so a seed left over from random would fail.
    EXPECT_EQ(model->filter().sort, (LibrarySort{SortField::title, SortDirection::asc, std::nullopt}));
}

TEST_F(FilterEditorTest, SavingNewAndEditedFilters) {
    auto model = editor();
    QSignalSpy saved(model.get(), &FilterEditorModel::saved);
    // Not empty, but empty once trimmed. The refusal comes within save() itself, before a task is
    // started, so the error and the missing signal can be checked without waiting.
    model->setName(QStringLiteral("   "));
    model->save();
    EXPECT_EQ(model->nameError(), QStringLiteral("Name is required"));
    EXPECT_EQ(saved.count(), 0);
    model->setName(QStringLiteral("  Kids "));
    EXPECT_EQ(model->nameError(), QString());
    model->setWatch(QStringLiteral("unwatched"));
    model->save();
    ASSERT_TRUE(test::spinUntil([&] { return saved.count() == 1; }));
    // The prefix and the fixture's frozen time.
    const QString id = QStringLiteral("f_1700000000123456");
    EXPECT_EQ(saved[0][0].toString(), id);
    const auto stored = savedFilter(fixture.container(), id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->label, QStringLiteral("Kids"));
    EXPECT_EQ(stored->filter.watch, WatchScope::unwatched);

    // Editing keeps the id, so the sidebar row is replaced where it stands.
    auto edit = editor(*stored);
    QSignalSpy edited(edit.get(), &FilterEditorModel::saved);
    EXPECT_EQ(edit->title(), QStringLiteral("Edit filter"));
    EXPECT_EQ(edit->name(), QStringLiteral("Kids"));
    // An id drawn anew would now be "f_1700000000124456", so the check on the old id shows that it
    // was kept.
    micros += 1000;
    edit->setName(QStringLiteral("Children"));
    edit->save();
    ASSERT_TRUE(test::spinUntil([&] { return edited.count() == 1; }));
    EXPECT_EQ(edited[0][0].toString(), id);
    EXPECT_EQ(savedFilter(fixture.container(), id)->label, QStringLiteral("Children"));
}

TEST_F(FilterEditorTest, EditingByIdReadsTheSavedFilter) {
    auto controller = fixture.container().read(sidebarLayoutControllerProvider);
    MediaFilter filter = FilterEditorModel::newFilterDefaults();
    // Differs from the editor's default, movies, so the kind checked at the end can only come from
    // the saved filter.
    filter.kind = MediaKind::shows;
    test::runTask(controller->addFilter(FilterDestination{QStringLiteral("f_7"), QStringLiteral("Toons"), filter}));

    auto byId = std::make_unique<FilterEditorModel>(fixture.container(), FilterEditorModel::newFilterDefaults());
    // This editor got its container in the constructor, so setting the id starts the lookup with
    // no help from the QML calls. The layout may still have to be read, hence the wait.
    byId->setEditingId(QStringLiteral("f_7"));
    ASSERT_TRUE(test::spinUntil([&] { return byId->editing(); }));
    EXPECT_EQ(byId->name(), QStringLiteral("Toons"));
    EXPECT_EQ(byId->kind(), QStringLiteral("shows"));
}

}  // namespace
}  // namespace tavro
