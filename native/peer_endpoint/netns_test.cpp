// Two endpoints in network namespaces of their own, joined by a veth pair;
// a relay runs beside the first. nftables in the second namespace drops
// direct UDP so that only the relay's TLS link carries a connection at
// first. Everything lives in namespaces this test creates and removes
// (also those a crashed earlier run left behind).

#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/test_loop.h"
#include "native/peer_endpoint/test_relay_process.h"
#include "tests/support/missing_tool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <tuple>
#include <cerrno>
#include <future>
#include <thread>

namespace tavro_p2p {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using Bytes = std::vector<std::uint8_t>;
using test::run;
using test::kAlpn;
const std::string kNsPrefix = "tavro-peer-";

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

// Removes namespaces of this test whose process is gone (a run that was
// killed cannot clean up after itself).
void remove_stale_namespaces() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/var/run/netns", ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kNsPrefix, 0) != 0) continue;
    int pid = std::atoi(name.c_str() + kNsPrefix.size());
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) run({"ip", "netns", "del", name});
  }
}

class NetnsTest : public ::testing::Test {
protected:
  void SetUp() override {
    remove_stale_namespaces();
    static std::atomic<int> runs{0};
    id_ = std::to_string(getpid()) + "-" + std::to_string(runs++);
    ns_a_ = kNsPrefix + id_ + "-a";
    if (run({"ip", "netns", "add", ns_a_}) != 0)
      TAVRO_SKIP_MISSING_TOOL() << "cannot create network namespaces (`ip netns add` failed; uid " << getuid()
                   << ", it needs root or CAP_SYS_ADMIN); namespace tests skipped";
    namespaces_.push_back(ns_a_);
    if (run({"ip", "netns", "exec", ns_a_, "nft", "list", "tables"}) != 0)
      TAVRO_SKIP_MISSING_TOOL() << "nft cannot run in a new namespace; namespace tests skipped";
    ASSERT_EQ(run({"ip", "-n", ns_a_, "link", "set", "lo", "up"}), 0);
    dir_ = fs::temp_directory_path() / ("tavro-netns-test-" + id_);
    fs::create_directories(dir_);
  }

  void TearDown() override {
    a_ = Endpoint{};
    b_ = Endpoint{};
    loop_a_.reset();
    loop_b_.reset();
    relay_.reset();
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it)
      EXPECT_EQ(run({"ip", "netns", "del", *it}), 0) << *it;
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string make_namespace(const std::string& suffix) {
    std::string name = kNsPrefix + id_ + "-" + suffix;
    EXPECT_EQ(run({"ip", "netns", "add", name}), 0);
    namespaces_.push_back(name);
    EXPECT_EQ(run({"ip", "-n", name, "link", "set", "lo", "up"}), 0);
    return name;
  }

  // A veth pair between two namespaces, both ends up with a /24 address.
  // Interface names are per namespace (and at most 15 characters).
  static void link(const std::string& ns1, const std::string& dev1, const std::string& addr1,
                   const std::string& ns2, const std::string& dev2, const std::string& addr2) {
    ASSERT_EQ(run({"ip", "link", "add", dev1, "netns", ns1, "type", "veth", "peer", "name", dev2, "netns", ns2}), 0);
    for (auto& [ns, dev, addr] : {std::tuple{ns1, dev1, addr1}, std::tuple{ns2, dev2, addr2}}) {
      ASSERT_EQ(run({"ip", "-n", ns, "link", "set", dev, "up"}), 0);
      add_address(ns, dev, addr);
    }
  }

  static void add_address(const std::string& ns, const std::string& dev, const std::string& addr) {
    ASSERT_EQ(run({"ip", "-n", ns, "addr", "add", addr + "/24", "dev", dev}), 0);
  }

  // Applies an nft ruleset inside a namespace.
  bool nft_rules(const std::string& ns, const std::string& rules) {
    auto file = dir_ / ("rules-" + std::to_string(rule_files_++) + ".nft");
    std::ofstream(file) << rules;
    return run({"ip", "netns", "exec", ns, "nft", "-f", file.string()}) == 0;
  }

  void start_relay(const std::string& ns, const std::string& addr) {
    relay_addr_ = addr;
    if (!test::make_test_certificate(dir_, addr)) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a test certificate";
    relay_ = std::make_unique<test::RelayProcess>(dir_, 0, 0, addr, std::vector<std::string>{"ip", "netns", "exec", ns});
  }

