// The Stash source against the fake server in each schema version it
// speaks to (v0.18 to v0.24 without sceneAddPlay and sceneResetPlayCount,
// v0.25 on with them, and one before v0.18 that cannot reset at all): plays, resets and finished scenes, from the source
// and from the progress reporter; and the fake itself in the real server's
// shape: every field of its answers in the schema's type, an unknown field
// or a wrong variable refused as the server refuses it, and its lists in
// the order a sort and direction ask.
#include "player/core/player/periodic_progress_reporters.h"
#include "player/core/sources/stash/stash_mapping.h"
#include "player/core/sources/stash/stash_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/source_failure.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using J = nlohmann::ordered_json;
using test::failureOf;
using test::runTask;
using test::StashRig;
using test::StashSchema;
using test::StashReferenceCheck;
using test::StashSchemaCheck;

// Labels the traces, so a failure inside a loop over schemas says which version it belongs to.
const char* nameOf(StashSchema schema) {
    return schema == StashSchema::oldest ? "v0.17" : schema == StashSchema::older ? "v0.24" : "v0.25";
}

// A player standing at one place.
class StandingPlayer : public ProgressSubject {
public:
    // Reads the public field below, which a test sets between reports to move the player.
    std::chrono::milliseconds position() const override { return position_; }
    // The positions used in the test are judged against this length: 420 s is 70 percent of it and
    // 560 s about 93 percent, on either side of the watched mark.
    std::chrono::milliseconds duration() const override { return 600s; }
    bool playing() const override { return true; }
    // Accepts a listener and drops it, as does the method below. The reporter hears no events, so
    // what it sends comes from the calls the test makes.
    std::function<void()> onPlayingChanged(std::function<void(bool)>) override { return [] {}; }
    std::function<void()> onPosition(std::function<void(std::chrono::milliseconds)>) override { return [] {}; }
    std::chrono::milliseconds position_{0};
};

// The names in the order the server received them, so a comparison checks sequence as well as
// content.
QStringList operationNames(const test::FakeStashServer& server) {
    QStringList names;
    for (const auto& [operation, variables] : server.operations()) names << operation;
    return names;
}

