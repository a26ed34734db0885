/*
 * Exercises a file library index against real boxes, together with the record types it stores and
 * the id helpers it builds keys with. The index tests follow one pattern: write through one index,
 * then look at the box's raw JSON or build a second index on the same box, so that a value kept
 * only in memory cannot pass. The record tests compare the hand-written JSON writer and the quick
 * readers with the ordinary JSON path. One test locks the database from outside to check the order
 * "box first, memory second". The last two pin the text forms of file keys, item ids and folder
 * ids, which stored data depends on.
 */
#include "player/core/sources/files/index/file_library_index.h"

#include "player/core/sources/files/files_ids.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/json/json.h"
#include "tests/support/log_capture.h"

#include <QTemporaryDir>

#include <QCryptographicHash>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tavro {
namespace {

// The key is derived from root and path, so two calls with the same pair make two versions of one
// record; tests vary `size` to see which version was kept. The parsed name is the same film
// whatever the path, and both times are whole milliseconds, so equality after a round trip is
// exact.
IndexedFile fileRecord(const QString& rootId, const QString& path, qint64 size = 100) {
    IndexedFile f;
    f.key = fileKeyOf(rootId, path);
    f.rootId = rootId;
    f.path = path;
    f.size = size;
    f.modified = fromEpochMs(1'600'000'000'000);
    f.firstSeen = fromEpochMs(1'700'000'000'000);
    f.parsed = ParsedName{QStringLiteral("/m/") + path, false, QStringLiteral("Heat"), QStringLiteral("heat|1995"), 1995,
                          std::nullopt, std::nullopt, std::nullopt};
    f.parsedAs = FilesLibraryKind::movies;
    return f;
}

// "r1" gives the path "/media/r1" and the upper-case text "R1", so records of two roots differ in
// more than their id.
LibraryRoot root(const QString& id) {
    return LibraryRoot{id, QStringLiteral("/media/") + id, FilesLibraryKind::movies, id.toUpper()};
}

// Expected lists below are written in ascending key order, so a comparison also depends on the box
// answering its keys in that order.
QStringList keysOf(const Box& box) { return box.keys(); }

// Three looks at the same data: the raw text in the box, a second index loaded from it, and that
// second index after it is cleared.
TEST(FileLibraryIndex, EveryRecordRoundTripsThroughTheBoxInItsStoredForm) {
    auto box = Box::inMemory(QStringLiteral("files_index"));
    {
        // This index dies at the closing brace while the box lives on, so what is checked
        // afterwards can only have come from the box.
        FileLibraryIndex index(box, QStringLiteral("flocal"));
        index.putRoot(root(QStringLiteral("r1")));
        index.putFiles({fileRecord(QStringLiteral("r1"), QStringLiteral("Heat (1995)/heat.mkv"))});
        index.putGroup(GroupMatch{QStringLiteral("heat|1995"), false, 949, true, fromEpochMs(5), 77});
        index.putMovie(MatchedMovie{949, QStringLiteral("Heat"), 1995, std::nullopt, QStringLiteral("/p.jpg"),
                                    std::nullopt, 170, QStringLiteral("1995-12-15")});
        MatchedShow show{1399, QStringLiteral("Show"), 2011, {}, {}, {}, {}};
        // The show starts with no seasons, so this appends season 1 with a single episode; the
        // reload below must find that episode under its season again.
        show.setSeason(1, {MatchedEpisode{1, 1, QStringLiteral("Pilot"), {}, {}, {}, 60}});
        index.putShow(show);
        index.setWatched(QStringLiteral("949"), true);
        index.setLastScanAt(fromEpochMs(0));
    }
    // Every key is written, absent values as null; times as integer ms.
    EXPECT_EQ(dumpJson(*box->get<Json>(QStringLiteral("flocal/group/heat|1995"))),
              R"({"groupKey":"heat|1995","isShow":false,"tmdbId":949,"pinned":true,"matchedAt":5,"pinRevision":77})");
    // The comparison is on text, so member order counts as well: it is the order in which toMap
    // lists the members, not the alphabetical one.
    EXPECT_EQ(dumpJson(*box->get<Json>(QStringLiteral("flocal/movie/949"))),
              R"({"tmdbId":949,"title":"Heat","year":1995,"overview":null,"posterPath":"/p.jpg","backdropPath":null,"runtimeMinutes":170,"releaseDate":"1995-12-15"})");
    // The box key ends in the hash made by fileKeyOf, not in the path, so the slash and spaces of
    // the path never become part of the key.
    const Json file = *box->get<Json>(QStringLiteral("flocal/file/") + fileKeyOf(QStringLiteral("r1"), QStringLiteral("Heat (1995)/heat.mkv")));
    EXPECT_EQ(dumpJson(file.at("parsed")),
              R"({"path":"/m/Heat (1995)/heat.mkv","isEpisode":false,"title":"Heat","groupKey":"heat|1995","year":1995,"season":null,"episode":null,"episodeEnd":null})");
    EXPECT_EQ(file.at("parsedAs"), "movies");
    EXPECT_EQ(dumpJson(*box->get<Json>(QStringLiteral("flocal/watched/949"))), "{}");
    EXPECT_EQ(dumpJson(*box->get<Json>(QStringLiteral("flocal/scan/at"))), R"({"at":0})");

    // Loading happens in the constructor, so the getters can be checked straight away.
    FileLibraryIndex reloaded(box, QStringLiteral("flocal"));
    EXPECT_EQ(reloaded.roots().size(), 1u);
    EXPECT_EQ(reloaded.files()->size(), 1u);
    EXPECT_EQ(reloaded.group(QStringLiteral("heat|1995"))->pinRevision, 77);
    EXPECT_EQ(reloaded.movie(949)->runtimeMinutes, 170);
    EXPECT_EQ(reloaded.show(1399)->season(1)->episodes.at(0).title, QStringLiteral("Pilot"));
    EXPECT_TRUE(reloaded.watched().contains(QStringLiteral("949")));
    ASSERT_TRUE(reloaded.lastScanAt());
    EXPECT_EQ(reloaded.lastScanAt()->toMSecsSinceEpoch(), 0);  // the epoch, not "never"
    // Clearing must also drop the scan time, which is held apart from the record collections.
    reloaded.clear();
    EXPECT_FALSE(reloaded.lastScanAt());
}

// A file record is written as text directly; it must be exactly the text the
// JSON library makes of the same members, for names that need escaping too,
// and read back as the same record.
TEST(FileLibraryIndex, FileRecordTextIsTheJsonOfItsMembers) {
    // The name mixes characters with a short escape (quote, backslash, newline, tab), a control
    // character without one (U+0001), a two-byte letter and an emoji that takes two UTF-16 units
    // in a QString. It lands in both `path` and `parsed.path`, so the outer and the nested object
    // are covered.
    IndexedFile odd = fileRecord(QStringLiteral("r1"), QStringLiteral("Quote \" back\\slash/new\nline\x01 tab\t é 😀.mkv"));
    // With year 1995, season 2, episode -3 and no episodeEnd, the nested object holds positive,
    // negative and null numbers at once.
    odd.parsed->season = 2;
    odd.parsed->episode = -3;
    // U+007F is a control character that JSON does not require to be escaped, so the writer has to
    // make the same choice as the library.
    odd.sidecars = {QStringLiteral("a.en.srt"), QStringLiteral("a\u007F.srt")};
    // The opposite extreme: size 0, no parsed name, no kind, no sidecars and a time one
    // millisecond before the epoch. It must give "null", "[]" and -1 and not leave the members
    // out.
    IndexedFile bare = fileRecord(QStringLiteral("r2"), QStringLiteral("x.mkv"), 0);
    bare.parsed.reset();
    bare.parsedAs.reset();
    bare.modified = fromEpochMs(-1);
    for (const IndexedFile& record : {odd, bare}) {
        Json parsed = nullptr;
        if (record.parsed) {
            const ParsedName& p = *record.parsed;
            parsed = Json{{"path", p.path.toStdString()}, {"isEpisode", p.isEpisode}, {"title", p.title.toStdString()},
                          {"groupKey", p.groupKey.toStdString()}, {"year", json::orNull(p.year)},
                          {"season", json::orNull(p.season)}, {"episode", json::orNull(p.episode)},
                          {"episodeEnd", json::orNull(p.episodeEnd)}};
        }
        Json sidecars = Json::array();
        for (const QString& sidecar : record.sidecars) sidecars.push_back(sidecar.toStdString());
        // The members are listed in the order toJsonText writes them, because dump() keeps that
        // order and the texts are compared byte for byte.
        const Json expected{{"key", record.key.toStdString()},
                            {"rootId", record.rootId.toStdString()},
                            {"path", record.path.toStdString()},
                            {"size", record.size},
                            {"modified", toEpochMs(record.modified)},
                            {"firstSeen", toEpochMs(record.firstSeen)},
                            {"parsed", parsed},
                            {"sidecars", sidecars},
                            {"parsedAs", record.parsedAs ? Json(toName(*record.parsedAs).toStdString()) : Json(nullptr)}};
        // The three checks take different routes. The text is compared with the library's, then
        // read back through a JSON tree, then through fromJsonText. There `bare` fits the exact
        // written form, while the escapes in `odd` send it on to the event reader.
        EXPECT_EQ(record.toJsonText().toStdString(), expected.dump());
        EXPECT_EQ(IndexedFile::fromMap(record.toMap()), record);
        EXPECT_EQ(IndexedFile::fromJsonText(record.toJsonText().toStdString()), record);
    }
}

// The quick reader answers only what the full reader would answer: the same
// record, or nothing where the full reader refuses; the index loads every
// text as before, or skips it with a log line.
TEST(FileLibraryIndex, RecordsOutsideTheWrittenFormLoadAsBefore) {
    const IndexedFile record = fileRecord(QStringLiteral("r1"), QStringLiteral("a.mkv"));
    Json base = record.toMap();
    // `change` works on the JSON tree and `edit` on the finished text, for forms a tree cannot
    // hold, such as a leading zero or trailing text. `readable` states whether fromMap accepts the
    // result.
    struct Row {
        const char* name;
        std::function<void(Json&)> change;
        bool readable;  // by the full reader
        std::function<void(std::string&)> edit = {};  // of the text, after the change
    };
    // Replaces the first occurrence only. `from` has to be in the text: otherwise find gives npos
    // and replace throws, which ends the test instead of letting a row pass unchanged.
    const auto replace = [](std::string from, std::string to) {
        return [from, to](std::string& text) { text.replace(text.find(from), from.size(), to); };
    };
    const auto same = [](Json&) {};
    // Some rows traced: a leading zero turns size 100 into 0100, which is not JSON; 1 << 40 is a
    // valid integer but too large for the int that holds a year; the lone byte C3 starts a
    // two-byte UTF-8 letter but is followed by the "r" of "r1". An unknown kind counts as
    // readable, since the full reader keeps the record and only drops the kind.
    const Row rows[] = {
        {"extra member", [](Json& j) { j["extra"] = 1; }, true},
        {"members in another order", [](Json& j) { j.erase("key"); j["key"] = fileKeyOf("r1", "a.mkv").toStdString(); }, true},
        {"parsed missing", [](Json& j) { j.erase("parsed"); }, true},
        {"float size", [](Json& j) { j["size"] = 1.5; }, false},
        {"year out of range", [](Json& j) { j["parsed"]["year"] = 1LL << 40; }, false},
        {"sidecar not text", [](Json& j) { j["sidecars"] = Json::array({1}); }, false},
        {"nested sidecars", [](Json& j) { j["sidecars"] = Json::array({Json::array()}); }, false},
        {"no path", [](Json& j) { j.erase("path"); }, false},
        {"unknown kind", [](Json& j) { j["parsedAs"] = "cartoons"; }, true},
        {"escapes in a path", [](Json& j) { j["path"] = "a \"b\"\\\x01.mkv"; }, true},
        {"letters beyond ASCII", [](Json& j) { j["parsed"]["title"] = "Am\xC3\xA9lie \xE2\x80\xA8"; }, true},
        {"white space", same, true, replace(R"("size":)", R"( "size" : )")},
        {"trailing white space", same, true, [](std::string& text) { text += "\n"; }},
        {"trailing text", same, false, [](std::string& text) { text += "x"; }},
        {"leading zero", same, false, replace(R"("size":)", R"("size":0)")},
        {"negative size", [](Json& j) { j["size"] = -5; }, true},
        {"size beyond 64 bits", same, false, replace(R"("size":)", R"("size":99999999999999999999)")},
        {"invalid UTF-8", same, false, replace(R"("rootId":")", "\"rootId\":\"\xC3")},
    };
    // `base` is copied for every row, so the changes do not add up.
    for (const Row& row : rows) {
        Json changed = base;
        row.change(changed);
        std::string text = changed.dump();
        if (row.edit) row.edit(text);
        // Stays empty when parsing or fromMap throws, which makes "refused" comparable with what
        // the quick reader answers.
        std::optional<IndexedFile> full;
        try {
            full = IndexedFile::fromMap(parseJson(text));
        } catch (const std::exception&) {
        }
        EXPECT_EQ(full.has_value(), row.readable) << row.name;
        // The quick reader may answer nothing for a readable text, as the index then falls back to
        // the full reader. What fails here is an answer that differs from the full one, or an
        // answer where the full reader has none.
        if (const auto quick = IndexedFile::fromJsonText(text)) EXPECT_EQ(quick, full) << row.name;
        auto box = Box::inMemory(QStringLiteral("files_index"));
        // Stored as raw bytes, because several of these texts are not valid JSON and could not be
        // put as a Json value.
        box->putRaw(QStringLiteral("flocal/file/k"), BoxValue{box_type::json, QByteArray::fromStdString(text)});
        // The capture has to exist before the index is built, since the skip line is logged while
        // the constructor loads.
        test::LogCapture log;
        FileLibraryIndex index(box, QStringLiteral("flocal"));
        EXPECT_EQ(index.files()->size(), row.readable ? 1u : 0u) << row.name;
        if (row.readable) EXPECT_EQ(*index.files()->begin(), full) << row.name;
        else EXPECT_TRUE(log.joined().contains(QStringLiteral("Skipping unreadable record"))) << row.name;
    }
}

