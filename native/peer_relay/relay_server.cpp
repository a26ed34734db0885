/*
 * Accepts TLS WebSocket clients, makes each prove that it holds the private key of its node id,
 * and then passes datagrams between them by that id. A second coroutine answers UDP probes with
 * the sender's address as seen from here. The constructor binds both sockets and spawns the two
 * loops, and the accept loop spawns one session per connection. A session registers its client in
 * a shared table, where forwarding looks up destinations and fills their queues. Nothing is
 * locked, so a single thread must run the io_context.
 */
#include "native/peer_relay/relay_server.h"

#include "native/peer_endpoint/endpoint_addr.h"
#include "native/peer_endpoint/keys.h"
#include "native/peer_endpoint/relay_protocol.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <sodium.h>

#include <iostream>
#include <unordered_map>

namespace tavro_p2p::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace {

using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One authenticated client. Everything runs on the server's single thread.
struct Client : std::enable_shared_from_this<Client> {
  explicit Client(Ws ws) : ws(std::move(ws)) {}
  Ws ws;
  NodeId id;
  OutQueue queue;
  // A Beast stream allows one outstanding write at a time, and this flag keeps to that. Reads may
  // run alongside it.
  bool writing = false;
  // Set when a write fails, when a newer login takes the id, or when the session ends. No new
  // write starts after that, and while the entry is still in the table its senders get a PeerGone.
  bool gone = false;

  // Writes the queued frames, everything that fits in one message; frames
  // queued meanwhile leave with the next write.
  void write_next() {
    if (writing || gone || queue.empty()) return;
    writing = true;
    // The captured pointer keeps the client and its queue alive until the write completes, even if
    // the session has ended by then. The queue is popped only in the handler because the buffer
    // being sent belongs to it.
    ws.async_write(asio::buffer(queue.next()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing = false;
      self->queue.pop();
      if (ec) {
        self->gone = true;
        return;
      }
      self->write_next();
    });
  }
};

} // namespace

// The loops and sessions reach this through a bare `this`, so the server must not be destroyed
// while the io_context is still running them.
struct RelayServer::State {
  asio::io_context& ioc;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor;
  udp::socket udp_socket;
  std::unordered_map<NodeId, std::shared_ptr<Client>> clients;

  State(asio::io_context& c) : ioc(c), acceptor(c), udp_socket(c) {}

  awaitable<void> accept_loop() {
    for (;;) {
      tcp::socket sock = co_await acceptor.async_accept(use_awaitable);
      // Datagrams are small messages that must leave at once, not wait
      // for the previous one's acknowledgement.
      boost::system::error_code ec;
      sock.set_option(tcp::no_delay(true), ec);
      // Each session is a coroutine of its own, so a client that is slow in its handshake does not
      // hold up the next accept.
      asio::co_spawn(ioc, session(std::move(sock)), asio::detached);
    }
  }