  // Binds a in the first namespace (with `a_config`, else config()) and b in
  // `ns_b` (on a's loop when that is a's namespace), waits until both are
  // online and serves echo on b.
  void start_endpoints(const std::string& ns_b, std::optional<EndpointConfig> a_config = std::nullopt);
  // a dials b with the relay URL only; the connection goes relay, mixed,
  // direct on `expected`, with a stream intact across the change.
  void dial_relay_only_ends_direct_at(const asio::ip::udp::endpoint& expected);

  // The two endpoints' namespaces on one veth link, the relay beside a.
  void direct_link() {
    ns_b_ = make_namespace("b");
    link(ns_a_, "tva", kAddrA, ns_b_, "tvb", kAddrB);
    start_relay(ns_a_, kAddrA);
  }

  EndpointConfig config() {
    EndpointConfig cfg;
    cfg.alpns = {kAlpn};
    cfg.relay_mode.kind = RelayMode::Kind::Custom;
    cfg.relay_mode.relays = {*RelayUrl::parse("https://" + relay_addr_ + ":" + std::to_string(relay_->tcp_port()))};
    cfg.relay_ca_files = {(dir_ / "cert.pem").string()};
    cfg.relay_probe_port = relay_->udp_port();
    // These namespaces are the test's own: their interfaces carry the paths.
    cfg.loopback_only = false;
    return cfg;
  }

  // Drops UDP in and out of b's namespace; `match` narrows the rule.
  bool block_udp(const std::string& match = "") {
    return nft_rules(ns_b_, "table inet tvblock {\n"
                            "  chain in { type filter hook input priority 0; " + match + " meta l4proto udp drop; }\n"
                            "  chain out { type filter hook output priority 0; " + match + " meta l4proto udp drop; }\n"
                            "}\n");
  }
  bool unblock_udp() { return run({"ip", "netns", "exec", ns_b_, "nft", "delete", "table", "inet", "tvblock"}) == 0; }

  static constexpr const char* kAddrA = "10.213.7.1";
  static constexpr const char* kAddrB = "10.213.7.2";
  std::string id_, ns_a_, ns_b_, relay_addr_;
  std::vector<std::string> namespaces_;
  int rule_files_ = 0;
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

template <class T> T wait(std::future<T>& f, std::chrono::seconds limit, const char* what) {
  if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error(std::string("timed out: ") + what);
  return f.get();
}

void NetnsTest::start_endpoints(const std::string& ns_b, std::optional<EndpointConfig> a_config) {
  loop_a_ = std::make_unique<NsLoop>(ns_a_);
  if (ns_b != ns_a_) loop_b_ = std::make_unique<NsLoop>(ns_b);
  NsLoop& loop_b = loop_b_ ? *loop_b_ : *loop_a_;
  ASSERT_TRUE(loop_a_->ok() && loop_b.ok());
  a_ = loop_a_->bind(a_config.value_or(config()));
  b_ = loop_b.bind(config());
  auto online_a = a_.async_wait_online(asio::use_future);
  auto online_b = b_.async_wait_online(asio::use_future);
  wait(online_a, std::chrono::seconds(10), "a online");
  wait(online_b, std::chrono::seconds(10), "b online");
  asio::co_spawn(loop_b.ioc(), echo_server(b_), asio::detached);
}

// The host's word for a set of open paths.
std::string type_of(const std::vector<TransportAddr>& open) {
  bool ip = false, relay = false;
  for (const auto& remote : open) {
    ip = ip || remote.kind() == TransportAddr::Kind::Ip;
    relay = relay || remote.kind() == TransportAddr::Kind::Relay;
  }
  return ip && relay ? "mixed" : ip ? "direct" : relay ? "relay" : "none";
}

std::vector<TransportAddr> open_paths(const Connection& c) {
  std::vector<TransportAddr> open;
  for (const auto& p : c.paths()) open.push_back(p.remote);
  return open;
}

std::string connection_type(const Connection& c) { return type_of(open_paths(c)); }

// Follows path events until the relay path closes (or `limit` passes) and
// returns the distinct connection types seen, in order, starting with the
// current one. The types come from the events themselves, so a test thread
// that reads them late (a loaded machine) still sees every step.
std::vector<std::string> follow_types(const Connection& c, PathEvents& events, std::chrono::seconds limit) {
  std::vector<TransportAddr> open = open_paths(c);
  std::vector<std::string> seen{type_of(open)};
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    auto next = events.async_next(asio::use_future);
    if (next.wait_for(left) != std::future_status::ready) break;
    auto e = next.get();
    if (!e) break;
    switch (e->kind) {
    case PathEvent::Kind::Opened:
      if (std::find(open.begin(), open.end(), e->remote) == open.end()) open.push_back(e->remote);
      break;
    case PathEvent::Kind::Closed:
      std::erase(open, e->remote);
      break;
    case PathEvent::Kind::Lagged:
      open = open_paths(c);
      break;
    case PathEvent::Kind::Selected:
      break;
    }
    auto type = type_of(open);
    if (type != seen.back()) seen.push_back(type);
    if (e->kind == PathEvent::Kind::Closed && e->remote.kind() == TransportAddr::Kind::Relay) break;
  }
  return seen;
}

