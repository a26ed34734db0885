// The endpoint's connection to its home relay: TLS WebSocket, proof of the
// node key, datagrams in both directions, reconnect with back-off, and the
// UDP address-reflection probe.

#include "native/peer_endpoint/endpoint_impl.h"
#include "native/peer_endpoint/relay_choice.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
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

// One session with a relay: the WebSocket, and whether the relay accepted
// our proof.
struct EndpointImpl::RelayLink {
  RelayLink(Strand& strand, asio::ssl::context tls_context)
      : tls(std::move(tls_context)), ws(strand, tls) {}
  asio::ssl::context tls; // outlives the stream that uses it
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
  bool writing = false;
  bool up = false;
  std::optional<udp::endpoint> probe_target;
};

// A relay this endpoint keeps a link to: the home relay for as long as the
// endpoint lives, any other relay while a connection reaches its peer
// through it. Sessions come and go (reconnect with back-off); datagrams
// wait in `out` while none is up, within the same limits as a full socket.
struct EndpointImpl::RelayChannel {
  RelayChannel(RelayUrl u, Strand& strand) : url(std::move(u)), timer(strand) {}
  RelayUrl url;
  asio::steady_timer timer;
  std::shared_ptr<RelayLink> link;
  relay::OutQueue out;
  bool flush_posted = false; // a write starts once the current strand turn is over
  bool stopped = false;
  int failed_sessions = 0; // in a row, none reached the welcome
};

// Round trips to the configured relays' reflectors while the home relay is
// chosen.
struct EndpointImpl::RelayMeasure {
  explicit RelayMeasure(Strand& strand) : timer(strand) {}
  struct Sent {
    RelayUrl url;
    udp::endpoint target;
    std::chrono::steady_clock::time_point at;
  };
  std::map<std::string, Sent> sent; // by transaction id
  std::map<RelayUrl, std::chrono::microseconds> answered;
  asio::steady_timer timer;
};

namespace {

// How long the reflectors of the configured relays get to answer when the
// home relay is chosen; the first answer ends the wait.
constexpr auto kMeasureWait = std::chrono::seconds(1);
// Sessions to the home relay that may fail in a row before the home relay
// is chosen again (when several are configured).
constexpr int kFailuresBeforeRechoosing = 3;

asio::ssl::context make_client_tls(const EndpointConfig& cfg) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_options(asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3);
  tls.set_default_verify_paths();
  for (const auto& f : cfg.relay_ca_files) tls.load_verify_file(f);
  tls.set_verify_mode(asio::ssl::verify_peer);
  return tls;
}

std::string txid_key(const std::uint8_t* d) { return std::string(reinterpret_cast<const char*>(d), relay::kTxIdLen); }

} // namespace

bool EndpointImpl::is_home(const RelayChannel& ch) const { return home_relay_ && *home_relay_ == ch.url; }

std::optional<RelayUrl> EndpointImpl::home_relay() const {
  std::lock_guard lock(addr_mu_);
  return home_relay_;
}

asio::awaitable<void> EndpointImpl::relay_start() {
  auto self = shared_from_this();
  // With one relay there is nothing to choose; with several, the one whose
  // reflector answers first becomes home and stays home while it works.
  RelayUrl home = relay_list_.front();
  if (relay_list_.size() > 1) home = co_await measure_relays();
  if (!closed_) set_home(home);
}

asio::awaitable<RelayUrl> EndpointImpl::measure_relays() {
  auto self = shared_from_this();
  auto m = std::make_shared<RelayMeasure>(strand_);
  // Resolve every name first, so that all probes leave together.
  std::vector<std::pair<RelayUrl, udp::endpoint>> targets;
  for (const auto& url : relay_list_) {
    tcp::resolver resolver(strand_);
    boost::system::error_code ec;
    auto results = co_await resolver.async_resolve(url.host(), std::to_string(url.port()),
                                                   asio::redirect_error(use_awaitable, ec));
    if (ec) continue;
    for (const auto& r : results) {
      auto a = r.endpoint().address();
      if (!can_reach(unmapped(udp::endpoint(a, 0)))) continue;
      targets.emplace_back(url, udp::endpoint(a, cfg_.relay_probe_port));
      break;
    }
  }
  measure_ = m;
  for (const auto& [url, target] : targets) {
    std::array<std::uint8_t, 6 + relay::kTxIdLen> p;
    std::size_t k = relay::write_path_header(p.data(), relay::kProbe);
    randombytes_buf(p.data() + k, relay::kTxIdLen);
    m->sent[txid_key(p.data() + k)] = {url, target, std::chrono::steady_clock::now()};
    send_to(target, p.data(), p.size());
  }
  m->timer.expires_after(kMeasureWait);
  boost::system::error_code ec;
  co_await m->timer.async_wait(asio::redirect_error(use_awaitable, ec));
  if (measure_ == m) measure_.reset();
  co_return choose_home_relay(relay_list_, m->answered, home_relay_);
}