// Three indexes work on one box at the same time; fresh ones are then loaded to see what each
// namespace really holds.
TEST(FileLibraryIndex, NamespacesShareOneBoxWithoutSeeingEachOther) {
    auto box = Box::inMemory(QStringLiteral("files_index"));
    FileLibraryIndex local(box, QStringLiteral("flocal"));
    FileLibraryIndex smb(box, QStringLiteral("s0123456789abcdef"));
    // The same file key under both namespaces.
    local.putFiles({fileRecord(QStringLiteral("r1"), QStringLiteral("a.mkv"))});
    // Root and path match the record above, so the file key is identical and only the namespace
    // separates the two. Sizes 100 and 7 show which one was read.
    smb.putFiles({fileRecord(QStringLiteral("r1"), QStringLiteral("a.mkv"), 7)});
    // A namespace that starts with another's letters stays apart too.
    FileLibraryIndex longer(box, QStringLiteral("flocal2"));
    // "flocal" is a prefix of "flocal2", but "flocal/" is not a prefix of "flocal2/watched/1". A
    // load or clear that matched the bare name without its slash would take this mark too.
    longer.setWatched(QStringLiteral("1"), true);

    EXPECT_EQ(FileLibraryIndex(box, QStringLiteral("flocal")).files()->list().at(0).size, 100);
    EXPECT_EQ(FileLibraryIndex(box, QStringLiteral("s0123456789abcdef")).files()->list().at(0).size, 7);
    local.clear();
    // What remains is the file of the second namespace and the mark of "flocal2".
    EXPECT_EQ(keysOf(*box).size(), 2);
    EXPECT_TRUE(FileLibraryIndex(box, QStringLiteral("flocal")).files()->empty());
    EXPECT_EQ(FileLibraryIndex(box, QStringLiteral("flocal2")).watched().size(), 1);
}

