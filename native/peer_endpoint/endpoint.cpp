/*
 * Runs a QUIC endpoint over one UDP socket and optional relays, with ngtcp2 for the protocol and
 * GnuTLS for its handshake. EndpointImpl reads datagrams, finds the connection by connection id
 * and feeds it; ngtcp2 then calls back into ConnectionImpl, which fills stream buffers and
 * completes waiting handlers. In the other direction, stream data is queued, write() turns it into
 * packets, and the path set decides which addresses or relay they go to. Connection state is
 * changed on the endpoint's strand, to which the public methods post their work, while fields read
 * from other threads are guarded by mutexes. A connection goes from Handshaking to Open to Closing
 * to Closed, and terminate() fails whatever still waits.
 */
#include "native/peer_endpoint/endpoint_impl.h"

#include <boost/asio/bind_executor.hpp>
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
namespace {

// Length of the connection ids this side makes. Packets with a short header do not state the
// length, so EndpointImpl::on_datagram() relies on this value to cut the id out.
constexpr std::size_t kCidLen = 16;
// Accepted connections that no accept call has taken yet. Beyond this, accept_initial() ignores
// new ones without an answer.
constexpr std::size_t kMaxPendingIncoming = 64;
// Upper bound on the packets one write() call sends, so a single connection cannot hold the strand
// for long.
constexpr std::size_t kMaxPacketsPerWrite = 64;
// Flow-control windows. Answers on a stream this side opened may be up to
// 8 MiB and are sent in one go; streamed frames are up to 1 MiB. Requests
// on streams the peer opens are small.
constexpr std::uint64_t kStreamWindowLocal = 8u << 20;
// 2 MiB, the most a peer can have unread on a stream it opened before consumed() returns credit.
constexpr std::uint64_t kStreamWindowRemote = 2u << 20;
// Shared by all streams of a connection: 32 MiB has room for four unread answers of 8 MiB.
constexpr std::uint64_t kConnWindow = 32u << 20;
// ngtcp2 may widen the windows by itself while data flows; this and the next value are the
// ceilings for that, not the starting sizes.
constexpr std::uint64_t kMaxStreamWindow = 16u << 20;
constexpr std::uint64_t kMaxConnWindow = 64u << 20;
// How many streams the peer may have open at first. It is also the starting value of
// streams_allowed_, and the two must agree for return_stream_credit() to count correctly.
constexpr std::uint64_t kMaxBidiStreams = 256;
// Path checks that arrive during the handshake and are kept until it ends.
constexpr std::size_t kMaxEarlyChecks = 4;
// While nothing may be sent (a direct address awaits validation), QUIC's
// timers are still served this often, so idle expiry is noticed.
constexpr auto kNoRoutePoll = std::chrono::milliseconds(100);
// Stream credit is returned once this many of the peer's streams have
// closed, or at once while the peer has fewer than kStreamCreditLow left.
constexpr std::uint64_t kStreamCreditStep = 16;
// Example with 256 streams allowed: after 193 were opened 63 are left, so even one closed stream
// is credited at once; after 100 were opened, credit waits until 16 have closed.
constexpr std::uint64_t kStreamCreditLow = 64;

// Atomic because endpoints on different strands can create connections at the same time. The
// number is unique in the process and also goes into the connection's made-up address.
std::atomic<std::uint64_t> next_stable_id{1};

// Nanoseconds of the steady clock, so setting the system time does not disturb QUIC's timers. The
// times given to ngtcp2 must all come from this one clock.
ngtcp2_tstamp now_ts() {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void rand_cb(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) { randombytes_buf(dest, len); }

// A connection id is raw bytes that may contain zeros, so the string is built with an explicit
// length. It serves as the key of by_cid_.
std::string cid_key(const std::uint8_t* data, std::size_t len) {
  return std::string(reinterpret_cast<const char*>(data), len);
}

} // namespace

// Wraps the error without throwing it, in the form the completion handlers take. code carries the
// number a peer sent with a reset or stop.
std::exception_ptr make_error(PeerErrc kind, const std::string& text, std::uint64_t code) {
  return std::make_exception_ptr(PeerError(kind, text, code));
}

// ---------------------------------------------------------------- streams

std::size_t StreamState::fill(ngtcp2_vec* vec, std::size_t max) const {
  // Lists the unsent bytes as at most max pieces, starting at the cursor. It changes nothing, so
  // write() can offer the data and afterwards advance() by what was really taken, which may be
  // less.
  std::size_t n = 0;
  std::size_t off = cursor_off;
  for (std::size_t i = cursor_chunk; i < tx.size() && n < max; ++i) {
    auto& c = tx[i];
    if (off < c.size()) {
      vec[n].base = const_cast<std::uint8_t*>(c.data()) + off;
      // What is left of this chunk: 1000 bytes with an offset of 400 give a piece of 600.
      vec[n].len = c.size() - off;
      ++n;
    }
    off = 0;
  }
  return n;
}

void StreamState::advance(std::uint64_t n) {
  // Counts n bytes as sent and carries the cursor over chunk borders. From offset 900 in a chunk
  // of 1000, taking 300 bytes gives 1200, so the cursor lands at byte 200 of the next chunk. The
  // chunks stay, because lost packets are resent from them.
  tx_sent += n;
  cursor_off += n;
  while (cursor_chunk < tx.size() && cursor_off >= tx[cursor_chunk].size()) {
    cursor_off -= tx[cursor_chunk].size();
    ++cursor_chunk;
  }
}

void StreamState::acked(std::uint64_t upto) {
  // Releases chunks that lie wholly below the acknowledged offset. tx_base is the stream offset of
  // the first chunk kept: with tx_base 1000, a front chunk of 500 goes once 1500 is reached, not
  // at 1499.
  if (upto > tx_acked) tx_acked = upto;
  while (!tx.empty() && cursor_chunk > 0 && tx_base + tx.front().size() <= tx_acked) {
    tx_base += tx.front().size();
    tx.pop_front();
    --cursor_chunk;
  }
}

// ------------------------------------------------------------- connection

ConnectionImpl::ConnectionImpl(std::shared_ptr<EndpointImpl> e, bool is_server)
    : ep(std::move(e)), server(is_server), stable_id(next_stable_id++), timer_(ep->strand_),
      linger_timer_(ep->strand_), path_timer_(ep->strand_), streams_allowed_(kMaxBidiStreams) {
  // Uses stable_id, which the initialiser list has set by now.
  setup_paths();
}

// conn_ is still null when a dial ended before QUIC was set up. Otherwise it goes first, because
// it was given the TLS session's native handle.
ConnectionImpl::~ConnectionImpl() {
  if (conn_) ngtcp2_conn_del(conn_);
  tls_.reset();
}

void ConnectionImpl::setup_paths() {
  // QUIC sees one fixed pair of made-up addresses per connection (from the
  // discard-only prefix 100::/64); which real path a datagram takes is
  // decided below QUIC, so path changes never look like a migration.
  vlocal_.sin6_family = AF_INET6;
  vlocal_.sin6_addr.s6_addr[0] = 0x01;
  vlocal_.sin6_addr.s6_addr[15] = 0x01;
  vlocal_.sin6_port = htons(1);
  vremote_ = vlocal_;
  std::uint64_t n = stable_id;
  // The stable id goes into the last eight bytes, highest byte first: id 258 ends in the bytes 1
  // and 2.
  for (int i = 0; i < 8; ++i) vremote_.sin6_addr.s6_addr[8 + i] = static_cast<std::uint8_t>(n >> (56 - 8 * i));
  // Keeps the two addresses apart. With stable id 1 the last eight bytes equal those of the local
  // address, and only this byte differs.
  vremote_.sin6_addr.s6_addr[7] = 0x02;
  // path_ holds pointers to members of this object, so it is valid only as long as the object
  // stays where it is. The same pair is given to ngtcp2 for each packet read.
  path_.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&vlocal_);
  path_.local.addrlen = sizeof vlocal_;
  path_.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&vremote_);
  path_.remote.addrlen = sizeof vremote_;
}

// Settings shared by both roles. The defaults are loaded first and then overridden, so the order
// matters; init_server() adds the fields only an acceptor has.
void ConnectionImpl::fill_settings(ngtcp2_settings& s, ngtcp2_transport_params& p) const {
  ngtcp2_settings_default(&s);
  s.initial_ts = now_ts();
  s.rand_ctx = {};
  s.max_window = kMaxConnWindow;
  s.max_stream_window = kMaxStreamWindow;
  // The configuration counts milliseconds and ngtcp2 nanoseconds, so 5000 becomes 5,000,000,000.
  s.handshake_timeout = static_cast<ngtcp2_duration>(ep->cfg_.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
  ngtcp2_transport_params_default(&p);
  // In these two names, local means streams opened by the side that sends the parameters, so this
  // one is the window for answers on our own streams.
  p.initial_max_stream_data_bidi_local = kStreamWindowLocal;
  p.initial_max_stream_data_bidi_remote = kStreamWindowRemote;
  // With no window and no stream count for unidirectional streams, the peer can open none.
  p.initial_max_stream_data_uni = 0;
  p.initial_max_data = kConnWindow;
  p.initial_max_streams_bidi = kMaxBidiStreams;
  p.initial_max_streams_uni = 0;
  p.max_idle_timeout = static_cast<ngtcp2_duration>(ep->cfg_.idle_timeout.count()) * NGTCP2_MILLISECONDS;
  // Paths change below QUIC, never through it.
  p.disable_active_migration = 1;
}

namespace {
// Fills the callback table. The cryptographic work goes to ngtcp2's own helpers, while events
// about the handshake, streams and connection ids go to static members of ConnectionImpl, which
// get the connection back through the user pointer.
ngtcp2_callbacks make_callbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    // The roles start differently: an acceptor derives the first keys from the dialler's Initial,
    // a dialler makes them itself and may be told to retry.
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = rand_cb;
  cb.handshake_completed = ConnectionImpl::on_handshake_completed;
  cb.handshake_confirmed = ConnectionImpl::on_handshake_confirmed;
  cb.recv_stream_data = ConnectionImpl::on_recv_stream_data;
  cb.acked_stream_data_offset = ConnectionImpl::on_acked_stream_data;
  cb.stream_open = ConnectionImpl::on_stream_open;
  cb.stream_close = ConnectionImpl::on_stream_close;
  cb.stream_reset = ConnectionImpl::on_stream_reset;
  cb.extend_max_stream_data = ConnectionImpl::on_extend_max_stream_data;
  cb.extend_max_local_streams_bidi = ConnectionImpl::on_extend_max_local_bidi;
  cb.get_new_connection_id = ConnectionImpl::on_new_cid;
  cb.remove_connection_id = ConnectionImpl::on_remove_cid;
  return cb;
}

// Declared here because both init functions store its address; the body follows them.
ngtcp2_conn* conn_of(ngtcp2_crypto_conn_ref* ref);
} // namespace

