// Endpoint socket: the UDP socket, datagram demultiplexing, accept, connect and close.
#include "native/peer_endpoint/connection_common.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sodium.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavro_p2p {

using namespace detail;

namespace detail {

// --------------------------------------------------------------- endpoint

EndpointImpl::EndpointImpl(asio::any_io_executor ex, EndpointConfig cfg)
    : base_ex_(ex), strand_(asio::make_strand(ex)), cfg_(std::move(cfg)), identity_(cfg_.secret_key),
      id_(cfg_.secret_key.public_key()), socket_(strand_) {
  switch (cfg_.relay_mode.kind) {
    case RelayMode::Kind::Disabled: break;
    case RelayMode::Kind::Default: relay_list_ = RelayMode::default_relays(); break;
    case RelayMode::Kind::Custom: relay_list_ = cfg_.relay_mode.relays; break;
  }
  // A relay listed twice is one relay.
  std::vector<RelayUrl> unique;
  for (auto& u : relay_list_)
    if (std::find(unique.begin(), unique.end(), u) == unique.end()) unique.push_back(u);
  relay_list_ = std::move(unique);
}

EndpointImpl::~EndpointImpl() {
  if (ifq_fd_ >= 0) ::close(ifq_fd_);
  if (if6_fd_ >= 0) ::close(if6_fd_);
}

void EndpointImpl::start() {
  receive();
  if (!relay_list_.empty()) asio::co_spawn(strand_, relay_start(), asio::detached);
}

void EndpointImpl::receive() {
  // The wake-up itself runs off the strand, so that what the datagrams
  // completed (an accepted stream, a read the answer finished) can run on
  // this thread once the strand is left, rather than each taking another
  // trip through the executor's queue.
  socket_.async_wait(udp::socket::wait_read,
                     asio::bind_executor(base_ex_, [self = shared_from_this()](boost::system::error_code ec) {
                       if (ec) return;
                       self->read_and_hand_over();
                     }));
}

void EndpointImpl::read_and_hand_over() {
  auto read = [self = shared_from_this()] {
    if (self->closed_) return;
    self->drain();
    self->receive();
  };
  Handover batch;
  run_now_armed(handover_, &batch, std::move(read));
  InlineDepth depth;
  for (auto& [ex, h] : batch) asio::dispatch(ex, std::move(h));
  if (!batch.empty()) run_now_or_queue([self = shared_from_this()] { self->write_dirty(); });
}

void EndpointImpl::drain() {
  // Up to 256 messages per wake-up, so one busy peer cannot hold the strand.
  constexpr int kReadRounds = 16;
  for (int round = 0; round < kReadRounds && socket_.is_open(); ++round) {
    const std::size_t n = io_->read();
    for (std::size_t i = 0; i < n; ++i) {
      const UdpBatchSocket::Message m = io_->message(i);
      udp::endpoint from;
      if (m.len == 0 || m.from_len > from.capacity()) continue;
      std::memcpy(from.data(), m.from, m.from_len);
      from.resize(m.from_len);
      // One form per address: IPv4 peers of the dual-stack socket as IPv4.
      from = unmapped(from);
      for (std::size_t off = 0; off < m.len; off += m.segment) {
        const std::uint8_t* data = m.data + off;
        const std::size_t len = std::min(m.segment, m.len - off);
        if (relay::is_path_datagram(data, len)) {
          on_path_datagram(data, len, from);
          continue;
        }
        on_datagram(data, len, Source{false, from, {}});
      }
    }
    if (n < io_->capacity()) break;
  }
  // Completions about to be handed over mostly answer at once (a request's
  // answer, the next request): the acknowledgement then leaves in the same
  // packet, so the write waits until they have run (read_and_hand_over).
  if (handover_ && !handover_->empty()) return;
  write_dirty();
}

void EndpointImpl::write_dirty() {
  auto dirty = std::move(dirty_);
  dirty_.clear();
  for (auto& c : dirty) c->write();
}

void EndpointImpl::on_datagram(const std::uint8_t* data, std::size_t len, const Source& from) {
  if (len == 0) return;
  std::string key;
  if (data[0] & 0x80) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, kCidLen) != 0) return;
    key = cid_key(vc.dcid, vc.dcidlen);
  } else {
    if (len < 1 + kCidLen) return;
    key = cid_key(data + 1, kCidLen);
  }
  auto it = by_cid_.find(key);
  if (it != by_cid_.end()) {
    auto c = it->second;
    c->on_datagram(data, len, from);
    dirty_.insert(c);
    return;
  }
  if (data[0] & 0x80) accept_initial(data, len, from);
}

namespace {

// Who an attempt is counted against: a relayed peer by its node, a direct
// one by its address (an IPv6 sender by its /64, which one host commonly
// has whole), whatever its port. Raw bytes: a flood asks for it per datagram.
std::string attempt_sender(const Source& from) {
  if (from.via_relay) return "r" + from.node.to_string();
  const auto address = from.addr.address();
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return std::string("4") + std::string(bytes.begin(), bytes.end());
  }
  const auto bytes = address.to_v6().to_bytes();
  return std::string("6") + std::string(bytes.begin(), bytes.begin() + 8);
}

} // namespace

