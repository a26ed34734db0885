// Integration tests of the SMB client against a private smbd on 127.0.0.1.
#include "player/corelib/tavro_smb/client.h"

#include "player/corelib/tavro_smb/smbd_suite.h"
#include "tests/support/missing_tool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace tavro_p2p::smb {
namespace {

using tavro::test::SmbdServer;

// A fixed seed always yields the same sequence from std::mt19937, so a test can rebuild a file's
// expected contents from its size and seed instead of keeping a copy. OpenAndRangedReads does this
// for a.bin with (300'000, 1).
std::vector<uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::vector<uint8_t> bytes(n);
    std::mt19937 generator(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes are written out before the caller goes on to change the owner or ask the server for
// the file.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Tests check exact pool_size() values, so they depend on client_ starting with an empty pool. The
// files created here are shared by the whole suite, and listings are compared by exact names or
// counts, so adding one to the root or to Movies changes what those tests must expect.
class SmbClientTest : public SmbdSuite {
protected:
    static void SetUpTestSuite() {
        // The four shares exist for the listing test: "Backup$" ends in a dollar sign and
        // "printer" is printable, so both must be filtered out, while Media and Archive must
        // remain in this order.
        start_server({{{"Media", "  read only = no\n  valid users = daemon\n"},
                       {"Backup$", ""},
                       {"printer", "  printable = yes\n"},
                       {"Archive", "  valid users = daemon\n"}}});
        // Without a running server there is no share tree to fill.
        if (!server_->running()) return;
        auto media = server_->share_path("Media");
        std::filesystem::create_directories(media / "Movies" / "Inner");
        // Locked gets mode 0 and is skipped by the ownership change below, so the share's user can
        // see the folder in its parent but cannot open it.
        std::filesystem::create_directories(media / "Locked");
        ::chmod((media / "Locked").c_str(), 0);
        std::filesystem::create_directories(media / "Open");
        write_file(media / "Movies" / "a.bin", random_bytes(300'000, 1));
        // The space, '#' and '%' have special meaning or are not allowed in a URL, so this name is
        // reachable only if the client percent-encodes path components.
        write_file(media / "notes#1 %.txt", random_bytes(10, 2));
        write_file(media / ".hidden", random_bytes(3, 3));
        // ListOmitsDotEntriesAndMarksUnreadableFolders compares this time with the current clock.
        std::filesystem::last_write_time(media / "Movies" / "a.bin",
                                         std::filesystem::file_time_type::clock::now());
        // The share folders belong to root; the test user reads them.
        for (auto& entry : std::filesystem::recursive_directory_iterator(media))
            if (entry.path().filename() != "Locked") ::chown(entry.path().c_str(), 1, 1);
        ::chown(media.c_str(), 1, 1);
    }
};

TEST_F(SmbClientTest, ListSharesKeepsOnlyDiskSharesInServerOrder) {
    auto shares = client_->list_shares("127.0.0.1", server_->port(), credentials());
    ASSERT_TRUE(shares) << shares.error().display();
    EXPECT_EQ(shares.value(), (std::vector<std::string>{"Media", "Archive"}));
    EXPECT_EQ(client_->pool_size(), 0u);  // share listing never pools its connection
}

TEST_F(SmbClientTest, ListOmitsDotEntriesAndMarksUnreadableFolders) {
    auto listed = client_->list(target(), credentials(), "/");
    ASSERT_TRUE(listed) << listed.error().display();
    std::vector<SmbEntry> entries = listed.value();
    // Sorting makes the comparison independent of the order the server returns. Names compare by
    // byte value, so '.' comes before the capitals and "notes" comes last.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Locked", "Movies", "Open", "notes#1 %.txt"}));
    for (auto& e : entries) {
        // An entry's path is built on the path as the caller wrote it: "/" gives "/Movies", while
        // "Movies/" further down gives "Movies/a.bin" with no leading slash added.
        EXPECT_EQ(e.path, "/" + e.name);
        // One unreadable folder must not fail the listing of its parent; it is only flagged, and
        // it still counts as a directory.
        EXPECT_EQ(e.unreadable, e.name == "Locked") << e.name;
        EXPECT_EQ(e.is_dir, e.name == "Locked" || e.name == "Movies" || e.name == "Open") << e.name;
    }

    auto movies = client_->list(target(), credentials(), "Movies/");
    ASSERT_TRUE(movies);
    // The two entries are the Inner folder and a.bin.
    ASSERT_EQ(movies.value().size(), 2u);
    auto file = std::find_if(movies.value().begin(), movies.value().end(), [](auto& e) { return !e.is_dir; });
    EXPECT_EQ(file->path, "Movies/a.bin");
    EXPECT_EQ(file->size, 300'000u);
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    // The time was set once at suite start, so the two minutes of slack cover the tests that ran
    // before this one.
    EXPECT_NEAR(static_cast<double>(file->modified_ms), static_cast<double>(now_ms), 120'000.0);
    EXPECT_EQ(client_->pool_size(), 1u);  // both listings used one pooled session
}

TEST_F(SmbClientTest, StatAndProbe) {
    auto file = client_->stat(target(), credentials(), "/Movies/a.bin");
    ASSERT_TRUE(file) << file.error().display();
    EXPECT_EQ(file.value().name, "a.bin");
    EXPECT_EQ(file.value().path, "/Movies/a.bin");
    EXPECT_EQ(file.value().size, 300'000u);
    EXPECT_FALSE(file.value().is_dir);

    // The share root has no last component, so its name is empty while its path stays "/".
    auto root = client_->stat(target(), credentials(), "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root.value().name, "");
    EXPECT_EQ(root.value().path, "/");
    EXPECT_TRUE(root.value().is_dir);

    // An unencoded '#' would start a URL fragment and '%' an escape sequence; the size of 10 shows
    // that the right file was reached.
    auto special = client_->stat(target(), credentials(), "notes#1 %.txt");
    ASSERT_TRUE(special) << special.error().display();
    EXPECT_EQ(special.value().size, 10u);

    EXPECT_TRUE(client_->probe(target(), credentials(), "/"));
}

TEST_F(SmbClientTest, FailuresMapToTheirKinds) {
    // The results are computed while the array is initialised, so every request has finished
    // before the first check runs.
    struct Row {
        const char* name;
        SmbResult<std::vector<SmbEntry>> result;
        SmbErrorKind kind;
    };
    SmbCredentials wrong = credentials();
    // The password hash is part of the pool key, so these credentials cannot pick up a session
    // that signed in with the right password.
    wrong.password = "not-the-password";
    Row rows[] = {
        {"wrong password", client_->list(target(), wrong, "/"), SmbErrorKind::Unauthorized},
        {"missing share", client_->list(target("Nope"), credentials(), "/"), SmbErrorKind::NotFound},
        {"missing folder", client_->list(target(), credentials(), "/Nope"), SmbErrorKind::NotFound},
        {"unreadable folder", client_->list(target(), credentials(), "/Locked"), SmbErrorKind::AccessDenied},
        {"a file", client_->list(target(), credentials(), "/Movies/a.bin"), SmbErrorKind::Other},
        {"closed port", client_->list({"127.0.0.1", SmbdServer::free_port(), "Media"}, credentials(), "/"),
         SmbErrorKind::Unreachable},
        {"unknown host", client_->list({"no-such-host.invalid", 445, "Media"}, credentials(), "/"),
         SmbErrorKind::Unreachable},
    };
    for (Row& row : rows) {
        ASSERT_FALSE(row.result) << row.name;
        EXPECT_EQ(row.result.error().kind, row.kind) << row.name << ": " << row.result.error().display();
    }
    // These checks address rows by index, so inserting or reordering rows above means updating 0,
    // 2 and 5.
    EXPECT_EQ(rows[0].result.error().display(), "unauthorized");
    EXPECT_EQ(rows[2].result.error().display(), "not found");
    // rfind with position 0 tests for a prefix; the detail after it is left open.
    EXPECT_EQ(rows[5].result.error().display().rfind("unreachable: ", 0), 0u);

    auto missing = client_->stat(target(), credentials(), "/Movies/none.mkv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SmbErrorKind::NotFound);

    auto shares = client_->list_shares("127.0.0.1", server_->port(), wrong);
    ASSERT_FALSE(shares);
    EXPECT_EQ(shares.error().kind, SmbErrorKind::Unauthorized);
    // Only the good credentials left a session behind, and only one.
    EXPECT_EQ(client_->pool_size(), 1u);
}

TEST_F(SmbClientTest, DroppedSessionIsReplacedTransparently) {
    // smbd serves each connection from a child process, so the children that appear after the
    // first request belong to this client. The snapshot has to be taken before that request.
    auto before = server_->children();
    ASSERT_TRUE(client_->list(target(), credentials(), "/"));
    std::set<pid_t> connection;
    for (pid_t pid : server_->children())
        if (!before.count(pid)) connection.insert(pid);
    // With nothing to kill, the rest of the test would pass without a connection ever being
    // dropped.
    ASSERT_FALSE(connection.empty());
    server_->kill_processes(connection);
    // Gives the closed connection time to become visible to the client.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // The pool still holds the dead session at this point. A single call must succeed, so the
    // client has to replace the session itself, and the pool size of 1 shows that the old entry
    // did not stay beside the new one.
    auto again = client_->list(target(), credentials(), "/Movies");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again.value().size(), 2u);
    EXPECT_EQ(client_->pool_size(), 1u);
}

TEST_F(SmbClientTest, OpenAndRangedReads) {
    auto expected = random_bytes(300'000, 1);
    // A missing leading slash, a trailing slash and doubled slashes must all lead to the same
    // file.
    for (const char* path : {"/Movies/a.bin", "Movies/a.bin/", "//Movies/a.bin//"}) {
        auto opened = client_->open(target(), credentials(), path);
        ASSERT_TRUE(opened) << path << ": " << opened.error().display();
        EXPECT_EQ(opened.value()->size(), 300'000u);
    }
    auto file = client_->open(target(), credentials(), "/Movies/a.bin").value();
    struct Row {
        uint64_t offset;
        std::size_t len;
        std::size_t got;
    };
    // Reads are cut at the end of the file: 100 bytes from 299'990 leave 300'000 - 299'990 = 10.
    // Starting at or beyond the end is a success with no data, not an error.
    for (Row row : {Row{0, 0, 0}, Row{0, 1, 1}, Row{299'990, 100, 10}, Row{300'000, 5, 0}, Row{400'000, 5, 0},
                    Row{12'345, 200'000, 200'000}, Row{0, 300'000, 300'000}}) {
        auto data = file->read_at(row.offset, row.len);
        ASSERT_TRUE(data) << data.error().display();
        ASSERT_EQ(data.value().size(), row.got) << row.offset;
        // The offset is capped at the expected size because an iterator beyond end() is undefined
        // behaviour; for offset 400'000 the comparison covers an empty range.
        EXPECT_TRUE(std::equal(data.value().begin(), data.value().end(), expected.begin() + std::min<uint64_t>(row.offset, expected.size())));
    }

    auto missing = client_->open(target(), credentials(), "/Movies/none.mkv");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SmbErrorKind::NotFound);
    // The error kind is left open here, but it cannot be Unreachable or Unauthorized, since those
    // would evict the session and break the pool count below.
    auto directory = client_->open(target(), credentials(), "/Movies");
    ASSERT_FALSE(directory);
    EXPECT_EQ(client_->pool_size(), 1u);  // neither failure evicted the session
}

TEST_F(SmbClientTest, SizeIsFixedAtOpen) {
    // The file goes into Open because other tests compare the contents of the root and of Movies
    // exactly.
    auto path = server_->share_path("Media") / "Open" / "grow.bin";
    write_file(path, random_bytes(1000, 4));
    ::chown(path.c_str(), 1, 1);
    auto file = client_->open(target(), credentials(), "Open/grow.bin").value();
    write_file(path, random_bytes(5000, 4));
    // The file now has 5000 bytes, yet the read stops at the 1000 recorded by open.
    auto grown = file->read_at(0, 10'000);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown.value().size(), 1000u);
    std::filesystem::resize_file(path, 400);
    // Shrinking is different: the recorded size still allows 1000 bytes, but the server has 400,
    // and the result is a short read without an error.
    auto truncated = file->read_at(0, 1000);
    ASSERT_TRUE(truncated) << truncated.error().display();
    EXPECT_EQ(truncated.value().size(), 400u);
}

TEST_F(SmbClientTest, ReadOnALostConnectionIsUnreachableAndEvicts) {
    auto before = server_->children();
    auto file = client_->open(target(), credentials(), "/Movies/a.bin").value();
    std::set<pid_t> connection;
    for (pid_t pid : server_->children())
        if (!before.count(pid)) connection.insert(pid);
    server_->kill_processes(connection);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Unlike a listing, a read is not repeated on a new connection, because the handle belongs to
    // the session it was opened on. The caller gets the error and has to open the file again.
    auto data = file->read_at(0, 100);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().kind, SmbErrorKind::Unreachable);
    EXPECT_EQ(client_->pool_size(), 0u);
    // The next open connects afresh.
    auto reopened = client_->open(target(), credentials(), "/Movies/a.bin");
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened.value()->read_at(0, 100).value().size(), 100u);
}

// Polls every 20 ms and returns false once the limit has passed. The condition is tested before
// the clock, so it runs at least once.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(SmbClientTest, PoolKeysAndIdleSweep) {
    // An empty domain and an absent one give different pool keys, hence two sessions for otherwise
    // equal credentials.
    SmbCredentials empty_domain = credentials();
    empty_domain.domain = "";
    ASSERT_TRUE(client_->probe(target(), credentials(), "/"));
    ASSERT_TRUE(client_->probe(target(), empty_domain, "/"));
    EXPECT_EQ(client_->pool_size(), 2u);

    // A second client with a short time-out keeps the sweeps under test away from the entries of
    // client_.
    auto client = SmbClient::create(Runtime::instance().io(), Runtime::instance().blocking(),
                                    std::chrono::milliseconds(300));
    // The period is a quarter of the time-out: 300 / 4 = 75 ms.
    EXPECT_EQ(client->sweep_period(), std::chrono::milliseconds(75));
    // An open file keeps its session through any number of sweeps.
    auto file = client->open(target(), credentials(), "/Movies/a.bin").value();
    // Three times the idle time-out, so the session would have been swept if the open file did not
    // hold it.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(client->pool_size(), 1u);
    EXPECT_EQ(file->read_at(0, 10).value().size(), 10u);
    // Dropping the last reference closes the file, after which the entry can become idle. The
    // sweeper removes it at a time of its own, so the test polls.
    file.reset();
    EXPECT_TRUE(wait_for([&] { return client->pool_size() == 0; }));

    // close() removes an entry whatever its files; the file keeps working.
    auto held = client_->open(target(), credentials(), "/Movies/a.bin").value();
    client_->close(target(), credentials());
    // Closing a target that was never opened does nothing.
    client_->close(target("Never"), credentials());
    EXPECT_EQ(client_->pool_size(), 1u);  // the empty-domain entry
    // The file shares ownership of its entry, so the session outlives its removal from the pool.
    EXPECT_EQ(held->read_at(5, 10).value().size(), 10u);
}

TEST_F(SmbClientTest, EvictLeavesANewerEntryInPlace) {
    auto first = client_->checkout(target(), credentials());
    ASSERT_TRUE(first);
    client_->close(target(), credentials());
    auto second = client_->checkout(target(), credentials());
    ASSERT_TRUE(second);
    EXPECT_FALSE(second.value().reused);
    // Both checkouts have the same key but different entries. A late failure on the old session
    // must not remove its replacement, so evict has to compare the entry as well as the key.
    client_->evict(first.value().key, first.value().entry);
    EXPECT_EQ(client_->lookup(second.value().key), second.value().entry);
    client_->evict(second.value().key, second.value().entry);
    EXPECT_EQ(client_->lookup(second.value().key), nullptr);
}

// Uses its own server rather than the suite's, because the protocol limit applies to the whole
// server.
TEST(SmbClientSmb1, Nt1OnlyServerIsReportedAsSmb1Only) {
    SmbdServer server({{{"Media", "  valid users = daemon\n"}},
                       "  server min protocol = NT1\n  server max protocol = NT1\n"});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << server.error();
    auto client = SmbClient::create(Runtime::instance().io(), Runtime::instance().blocking());
    SmbCredentials credentials{server.user(), server.password(), std::nullopt};
    EXPECT_TRUE(server_speaks_only_smb1("127.0.0.1", server.port(), std::chrono::seconds(3)));
    // The client's sessions require SMB2 or later, so signing in cannot succeed here. Both listing
    // calls must name the protocol as the cause instead of reporting an unreachable server.
    auto listed = client->list({"127.0.0.1", server.port(), "Media"}, credentials, "/");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().kind, SmbErrorKind::Smb1Only);
    EXPECT_EQ(listed.error().display(), "smb1 only");
    auto shares = client->list_shares("127.0.0.1", server.port(), credentials);
    ASSERT_FALSE(shares);
    EXPECT_EQ(shares.error().kind, SmbErrorKind::Smb1Only);
}

}  // namespace
}  // namespace tavro_p2p::smb