// Walks two scenes through one story on each schema: 5 is marked watched, finished and marked
// unwatched through the source, while 6 is played through the reporter. The steps build on each
// other, so the counts checked late depend on the plays added early.
TEST(StashVersionsTest, PlaysResetsAndFinishedScenesOnEachVersion) {
    struct Row {
        StashSchema schema;
        QStringList play;   // the documents one play sends
        QStringList reset;  // the documents marking unwatched sends
        // False where the server offers neither way to lower a play count.
        bool resets;
    };
    // An older server refuses the first document, and the second is the fallback. Both reach the
    // server, so both are expected.
    const QStringList olderPlay{QStringLiteral("AddPlay"), QStringLiteral("IncrementPlayCount")};
    const QStringList olderReset{QStringLiteral("ResetPlayCount"), QStringLiteral("UpdatePlayCount")};
    const std::vector<Row> rows{
        {StashSchema::newer, {QStringLiteral("AddPlay")}, {QStringLiteral("ResetPlayCount")}, true},
        {StashSchema::older, olderPlay, olderReset, true},
        {StashSchema::oldest, olderPlay, olderReset, false},
    };
    // A new rig for each row keeps plays and requests of one version out of the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(nameOf(row.schema));
        StashRig rig(QStringLiteral("/"), row.schema);
        // Both scenes start with a stored position of 300, which puts them on the
        // continue-watching shelf.
        for (const char* id : {"5", "6"})
            rig.server.scenes.push_back(J{{"id", id}, {"title", std::string("Scene ") + id}, {"resume_time", 300.0},
                                          {"files", J::array({J{{"id", std::string("f") + id}, {"duration", 600}}})}});
        const ItemRef five{rig.source->id(), ItemKind::video, QStringLiteral("5")};

        // Marked watched.
        runTask(rig.source->setWatched(five, true));
        // No operation went out before this one, so the list is exactly what a single play sends.
        EXPECT_EQ(operationNames(rig.server), row.play);
        EXPECT_EQ(rig.server.scene(QStringLiteral("5"))["play_count"], J(1));
        EXPECT_TRUE(rig.server.scene(QStringLiteral("5"))["last_played_at"].is_string());

        // Finished: it resumes from the start and leaves Continue Watching.
        ASSERT_EQ(runTask(rig.source->continueWatching()).size(), 2u);
        // Empties the log, or the shelf query above would be counted among the operations of the
        // finished scene.
        rig.server.http().clearRequests();
        runTask(rig.source->pushProgress(five, 600, 590, true));
        QStringList finished{QStringLiteral("SaveActivity")};
        // The older rows expect the refused document again here, so the fallback is taken on the
        // second play as it was on the first.
        finished += row.play;
        EXPECT_EQ(operationNames(rig.server), finished);
        // The position passed in was 590; what is sent is 0 because the scene is finished.
        EXPECT_EQ(rig.server.operations().front().second["resume_time"], J(0.0));
        EXPECT_EQ(rig.server.scene(QStringLiteral("5"))["resume_time"], J(0.0));
        // One play from marking it watched and one from finishing it.
        EXPECT_EQ(rig.server.scene(QStringLiteral("5"))["play_count"], J(2));
        const auto watching = runTask(rig.source->continueWatching());
        ASSERT_EQ(watching.size(), 1u);
        EXPECT_EQ(watching.front().ref.id, QStringLiteral("6"));

        // The player's reports: a position before the watched mark is kept,
        // one at it or past it counts the play and saves 0, the stop too.
        FakeClock clock;
        auto player = std::make_shared<StandingPlayer>();
        auto reporter = StashProgressReporter::create(rig.client, QStringLiteral("6"), clock, clock);
        // Before the watched mark: the position is stored as it is.
        player->position_ = 420s;
        runTask(reporter->save(player, {}, {}));
        EXPECT_EQ(rig.server.scene(QStringLiteral("6"))["resume_time"], J(420.0));
        // Past the mark: the report counts the play and stores 0 in place of 560.
        player->position_ = 560s;
        runTask(reporter->save(player, {}, {}));
        EXPECT_EQ(rig.server.scene(QStringLiteral("6"))["resume_time"], J(0.0));
        EXPECT_EQ(rig.server.scene(QStringLiteral("6"))["play_count"], J(1));
        // The position is already 0, so it is set to 1 by hand; otherwise the write made when the
        // reporter stops could not be seen.
        rig.server.scenes[1]["resume_time"] = 1.0;
        reporter->dispose();
        // dispose returns no task to await, so the test spins until its last write has arrived.
        ASSERT_TRUE(test::spinUntil([&] { return rig.server.scene(QStringLiteral("6"))["resume_time"] == J(0.0); }));
        // Scene 5 was finished and scene 6 has just been stopped, so both positions are 0 and the
        // shelf is empty.
        EXPECT_TRUE(runTask(rig.source->continueWatching()).empty());

        // Marked unwatched: reset where the server can, said plainly where not.
        rig.server.http().clearRequests();
        if (row.resets) {
            runTask(rig.source->setWatched(five, false));
            EXPECT_EQ(rig.server.scene(QStringLiteral("5"))["play_count"], J(0));
            // Checked only on the newer schema, whose dedicated reset also clears the time of the
            // last play.
            if (row.schema == StashSchema::newer) EXPECT_TRUE(rig.server.scene(QStringLiteral("5"))["last_played_at"].is_null());
        } else {
            // The refusal is a fault of its own kind, and the count must still be 2 afterwards: a
            // reset that fails changes nothing.
            const SourceException refused = failureOf(rig.source->setWatched(five, false));
            EXPECT_EQ(refused.fault(), SourceFault::stashCannotResetPlays);
            EXPECT_EQ(refused.kind(), SourceErrorKind::unsupported);
            EXPECT_EQ(rig.server.scene(QStringLiteral("5"))["play_count"], J(2));
        }
        // Holds for the refused case too, as both documents are tried before the source gives up.
        EXPECT_EQ(operationNames(rig.server), row.reset);
    }
}

