// Connection set-up: TLS and QUIC state of a new connection, handshake completion, connection ids.
#include "native/peer_endpoint/connection_common.h"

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

std::exception_ptr make_error(PeerErrc kind, const std::string& text, std::uint64_t code) {
  return std::make_exception_ptr(PeerError(kind, text, code));
}

// ------------------------------------------------------------- connection

ConnectionImpl::ConnectionImpl(std::shared_ptr<EndpointImpl> e, bool is_server)
    : ep(std::move(e)), server(is_server), stable_id(next_stable_id++), timer_(ep->strand_),
      linger_timer_(ep->strand_), path_timer_(ep->strand_), streams_allowed_(kMaxBidiStreams) {
  setup_paths();
}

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
  for (int i = 0; i < 8; ++i) vremote_.sin6_addr.s6_addr[8 + i] = static_cast<std::uint8_t>(n >> (56 - 8 * i));
  vremote_.sin6_addr.s6_addr[7] = 0x02;
  path_.local.addr = reinterpret_cast<ngtcp2_sockaddr*>(&vlocal_);
  path_.local.addrlen = sizeof vlocal_;
  path_.remote.addr = reinterpret_cast<ngtcp2_sockaddr*>(&vremote_);
  path_.remote.addrlen = sizeof vremote_;
}

void ConnectionImpl::fill_settings(ngtcp2_settings& s, ngtcp2_transport_params& p) const {
  ngtcp2_settings_default(&s);
  s.initial_ts = now_ts();
  s.rand_ctx = {};
  s.max_window = kMaxConnWindow;
  s.max_stream_window = kMaxStreamWindow;
  s.handshake_timeout = static_cast<ngtcp2_duration>(ep->cfg_.handshake_timeout.count()) * NGTCP2_MILLISECONDS;
  ngtcp2_transport_params_default(&p);
  p.initial_max_stream_data_bidi_local = kStreamWindowLocal;
  p.initial_max_stream_data_bidi_remote = kStreamWindowRemote;
  p.initial_max_stream_data_uni = 0;
  p.initial_max_data = kConnWindow;
  p.initial_max_streams_bidi = kMaxBidiStreams;
  p.initial_max_streams_uni = 0;
  p.max_idle_timeout = static_cast<ngtcp2_duration>(ep->cfg_.idle_timeout.count()) * NGTCP2_MILLISECONDS;
  // Paths change below QUIC, never through it.
  p.disable_active_migration = 1;
}

namespace {
ngtcp2_callbacks make_callbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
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

ngtcp2_conn* conn_of(ngtcp2_crypto_conn_ref* ref);
} // namespace

bool ConnectionImpl::init_client(const NodeId& expected, const std::string& alpn_wanted, std::string& error) {
  ngtcp2_cid dcid, scid;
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
  ref_.get_conn = conn_of;
  ref_.user_data = this;
  tls_ = TlsSession::create(false, ep->identity_, {alpn_wanted}, &ref_, expected, error);
  if (!tls_) return false;
  ngtcp2_conn_set_tls_native_handle(conn_, tls_->native());
  ngtcp2_conn_set_keep_alive_timeout(
      conn_, static_cast<ngtcp2_duration>(ep->cfg_.keep_alive.count()) * NGTCP2_MILLISECONDS);
  auto key = cid_key(scid.data, scid.datalen);
  cids_.push_back(key);
  ep->add_cid(key, shared_from_this());
  tag_.emplace();
  std::copy_n(dcid.data, kConnTagLen, tag_->begin());
  return true;
}

bool ConnectionImpl::init_server(const ngtcp2_pkt_hd& hd, std::string& error) {
  ngtcp2_cid scid;
  scid.datalen = kCidLen;
  randombytes_buf(scid.data, kCidLen);
  ngtcp2_settings settings;
  ngtcp2_transport_params params;
  fill_settings(settings, params);
  settings.token = hd.token;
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
  for (const ngtcp2_cid* c : {static_cast<const ngtcp2_cid*>(&scid), &hd.dcid}) {
    auto key = cid_key(c->data, c->datalen);
    cids_.push_back(key);
    ep->add_cid(key, shared_from_this());
  }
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

void ConnectionImpl::handshake_done() {
  auto& check = tls_->check();
  if (!check.learned) {
    // Cannot happen with a certificate required on both sides; refuse
    // rather than hand out an unauthenticated connection.
    close_local(0, "peer not authenticated", CloseReason::Kind::LocallyClosed);
    return;
  }
  {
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
  maybe_ready(now);
  deliver_streams();
}

void ConnectionImpl::maybe_ready(PathSet::Clock::time_point now) {
  if (state != State::Open || ready_) return;
  // Handed out once a path carries it (a dialled direct address is
  // validated one round trip after the handshake), so its paths and type
  // are known; without one after the validation time limit, all the same.
  if (paths_.route(now, PathSet::Phase::Established).to.empty() && now - open_since_ < PathValidator::kTimeout)
    return;
  ready_ = true;
  // The handle's paths() must already show the path that made it ready:
  // this can run inside the packet read, before the datagram's own path
  // update is published, and the caller may read the type at once.
  publish_paths();
  if (handshake_waiter) {
    ep->complete(std::move(*handshake_waiter), std::exception_ptr{}, make_handle());
    handshake_waiter.reset();
  }
}

int ConnectionImpl::on_handshake_confirmed(ngtcp2_conn*, void* user) {
  static_cast<ConnectionImpl*>(user)->confirmed_ = true;
  return 0;
}

int ConnectionImpl::on_handshake_completed(ngtcp2_conn*, void* user) {
  static_cast<ConnectionImpl*>(user)->handshake_done();
  return 0;
}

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

int ConnectionImpl::on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto key = cid_key(cid->data, cid->datalen);
  self->ep->remove_cid(key);
  std::erase(self->cids_, key);
  return 0;
}

} // namespace detail

} // namespace tavro_p2p