// Prepares a dialling connection; no packet leaves before the first write(). On failure it returns
// false with error filled in, and the caller has to forget the connection.
bool ConnectionImpl::init_client(const NodeId& expected, const std::string& alpn_wanted, std::string& error) {
  ngtcp2_cid dcid, scid;
  // The dialler invents the id its first packets are addressed to. It is random so that it cannot
  // be guessed, and its first bytes double as the connection's tag below.
  dcid.datalen = kCidLen;
  randombytes_buf(dcid.data, kCidLen);
  scid.datalen = kCidLen;
  randombytes_buf(scid.data, kCidLen);
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(settings, params);
  auto cb = make_callbacks(false);
  int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path_, NGTCP2_PROTO_VER_V1, &cb, &settings, &params,
                                  nullptr, this);
  if (rv != 0) {
    error = std::string("QUIC setup failed: ") + ngtcp2_strerror(rv);
    return false;
  }
  // Set before the TLS session is made, since the session receives &ref_ and the crypto helpers
  // find the ngtcp2 connection through it.
  ref_.get_conn = conn_of;
  ref_.user_data = this;
  tls_ = TlsSession::create(false, ep->identity_, {alpn_wanted}, &ref_, expected, error);
  if (!tls_) return false;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_->native());
  ngtcp2_conn_set_keep_alive_timeout(
      conn_, static_cast<ngtcp2_duration>(ep->cfg_.keep_alive.count()) * NGTCP2_MILLISECONDS);
  // The peer addresses its packets to our source id, so without this entry its answers would not
  // be found in by_cid_.
  auto key = cid_key(scid.data, scid.datalen);
  cids_.push_back(key);
  ep->add_cid(key, shared_from_this());
  // Both sides get the same tag without sending it: the dialler copies it from the id it chose,
  // the acceptor from the same id in the first packet.
  tag_.emplace();
  std::copy_n(dcid.data, kConnTagLen, tag_->begin());
  return true;
}

// Prepares an accepting connection from the header of the dialler's first packet, whose source id
// becomes the destination of our answers.
bool ConnectionImpl::init_server(const ngtcp2_pkt_hd& hd, std::string& error) {
  ngtcp2_cid scid;
  scid.datalen = kCidLen;
  randombytes_buf(scid.data, kCidLen);
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(settings, params);
  settings.token = hd.token;
  // QUIC has the acceptor repeat the id the dialler first used, and the dialler checks it during
  // the handshake.
  params.original_dcid = hd.dcid;
  auto cb = make_callbacks(true);
  int rv = ngtcp2_conn_server_new(&conn_, &hd.scid, &scid, &path_, hd.version, &cb, &settings, &params, nullptr,
                                  this);
  if (rv != 0) {
    error = std::string("QUIC setup failed: ") + ngtcp2_strerror(rv);
    return false;
  }
  ref_.get_conn = conn_of;
  ref_.user_data = this;
  tls_ = TlsSession::create(true, ep->identity_, ep->cfg_.alpns, &ref_, std::nullopt, error);
  if (!tls_) return false;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_->native());
  ngtcp2_conn_set_keep_alive_timeout(
      conn_, static_cast<ngtcp2_duration>(ep->cfg_.keep_alive.count()) * NGTCP2_MILLISECONDS);
  // Two ids lead here: our own, and the one the dialler made up, which it goes on using until it
  // has seen ours. Without the second, a repeated first packet would start another connection.
  for (const ngtcp2_cid* c : {static_cast<const ngtcp2_cid*>(&scid), &hd.dcid}) {
    auto key = cid_key(c->data, c->datalen);
    cids_.push_back(key);
    ep->add_cid(key, shared_from_this());
  }
  // A dialler whose id has another length gives no tag. The connection still works, but it does no
  // path checks and exchanges no candidate lists.
  if (hd.dcid.datalen == kConnTagLen) {
    tag_.emplace();
    std::copy_n(hd.dcid.data, kConnTagLen, tag_->begin());
  }
  return true;
}

namespace {
ngtcp2_conn* conn_of(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<ConnectionImpl*>(ref->user_data)->native();
}
} // namespace

// Feeds one datagram to QUIC. It sends no packets of its own accord for new data; the endpoint
// calls write() after the whole batch, so one packet can answer several.
void ConnectionImpl::on_datagram(const std::uint8_t* data, std::size_t len, const Source& from) {
  if (state == State::Closed) return;
  if (state == State::Closing) {
    // Repeat our close for a peer that has not seen it yet, on a path the
    // close already took: a packet resent from another address gets nothing.
    if (!close_packet_.empty()) {
      if (from.via_relay)
        ep->relay_send(*from.relay, from.node, close_packet_.data(), close_packet_.size());
      else if (std::find(close_route_.begin(), close_route_.end(), PathTarget{false, from.addr}) != close_route_.end())
        ep->send_to(from.addr, close_packet_.data(), close_packet_.size());
    }
    return;
  }
  // The acceptor's handshake flights (or its refusal) go back where the
  // first Initial came from; QUIC limits them to three times what arrived.
  if (server && state == State::Handshaking && !from.via_relay && paths_.handshake_addrs().empty())
    paths_.add_handshake_addr(from.addr);
  ngtcp2_pkt_info pi{};
  // Runs the callbacks inside this call, so streams may open, reads complete and the handshake
  // finish before it returns.
  int rv = ngtcp2_conn_read_pkt(conn_, &path_, &pi, data, len, now_ts());
  if (rv != 0) {
    handle_read_error(rv);
    return;
  }
  // A callback may have closed the connection, for instance when the peer's identity does not
  // match; nothing below may touch the paths then.
  if (state == State::Closing || state == State::Closed) return;
  // A packet that decrypted under this connection's keys can still have
  // been resent from a forged source address: a direct address that is
  // not validated yet only gets challenges.
  auto now = PathSet::Clock::now();
  if (from.via_relay) {
    // The peer is reachable through the relay its datagrams come through.
    if (paths_.relay() != from.relay) paths_.set_relay(from.relay, now);
    paths_.on_rx_relay(now);
  } else {
    // The answer is false while the address is not validated, and then challenges are sent at once
    // rather than at the next tick.
    if (!paths_.on_rx_direct(from.addr, len, now)) run_checks(now);
  }
  ngtcp2_conn_stat st;
  ngtcp2_conn_get_conn_stat(conn_, &st);
  {
    std::lock_guard lock(mu);
    // Nanoseconds to microseconds: 25,000,000 becomes 25,000. Written under the lock because
    // Connection::rtt() reads it from other threads.
    rtt = std::chrono::microseconds(st.smoothed_rtt / 1000);
  }
  publish_paths();
}

void ConnectionImpl::add_path_candidates(const EndpointAddr& addr) {
  for (const auto& d : addr.direct_addrs()) {
    // Addresses of a family the socket cannot reach, and those the path set does not take, are
    // left out; the rest may also carry the handshake.
    if (!ep->can_reach(unmapped(d)) || !paths_.add_direct_candidate(unmapped(d))) continue;
    paths_.add_handshake_addr(unmapped(d));
  }
  if (!ep->relays_enabled()) return;
  // The peer's home relay: ours when it names it, else the first it
  // names, which we then link to as well.
  std::optional<RelayUrl> relay;
  for (const auto& a : addr.addrs)
    if (a.relay() && (!relay || (ep->home_relay_ && *a.relay() == *ep->home_relay_))) relay = *a.relay();
  if (!relay) return;
  ep->use_relay(*relay);
  paths_.set_relay(relay, PathSet::Clock::now());
}

// Tells the peer our direct addresses, sealed for it and sent through the relay. It does nothing
// unless the peer is proven, a tag exists and this endpoint is online.
void ConnectionImpl::send_candidates() {
  if (state != State::Open || !peer || !tag_ || !ep->online_) return;
  auto addrs = ep->addr().direct_addrs();
  // An unchanged list is not repeated, so this can be called on each tick.
  if (addrs.empty() || addrs == candidates_last_sent_) return;
  // The counter rises with each sealed list; the receiver keeps the last one it opened and passes
  // it to open_candidates() with the next.
  auto m = seal_candidates(ep->cfg_.secret_key, *peer, *tag_, ++candidates_sent_, addrs);
  if (m.empty()) return;
  if (!paths_.relay()) return;
  ep->relay_send(*paths_.relay(), *peer, m.data(), m.size());
  // Recorded only after sending, so a list that could not go out is tried again later.
  candidates_last_sent_ = std::move(addrs);
}

// Handles a sealed address list from the peer. It returns true only if the list was opened and
// used.
bool ConnectionImpl::on_candidates(const std::uint8_t* data, std::size_t len) {
  if (state == State::Handshaking && len <= kMaxCandidatesMessage) {
    // The list can be opened only with the proven peer's key, so during the handshake it is kept
    // for handshake_done(). There is one slot, and a newer list replaces an older one.
    candidates_pending_.assign(data, data + len);
    return false;
  }
  if (state != State::Open || !peer || !tag_) return false;
  auto opened = open_candidates(ep->cfg_.secret_key, *peer, *tag_, candidates_seen_, data, len);
  if (!opened) return false;
  candidates_seen_ = opened->counter;
  for (const auto& c : opened->addrs) {
    auto a = unmapped(c);
    // Unreachable families, port 0 and the wildcard address cannot be sent to and are skipped.
    if (ep->can_reach(a) && a.port() != 0 && !a.address().is_unspecified()) paths_.add_direct_candidate(a);
  }
  // The peer challenges our candidates now; challenging back at once opens
  // both sides' NAT mappings.
  run_checks(PathSet::Clock::now());
  return true;
}

void ConnectionImpl::probe_schedule(PathSet::Clock::time_point now) {
  // A candidate list that changed while only the relay carries us (the
  // reflected address arrived, an interface came up) goes out again.
  if (!paths_.direct_open(now) && paths_.relay()) send_candidates();
  run_checks(now);
}

// Sends a challenge to each address whose check is due. It needs checks_, which exists only after
// the handshake and only with a tag.
void ConnectionImpl::run_checks(PathSet::Clock::time_point now) {
  if (state != State::Open || !checks_) return;
  for (const auto& to : paths_.due_checks(now)) {
    auto packet = checks_->challenge(to, now);
    if (!packet) break; // this second's allowance is spent
    ep->send_to(to, packet->data(), packet->size());
    // Noted only after sending, so addresses left out when the allowance ran out are not counted
    // as checked.
    paths_.checked(to, packet->size(), now);
  }
}

// Handles a path check datagram. It returns true only if the validator accepted it as a challenge
// or an answer.
bool ConnectionImpl::on_path_check(const std::uint8_t* data, std::size_t len, const udp::endpoint& from) {
  if (state == State::Handshaking) {
    // The keys do not exist yet, so the packet is copied with its sender and read by
    // handshake_done(). Length and count are limited, as nobody has been authenticated at this
    // point.
    if (len == kPathCheckLen && early_checks_.size() < kMaxEarlyChecks) {
      early_checks_.emplace_back(from, PathCheckPacket{});
      std::copy_n(data, kPathCheckLen, early_checks_.back().second.begin());
    }
    return false;
  }
  if (state != State::Open || !checks_) return false;
  auto now = PathSet::Clock::now();
  auto outcome = checks_->on_datagram(from, data, len, now);
  switch (outcome.kind) {
    case PathValidator::Outcome::Kind::Ignored: return false;
    case PathValidator::Outcome::Kind::Answer:
      // The answer goes where the challenge came from: the same size, and
      // at most once per challenge.
      ep->send_to(from, outcome.answer.data(), outcome.answer.size());
      if (!paths_.on_rx_direct(from, len, now, false)) run_checks(now);
      break;
    case PathValidator::Outcome::Kind::Validated:
      // A validated address can open a route, so packets held back for lack of one are sent now,
      // and a handshake that waited for a path may be handed out.
      paths_.on_validated(from, now);
      schedule_write();
      maybe_ready(now);
      break;
  }
  publish_paths();
  return true;
}