// One stream echoed across a change of path: the first half goes out now,
// the second after `change`; the whole must come back intact.
class LongStream {
public:
  explicit LongStream(Connection& c) : chunk_(200'000) {
    for (std::size_t i = 0; i < chunk_.size(); ++i) chunk_[i] = static_cast<std::uint8_t>(i * 13);
    auto open = c.async_open_bi(asio::use_future);
    bi_ = wait(open, std::chrono::seconds(5), "open stream");
    auto w = bi_.send.async_write(asio::buffer(chunk_), asio::use_future);
    wait(w, std::chrono::seconds(10), "first write");
  }
  bool finish_intact() {
    auto w = bi_.send.async_write(asio::buffer(chunk_), asio::use_future);
    wait(w, std::chrono::seconds(10), "second write");
    bi_.send.finish();
    auto back = bi_.recv.async_read_to_end(1 << 20, asio::use_future);
    Bytes got = wait(back, std::chrono::seconds(10), "echo");
    Bytes expected = chunk_;
    expected.insert(expected.end(), chunk_.begin(), chunk_.end());
    return got == expected;
  }

private:
  Bytes chunk_;
  BiStream bi_;
};

std::optional<asio::ip::udp::endpoint> direct_remote(const Connection& c) {
  for (const auto& p : c.paths())
    if (auto ip = p.remote.ip()) return *ip;
  return std::nullopt;
}

void NetnsTest::dial_relay_only_ends_direct_at(const asio::ip::udp::endpoint& expected) {
  EndpointAddr relay_only{b_.id(), {*b_.home_relay()}};
  auto dial = a_.async_connect(relay_only, kAlpn, asio::use_future);
  Connection c = wait(dial, std::chrono::seconds(15), "dial");
  PathEvents events = c.path_events();
  LongStream stream(c);

  auto seen = follow_types(c, events, std::chrono::seconds(20));
  EXPECT_EQ(seen.back(), "direct");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "mixed"), seen.end());
  EXPECT_EQ(direct_remote(c), expected);
  EXPECT_TRUE(stream.finish_intact());
  EXPECT_FALSE(c.close_reason());
}

TEST_F(NetnsTest, RelayOnlyThenMixedThenDirectWithoutBreakingStreams) {
  direct_link();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(block_udp());
  start_endpoints(ns_b_);

  EndpointAddr target = b_.addr();
  ASSERT_TRUE(target.relay_url());
  ASSERT_EQ(target.direct_addrs().size(), 1u);
  EXPECT_EQ(target.direct_addrs()[0].address().to_string(), kAddrB);
  auto dial = a_.async_connect(target, kAlpn, asio::use_future);
  Connection c = wait(dial, std::chrono::seconds(15), "dial through the relay");
  EXPECT_EQ(c.remote_id(), b_.id());

  LongStream stream(c);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(connection_type(c), "relay");

  PathEvents events = c.path_events();
  ASSERT_TRUE(unblock_udp());
  EXPECT_EQ(follow_types(c, events, std::chrono::seconds(15)), (std::vector<std::string>{"relay", "mixed", "direct"}));
  EXPECT_EQ(connection_type(c), "direct");
  EXPECT_TRUE(stream.finish_intact());
  EXPECT_FALSE(c.close_reason());
}

// Packets of one UDP port to any address outside 127.0.0.0/8 and ::1, as
// nft counts them in `ns` from now on.
struct OffLoopbackCounter {
  static constexpr const char* kTable = "tvcount";
  static std::string rules(unsigned short port) {
    const std::string p = std::to_string(port);
    return std::string("table inet ") + kTable + " {\n"
           "  chain out { type filter hook output priority 0;\n"
           "    udp sport " + p + " ip daddr != 127.0.0.0/8 counter\n"
           "    udp sport " + p + " ip6 daddr != ::1 counter\n"
           "  }\n}\n";
  }
  // The packets counted, -1 when the table cannot be read.
  static long packets(const std::string& ns) {
    FILE* nft = popen(("ip netns exec " + ns + " nft list table inet " + kTable).c_str(), "r");
    if (!nft) return -1;
    std::string out;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, nft)) > 0;) out.append(buffer, n);
    if (pclose(nft) != 0 || out.find("counter") == std::string::npos) return -1;
    long total = 0;
    for (std::size_t at = out.find("packets "); at != std::string::npos; at = out.find("packets ", at + 1))
      total += std::atol(out.c_str() + at + 8);
    return total;
  }
};

