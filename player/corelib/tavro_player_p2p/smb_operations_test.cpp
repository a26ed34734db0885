// The SMB and name operations as the bridge runs them, against a private smbd.
#include "player/corelib/tavro_player_p2p/smb_operations.h"

#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "player/corelib/tavro_smb/smbd_suite.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace tavro_p2p::bridge {
namespace {

using tavro::test::run_program;

template <typename T>
T wait(boost::asio::awaitable<T> operation) {
    static boost::asio::thread_pool pool(2);
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// Runs an operation that should fail and returns its failure.
template <typename T>
SmbFailure failure_of(boost::asio::awaitable<T> operation) {
    try {
        wait(std::move(operation));
    } catch (const SmbFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the operation succeeded";
    return SmbFailure(BridgeSmbErrorKind::Unsupported, "");
}

class SmbOperations : public smb::SmbdSuite {
protected:
    static void SetUpTestSuite() {
        start_server({{{"Media", "  valid users = daemon\n"}, {"Media2$", ""}, {"printer", "  printable = yes\n"}}, ""});
        if (!server_->running()) return;
        std::filesystem::create_directories(server_->share_path("Media") / "Films");
        std::ofstream(server_->share_path("Media") / "Films" / "a.mkv") << "abc";
    }
    BridgeSmbTarget bridge_target(const std::string& share = "Media") const {
        return {"127.0.0.1", server_->port(), share};
    }
    BridgeSmbCredentials bridge_credentials() const { return {server_->user(), server_->password(), std::nullopt}; }
};

// Runs first: nothing has started the stream server yet.
TEST_F(SmbOperations, HealAndCloseBeforeAnyOpenChangeNothing) {
    ASSERT_EQ(smb_imp::server(), nullptr);
    EXPECT_EQ(wait(smb_heal_listener()), BridgeHeal::Healthy);
    wait(smb_close_account("nobody"));
    EXPECT_EQ(smb_imp::server(), nullptr);
}

TEST_F(SmbOperations, ListStatProbeAndShares) {
    auto entries = wait(smb_list(bridge_target(), bridge_credentials(), "/Films"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (BridgeSmbEntry{"/Films/a.mkv", "a.mkv", false, 3, entries[0].modified_ms, false}));

    auto stat = wait(smb_stat(bridge_target(), bridge_credentials(), "Films/a.mkv"));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->size, 3);
    EXPECT_EQ(wait(smb_stat(bridge_target(), bridge_credentials(), "Films/none.mkv")), std::nullopt);
    wait(smb_probe(bridge_target(), bridge_credentials(), "/"));
    EXPECT_EQ(wait(smb_list_shares("127.0.0.1", server_->port(), bridge_credentials())),
              (std::vector<std::string>{"Media"}));
}

TEST_F(SmbOperations, FailuresCarryKindAndMessage) {
    SmbFailure missing = failure_of(smb_list(bridge_target(), bridge_credentials(), "/Nope"));
    EXPECT_EQ(missing.kind, BridgeSmbErrorKind::NotFound);
    EXPECT_STREQ(missing.what(), "not found");

    BridgeSmbCredentials wrong = bridge_credentials();
    wrong.password = "wrong";
    SmbFailure refused = failure_of(smb_probe(bridge_target(), wrong, "/"));
    EXPECT_EQ(refused.kind, BridgeSmbErrorKind::Unauthorized);
    EXPECT_STREQ(refused.what(), "unauthorized");

    SmbFailure closed = failure_of(smb_list_shares("127.0.0.1", tavro::test::SmbdServer::free_port(), bridge_credentials()));
    EXPECT_EQ(closed.kind, BridgeSmbErrorKind::Unreachable);
    EXPECT_EQ(std::string(closed.what()).rfind("unreachable: ", 0), 0u);
}

TEST_F(SmbOperations, OpenIssuesLoopbackUrlsOnOneServer) {
    auto first = boost::asio::co_spawn(boost::asio::system_executor(),
                                       smb_open("acct", bridge_target(), bridge_credentials(), "/Films/none.mkv"),
                                       boost::asio::use_future);
    auto second = boost::asio::co_spawn(boost::asio::system_executor(),
                                        smb_open("acct", bridge_target(), bridge_credentials(), "/Films/a.mkv"),
                                        boost::asio::use_future);
    std::string missing = first.get();
    std::string present = second.get();
    std::string prefix = "http://127.0.0.1:" + std::to_string(smb_imp::server()->port()) + "/smb/";
    EXPECT_EQ(missing.rfind(prefix, 0), 0u);
    EXPECT_EQ(present.rfind(prefix, 0), 0u);
    EXPECT_EQ(missing.size(), prefix.size() + 32);
    EXPECT_NE(missing, present);

    std::string code;
    run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", missing}, "", &code);
    EXPECT_EQ(code, "404");
    run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", present}, "", &code);
    EXPECT_EQ(code, "200");

    EXPECT_EQ(wait(smb_heal_listener()), BridgeHeal::Healthy);
    wait(smb_close_account("acct"));
    run_program({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", present}, "", &code);
    EXPECT_EQ(code, "404");
}

TEST(SmbConversions, EntriesAndErrors) {
    smb::SmbEntry huge{"x", "/x", false, std::numeric_limits<uint64_t>::max(), 5, true};
    BridgeSmbEntry converted = smb_imp::to_bridge(huge);
    EXPECT_EQ(converted.size, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(converted.path, "/x");
    EXPECT_TRUE(converted.unreadable);
    huge.size = 1ull << 63;
    EXPECT_EQ(smb_imp::to_bridge(huge).size, std::numeric_limits<int64_t>::max());

    struct Row {
        smb::SmbError error;
        BridgeSmbErrorKind kind;
        const char* message;
    };
    const Row rows[] = {
        {smb::SmbError::unreachable("Connection refused"), BridgeSmbErrorKind::Unreachable, "unreachable: Connection refused"},
        {smb::SmbError::of(smb::SmbErrorKind::Unauthorized), BridgeSmbErrorKind::Unauthorized, "unauthorized"},
        {smb::SmbError::of(smb::SmbErrorKind::AccessDenied), BridgeSmbErrorKind::AccessDenied, "access denied"},
        {smb::SmbError::of(smb::SmbErrorKind::NotFound), BridgeSmbErrorKind::NotFound, "not found"},
        {smb::SmbError::of(smb::SmbErrorKind::Smb1Only), BridgeSmbErrorKind::Smb1Only, "smb1 only"},
        {smb::SmbError::other("Not a directory"), BridgeSmbErrorKind::Other, "Not a directory"},
    };
    for (const Row& row : rows) {
        SmbFailure failure = smb_imp::to_failure(row.error);
        EXPECT_EQ(failure.kind, row.kind);
        EXPECT_STREQ(failure.what(), row.message);
    }
    EXPECT_EQ(smb_imp::to_credentials({"u", "p", std::nullopt}).domain, std::nullopt);
}

TEST(NameOperations, ParseBatchAndScore) {
    auto parsed = media_names_parse_batch("TV", {"TV/Heat.1995.mkv", "TV/Show.S01E02E03.mkv"}, BridgeKind::Series);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0], (BridgeParsed{"TV/Show.S01E02E03.mkv", true, "Show", std::nullopt, 1, 2, 3, "tv:show|"}));
    auto mixed = media_names_parse_batch("TV", {"TV/Heat.1995.mkv"}, BridgeKind::Mixed);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0], (BridgeParsed{"TV/Heat.1995.mkv", false, "Heat", 1995, std::nullopt, std::nullopt,
                                      std::nullopt, "heat|1995"}));

    auto match = media_names_score_candidates("Amélie", 2001, false,
                                              {{1, "Other", std::nullopt, 2001}, {2, "Le Fabuleux", "Amélie", 2001}});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->id, 2);
    EXPECT_DOUBLE_EQ(match->score, 1.0);
    EXPECT_FALSE(media_names_score_candidates("Heat", 1995, false, {{1, "Heat", std::nullopt, 1993}}));
}

}  // namespace
}  // namespace tavro_p2p::bridge