// Drops the relay route only if it is the one in use; news about another relay changes nothing.
void ConnectionImpl::relay_peer_gone(const RelayUrl& relay) {
  if (paths_.relay() != relay) return;
  paths_.set_relay(std::nullopt, PathSet::Clock::now());
  publish_paths();
}

bool ConnectionImpl::uses_relay(const RelayUrl& relay) const {
  return state != State::Closed && paths_.relay() == relay;
}

// Carries what changed in the path set to the outside: a snapshot for Connection::paths() and
// events for the subscribers. Call it after each change to paths_, or both stay behind.
void ConnectionImpl::publish_paths() {
  auto events = paths_.take_events();
  std::optional<std::chrono::microseconds> r;
  {
    // Held only for the shared fields; the events go out after it is released. An rtt of zero
    // means not measured yet and is left empty.
    std::lock_guard lock(mu);
    if (rtt.count() > 0) r = rtt;
    path_snapshot = paths_.snapshot(r);
  }
  if (events.empty()) return;
  for (auto& e : events) {
    if (e.kind == PathEvent::Kind::Closed) e.stats.rtt = r;
    for (auto& sub : subs_) {
      if (sub->ended) continue;
      // A full queue does not grow. Further events are only counted, and the subscriber is told
      // the number through a Lagged event.
      if (sub->queue.size() >= PathSubscription::kCapacity) {
        ++sub->missed;
        continue;
      }
      sub->queue.push_back(e);
    }
  }
  // The waiter is taken out of its slot before the call, because next_path_event() may store a
  // handler there again.
  for (auto& sub : subs_)
    if (sub->waiter) next_path_event(sub, std::move(*std::exchange(sub->waiter, std::nullopt)));
}

// On a connection that is already ending, the subscription is marked ended, so its first read
// yields an empty result instead of waiting.
void ConnectionImpl::subscribe(const std::shared_ptr<PathSubscription>& sub) {
  if (state == State::Closing || state == State::Closed) {
    sub->ended = true;
    return;
  }
  subs_.push_back(sub);
}

// Serves one reader in a fixed order: the count of missed events, then queued events, then the
// end. Events queued before the end are therefore still handed out after it.
void ConnectionImpl::next_path_event(const std::shared_ptr<PathSubscription>& sub,
                                     Handler<std::optional<PathEvent>> h) {
  if (sub->missed > 0) {
    // The address is only a filler; a Lagged event has its content in missed.
    PathEvent lag{PathEvent::Kind::Lagged, TransportAddr(udp::endpoint{})};
    lag.missed = std::exchange(sub->missed, 0);
    ep->complete(std::move(h), std::exception_ptr{}, std::optional<PathEvent>(lag));
  } else if (!sub->queue.empty()) {
    auto e = std::move(sub->queue.front());
    sub->queue.pop_front();
    ep->complete(std::move(h), std::exception_ptr{}, std::optional<PathEvent>(std::move(e)));
  } else if (sub->ended) {
    ep->complete(std::move(h), std::exception_ptr{}, std::optional<PathEvent>{});
  } else {
    sub->waiter = std::move(h);
  }
}

void ConnectionImpl::end_subscriptions() {
  for (auto& sub : subs_) {
    sub->ended = true;
    if (sub->waiter) next_path_event(sub, std::move(*std::exchange(sub->waiter, std::nullopt)));
  }
  subs_.clear();
}

// A tick once a second while the connection lives. Each run arms the next, and it stops when
// terminate() cancels the timer or the state has moved on.
void ConnectionImpl::arm_path_timer() {
  path_timer_.expires_after(std::chrono::seconds(1));
  path_timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec || self->state == State::Closing || self->state == State::Closed) return;
    auto now = PathSet::Clock::now();
    // The path set is brought up to date first, so that the checks, the snapshot and the routing
    // below see the present state.
    self->paths_.tick(now);
    self->probe_schedule(now);
    self->publish_paths();
    self->maybe_ready(now);
    // A path that opened or closed changes where waiting packets go.
    self->schedule_write();
    self->arm_path_timer();
  });
}

// Turns an ngtcp2 error into the end of the connection. Most errors send a close and report why; a
// close from the peer, a dropped connection and a retry request are treated apart.
void ConnectionImpl::handle_read_error(int rv) {
  if (rv == NGTCP2_ERR_DRAINING) {
    peer_closed();
    return;
  }
  // ngtcp2 asks for the connection to go silently, so no close is sent and there is no linger.
  if (rv == NGTCP2_ERR_DROP_CONN) {
    terminate({CloseReason::Kind::TransportError, 0, "connection dropped"}, {});
    return;
  }
  if (rv == NGTCP2_ERR_RETRY) return;
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  std::string text;
  PeerErrc kind = PeerErrc::handshake_failed;
  if (rv == NGTCP2_ERR_CRYPTO) {
    auto alert = ngtcp2_conn_get_tls_alert(conn_);
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, alert, nullptr, 0);
    // Both a refused identity and a missing common protocol arrive as a TLS failure. Our own check
    // is asked first, since it knows the exact reason.
    if (tls_ && !tls_->check().failure.empty()) {
      kind = PeerErrc::authentication_failed;
      text = "authentication failed: " + tls_->check().failure;
    } else if (alert == GNUTLS_A_NO_APPLICATION_PROTOCOL) {
      kind = PeerErrc::alpn_mismatch;
      text = "no common application protocol";
    } else {
      text = std::string("TLS handshake failed: ") + gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert));
    }
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    text = std::string("QUIC error: ") + ngtcp2_strerror(rv);
  }
  send_close(ccerr);
  // Before terminate(), which would otherwise give the waiting caller the general connection error
  // instead of this kind.
  if (state == State::Handshaking) fail_handshake(kind, text);
  // The connection lingers for three probe timeouts to repeat its close: 50,000,000 ns * 3 /
  // 1,000,000 = 150 ms.
  terminate({CloseReason::Kind::TransportError, ccerr.error_code, text},
            std::chrono::milliseconds(ngtcp2_conn_get_pto(conn_) * 3 / NGTCP2_MILLISECONDS));
}

// Builds the close packet, sends it and keeps it with its route, because on_datagram() repeats it
// for a peer that goes on sending.
void ConnectionImpl::send_close(const ngtcp2_connection_close_error& ccerr) {
  close_packet_.resize(2048);
  auto n = ngtcp2_conn_write_connection_close(conn_, nullptr, nullptr, close_packet_.data(), close_packet_.size(),
                                              &ccerr, now_ts());
  if (n > 0) {
    // Cut to the real length, since the repeats send the whole vector.
    close_packet_.resize(static_cast<std::size_t>(n));
    // The close may take the handshake's addresses when nothing else
    // reaches the peer (an acceptor still validating the dialler's address).
    auto now = PathSet::Clock::now();
    auto route = paths_.route(now, phase());
    if (route.to.empty()) route = paths_.route(now, PathSet::Phase::Unconfirmed);
    send_packet(close_packet_.data(), close_packet_.size(), route);
    close_route_ = std::move(route.to);
  } else {
    // An empty packet tells on_datagram() that there is nothing to repeat.
    close_packet_.clear();
  }
}

// The peer's close has arrived: its code and text are turned into our close reason. No close goes
// back from here.
void ConnectionImpl::peer_closed() {
  ngtcp2_connection_close_error ccerr;
  ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
  std::string reason(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
  CloseReason r;
  PeerErrc kind = PeerErrc::handshake_failed;
  if (ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
    r = {CloseReason::Kind::ApplicationClosed, ccerr.error_code, reason};
  } else {
    constexpr std::uint64_t kCryptoError = 0x100;
    // Codes 0x100 to 0x1ff carry a TLS alert in the low byte. 0x178 minus 0x100 is 120, the alert
    // for no common application protocol.
    if (reason.empty() && ccerr.error_code >= kCryptoError && ccerr.error_code < kCryptoError + 256) {
      auto alert = static_cast<gnutls_alert_description_t>(ccerr.error_code - kCryptoError);
      if (alert == GNUTLS_A_NO_APPLICATION_PROTOCOL) kind = PeerErrc::alpn_mismatch;
      const char* name = gnutls_alert_get_strname(alert);
      // GnuTLS returns null for an alert it does not know; then the number is shown. The temporary
      // string lives until the whole expression has been evaluated.
      reason = std::string("TLS alert from peer: ") + (name ? name : std::to_string(alert).c_str());
    }
    r = {CloseReason::Kind::TransportError, ccerr.error_code, reason.empty() ? "closed by peer" : reason};
  }
  if (state == State::Handshaking) fail_handshake(kind, "handshake refused: " + r.to_string());
  terminate(r, std::chrono::milliseconds(ngtcp2_conn_get_pto(conn_) * 3 / NGTCP2_MILLISECONDS));
}

// Keeps the error as well as reporting it, because an Incoming may be accepted only after its
// handshake has failed; Incoming::accept_impl() reads it then.
void ConnectionImpl::fail_handshake(PeerErrc kind, const std::string& text) {
  handshake_errc = kind;
  handshake_error = text;
  if (handshake_waiter) {
    ep->complete(std::move(*handshake_waiter), make_error(kind, text), Connection{});
    handshake_waiter.reset();
  }
}

// Closes from this side. A connection that is already closing keeps its first reason, so repeated
// calls and dropped handles do no harm.
void ConnectionImpl::close_local(std::uint64_t code, const std::string& reason, CloseReason::Kind kind) {
  if (state == State::Closing || state == State::Closed) return;
  {
    // Recorded before the close leaves, so anyone who hears of it from
    // the peer already sees it here.
    std::lock_guard lock(mu);
    close_reason = CloseReason{kind, code, reason};
  }
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  // At most 1024 bytes of the reason go into the packet, so that it fits; close_reason keeps the
  // full text.
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), std::min<std::size_t>(reason.size(), 1024));
  send_close(ccerr);
  if (state == State::Handshaking) fail_handshake(PeerErrc::connection_closed, "connection closed locally");
  // With the endpoint itself closing there is nothing to linger for, as its socket is closed right
  // after and could not repeat the packet.
  auto linger = kind == CloseReason::Kind::EndpointClosed
                    ? std::chrono::milliseconds(0)
                    : std::chrono::milliseconds(ngtcp2_conn_get_pto(conn_) * 3 / NGTCP2_MILLISECONDS);
  terminate({kind, code, reason}, linger);
}

