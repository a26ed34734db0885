// Connection streams: send buffers, stream handles, reads and writes, stream credit.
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

// ---------------------------------------------------------------- streams

std::size_t StreamState::fill(ngtcp2_vec* vec, std::size_t max) const {
  // Walks the queued chunks from the send cursor and describes up to max pieces without moving the
  // cursor; advance() moves it once ngtcp2 says how much it took. With chunks of 5 and 3 bytes and
  // cursor_off 2, the result is two pieces of 3 bytes each.
  std::size_t n = 0;
  std::size_t off = cursor_off;
  for (std::size_t i = cursor_chunk; i < tx.size() && n < max; ++i) {
    auto& c = tx[i];
    if (off < c.size()) {
      // The piece points into the chunk itself. ngtcp2 may read these bytes again to resend them,
      // so a chunk has to stay in tx until acked() finds it fully acknowledged.
      vec[n].base = const_cast<std::uint8_t*>(c.data()) + off;
      vec[n].len = c.size() - off;
      ++n;
    }
    // Only the first chunk is partly sent; the later ones are offered from their start.
    off = 0;
  }
  return n;
}

void StreamState::advance(std::uint64_t n) {
  // Moves the cursor over n bytes that ngtcp2 accepted. With chunks of 5 and 3 and cursor_off 2,
  // advance(4) makes the offset 6, steps over the first chunk and leaves the cursor at byte 1 of
  // the second. At the end of the data, cursor_chunk equals tx.size().
  tx_sent += n;
  cursor_off += n;
  while (cursor_chunk < tx.size() && cursor_off >= tx[cursor_chunk].size()) {
    cursor_off -= tx[cursor_chunk].size();
    ++cursor_chunk;
  }
}

void StreamState::acked(std::uint64_t upto) {
  // upto is an offset from the start of the stream, not a count, and a smaller one than seen
  // before changes nothing.
  if (upto > tx_acked) tx_acked = upto;
  // Frees whole chunks from the front. The cursor_chunk test keeps the chunk the cursor stands in,
  // and the index drops with every pop because it counts from the front. With chunks of 5 and 3
  // both sent, acked(6) frees the first, sets tx_base to 5 and keeps the second, which ends at 8.
  while (!tx.empty() && cursor_chunk > 0 && tx_base + tx.front().size() <= tx_acked) {
    tx_base += tx.front().size();
    tx.pop_front();
    --cursor_chunk;
  }
}

// Handles that are alive together share one token, found again through the weak handle_token; a
// new one is made only when none is left. The token's drop callback closes the connection with
// code 0.
Connection ConnectionImpl::make_handle() {
  Connection c;
  c.impl_ = shared_from_this();
  c.token_ = handle_token.lock();
  if (!c.token_) {
    auto t = std::make_shared<HandleToken>();
    // A weak pointer, so the token does not keep the connection alive by itself.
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

// Registers a stream under its id and gives ngtcp2 the raw pointer that the stream callbacks get
// back as stream_user. The entry in streams_ owns the state, so that pointer is good only while
// the entry is there.
std::shared_ptr<StreamState> ConnectionImpl::new_stream(std::int64_t id) {
  auto s = std::make_shared<StreamState>();
  s->id = id;
  streams_[id] = s;
  ngtcp2_conn_set_stream_user_data(conn_, id, s.get());
  return s;
}

// Builds the two halves the application holds. Each half and its drop callback own the connection
// and the stream state, so both outlive the stream's removal from streams_ for as long as a half
// exists.
BiStream ConnectionImpl::make_bi(const std::shared_ptr<StreamState>& s) {
  BiStream bi;
  auto self = shared_from_this();
  auto send = std::make_shared<StreamHalf>();
  send->conn = self;
  send->stream = s;
  send->on_drop = [self, s] { self->ep->run_now_or_queue([self, s] { self->send_half_dropped(s); }); };
  auto recv = std::make_shared<StreamHalf>();
  recv->conn = self;
  recv->stream = s;
  // Dropping the receive half ends only the reading side, with code 0; the send half goes on
  // working.
  recv->on_drop = [self, s] { self->ep->run_now_or_queue([self, s] { self->recv_half_dropped(s); }); };
  bi.send.half_ = send;
  bi.recv.half_ = recv;
  return bi;
}

// Pairs waiting streams with waiting accept calls, oldest with oldest. Before the connection is
// open, streams stay queued here.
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
    ep->complete_call(std::move(h), closed_error(), BiStream{});
    return;
  }
  // Earlier callers are still waiting for stream credit, so this one lines up behind them rather
  // than taking a stream out of turn.
  if (!open_bi_waiters_.empty()) {
    open_bi_waiters_.push_back(std::move(h));
    return;
  }
  std::int64_t id;
  int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
  // The peer's stream limit is used up. The handler waits until on_extend_max_local_bidi() can
  // open a stream for it, or the connection ends.
  if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) {
    open_bi_waiters_.push_back(std::move(h));
    return;
  }
  if (rv != 0) {
    ep->complete_call(std::move(h), make_error(PeerErrc::connection_closed, ngtcp2_strerror(rv)), BiStream{});
    return;
  }
  ep->complete_call(std::move(h), std::exception_ptr{}, make_bi(new_stream(id)));
}