  awaitable<void> session(tcp::socket sock) {
    // Declared outside the try so the clean-up below can tell whether the login got as far as
    // registering.
    std::shared_ptr<Client> client;
    try {
      Ws ws(beast::tcp_stream(std::move(sock)), tls);
      // One deadline for the whole login, from the TLS handshake to the proof. When it passes, the
      // pending operation fails and the exception ends the session.
      beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
      co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, use_awaitable);
      ws.read_message_max(kMaxBatch);
      ws.binary(true);
      // A batch leaves as one frame in one TLS record.
      ws.auto_fragment(false);
      co_await ws.async_accept(use_awaitable);

      // A type byte and 32 random bytes, drawn anew for each connection, so a proof recorded from
      // one login does not fit another.
      std::vector<std::uint8_t> challenge(33);
      challenge[0] = kChallenge;
      randombytes_buf(challenge.data() + 1, 32);
      co_await ws.async_write(asio::buffer(challenge), use_awaitable);
      beast::flat_buffer buf;
      co_await ws.async_read(buf, use_awaitable);
      auto* d = static_cast<const std::uint8_t*>(buf.data().data());
      // The proof is 97 bytes: the type, the node id in d[1] to d[32] and the signature in d[33]
      // to d[96]. The size is tested first, so an empty message never has its d[0] read.
      if (buf.size() != 1 + 32 + 64 || d[0] != kProof) co_return;
      auto id = NodeId::from_bytes(d + 1, 32);
      std::array<std::uint8_t, 64> sig;
      std::copy(d + 33, d + 97, sig.begin());
      std::string signed_text(kProofContext);
      signed_text.append(reinterpret_cast<const char*>(challenge.data() + 1), 32);
      if (!id || !verify_signature(*id, signed_text, sig)) co_return;
      // async_read appends to the buffer, so a proof left in it would be parsed as the start of
      // the first batch.
      buf.consume(buf.size());

      // Authenticated: from here on the stream only times out through
      // WebSocket pings.
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
      std::uint8_t welcome = kWelcome;
      co_await ws.async_write(asio::buffer(&welcome, 1), use_awaitable);

      client = std::make_shared<Client>(std::move(ws));
      client->id = *id;
      // A second login with the same id takes over. Closing the old socket makes that session's
      // pending read fail, which unwinds it.
      if (auto old = clients.find(*id); old != clients.end()) {
        old->second->gone = true;
        beast::get_lowest_layer(old->second->ws).close();
      }
      clients[*id] = client;

      for (;;) {
        co_await client->ws.async_read(buf, use_awaitable);
        forward(client, static_cast<const std::uint8_t*>(buf.data().data()), buf.size());
        buf.consume(buf.size());
      }
    } catch (const std::exception&) {
    }
    if (client) {
      client->gone = true;
      auto it = clients.find(client->id);
      // After a takeover the table holds the newer client under this id, so the old session
      // compares pointers and leaves its successor in place.
      if (it != clients.end() && it->second == client) clients.erase(it);
    }
  }

  // Queues every Send frame of `from`'s batch for its destination (or a
  // PeerGone for `from`), then starts the writes, so the frames of one
  // batch that share a destination leave together.
  void forward(const std::shared_ptr<Client>& from, const std::uint8_t* m, std::size_t n) {
    std::vector<std::shared_ptr<Client>> touched;
    for_each_frame(m, n, [&](const Frame& f) {
      if (f.type != kSend) return;
      // Looked up as plain bytes: every key in the table was proven at login.
      std::array<std::uint8_t, 32> dest;
      std::copy_n(f.node, 32, dest.begin());
      auto it = clients.find(NodeId(dest));
      std::shared_ptr<Client> to;
      if (it != clients.end() && !it->second->gone) {
        to = it->second;
        // The destination id in the frame is replaced by the sender's, taken from the login and
        // not from the message.
        to->queue.push(kRecv, from->id.bytes().data(), f.data, f.len);
      } else {
        to = from;
        to->queue.push(kPeerGone, f.node, nullptr, 0);
      }
      // Each queue is listed once: frames for A, B and A give {A, B}, and A's single write_next
      // finds both of its frames queued.
      if (std::find(touched.begin(), touched.end(), to) == touched.end()) touched.push_back(to);
    });
    for (auto& c : touched) c->write_next();
  }

  awaitable<void> reflect_loop() {
    std::array<std::uint8_t, 1500> in;
    for (;;) {
      udp::endpoint from;
      std::size_t n = co_await udp_socket.async_receive_from(asio::buffer(in), from, use_awaitable);
      // A dual-stack socket reports IPv4 senders as mapped IPv6; the
      // answer names them as IPv4.
      auto seen = unmapped(from);
      if (n != 6 + kTxIdLen || !is_path_datagram(in.data(), n) || in[5] != kProbe) continue;
      // Sized for an IPv6 answer. An IPv4 one is 12 bytes shorter, so `k` and not the array's size
      // gives the length to send.
      std::array<std::uint8_t, 6 + kTxIdLen + 1 + 16 + 2> out;
      std::size_t k = write_path_header(out.data(), kProbeReply);
      std::copy(in.begin() + 6, in.begin() + 6 + kTxIdLen, out.begin() + k);
      k += kTxIdLen;
      if (seen.address().is_v4()) {
        out[k++] = 4;
        auto b = seen.address().to_v4().to_bytes();
        k = std::copy(b.begin(), b.end(), out.begin() + k) - out.begin();
      } else {
        out[k++] = 6;
        auto b = seen.address().to_v6().to_bytes();
        k = std::copy(b.begin(), b.end(), out.begin() + k) - out.begin();
      }
      // The port goes out high byte first: 50000 is 0xC350 and is sent as 0xC3, 0x50.
      out[k++] = static_cast<std::uint8_t>(seen.port() >> 8);
      out[k++] = static_cast<std::uint8_t>(seen.port() & 0xff);
      boost::system::error_code ec;
      // The answer goes to `from`, not `seen`, because a dual-stack socket needs the mapped form
      // of the address. A failed send is dropped so that it cannot end the loop.
      udp_socket.send_to(asio::buffer(out.data(), k), from, 0, ec);
    }
  }
};

RelayServer::RelayServer(asio::io_context& ioc, const RelayServerConfig& cfg) : state_(std::make_unique<State>(ioc)) {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  state_->tls.set_options(asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                          asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3);
  state_->tls.use_certificate_chain_file(cfg.cert_file);
  state_->tls.use_private_key_file(cfg.key_file, asio::ssl::context::pem);
  tcp::endpoint tcp_ep(cfg.listen_address, cfg.tcp_port);
  // Listening on the IPv6 wildcard serves IPv4 clients too.
  bool dual_stack = cfg.listen_address.is_v6() && cfg.listen_address.is_unspecified();
  state_->acceptor.open(tcp_ep.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  // This has to come between open and bind, as the option cannot be changed on a bound socket.
  if (dual_stack) state_->acceptor.set_option(asio::ip::v6_only(false));
  state_->acceptor.bind(tcp_ep);
  state_->acceptor.listen();
  udp::endpoint udp_ep(cfg.listen_address, cfg.udp_port);
  state_->udp_socket.open(udp_ep.protocol());
  if (dual_stack) state_->udp_socket.set_option(asio::ip::v6_only(false));
  state_->udp_socket.bind(udp_ep);
  // The loops are spawned last, so if a step above throws, no coroutine is left pointing at the
  // destroyed state.
  asio::co_spawn(ioc, state_->accept_loop(), asio::detached);
  asio::co_spawn(ioc, state_->reflect_loop(), asio::detached);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
RelayServer::~RelayServer() = default;

std::uint16_t RelayServer::tcp_port() const { return state_->acceptor.local_endpoint().port(); }
std::uint16_t RelayServer::udp_port() const { return state_->udp_socket.local_endpoint().port(); }

} // namespace tavro_p2p::relay