// A test on the machine's own network keeps its endpoints to loopback: one
// namespace with an interface address (IPv4 and IPv6) stands for the
// machine; a loopback-only endpoint offers 127.0.0.1 and ::1 alone, never
// takes the other endpoint's interface address, and sends no datagram off
// loopback while it connects and streams.
TEST_F(NetnsTest, LoopbackOnlyEndpointsOfferAndUseNoOtherAddress) {
  // A veth pair inside the namespace: not every kernel has dummy links.
  ASSERT_EQ(run({"ip", "-n", ns_a_, "link", "add", "tvd", "type", "veth", "peer", "name", "tve"}), 0);
  for (const char* dev : {"tvd", "tve"}) ASSERT_EQ(run({"ip", "-n", ns_a_, "link", "set", dev, "up"}), 0);
  add_address(ns_a_, "tvd", kAddrA);
  ASSERT_EQ(run({"ip", "-n", ns_a_, "addr", "add", "fd00:213:9::1/64", "dev", "tvd", "nodad"}), 0);
  start_relay(ns_a_, "127.0.0.1");
  if (IsSkipped() || HasFatalFailure()) return;
  EndpointConfig restricted = config();
  restricted.loopback_only = true;
  start_endpoints(ns_a_, restricted);
  if (HasFatalFailure()) return;

  // Without the setting the interface's addresses are offered.
  const auto offered_b = b_.addr().direct_addrs();
  const auto has = [](const std::vector<asio::ip::udp::endpoint>& list, const char* address) {
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.address().to_string() == address; });
  };
  EXPECT_TRUE(has(offered_b, kAddrA)) << endpoint_addr_to_json(b_.addr());
  EXPECT_TRUE(has(offered_b, "fd00:213:9::1")) << endpoint_addr_to_json(b_.addr());
  const auto offered_a = a_.addr().direct_addrs();
  EXPECT_TRUE(has(offered_a, "127.0.0.1")) << endpoint_addr_to_json(a_.addr());
  for (const auto& e : offered_a) EXPECT_TRUE(e.address().is_loopback()) << e.address().to_string();

  const unsigned short port_a = a_.local_endpoint().port();
  ASSERT_TRUE(nft_rules(ns_a_, OffLoopbackCounter::rules(port_a)));
  auto dial = a_.async_connect(b_.addr(), kAlpn, asio::use_future);
  Connection c = wait(dial, std::chrono::seconds(15), "dial");
  PathEvents events = c.path_events();
  LongStream stream(c);
  // b learns a's loopback candidate and the connection goes direct there.
  auto seen = follow_types(c, events, std::chrono::seconds(20));
  EXPECT_EQ(seen.back(), "direct");
  const auto remote = direct_remote(c);
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->address().is_loopback()) << remote->address().to_string();
  for (const auto& p : c.paths())
    if (auto ip = p.remote.ip()) EXPECT_TRUE(ip->address().is_loopback()) << ip->address().to_string();
  EXPECT_TRUE(stream.finish_intact());
  EXPECT_EQ(OffLoopbackCounter::packets(ns_a_), 0);
}

// Each namespace has a second address. Direct UDP between the first
// addresses (the ones a dials) is dropped; the second ones are learned only
// from the candidate exchange through the relay.
TEST_F(NetnsTest, HolePunchingMovesToAnAddressLearnedOnlyFromTheCandidates) {
  direct_link();
  if (IsSkipped() || HasFatalFailure()) return;
  add_address(ns_a_, "tva", "10.213.8.1");
  add_address(ns_b_, "tvb", "10.213.8.2");
  ASSERT_TRUE(block_udp("ip saddr 10.213.7.0/24 ip daddr 10.213.7.0/24"));
  start_endpoints(ns_b_);

  EndpointAddr target{b_.id(), {*b_.home_relay(), asio::ip::udp::endpoint(asio::ip::make_address(kAddrB),
                                                                         b_.local_endpoint().port())}};
  auto dial = a_.async_connect(target, kAlpn, asio::use_future);
  Connection c = wait(dial, std::chrono::seconds(15), "dial");
  PathEvents events = c.path_events();
  LongStream stream(c);

  auto seen = follow_types(c, events, std::chrono::seconds(20));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back(), "direct");
  EXPECT_NE(std::find(seen.begin(), seen.end(), "mixed"), seen.end());
  auto remote = direct_remote(c);
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->address().to_string(), "10.213.8.2");
  EXPECT_EQ(remote->port(), b_.local_endpoint().port());
  EXPECT_TRUE(stream.finish_intact());
  EXPECT_FALSE(c.close_reason());
}