// Checks the documents against the schemas directly, without a server or a client, so a field that
// an older version lacks shows up here by name.
TEST(StashVersionsTest, TheSourcesDocumentsOnEachVersion) {
    const QString status = QString::fromLatin1(kStashStatusDocument);
    struct Row {
        const QString* document;
        bool older;  // valid on v0.18 to v0.24
    };
    // Rows point at the documents themselves, which lets the loop recognise one by its address.
    // The two marked false are the ones that have a fallback.
    const std::vector<Row> rows{
        {&status, true},         {&kStashFindScene, true}, {&kStashFindScenes, true}, {&kStashSaveActivity, true},
        {&kStashIncrementPlayCount, true}, {&kStashAddPlay, false}, {&kStashResetPlayCount, false},
        {&kStashUpdatePlayCount, true},
    };
    for (const Row& row : rows) {
        const auto document = gql::GqlDocument::parse(*row.document);
        const std::string name = document.operationName().value_or(QString()).toStdString();
        // The update takes an input object; the other rows are given a plain id, including
        // documents that declare no such variable.
        const J variables = row.document == &kStashUpdatePlayCount ? J{{"input", {{"id", "1"}, {"play_count", 0}}}} : J{{"id", "1"}};
        const auto newer = StashSchemaCheck(StashSchema::newer).problem(document, variables);
        EXPECT_FALSE(newer) << name << ": " << newer.value_or(QString()).toStdString();
        const auto older = StashSchemaCheck(StashSchema::older).problem(document, variables);
        // `older` holds a problem text, so an empty value means that the document is valid there.
        EXPECT_EQ(!older, row.older) << name << ": " << older.value_or(QString()).toStdString();
        // It must fail for the missing field and nothing else; another message would mean that the
        // document has a mistake of its own.
        if (older) EXPECT_TRUE(older->startsWith(QStringLiteral("Cannot query field"))) << older->toStdString();
    }
}

