// The endpoint's connection to its home relay: TLS WebSocket, proof of the
// node key, datagrams in both directions, reconnect with back-off, and the
// UDP address-reflection probe.

#include "native/peer_endpoint/endpoint_impl.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <sodium.h>

namespace tavro_p2p::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::use_awaitable;
using tcp = asio::ip::tcp;

struct EndpointImpl::RelayLink {
  RelayLink(Strand& strand, asio::ssl::context tls_context)
      : tls(std::move(tls_context)), ws(strand, tls) {}
  asio::ssl::context tls; // outlives the stream that uses it
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  std::deque<std::vector<std::uint8_t>> out;
  std::size_t out_bytes = 0;
  bool writing = false;
  bool up = false;
  std::optional<udp::endpoint> probe_target;
};

namespace {

asio::ssl::context make_client_tls(const EndpointConfig& cfg) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_options(asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3);
  tls.set_default_verify_paths();
  for (const auto& f : cfg.relay_ca_files) tls.load_verify_file(f);
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

} // namespace

asio::awaitable<void> EndpointImpl::relay_loop() {
  auto self = shared_from_this();
  auto backoff = cfg_.relay_backoff_min;
  while (!closed_) {
    auto started = std::chrono::steady_clock::now();
    try {
      co_await relay_session();
    } catch (const std::exception&) {
    }
    if (relay_) {
      boost::system::error_code ec;
      beast::get_lowest_layer(relay_->ws).socket().close(ec);
      relay_.reset();
    }
    set_online(false);
    if (closed_) break;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10)) backoff = cfg_.relay_backoff_min;
    relay_timer_.expires_after(backoff);
    boost::system::error_code ec;
    co_await relay_timer_.async_wait(asio::redirect_error(use_awaitable, ec));
    backoff = std::min(backoff * 2, cfg_.relay_backoff_max);
  }
}

asio::awaitable<void> EndpointImpl::relay_session() {
  auto link = std::make_shared<RelayLink>(strand_, make_client_tls(cfg_));
  relay_ = link;
  const auto& url = *home_relay_;
  std::string host = url.host();

  tcp::resolver resolver(strand_);
  auto results = co_await resolver.async_resolve(host, std::to_string(url.port()), use_awaitable);
  auto& lowest = beast::get_lowest_layer(link->ws);
  lowest.expires_after(std::chrono::seconds(10));
  auto connected = co_await lowest.async_connect(results, use_awaitable);
  // Each datagram is a small message that must leave at once.
  lowest.socket().set_option(tcp::no_delay(true));
  if (!SSL_set_tlsext_host_name(link->ws.next_layer().native_handle(), host.c_str()))
    throw std::runtime_error("cannot set TLS server name");
  link->ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
  co_await link->ws.next_layer().async_handshake(asio::ssl::stream_base::client, use_awaitable);
  link->ws.read_message_max(relay::kMaxMessage);
  link->ws.binary(true);
  co_await link->ws.async_handshake(host, url.path(), use_awaitable);

  beast::flat_buffer buf;
  co_await link->ws.async_read(buf, use_awaitable);
  auto* d = static_cast<const std::uint8_t*>(buf.data().data());
  if (buf.size() != 33 || d[0] != relay::kChallenge) throw std::runtime_error("relay sent no challenge");
  std::string signed_text(relay::kProofContext);
  signed_text.append(reinterpret_cast<const char*>(d + 1), 32);
  auto sig = cfg_.secret_key.sign(signed_text);
  std::vector<std::uint8_t> proof{relay::kProof};
  proof.insert(proof.end(), id_.bytes().begin(), id_.bytes().end());
  proof.insert(proof.end(), sig.begin(), sig.end());
  buf.consume(buf.size());
  co_await link->ws.async_write(asio::buffer(proof), use_awaitable);
  co_await link->ws.async_read(buf, use_awaitable);
  if (buf.size() != 1 || static_cast<const std::uint8_t*>(buf.data().data())[0] != relay::kWelcome)
    throw std::runtime_error("relay refused the proof");
  buf.consume(buf.size());

  lowest.expires_never();
  link->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  link->probe_target = udp::endpoint(connected.address(), cfg_.relay_probe_port);
  link->up = true;
  set_online(true);
  send_probe();
  relay_write_next();
  for (;;) {
    co_await link->ws.async_read(buf, use_awaitable);
    on_relay_message(static_cast<const std::uint8_t*>(buf.data().data()), buf.size());
    buf.consume(buf.size());
  }
}