// Takes mu itself, so a caller must have released it; terminate() ends its locked block before
// calling this.
std::exception_ptr ConnectionImpl::closed_error() const {
  std::lock_guard lock(mu);
  return make_error(PeerErrc::connection_closed,
                    "connection lost: " + (close_reason ? close_reason->to_string() : std::string("closed")));
}

// The one way into Closing. It stops the timers, fails everything that waits, and after the linger
// time lets the endpoint forget the connection. Only the first call has an effect.
void ConnectionImpl::terminate(CloseReason reason, std::chrono::milliseconds linger) {
  if (state == State::Closed || state == State::Closing) return;
  {
    std::lock_guard lock(mu);
    // close_local() may have recorded the reason already, and that one stays.
    if (!close_reason) close_reason = reason;
  }
  // Set before the handlers are failed, so calls they lead to find the connection closing and are
  // refused instead of queued.
  state = State::Closing;
  timer_.cancel();
  path_timer_.cancel();
  {
    std::lock_guard lock(mu);
    path_snapshot.clear();
  }
  fail_all(closed_error());
  end_subscriptions();
  auto self = shared_from_this();
  linger_timer_.expires_after(linger);
  // The callback owns the connection and so keeps it alive through the linger. Until forget()
  // runs, its ids stay in by_cid_ and late packets still reach on_datagram().
  linger_timer_.async_wait([self](boost::system::error_code) {
    self->state = State::Closed;
    self->ep->forget(self.get());
  });
}

// Completes each waiting handler with the same error and empties the queues, so no caller is left
// hanging.
void ConnectionImpl::fail_all(const std::exception_ptr& e) {
  if (handshake_waiter) {
    ep->complete(std::move(*handshake_waiter), e, Connection{});
    handshake_waiter.reset();
  }
  for (auto& h : accept_bi_waiters_) ep->complete(std::move(h), e, BiStream{});
  accept_bi_waiters_.clear();
  for (auto& h : open_bi_waiters_) ep->complete(std::move(h), e, BiStream{});
  open_bi_waiters_.clear();
  for (auto& [id, s] : streams_) {
    // The application may still hold halves of this stream. The flag makes their later writes
    // fail, while bytes already received can still be read with stream_read_some().
    s->closed = true;
    if (s->write_waiter) {
      ep->complete(std::move(*s->write_waiter), e);
      s->write_waiter.reset();
    }
    if (auto* r = std::get_if<StreamState::ReadSome>(&s->read_op)) ep->complete(std::move(r->h), e, std::size_t{0});
    if (auto* r = std::get_if<StreamState::ReadToEnd>(&s->read_op))
      ep->complete(std::move(r->h), e, std::vector<std::uint8_t>{});
    s->read_op = std::monostate{};
  }
  streams_.clear();
  incoming_streams_.clear();
  tx_queue_.clear();
}

// Tells the path set how far the handshake is. Open but unconfirmed is a stage of its own for a
// dialler, which learns of the confirmation later; an acceptor is confirmed as soon as it opens.
PathSet::Phase ConnectionImpl::phase() const {
  if (state == State::Handshaking) return PathSet::Phase::Handshake;
  return confirmed_ ? PathSet::Phase::Established : PathSet::Phase::Unconfirmed;
}

// Sends one packet to each target of the route, so the same packet can go out on several paths.
// The relay needs to know the peer's node id and is skipped without it.
void ConnectionImpl::send_packet(const std::uint8_t* data, std::size_t len, const PathSet::Route& route) {
  for (const auto& t : route.to) {
    if (t.via_relay) {
      if (peer && paths_.relay()) ep->relay_send(*paths_.relay(), *peer, data, len);
    } else {
      ep->send_to(t.udp, data, len);
    }
  }
}

// Collects any number of requests into one write() on a later strand turn.
void ConnectionImpl::schedule_write() {
  if (write_scheduled_ || state == State::Closing || state == State::Closed) return;
  write_scheduled_ = true;
  asio::post(ep->strand_, [self = shared_from_this()] {
    // Cleared before writing, so a request made during write() schedules another run and is not
    // lost.
    self->write_scheduled_ = false;
    self->write();
  });
}

// Puts a stream in line for sending. The flag keeps it there at most once, so code that takes an
// id off the queue must clear the flag, or the stream would never be queued again.
void ConnectionImpl::queue_tx(StreamState& s) {
  if (!s.in_tx_queue && s.has_tx_work()) {
    s.in_tx_queue = true;
    // The id is stored rather than a pointer, so write() simply skips a stream that has closed in
    // the meantime.
    tx_queue_.push_back(s.id);
  }
}

// Makes packets until there is nothing to send, ngtcp2 holds back, or the packet limit is reached.
// Streams take turns, and data from several can share a packet.
void ConnectionImpl::write() {
  if (state == State::Closing || state == State::Closed || !conn_) return;
  auto route = paths_.route(PathSet::Clock::now(), phase());
  if (route.to.empty()) {
    // Nowhere to send yet (a direct address awaits validation): make no
    // packets, which QUIC would count as lost.
    arm_timer(kNoRoutePoll);
    return;
  }
  auto ts = now_ts();
  std::array<std::uint8_t, 65536> buf;
  std::size_t max_size = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
  // ngtcp2's send quantum limits the burst. A quantum of 15,000 with packets of 1,500 bytes allows
  // 10 packets; the result is kept between 1 and 64.
  std::size_t max_pkts = std::clamp<std::size_t>(quantum / std::max<std::size_t>(max_size, 1), 1, kMaxPacketsPerWrite);
  std::size_t npkts = 0;
  for (;;) {
    std::shared_ptr<StreamState> s;
    // Finds the next stream with something to send and drops stale entries on the way. If the
    // route may not carry streams yet, s stays empty and only QUIC's own frames are sent.
    while (route.streams && !tx_queue_.empty()) {
      auto it = streams_.find(tx_queue_.front());
      if (it != streams_.end() && it->second->has_tx_work()) {
        s = it->second;
        break;
      }
      if (it != streams_.end()) it->second->in_tx_queue = false;
      tx_queue_.pop_front();
    }
    std::array<ngtcp2_vec, 16> vec;
    std::size_t nvec = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    // Stream id -1 without the MORE flag asks for a packet with no further stream data; this also
    // finishes one that earlier rounds have begun.
    std::int64_t sid = -1;
    std::uint64_t offered = 0;
    if (s) {
      sid = s->id;
      nvec = s->fill(vec.data(), vec.size());
      for (std::size_t i = 0; i < nvec; ++i) offered += vec[i].len;
      // MORE lets ngtcp2 keep a packet with free space open for the next stream.
      flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      // The FIN is offered only if these pieces reach the end of the data. With 1000 bytes sent,
      // 500 offered and tx_end 1500 it is; if more chunks are queued than fit in vec, it waits for
      // a later round.
      if (s->fin_requested && s->tx_sent + offered == s->tx_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    // Stays -1 when no stream data was taken. That differs from 0, which can mean that a FIN alone
    // went in.
    ngtcp2_ssize ndatalen = -1;
    auto nwrite = ngtcp2_conn_writev_stream(conn_, nullptr, nullptr, buf.data(), max_size, &ndatalen, flags, sid,
                                            vec.data(), nvec, ts);
    if (nwrite < 0) {
      if (nwrite == NGTCP2_ERR_STREAM_SHUT_WR && !s->reset_local && !s->stopped_by_peer) {
        // The peer asked us to stop sending; its code arrives with the close.
        s->stopped_by_peer = 0;
        if (s->write_waiter) {
          ep->complete(std::move(*s->write_waiter), make_error(PeerErrc::stream_stopped, "stopped by peer", 0));
          s->write_waiter.reset();
        }
      }
      // This stream cannot send now, but others may, so it leaves the queue and the loop goes on.
      // One that lacks credit comes back through on_extend_max_stream_data().
      if (nwrite == NGTCP2_ERR_STREAM_DATA_BLOCKED || nwrite == NGTCP2_ERR_STREAM_SHUT_WR ||
          nwrite == NGTCP2_ERR_STREAM_NOT_FOUND) {
        s->in_tx_queue = false;
        tx_queue_.pop_front();
        continue;
      }
      // Not a failure: the data is in a packet that is still open. The loop has to call ngtcp2
      // again to fill or finish it.
      if (nwrite == NGTCP2_ERR_WRITE_MORE) {
        s->advance(static_cast<std::uint64_t>(ndatalen));
        // ngtcp2 may take fewer bytes than offered, and then the FIN has not gone in either.
        if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(ndatalen) == offered) s->fin_sent = true;
        // Leaves the front and, if anything remains, joins the back, so that a long stream does
        // not shut out the others.
        tx_queue_.pop_front();
        s->in_tx_queue = false;
        queue_tx(*s);
        continue;
      }
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, static_cast<int>(nwrite), nullptr, 0);
      terminate({CloseReason::Kind::TransportError, ccerr.error_code,
                 std::string("QUIC error: ") + ngtcp2_strerror(static_cast<int>(nwrite))},
                {});
      return;
    }
    // A finished packet may also contain this stream's data, which is counted in the same way as
    // above.
    if (s && ndatalen >= 0) {
      s->advance(static_cast<std::uint64_t>(ndatalen));
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(ndatalen) == offered) s->fin_sent = true;
      tx_queue_.pop_front();
      s->in_tx_queue = false;
      queue_tx(*s);
    }
    // Nothing to send at present, or congestion control does not allow it.
    if (nwrite == 0) break;
    send_packet(buf.data(), static_cast<std::size_t>(nwrite), route);
    if (++npkts >= max_pkts) break;
  }
  // Tells ngtcp2 when this burst left, which it needs for pacing the next one.
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  arm_timer();
}

// Sets the timer for ngtcp2's next deadline, but not before at_least has passed. Call it after
// whatever may move that deadline.
void ConnectionImpl::arm_timer(std::chrono::nanoseconds at_least) {
  auto expiry = ngtcp2_conn_get_expiry(conn_);
  if (expiry == UINT64_MAX) return;
  auto now = now_ts();
  auto due = std::max<ngtcp2_tstamp>(expiry, now + static_cast<ngtcp2_tstamp>(at_least.count()));
  // Moving the timer costs a system call whenever it is the process's
  // earliest, so one that is due no later than needed stays: firing early
  // only finds nothing due and arms it again.
  if (timer_due_ && *timer_due_ <= due) return;
  timer_due_ = due;
  // The times are unsigned, so a deadline in the past is taken as zero rather than wrapping to a
  // huge wait.
  timer_.expires_after(std::chrono::nanoseconds(due > now ? due - now : 0));
  timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    // A timer that was moved or cancelled ends here. timer_due_ may already belong to its
    // successor and must not be cleared.
    if (ec) return;
    self->timer_due_.reset();
    self->on_timer();
  });
}