// The server's refusals, word for word, and how the client reads them.
TEST(StashVersionsTest, TheFakeRefusesWhatTheServerRefuses) {
    // The older schema is chosen so that sceneAddPlay is unknown and its refusal can be checked.
    StashRig rig(QStringLiteral("/"), StashSchema::older);
    rig.server.scenes.push_back(J{{"id", "1"}});
    struct Row {
        const char* document;
        J variables;
        SourceErrorKind kind;
        const char* message;
    };
    // In the first four rows the document names a field, argument or type that the schema lacks,
    // and the client reports them as unsupported. The others are reported as server errors, among
    // them an unknown field or enum value inside a variable, a bad sort and a missing scene.
    const std::vector<Row> rows{
        {"query Q($id: ID!) { findScene(id: $id) { id titel } }", J{{"id", "1"}}, SourceErrorKind::unsupported,
         R"(Cannot query field "titel" on type "Scene".)"},
        {"mutation AddPlay($id: ID!) { sceneAddPlay(id: $id) { count } }", J{{"id", "1"}}, SourceErrorKind::unsupported,
         R"(Cannot query field "sceneAddPlay" on type "Mutation".)"},
        {"query Q($id: ID!) { findScene(id: $id, sort: \"x\") { id } }", J{{"id", "1"}}, SourceErrorKind::unsupported,
         R"(Unknown argument "sort" on field "Query.findScene".)"},
        {"query Q($f: FindFilter) { findScenes(filter: $f) { count } }", J::object(), SourceErrorKind::unsupported,
         R"(Unknown type "FindFilter".)"},
        {"query Q($id: ID!) { findScene(id: $id) { files } }", J{{"id", "1"}}, SourceErrorKind::server,
         R"(Field "files" of type "[VideoFile!]!" must have a selection of subfields. Did you mean "files { ... }"?)"},
        {"query Q($id: ID!) { findScene(id: $id) { id title { x } } }", J{{"id", "1"}}, SourceErrorKind::server,
         R"(Field "title" must not have a selection since type "String" has no subfields.)"},
        {"query Q($id: ID!, $n: Int) { findScene(id: $id) { id } }", J{{"id", "1"}}, SourceErrorKind::server,
         R"(Variable "$n" is never used in operation "Q".)"},
        {"mutation M($id: ID, $t: Float) { sceneSaveActivity(id: $id, resume_time: $t) }", J{{"id", "1"}},
         SourceErrorKind::server, R"(Variable "$id" of type "ID" used in position expecting type "ID!".)"},
        {"query Q($f: FindFilterType) { findScenes(filter: $f) { count } }", J{{"f", {{"direction", "DOWN"}}}},
         SourceErrorKind::server,
         R"(Variable "$f" got invalid value; Value "DOWN" does not exist in "SortDirectionEnum" enum at "f.direction".)"},
        {"query Q($f: FindFilterType) { findScenes(filter: $f) { count } }", J{{"f", {{"sortby", "title"}}}},
         SourceErrorKind::server,
         R"(Variable "$f" got invalid value; Field "sortby" is not defined by type "FindFilterType" at "f".)"},
        {"query Q($f: FindFilterType) { findScenes(filter: $f) { count } }", J{{"f", {{"sort", "titel"}}}},
         SourceErrorKind::server, "invalid sort: titel"},
        {"mutation M($id: ID!) { sceneIncrementPlayCount(id: $id) }", J{{"id", "404"}}, SourceErrorKind::server,
         "scene with id 404 not found"},
    };
    for (const Row& row : rows) {
        const SourceException e = failureOf(rig.client->query(QString::fromLatin1(row.document), row.variables));
        EXPECT_EQ(e.kind(), row.kind) << row.document;
        // The message is compared in full, so a change of wording in either the fake or the
        // client's reading of it fails here.
        EXPECT_EQ(e.message().value_or(QString()), QString::fromUtf8(row.message)) << row.document;
    }
    // An ID may come as a number too.
    EXPECT_EQ(runTask(rig.client->query(QStringLiteral("mutation M($id: ID!) { sceneIncrementPlayCount(id: $id) }"),
                                        J{{"id", 1}})),
              (J{{"sceneIncrementPlayCount", 1}}));
}

