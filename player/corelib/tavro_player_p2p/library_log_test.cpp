// The library's log records: filters, the "log:" text App parses, forwarding,
// and the library's own start and disk-space operations.
#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "native/tavro_library_log/library_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace tavro_p2p::log {
namespace {

// App parses this text, so each case pins it byte for byte: the keys stand in the order l, msg,
// target, and Trace goes out as "debug". Quotes, backslashes and newlines are escaped, while
// non-ASCII text stays as raw UTF-8.
TEST(LibraryLog, FormatsLogEvents) {
    struct Case {
        Level level;
        const char* target;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {Level::Info, "tavro_p2p_core", "Relay connection established",
         R"(log:{"l":"info","msg":"Relay connection established","target":"tavro_p2p_core"})"},
        {Level::Trace, "t", "m", R"(log:{"l":"debug","msg":"m","target":"t"})"},
        {Level::Error, "t", "a \"quoted\" back\\slash\nnext line", R"(log:{"l":"error","msg":"a \"quoted\" back\\slash\nnext line","target":"t"})"},
        {Level::Warn, "t", "naïve ✓", "log:{\"l\":\"warn\",\"msg\":\"naïve ✓\",\"target\":\"t\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_log_event(c.level, c.target, c.message), c.expected);
}

TEST(LibraryLog, FiltersByMostSpecificTarget) {
    const auto global = Filter::parse(kDefaultGlobalFilter);
    const auto forwarding = Filter::parse(kForwardingFilter);
    ASSERT_TRUE(global && forwarding);
    EXPECT_TRUE(global->enabled(Level::Debug, "tavro_p2p_core"));
    EXPECT_TRUE(global->enabled(Level::Debug, "tavro_p2p_core::host"));
    // The same level and target pass the global filter above, so a core debug line reaches stdout
    // but not App. The forwarding test below relies on this difference.
    EXPECT_FALSE(forwarding->enabled(Level::Debug, "tavro_p2p_core"));
    EXPECT_TRUE(forwarding->enabled(Level::Info, "tavro_p2p_core"));
    EXPECT_FALSE(global->enabled(Level::Debug, "tavro_player_p2p"));
    // ngtcp2 is held to warnings, while ngtcp2x falls through to the default level, which admits
    // Info.
    EXPECT_FALSE(global->enabled(Level::Info, "ngtcp2"));
    EXPECT_TRUE(global->enabled(Level::Warn, "ngtcp2"));
    // A prefix that is not a parent module does not match.
    EXPECT_TRUE(global->enabled(Level::Info, "ngtcp2x"));

    // An unknown level word, a second "=" and a missing target each make parse return nothing, so
    // the caller has to check the result before using it.
    for (const char* bad : {"", "loud", "a=b=c", "x=verbose", "=info"}) EXPECT_FALSE(Filter::parse(bad)) << bad;
    // The space after the comma is accepted. A bare level is the default: "other" gets warn and
    // loses Info, while "mine::deep" inherits trace from its parent "mine".
    const auto custom = Filter::parse("warn, mine=trace");
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom->enabled(Level::Trace, "mine::deep"));
    EXPECT_FALSE(custom->enabled(Level::Info, "other"));
}

// The subscriber is process-wide and cannot be installed twice, so the order of steps here is part
// of the test.
TEST(LibraryLog, InitAppInstallsOnceAndForwardsAdmittedRecords) {
    std::mutex mutex;
    std::vector<std::string> forwarded;
    // Set before the subscriber exists, so that the first record's absence shows it was dropped
    // and not merely unobserved. The lambda refers to locals of this test, hence the reset to
    // nullptr before they go.
    set_forwarder([&](Level level, const std::string& target, const std::string& message) {
        std::lock_guard lock(mutex);
        forwarded.push_back(format_log_event(level, target, message));
    });
    write(Level::Info, "tavro_p2p_core", "before the subscriber");  // no subscriber yet: dropped
    tavro_p2p::bridge::init_app();
    tavro_p2p::bridge::init_app();  // harmless the second time
    EXPECT_FALSE(install_subscriber());
    write(Level::Debug, "tavro_p2p_core", "debug only to stdout");
    write(Level::Info, "tavro_p2p_core", "info reaches App");
    set_forwarder(nullptr);

    std::lock_guard lock(mutex);
    // init_app logs its line on both calls, though only the first installs anything, so the record
    // appears twice. The debug record is stopped by the forwarding filter.
    const std::vector<std::string> expected = {
        R"(log:{"l":"info","msg":"tavro_player_p2p initialized","target":"tavro_player_p2p"})",
        R"(log:{"l":"info","msg":"tavro_player_p2p initialized","target":"tavro_player_p2p"})",
        R"(log:{"l":"info","msg":"info reaches App","target":"tavro_p2p_core"})",
    };
    EXPECT_EQ(forwarded, expected);
}

TEST(LibraryStart, ReportsDiskSpaceAndItsFailure) {
    const auto space = tavro_p2p::bridge::available_disk_space(std::filesystem::temp_directory_path().string());
    EXPECT_GT(space.total_bytes, 0u);
    EXPECT_LE(space.available_bytes, space.total_bytes);
    try {
        tavro_p2p::bridge::available_disk_space("/no/such/path/for/tavro");
        // Reached only if no exception was thrown.
        FAIL();
    } catch (const tavro_p2p::bridge::TextError& e) {
        // The system's text for ENOENT, with the errno value 2 added in brackets by query_volume.
        EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
    }
}

}  // namespace
}  // namespace tavro_p2p::log