void ConnectionImpl::accept_bi(Handler<BiStream> h) {
  if (state == State::Closing || state == State::Closed) {
    ep->complete_call(std::move(h), closed_error(), BiStream{});
    return;
  }
  // The direct route is taken only when no earlier accept call is waiting, which keeps streams and
  // callers in order.
  if (accept_bi_waiters_.empty() && !incoming_streams_.empty() && state == State::Open) {
    auto s = incoming_streams_.front();
    incoming_streams_.pop_front();
    ep->complete_call(std::move(h), std::exception_ptr{}, make_bi(s));
    return;
  }
  accept_bi_waiters_.push_back(std::move(h));
  deliver_streams();
}

void ConnectionImpl::stream_write(const std::shared_ptr<StreamState>& s, std::vector<std::uint8_t> data,
                                  VoidHandler h) {
  // Checked before the connection state, so a writer on a stopped stream learns the peer's code
  // even if the connection has closed since.
  if (s->stopped_by_peer) {
    ep->complete_call(std::move(h), make_error(PeerErrc::stream_stopped, "stopped by peer with code " +
                                                                        std::to_string(*s->stopped_by_peer),
                                          *s->stopped_by_peer));
    return;
  }
  if (state == State::Closing || state == State::Closed) {
    ep->complete_call(std::move(h), closed_error());
    return;
  }
  if (s->fin_requested || s->reset_local || s->closed) {
    ep->complete_call(std::move(h), make_error(PeerErrc::finished, "stream already finished"));
    return;
  }
  // There is one waiter slot per stream, so a second write is refused while the first is held
  // back.
  if (s->write_waiter) {
    ep->complete_call(std::move(h), make_error(PeerErrc::finished, "a write is already in progress"));
    return;
  }
  // An empty write succeeds without queuing a chunk, so tx holds no empty chunks from here.
  if (data.empty()) {
    ep->complete_call(std::move(h), std::exception_ptr{});
    return;
  }
  // tx_end counts all bytes ever written to the stream; write() compares it with tx_sent to know
  // when the FIN may go out.
  s->tx_end += data.size();
  s->tx.push_back(std::move(data));
  queue_tx(*s);
  // Back pressure: the data is taken, but the caller hears of it only when acknowledgements bring
  // the buffered amount under kSendBufferHigh again, in on_acked_stream_data().
  if (s->buffered() >= kSendBufferHigh) {
    s->write_waiter = std::move(h);
    schedule_write();
    return;
  }
  // The caller mostly finishes the stream or writes again as soon as this
  // completes. Sending once its handler has returned puts the data and the
  // FIN (or both writes) in one packet, where sending first would split
  // them and make the peer acknowledge two packets at once. A finish or a
  // later write the handler made may have sent it all already.
  ep->complete_then_call(
      std::move(h),
      [self = shared_from_this(), s] {
        self->ep->run_now_or_queue([self, s] {
          if (s->has_tx_work()) self->write();
        });
      },
      std::exception_ptr{});
}

void ConnectionImpl::stream_finish(const std::shared_ptr<StreamState>& s) {
  // A second finish, or one after a reset, does nothing, so an explicit finish followed by
  // dropping the half is harmless.
  if (s->closed || s->fin_requested || s->reset_local) return;
  s->fin_requested = true;
  queue_tx(*s);
  // The end of a request or answer: it leaves now, with whatever of the
  // stream's data has not left yet, rather than after another strand turn.
  write();
}

void ConnectionImpl::stream_reset(const std::shared_ptr<StreamState>& s, std::uint64_t code) {
  // Once the FIN has gone out a reset is ignored.
  if (s->closed || s->reset_local || s->fin_sent) return;
  s->reset_local = true;
  if (conn_ && state == State::Open) ngtcp2_conn_shutdown_stream_write(conn_, s->id, code);
  schedule_write();
}