// Serves ngtcp2's deadlines; write() then sends what has become due, such as probes, resent data
// or delayed acknowledgements.
void ConnectionImpl::on_timer() {
  if (state == State::Closing || state == State::Closed) return;
  int rv = ngtcp2_conn_handle_expiry(conn_, now_ts());
  if (rv != 0) {
    // Idle expiry ends the connection silently: no close is sent and there is no linger.
    if (rv == NGTCP2_ERR_IDLE_CLOSE) {
      if (state == State::Handshaking) fail_handshake(PeerErrc::timed_out, "timed out");
      terminate({CloseReason::Kind::TimedOut, 0, "timed out"}, {});
    } else {
      handle_read_error(rv);
    }
    return;
  }
  write();
}

// Checks who the peer is and opens the connection. It runs inside ngtcp2_conn_read_pkt(), and the
// order counts: identity first, then the state, then the things kept during the handshake.
void ConnectionImpl::handshake_done() {
  auto& check = tls_->check();
  if (!check.learned) {
    // Cannot happen with a certificate required on both sides; refuse
    // rather than hand out an unauthenticated connection.
    close_local(0, "peer not authenticated", CloseReason::Kind::LocallyClosed);
    return;
  }
  {
    // Written under the lock because the public handle reads both from other threads.
    std::lock_guard lock(mu);
    remote_id = *check.learned;
    alpn = tls_->selected_alpn();
  }
  if (peer && *peer != *check.learned) {
    // A relayed attempt claimed one node id and proved another.
    close_local(0, "peer not authenticated", CloseReason::Kind::LocallyClosed);
    return;
  }
  peer = *check.learned;
  state = State::Open;
  auto now = PathSet::Clock::now();
  open_since_ = now;
  // QUIC confirms the acceptor's handshake as it completes.
  if (server) confirmed_ = true;
  // Direct addresses are checked with keys of the proven peer; checks that
  // arrived during the handshake are read now.
  if (tag_)
    if (auto keys = path_keys(ep->cfg_.secret_key, *peer)) checks_.emplace(*keys, *tag_);
  // Moved out before replaying. The state is Open and the keys are set by now, so on_path_check()
  // handles these packets instead of storing them again.
  auto early = std::move(early_checks_);
  early_checks_.clear();
  for (const auto& [from, packet] : early) on_path_check(packet.data(), packet.size(), from);
  run_checks(now);
  arm_path_timer();
  send_candidates();
  if (!candidates_pending_.empty()) {
    auto pending = std::move(candidates_pending_);
    candidates_pending_.clear();
    on_candidates(pending.data(), pending.size());
  }
  // After the replay above, since an early check may already have validated a path.
  maybe_ready(now);
  // Streams can arrive before the connection opens; they are handed out now.
  deliver_streams();
}

// Hands the connection to whoever waits for the handshake, once only. It is tried after the
// handshake, after each validated path and on each tick, and the tick is what makes the time limit
// work.
void ConnectionImpl::maybe_ready(PathSet::Clock::time_point now) {
  if (state != State::Open || ready_) return;
  // Handed out once a path carries it (a dialled direct address is
  // validated one round trip after the handshake), so its paths and type
  // are known; without one after the validation time limit, all the same.
  if (paths_.route(now, PathSet::Phase::Established).to.empty() && now - open_since_ < PathValidator::kTimeout)
    return;
  // Also read by Incoming::accept_impl(), which then completes at once if the accept call comes
  // later than this.
  ready_ = true;
  if (handshake_waiter) {
    ep->complete(std::move(*handshake_waiter), std::exception_ptr{}, make_handle());
    handshake_waiter.reset();
  }
}

int ConnectionImpl::on_handshake_confirmed(ngtcp2_conn*, void* user) {
  // From now on phase() reports Established, which changes how packets are routed.
  static_cast<ConnectionImpl*>(user)->confirmed_ = true;
  return 0;
}

// Handles in use at the same time share one token, and its drop callback closes the connection. If
// a token has expired, the next handle gets a new one.
Connection ConnectionImpl::make_handle() {
  Connection c;
  c.impl_ = shared_from_this();
  c.token_ = handle_token.lock();
  if (!c.token_) {
    auto t = std::make_shared<HandleToken>();
    // Held weakly: a strong pointer here would tie the connection's life to its own token.
    std::weak_ptr<ConnectionImpl> weak = shared_from_this();
    t->on_drop = [weak] {
      if (auto self = weak.lock())
        asio::post(self->ep->strand_, [self] { self->close_local(0, "", CloseReason::Kind::LocallyClosed); });
    };
    handle_token = t;
    c.token_ = t;
  }
  return c;
}

// The map entry owns the stream state, and ngtcp2 gets only a bare pointer for its callbacks. The
// entry must therefore not be removed while ngtcp2 can still call back for the stream.
std::shared_ptr<StreamState> ConnectionImpl::new_stream(std::int64_t id) {
  auto s = std::make_shared<StreamState>();
  s->id = id;
  streams_[id] = s;
  ngtcp2_conn_set_stream_user_data(conn_, id, s.get());
  return s;
}

// Each half owns the connection and the stream state, so an application may hold one after the
// stream has closed. The drop callbacks post to the strand, since a half may be dropped on any
// thread.
BiStream ConnectionImpl::make_bi(const std::shared_ptr<StreamState>& s) {
  BiStream bi;
  auto self = shared_from_this();
  auto send = std::make_shared<StreamHalf>();
  send->conn = self;
  send->stream = s;
  send->on_drop = [self, s] { asio::post(self->ep->strand_, [self, s] { self->send_half_dropped(s); }); };
  auto recv = std::make_shared<StreamHalf>();
  recv->conn = self;
  recv->stream = s;
  recv->on_drop = [self, s] { asio::post(self->ep->strand_, [self, s] { self->recv_half_dropped(s); }); };
  bi.send.half_ = send;
  bi.recv.half_ = recv;
  return bi;
}

// Matches queued streams with queued accept calls in order of arrival; whichever side is short
// waits.
void ConnectionImpl::deliver_streams() {
  if (state != State::Open) return;
  while (!incoming_streams_.empty() && !accept_bi_waiters_.empty()) {
    auto s = incoming_streams_.front();
    incoming_streams_.pop_front();
    auto h = std::move(accept_bi_waiters_.front());
    accept_bi_waiters_.pop_front();
    ep->complete(std::move(h), std::exception_ptr{}, make_bi(s));
  }
}

void ConnectionImpl::open_bi(Handler<BiStream> h) {
  if (state == State::Closing || state == State::Closed) {
    ep->complete(std::move(h), closed_error(), BiStream{});
    return;
  }
  // Callers already waiting for stream credit go first.
  if (!open_bi_waiters_.empty()) {
    open_bi_waiters_.push_back(std::move(h));
    return;
  }
  std::int64_t id;
  int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
  // No credit left: the call waits for the peer to allow more streams, which
  // on_extend_max_local_bidi() picks up.
  if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) {
    open_bi_waiters_.push_back(std::move(h));
    return;
  }
  if (rv != 0) {
    ep->complete(std::move(h), make_error(PeerErrc::connection_closed, ngtcp2_strerror(rv)), BiStream{});
    return;
  }
  ep->complete(std::move(h), std::exception_ptr{}, make_bi(new_stream(id)));
}

void ConnectionImpl::accept_bi(Handler<BiStream> h) {
  if (state == State::Closing || state == State::Closed) {
    ep->complete(std::move(h), closed_error(), BiStream{});
    return;
  }
  // Always queued first, even if a stream is ready, so that calls are served in the order they
  // came.
  accept_bi_waiters_.push_back(std::move(h));
  deliver_streams();
}

void ConnectionImpl::stream_write(const std::shared_ptr<StreamState>& s, std::vector<std::uint8_t> data,
                                  VoidHandler h) {
  // The peer's stop is reported ahead of a closed connection, because it names the code the peer
  // gave.
  if (s->stopped_by_peer) {
    ep->complete(std::move(h), make_error(PeerErrc::stream_stopped, "stopped by peer with code " +
                                                                        std::to_string(*s->stopped_by_peer),
                                          *s->stopped_by_peer));
    return;
  }
  if (state == State::Closing || state == State::Closed) {
    ep->complete(std::move(h), closed_error());
    return;
  }
  if (s->fin_requested || s->reset_local || s->closed) {
    ep->complete(std::move(h), make_error(PeerErrc::finished, "stream already finished"));
    return;
  }
  if (s->write_waiter) {
    ep->complete(std::move(h), make_error(PeerErrc::finished, "a write is already in progress"));
    return;
  }
  // Completes without touching the queue, so an empty write sends nothing.
  if (data.empty()) {
    ep->complete(std::move(h), std::exception_ptr{});
    return;
  }
  s->tx_end += data.size();
  s->tx.push_back(std::move(data));
  queue_tx(*s);
  // The bytes are accepted either way; above the limit the handler is only held until the peer has
  // acknowledged enough, which slows a fast writer to the speed of the connection.
  if (s->buffered() >= kSendBufferHigh) {
    s->write_waiter = std::move(h);
    schedule_write();
    return;
  }
  // The caller mostly finishes the stream or writes again as soon as this
  // completes. Sending once its handler has returned puts the data and the
  // FIN (or both writes) in one packet, where sending first would split
  // them and make the peer acknowledge two packets at once.
  ep->complete_then(std::move(h), [self = shared_from_this()] { asio::post(self->ep->strand_, [self] { self->write(); }); },
                    std::exception_ptr{});
}

void ConnectionImpl::stream_finish(const std::shared_ptr<StreamState>& s) {
  // Safe to call again: the application may finish explicitly and then drop the half, which also
  // comes here.
  if (s->closed || s->fin_requested || s->reset_local) return;
  s->fin_requested = true;
  queue_tx(*s);
  // The end of a request or answer: it leaves now, with whatever of the
  // stream's data has not left yet, rather than after another strand turn.
  write();
}

void ConnectionImpl::stream_reset(const std::shared_ptr<StreamState>& s, std::uint64_t code) {
  // Too late once the FIN is out, and pointless after a first reset.
  if (s->closed || s->reset_local || s->fin_sent) return;
  s->reset_local = true;
  if (conn_ && state == State::Open) ngtcp2_conn_shutdown_stream_write(conn_, s->id, code);
  schedule_write();
}

// Ends reading and throws away what was not read. Nothing happens once the FIN has arrived, as the
// peer then has nothing left to stop.
void ConnectionImpl::stream_stop(StreamState& s, std::uint64_t code) {
  if (s.closed || s.rx_stopped || s.rx_fin) return;
  s.rx_stopped = true;
  // With 5000 bytes buffered and rx_pos at 2000, 3000 bytes go back to the connection window.
  // Their room would otherwise be lost to the other streams.
  std::size_t unread = s.rx.size() - s.rx_pos;
  s.rx.clear();
  s.rx_pos = 0;
  if (conn_ && state == State::Open) {
    ngtcp2_conn_shutdown_stream_read(conn_, s.id, code);
    if (unread) ngtcp2_conn_extend_max_offset(conn_, unread);
  }
  schedule_write();
}

void ConnectionImpl::send_half_dropped(const std::shared_ptr<StreamState>& s) {
  // A send half dropped without an explicit end finishes the stream.
  stream_finish(s);
}