void EndpointImpl::on_relay_message(const std::uint8_t* d, std::size_t n) {
  if (n < 33) return;
  auto node = NodeId::from_bytes(d + 1, 32);
  if (!node) return;
  if (d[0] == relay::kRecv) {
    if (relay::is_path_datagram(d + 33, n - 33)) {
      on_relay_path_datagram(*node, d + 33, n - 33);
      return;
    }
    on_datagram(d + 33, n - 33, Source{true, {}, *node});
    auto dirty = std::move(dirty_);
    dirty_.clear();
    for (auto& c : dirty) c->write();
  } else if (d[0] == relay::kPeerGone) {
    for (auto& c : conns_)
      if (c->peer == *node) c->relay_peer_gone();
  }
}

void EndpointImpl::relay_send(const NodeId& to, const std::uint8_t* data, std::size_t len) {
  auto link = relay_;
  if (!link || !link->up || len > relay::kMaxDatagram) return;
  // Datagrams beyond the queue limit are dropped like a full socket would.
  if (link->out.size() >= relay::kMaxQueuedMessages || link->out_bytes >= relay::kMaxQueuedBytes) return;
  std::vector<std::uint8_t> m;
  m.reserve(33 + len);
  m.push_back(relay::kSend);
  m.insert(m.end(), to.bytes().begin(), to.bytes().end());
  m.insert(m.end(), data, data + len);
  link->out_bytes += m.size();
  link->out.push_back(std::move(m));
  relay_write_next();
}

void EndpointImpl::relay_write_next() {
  auto link = relay_;
  if (!link || !link->up || link->writing || link->out.empty()) return;
  link->writing = true;
  link->ws.async_write(asio::buffer(link->out.front()),
                       [self = shared_from_this(), link](boost::system::error_code ec, std::size_t) {
                         link->writing = false;
                         link->out_bytes -= link->out.front().size();
                         link->out.pop_front();
                         if (ec) {
                           link->up = false;
                           return;
                         }
                         self->relay_write_next();
                       });
}

void EndpointImpl::set_online(bool online) {
  online_ = online;
  if (!online) return;
  for (auto& w : online_waiters_) complete(std::move(w), std::exception_ptr{});
  online_waiters_.clear();
}

void EndpointImpl::wait_online(VoidHandler h) {
  if (closed_) {
    complete(std::move(h), make_error(PeerErrc::endpoint_closed, "endpoint closed"));
  } else if (online_) {
    complete(std::move(h), std::exception_ptr{});
  } else {
    online_waiters_.push_back(std::move(h));
  }
}

void EndpointImpl::stop_relay() {
  relay_timer_.cancel();
  if (relay_) {
    boost::system::error_code ec;
    beast::get_lowest_layer(relay_->ws).socket().close(ec);
  }
  set_online(false);
}

void EndpointImpl::send_probe() {
  if (!relay_ || !relay_->probe_target) return;
  randombytes_buf(probe_txid_.data(), probe_txid_.size());
  std::array<std::uint8_t, 6 + relay::kTxIdLen> p;
  std::size_t k = relay::write_path_header(p.data(), relay::kProbe);
  std::copy(probe_txid_.begin(), probe_txid_.end(), p.begin() + k);
  send_to(*relay_->probe_target, p.data(), p.size());
}

void EndpointImpl::on_path_datagram(const std::uint8_t* d, std::size_t n, const udp::endpoint& from) {
  if (!relay_ || !relay_->probe_target || from != *relay_->probe_target) return;
  if (n < 6 + relay::kTxIdLen + 1 || d[5] != relay::kProbeReply) return;
  if (!std::equal(probe_txid_.begin(), probe_txid_.end(), d + 6)) return;
  std::size_t k = 6 + relay::kTxIdLen;
  std::optional<udp::endpoint> seen;
  if (d[k] == 4 && n == k + 1 + 4 + 2) {
    asio::ip::address_v4::bytes_type b;
    std::copy(d + k + 1, d + k + 5, b.begin());
    seen = udp::endpoint(asio::ip::address_v4(b), static_cast<std::uint16_t>(d[k + 5] << 8 | d[k + 6]));
  } else if (d[k] == 6 && n == k + 1 + 16 + 2) {
    asio::ip::address_v6::bytes_type b;
    std::copy(d + k + 1, d + k + 17, b.begin());
    seen = udp::endpoint(asio::ip::address_v6(b), static_cast<std::uint16_t>(d[k + 17] << 8 | d[k + 18]));
  }
  if (!seen) return;
  {
    std::lock_guard lock(addr_mu_);
    if (reflected_ == seen) return;
    reflected_ = seen;
  }
  for (auto& c : conns_) c->send_candidates();
}

void EndpointImpl::on_relay_path_datagram(const NodeId& from, const std::uint8_t* d, std::size_t n) {
  // `from` is the node the relay authenticated; only that node's open
  // (key-checked) connections are offered the message.
  if (d[5] != relay::kCandidates) return;
  for (auto& c : conns_)
    if (c->peer == from && c->on_candidates(d, n)) break;
}

} // namespace tavro_p2p::detail