// Every kind of record gets one entry that cannot be used, each for a different reason, beside a
// file and a movie that can.
TEST(FileLibraryIndex, UnreadableRecordsAreSkippedAndLogged) {
    auto box = Box::inMemory(QStringLiteral("files_index"));
    Json noSize = fileRecord(QStringLiteral("r1"), QStringLiteral("b.mkv")).toMap();
    noSize.erase("size");
    // A root with an unknown kind is refused as a whole, unlike a file, whose unknown `parsedAs`
    // merely reads as absent.
    Json badKind = root(QStringLiteral("r2")).toMap();
    badKind["kind"] = "films";
    box->put(QStringLiteral("flocal/file/k1"), noSize);
    box->put(QStringLiteral("flocal/file/k2"), fileRecord(QStringLiteral("r1"), QStringLiteral("a.mkv")).toMap());
    // The stored movie itself is well formed; it is skipped because "abc" in its key is not a
    // number.
    box->put(QStringLiteral("flocal/movie/abc"), MatchedMovie{1, QStringLiteral("X")}.toMap());
    box->put(QStringLiteral("flocal/movie/2"), MatchedMovie{2, QStringLiteral("Y")}.toMap());
    box->put(QStringLiteral("flocal/root/r2"), badKind);
    box->put(QStringLiteral("flocal/group/g"), QStringLiteral("not a map"));
    box->put(QStringLiteral("flocal/show/3"), Json::array());
    box->put(QStringLiteral("flocal/other/x"), Json::object());  // unknown kinds are ignored, not logged
    box->put(QStringLiteral("flocal/nokind"), Json::object());

    test::LogCapture log;
    FileLibraryIndex index(box, QStringLiteral("flocal"));
    EXPECT_EQ(index.files()->size(), 1u);
    // The readable file after the unreadable one is found under its key.
    const IndexedFile* kept = index.files()->find(QStringLiteral("k2"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->path, QStringLiteral("a.mkv"));
    EXPECT_EQ(index.files()->find(QStringLiteral("k1")), nullptr);
    EXPECT_EQ(index.movies().size(), 1u);
    EXPECT_TRUE(index.roots().empty());
    EXPECT_TRUE(index.groups().empty());
    EXPECT_TRUE(index.shows().empty());
    // The box key is the fifth space-separated word of the log line, hence section 4, and still
    // carries the colon that follows it. The expected list holds five keys, so the two ignored
    // entries would show up here if they were logged.
    QStringList skipped;
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("[FileLibraryIndex] Skipping unreadable record "))) skipped << line.section(u' ', 4, 4);
    EXPECT_EQ(skipped, (QStringList{QStringLiteral("flocal/file/k1:"), QStringLiteral("flocal/group/g:"),
                                    QStringLiteral("flocal/movie/abc:"), QStringLiteral("flocal/root/r2:"),
                                    QStringLiteral("flocal/show/3:")}));
}