void ConnectionImpl::stream_stop(StreamState& s, std::uint64_t code) {
  if (s.closed || s.rx_stopped || s.rx_fin) return;
  s.rx_stopped = true;
  // Bytes received but never read still count against the connection's flow-control window. They
  // are counted before the buffer is cleared and given back below; without that, stopped streams
  // would shrink the window for the others. The stream's own window is left alone, as no more is
  // wanted on it.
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

// Gives the n bytes just read back to both flow-control windows, the stream's and the
// connection's. Small amounts only add to credit_unsent_; a write is scheduled for them once the
// sum reaches kCreditSendStep, which saves packets that carry nothing but credit.
void ConnectionImpl::consumed(StreamState& s, std::size_t n) {
  if (n == 0 || !conn_ || state != State::Open) return;
  ngtcp2_conn_extend_max_stream_offset(conn_, s.id, n);
  ngtcp2_conn_extend_max_offset(conn_, n);
  credit_unsent_ += n;
  if (credit_unsent_ >= kCreditSendStep) schedule_write();
}

// Tries to satisfy the pending read from what has arrived; it does nothing if no read is pending
// or there is nothing to report yet. Called both when a read starts and when data, a FIN, a reset
// or a close comes in.
void ConnectionImpl::deliver_rx(StreamState& s) {
  if (auto* r = std::get_if<StreamState::ReadSome>(&s.read_op)) {
    std::size_t avail = s.rx.size() - s.rx_pos;
    // Buffered bytes come before a reset or the end, so a ReadSome caller gets what arrived ahead
    // of either.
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
      // The handler is moved out and the slot cleared before completing, so a handler that reads
      // again at once does not find a read in progress.
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      consumed(s, n);
      ep->complete_call(std::move(h), std::exception_ptr{}, n);
    } else if (s.rx_reset) {
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      ep->complete_call(std::move(h), make_error(PeerErrc::stream_reset, "reset by peer with code " + std::to_string(*s.rx_reset), *s.rx_reset),
                   std::size_t{0});
    } else if (s.rx_fin) {
      // Zero bytes without an error tells the caller that the stream has ended.
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      ep->complete_call(std::move(h), std::exception_ptr{}, std::size_t{0});
    }
  } else if (auto* r = std::get_if<StreamState::ReadToEnd>(&s.read_op)) {
    std::size_t avail = s.rx.size() - s.rx_pos;
    if (avail > 0) {
      // Data is gathered as it arrives and its credit returned at once, so a stream longer than
      // the flow-control window can still be read to its end.
      r->data.insert(r->data.end(), s.rx.begin() + static_cast<std::ptrdiff_t>(s.rx_pos), s.rx.end());
      s.rx.clear();
      s.rx_pos = 0;
      consumed(s, avail);
    }
    // Tested before the FIN, so a stream that is too long fails even when complete; exactly limit
    // bytes are allowed.
    if (r->data.size() > r->limit) {
      auto h = std::move(r->h);
      // Copied first, because r points into read_op and clearing that destroys it.
      auto limit = r->limit;
      s.read_op = std::monostate{};
      stream_stop(s, 0);
      ep->complete_call(std::move(h), make_error(PeerErrc::too_long, "stream longer than " + std::to_string(limit) + " bytes"),
                   std::vector<std::uint8_t>{});
    } else if (s.rx_reset) {
      auto h = std::move(r->h);
      s.read_op = std::monostate{};
      ep->complete_call(std::move(h), make_error(PeerErrc::stream_reset, "reset by peer with code " + std::to_string(*s.rx_reset), *s.rx_reset),
                   std::vector<std::uint8_t>{});
    } else if (s.rx_fin) {
      auto h = std::move(r->h);
      auto data = std::move(r->data);
      s.read_op = std::monostate{};
      ep->complete_call(std::move(h), std::exception_ptr{}, std::move(data));
    }
  }
}

void ConnectionImpl::stream_read_some(const std::shared_ptr<StreamState>& s, asio::mutable_buffer b,
                                      Handler<std::size_t> h) {
  if (!std::holds_alternative<std::monostate>(s->read_op)) {
    ep->complete_call(std::move(h), make_error(PeerErrc::finished, "a read is already in progress"), std::size_t{0});
    return;
  }
  if (s->rx_stopped) {
    ep->complete_call(std::move(h), make_error(PeerErrc::finished, "stream stopped"), std::size_t{0});
    return;
  }
  // Data or an end that has already arrived is still handed out after the connection has closed;
  // only a read that would have to wait fails.
  bool done = s->rx_fin || s->rx_reset || s->rx_pos < s->rx.size();
  if (!done && (s->closed || state == State::Closing || state == State::Closed)) {
    ep->complete_call(std::move(h), closed_error(), std::size_t{0});
    return;
  }
  s->read_op = StreamState::ReadSome{b, std::move(h)};
  deliver_rx(*s);
}

