// Connection I/O: close and failure handling, the write loop and the QUIC timers.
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

namespace {

// The refusal of a foreign protocol names the bytes that were offered, as a
// list of byte values.
std::string unknown_alpn_text(const std::vector<std::uint8_t>& offered) {
  // Builds a decimal list: offered bytes 104 and 50 give "Unknown ALPN: [104, 50]", and an empty
  // offer gives "[]".
  std::string text = "Unknown ALPN: [";
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(offered[i]);
  }
  return text + "]";
}

} // namespace

// Takes errors from both the packet read in on_datagram and the timers in handle_expiry. Apart
// from the retry case, each path ends in terminate(), so a caller must not go on using the
// connection as if it were open.
void ConnectionImpl::handle_read_error(int rv) {
  if (rv == NGTCP2_ERR_DRAINING) {
    // Draining means the peer has closed already, so no close goes back; peer_closed() reads the
    // reason it gave.
    peer_closed();
    return;
  }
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
    // A failure recorded by the certificate check says more than the TLS alert it caused, so it is
    // looked at first.
    if (tls_ && !tls_->check().failure.empty()) {
      kind = PeerErrc::authentication_failed;
      text = "authentication failed: " + tls_->check().failure;
    } else if (alert == GNUTLS_A_NO_APPLICATION_PROTOCOL) {
      kind = PeerErrc::alpn_mismatch;
      // Only the acceptor knows what was offered; the dialler, or an acceptor with no recorded
      // offer, gets the general text.
      text = server && tls_ && !tls_->check().offered_alpn.empty() ? unknown_alpn_text(tls_->check().offered_alpn)
                                                                   : "no common application protocol";
    } else {
      text = std::string("TLS handshake failed: ") + gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert));
    }
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    text = std::string("QUIC error: ") + ngtcp2_strerror(rv);
  }
  // The close is built and sent before terminate() changes the state, because phase() still has to
  // pick the handshake route for it.
  send_close(ccerr);
  // Goes before terminate(), whose fail_all() would otherwise complete the handshake waiter with
  // the general "connection lost" error instead of this kind and text.
  if (state == State::Handshaking) fail_handshake(kind, text);
  terminate({CloseReason::Kind::TransportError, ccerr.error_code, text},
            std::chrono::milliseconds(ngtcp2_conn_get_pto(conn_) * 3 / NGTCP2_MILLISECONDS));
}

// Writes one close packet, sends it and keeps it with the targets it took, so that on_datagram can
// repeat it while the connection lingers. If QUIC produces no packet, close_packet_ ends up empty,
// which on_datagram reads as nothing to repeat.
void ConnectionImpl::send_close(const ngtcp2_connection_close_error& ccerr) {
  close_packet_.resize(2048);
  auto n = ngtcp2_conn_write_connection_close(conn_, nullptr, nullptr, close_packet_.data(), close_packet_.size(),
                                              &ccerr, now_ts());
  if (n > 0) {
    close_packet_.resize(static_cast<std::size_t>(n));
    // The close may take the handshake's addresses when nothing else
    // reaches the peer (an acceptor still validating the dialler's address).
    auto now = PathSet::Clock::now();
    auto route = paths_.route(now, phase());
    if (route.to.empty()) route = paths_.route(now, PathSet::Phase::Unconfirmed);
    send_packet(close_packet_.data(), close_packet_.size(), route);
    close_route_ = std::move(route.to);
  } else {
    close_packet_.clear();
  }
}

// Turns the peer's close into a CloseReason. No packet is sent in answer; close_packet_ is left as
// it was.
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
    // QUIC carries a TLS alert as 0x100 plus the alert number, so code 0x178 is alert 120,
    // no_application_protocol. Only a close without reason text is decoded this way; otherwise the
    // peer's own words are kept.
    if (reason.empty() && ccerr.error_code >= kCryptoError && ccerr.error_code < kCryptoError + 256) {
      auto alert = static_cast<gnutls_alert_description_t>(ccerr.error_code - kCryptoError);
      if (alert == GNUTLS_A_NO_APPLICATION_PROTOCOL) kind = PeerErrc::alpn_mismatch;
      const char* name = gnutls_alert_get_strname(alert);
      reason = std::string("TLS alert from peer: ") + (name ? name : std::to_string(alert).c_str());
    }
    r = {CloseReason::Kind::TransportError, ccerr.error_code, reason.empty() ? "closed by peer" : reason};
  }
  if (state == State::Handshaking) fail_handshake(kind, "handshake refused: " + r.to_string());
  terminate(r, std::chrono::milliseconds(ngtcp2_conn_get_pto(conn_) * 3 / NGTCP2_MILLISECONDS));
}