// Two roots with one file each, plus a match, a film and a mark that belong to no root.
TEST(FileLibraryIndex, RemovingARootTakesItsFilesAndKeepsMatchesAndMarks) {
    auto box = Box::inMemory(QStringLiteral("files_index"));
    FileLibraryIndex index(box, QStringLiteral("flocal"));
    index.putRoot(root(QStringLiteral("r1")));
    index.putRoot(root(QStringLiteral("r2")));
    index.putFiles({fileRecord(QStringLiteral("r1"), QStringLiteral("a.mkv")), fileRecord(QStringLiteral("r2"), QStringLiteral("b.mkv"))});
    index.putGroup(GroupMatch{QStringLiteral("heat|1995"), false, 949, false, fromEpochMs(1), {}});
    index.putMovie(MatchedMovie{949, QStringLiteral("Heat")});
    index.setWatched(QStringLiteral("949"), true);

    index.removeRoot(QStringLiteral("r1"));
    EXPECT_EQ(index.roots().size(), 1u);
    ASSERT_EQ(index.files()->size(), 1u);
    EXPECT_EQ(index.files()->list()[0].rootId, QStringLiteral("r2"));
    // Comparing the complete key list shows both sides at once: the root and file of "r1" are gone
    // from the box, and nothing else went with them.
    EXPECT_EQ(keysOf(*box), (QStringList{QStringLiteral("flocal/file/") + fileKeyOf(QStringLiteral("r2"), QStringLiteral("b.mkv")),
                                         QStringLiteral("flocal/group/heat|1995"), QStringLiteral("flocal/movie/949"),
                                         QStringLiteral("flocal/root/r2"), QStringLiteral("flocal/watched/949")}));
}

