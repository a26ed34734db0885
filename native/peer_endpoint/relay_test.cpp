// Endpoints with a real tavro-relay process on 127.0.0.1.

#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/relay_protocol.h"
#include "native/peer_endpoint/test_loop.h"
#include "native/peer_endpoint/test_relay_process.h"
#include "tests/support/missing_tool.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <mutex>
#include <thread>

namespace tavro_p2p {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
namespace beast = boost::beast;
using Bytes = std::vector<std::uint8_t>;
using test::RelayProcess;
using udp = asio::ip::udp;
using test::kAlpn;

// Forwards UDP datagrams from its own address to `target` after `delay`,
// and the answers straight back: a far-away relay reflector on loopback.
class DelayProxy {
public:
  // Binds the front socket to the given address and the back socket to a free port on the same IP,
  // so answers from the target return to the proxy. With listen port 0 the system picks the front
  // port, and port() reports it.
  DelayProxy(udp::endpoint listen, udp::endpoint target, std::chrono::milliseconds delay)
      : front_(ioc_, listen), back_(ioc_, udp::endpoint(listen.address(), 0)) {
    asio::co_spawn(ioc_, forward(target, delay), asio::detached);
    asio::co_spawn(ioc_, answer(), asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  // Both loops run forever, so the context has to be stopped before the join can return. The join
  // comes before the sockets and context are destroyed.
  ~DelayProxy() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return front_.local_endpoint().port(); }

private:
  // Handles one datagram at a time: the next receive starts only after the delay and the send, so
  // buf is not overwritten while its content waits. Datagrams arriving meanwhile wait in the
  // socket.
  awaitable<void> forward(udp::endpoint target, std::chrono::milliseconds delay) {
    std::array<std::uint8_t, 2048> buf;
    for (;;) {
      std::size_t n = co_await front_.async_receive_from(asio::buffer(buf), client_, use_awaitable);
      asio::steady_timer wait(ioc_, delay);
      co_await wait.async_wait(use_awaitable);
      co_await back_.async_send_to(asio::buffer(buf.data(), n), target, use_awaitable);
    }
  }
  awaitable<void> answer() {
    std::array<std::uint8_t, 2048> buf;
    for (;;) {
      udp::endpoint from;
      std::size_t n = co_await back_.async_receive_from(asio::buffer(buf), from, use_awaitable);
      // Answers go to whoever sent to the front socket last, so one proxy serves one client.
      co_await front_.async_send_to(asio::buffer(buf.data(), n), client_, use_awaitable);
    }
  }

  asio::io_context ioc_;
  udp::socket front_, back_;
  // Written by forward() and read by answer() without a lock, because a single thread runs the
  // context.
  udp::endpoint client_;
  std::thread thread_;
};

// A relay client that speaks the wire form itself, to see exactly what the
// relay forwards.
class RawRelayClient {
public:
  struct Frame {
    std::uint8_t type;
    NodeId node;
    std::string data;
    friend bool operator==(const Frame&, const Frame&) = default;
    friend void PrintTo(const Frame& f, std::ostream* os) {
      *os << "{type " << int(f.type) << ", node " << f.node.fmt_short() << ", "
          << (f.data.size() <= 32 ? "\"" + f.data + "\"" : std::to_string(f.data.size()) + " bytes") << "}";
    }
  };

  // ws_ is built from tls_, so tls_ must be declared before it.
  RawRelayClient(asio::io_context& ioc, const fs::path& ca, std::uint16_t port)
      : tls_(make_tls(ca)), ws_(ioc, tls_), port_(port) {}
  NodeId id() const { return key_.public_key(); }