void EndpointImpl::set_home(const RelayUrl& url) {
  {
    std::lock_guard lock(addr_mu_);
    home_relay_ = url;
    reflected_.reset();
  }
  auto it = relays_.find(url);
  if (it == relays_.end()) {
    open_channel(url);
  } else if (it->second->link && it->second->link->up) {
    // Already linked for a connection: that link becomes the home link.
    set_online(true);
    send_probe(*it->second);
  }
}

std::shared_ptr<EndpointImpl::RelayChannel> EndpointImpl::open_channel(const RelayUrl& url) {
  auto ch = std::make_shared<RelayChannel>(url, strand_);
  relays_[url] = ch;
  asio::co_spawn(strand_, relay_loop(ch), asio::detached);
  return ch;
}

void EndpointImpl::use_relay(const RelayUrl& url) {
  if (!closed_ && relays_enabled() && !relays_.count(url)) open_channel(url);
}

void EndpointImpl::stop_channel(const std::shared_ptr<RelayChannel>& ch) {
  ch->stopped = true;
  ch->timer.cancel();
  if (ch->link) {
    boost::system::error_code ec;
    beast::get_lowest_layer(ch->link->ws).socket().close(ec);
  }
  auto it = relays_.find(ch->url);
  if (it != relays_.end() && it->second == ch) relays_.erase(it);
}

void EndpointImpl::release_relays() {
  std::vector<std::shared_ptr<RelayChannel>> idle;
  for (const auto& [url, ch] : relays_) {
    if (is_home(*ch)) continue;
    bool used = false;
    for (const auto& c : conns_) used = used || c->uses_relay(url);
    if (!used) idle.push_back(ch);
  }
  for (const auto& ch : idle) stop_channel(ch);
}

asio::awaitable<void> EndpointImpl::relay_loop(std::shared_ptr<RelayChannel> ch) {
  auto self = shared_from_this();
  auto backoff = cfg_.relay_backoff_min;
  while (!closed_ && !ch->stopped) {
    auto started = std::chrono::steady_clock::now();
    try {
      co_await relay_session(ch);
    } catch (const std::exception&) {
    }
    bool came_up = ch->link && ch->link->up;
    if (ch->link) {
      boost::system::error_code ec;
      beast::get_lowest_layer(ch->link->ws).socket().close(ec);
      ch->link.reset();
    }
    if (is_home(*ch)) set_online(false);
    if (closed_ || ch->stopped) break;
    ch->failed_sessions = came_up ? 0 : ch->failed_sessions + 1;
    if (is_home(*ch) && relay_list_.size() > 1 && ch->failed_sessions >= kFailuresBeforeRechoosing) {
      ch->failed_sessions = 0;
      RelayUrl next = co_await measure_relays();
      if (closed_ || ch->stopped) break;
      if (next != ch->url) {
        set_home(next);
        // Connections through the old home relay keep its link.
        if (!std::any_of(conns_.begin(), conns_.end(), [&](const auto& c) { return c->uses_relay(ch->url); })) {
          stop_channel(ch);
          break;
        }
      }
    }
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(10)) backoff = cfg_.relay_backoff_min;
    ch->timer.expires_after(backoff);
    boost::system::error_code ec;
    co_await ch->timer.async_wait(asio::redirect_error(use_awaitable, ec));
    backoff = std::min(backoff * 2, cfg_.relay_backoff_max);
  }
}

asio::awaitable<void> EndpointImpl::relay_session(std::shared_ptr<RelayChannel> ch) {
  auto link = std::make_shared<RelayLink>(strand_, make_client_tls(cfg_));
  ch->link = link;
  const auto url = ch->url;
  std::string host = url.host();

  tcp::resolver resolver(strand_);
  auto results = co_await resolver.async_resolve(host, std::to_string(url.port()), use_awaitable);
  auto& lowest = beast::get_lowest_layer(link->ws);
  lowest.expires_after(std::chrono::seconds(10));
  auto connected = co_await lowest.async_connect(results, use_awaitable);
  // A batch must leave at once, not wait for the previous one's
  // acknowledgement.
  lowest.socket().set_option(tcp::no_delay(true));
  if (!SSL_set_tlsext_host_name(link->ws.next_layer().native_handle(), host.c_str()))
    throw std::runtime_error("cannot set TLS server name");
  link->ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
  co_await link->ws.next_layer().async_handshake(asio::ssl::stream_base::client, use_awaitable);
  link->ws.read_message_max(relay::kMaxBatch);
  link->ws.binary(true);
  // A batch leaves as one masked frame in one TLS record.
  link->ws.auto_fragment(false);
  link->ws.write_buffer_bytes(relay::kMaxBatch);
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
  if (is_home(*ch)) {
    set_online(true);
    send_probe(*ch);
  }
  relay_write_next(ch);
  for (;;) {
    co_await link->ws.async_read(buf, use_awaitable);
    on_relay_message(url, static_cast<const std::uint8_t*>(buf.data().data()), buf.size());
    buf.consume(buf.size());
  }
}