TEST(FileLibraryIndex, GroupsFilesAndShowsFollowTheirWriteRules) {
    auto box = Box::inMemory(QStringLiteral("files_index"));
    FileLibraryIndex index(box, QStringLiteral("flocal"));

    // Both matches are for group "g", so they compete for one box key. They differ in film (1 and
    // 2), in being pinned and in the revision, so a mix of the two would be noticed.
    const GroupMatch automatic{QStringLiteral("g"), false, 1, false, fromEpochMs(1), {}};
    const GroupMatch pinned{QStringLiteral("g"), false, 2, true, fromEpochMs(2), 9};
    // The first call finds no stored match and the second finds one that is not pinned; both must
    // write.
    EXPECT_TRUE(index.putGroupUnlessPinned(automatic));
    EXPECT_TRUE(index.putGroupUnlessPinned(automatic));
    // putGroup replaces without looking at the pin, which is how a pinned match gets in. The
    // refused call after it must leave memory and box with this one.
    index.putGroup(pinned);
    EXPECT_FALSE(index.putGroupUnlessPinned(automatic));
    EXPECT_EQ(*index.group(QStringLiteral("g")), pinned);
    EXPECT_EQ(GroupMatch::fromMap(*box->get<Json>(QStringLiteral("flocal/group/g"))), pinned);

    // A later record of the same key wins within one batch.
    index.putFiles({fileRecord(QStringLiteral("r"), QStringLiteral("a.mkv"), 1), fileRecord(QStringLiteral("r"), QStringLiteral("a.mkv"), 2)});
    EXPECT_EQ(index.files()->list().at(0).size, 2);
    // Read again from the box, since memory and box could each settle the duplicate in its own
    // way.
    EXPECT_EQ(FileLibraryIndex(box, QStringLiteral("flocal")).files()->list().at(0).size, 2);

    // Seasons keep their stored order; episodes of an unlisted season append one.
    Json show = MatchedShow{5, QStringLiteral("S")}.toMap();
    // The list gives seasons 2 and 1 first. The episodes then come as season 1, 3 and 2: season 3
    // is not listed and is appended, while season 2 already stands at the front. The result is 2,
    // 1, 3.
    show["seasonNumbers"] = Json::array({2, 1});
    show["episodes"] = Json::array({MatchedEpisode{1, 1}.toMap(), MatchedEpisode{3, 1}.toMap(), MatchedEpisode{2, 4}.toMap()});
    const MatchedShow read = MatchedShow::fromMap(show);
    ASSERT_EQ(read.seasons.size(), 3u);
    EXPECT_EQ(read.seasons[0].number, 2);
    EXPECT_EQ(read.seasons[1].number, 1);
    EXPECT_EQ(read.seasons[2].number, 3);
    EXPECT_EQ(read.seasons[0].episodes.at(0).episode, 4);
    // Without the list the seasons come from the episodes alone, in the order met (1, 3, 2), so
    // there are still three.
    show.erase("seasonNumbers");
    EXPECT_EQ(MatchedShow::fromMap(show).seasons.size(), 3u);

    // A fractional pin revision reads as its integer part.
    Json revision = pinned.toMap();
    revision["pinRevision"] = 12.75;
    EXPECT_EQ(GroupMatch::fromMap(revision).pinRevision, 12);
}