  // Connects TCP, TLS and WebSocket in turn, then answers the challenge. It must finish before
  // send() or read(), since frames are exchanged only after the welcome. The 10 s limit set here
  // covers the whole login, as it is not renewed between steps.
  awaitable<void> login() {
    auto& tcp = beast::get_lowest_layer(ws_);
    tcp.expires_after(std::chrono::seconds(10));
    co_await tcp.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), use_awaitable);
    co_await ws_.next_layer().async_handshake(asio::ssl::stream_base::client, use_awaitable);
    // Stays in force for later writes too, so send() does not need to set it again.
    ws_.binary(true);
    co_await ws_.async_handshake("127.0.0.1", "/", use_awaitable);
    beast::flat_buffer buf;
    co_await ws_.async_read(buf, use_awaitable);
    auto* d = static_cast<const std::uint8_t*>(buf.data().data());
    // One type byte and 32 random bytes.
    if (buf.size() != 33 || d[0] != relay::kChallenge) throw std::runtime_error("no challenge");
    // The signed text is the context string followed by the raw challenge, in the order the relay
    // checks; the type byte is not part of it.
    std::string text(relay::kProofContext);
    text.append(reinterpret_cast<const char*>(d + 1), 32);
    auto sig = key_.sign(text);
    Bytes proof{relay::kProof};
    NodeId me = id();
    proof.insert(proof.end(), me.bytes().begin(), me.bytes().end());
    proof.insert(proof.end(), sig.begin(), sig.end());
    co_await ws_.async_write(asio::buffer(proof), use_awaitable);
    // async_read appends to the buffer, so without this the welcome would arrive behind the 33
    // challenge bytes and fail the size check below.
    buf.consume(buf.size());
    co_await ws_.async_read(buf, use_awaitable);
    if (buf.size() != 1 || static_cast<const std::uint8_t*>(buf.data().data())[0] != relay::kWelcome)
      throw std::runtime_error("no welcome");
  }

  // Taking the message by value keeps its bytes in the coroutine frame until the write completes.
  awaitable<void> send(Bytes message) { co_await ws_.async_write(asio::buffer(message), use_awaitable); }

  // Reads messages until `count` frames have arrived; fails on a message
  // that does not parse or when nothing comes within 10 s.
  awaitable<std::vector<Frame>> read(std::size_t count) {
    std::vector<Frame> out;
    // Messages are taken whole, so the result can hold more than count frames when the last batch
    // carries extra ones.
    while (out.size() < count) {
      beast::flat_buffer buf;
      beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
      co_await ws_.async_read(buf, use_awaitable);
      bool ok = relay::for_each_frame(static_cast<const std::uint8_t*>(buf.data().data()), buf.size(),
                                      [&](const relay::Frame& f) {
                                        std::array<std::uint8_t, 32> n;
                                        std::copy_n(f.node, 32, n.begin());
                                        // Copies the node id and data, because the frame points
                                        // into buf, which is gone at the end of this round.
                                        out.push_back({f.type, NodeId(n), std::string(f.data, f.data + f.len)});
                                      });
      if (!ok) throw std::runtime_error("relay sent a malformed batch");
    }
    co_return out;
  }

  // Checks no limits, which lets tests build batches a proper client would not send. The length
  // field holds only the low 16 bits of the size.
  static void append(Bytes& m, std::uint8_t type, const NodeId& node, const std::string& data) {
    m.push_back(type);
    m.insert(m.end(), node.bytes().begin(), node.bytes().end());
    m.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    m.push_back(static_cast<std::uint8_t>(data.size() & 0xff));
    m.insert(m.end(), data.begin(), data.end());
  }

private:
  static asio::ssl::context make_tls(const fs::path& ca) {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(ca.string());
    tls.set_verify_mode(asio::ssl::verify_peer);
    return tls;
  }

  // A new key for each client, so several clients in one test have different node ids.
  SecretKey key_ = SecretKey::generate();
  asio::ssl::context tls_;
  beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_;
  std::uint16_t port_;
};