// Each end of the link also has a global IPv6 address, and IPv4 UDP
// between the namespaces is dropped. b's address, read from this thread
// (in another namespace), names its IPv6 interface address; dialled with
// the relay URL only, the connection learns it from the candidates,
// validates it and ends direct over IPv6.
TEST_F(NetnsTest, Ipv6InterfaceAddressesAreCandidatesAndCarryTheDirectPath) {
  direct_link();
  if (IsSkipped() || HasFatalFailure()) return;
  for (const auto& [ns, dev, addr] : {std::tuple{ns_a_, "tva", "fd00:213:7::1"}, std::tuple{ns_b_, "tvb", "fd00:213:7::2"}})
    ASSERT_EQ(run({"ip", "-n", ns, "addr", "add", std::string(addr) + "/64", "dev", dev, "nodad"}), 0);
  ASSERT_TRUE(block_udp("meta nfproto ipv4"));
  start_endpoints(ns_b_);

  asio::ip::udp::endpoint b6(asio::ip::make_address("fd00:213:7::2"), b_.local_endpoint().port());
  auto listed = b_.addr().direct_addrs();
  EXPECT_NE(std::find(listed.begin(), listed.end(), b6), listed.end()) << endpoint_addr_to_json(b_.addr());

  dial_relay_only_ends_direct_at(b6);
}

// a and b each sit behind a NAT that masquerades and drops unsolicited
// UDP from outside; the relay is on the public side between them. Neither
// can reach the other's interface address. Each learns the other's
// public mapping from the candidates (the relay's reflector saw it); a
// probe from one side alone is dropped by the other's NAT, so the path
// opens only because both sides probe.
TEST_F(NetnsTest, HolePunchingThroughTwoNatsThatDropUnsolicitedUdp) {
  std::string pub = make_namespace("p"), nat_a = make_namespace("na"), nat_b = make_namespace("nb");
  ns_b_ = make_namespace("b");
  link(ns_a_, "lan", "192.168.1.2", nat_a, "lan", "192.168.1.1");
  link(nat_a, "wan", "10.213.10.2", pub, "ta", "10.213.10.1");
  link(nat_b, "wan", "10.213.11.2", pub, "tb", "10.213.11.1");
  link(ns_b_, "lan", "192.168.2.2", nat_b, "lan", "192.168.2.1");
  for (auto& [ns, gateway] : {std::pair{ns_a_, "192.168.1.1"}, std::pair{nat_a, "10.213.10.1"},
                              std::pair{nat_b, "10.213.11.1"}, std::pair{ns_b_, "192.168.2.1"}})
    ASSERT_EQ(run({"ip", "-n", ns, "route", "add", "default", "via", gateway}), 0);
  for (const auto& ns : {pub, nat_a, nat_b})
    ASSERT_EQ(run({"ip", "netns", "exec", ns, "sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}), 0);
  const std::string nat_rules = "table ip tvnat {\n"
                                "  chain post { type nat hook postrouting priority 100; oifname \"wan\" masquerade; }\n"
                                "}\n"
                                "table inet tvfilter {\n"
                                "  chain in { type filter hook input priority 0; iifname \"wan\" ct state new meta l4proto udp drop; }\n"
                                "  chain through { type filter hook forward priority 0; iifname \"wan\" ct state new drop; }\n"
                                "}\n";
  ASSERT_TRUE(nft_rules(nat_a, nat_rules));
  ASSERT_TRUE(nft_rules(nat_b, nat_rules));
  start_relay(pub, "10.213.10.1");
  if (IsSkipped() || HasFatalFailure()) return;
  start_endpoints(ns_b_);

  // Each endpoint's public mapping, as the reflector saw it.
  auto reflected = [](const Endpoint& e, const char* public_addr) -> std::optional<asio::ip::udp::endpoint> {
    for (int i = 0; i < 250; ++i) {
      for (const auto& d : e.addr().direct_addrs())
        if (d.address().to_string() == public_addr) return d;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  };
  auto a_public = reflected(a_, "10.213.10.2");
  auto b_public = reflected(b_, "10.213.11.2");
  ASSERT_TRUE(a_public && b_public);

  dial_relay_only_ends_direct_at(*b_public);
}

} // namespace
} // namespace tavro_p2p