void ConnectionImpl::recv_half_dropped(const std::shared_ptr<StreamState>& s) { stream_stop(*s, 0); }

// Returns window space for bytes the application has taken, not for bytes that merely arrived, so
// a slow reader holds the peer back. The scheduled write carries the new limits out.
void ConnectionImpl::consumed(StreamState& s, std::size_t n) {
  if (n == 0 || !conn_ || state != State::Open) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, s.id, n);
  ngtcp2_conn_extend_max_offset(conn_, n);
  schedule_write();
}

// Completes the pending read if the stream has something for it. Data is looked at before a reset,
// and a reset before the end.
void ConnectionImpl::deliver_rx(StreamState& s) {
  if (auto* r = std::get_if<StreamState::ReadSome>(&s.read_op)) {
    std::size_t avail = s.rx.size() - s.rx_pos;
    if (avail > 0) {
      std::size_t n = std::min(avail, r->buf.size());
      std::memcpy(r->buf.data(), s.rx.data() + s.rx_pos, n);
      s.rx_pos += n;
      if (s.rx_pos == s.rx.size()) {
        s.rx.clear();
        s.rx_pos = 0;
      } else if (s.rx_pos > (1u << 20) && s.rx_pos * 2 > s.rx.size()) {
        s.rx.erase(s.rx.begin(), s.rx.begin() + static_cast<std::ptrdiff_t>(s.rx_pos));
        s.rx_pos = 0;
      }
      // First take the handler, then free the slot, then complete: the handler's next read needs
      // the slot empty.
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      consumed(s, n);
      ep->complete(std::move(h), std::exception_ptr{}, n);
    } else if (s.rx_reset) {
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      ep->complete(std::move(h), make_error(PeerErrc::stream_reset, "reset by peer with code " + std::to_string(*s.rx_reset), *s.rx_reset),
                   std::size_t{0});
    } else if (s.rx_fin) {
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      ep->complete(std::move(h), std::exception_ptr{}, std::size_t{0});
    }
  } else if (auto* r = std::get_if<StreamState::ReadToEnd>(&s.read_op)) {
    std::size_t avail = s.rx.size() - s.rx_pos;
    if (avail > 0) {
      // Moves what arrived into the result and returns its credit right away, so the total may
      // exceed the stream window.
      r->data.insert(r->data.end(), s.rx.begin() + static_cast<std::ptrdiff_t>(s.rx_pos), s.rx.end());
      s.rx.clear();
      s.rx_pos = 0;
      consumed(s, avail);
    }
    // The buffer may go over the limit by what the last delivery held; the caller then gets the
    // error and none of the data.
    if (r->data.size() > r->limit) {
      auto h = std::move(r->h);
      auto limit = r->limit;
      s.read_op = std::monostate{};
      stream_stop(s, 0);
      ep->complete(std::move(h), make_error(PeerErrc::too_long, "stream longer than " + std::to_string(limit) + " bytes"),
                   std::vector<std::uint8_t>{});
    } else if (s.rx_reset) {
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      ep->complete(std::move(h), make_error(PeerErrc::stream_reset, "reset by peer with code " + std::to_string(*s.rx_reset), *s.rx_reset),
                   std::vector<std::uint8_t>{});
    } else if (s.rx_fin) {
      auto h = std::move(r->h);
      auto data = std::move(r->data);
      s.read_op = std::monostate{};
      ep->complete(std::move(h), std::exception_ptr{}, std::move(data));
    }
  }
}

void ConnectionImpl::stream_read_some(const std::shared_ptr<StreamState>& s, asio::mutable_buffer b,
                                      Handler<std::size_t> h) {
  if (!std::holds_alternative<std::monostate>(s->read_op)) {
    ep->complete(std::move(h), make_error(PeerErrc::finished, "a read is already in progress"), std::size_t{0});
    return;
  }
  if (s->rx_stopped) {
    ep->complete(std::move(h), make_error(PeerErrc::finished, "stream stopped"), std::size_t{0});
    return;
  }
  // A read that can be answered from what is already here succeeds even on a closed connection.
  bool done = s->rx_fin || s->rx_reset || s->rx_pos < s->rx.size();
  if (!done && (s->closed || state == State::Closing || state == State::Closed)) {
    ep->complete(std::move(h), closed_error(), std::size_t{0});
    return;
  }
  s->read_op = StreamState::ReadSome{b, std::move(h)};
  deliver_rx(*s);
}

void ConnectionImpl::stream_read_to_end(const std::shared_ptr<StreamState>& s, std::size_t limit,
                                        Handler<std::vector<std::uint8_t>> h) {
  if (!std::holds_alternative<std::monostate>(s->read_op)) {
    ep->complete(std::move(h), make_error(PeerErrc::finished, "a read is already in progress"),
                 std::vector<std::uint8_t>{});
    return;
  }
  if (s->rx_stopped) {
    ep->complete(std::move(h), make_error(PeerErrc::finished, "stream stopped"), std::vector<std::uint8_t>{});
    return;
  }
  // Buffered data without an end does not help here, as the rest of the stream can no longer
  // arrive.
  if (!(s->rx_fin || s->rx_reset) && (s->closed || state == State::Closing || state == State::Closed)) {
    ep->complete(std::move(h), closed_error(), std::vector<std::uint8_t>{});
    return;
  }
  s->read_op = StreamState::ReadToEnd{limit, {}, std::move(h)};
  deliver_rx(*s);
}

// ngtcp2 callbacks -------------------------------------------------------

int ConnectionImpl::on_handshake_completed(ngtcp2_conn*, void* user) {
  static_cast<ConnectionImpl*>(user)->handshake_done();
  return 0;
}

int ConnectionImpl::on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t, std::uint64_t,
                                        const std::uint8_t* data, std::size_t len, void* user, void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto* s = static_cast<StreamState*>(stream_user);
  // No state is attached to the stream, so there is nowhere to put the data.
  if (!s) return 0;
  if (s->rx_stopped) {
    // Nobody will read these bytes, so only the connection window gets them back.
    if (len) ngtcp2_conn_extend_max_offset(self->conn_, len);
    return 0;
  }
  if (len) s->rx.insert(s->rx.end(), data, data + len);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->rx_fin = true;
  self->deliver_rx(*s);
  return 0;
}

int ConnectionImpl::on_acked_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t offset, std::uint64_t len,
                                         void* user, void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto* s = static_cast<StreamState*>(stream_user);
  if (!s) return 0;
  s->acked(offset + len);
  // Wakes the held-back writer once the buffer is below the limit. acked() has to run first, as it
  // is what lowers the amount.
  if (s->write_waiter && s->buffered() < kSendBufferHigh) {
    self->ep->complete(std::move(*s->write_waiter), std::exception_ptr{});
    s->write_waiter.reset();
  }
  return 0;
}

int ConnectionImpl::on_stream_open(ngtcp2_conn*, std::int64_t id, void* user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  if (ngtcp2_conn_is_local_stream(self->conn_, id)) return 0;
  if ((id & 0x2) != 0) return 0; // unidirectional: not offered (limit 0)
  // Ids of one kind are four apart, so 0, 4 and 8 are streams one to three. The highest count seen
  // is what return_stream_credit() compares with the allowance.
  self->remote_bidi_opened_ = std::max<std::uint64_t>(self->remote_bidi_opened_, (static_cast<std::uint64_t>(id) >> 2) + 1);
  self->return_stream_credit();
  // Queued first and delivered afterwards, so the stream takes its place behind older ones.
  self->incoming_streams_.push_back(self->new_stream(id));
  self->deliver_streams();
  return 0;
}

int ConnectionImpl::on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code,
                                    void* user, void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto it = self->streams_.find(id);
  if (it == self->streams_.end()) return 0;
  // A second owner, as erasing the map entry could otherwise free the state in use below.
  auto s = it->second;
  self->streams_.erase(it);
  s->closed = true;
  (void)stream_user;
  bool with_code = flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET;
  // QUIC reports a peer's STOP_SENDING only through the close it causes.
  if (!s->fin_sent && !s->reset_local && !s->stopped_by_peer) s->stopped_by_peer = with_code ? code : 0;
  // A stream closed without a FIN counts as reset, with the given code or 0, so that each pending
  // read gets an answer.
  if (!s->rx_fin && !s->rx_reset && with_code) s->rx_reset = code;
  if (!s->rx_fin && !s->rx_reset) s->rx_reset = 0;
  self->deliver_rx(*s);
  if (s->write_waiter) {
    self->ep->complete(std::move(*s->write_waiter),
                       s->stopped_by_peer ? make_error(PeerErrc::stream_stopped, "stopped by peer with code " +
                                                                                      std::to_string(*s->stopped_by_peer),
                                                       *s->stopped_by_peer)
                                          : std::exception_ptr{});
    s->write_waiter.reset();
  }
  // Our own streams draw on the peer's limit and earn no credit here.
  if (!ngtcp2_conn_is_local_stream(self->conn_, id)) {
    ++self->stream_credit_pending_;
    self->return_stream_credit();
  }
  return 0;
}

void ConnectionImpl::return_stream_credit() {
  // Each return is a MAX_STREAMS frame the peer must acknowledge; one per
  // closed stream doubles the packets of a request. Credit goes back in
  // steps, and at once while the peer is running short, so a peer that
  // keeps many streams open is never held up by credit kept back.
  std::uint64_t left = streams_allowed_ - std::min(streams_allowed_, remote_bidi_opened_);
  if (stream_credit_pending_ == 0 || (stream_credit_pending_ < kStreamCreditStep && left >= kStreamCreditLow)) return;
  ngtcp2_conn_extend_max_streams_bidi(conn_, stream_credit_pending_);
  // Kept equal to the total granted so far: 256 at first, 272 after one step of 16.
  streams_allowed_ += stream_credit_pending_;
  stream_credit_pending_ = 0;
}

int ConnectionImpl::on_stream_reset(ngtcp2_conn*, std::int64_t, std::uint64_t, std::uint64_t code, void* user,
                                    void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto* s = static_cast<StreamState*>(stream_user);
  if (!s) return 0;
  // Once the FIN is in, the stream has its end and a later reset does not replace it.
  if (!s->rx_fin) s->rx_reset = code;
  self->deliver_rx(*s);
  return 0;
}

int ConnectionImpl::on_extend_max_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t, void* user,
                                              void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  // A stream that ran out of window has left the send queue, so new window must put it back or its
  // data would stay unsent.
  if (auto* s = static_cast<StreamState*>(stream_user)) self->queue_tx(*s);
  return 0;
}

int ConnectionImpl::on_extend_max_local_bidi(ngtcp2_conn*, std::uint64_t, void* user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  while (!self->open_bi_waiters_.empty()) {
    std::int64_t id;
    // Stops at the first failure and leaves the remaining callers in their order for the next
    // extension.
    if (ngtcp2_conn_open_bidi_stream(self->conn_, &id, nullptr) != 0) break;
    auto h = std::move(self->open_bi_waiters_.front());
    self->open_bi_waiters_.pop_front();
    self->ep->complete(std::move(h), std::exception_ptr{}, self->make_bi(self->new_stream(id)));
  }
  return 0;
}

