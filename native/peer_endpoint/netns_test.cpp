// Two endpoints in network namespaces of their own, joined by a veth pair;
// a relay runs beside the first. nftables in the second namespace first
// drops all UDP (so only the relay's TLS link carries the connection), then
// the rule goes and the connection moves to the direct path. Everything
// lives in namespaces this test creates and removes.

#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/test_relay_process.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>

#include <future>
#include <iostream>
#include <thread>

namespace tavro_p2p {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using Bytes = std::vector<std::uint8_t>;
using test::run;
const std::string kAlpn = "/tavro/1.0.0";

// An io_context whose one thread lives in a network namespace, so every
// socket the endpoint opens (UDP, and TCP to the relay) belongs to it.
class NsLoop {
public:
  explicit NsLoop(const std::string& ns) : guard_(ioc_.get_executor()) {
    std::promise<bool> entered;
    thread_ = std::thread([&, ns] {
      int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
      if (fd >= 0) close(fd);
      entered.set_value(ok);
      if (ok) ioc_.run();
    });
    ok_ = entered.get_future().get();
  }
  ~NsLoop() {
    guard_.reset();
    ioc_.stop();
    thread_.join();
  }
  bool ok() const { return ok_; }
  Endpoint bind(EndpointConfig cfg) {
    std::packaged_task<Endpoint()> task([&] { return Endpoint::bind(ioc_.get_executor(), cfg); });
    auto f = task.get_future();
    asio::post(ioc_, [&] { task(); });
    return f.get();
  }
  asio::io_context& ioc() { return ioc_; }

private:
  asio::io_context ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
  bool ok_ = false;
};

class NetnsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "network namespaces need root";
    auto id = std::to_string(getpid() % 100000);
    ns_a_ = "tvpa" + id;
    ns_b_ = "tvpb" + id;
    if (run({"ip", "netns", "add", ns_a_}) != 0) GTEST_SKIP() << "cannot create network namespaces (ip netns)";
    created_a_ = true;
    ASSERT_EQ(run({"ip", "netns", "add", ns_b_}), 0);
    created_b_ = true;
    std::string va = "tvva" + id, vb = "tvvb" + id;
    ASSERT_EQ(run({"ip", "link", "add", va, "netns", ns_a_, "type", "veth", "peer", "name", vb, "netns", ns_b_}), 0);
    ASSERT_EQ(run({"ip", "-n", ns_a_, "addr", "add", kAddrA + std::string("/24"), "dev", va}), 0);
    ASSERT_EQ(run({"ip", "-n", ns_b_, "addr", "add", kAddrB + std::string("/24"), "dev", vb}), 0);
    for (auto& [ns, dev] : {std::pair{ns_a_, va}, std::pair{ns_b_, vb}}) {
      ASSERT_EQ(run({"ip", "-n", ns, "link", "set", dev, "up"}), 0);
      ASSERT_EQ(run({"ip", "-n", ns, "link", "set", "lo", "up"}), 0);
    }
    dir_ = fs::temp_directory_path() / ("tavro-netns-test-" + id);
    fs::create_directories(dir_);
    if (!test::make_test_certificate(dir_, kAddrA)) GTEST_SKIP() << "openssl could not make a test certificate";
    relay_ = std::make_unique<test::RelayProcess>(dir_, 0, 0, kAddrA,
                                                  std::vector<std::string>{"ip", "netns", "exec", ns_a_});
    loop_a_ = std::make_unique<NsLoop>(ns_a_);
    loop_b_ = std::make_unique<NsLoop>(ns_b_);
    ASSERT_TRUE(loop_a_->ok() && loop_b_->ok());
  }

  void TearDown() override {
    a_ = Endpoint{};
    b_ = Endpoint{};
    loop_a_.reset();
    loop_b_.reset();
    relay_.reset();
    if (created_a_) run({"ip", "netns", "del", ns_a_});
    if (created_b_) run({"ip", "netns", "del", ns_b_});
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  EndpointConfig config() {
    EndpointConfig cfg;
    cfg.alpns = {kAlpn};
    cfg.relay_mode.kind = RelayMode::Kind::Custom;
    cfg.relay_mode.relays = {*RelayUrl::parse(std::string("https://") + kAddrA + ":" + std::to_string(relay_->tcp_port()))};
    cfg.relay_ca_files = {(dir_ / "cert.pem").string()};
    cfg.relay_probe_port = relay_->udp_port();
    return cfg;
  }

  bool nft_b(std::vector<std::string> args) {
    std::vector<std::string> full{"ip", "netns", "exec", ns_b_, "nft"};
    full.insert(full.end(), args.begin(), args.end());
    return run(full) == 0;
  }

  static std::vector<TransportAddr::Kind> kinds(const Connection& c) {
    std::vector<TransportAddr::Kind> out;
    for (const auto& p : c.paths()) out.push_back(p.remote.kind());
    return out;
  }

  static constexpr const char* kAddrA = "10.213.7.1";
  static constexpr const char* kAddrB = "10.213.7.2";
  std::string ns_a_, ns_b_;
  bool created_a_ = false, created_b_ = false;
  fs::path dir_;
  std::unique_ptr<test::RelayProcess> relay_;
  std::unique_ptr<NsLoop> loop_a_, loop_b_;
  Endpoint a_, b_;
};