// Gives each test its own relay process, certificate directory and io_context run by three
// threads. The test body stays on the main thread and blocks in await() while handlers run on the
// others, so accepted_, which both sides use, is guarded by mu_.
class RelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tavro-relay-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    if (!test::make_test_certificate(dir_, "127.0.0.1")) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a test certificate";
    relay_ = std::make_unique<RelayProcess>(dir_);
    // guard_ already holds the context open, so these threads do not return while there is no work
    // yet.
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  // Connections and endpoints are let go while the io threads still run. Then the context is
  // stopped and the threads joined, and only after that do the relay and its directory go away, so
  // no handler runs while they are being removed.
  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      accepted_.clear();
    }
    for (auto& e : endpoints_) e = Endpoint{};
    guard_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
    relay_.reset();
    fs::remove_all(dir_);
  }

  static RelayUrl url_of(const std::string& ip, const RelayProcess& relay) {
    return *RelayUrl::parse("https://" + ip + ":" + std::to_string(relay.tcp_port()));
  }

  Endpoint make_endpoint() { return make_endpoint({url_of("127.0.0.1", *relay_)}, relay_->udp_port()); }

  Endpoint make_endpoint(std::vector<RelayUrl> relays, std::uint16_t probe_port,
                         const std::string& bind_ip = "127.0.0.1") {
    EndpointConfig cfg;
    cfg.alpns = {kAlpn};
    // Port 0 picks a free port, so several endpoints can share one address.
    cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::make_address(bind_ip), 0);
    cfg.relay_mode.kind = RelayMode::Kind::Custom;
    cfg.relay_mode.relays = std::move(relays);
    cfg.relay_ca_files = {(dir_ / "cert.pem").string()};
    // The list is read when the endpoint is made, so start_relay() has to be called before
    // make_endpoint() for the endpoint to trust that relay's certificate.
    for (const auto& extra : extra_ca_files_) cfg.relay_ca_files.push_back(extra);
    cfg.relay_probe_port = probe_port;
    cfg.relay_backoff_min = std::chrono::milliseconds(100);
    cfg.relay_backoff_max = std::chrono::milliseconds(400);
    // The fixture keeps one handle and the test gets another; TearDown replaces the fixture's
    // handle before the context stops.
    endpoints_.push_back(Endpoint::bind(ioc_.get_executor(), cfg));
    return endpoints_.back();
  }

  // A further relay on another loopback address, with a certificate of its
  // own.
  std::unique_ptr<RelayProcess> start_relay(const std::string& ip, std::uint16_t udp_port = 0) {
    auto d = dir_ / ip;
    fs::create_directories(d);
    if (!test::make_test_certificate(d, ip)) throw std::runtime_error("no certificate for " + ip);
    extra_ca_files_.push_back((d / "cert.pem").string());
    return std::make_unique<RelayProcess>(d, 0, udp_port, ip);
  }

  // Runs the coroutine on the io threads and blocks the caller until it ends. An exception thrown
  // in the coroutine comes out of get(), which lets tests expect failures. Meant for the test
  // thread, as a call from a handler would hold up one of the three io threads.
  template <class T> T await(awaitable<T> aw, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto f = asio::co_spawn(ioc_, std::move(aw), asio::use_future);
    if (f.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out");
    return f.get();
  }

  // The ASSERT returns only from this helper: after a timeout the test is marked failed, but its
  // body goes on.
  void wait_online(Endpoint& e) {
    auto f = e.async_wait_online(asio::use_future);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    f.get();
  }

  // Echo server: each stream's bytes come back reversed. Accepted
  // connections are kept in accepted_.
  void serve(Endpoint server) {
    // co_spawn gets the lambda itself rather than the awaitable from calling it, so it keeps the
    // captured server alive for as long as the coroutine runs.
    asio::co_spawn(ioc_, [this, server]() mutable -> awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      for (;;) {
        Incoming in = co_await server.async_accept(use_awaitable);
        Connection c = co_await in.async_accept(use_awaitable);
        {
          // The lock lives in its own block and is released before the next co_await; a coroutine
          // may resume on another thread, where a std::mutex must not be unlocked.
          std::lock_guard lock(mu_);
          accepted_.push_back(c);
        }
        // Each connection gets its own coroutine, so one that stays open does not hold up the next
        // accept.
        asio::co_spawn(ex, answer_streams(c), asio::detached);
      }
    }, asio::detached);
  }

  // Serves the streams of one connection one after another, each limited to 1 MiB. A PeerError, as
  // when the connection ends, leaves the loop quietly.
  static awaitable<void> answer_streams(Connection c) {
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
  }

  // Polls for up to 500 * 10 ms = 5 s, since the dialling side can have its connection before
  // serve() has stored the accepted one. Returns a copy made under the lock.
  Connection first_accepted() {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mu_);
        if (!accepted_.empty()) return accepted_.front();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("no connection accepted");
  }

  // Sends n bytes on a new stream and checks that they come back reversed, which needs
  // answer_streams() running at the other end. n may not exceed the 1 MiB that both sides read.
  static awaitable<bool> echo(Connection c, std::size_t n) {
    Bytes b(n);
    // Bytes wrap at 256, so i = 37 gives 259 - 256 = 3. The pattern makes lost or reordered data
    // show up in the comparison.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7);
    BiStream bi = co_await c.async_open_bi(use_awaitable);
    co_await bi.send.async_write(asio::buffer(b), use_awaitable);
    // The other side reads to the end of the stream before it answers, so without finish() both
    // ends would wait.
    bi.send.finish();
    Bytes r = co_await bi.recv.async_read_to_end(1 << 20, use_awaitable);
    std::reverse(b.begin(), b.end());
    co_return r == b;
  }

  // Lists the path kinds as they are at this moment; another call may differ, because paths open
  // and close on the io threads.
  static std::vector<TransportAddr::Kind> kinds(const Connection& c) {
    std::vector<TransportAddr::Kind> out;
    for (const auto& p : c.paths()) out.push_back(p.remote.kind());
    return out;
  }

  static std::vector<TransportAddr> remotes(const Connection& c) {
    std::vector<TransportAddr> out;
    for (const auto& p : c.paths()) out.push_back(p.remote);
    return out;
  }

  fs::path dir_;
  std::vector<std::string> extra_ca_files_;
  std::unique_ptr<RelayProcess> relay_;
  asio::io_context ioc_;
  // Keeps run() from returning while no work is pending, until TearDown resets it.
  asio::executor_work_guard<asio::io_context::executor_type> guard_{ioc_.get_executor()};
  std::vector<std::thread> threads_;
  std::vector<Endpoint> endpoints_;
  std::mutex mu_;
  std::vector<Connection> accepted_;
};

