// The SMB operations of the bridge. Every body but smb_close_account runs as a
// task of the SMB runtime while the bridge's coroutine only waits for it.
#include "player/corelib/tavro_player_p2p/smb_operations.h"

#include "player/corelib/tavro_player_p2p/generated/bridge_operations.h"
#include "player/corelib/tavro_smb/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>
#include <mutex>

namespace tavro_p2p::bridge {

namespace smb = tavro_p2p::smb;

namespace smb_imp {

smb::SmbTarget to_target(const BridgeSmbTarget& target) { return {target.host, target.port, target.share}; }

smb::SmbCredentials to_credentials(const BridgeSmbCredentials& credentials) {
    return {credentials.user, credentials.password, credentials.domain};
}

BridgeSmbEntry to_bridge(const smb::SmbEntry& entry) {
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return BridgeSmbEntry{entry.path,
                          entry.name,
                          entry.is_dir,
                          static_cast<int64_t>(std::min(entry.size, max)),
                          entry.modified_ms,
                          entry.unreadable};
}

SmbFailure to_failure(const smb::SmbError& error) {
    BridgeSmbErrorKind kind = BridgeSmbErrorKind::Other;
    switch (error.kind) {
        case smb::SmbErrorKind::Unreachable: kind = BridgeSmbErrorKind::Unreachable; break;
        case smb::SmbErrorKind::Unauthorized: kind = BridgeSmbErrorKind::Unauthorized; break;
        case smb::SmbErrorKind::AccessDenied: kind = BridgeSmbErrorKind::AccessDenied; break;
        case smb::SmbErrorKind::NotFound: kind = BridgeSmbErrorKind::NotFound; break;
        case smb::SmbErrorKind::Smb1Only: kind = BridgeSmbErrorKind::Smb1Only; break;
        case smb::SmbErrorKind::Other: kind = BridgeSmbErrorKind::Other; break;
    }
    return SmbFailure(kind, error.display());
}

std::shared_ptr<smb::SmbClient> client() {
    static const std::shared_ptr<smb::SmbClient> instance =
        smb::SmbClient::create(smb::Runtime::instance().io(), smb::Runtime::instance().blocking());
    return instance;
}

namespace {

std::mutex server_mutex;
std::shared_ptr<smb::StreamServer> server_instance;

// Starts the server once; a failed start leaves nothing behind, so the next
// caller tries again.
std::shared_ptr<smb::StreamServer> started_server() {
    std::lock_guard lock(server_mutex);
    if (server_instance) return server_instance;
    boost::system::error_code error;
    auto started = smb::StreamServer::start(client(), smb::Runtime::instance().io(),
                                            smb::Runtime::instance().blocking(), error);
    if (!started) throw SmbFailure(BridgeSmbErrorKind::Unreachable, "cannot start the local SMB server: " + error.message());
    server_instance = started;
    return started;
}

}  // namespace

std::shared_ptr<smb::StreamServer> server() {
    std::lock_guard lock(server_mutex);
    return server_instance;
}

// Runs `body` as a task of the SMB runtime and waits for it. A task that
// fails with anything but an SmbFailure reports "task failed: ".
template <typename F>
auto run(F body) -> decltype(body()) {
    try {
        co_return co_await boost::asio::co_spawn(smb::Runtime::instance().io(), std::move(body),
                                                 boost::asio::use_awaitable);
    } catch (const SmbFailure&) {
        throw;
    } catch (const std::exception& failure) {
        throw SmbFailure(BridgeSmbErrorKind::Other, std::string("task failed: ") + failure.what());
    } catch (...) {
        throw SmbFailure(BridgeSmbErrorKind::Other, "task failed: unknown failure");
    }
}

// Runs one blocking client call on the blocking pool; its error becomes the
// operation's failure.
template <typename F>
boost::asio::awaitable<typename std::invoke_result_t<F>> blocking_call(F work) {
    auto result = co_await smb::offload(smb::Runtime::instance().blocking(), std::move(work));
    if (!result) throw to_failure(result.error());
    co_return result;
}

}  // namespace smb_imp

using namespace smb_imp;

boost::asio::awaitable<void> smb_close_account(std::string account_id) {
    if (auto stream = server()) stream->close_account(account_id);
    co_return;
}

boost::asio::awaitable<BridgeHeal> smb_heal_listener() {
    auto stream = server();
    if (!stream) co_return BridgeHeal::Healthy;
    auto body = [stream]() -> boost::asio::awaitable<BridgeHeal> {
        smb::HealResult healed = co_await stream->heal();
        if (!healed.outcome)
            throw SmbFailure(BridgeSmbErrorKind::Unreachable, "cannot rebind the local SMB server: " + healed.error);
        switch (*healed.outcome) {
            case smb::HealOutcome::healthy: co_return BridgeHeal::Healthy;
            case smb::HealOutcome::rebound_same_port: co_return BridgeHeal::ReboundSamePort;
            case smb::HealOutcome::rebound_new_port: co_return BridgeHeal::ReboundNewPort;
        }
        co_return BridgeHeal::Healthy;
    };
    co_return co_await run(std::move(body));
}

boost::asio::awaitable<std::vector<BridgeSmbEntry>> smb_list(BridgeSmbTarget target, BridgeSmbCredentials credentials,
                                                             std::string path) {
    auto body = [target = to_target(target), credentials = to_credentials(credentials),
                 path]() -> boost::asio::awaitable<std::vector<BridgeSmbEntry>> {
        auto work = [client = client(), target, credentials, path] { return client->list(target, credentials, path); };
        auto listed = co_await blocking_call(std::move(work));
        std::vector<BridgeSmbEntry> entries;
        entries.reserve(listed.value().size());
        for (const smb::SmbEntry& entry : listed.value()) entries.push_back(to_bridge(entry));
        co_return entries;
    };
    co_return co_await run(std::move(body));
}

boost::asio::awaitable<std::vector<std::string>> smb_list_shares(std::string host, std::uint16_t port,
                                                                 BridgeSmbCredentials credentials) {
    auto body = [host, port, credentials = to_credentials(credentials)]() -> boost::asio::awaitable<std::vector<std::string>> {
        auto work = [client = client(), host, port, credentials] { return client->list_shares(host, port, credentials); };
        auto shares = co_await blocking_call(std::move(work));
        co_return std::move(shares.value());
    };
    co_return co_await run(std::move(body));
}

boost::asio::awaitable<std::string> smb_open(std::string account_id, BridgeSmbTarget target,
                                             BridgeSmbCredentials credentials, std::string path) {
    auto body = [account_id, target = to_target(target), credentials = to_credentials(credentials),
                 path]() -> boost::asio::awaitable<std::string> {
        // Binding the listener does not wait on the network.
        auto stream = started_server();
        auto url = stream->open(account_id, target, credentials, path);
        if (!url) throw to_failure(url.error());
        co_return std::move(url.value());
    };
    co_return co_await run(std::move(body));
}

boost::asio::awaitable<void> smb_probe(BridgeSmbTarget target, BridgeSmbCredentials credentials, std::string path) {
    auto body = [target = to_target(target), credentials = to_credentials(credentials),
                 path]() -> boost::asio::awaitable<void> {
        auto work = [client = client(), target, credentials, path] { return client->probe(target, credentials, path); };
        co_await blocking_call(std::move(work));
    };
    co_await run(std::move(body));
}

boost::asio::awaitable<std::optional<BridgeSmbEntry>> smb_stat(BridgeSmbTarget target, BridgeSmbCredentials credentials,
                                                               std::string path) {
    auto body = [target = to_target(target), credentials = to_credentials(credentials),
                 path]() -> boost::asio::awaitable<std::optional<BridgeSmbEntry>> {
        auto work = [client = client(), target, credentials, path] { return client->stat(target, credentials, path); };
        auto found = co_await smb::offload(smb::Runtime::instance().blocking(), std::move(work));
        if (!found && found.error().kind == smb::SmbErrorKind::NotFound) co_return std::nullopt;
        if (!found) throw to_failure(found.error());
        co_return to_bridge(found.value());
    };
    co_return co_await run(std::move(body));
}

}  // namespace tavro_p2p::bridge