// Records the error even when nobody waits for the handshake. The waiter is reset once completed,
// so fail_all() cannot complete it a second time.
void ConnectionImpl::fail_handshake(PeerErrc kind, const std::string& text) {
  handshake_errc = kind;
  handshake_error = text;
  if (handshake_waiter) {
    ep->complete(std::move(*handshake_waiter), make_error(kind, text), Connection{});
    handshake_waiter.reset();
  }
}

// Closes from this side with an application error code. A second call, or one after the connection
// has begun to close, returns without touching the first reason.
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
  // At most 1024 bytes of the reason go on the wire; close_reason keeps the full text.
  ngtcp2_connection_close_error_set_application_error(
      &ccerr, code, reinterpret_cast<const std::uint8_t*>(reason.data()), std::min<std::size_t>(reason.size(), 1024));
  send_close(ccerr);
  if (state == State::Handshaking) fail_handshake(PeerErrc::connection_closed, "connection closed locally");
  // Three probe timeouts leave time to repeat the close to a peer that missed it: a PTO of 100 ms
  // gives 300 ms. When the whole endpoint closes there is no such wait.
  auto linger = kind == CloseReason::Kind::EndpointClosed
                    ? std::chrono::milliseconds(0)
                    : std::chrono::milliseconds(ngtcp2_conn_get_pto(conn_) * 3 / NGTCP2_MILLISECONDS);
  terminate({kind, code, reason}, linger);
}

// Locks mu itself, so terminate() calls it only after its own locked blocks have ended.
std::exception_ptr ConnectionImpl::closed_error() const {
  std::lock_guard lock(mu);
  return make_error(PeerErrc::connection_closed,
                    "connection lost: " + (close_reason ? close_reason->to_string() : std::string("closed")));
}

// The single way into Closing. The first call wins; later ones change neither the reason nor the
// linger time.
void ConnectionImpl::terminate(CloseReason reason, std::chrono::milliseconds linger) {
  if (state == State::Closed || state == State::Closing) return;
  {
    std::lock_guard lock(mu);
    // close_local() has stored its reason already, and that one stays.
    if (!close_reason) close_reason = reason;
  }
  // Set before any waiter is completed, so that schedule_write() and write_packets() refuse new
  // work from here on.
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
  // Even a linger of zero goes through the timer, so forget() does not run inside this call, while
  // callers up the stack still use the connection. The captured self keeps the object alive until
  // then.
  linger_timer_.expires_after(linger);
  linger_timer_.async_wait([self](boost::system::error_code) {
    self->state = State::Closed;
    self->ep->forget(self.get());
  });
}

// Completes each pending operation with the error and empties the stream tables. Waiters are moved
// out and then reset or cleared, since a handler may be completed only once.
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
    // The stream state is shared, so another holder still sees the closed mark after streams_ is
    // emptied.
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

// Tells PathSet how far the connection has come, which decides the targets and whether stream data
// may go. The acceptor is confirmed as its handshake completes, the dialler only when QUIC reports
// it.
PathSet::Phase ConnectionImpl::phase() const {
  if (state == State::Handshaking) return PathSet::Phase::Handshake;
  return confirmed_ ? PathSet::Phase::Established : PathSet::Phase::Unconfirmed;
}

// Sends one copy to each target of the route. A relay target is skipped while the peer's id or the
// relay is unknown, as the relay needs both.
void ConnectionImpl::send_packet(const std::uint8_t* data, std::size_t len, const PathSet::Route& route) {
  for (const auto& t : route.to) {
    if (t.via_relay) {
      if (peer && paths_.relay()) ep->relay_send(*paths_.relay(), *peer, data, len);
    } else {
      ep->send_to(t.udp, data, len);
    }
  }
}

void ConnectionImpl::send_packets(const std::uint8_t* data, std::size_t len, std::size_t segment,
                                  const PathSet::Route& route) {
  for (const auto& t : route.to) {
    if (t.via_relay) {
      if (!peer || !paths_.relay()) continue;
      // The relay takes one packet per call, so the run is cut up again: 3000 bytes with a segment
      // of 1200 go as 1200, 1200 and 600.
      for (std::size_t off = 0; off < len; off += segment)
        ep->relay_send(*paths_.relay(), *peer, data + off, std::min(segment, len - off));
    } else {
      ep->send_segments(t.udp, data, len, segment);
    }
  }
}

// Merges requests: until the posted write runs, further calls do nothing. Posting also keeps
// write() out of the caller's stack, which matters because handshake_done can get here from inside
// an ngtcp2 callback.
void ConnectionImpl::schedule_write() {
  if (write_scheduled_ || state == State::Closing || state == State::Closed) return;
  write_scheduled_ = true;
  asio::post(ep->strand_, [self = shared_from_this()] {
    // Cleared before the write, so that work which turns up during it can schedule another.
    self->write_scheduled_ = false;
    self->write();
  });
}

