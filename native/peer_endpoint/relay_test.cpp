// Endpoints with a real tavro-relay process on 127.0.0.1.

#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/test_relay_process.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tavro_p2p {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using Bytes = std::vector<std::uint8_t>;
using test::RelayProcess;
const std::string kAlpn = "/tavro/1.0.0";

class RelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavro-relay-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    if (!test::make_test_certificate(dir_, "127.0.0.1")) GTEST_SKIP() << "openssl could not make a test certificate";
    relay_ = std::make_unique<RelayProcess>(dir_);
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  void TearDown() override {
    for (auto& e : endpoints_) e = Endpoint{};
    guard_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
    relay_.reset();
    fs::remove_all(dir_);
  }

  Endpoint make_endpoint() {
    EndpointConfig cfg;
    cfg.alpns = {kAlpn};
    cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    cfg.relay_mode.kind = RelayMode::Kind::Custom;
    cfg.relay_mode.relays = {*RelayUrl::parse("https://127.0.0.1:" + std::to_string(relay_->tcp_port()))};
    cfg.relay_ca_files = {(dir_ / "cert.pem").string()};
    cfg.relay_probe_port = relay_->udp_port();
    cfg.relay_backoff_min = std::chrono::milliseconds(100);
    cfg.relay_backoff_max = std::chrono::milliseconds(400);
    endpoints_.push_back(Endpoint::bind(ioc_.get_executor(), cfg));
    return endpoints_.back();
  }

  template <class T> T await(awaitable<T> aw, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto f = asio::co_spawn(ioc_, std::move(aw), asio::use_future);
    if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
    return f.get();
  }

  void wait_online(Endpoint& e) {
    auto f = e.async_wait_online(asio::use_future);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    f.get();
  }

  // Echo server: each stream's bytes come back reversed.
  void serve(Endpoint server) {
    asio::co_spawn(ioc_, [server]() mutable -> awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        Incoming in = co_await server.async_accept(use_awaitable);
        Connection c = co_await in.async_accept(use_awaitable);
        asio::co_spawn(ex, [c]() mutable -> awaitable<void> {
          try {
            for (;;) {
              BiStream bi = co_await c.async_accept_bi(use_awaitable);
              Bytes b = co_await bi.recv.async_read_to_end(1 << 20, use_awaitable);
              std::reverse(b.begin(), b.end());
              co_await bi.send.async_write(asio::buffer(b), use_awaitable);
              bi.send.finish();
            }
          } catch (const PeerError&) {
          }
        }, asio::detached);
      }
    }, asio::detached);
  }

  static awaitable<bool> echo(Connection c, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
    BiStream bi = co_await c.async_open_bi(use_awaitable);
    co_await bi.send.async_write(asio::buffer(b), use_awaitable);
    bi.send.finish();
    Bytes r = co_await bi.recv.async_read_to_end(1 << 20, use_awaitable);
    std::reverse(b.begin(), b.end());
    co_return r == b;
  }

  static std::vector<TransportAddr::Kind> kinds(const Connection& c) {
    std::vector<TransportAddr::Kind> out;
    for (const auto& p : c.paths()) out.push_back(p.remote.kind());
    return out;
  }

  fs::path dir_;
  std::unique_ptr<RelayProcess> relay_;
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_{ioc_.get_executor()};
  std::vector<std::thread> threads_;
  std::vector<Endpoint> endpoints_;
};

TEST_F(RelayTest, OnlineAddressNamesTheRelayAndTheReflectedAddress) {
  Endpoint a = make_endpoint();
  wait_online(a);
  EXPECT_TRUE(a.is_online());
  // The reflection answer may trail the welcome by a moment.
  EndpointAddr addr;
  for (int i = 0; i < 100; ++i) {
    addr = a.addr();
    if (addr.direct_addrs().size() >= 1 && addr.relay_url()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(addr.relay_url());
  EXPECT_EQ(*addr.relay_url(), *a.home_relay());
  EXPECT_EQ(addr.direct_addrs(), std::vector<asio::ip::udp::endpoint>{a.local_endpoint()});
}

// Dialled with the relay URL only: the connection starts on the relay and
// the candidate exchange through the relay gives it the direct address.
TEST_F(RelayTest, ConnectionDialledThroughTheRelayOnlyLearnsTheDirectPathFromCandidates) {
  Endpoint a = make_endpoint(), b = make_endpoint();
  wait_online(a);
  wait_online(b);
  serve(b);
  EndpointAddr relay_only{b.id(), {*b.home_relay()}};
  Connection c = await(a.async_connect(relay_only, kAlpn, use_awaitable));
  PathEvents events = c.path_events();
  EXPECT_EQ(c.remote_id(), b.id());
  EXPECT_TRUE(await(echo(c, 100'000)));
  auto relay_closed = [&]() -> awaitable<bool> {
    for (;;) {
      auto e = co_await events.async_next(use_awaitable);
      if (!e) co_return false;
      if (e->kind == PathEvent::Kind::Closed && e->remote.kind() == TransportAddr::Kind::Relay) co_return true;
    }
  };
  EXPECT_TRUE(await(relay_closed(), std::chrono::seconds(10)));
  auto paths = c.paths();
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_TRUE(paths[0].remote.ip());
  EXPECT_EQ(*paths[0].remote.ip(), b.local_endpoint());
  EXPECT_TRUE(await(echo(c, 100'000)));
}

TEST_F(RelayTest, DirectPathTakesOverFromTheRelayWithoutBreakingStreams) {
  Endpoint a = make_endpoint(), b = make_endpoint();
  wait_online(a);
  wait_online(b);
  serve(b);
  EndpointAddr both{b.id(), {*b.home_relay(), b.local_endpoint()}};
  Connection c = await(a.async_connect(both, kAlpn, use_awaitable));
  PathEvents events = c.path_events();
  EXPECT_TRUE(await(echo(c, 10'000)));
  // Both paths open first (mixed), then the relay path closes (direct).
  bool saw_mixed = kinds(c).size() == 2;
  std::vector<PathEvent::Kind> seen;
  auto watch = [&]() -> awaitable<bool> {
    for (;;) {
      auto e = co_await events.async_next(use_awaitable);
      if (!e) co_return false;
      seen.push_back(e->kind);
      if (kinds(c).size() == 2) saw_mixed = true;
      if (e->kind == PathEvent::Kind::Closed && e->remote.kind() == TransportAddr::Kind::Relay) co_return true;
    }
  };
  EXPECT_TRUE(await(watch(), std::chrono::seconds(10)));
  EXPECT_TRUE(saw_mixed);
  EXPECT_EQ(kinds(c), std::vector<TransportAddr::Kind>{TransportAddr::Kind::Ip});
  EXPECT_TRUE(await(echo(c, 100'000)));
}

TEST_F(RelayTest, LosingTheRelayGoesOfflineAndReconnects) {
  Endpoint a = make_endpoint();
  wait_online(a);
  auto tcp = relay_->tcp_port(), udp = relay_->udp_port();
  relay_->stop();
  for (int i = 0; i < 200 && a.is_online(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(a.is_online());
  EXPECT_FALSE(a.addr().relay_url());
  relay_ = std::make_unique<RelayProcess>(dir_, tcp, udp);
  wait_online(a);
  EXPECT_TRUE(a.addr().relay_url());
}

} // namespace
} // namespace tavro_p2p
