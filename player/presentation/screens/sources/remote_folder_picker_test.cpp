// The folder browser of the S3, SMB and WebDAV screens: which folders it
// shows (never "." or ".." parts, never outside the top folder), how it
// climbs, and that only the newest listing moves it; over a scripted store
// and over a real folder tree.
#include "player/core/sources/files/backend/local_path_backend.h"
#include "player/foundation/async/completer.h"
#include "player/presentation/screens/sources/add_remote_source_view_model.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVariantMap>

#include <map>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// Feeds hand-made listings to the path helpers and, through a scripted backend or a real
// directory, to a view model whose inherited calls a small subclass makes public. browse() hands
// over the backend, the top folder and its first listing; from then on open(), up() and
// pickerBack() can ask the backend for another. Tests wait for listing() to turn false before they
// look at the result. The folder and its rows change only when a listing succeeds, so a failed or
// cancelled one leaves both as they were.
FileEntry folder(const QString& path, const QString& name, bool unreadable = false) {
    FileEntry e;
    e.path = path;
    e.name = name;
    e.isDir = true;
    e.unreadable = unreadable;
    return e;
}

// Keeps the order of the entries, so comparing the result checks the sorting too.
QStringList names(const QList<FileEntry>& entries) {
    QStringList out;
    for (const FileEntry& e : entries) out << e.name;
    return out;
}