TEST_F(RelayTest, OnlineAddressNamesTheRelayAndTheReflectedAddress) {
  Endpoint a = make_endpoint();
  wait_online(a);
  EXPECT_TRUE(a.is_online());
  // The reflection answer may trail the welcome by a moment.
  EndpointAddr addr;
  // Waits at most 100 * 20 ms = 2 s; the assertions below then report whatever is still absent.
  for (int i = 0; i < 100; ++i) {
    addr = a.addr();
    if (addr.direct_addrs().size() >= 1 && addr.relay_url()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(addr.relay_url());
  EXPECT_EQ(*addr.relay_url(), *a.home_relay());
  // Nothing translates addresses on loopback, so the address the relay reflects is the socket's
  // own, and it is listed once.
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
  // Handed out with the path that carried the handshake already listed:
  // a caller reads the connection's type straight away.
  EXPECT_FALSE(kinds(c).empty());
  // Taken before the echo, because the relay path may close while that data is still flowing.
  PathEvents events = c.path_events();
  EXPECT_EQ(c.remote_id(), b.id());
  EXPECT_TRUE(await(echo(c, 100'000)));
  auto relay_closed = [&]() -> awaitable<bool> {
    for (;;) {
      auto e = co_await events.async_next(use_awaitable);
      // No event means the sequence has ended, so the relay path was never reported closed and the
      // expectation below fails.
      if (!e) co_return false;
      if (e->kind == PathEvent::Kind::Closed && e->remote.kind() == TransportAddr::Kind::Relay) co_return true;
    }
  };
  EXPECT_TRUE(await(relay_closed(), std::chrono::seconds(10)));
  auto paths = c.paths();
  ASSERT_EQ(paths.size(), 1u);
  ASSERT_TRUE(paths[0].remote.ip());
  EXPECT_EQ(*paths[0].remote.ip(), b.local_endpoint());
  // The direct path is the only one left, so this data cannot have used the relay.
  EXPECT_TRUE(await(echo(c, 100'000)));
}

TEST_F(RelayTest, DirectPathTakesOverFromTheRelayWithoutBreakingStreams) {
  Endpoint a = make_endpoint(), b = make_endpoint();
  wait_online(a);
  wait_online(b);
  serve(b);
  // Both addresses are known from the start, so unlike the relay-only dial this one does not
  // depend on the candidate exchange.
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
      // The paths are read when the event is handled, which may be later than when it happened, so
      // the state is sampled at each event and once before the loop.
      if (kinds(c).size() == 2) saw_mixed = true;
      if (e->kind == PathEvent::Kind::Closed && e->remote.kind() == TransportAddr::Kind::Relay) co_return true;
    }
  };
  EXPECT_TRUE(await(watch(), std::chrono::seconds(10)));
  EXPECT_TRUE(saw_mixed);
  EXPECT_EQ(kinds(c), std::vector<TransportAddr::Kind>{TransportAddr::Kind::Ip});
  // A new stream after the relay path has closed shows that the connection outlived the switch.
  EXPECT_TRUE(await(echo(c, 100'000)));
}

// The relay splits a batch by destination, names the sender it proved
// (whatever the frame claims), answers frames for absent nodes with
// PeerGone, forwards only Send frames, drops a malformed batch whole
// without ending the session, and ends the session of a client whose
// message is over the batch limit.
TEST_F(RelayTest, RelayForwardsEveryFrameOfABatchUnderTheProvenSender) {
  using F = RawRelayClient::Frame;
  auto ca = dir_ / "cert.pem";
  RawRelayClient a(ioc_, ca, relay_->tcp_port()), b(ioc_, ca, relay_->tcp_port()), c(ioc_, ca, relay_->tcp_port());
  for (auto* x : {&a, &b, &c}) await(x->login());
  NodeId absent = SecretKey::generate().public_key();

  Bytes batch;
  RawRelayClient::append(batch, relay::kSend, b.id(), "one");
  // Placed between two frames for the same node: if the relay forwarded it, b's first two frames
  // would not be the expected ones.
  RawRelayClient::append(batch, relay::kRecv, b.id(), "forged");
  RawRelayClient::append(batch, relay::kSend, c.id(), "two");
  RawRelayClient::append(batch, relay::kSend, absent, "lost");
  RawRelayClient::append(batch, relay::kSend, b.id(), std::string(relay::kMaxDatagram, 'x'));
  await(a.send(batch));
  // Frames for one destination keep their order, though others stood between them in the batch.
  // The second also shows that a datagram of exactly kMaxDatagram bytes passes.
  EXPECT_EQ(await(b.read(2)),
            (std::vector<F>{{relay::kRecv, a.id(), "one"}, {relay::kRecv, a.id(), std::string(relay::kMaxDatagram, 'x')}}));
  EXPECT_EQ(await(c.read(1)), (std::vector<F>{{relay::kRecv, a.id(), "two"}}));
  // PeerGone names the absent destination, so the sender can tell which of its frames had nowhere
  // to go.
  EXPECT_EQ(await(a.read(1)), (std::vector<F>{{relay::kPeerGone, absent, ""}}));

  Bytes bad;
  RawRelayClient::append(bad, relay::kSend, b.id(), "dropped with the rest");
  RawRelayClient::append(bad, relay::kSend, b.id(), "short");
  // The last header still declares 5 bytes but only 4 follow, so the valid frame before it has to
  // be dropped too.
  bad.pop_back();
  await(a.send(bad));
  Bytes good;
  RawRelayClient::append(good, relay::kSend, b.id(), "after");
  await(a.send(good));
  // This is the next frame b receives, so nothing of the malformed batch got through, and a's
  // session was still open to send it.
  EXPECT_EQ(await(b.read(1)), (std::vector<F>{{relay::kRecv, a.id(), "after"}}));

  // 16,377 bytes, one over the limit. The size alone ends the session, whatever the bytes hold.
  await(c.send(Bytes(relay::kMaxBatch + 1, 0)));
  EXPECT_THROW(await(c.read(1)), std::exception);
}

TEST_F(RelayTest, LosingTheRelayGoesOfflineAndReconnects) {
  Endpoint a = make_endpoint();
  wait_online(a);
  // The endpoint knows the relay by URL and probe port, so the new process must listen on the same
  // ports. They are read while the first one is still running.
  auto tcp = relay_->tcp_port(), udp = relay_->udp_port();
  relay_->stop();
  // Allows 200 * 20 ms = 4 s for the loss to be noticed, and leaves as soon as it is.
  for (int i = 0; i < 200 && a.is_online(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(a.is_online());
  EXPECT_FALSE(a.addr().relay_url());
  // The new process is started before the assignment destroys the old object, so the ports must
  // already have been freed by stop().
  relay_ = std::make_unique<RelayProcess>(dir_, tcp, udp);
  wait_online(a);
  EXPECT_TRUE(a.addr().relay_url());
}

} // namespace
} // namespace tavro_p2p

namespace tavro_p2p {
namespace {

TEST_F(RelayTest, PeersOnDifferentHomeRelaysConnectThroughTheDialledPeersRelay) {
  auto relay2 = start_relay("127.0.0.2");
  const RelayUrl url1 = url_of("127.0.0.1", *relay_), url2 = url_of("127.0.0.2", *relay2);
  // A's UDP socket is IPv4 loopback only, B's IPv6 loopback only: no
  // datagram can go directly between them, whatever candidates they trade,
  // so every packet must take the relays.
  Endpoint a = make_endpoint();
  // Declared outside the try block so that it outlives it; binding to ::1 throws where there is no
  // IPv6 loopback.
  Endpoint b;
  try {
    b = make_endpoint({url2}, relay2->udp_port(), "::1");
  } catch (const PeerError& e) {
    TAVRO_SKIP_MISSING_TOOL() << "no IPv6 loopback to keep the peers apart: " << e.what();
  }
  wait_online(a);
  wait_online(b);
  serve(b);
  // B's relay and nothing else, and the relays differ, so A must link to
  // B's relay for this connection.
  EndpointAddr b_addr{b.id(), {url2}};
  // The second round dials after the first connection was closed, so the way to B's relay has to
  // work more than once.
  for (int round = 0; round < 2; ++round) {
    Connection c = await(a.async_connect(b_addr, kAlpn, use_awaitable));
    EXPECT_TRUE(await(echo(c, 100'000)));
    // Long enough for a candidate exchange to have opened a direct path.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(remotes(c), std::vector<TransportAddr>{url2});
    Connection at_b = first_accepted();
    EXPECT_EQ(at_b.remote_id(), a.id());
    // B also sees the connection on its own relay: A comes to B's relay, and B does not go to A's.
    EXPECT_EQ(remotes(at_b), std::vector<TransportAddr>{url2});
    // Streams opened by B reach A the same way back.
    asio::co_spawn(ioc_, answer_streams(c), asio::detached);
    // The roles are swapped here: B opens the stream, and the answer_streams() just started on c
    // reverses it.
    EXPECT_TRUE(await(echo(at_b, 50'000)));
    // A stays homed on its own relay.
    EXPECT_EQ(a.home_relay(), url1);
    EXPECT_EQ(a.addr().relay_url(), url1);
    // Closing lets A drop the second link; the next dial links again.
    c.close(0, "round done");
    {
      std::lock_guard lock(mu_);
      // Otherwise first_accepted() would return this round's closed connection in the next round.
      accepted_.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

TEST_F(RelayTest, HomeRelayIsTheOneWhoseReflectorAnswersFirst) {
  auto relay2 = start_relay("127.0.0.2");
  const RelayUrl url1 = url_of("127.0.0.1", *relay_), url2 = url_of("127.0.0.2", *relay2);
  // Each relay's reflector sits behind a proxy on one common port; the
  // relay listed first answers 300 ms late, so listing order alone would
  // pick the wrong one.
  struct Case {
    std::vector<RelayUrl> listed;
    RelayUrl expected;
  };
  // Both listing orders are tried, so a choice that favoured one relay for any reason other than
  // its answer time would fail one of the cases.
  for (const auto& c : {Case{{url1, url2}, url2}, Case{{url2, url1}, url1}}) {
    auto delay_for = [&](const RelayUrl& u) {
      // The relay listed first is always the slow one, so the expected home relay is the second in
      // the list.
      return u == c.listed.front() ? std::chrono::milliseconds(300) : std::chrono::milliseconds(0);
    };
    auto loop1 = asio::ip::make_address("127.0.0.1"), loop2 = asio::ip::make_address("127.0.0.2");
    DelayProxy proxy1(udp::endpoint(loop1, 0), udp::endpoint(loop1, relay_->udp_port()), delay_for(url1));
    // An endpoint has a single probe port for all its relays, so the second proxy must take the
    // port the first one was given. Their different loopback addresses make that possible.
    DelayProxy proxy2(udp::endpoint(loop2, proxy1.port()), udp::endpoint(loop2, relay2->udp_port()),
                      delay_for(url2));
    // Only the UDP probes pass through the proxies; the relay URLs still name the relays' own TCP
    // ports, so the delay affects the choice and not the login.
    Endpoint e = make_endpoint(c.listed, proxy1.port());
    wait_online(e);
    EXPECT_EQ(e.home_relay(), c.expected);
    EXPECT_EQ(e.addr().relay_url(), c.expected);
  }
}

} // namespace
} // namespace tavro_p2p