void ConnectionImpl::stream_read_to_end(const std::shared_ptr<StreamState>& s, std::size_t limit,
                                        Handler<std::vector<std::uint8_t>> h) {
  if (!std::holds_alternative<std::monostate>(s->read_op)) {
    ep->complete_call(std::move(h), make_error(PeerErrc::finished, "a read is already in progress"),
                 std::vector<std::uint8_t>{});
    return;
  }
  if (s->rx_stopped) {
    ep->complete_call(std::move(h), make_error(PeerErrc::finished, "stream stopped"), std::vector<std::uint8_t>{});
    return;
  }
  // Unlike stream_read_some(), buffered bytes alone are not enough here: without a FIN or reset
  // the end can no longer come once the connection is closed.
  if (!(s->rx_fin || s->rx_reset) && (s->closed || state == State::Closing || state == State::Closed)) {
    ep->complete_call(std::move(h), closed_error(), std::vector<std::uint8_t>{});
    return;
  }
  s->read_op = StreamState::ReadToEnd{limit, {}, std::move(h)};
  deliver_rx(*s);
}

int ConnectionImpl::on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t, std::uint64_t,
                                        const std::uint8_t* data, std::size_t len, void* user, void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto* s = static_cast<StreamState*>(stream_user);
  if (!s) return 0;
  // Late bytes of a stopped stream are thrown away, but their share of the connection window is
  // returned.
  if (s->rx_stopped) {
    if (len) ngtcp2_conn_extend_max_offset(self->conn_, len);
    return 0;
  }
  if (len) s->rx.insert(s->rx.end(), data, data + len);
  // Set before deliver_rx(), so the last data and the end can complete a ReadToEnd in one call.
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->rx_fin = true;
  self->deliver_rx(*s);
  return 0;
}

int ConnectionImpl::on_acked_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t offset, std::uint64_t len,
                                         void* user, void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto* s = static_cast<StreamState*>(stream_user);
  if (!s) return 0;
  // The end of the acknowledged range: offset 3000 with 1200 bytes means everything up to 4200 is
  // acknowledged.
  s->acked(offset + len);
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
  // The id without its two low type bits numbers the streams of one kind from 0, so id 8 is the
  // third: (8 >> 2) + 1 = 3. The maximum keeps the count right if ids come out of order.
  self->remote_bidi_opened_ = std::max<std::uint64_t>(self->remote_bidi_opened_, (static_cast<std::uint64_t>(id) >> 2) + 1);
  self->return_stream_credit();
  self->incoming_streams_.push_back(self->new_stream(id));
  self->deliver_streams();
  return 0;
}

int ConnectionImpl::on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code,
                                    void* user, void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto it = self->streams_.find(id);
  if (it == self->streams_.end()) return 0;
  // Keeps the state alive after its map entry is erased, since the rest of this function uses it.
  auto s = it->second;
  self->streams_.erase(it);
  s->closed = true;
  (void)stream_user;
  bool with_code = flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET;
  // QUIC reports a peer's STOP_SENDING only through the close it causes.
  if (!s->fin_sent && !s->reset_local && !s->stopped_by_peer) s->stopped_by_peer = with_code ? code : 0;
  // A close without a FIN is reported as a reset, with code 0 if none was given, so a pending read
  // does not wait for ever.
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
  // Only streams the peer opened use up the credit this side grants.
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
  streams_allowed_ += stream_credit_pending_;
  stream_credit_pending_ = 0;
}

int ConnectionImpl::on_stream_reset(ngtcp2_conn*, std::int64_t, std::uint64_t, std::uint64_t code, void* user,
                                    void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  auto* s = static_cast<StreamState*>(stream_user);
  if (!s) return 0;
  // A reset that comes after the FIN is ignored: the reader still gets a normal end.
  if (!s->rx_fin) s->rx_reset = code;
  self->deliver_rx(*s);
  return 0;
}

int ConnectionImpl::on_extend_max_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t, void* user,
                                              void* stream_user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  // write() takes a stream without stream credit off the send queue; this puts it back.
  if (auto* s = static_cast<StreamState*>(stream_user)) self->queue_tx(*s);
  return 0;
}

int ConnectionImpl::on_extend_max_local_bidi(ngtcp2_conn*, std::uint64_t, void* user) {
  auto* self = static_cast<ConnectionImpl*>(user);
  while (!self->open_bi_waiters_.empty()) {
    std::int64_t id;
    // A handler leaves the queue only after its stream is open, so when credit runs out again it
    // keeps its place.
    if (ngtcp2_conn_open_bidi_stream(self->conn_, &id, nullptr) != 0) break;
    auto h = std::move(self->open_bi_waiters_.front());
    self->open_bi_waiters_.pop_front();
    self->ep->complete(std::move(h), std::exception_ptr{}, self->make_bi(self->new_stream(id)));
  }
  return 0;
}

} // namespace detail

} // namespace tavro_p2p