// Runs three helpers over the same paths, since the picker's limits depend on them agreeing about
// slashes and dot parts.
TEST(RemoteFolderPicker, PathRules) {
    const struct {
        const char* path;
        const char* root;
        // False cuts a trailing slash: "/media/tv/" becomes "/media/tv". True leaves the path
        // alone, because in an object key the slash is part of the name; only an empty path still
        // becomes "/".
        bool asGiven;
        // The top folder counts as inside itself. "/mediatheque" starts with the text "/media" but
        // is another folder, so a bare prefix test would be wrong. A "." or ".." part puts a path
        // outside, and so does a missing leading slash.
        bool inside;
        // Dot parts are not resolved: "/media/../etc" stays as it is and is turned down by the
        // inside check.
        const char* canonical;
        // What stands before the last slash of the canonical path, so "/films/" taken as given has
        // the parent "/films". The root plays no part: the parent of "/media" is "/", and stopping
        // at the top is up to the caller.
        const char* parent;
    } rows[] = {
        {"/media/tv/", "/media", false, true, "/media/tv", "/media"},
        {"/media", "/media", false, true, "/media", "/"},
        {"/mediatheque", "/media", false, false, "/mediatheque", "/"},
        {"/media/../etc", "/media", false, false, "/media/../etc", "/media/.."},
        {"/media/./tv", "/media", false, false, "/media/./tv", "/media/."},
        {"/other/tv", "/", false, true, "/other/tv", "/other"},
        {"relative", "/", false, false, "relative", "/"},
        {"", "/", true, true, "/", "/"},
        {"films/", "/", true, false, "films/", "films"},  // an object key as given
        {"/films/", "/", true, true, "/films/", "/films"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = QString::fromUtf8(row.path);
        EXPECT_EQ(isInsideRoot(path, QString::fromUtf8(row.root), row.asGiven), row.inside);
        EXPECT_EQ(canonicalFolderPath(path, row.asGiven), QString::fromUtf8(row.canonical));
        EXPECT_EQ(parentFolderPath(path, row.asGiven), QString::fromUtf8(row.parent));
    }
}

TEST(RemoteFolderPicker, ShowsReadableFoldersInsideTheRootByName) {
    FileEntry file = folder(QStringLiteral("/media/a.mkv"), QStringLiteral("a.mkv"));
    file.isDir = false;
    // Of these eight entries three are kept. ".." goes, "etc" goes for the dot parts in its path
    // although its name is plain, "elsewhere" lies under another root, "locked" is unreadable and
    // the last is a file. "c" stays despite its trailing slash.
    const QList<FileEntry> listing{folder(QStringLiteral("/media/b"), QStringLiteral("b")),
                                   folder(QStringLiteral("/media/A"), QStringLiteral("A")),
                                   folder(QStringLiteral("/media/c/"), QStringLiteral("c")),
                                   folder(QStringLiteral("/media/.."), QStringLiteral("..")),
                                   folder(QStringLiteral("/media/x/../../etc"), QStringLiteral("etc")),
                                   folder(QStringLiteral("/elsewhere"), QStringLiteral("elsewhere")),
                                   folder(QStringLiteral("/media/locked"), QStringLiteral("locked"), true),
                                   file};
    EXPECT_EQ(names(pickerFolders(listing, QStringLiteral("/media"), false)),
              (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")}));
}

// A store whose listings answer when the test says so.
class ScriptedStore : public FileSystemBackend {
public:
    // A path with no entry here lists as an empty folder, not as an error.
    std::map<QString, QList<FileEntry>> folders;
    // A Completer filed under a path makes list() wait until the test completes it.
    std::map<QString, Completer> held;
    std::map<QString, BackendFailure> failures;
    QStringList listed;
    // Counts listings that got past the wait, failed ones too, so a test can tell that an answer
    // came in even when the picker dropped it.
    int answered = 0;

    // Notes the path, waits if it is held, counts, then throws or answers. Failures and folders
    // are looked up after the wait, so a test can still change them while a listing is held. The
    // entry in `held` must stay in the map meanwhile, as the coroutine waits on it.
    QCoro::Task<QList<FileEntry>> list(QString path) override {
        listed << path;
        if (auto it = held.find(path); it != held.end()) co_await it->second.future();
        ++answered;
        if (auto it = failures.find(path); it != failures.end()) throw it->second;
        co_return folders[path];
    }
    QCoro::Task<std::optional<FileEntry>> stat(QString) override { co_return std::nullopt; }
    QCoro::Task<void> probe() override { co_return; }
    QCoro::Task<PlayableFile> playable(QString path) override { co_return PlayableFile{path, {}}; }
};

class Picker : public AddRemoteSourceViewModel {
public:
    Picker() : AddRemoteSourceViewModel(nullptr, QStringLiteral("Test"), nullptr) {}
    using AddRemoteSourceViewModel::atStart;
    using AddRemoteSourceViewModel::browse;
    // Does nothing, so the base class's own work at this point is left out and browsing starts
    // only with browse().
    void componentComplete() override {}
    void setBusy(bool busy) { busy_ = busy; }
    // Leaves out row 0 of folders() and returns the titles after it. With no rows or just one the
    // result is empty.
    QStringList shown() const {
        QStringList out;
        const QVariantList rows = folders();
        for (qsizetype i = 1; i < rows.size(); ++i) out << rows[i].toMap()[QStringLiteral("title")].toString();
        return out;
    }
};

class ScriptedPickerTest : public ::testing::Test {
protected:
    // "tv" has a trailing slash and "films" has none, so both spellings are opened in the tests.
    // The first listing is handed to browse() directly; store->listed is therefore still empty
    // when a test begins, which the count of 1 further down relies on.
    void SetUp() override {
        store->folders[QStringLiteral("/media")] = {folder(QStringLiteral("/media/tv/"), QStringLiteral("tv")),
                                                    folder(QStringLiteral("/media/films"), QStringLiteral("films")),
                                                    folder(QStringLiteral("/media/.."), QStringLiteral(".."))};
        store->folders[QStringLiteral("/media/tv/")] = {folder(QStringLiteral("/media/tv/a"), QStringLiteral("a"))};
        store->folders[QStringLiteral("/media/films")] = {folder(QStringLiteral("/outside"), QStringLiteral("outside"))};
        picker.browse(store, QStringLiteral("/media"), store->folders[QStringLiteral("/media")]);
    }
    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    Picker picker;
};

TEST_F(ScriptedPickerTest, OpensClimbsAndNeverShowsWhatLiesOutside) {
    EXPECT_EQ(picker.shown(), (QStringList{QStringLiteral("films"), QStringLiteral("tv")}));
    EXPECT_TRUE(picker.atStart());
    EXPECT_FALSE(picker.pickerBack());  // at the top: the screen leaves

    picker.open(QStringLiteral("/media/tv/"));
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_EQ(store->listed.last(), QStringLiteral("/media/tv/"));  // listed as the store gave it
    // The path shown loses the slash that the path asked for has to keep.
    EXPECT_EQ(picker.folderPath(), QStringLiteral("/media/tv"));
    EXPECT_EQ(picker.shown(), QStringList{QStringLiteral("a")});

    EXPECT_TRUE(picker.pickerBack());  // climbs
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_EQ(picker.folderPath(), QStringLiteral("/media"));

    picker.open(QStringLiteral("/media/films"));
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_TRUE(picker.shown().isEmpty());  // its one entry lies outside
}

TEST_F(ScriptedPickerTest, OnlyTheNewestListingMovesItAndBackCancelsOne) {
    // With both folders held, a listing stays under way until the test completes it.
    store->held[QStringLiteral("/media/tv/")] = Completer();
    store->held[QStringLiteral("/media/films")] = Completer();
    picker.open(QStringLiteral("/media/tv/"));
    EXPECT_TRUE(picker.listing());
    picker.open(QStringLiteral("/media/films"));  // refused while one runs
    // Just "/media/tv/" was asked for; the second open() never reached the store.
    EXPECT_EQ(store->listed.size(), 1);

    // Back during a listing cancels it: the browser stays, its answer is dropped.
    EXPECT_TRUE(picker.pickerBack());
    EXPECT_FALSE(picker.listing());
    // Lets the cancelled listing answer after all. Waiting for `answered` and then running the
    // pending events shows that the answer was dropped and is not merely still on its way.
    store->held[QStringLiteral("/media/tv/")].complete();
    ASSERT_TRUE(spinUntil([&] { return store->answered == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(picker.folderPath(), QStringLiteral("/media"));

    // A cancelled listing doesn't block the next one: this open() is accepted and moves the
    // folder.
    picker.open(QStringLiteral("/media/films"));
    store->held[QStringLiteral("/media/films")].complete();
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_EQ(picker.folderPath(), QStringLiteral("/media/films"));
}

TEST_F(ScriptedPickerTest, AFailedClimbShowsTheProblemAndTheNextBackLeaves) {
    picker.open(QStringLiteral("/media/tv/"));
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    // Added after the first open() has finished, so that the climb back to "/media" is what fails.
    store->failures.emplace(QStringLiteral("/media"), BackendFailure::permissionLost());
    // True because a climb has begun; whether it works out is known only when the listing ends.
    EXPECT_TRUE(picker.pickerBack());
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_EQ(picker.folderPath(), QStringLiteral("/media/tv"));  // stays where it was
    EXPECT_EQ(picker.shown(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(picker.listingProblem(), QStringLiteral("This account can't open that folder."));
    // After a failed climb, back no longer tries the parent. It returns false so that the screen
    // leaves, and a user isn't held in a folder whose parent can't be opened.
    EXPECT_FALSE(picker.pickerBack());

    // While the screen saves, nothing moves and back does nothing.
    picker.setBusy(true);
    picker.up();
    picker.open(QStringLiteral("/media/tv/a"));
    EXPECT_FALSE(picker.listing());
}

TEST(RemoteFolderPicker, WalksARealFolderTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    // mkpath() creates missing parents and accepts folders that exist, so "Films" may appear both
    // alone and as part of a longer path.
    for (const char* sub : {"Series/Show A", "Series/show b", "Films", "Films/Heat (1995)"})
        ASSERT_TRUE(QDir(root).mkpath(QString::fromUtf8(sub)));
    QFile file(root + QStringLiteral("/Films/readme.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto backend = std::make_shared<LocalPathBackend>(root);
    Picker picker;
    // The first listing is fetched by the test and passed in, as in the scripted fixture.
    picker.browse(backend, root, runTask(backend->list(root)));
    EXPECT_EQ(picker.shown(), (QStringList{QStringLiteral("Films"), QStringLiteral("Series")}));
    picker.open(root + QStringLiteral("/Series"));
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_EQ(picker.shown(), (QStringList{QStringLiteral("Show A"), QStringLiteral("show b")}));
    // up() climbs to the parent as a listing of its own, so the next open() has to wait for it or
    // it would be refused.
    picker.up();
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    picker.open(root + QStringLiteral("/Films"));
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    EXPECT_EQ(picker.shown(), QStringList{QStringLiteral("Heat (1995)")});  // no files
    picker.open(root + QStringLiteral("/missing"));
    ASSERT_TRUE(spinUntil([&] { return !picker.listing(); }));
    // The folder doesn't exist, so its listing fails and the picker stays in "Films". For the
    // problem it is enough that some text is there.
    EXPECT_EQ(picker.folderPath(), root + QStringLiteral("/Films"));
    EXPECT_FALSE(picker.listingProblem().isEmpty());
}

}  // namespace
}  // namespace tavro