// A write the box refuses must leave memory as it was: otherwise the screens
// show a watched mark or a root that is gone after the next start.
TEST(FileLibraryIndex, RefusedWritesChangeNothingInMemory) {
    // The box is a file on disk here, so that a second SQLite connection can open the same
    // database and get in its way.
    QTemporaryDir dir;
    BoxStore store(dir.path());
    auto box = store.open(QStringLiteral("files_index"));
    FileLibraryIndex index(box, QStringLiteral("flocal"));
    // This state is written before the lock is taken. The removing cases need something to remove,
    // and the checks in the loop expect exactly this one root, one file and one mark.
    index.putRoot(root(QStringLiteral("r1")));
    index.putFiles({fileRecord(QStringLiteral("r1"), QStringLiteral("a.mkv"))});
    index.setWatched(QStringLiteral("1"), true);

    // Another connection holds the write lock: every write of the box fails.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + u'/' + BoxStore::dataFileName(QStringLiteral("files_index"))).toUtf8().constData(), &other),
              SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, not at the first write, so the box is already
    // shut out when the cases start.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // Each case would be visible in one of the checks if it reached memory: the puts add
    // something, the removals and clear aim at the seeded records, and the mark is tried in both
    // directions.
    const std::vector<Case> cases = {
        {"putRoot", [&] { index.putRoot(root(QStringLiteral("r2"))); }},
        {"removeRoot", [&] { index.removeRoot(QStringLiteral("r1")); }},
        {"putFiles", [&] { index.putFiles({fileRecord(QStringLiteral("r1"), QStringLiteral("b.mkv"))}); }},
        {"removeFiles", [&] { index.removeFiles({fileKeyOf(QStringLiteral("r1"), QStringLiteral("a.mkv"))}); }},
        {"putGroup", [&] { index.putGroup(GroupMatch{QStringLiteral("g"), false, 1, false, fromEpochMs(1), {}}); }},
        {"putMovie", [&] { index.putMovie(MatchedMovie{1, QStringLiteral("X")}); }},
        {"putShow", [&] { index.putShow(MatchedShow{1, QStringLiteral("X")}); }},
        {"setWatched true", [&] { index.setWatched(QStringLiteral("2"), true); }},
        {"setWatched false", [&] { index.setWatched(QStringLiteral("1"), false); }},
        {"setLastScanAt", [&] { index.setLastScanAt(fromEpochMs(5)); }},
        {"clear", [&] { index.clear(); }},
    };
    // Nothing is reset between cases. A write that leaked into memory fails its own checks and
    // those of the cases after it, so the first name reported is the one to look at.
    for (const Case& c : cases) {
        EXPECT_ANY_THROW(c.write()) << c.name;
        EXPECT_EQ(index.roots().size(), 1u) << c.name;
        EXPECT_EQ(index.files()->size(), 1u) << c.name;
        EXPECT_TRUE(index.groups().empty()) << c.name;
        EXPECT_TRUE(index.movies().empty() && index.shows().empty()) << c.name;
        EXPECT_EQ(index.watched(), QSet<QString>{QStringLiteral("1")}) << c.name;
        EXPECT_FALSE(index.lastScanAt()) << c.name;
    }
    // The lock is released and the connection closed before the temporary directory is removed at
    // the end of the test.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

// File keys are the first 16 hex digits of the SHA-256 of "<root>/<path>" in
// UTF-8 (sha256sum's digits), the same whichever digest makes them.
TEST(FilesIds, FileKeysAreThePrefixOfTheSha256OfRootAndPath) {
    // Fixed digits, because the keys are stored: another hash, separator or length would make
    // every file already in a box look new.
    EXPECT_EQ(fileKeyOf(QStringLiteral("r1"), QStringLiteral("a.mkv")), QStringLiteral("da003ffd482082b6"));
    EXPECT_EQ(fileKeyOf(QStringLiteral("r1"), QStringLiteral("Am\u00e9lie/x.mkv")), QStringLiteral("ac18fcbc0d08b51f"));
    // With "r1/" in front this is 307 bytes, more than one 64-byte SHA-256 block, so a digest that
    // handles only short input would fail.
    const QString longPath = QString(300, u'x') + QStringLiteral(".mkv");
    EXPECT_EQ(fileKeyOf(QStringLiteral("r1"), longPath),
              QString::fromLatin1(QCryptographicHash::hash((QStringLiteral("r1/") + longPath).toUtf8(), QCryptographicHash::Sha256).toHex().left(16)));
}

TEST(FilesIds, TextFormsAndParsing) {
    // The letter "p" and 16 more characters make 17.
    EXPECT_EQ(provisionalKey(QStringLiteral("heat|1995")).size(), 17);
    EXPECT_TRUE(provisionalKey(QStringLiteral("x")).startsWith(u'p'));
    EXPECT_EQ(episodeId(QStringLiteral("603"), 1, 2), QStringLiteral("603-1-2"));
    // The root folder itself has an empty path and then no slash after the root id; parseFolderId
    // has to undo both forms.
    EXPECT_EQ(folderId(QStringLiteral("r1"), QString()), QStringLiteral("dr1"));
    EXPECT_EQ(folderId(QStringLiteral("r1"), QStringLiteral("a/b")), QStringLiteral("dr1/a/b"));

    const QString p = provisionalKey(QStringLiteral("heat|1995"));
    struct Row {
        QString text;
        std::optional<FilesId> expected;
    };
    // The accepted forms are a title, a title with season, a title with season and episode, and
    // "f" followed by a file key. A fourth number, an empty or non-numeric part, a bare "f" and
    // capital hexadecimal digits are all refused.
    const std::vector<Row> rows = {
        {QStringLiteral("603"), FilesId{QStringLiteral("603")}},
        {QStringLiteral("603-2"), FilesId{QStringLiteral("603"), 2}},
        {QStringLiteral("603-2-5"), FilesId{QStringLiteral("603"), 2, 5}},
        {p + QStringLiteral("-1-1"), FilesId{p, 1, 1}},
        {QStringLiteral("fabcdef0123456789"), FilesId{{}, {}, {}, QStringLiteral("abcdef0123456789")}},
        {QStringLiteral("f"), std::nullopt},
        {QStringLiteral("603-1-2-3"), std::nullopt},
        {p.toUpper().replace(u'P', u'p'), std::nullopt},  // capital hexadecimal digits
        {QStringLiteral("abc"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("603-x"), std::nullopt},
        {QStringLiteral("603-"), std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parseFilesId(row.text), row.expected) << row.text.toStdString();
    EXPECT_EQ(parseFilesId(QStringLiteral("603"))->tmdbId(), 603);
    // A provisional key stands where a TMDB number would, so the id parses but has no number to
    // give.
    EXPECT_EQ(parseFilesId(p)->tmdbId(), std::nullopt);
    EXPECT_TRUE(parseFilesId(p)->isProvisional());

    // The text is split at the first slash after the root id, so "dr1/a/b" gives "r1" and "a/b".
    // An empty root id is refused, with a path ("d/a") or without one ("d").
    EXPECT_EQ(parseFolderId(QStringLiteral("dr1")), (std::pair{QStringLiteral("r1"), QString()}));
    EXPECT_EQ(parseFolderId(QStringLiteral("dr1/a/b")), (std::pair{QStringLiteral("r1"), QStringLiteral("a/b")}));
    EXPECT_EQ(parseFolderId(QStringLiteral("d/a")), std::nullopt);
    EXPECT_EQ(parseFolderId(QStringLiteral("d")), std::nullopt);
    EXPECT_EQ(parseFolderId(QStringLiteral("x1")), std::nullopt);
}

}  // namespace
}  // namespace tavro