void EndpointImpl::accept_initial(const std::uint8_t* data, std::size_t len, const Source& from) {
  if (closed_ || cfg_.alpns.empty()) return;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, data, len) != 0) return;
  if (incoming_.size() >= kMaxPendingIncoming) return;
  // A sender whose Initials keep opening nothing is dropped here, before a
  // connection is made for it, until its budget has refilled.
  const std::string sender = attempt_sender(from);
  const auto now = AttemptBudget::Clock::now();
  if (!attempts_.allows(sender, now)) return;
  auto c = std::make_shared<ConnectionImpl>(shared_from_this(), true);
  {
    std::lock_guard lock(c->mu);
    c->origin = from.via_relay ? "relay:" + from.node.to_string() : socket_addr_text(from.addr);
  }
  if (from.via_relay) c->peer = from.node;
  std::string error;
  if (!c->init_server(hd, error)) {
    forget(c.get());
    return;
  }
  conns_.insert(c);
  incoming_.push_back(c);
  c->on_datagram(data, len, from);
  if ((c->state == ConnectionImpl::State::Closing || c->state == ConnectionImpl::State::Closed) &&
      c->handshake_errc != PeerErrc::alpn_mismatch) {
    // The Initial did not decrypt, carried no handshake or failed it:
    // nothing to hand out, and the sender pays for it. A close it owes the
    // sender still leaves.
    attempts_.charge(sender, now);
    incoming_.pop_back();
    dirty_.insert(c);
    return;
  }
  dirty_.insert(c);
  deliver_incoming();
}

void EndpointImpl::deliver_incoming() {
  while (!incoming_.empty() && !accept_waiters_.empty()) {
    auto c = incoming_.front();
    incoming_.pop_front();
    // An attempt refused for a foreign protocol is still handed out, so the
    // acceptor learns what was offered; other dead attempts are dropped.
    if ((c->state == ConnectionImpl::State::Closing || c->state == ConnectionImpl::State::Closed) &&
        c->handshake_errc != PeerErrc::alpn_mismatch)
      continue;
    Incoming in;
    in.impl_ = c;
    in.token_ = c->make_handle().token_;
    auto h = std::move(accept_waiters_.front());
    accept_waiters_.pop_front();
    complete(std::move(h), std::exception_ptr{}, std::move(in));
  }
}

void EndpointImpl::accept(Handler<Incoming> h) {
  if (closed_) {
    complete(std::move(h), make_error(PeerErrc::endpoint_closed, "endpoint closed"), Incoming{});
    return;
  }
  accept_waiters_.push_back(std::move(h));
  deliver_incoming();
}

void EndpointImpl::connect(EndpointAddr addr, std::string alpn, Handler<Connection> h) {
  if (closed_) {
    complete(std::move(h), make_error(PeerErrc::endpoint_closed, "endpoint closed"), Connection{});
    return;
  }
  if (addr.id == id_) {
    complete(std::move(h), make_error(PeerErrc::no_address, "cannot dial this endpoint's own node id"), Connection{});
    return;
  }
  if (cfg_.lookup)
    if (auto known = cfg_.lookup->get(addr.id)) addr.addrs.insert(known->addrs.begin(), known->addrs.end());
  auto c = std::make_shared<ConnectionImpl>(shared_from_this(), false);
  c->add_path_candidates(addr);
  if (c->paths_targets_empty()) {
    complete(std::move(h), make_error(PeerErrc::no_address, "no usable address for node " + addr.id.to_string()),
             Connection{});
    return;
  }
  c->peer = addr.id;
  {
    std::lock_guard lock(c->mu);
    c->origin = endpoint_addr_to_json(addr);
  }
  std::string error;
  if (!c->init_client(addr.id, alpn, error)) {
    forget(c.get());
    complete(std::move(h), make_error(PeerErrc::handshake_failed, error), Connection{});
    return;
  }
  conns_.insert(c);
  c->handshake_waiter = std::move(h);
  c->write();
}

void EndpointImpl::close(VoidHandler h) {
  if (!closed_) {
    closed_ = true;
    auto conns = conns_;
    for (auto& c : conns) c->close_local(0, "endpoint closed", CloseReason::Kind::EndpointClosed);
    for (auto& w : accept_waiters_) complete(std::move(w), make_error(PeerErrc::endpoint_closed, "endpoint closed"), Incoming{});
    accept_waiters_.clear();
    for (auto& w : online_waiters_) complete(std::move(w), make_error(PeerErrc::endpoint_closed, "endpoint closed"));
    online_waiters_.clear();
    stop_relays();
    incoming_.clear();
    boost::system::error_code ec;
    socket_.close(ec);
  }
  complete(std::move(h), std::exception_ptr{});
}

void EndpointImpl::send_to(const udp::endpoint& to, const std::uint8_t* data, std::size_t len) {
  send_segments(to, data, len, len);
}