awaitable<void> echo_server(Endpoint server) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    Incoming in = co_await server.async_accept(use_awaitable);
    Connection c = co_await in.async_accept(use_awaitable);
    asio::co_spawn(ex, [c, ex]() mutable -> awaitable<void> {
      try {
        for (;;) {
          BiStream bi = co_await c.async_accept_bi(use_awaitable);
          asio::co_spawn(ex, [bi]() mutable -> awaitable<void> {
            Bytes buf(64 * 1024);
            try {
              for (;;) {
                std::size_t n = co_await bi.recv.async_read_some(asio::buffer(buf), use_awaitable);
                if (n == 0) break;
                co_await bi.send.async_write(asio::buffer(buf.data(), n), use_awaitable);
              }
              bi.send.finish();
            } catch (const PeerError&) {
            }
          }, asio::detached);
        }
      } catch (const PeerError&) {
      }
    }, asio::detached);
  }
}

template <class T> T wait(std::future<T>& f, std::chrono::seconds limit) {
  if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
  return f.get();
}

TEST_F(NetnsTest, RelayOnlyThenMixedThenDirectWithoutBreakingStreams) {
  ASSERT_TRUE(nft_b({"add", "table", "inet", "tvblock"}));
  ASSERT_TRUE(nft_b({"add", "chain", "inet", "tvblock", "in", "{ type filter hook input priority 0 ; }"}));
  ASSERT_TRUE(nft_b({"add", "chain", "inet", "tvblock", "out", "{ type filter hook output priority 0 ; }"}));
  ASSERT_TRUE(nft_b({"add", "rule", "inet", "tvblock", "in", "meta", "l4proto", "udp", "drop"}));
  ASSERT_TRUE(nft_b({"add", "rule", "inet", "tvblock", "out", "meta", "l4proto", "udp", "drop"}));

  a_ = loop_a_->bind(config());
  b_ = loop_b_->bind(config());
  auto online_a = a_.async_wait_online(asio::use_future);
  auto online_b = b_.async_wait_online(asio::use_future);
  wait(online_a, std::chrono::seconds(10));
  wait(online_b, std::chrono::seconds(10));
  asio::co_spawn(loop_b_->ioc(), echo_server(b_), asio::detached);

  EndpointAddr target = b_.addr();
  ASSERT_TRUE(target.relay_url());
  ASSERT_FALSE(target.direct_addrs().empty());
  auto dial = a_.async_connect(target, kAlpn, asio::use_future);
  Connection c = wait(dial, std::chrono::seconds(15));
  EXPECT_EQ(c.remote_id(), b_.id());

  // One long stream stays open across the whole change of path.
  Bytes chunk(200'000);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 13);
  auto open = c.async_open_bi(asio::use_future);
  BiStream bi = wait(open, std::chrono::seconds(5));
  auto w1 = bi.send.async_write(asio::buffer(chunk), asio::use_future);
  wait(w1, std::chrono::seconds(10));

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(kinds(c), std::vector<TransportAddr::Kind>{TransportAddr::Kind::Relay});

  PathEvents events = c.path_events();
  ASSERT_TRUE(nft_b({"delete", "table", "inet", "tvblock"}));
  bool saw_mixed = false, relay_closed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!relay_closed && std::chrono::steady_clock::now() < deadline) {
    auto next = events.async_next(asio::use_future);
    auto e = wait(next, std::chrono::seconds(15));
    ASSERT_TRUE(e);
    if (kinds(c).size() == 2) saw_mixed = true;
    if (e->kind == PathEvent::Kind::Opened && e->remote.kind() == TransportAddr::Kind::Ip) saw_mixed = true;
    if (e->kind == PathEvent::Kind::Closed && e->remote.kind() == TransportAddr::Kind::Relay) relay_closed = true;
  }
  EXPECT_TRUE(saw_mixed);
  EXPECT_TRUE(relay_closed);
  EXPECT_EQ(kinds(c), std::vector<TransportAddr::Kind>{TransportAddr::Kind::Ip});

  auto w2 = bi.send.async_write(asio::buffer(chunk), asio::use_future);
  wait(w2, std::chrono::seconds(10));
  bi.send.finish();
  auto back = bi.recv.async_read_to_end(1 << 20, asio::use_future);
  Bytes got = wait(back, std::chrono::seconds(10));
  Bytes expected = chunk;
  expected.insert(expected.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(c.close_reason());
}

} // namespace
} // namespace tavro_p2p