// What the fake's own checks let through and graphql-js refuses: literal
// values of the wrong type or out of range, aliases that conflict,
// directives, repeated arguments and input fields, variables inside
// literals. Each is refused, on every version, with graphql-js's words.
TEST(StashVersionsTest, TheFakeRefusesWhatGraphqlValidationRefuses) {
    // These checks need an external tool; where it is missing the test is skipped instead of
    // failing.
    if (auto missing = StashReferenceCheck(StashSchema::newer).missing()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    struct Row {
        const char* document;
        J variables;
        const char* message;
    };
    // Most rows put the wrong value in the document text itself, so their variables are empty.
    // 3000000000 is refused because it exceeds 2147483647, the largest 32-bit signed integer, and
    // a quoted "DESC" because an enum literal is written without quotes.
    const std::vector<Row> rows{
        {"query Q { findScene(id: 5.5) { id } }", J::object(), "ID cannot represent a non-string and non-integer value: 5.5"},
        {"query Q { findScenes(filter: {per_page: \"10\"}) { count } }", J::object(),
         "Int cannot represent non-integer value: \"10\""},
        {"query Q { findScenes(filter: {per_page: 3000000000}) { count } }", J::object(),
         "Int cannot represent non 32-bit signed integer value: 3000000000"},
        {"query Q { a: findScene(id: 1) { id } a: findScene(id: 2) { id } }", J::object(),
         "Fields \"a\" conflict because they have differing arguments. Use different aliases on the fields to fetch both if this was intentional."},
        {"query Q { findScene(id: 1) @cached { id } }", J::object(), "Unknown directive \"@cached\"."},
        {"query Q { findScene(id: 1) @skip { id } }", J::object(),
         "Directive \"@skip\" argument \"if\" of type \"Boolean!\" is required, but it was not provided."},
        {"query Q { findScenes(filter: {direction: UP}) { count } }", J::object(),
         "Value \"UP\" does not exist in \"SortDirectionEnum\" enum."},
        {"query Q { findScenes(filter: {direction: \"DESC\"}) { count } }", J::object(),
         "Enum \"SortDirectionEnum\" cannot represent non-enum value: \"DESC\". Did you mean the enum value \"DESC\"?"},
        {"query Q { findScene(id: 1, id: 2) { id } }", J::object(), "There can be only one argument named \"id\"."},
        {"query Q { findScenes(filter: {page: 1, page: 2}) { count } }", J::object(),
         "There can be only one input field named \"page\"."},
        {"query Q { findScenes(filter: {pages: 1}) { count } }", J::object(),
         "Field \"pages\" is not defined by type \"FindFilterType\". Did you mean \"page\"?"},
        {"query Q { findScenes(scene_filter: {play_count: {value: 0}}) { count } }", J::object(),
         "Field \"IntCriterionInput.modifier\" of required type \"CriterionModifier!\" was not provided."},
        {"mutation M { sceneIncrementPlayCount(id: null) }", J::object(), "Expected value of type \"ID!\", found null."},
        {"query Q($p: String) { findScenes(filter: {page: $p}) { count } }", J{{"p", "1"}},
         "Variable \"$p\" of type \"String\" used in position expecting type \"Int\"."},
    };
    // One set of rows and messages serves both schemas, so nothing in the rows may depend on a
    // field that only one of them has.
    for (const StashSchema schema : {StashSchema::older, StashSchema::newer}) {
        SCOPED_TRACE(nameOf(schema));
        StashRig rig(QStringLiteral("/"), schema);
        rig.server.scenes.push_back(J{{"id", "1"}});
        for (const Row& row : rows) {
            const SourceException e = failureOf(rig.client->query(QString::fromLatin1(row.document), row.variables));
            // These all read as server errors, unlike the unknown fields of the test before.
            EXPECT_EQ(e.kind(), SourceErrorKind::server) << row.document;
            EXPECT_EQ(e.message().value_or(QString()), QString::fromUtf8(row.message)) << row.document;
        }
        // The documents the source sends pass it, literals and all.
        EXPECT_EQ(runTask(rig.client->query(QStringLiteral("query Q { findScenes(filter: {per_page: 1, direction: DESC}) { count } }"),
                                            J::object())),
                  (J{{"findScenes", {{"count", 1}}}}));
    }
}

// Every field a document selects is in the answer, null only where the
// schema allows it, and of the schema's type.
void expectShaped(const StashSchemaCheck& check, const QString& type, const std::vector<gql::GqlSelection>& selections,
                  const J& value, const QString& path) {
    // Walks the selections and not the answer, so a field the server left out is noticed. Fields
    // with selections of their own are checked by calling this function again with their type.
    for (const auto& selection : selections) {
        const QString fieldType = check.fieldType(type, selection.name);
        const QString at = path + u'.' + selection.name;
        // A failed ASSERT returns from this call alone; the callers further up go on with their
        // remaining fields.
        ASSERT_FALSE(fieldType.isEmpty()) << at.toStdString();
        ASSERT_TRUE(value.contains(selection.name.toStdString())) << at.toStdString();
        const J& member = value.at(selection.name.toStdString());
        // A type ending in "!" may not be null. "String" allows it, "[VideoFile!]!" does not.
        if (member.is_null()) {
            EXPECT_FALSE(fieldType.endsWith(u'!')) << at.toStdString() << " " << fieldType.toStdString();
            continue;
        }
        // Reduces the type to its bare name: "[VideoFile!]!" becomes "[VideoFile]" without the
        // marks, is seen to be a list, and ends as "VideoFile".
        QString named = fieldType;
        named.remove(u'!');
        const bool list = named.startsWith(u'[');
        named.remove(u'[').remove(u']');
        // A single value is wrapped in a vector of one, so lists and plain values go through the
        // same loop. A null inside a list fails the type checks below.
        const std::vector<J> elements = list ? std::vector<J>(member.begin(), member.end()) : std::vector<J>{member};
        if (list) EXPECT_TRUE(member.is_array()) << at.toStdString();
        for (const J& element : elements) {
            if (!selection.selections.empty()) {
                ASSERT_TRUE(element.is_object()) << at.toStdString();
                expectShaped(check, named, selection.selections, element, at);
            } else if (named == u"Int") {
                // An Int must be stored as an integer, while a Float below may be either, since
                // JSON can write 600 for 600.0.
                EXPECT_TRUE(element.is_number_integer()) << at.toStdString();
            } else if (named == u"Float") {
                EXPECT_TRUE(element.is_number()) << at.toStdString();
            } else if (named == u"Boolean") {
                EXPECT_TRUE(element.is_boolean()) << at.toStdString();
            } else {
                // Every remaining type, ids and enums included, is expected as a string.
                EXPECT_TRUE(element.is_string()) << at.toStdString() << " " << named.toStdString();
            }
        }
    }
}

TEST(StashVersionsTest, TheFakeAnswersEveryFieldInItsType) {
    StashRig rig;
    // The same key on both sides; the rig's getter reads it at the time of the request.
    rig.key = QStringLiteral("K");
    rig.server.apiKey = QStringLiteral("K");
    // A scene as bare as a test writes it, and one with everything.
    rig.server.scenes.push_back(J{{"id", "1"}, {"files", J::array({J{{"id", "f1"}}})}});
    // Sets the optional fields the mapping reads, so the lists for performers, tags and captions
    // each have an element to check; an empty list would pass without testing any.
    rig.server.scenes.push_back(J{{"id", "2"},
                                  {"title", "Harbour at Dusk"},
                                  {"date", "2019-06-01"},
                                  {"rating100", 80},
                                  {"studio", {{"id", "s1"}, {"name", "North Light"}}},
                                  {"performers", J::array({J{{"id", "p1"}, {"name", "Ann"}}})},
                                  {"tags", J::array({J{{"id", "t1"}, {"name", "sea"}}})},
                                  {"captions", J::array({J{{"language_code", "en"}, {"caption_type", "srt"}}})},
                                  {"files", J::array({J{{"id", "f2"}, {"bit_rate", 4'999'500}, {"height", 1080}}})}});
    const StashSchemaCheck check(StashSchema::newer);
    const auto findScenes = gql::GqlDocument::parse(kStashFindScenes);
    // Ascending by creation keeps the scenes in the order they were added, so index 0 below is the
    // bare one.
    const J variables{{"filter", {{"page", 1}, {"per_page", 10}, {"sort", "created_at"}, {"direction", "ASC"}}}};
    const J data = runTask(rig.client->query(kStashFindScenes, variables));
    // Starts at the root: the first definition in the document is the operation, and its
    // selections are fields of the type Query.
    expectShaped(check, QStringLiteral("Query"), findScenes.definitions().front().selections, data, QStringLiteral("data"));
    const J& scenes = data["findScenes"]["scenes"];
    ASSERT_EQ(scenes.size(), 2u);

    // The mapping reads both: the bare one is titled by its file.
    const ItemSummary bare = stashSummary(rig.source->id(), scenes[0]);
    // The test gave the file an id and no name, so this name is one the fake filled in.
    EXPECT_EQ(bare.title, QStringLiteral("f1.mp4"));
    EXPECT_EQ(bare.poster, ArtworkRef{QStringLiteral("/scene/1/screenshot?t=1704067200")});
    const ItemDetail full = stashDetail(rig.source->id(), scenes[1]);
    // The studio's name serves as the subtitle.
    EXPECT_EQ(full.summary.subtitle, QStringLiteral("North Light"));
    EXPECT_EQ(full.people, std::vector<QString>{QStringLiteral("Ann")});
    ASSERT_EQ(full.versions.size(), 1u);
    // 4,999,500 bits per second are 4999.5 kilobits, which round to 5000; cutting off the fraction
    // would give 4999.
    EXPECT_EQ(full.versions[0].bitrateKbps, 5000);
    EXPECT_EQ(full.versions[0].streams.size(), 1u);

    const auto findScene = gql::GqlDocument::parse(kStashFindScene);
    const J one = runTask(rig.client->query(kStashFindScene, J{{"id", "2"}}));
    // The single-scene document is checked separately because its answer has another outer shape,
    // though both share the same scene selection.
    expectShaped(check, QStringLiteral("Query"), findScene.definitions().front().selections, one, QStringLiteral("data"));
}

// The source leaves sorting and paging to the server, so the fake must do both properly for tests
// of browsing and neighbours to mean anything.
TEST(StashVersionsTest, TheFakeSortsAsAskedAndPages) {
    StashRig rig;
    struct Scene {
        const char* id;
        const char* title;
        // Held as JSON so that a scene can have null here, as scene 2 does for both date and
        // rating.
        J date;
        J rating;
        int plays;
    };
    for (const Scene& s : {Scene{"1", "Scene 10", "2021-01-01", 40, 3}, Scene{"2", "scene 2", nullptr, nullptr, 0},
                           Scene{"3", "Alpha", "2019-05-05", 90, 1}, Scene{"4", "Scene 1", "2023-03-03", 60, 2}})
        rig.server.scenes.push_back(J{{"id", s.id}, {"title", s.title}, {"date", s.date}, {"rating100", s.rating}, {"play_count", s.plays}});
    // Joins the ids of the answer into one string, so a whole order is compared at once and a
    // failure prints it.
    const auto idsOf = [&rig](const J& filter) {
        const J data = runTask(rig.client->query(kStashFindScenes, J{{"filter", filter}}));
        QStringList ids;
        for (const auto& scene : data["findScenes"]["scenes"]) ids << QString::fromStdString(scene["id"].get<std::string>());
        return ids.join(u',');
    };
    struct Row {
        const char* sort;
        const char* direction;
        const char* ids;
    };
    // The titles in order are Alpha, Scene 1, scene 2, Scene 10; a plain text comparison would put
    // Scene 10 ahead of scene 2. No creation time is given, so created_at follows the order of
    // adding, and scene 4 counts as the newest.
    const std::vector<Row> rows{
        // Titles in natural order, without regard to case.
        {"title", "ASC", "3,4,2,1"},
        {"title", "DESC", "1,2,4,3"},
        // No date sorts first going up, last going down.
        {"date", "ASC", "2,3,1,4"},
        {"date", "DESC", "4,1,3,2"},
        {"rating", "DESC", "3,4,1,2"},
        {"play_count", "DESC", "1,4,3,2"},
        {"created_at", "DESC", "4,3,2,1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(idsOf(J{{"sort", row.sort}, {"direction", row.direction}}), QString::fromLatin1(row.ids)) << row.sort << " " << row.direction;

    // A random order holds for its seed and is all of them.
    const QString seven = idsOf(J{{"sort", "random_7"}, {"direction", "ASC"}});
    EXPECT_EQ(idsOf(J{{"sort", "random_7"}, {"direction", "ASC"}}), seven);
    // Sorting the shuffled ids and comparing them with the full set shows that no scene is lost or
    // repeated. The shuffled order itself is not fixed by the test.
    QStringList all = seven.split(u',');
    all.sort();
    EXPECT_EQ(all.join(u','), QStringLiteral("1,2,3,4"));
    // Pages of two, and the count of all.
    EXPECT_EQ(idsOf(J{{"sort", "title"}, {"direction", "ASC"}, {"page", 2}, {"per_page", 2}}), QStringLiteral("2,1"));
    const J counted = runTask(rig.client->query(kStashFindScenes, J{{"filter", {{"page", 2}, {"per_page", 3}}}}));
    // The count covers the whole list and not the page: four scenes at three per page leave one
    // for page 2. stashPage relies on this to know when to stop.
    EXPECT_EQ(counted["findScenes"]["count"], J(4));
    EXPECT_EQ(counted["findScenes"]["scenes"].size(), 1u);
}

}  // namespace
}  // namespace tavro