// Supplies ngtcp2 with a further id for this connection and its reset token. The id is registered
// at once, because the peer may start using it without notice.
int ConnectionImpl::on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void* user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  cid->datalen = len;
  randombytes_buf(cid->data, len);
  randombytes_buf(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  auto key = cid_key(cid->data, len);
  self->cids_.push_back(key);
  self->ep->add_cid(key, self->shared_from_this());
  return 0;
}

// The id is out of use. Both the endpoint's table and our own list drop it.
int ConnectionImpl::on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto key = cid_key(cid->data, cid->datalen);
  self->ep->remove_cid(key);
  std::erase(self->cids_, key);
  return 0;
}

// --------------------------------------------------------------- endpoint

EndpointImpl::EndpointImpl(asio::any_io_executor ex, EndpointConfig cfg)
    : base_ex_(ex), strand_(asio::make_strand(ex)), cfg_(std::move(cfg)), identity_(cfg_.secret_key),
      id_(cfg_.secret_key.public_key()), socket_(strand_), rxbuf_(65536) {
  // Default copies the process-wide list as it is at this moment; later changes to that list do
  // not reach this endpoint.
  switch (cfg_.relay_mode.kind) {
    case RelayMode::Kind::Disabled: break;
    case RelayMode::Kind::Default: relay_list_ = RelayMode::default_relays(); break;
    case RelayMode::Kind::Custom: relay_list_ = cfg_.relay_mode.relays; break;
  }
  // A relay listed twice is one relay.
  std::vector<RelayUrl> unique;
  // Keeps the first of equal entries, so the configured order is preserved.
  for (auto& u : relay_list_)
    if (std::find(unique.begin(), unique.end(), u) == unique.end()) unique.push_back(u);
  relay_list_ = std::move(unique);
}

EndpointImpl::~EndpointImpl() {
  if (ifq_fd_ >= 0) ::close(ifq_fd_);
  if (if6_fd_ >= 0) ::close(if6_fd_);
}

// Posted to the strand by bind() once a shared pointer owns the endpoint, since receive() needs
// shared_from_this().
void EndpointImpl::start() {
  receive();
  if (!relay_list_.empty()) asio::co_spawn(strand_, relay_start(), asio::detached);
}

// Waits for the socket to become readable instead of reading one datagram, so drain() can take a
// whole batch per wake-up. The chain ends when the endpoint closes.
void EndpointImpl::receive() {
  socket_.async_wait(udp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
    if (ec || self->closed_) return;
    self->drain();
    self->receive();
  });
}

void EndpointImpl::drain() {
  // The limit of 256 lets other work on the strand have its turn. What is left keeps the socket
  // readable, so the next wait returns at once.
  for (int i = 0; i < 256; ++i) {
    udp::endpoint from;
    boost::system::error_code ec;
    std::size_t n = socket_.receive_from(asio::buffer(rxbuf_), from, 0, ec);
    // The socket does not block, so an empty one ends the loop here.
    if (ec) break;
    // One form per address: IPv4 peers of the dual-stack socket as IPv4.
    from = unmapped(from);
    // Path checks share the socket with QUIC and must be sorted out before QUIC sees them.
    if (relay::is_path_datagram(rxbuf_.data(), n)) {
      on_path_datagram(rxbuf_.data(), n, from);
      continue;
    }
    on_datagram(rxbuf_.data(), n, Source{false, from, {}});
  }
  // Each connection that received something writes once for the whole batch. The set is moved out
  // first, so entries added during the writes are kept for later.
  auto dirty = std::move(dirty_);
  dirty_.clear();
  for (auto& c : dirty) c->write();
}

void EndpointImpl::on_datagram(const std::uint8_t* data, std::size_t len, const Source& from) {
  if (len == 0) return;
  std::string key;
  // The top bit marks a long header, which states the length of its id. Short headers do not, so
  // there our own fixed length is used.
  if (data[0] & 0x80) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, kCidLen) != 0) return;
    key = cid_key(vc.dcid, vc.dcidlen);
  } else {
    // One header byte and 16 bytes of id: anything under 17 bytes cannot be for us.
    if (len < 1 + kCidLen) return;
    key = cid_key(data + 1, kCidLen);
  }
  auto it = by_cid_.find(key);
  if (it != by_cid_.end()) {
    // A copy, because handling the packet may add or remove ids and so invalidate the iterator.
    auto c = it->second;
    c->on_datagram(data, len, from);
    dirty_.insert(c);
    return;
  }
  // Only a long header can open a connection; a short one with an unknown id is dropped.
  if (data[0] & 0x80) accept_initial(data, len, from);
}

// Starts a connection for a first packet, unless the endpoint is closed or offers no protocols and
// so only dials. Each refusal here is silent.
void EndpointImpl::accept_initial(const std::uint8_t* data, std::size_t len, const Source& from) {
  if (closed_ || cfg_.alpns.empty()) return;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, data, len) != 0) return;
  if (incoming_.size() >= kMaxPendingIncoming) return;
  auto c = std::make_shared<ConnectionImpl>(shared_from_this(), true);
  {
    std::lock_guard lock(c->mu);
    c->origin = from.via_relay ? "relay:" + from.node.to_string() : socket_addr_text(from.addr);
  }
  // Only a claim by now, needed to answer through the relay; handshake_done() compares it with the
  // identity the peer proves.
  if (from.via_relay) c->peer = from.node;
  std::string error;
  if (!c->init_server(hd, error)) {
    forget(c.get());
    return;
  }
  conns_.insert(c);
  incoming_.push_back(c);
  // The packet that caused all this still has to be read by the new connection.
  c->on_datagram(data, len, from);
  dirty_.insert(c);
  deliver_incoming();
}

// Hands out connections whose handshake may still be running; Incoming::accept_impl() is what
// waits for it.
void EndpointImpl::deliver_incoming() {
  while (!incoming_.empty() && !accept_waiters_.empty()) {
    auto c = incoming_.front();
    incoming_.pop_front();
    // A connection may have failed while queued. It is skipped, and the accept call stays for the
    // next one.
    if (c->state == ConnectionImpl::State::Closing || c->state == ConnectionImpl::State::Closed) continue;
    Incoming in;
    in.impl_ = c;
    // The Incoming shares the handle token, so dropping it unaccepted closes the connection.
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

// Dials a node: gathers its addresses, sets up QUIC and sends the first packet. Failures before
// that go straight to the handler.
void EndpointImpl::connect(EndpointAddr addr, std::string alpn, Handler<Connection> h) {
  if (closed_) {
    complete(std::move(h), make_error(PeerErrc::endpoint_closed, "endpoint closed"), Connection{});
    return;
  }
  if (addr.id == id_) {
    complete(std::move(h), make_error(PeerErrc::no_address, "cannot dial this endpoint's own node id"), Connection{});
    return;
  }
  // Addresses from the lookup are added to those the caller gave and replace none of them.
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
  // Stored before the first write, which can already fail and would then have no one to tell.
  c->handshake_waiter = std::move(h);
  c->write();
}

// Closes all connections, then fails the waiting calls, then shuts the relays and the socket. A
// second call only completes its handler.
void EndpointImpl::close(VoidHandler h) {
  if (!closed_) {
    closed_ = true;
    // A copy, so that changes to conns_ during the loop cannot disturb it.
    auto conns = conns_;
    // Must come before the relays stop and the socket closes, as each connection still sends its
    // close packet.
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
  // While close() runs the flag is set but the socket still open, and the close packets must get
  // through.
  if (closed_ && !socket_.is_open()) return;
  boost::system::error_code ec;
  // A socket bound to IPv6 takes IPv4 destinations only in their mapped form. This undoes the
  // unmapping that drain() did.
  if (to.address().is_v4() && local_.address().is_v6())
    socket_.send_to(asio::buffer(data, len),
                    udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()), to.port()), 0,
                    ec);
  else
    socket_.send_to(asio::buffer(data, len), to, 0, ec);
  // A full socket buffer drops the datagram; QUIC's loss recovery resends.
}

// Drops the endpoint's references to a connection. The caller must hold one of its own if it goes
// on using the object.
void EndpointImpl::forget(ConnectionImpl* c) {
  // A connection has several ids, so the whole table is searched and not just one key removed.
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
  // After the removal, so that a relay only this connection used is no longer counted as needed.
  release_relays();
}

// Where others can reach this endpoint right now. The home relay is included only while online.
EndpointAddr EndpointImpl::addr() const {
  EndpointAddr out{id_, {}};
  if (auto home = home_relay(); home && online_) out.addrs.insert(*home);
  {
    // Public callers come from any thread, so the reflected address is read under its own lock.
    std::lock_guard lock(addr_mu_);
    if (reflected_) out.addrs.insert(*reflected_);
  }
  // Bound to one address, so the interfaces do not matter; bound to the wildcard, each interface
  // address is given with the socket's port.
  if (!local_.address().is_unspecified()) {
    out.addrs.insert(unmapped(local_));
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
  // The loopback address serves only to ask whether the socket can use this family at all.
  if (can_reach(udp::endpoint(asio::ip::address_v6::loopback(), 0))) out = interface_addrs_v6();
  if (ifq_fd_ < 0 || !can_reach(udp::endpoint(asio::ip::address_v4::loopback(), 0))) return out;
  std::array<ifreq, 64> reqs{};
  ifconf conf{};
  conf.ifc_len = static_cast<int>(sizeof reqs);
  conf.ifc_req = reqs.data();
  if (ioctl(ifq_fd_, SIOCGIFCONF, &conf) != 0) return out;
  // The kernel writes back how many bytes it filled, which gives the number of entries; more than
  // 64 are not seen.
  std::size_t n = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
  for (std::size_t i = 0; i < n && i < reqs.size(); ++i) {
    if (reqs[i].ifr_addr.sa_family != AF_INET) continue;
    auto* sin = reinterpret_cast<sockaddr_in*>(&reqs[i].ifr_addr);
    asio::ip::address_v4 a(ntohl(sin->sin_addr.s_addr));
    // A separate request, because the flags share storage with the address and would overwrite it.
    ifreq flags{};
    std::memcpy(flags.ifr_name, reqs[i].ifr_name, IFNAMSIZ);
    if (ioctl(ifq_fd_, SIOCGIFFLAGS, &flags) != 0) continue;
    // Interfaces that are down and the loopback interface are no use to a peer.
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
    // The last line may lack its newline, and is then read up to the end of the text.
    if (end == std::string::npos) end = text.size();
    char hex[33] = {};
    unsigned index = 0, prefix = 0, scope = 0, flags = 0;
    char name[32] = {};
    // The widths in the format leave room for the closing zero in both arrays. Addresses still
    // being checked for duplicates, or that failed that check, are left out.
    if (std::sscanf(text.c_str() + pos, "%32s %x %x %x %x %31s", hex, &index, &prefix, &scope, &flags, name) == 6 &&
        std::strlen(hex) == 32 && scope == kScopeGlobal && !(flags & (kTentative | kDadFailed))) {
      asio::ip::address_v6::bytes_type b;
      // Two hex digits make one byte: "fe" becomes 254, and 32 digits give the 16 bytes.
      for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
      out.push_back(asio::ip::address_v6(b));
    }
    pos = end + 1;
  }
  return out;
}

// An IPv4 socket reaches only IPv4. An IPv6 socket reaches IPv6, and IPv4 too if the dual-stack
// option was accepted.
bool EndpointImpl::can_reach(const udp::endpoint& to) const {
  if (local_.address().is_v4()) return to.address().is_v4();
  return dual_stack_ || !to.address().is_v4();
}

} // namespace detail

// ------------------------------------------------------------ public API

std::string CloseReason::to_string() const {
  switch (kind) {
    case Kind::ApplicationClosed:
      return "closed by peer: " + reason + " (code " + std::to_string(code) + ")";
    case Kind::LocallyClosed: return "closed locally: " + reason + " (code " + std::to_string(code) + ")";
    case Kind::TransportError: return "connection error: " + reason;
    case Kind::TimedOut: return "timed out";
    case Kind::EndpointClosed: return "endpoint closed";
  }
  return {};
}

// One changeable list for the process, empty until the application fills it. It has to be filled
// before an endpoint is bound, because the endpoint takes a copy.
std::vector<RelayUrl>& RelayMode::default_relays() {
  static std::vector<RelayUrl> relays;
  return relays;
}

// Opens the socket on the calling thread, so errors are thrown here, and starts the work on the
// strand afterwards.
Endpoint Endpoint::bind(asio::any_io_executor executor, EndpointConfig config) {
  // Unset: the IPv6 wildcard with IPv4 on the same socket, or the IPv4
  // wildcard where the system has no IPv6.
  bool chosen = config.bind_addr.has_value();
  auto bind_addr = config.bind_addr.value_or(udp::endpoint(asio::ip::address_v6::any(), 0));
  auto impl = std::make_shared<EndpointImpl>(executor, std::move(config));
  boost::system::error_code ec;
  impl->socket_.open(bind_addr.protocol(), ec);
  // The change to IPv4 is made only if the caller named no address; a chosen one that fails is
  // reported.
  if (ec && !chosen) {
    bind_addr = udp::endpoint(asio::ip::address_v4::any(), 0);
    ec.clear();
    impl->socket_.open(bind_addr.protocol(), ec);
  }
  if (!ec && bind_addr.address().is_v6() && bind_addr.address().is_unspecified()) {
    // Uses its own error code: if the option is refused the endpoint still works, but for IPv6
    // only.
    boost::system::error_code v6ec;
    impl->socket_.set_option(asio::ip::v6_only(false), v6ec);
    impl->dual_stack_ = !v6ec;
  }
  if (!ec) impl->socket_.bind(bind_addr, ec);
  if (ec) throw PeerError(PeerErrc::bind_failed, "cannot bind " + socket_addr_text(bind_addr) + ": " + ec.message());
  // drain() and send_to() rely on this; a blocking socket would stop the strand.
  impl->socket_.non_blocking(true, ec);
  // Large socket buffers keep bursts from being dropped on fast links.
  int size = 4 << 20;
  int fd = impl->socket_.native_handle();
  // The FORCE variants go past the system's limit but need a privilege; without it the plain
  // option asks for 4 MiB and gets what the system allows.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  // Read back because port 0 lets the system choose, and addr() needs the real port.
  impl->local_ = impl->socket_.local_endpoint(ec);
  impl->ifq_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Opened through the calling thread's entry, since a network namespace belongs to a thread.
  // interface_addrs_v6() reads this descriptor again later.
  if (impl->local_.address().is_v6()) impl->if6_fd_ = ::open("/proc/thread-self/net/if_inet6", O_RDONLY | O_CLOEXEC);
  asio::post(impl->strand_, [impl] { impl->start(); });
  Endpoint ep;
  ep.impl_ = impl;
  auto token = std::make_shared<HandleToken>();
  std::weak_ptr<EndpointImpl> weak = impl;
  // Dropping the last copy of the endpoint handle closes it, with a handler that ignores the
  // result.
  token->on_drop = [weak] {
    if (auto self = weak.lock()) asio::post(self->strand_, [self] { self->close(VoidHandler([](std::exception_ptr) {})); });
  };
  ep.token_ = token;
  return ep;
}

// These getters answer on the calling thread without going through the strand.
NodeId Endpoint::id() const { return impl_->id_; }
EndpointAddr Endpoint::addr() const { return impl_->addr(); }
udp::endpoint Endpoint::local_endpoint() const { return impl_->local_; }
std::optional<RelayUrl> Endpoint::home_relay() const { return impl_->home_relay(); }
bool Endpoint::is_online() const { return impl_->online_; }

void Endpoint::online_impl(VoidHandler h) {
  // Like the other calls here, this only moves the request to the strand; the captured pointer
  // keeps the endpoint alive until it has run.
  asio::post(impl_->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->wait_online(std::move(h)); });
}