// The in_tx_queue flag mirrors whether the id is in tx_queue_, so a stream is queued at most once.
// Whoever pops an id must clear the flag, or the stream would never be queued again.
void ConnectionImpl::queue_tx(StreamState& s) {
  if (!s.in_tx_queue && s.has_tx_work()) {
    s.in_tx_queue = true;
    tx_queue_.push_back(s.id);
  }
}

void ConnectionImpl::write() {
  credit_unsent_ = 0;
  // An expiry that is already due once the packets are out (the pacing gap
  // after them, an acknowledgement owed at once) is handled here: through
  // the timer it would cost a timer move and a trip through the reactor to
  // do the same a few microseconds later. A few passes at most, so one busy
  // connection never holds the strand.
  for (int pass = 0;; ++pass) {
    // False means there is nothing left to arm here: either the connection is closing, or
    // write_packets() has set the poll timer itself.
    if (!write_packets()) return;
    // With a limit of 3, one call writes at most four times and handles at most three expiries;
    // after that the timer takes over.
    if (pass == kInlineExpiryPasses || ngtcp2_conn_get_expiry(conn_) > now_ts()) break;
    if (!handle_expiry()) return;
  }
  arm_timer();
}

// Fills packets from the queued streams until QUIC has nothing more to send, the packet limit is
// reached or an error ends the connection. Returns true when the caller should look at QUIC's next
// expiry.
bool ConnectionImpl::write_packets() {
  if (state == State::Closing || state == State::Closed || !conn_) return false;
  auto route = paths_.route(PathSet::Clock::now(), phase());
  if (route.to.empty()) {
    // Nowhere to send yet (a direct address awaits validation): make no
    // packets, which QUIC would count as lost.
    arm_timer(kNoRoutePoll);
    return false;
  }
  auto ts = now_ts();
  std::array<std::uint8_t, 65536> buf;
  std::size_t max_size = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
  std::size_t quantum = ngtcp2_conn_get_send_quantum(conn_);
  // A quantum of 12000 with packets of 1200 allows 10. The result stays between 1 and
  // kMaxPacketsPerWrite, and the inner max avoids a division by zero.
  std::size_t max_pkts = std::clamp<std::size_t>(quantum / std::max<std::size_t>(max_size, 1), 1, kMaxPacketsPerWrite);
  std::size_t npkts = 0;
  // The packets gather in `buf` and leave together: a run of equal sizes
  // (the last may be shorter) is one send of segments.
  std::size_t used = 0, segment = 0, segments = 0;
  auto flush = [&] {
    if (used) send_packets(buf.data(), used, segment, route);
    used = segment = segments = 0;
  };
  for (;;) {
    // A packet being built (NGTCP2_ERR_WRITE_MORE) stays where it started:
    // `used` does not move until it is done.
    if (used && (used + max_size > kGsoMaxBytes || segments == kGsoMaxSegments)) flush();
    std::shared_ptr<StreamState> s;
    // Finds the first stream that still has something to send and drops ids that are gone or idle.
    // The chosen id stays at the front until the outcome of the write is known. When the route
    // does not allow streams, the queue is left as it is.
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
    // With stream id -1 ngtcp2 writes acknowledgements, handshake and control frames, and finishes
    // a packet that earlier streams left open.
    std::int64_t sid = -1;
    std::uint64_t offered = 0;
    if (s) {
      sid = s->id;
      nvec = s->fill(vec.data(), vec.size());
      for (std::size_t i = 0; i < nvec; ++i) offered += vec[i].len;
      flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
      // FIN goes along only if this offer reaches the end of the stream: with tx_end 5000 and
      // tx_sent 4000, an offer of 1000 bytes carries it and one of 600 does not.
      if (s->fin_requested && s->tx_sent + offered == s->tx_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize ndatalen = -1;
    auto nwrite = ngtcp2_conn_writev_stream(conn_, nullptr, nullptr, buf.data() + used,
                                            std::min(max_size, buf.size() - used), &ndatalen, flags, sid, vec.data(),
                                            nvec, ts);
    if (nwrite < 0) {
      if (nwrite == NGTCP2_ERR_STREAM_SHUT_WR && !s->reset_local && !s->stopped_by_peer) {
        // The peer asked us to stop sending; its code arrives with the close.
        s->stopped_by_peer = 0;
        if (s->write_waiter) {
          ep->complete(std::move(*s->write_waiter), make_error(PeerErrc::stream_stopped, "stopped by peer", 0));
          s->write_waiter.reset();
        }
      }
      // A stream that cannot send now leaves the queue without being put back; otherwise the loop
      // would pick it again at once and never end.
      if (nwrite == NGTCP2_ERR_STREAM_DATA_BLOCKED || nwrite == NGTCP2_ERR_STREAM_SHUT_WR ||
          nwrite == NGTCP2_ERR_STREAM_NOT_FOUND) {
        s->in_tx_queue = false;
        tx_queue_.pop_front();
        continue;
      }
      // The data was taken but the packet has room left. The stream moves to the back of the
      // queue, so the next one can share the packet and streams take turns.
      if (nwrite == NGTCP2_ERR_WRITE_MORE) {
        s->advance(static_cast<std::uint64_t>(ndatalen));
        // If QUIC took less than was offered, the FIN did not go with it, so it stays due for a
        // later round.
        if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(ndatalen) == offered) s->fin_sent = true;
        tx_queue_.pop_front();
        s->in_tx_queue = false;
        queue_tx(*s);
        continue;
      }
      // Packets finished before the error still leave; the unfinished one is dropped.
      flush();
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, static_cast<int>(nwrite), nullptr, 0);
      terminate({CloseReason::Kind::TransportError, ccerr.error_code,
                 std::string("QUIC error: ") + ngtcp2_strerror(static_cast<int>(nwrite))},
                {});
      return false;
    }
    // A negative ndatalen means the packet holds no data of this stream, which then keeps its
    // place at the front. Zero still counts, as a FIN may travel without data.
    if (s && ndatalen >= 0) {
      s->advance(static_cast<std::uint64_t>(ndatalen));
      if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<std::uint64_t>(ndatalen) == offered) s->fin_sent = true;
      tx_queue_.pop_front();
      s->in_tx_queue = false;
      queue_tx(*s);
    }
    // Zero means QUIC has nothing to send or may not send now. Streams still queued wait for the
    // next write.
    if (nwrite == 0) break;
    const auto n = static_cast<std::size_t>(nwrite);
    if (used == 0) {
      segment = n;
    } else if (n > segment) {
      // Larger than the run's segments: it starts a run of its own.
      send_packets(buf.data(), used, segment, route);
      // After packets of 1200, one of 1400 sends the earlier run and moves to the start of the
      // buffer. The two ranges can overlap, hence memmove.
      std::memmove(buf.data(), buf.data() + used, n);
      used = segments = 0;
      segment = n;
    }
    used += n;
    ++segments;
    // A shorter packet can only end a run.
    if (n < segment) flush();
    if (++npkts >= max_pkts) break;
  }
  flush();
  // Tells QUIC when this batch left, so that its next expiry includes the pacing gap which write()
  // then waits out.
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  return true;
}