void EndpointImpl::on_relay_message(const RelayUrl& relay, const std::uint8_t* d, std::size_t n) {
  relay::for_each_frame(d, n, [&](const relay::Frame& f) {
    auto node = relay_sender(f.node);
    if (!node) return;
    if (f.type == relay::kRecv) {
      if (relay::is_path_datagram(f.data, f.len))
        on_relay_path_datagram(*node, f.data, f.len);
      else
        on_datagram(f.data, f.len, Source{true, {}, *node, relay});
    } else if (f.type == relay::kPeerGone) {
      for (auto& c : conns_)
        if (c->peer == *node) c->relay_peer_gone(relay);
    }
  });
  // The connections answer once for the whole batch.
  auto dirty = std::move(dirty_);
  dirty_.clear();
  for (auto& c : dirty) c->write();
}

std::optional<NodeId> EndpointImpl::relay_sender(const std::uint8_t* bytes) {
  // Checking that the key is a valid point is costly; a batch (and a
  // transfer) mostly names one node.
  if (last_relay_sender_ && std::equal(bytes, bytes + 32, last_relay_sender_->bytes().begin()))
    return last_relay_sender_;
  auto node = NodeId::from_bytes(bytes, 32);
  if (node) last_relay_sender_ = node;
  return node;
}

void EndpointImpl::relay_send(const RelayUrl& relay, const NodeId& to, const std::uint8_t* data, std::size_t len) {
  auto it = relays_.find(relay);
  if (it == relays_.end()) return;
  auto& ch = it->second;
  // Datagrams beyond the queue limit are dropped like a full socket would.
  if (!ch->out.push(relay::kSend, to.bytes().data(), data, len)) return;
  // Everything queued in this turn of the strand (a connection's whole
  // write, a batch's answers) leaves in one message.
  if (ch->flush_posted) return;
  ch->flush_posted = true;
  asio::post(strand_, [self = shared_from_this(), ch] {
    ch->flush_posted = false;
    self->relay_write_next(ch);
  });
}

void EndpointImpl::relay_write_next(const std::shared_ptr<RelayChannel>& ch) {
  auto link = ch->link;
  if (!link || !link->up || link->writing || ch->out.empty()) return;
  link->writing = true;
  link->ws.async_write(asio::buffer(ch->out.next()),
                       [self = shared_from_this(), ch, link](boost::system::error_code ec, std::size_t) {
                         link->writing = false;
                         if (ec) {
                           // The message stays queued for the next session.
                           link->up = false;
                           return;
                         }
                         if (ch->link != link) return;
                         ch->out.pop();
                         self->relay_write_next(ch);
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

void EndpointImpl::stop_relays() {
  if (measure_) measure_->timer.cancel();
  auto all = relays_;
  for (auto& [url, ch] : all) stop_channel(ch);
  set_online(false);
}

void EndpointImpl::send_probe(RelayChannel& ch) {
  if (!ch.link || !ch.link->probe_target) return;
  randombytes_buf(probe_txid_.data(), probe_txid_.size());
  std::array<std::uint8_t, 6 + relay::kTxIdLen> p;
  std::size_t k = relay::write_path_header(p.data(), relay::kProbe);
  std::copy(probe_txid_.begin(), probe_txid_.end(), p.begin() + k);
  send_to(*ch.link->probe_target, p.data(), p.size());
}

void EndpointImpl::on_path_datagram(const std::uint8_t* d, std::size_t n, const udp::endpoint& from) {
  if (auto tag = path_check_tag(d, n)) {
    // Offered to the connections with that tag until one verifies it.
    for (auto& c : conns_)
      if (c->has_tag(*tag) && c->on_path_check(d, n, from)) break;
    return;
  }
  if (n < 6 + relay::kTxIdLen + 1 || d[5] != relay::kProbeReply) return;
  if (auto m = measure_) {
    auto it = m->sent.find(txid_key(d + 6));
    if (it != m->sent.end() && it->second.target == from) {
      m->answered[it->second.url] = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - it->second.at);
      // Probes left together, so the first answer is the lowest round trip.
      m->timer.cancel();
      return;
    }
  }
  auto home = home_relay_ ? relays_.find(*home_relay_) : relays_.end();
  if (home == relays_.end() || !home->second->link) return;
  const auto& target = home->second->link->probe_target;
  if (!target || from != *target) return;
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
  seen = unmapped(*seen);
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