void Endpoint::accept_impl(Handler<Incoming> h) {
  asio::post(impl_->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->accept(std::move(h)); });
}

void Endpoint::connect_impl(EndpointAddr addr, std::string alpn, Handler<Connection> h) {
  asio::post(impl_->strand_, [impl = impl_, addr = std::move(addr), alpn = std::move(alpn), h = std::move(h)]() mutable {
    impl->connect(std::move(addr), std::move(alpn), std::move(h));
  });
}

void Endpoint::close_impl(VoidHandler h) {
  asio::post(impl_->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->close(std::move(h)); });
}

std::string Incoming::remote_address() const {
  std::lock_guard lock(impl_->mu);
  return impl_->origin;
}

void Incoming::accept_impl(Handler<Connection> h) {
  // The token is captured too, so dropping the Incoming right after this call does not close the
  // connection before the request runs.
  asio::post(impl_->ep->strand_, [impl = impl_, token = token_, h = std::move(h)]() mutable {
    if (impl->state == ConnectionImpl::State::Open && impl->ready_) {
      impl->ep->complete(std::move(h), std::exception_ptr{}, impl->make_handle());
    } else if (impl->state == ConnectionImpl::State::Handshaking || impl->state == ConnectionImpl::State::Open) {
      impl->handshake_waiter = std::move(h);
    } else {
      // A failed handshake left a precise error; otherwise the general reason for the close is
      // given.
      auto err = impl->handshake_error.empty() ? impl->closed_error()
                                               : make_error(impl->handshake_errc, impl->handshake_error);
      impl->ep->complete(std::move(h), err, Connection{});
    }
  });
}

NodeId Connection::remote_id() const {
  // Filled in by handshake_done(), before the connection is handed out.
  std::lock_guard lock(impl_->mu);
  return impl_->remote_id;
}

std::string Connection::alpn() const {
  std::lock_guard lock(impl_->mu);
  return impl_->alpn;
}

std::optional<CloseReason> Connection::close_reason() const {
  std::lock_guard lock(impl_->mu);
  return impl_->close_reason;
}

std::uint64_t Connection::stable_id() const { return impl_->stable_id; }

std::chrono::microseconds Connection::rtt() const {
  std::lock_guard lock(impl_->mu);
  return impl_->rtt;
}

std::vector<PathInfo> Connection::paths() const {
  std::lock_guard lock(impl_->mu);
  // The reason is recorded before the snapshot is cleared, so a closing connection already reports
  // no paths.
  if (impl_->close_reason) return {};
  return impl_->path_snapshot;
}

PathEvents Connection::path_events() const {
  PathEvents ev;
  ev.conn_ = impl_;
  // Created here so the caller can wait on it at once; it starts to collect events when the posted
  // subscribe() runs.
  ev.sub_ = std::make_shared<PathSubscription>();
  asio::post(impl_->ep->strand_, [impl = impl_, sub = ev.sub_] { impl->subscribe(sub); });
  return ev;
}

void PathEvents::next_impl(Handler<std::optional<PathEvent>> h) {
  asio::post(conn_->ep->strand_, [c = conn_, sub = sub_, h = std::move(h)]() mutable {
    c->next_path_event(sub, std::move(h));
  });
}

void Connection::open_bi_impl(Handler<BiStream> h) {
  asio::post(impl_->ep->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->open_bi(std::move(h)); });
}

void Connection::accept_bi_impl(Handler<BiStream> h) {
  asio::post(impl_->ep->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->accept_bi(std::move(h)); });
}

void Connection::close(std::uint64_t code, const std::string& reason) {
  asio::post(impl_->ep->strand_, [impl = impl_, code, reason] {
    impl->close_local(code, reason, CloseReason::Kind::LocallyClosed);
  });
}

namespace {
// The cast relies on the halves of a stream being made as StreamHalf, which make_bi() does.
StreamHalf& half(const std::shared_ptr<HandleToken>& t) { return static_cast<StreamHalf&>(*t); }
} // namespace

std::int64_t SendStream::id() const { return half(half_).stream->id; }
std::int64_t RecvStream::id() const { return half(half_).stream->id; }

void SendStream::write_impl(asio::const_buffer data, VoidHandler h) {
  auto& hf = half(half_);
  // The data is copied before this returns, so the caller may reuse its buffer without waiting for
  // the handler.
  std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(data.data()),
                                 static_cast<const std::uint8_t*>(data.data()) + data.size());
  asio::post(hf.conn->ep->strand_, [c = hf.conn, s = hf.stream, copy = std::move(copy), h = std::move(h)]() mutable {
    c->stream_write(s, std::move(copy), std::move(h));
  });
}

void SendStream::finish() {
  auto& hf = half(half_);
  // Posted behind earlier writes from the same thread, so their data is queued before the FIN.
  asio::post(hf.conn->ep->strand_, [c = hf.conn, s = hf.stream] { c->stream_finish(s); });
}

void SendStream::reset(std::uint64_t code) {
  auto& hf = half(half_);
  asio::post(hf.conn->ep->strand_, [c = hf.conn, s = hf.stream, code] { c->stream_reset(s, code); });
}

void RecvStream::stop(std::uint64_t code) {
  auto& hf = half(half_);
  asio::post(hf.conn->ep->strand_, [c = hf.conn, s = hf.stream, code] { c->stream_stop(*s, code); });
}

void RecvStream::read_some_impl(asio::mutable_buffer b, Handler<std::size_t> h) {
  auto& hf = half(half_);
  // Unlike a write, this keeps only a reference to the caller's buffer, which must stay valid
  // until the handler has been called.
  asio::post(hf.conn->ep->strand_, [c = hf.conn, s = hf.stream, b, h = std::move(h)]() mutable {
    c->stream_read_some(s, b, std::move(h));
  });
}

void RecvStream::read_to_end_impl(std::size_t limit, Handler<std::vector<std::uint8_t>> h) {
  auto& hf = half(half_);
  // limit is the most bytes the caller will take; a longer stream fails with too_long, and reading
  // is stopped.
  asio::post(hf.conn->ep->strand_, [c = hf.conn, s = hf.stream, limit, h = std::move(h)]() mutable {
    c->stream_read_to_end(s, limit, std::move(h));
  });
}

} // namespace tavro_p2p