// Arms the timer for QUIC's next expiry, but no sooner than at_least from now: an expiry 30 ms
// away with at_least 100 ms is served after 100 ms.
void ConnectionImpl::arm_timer(std::chrono::nanoseconds at_least) {
  auto expiry = ngtcp2_conn_get_expiry(conn_);
  // UINT64_MAX is ngtcp2's way of saying that no timer is needed.
  if (expiry == UINT64_MAX) return;
  auto now = now_ts();
  auto due = std::max<ngtcp2_tstamp>(expiry, now + static_cast<ngtcp2_tstamp>(at_least.count()));
  // Moving the timer costs a system call whenever it is the process's
  // earliest, so one that is due no later than needed stays: firing early
  // only finds nothing due and arms it again.
  if (timer_due_ && *timer_due_ <= due) return;
  timer_due_ = due;
  timer_.expires_after(std::chrono::nanoseconds(due > now ? due - now : 0));
  timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    // Arming again or cancelling ends the earlier wait with an error. It must leave timer_due_
    // alone, which by then describes the newer wait.
    if (ec) return;
    // Cleared first, or arm_timer() would take the spent deadline for a pending one and not arm
    // again.
    self->timer_due_.reset();
    self->on_timer();
  });
}

void ConnectionImpl::on_timer() {
  if (state == State::Closing || state == State::Closed) return;
  if (handle_expiry()) write();
}

// Returns true if the connection goes on and may write; on false the error has been dealt with
// here and the caller must stop.
bool ConnectionImpl::handle_expiry() {
  int rv = ngtcp2_conn_handle_expiry(conn_, now_ts());
  if (rv == 0) return true;
  if (rv == NGTCP2_ERR_IDLE_CLOSE) {
    if (state == State::Handshaking) fail_handshake(PeerErrc::timed_out, "timed out");
    // An idle connection ends silently: no close packet is sent, and the linger time is zero.
    terminate({CloseReason::Kind::TimedOut, 0, "timed out"}, {});
  } else {
    handle_read_error(rv);
  }
  return false;
}

} // namespace detail

} // namespace tavro_p2p