void EndpointImpl::send_segments(const udp::endpoint& to, const std::uint8_t* data, std::size_t len,
                                 std::size_t segment) {
  if (!socket_.is_open()) return;
  if (!allowed(unmapped(to))) return;
  if (to.address().is_v4() && local_.address().is_v6()) {
    const udp::endpoint mapped(asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()), to.port());
    io_->send(mapped.data(), static_cast<socklen_t>(mapped.size()), data, len, segment);
  } else {
    io_->send(to.data(), static_cast<socklen_t>(to.size()), data, len, segment);
  }
}

void EndpointImpl::forget(ConnectionImpl* c) {
  for (auto it = by_cid_.begin(); it != by_cid_.end();) {
    if (it->second.get() == c)
      it = by_cid_.erase(it);
    else
      ++it;
  }
  std::erase_if(incoming_, [c](const auto& p) { return p.get() == c; });
  for (auto it = conns_.begin(); it != conns_.end(); ++it) {
    if (it->get() == c) {
      conns_.erase(it);
      break;
    }
  }
  release_relays();
}

EndpointAddr EndpointImpl::addr() const {
  EndpointAddr out{id_, {}};
  if (auto home = home_relay(); home && online_) out.addrs.insert(*home);
  {
    std::lock_guard lock(addr_mu_);
    if (reflected_ && allowed(*reflected_)) out.addrs.insert(*reflected_);
  }
  if (!local_.address().is_unspecified()) {
    if (allowed(unmapped(local_))) out.addrs.insert(unmapped(local_));
    return out;
  }
  for (const auto& a : interface_addrs()) out.addrs.insert(udp::endpoint(a, local_.port()));
  return out;
}

std::vector<asio::ip::address> EndpointImpl::interface_addrs() const {
  // Asked through a socket made at bind time, so the answer is about the
  // network namespace the endpoint's socket lives in, whichever thread
  // calls (getifaddrs would answer for the caller's namespace).
  std::vector<asio::ip::address> out;
  if (cfg_.loopback_only) {
    for (asio::ip::address a : {asio::ip::address(asio::ip::address_v4::loopback()),
                                asio::ip::address(asio::ip::address_v6::loopback())})
      if (can_reach(udp::endpoint(a, 0))) out.push_back(a);
    return out;
  }
  if (can_reach(udp::endpoint(asio::ip::address_v6::loopback(), 0))) out = interface_addrs_v6();
  if (ifq_fd_ < 0 || !can_reach(udp::endpoint(asio::ip::address_v4::loopback(), 0))) return out;
  std::array<ifreq, 64> reqs{};
  ifconf conf{};
  conf.ifc_len = static_cast<int>(sizeof reqs);
  conf.ifc_req = reqs.data();
  if (ioctl(ifq_fd_, SIOCGIFCONF, &conf) != 0) return out;
  std::size_t n = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
  for (std::size_t i = 0; i < n && i < reqs.size(); ++i) {
    if (reqs[i].ifr_addr.sa_family != AF_INET) continue;
    auto* sin = reinterpret_cast<sockaddr_in*>(&reqs[i].ifr_addr);
    asio::ip::address_v4 a(ntohl(sin->sin_addr.s_addr));
    ifreq flags{};
    std::memcpy(flags.ifr_name, reqs[i].ifr_name, IFNAMSIZ);
    if (ioctl(ifq_fd_, SIOCGIFFLAGS, &flags) != 0) continue;
    if (!(flags.ifr_flags & IFF_UP) || (flags.ifr_flags & IFF_LOOPBACK)) continue;
    out.push_back(a);
  }
  return out;
}

std::vector<asio::ip::address> EndpointImpl::interface_addrs_v6() const {
  // The kernel's IPv6 address list of the socket's namespace, read again
  // from the start on each call. Lines: address (32 hex digits), interface
  // index, prefix length, scope, flags, name. Only global addresses: a
  // link-local one is no use without its interface.
  std::vector<asio::ip::address> out;
  if (if6_fd_ < 0) return out;
  std::string text(16384, '\0');
  ssize_t n = ::pread(if6_fd_, text.data(), text.size(), 0);
  if (n <= 0) return out;
  text.resize(static_cast<std::size_t>(n));
  constexpr unsigned kScopeGlobal = 0x00, kTentative = 0x40, kDadFailed = 0x08;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    char hex[33] = {};
    unsigned index = 0, prefix = 0, scope = 0, flags = 0;
    char name[32] = {};
    if (std::sscanf(text.c_str() + pos, "%32s %x %x %x %x %31s", hex, &index, &prefix, &scope, &flags, name) == 6 &&
        std::strlen(hex) == 32 && scope == kScopeGlobal && !(flags & (kTentative | kDadFailed))) {
      asio::ip::address_v6::bytes_type b;
      for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
      out.push_back(asio::ip::address_v6(b));
    }
    pos = end + 1;
  }
  return out;
}

bool EndpointImpl::can_reach(const udp::endpoint& to) const {
  if (!allowed(to)) return false;
  if (local_.address().is_v4()) return to.address().is_v4();
  return dual_stack_ || !to.address().is_v4();
}

} // namespace detail

} // namespace tavro_p2p
