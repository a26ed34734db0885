#pragma once
// Internals of the peer endpoint. Everything here runs on the endpoint's
// strand unless a member says otherwise.

#include "native/peer_endpoint/attempt_budget.h"
#include "native/peer_endpoint/candidates.h"
#include "native/peer_endpoint/endpoint.h"
#include "native/peer_endpoint/memory_lookup.h"
#include "native/peer_endpoint/path_check.h"
#include "native/peer_endpoint/path_set.h"
#include "native/peer_endpoint/relay_protocol.h"
#include "native/peer_endpoint/tls_identity.h"
#include "native/peer_endpoint/udp_batch.h"

#include <boost/asio/awaitable.hpp>

#include <boost/asio/append.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <set>
#include <unordered_map>
#include <variant>

namespace tavro_p2p::detail {


namespace asio = boost::asio;
using asio::ip::udp;
using Strand = asio::strand<asio::any_io_executor>;

template <class T> using Handler = asio::any_completion_handler<void(std::exception_ptr, T)>;
using VoidHandler = asio::any_completion_handler<void(std::exception_ptr)>;

std::exception_ptr make_error(PeerErrc kind, const std::string& text, std::uint64_t code = 0);

// Runs `on_drop` when the last copy of a handle goes away.
struct HandleToken {
  std::function<void()> on_drop;
  HandleToken() = default;
  HandleToken(const HandleToken&) = delete;
  ~HandleToken() {
    if (on_drop) on_drop();
  }
};

// Where a datagram came from: a UDP address, or a relay on behalf of a
// node.
struct Source {
  bool via_relay = false;
  udp::endpoint addr;
  NodeId node;                  // via_relay only
  std::optional<RelayUrl> relay; // via_relay only: the relay it came through
};

struct PathSubscription {
  static constexpr std::size_t kCapacity = 64;
  std::deque<PathEvent> queue;
  std::uint64_t missed = 0;
  std::optional<Handler<std::optional<PathEvent>>> waiter;
  bool ended = false;
};

struct StreamHalf : HandleToken {
  std::shared_ptr<ConnectionImpl> conn;
  std::shared_ptr<StreamState> stream;
};

// Send buffer limit per stream: a write completes once no more than this
// is waiting to be sent or acknowledged. A stream whose reader stopped holds
// this much here and no more (at 4 MiB, 64 streams lent to stalled readers
// held 450 MB); it is still many round trips' worth of a film's rate.
constexpr std::uint64_t kSendBufferHigh = 1u << 20;

struct StreamState {
  std::int64_t id = -1;

  // Receiving half.
  std::vector<std::uint8_t> rx;
  std::size_t rx_pos = 0;
  bool rx_fin = false;
  std::optional<std::uint64_t> rx_reset;
  bool rx_stopped = false;
  struct ReadSome {
    asio::mutable_buffer buf;
    Handler<std::size_t> h;
  };
  struct ReadToEnd {
    std::size_t limit;
    std::vector<std::uint8_t> data;
    Handler<std::vector<std::uint8_t>> h;
  };
  std::variant<std::monostate, ReadSome, ReadToEnd> read_op;

  // Sending half: chunks from tx_base on; the cursor marks what QUIC has
  // taken; everything before tx_acked is released.
  std::deque<std::vector<std::uint8_t>> tx;
  std::uint64_t tx_base = 0, tx_sent = 0, tx_end = 0, tx_acked = 0;
  std::size_t cursor_chunk = 0, cursor_off = 0;
  bool fin_requested = false, fin_sent = false, reset_local = false;
  std::optional<std::uint64_t> stopped_by_peer;
  std::optional<VoidHandler> write_waiter;
  bool in_tx_queue = false;
  bool closed = false;

  bool has_tx_work() const {
    return !reset_local && !stopped_by_peer && (tx_sent < tx_end || (fin_requested && !fin_sent));
  }
  std::uint64_t buffered() const { return tx_end - tx_acked; }
  std::size_t fill(ngtcp2_vec* vec, std::size_t max) const;
  void advance(std::uint64_t n);
  void acked(std::uint64_t upto);
};

class EndpointImpl;

class ConnectionImpl : public std::enable_shared_from_this<ConnectionImpl> {
public:
  enum class State { Handshaking, Open, Closing, Closed };

  ConnectionImpl(std::shared_ptr<EndpointImpl> ep, bool server);
  ~ConnectionImpl();

  // Creates the QUIC state; false with `error` filled on failure.
  bool init_client(const NodeId& expected, const std::string& alpn, std::string& error);
  bool init_server(const ngtcp2_pkt_hd& hd, std::string& error);

  void on_datagram(const std::uint8_t* data, std::size_t len, const Source& from);
  void add_path_candidates(const EndpointAddr& addr);
  void relay_peer_gone(const RelayUrl& relay);
  // Whether this connection reaches its peer through `relay`.
  bool uses_relay(const RelayUrl& relay) const;
  // Sends this endpoint's candidate addresses to the peer through the
  // relay, unless the peer already has the same list.
  void send_candidates();
  // A candidate message the relay delivered from this connection's peer;
  // true when it was one for this connection. During the handshake the
  // latest one is kept and read once the peer's key is proven (the
  // dialler's message can overtake its last handshake packet).
  bool on_candidates(const std::uint8_t* data, std::size_t len);
  // A challenge or response from `from` naming this connection's tag;
  // true when it verified. During the handshake a few are kept and read
  // once the peer's key is proven (the dialler checks its address as soon
  // as its side of the handshake is done).
  bool on_path_check(const std::uint8_t* data, std::size_t len, const udp::endpoint& from);
  bool has_tag(const ConnTag& tag) const { return tag_ && *tag_ == tag; }
  void subscribe(const std::shared_ptr<PathSubscription>& sub);
  void next_path_event(const std::shared_ptr<PathSubscription>& sub, Handler<std::optional<PathEvent>> h);
  void write();
  bool write_packets(); // false: closed, failed or no route (the timer is armed)
  void schedule_write();
  void close_local(std::uint64_t code, const std::string& reason, CloseReason::Kind kind);

  Connection make_handle();
  ngtcp2_conn* native() const { return conn_; }
  bool paths_targets_empty() const { return paths_.empty(); }
  std::exception_ptr closed_error() const;

  // Stream operations, on the strand.
  void open_bi(Handler<BiStream> h);
  void accept_bi(Handler<BiStream> h);
  void stream_write(const std::shared_ptr<StreamState>& s, std::vector<std::uint8_t> data, VoidHandler h);
  void stream_finish(const std::shared_ptr<StreamState>& s);
  void stream_reset(const std::shared_ptr<StreamState>& s, std::uint64_t code);
  void stream_stop(StreamState& s, std::uint64_t code);
  void stream_read_some(const std::shared_ptr<StreamState>& s, asio::mutable_buffer b, Handler<std::size_t> h);
  void stream_read_to_end(const std::shared_ptr<StreamState>& s, std::size_t limit,
                          Handler<std::vector<std::uint8_t>> h);
  void send_half_dropped(const std::shared_ptr<StreamState>& s);
  void recv_half_dropped(const std::shared_ptr<StreamState>& s);

  // Snapshot fields, readable from any thread.
  mutable std::mutex mu;
  NodeId remote_id;
  std::string alpn;
  std::optional<CloseReason> close_reason;
  std::chrono::microseconds rtt{0};
  std::string origin;                   // where the first datagram came from
  std::vector<PathInfo> path_snapshot;  // open paths
  std::optional<NodeId> peer;           // known before the handshake when dialling or relayed

  std::shared_ptr<EndpointImpl> ep;
  const bool server;
  const std::uint64_t stable_id;
  std::optional<Handler<Connection>> handshake_waiter;
  std::string handshake_error;
  PeerErrc handshake_errc = PeerErrc::handshake_failed;
  std::weak_ptr<HandleToken> handle_token;
  State state = State::Handshaking;
  // Open and handed out to the caller (see maybe_ready).
  bool ready_ = false;

  // ngtcp2 callbacks.
  static int on_handshake_completed(ngtcp2_conn*, void* user);
  static int on_handshake_confirmed(ngtcp2_conn*, void* user);
  static int on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t offset,
                                 const std::uint8_t* data, std::size_t len, void* user, void* stream_user);
  static int on_acked_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t offset, std::uint64_t len,
                                  void* user, void* stream_user);
  static int on_stream_open(ngtcp2_conn*, std::int64_t id, void* user);
  static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id, std::uint64_t code, void* user,
                             void* stream_user);
  static int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t final_size, std::uint64_t code,
                             void* user, void* stream_user);
  static int on_extend_max_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t max, void* user,
                                       void* stream_user);
  static int on_extend_max_local_bidi(ngtcp2_conn*, std::uint64_t max, void* user);
  static int on_new_cid(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t len, void* user);
  static int on_remove_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* user);

private:
  void setup_paths();
  void fill_settings(ngtcp2_settings& s, ngtcp2_transport_params& p) const;
  void arm_timer(std::chrono::nanoseconds at_least = {});
  void on_timer();
  bool handle_expiry(); // false: the connection ended
  void handshake_done();
  void maybe_ready(PathSet::Clock::time_point now);
  void handle_read_error(int rv);
  void peer_closed();
  void send_close(const ngtcp2_connection_close_error& ccerr);
  void fail_handshake(PeerErrc kind, const std::string& text);
  // Ends the connection: fails every waiting operation and leaves the
  // endpoint's tables after `linger`.
  void terminate(CloseReason reason, std::chrono::milliseconds linger);
  void fail_all(const std::exception_ptr& e);
  void deliver_streams();
  void queue_tx(StreamState& s);
  void consumed(StreamState& s, std::size_t n);
  void deliver_rx(StreamState& s);
  BiStream make_bi(const std::shared_ptr<StreamState>& s);
  std::shared_ptr<StreamState> new_stream(std::int64_t id);
  PathSet::Phase phase() const;
  void send_packet(const std::uint8_t* data, std::size_t len, const PathSet::Route& route);
  // Packets of `segment` bytes back to back (the last may be shorter).
  void send_packets(const std::uint8_t* data, std::size_t len, std::size_t segment, const PathSet::Route& route);
  // Sends the challenges that are due (new addresses, retries).
  void run_checks(PathSet::Clock::time_point now);
  void publish_paths();
  void arm_path_timer();
  void probe_schedule(PathSet::Clock::time_point now);
  void end_subscriptions();
  void return_stream_credit();

  ngtcp2_conn* conn_ = nullptr;
  std::unique_ptr<TlsSession> tls_;
  ngtcp2_crypto_conn_ref ref_{};
  sockaddr_in6 vlocal_{}, vremote_{};
  ngtcp2_path path_{};
  asio::steady_timer timer_;
  std::optional<ngtcp2_tstamp> timer_due_; // what timer_ waits for, while it waits
  asio::steady_timer linger_timer_;
  asio::steady_timer path_timer_;
  PathSet paths_;
  std::vector<std::shared_ptr<PathSubscription>> subs_;
  std::vector<std::string> cids_;
  std::map<std::int64_t, std::shared_ptr<StreamState>> streams_;
  std::deque<std::int64_t> tx_queue_;
  std::deque<std::shared_ptr<StreamState>> incoming_streams_;
  std::deque<Handler<BiStream>> accept_bi_waiters_;
  std::deque<Handler<BiStream>> open_bi_waiters_;
  std::vector<std::uint8_t> close_packet_;
  bool write_scheduled_ = false;
  // Window the reader freed since the last write: QUIC announces it only in
  // large steps, so a send is scheduled for it only once it is that large
  // (a send queued for nothing also holds up the calls queued behind it).
  std::uint64_t credit_unsent_ = 0;
  // The peer's streams: how many it may open (initial limit plus credit
  // returned), how many it has opened, closed ones not yet returned.
  std::uint64_t streams_allowed_, remote_bidi_opened_ = 0, stream_credit_pending_ = 0;
  // Candidate exchange.
  std::optional<ConnTag> tag_;
  std::uint64_t candidates_sent_ = 0, candidates_seen_ = 0; // counters
  std::vector<udp::endpoint> candidates_last_sent_;
  std::vector<std::uint8_t> candidates_pending_;
  // Direct address validation.
  std::optional<PathValidator> checks_;
  std::vector<std::pair<udp::endpoint, PathCheckPacket>> early_checks_;
  bool confirmed_ = false;
  PathSet::Clock::time_point open_since_{};
  // Where the close went: late packets from elsewhere get no copy.
  std::vector<PathTarget> close_route_;
};

class EndpointImpl : public std::enable_shared_from_this<EndpointImpl> {
public:
  EndpointImpl(asio::any_io_executor ex, EndpointConfig cfg);
  ~EndpointImpl();
  void start();

  void accept(Handler<Incoming> h);
  void connect(EndpointAddr addr, std::string alpn, Handler<Connection> h);
  void close(VoidHandler h);

  void send_to(const udp::endpoint& to, const std::uint8_t* data, std::size_t len);
  // Sends `len` bytes to `to` as datagrams of `segment` bytes (the last may
  // be shorter), in one system call where the kernel can segment.
  void send_segments(const udp::endpoint& to, const std::uint8_t* data, std::size_t len, std::size_t segment);
  void relay_send(const RelayUrl& relay, const NodeId& to, const std::uint8_t* data, std::size_t len);
  // Keeps a link to `relay` (a relay other than the home relay is linked
  // while a connection uses it) and whether relays may be used at all.
  void use_relay(const RelayUrl& relay);
  bool relays_enabled() const { return !relay_list_.empty(); }
  void wait_online(VoidHandler h);
  // The home relay: written on the strand under addr_mu_, so the strand
  // reads it freely and other threads through home_relay().
  std::optional<RelayUrl> home_relay_;
  std::optional<RelayUrl> home_relay() const;
  std::atomic<bool> online_{false};
  void forget(ConnectionImpl* c);
  void add_cid(const std::string& cid, const std::shared_ptr<ConnectionImpl>& c) { by_cid_[cid] = c; }
  void remove_cid(const std::string& cid) { by_cid_.erase(cid); }
  EndpointAddr addr() const;
  // Addresses of the up, non-loopback interfaces of the socket's network
  // namespace, of the families the socket can use (with loopback_only, the
  // loopback addresses of those families instead). Any thread.
  std::vector<asio::ip::address> interface_addrs() const;
  // Whether the socket can send to `to` (an unmapped address): an IPv4
  // socket only to IPv4, a socket bound to one IPv6 address only to IPv6,
  // the dual-stack socket to both; with loopback_only, only to loopback.
  bool can_reach(const udp::endpoint& to) const;
  // Whether `to` (unmapped) may be offered or sent to under loopback_only.
  bool allowed(const udp::endpoint& to) const { return !cfg_.loopback_only || to.address().is_loopback(); }
  std::vector<asio::ip::address> interface_addrs_v6() const;

  // A handler with its results, and the executor it must run on.
  using Completion = std::pair<asio::any_completion_executor, asio::any_completion_handler<void()>>;
  // `then` runs right after the handler, on its executor.
  template <class Sig, class Then, class... Args>
  Completion bind_completion(asio::any_completion_handler<Sig> h, Then then, Args&&... args) {
    auto ex = asio::get_associated_executor(h, base_ex_);
    return {ex, asio::any_completion_handler<void()>(
                    [h = std::move(h), then = std::move(then), ... args = std::forward<Args>(args)]() mutable {
                      std::move(h)(std::move(args)...);
                      then();
                    })};
  }

  // Completions made while datagrams are read: when the read ran at once on
  // this thread (see read_and_hand_over()), they are handed over once the
  // strand is left, each dispatched to its handler's executor, which runs it
  // right there when this thread already serves that executor (a coroutine
  // on the endpoint's own pool), else queues it there.
  using Handover = std::vector<Completion>;

  template <class Sig, class... Args> void complete(asio::any_completion_handler<Sig> h, Args&&... args) {
    // Runs on the handler's own executor, never inline on the strand.
    if (Handover* batch = handover_) {
      batch->push_back(bind_completion(std::move(h), [] {}, std::forward<Args>(args)...));
      return;
    }
    asio::post(base_ex_, asio::append(std::move(h), std::forward<Args>(args)...));
  }
  // As complete(), and runs `after` on the handler's executor once the
  // handler has returned (a coroutine: once it waits again).
  template <class Sig, class After, class... Args>
  void complete_then(asio::any_completion_handler<Sig> h, After after, Args... args) {
    Completion c = bind_completion(std::move(h), std::move(after), std::move(args)...);
    if (Handover* batch = handover_) {
      batch->push_back(std::move(c));
      return;
    }
    asio::post(base_ex_, asio::bind_executor(std::move(c.first), std::move(c.second)));
  }

  // A public call that may finish at once. call() runs `work` on the strand
  // right away when the strand is free and this thread serves the
  // endpoint's executor; the one completion `work` gives through
  // complete_call() is then handed back to call() and, once the strand is
  // left, dispatched to its handler's executor: still inside the caller's
  // call when this thread serves that executor (a coroutine on the
  // endpoint's pool, a future), else queued there. Otherwise `work` is
  // queued on the strand and complete_call() posts like complete(). Work
  // that completes other handlers (waiters of earlier calls) must use
  // complete() for them.
  using InlineCall = std::optional<Completion>;
  template <class Work> void call(Work work);
  template <class Sig, class... Args> void complete_call(asio::any_completion_handler<Sig> h, Args&&... args) {
    if (InlineCall* c = capture_; c && !*c) {
      c->emplace(bind_completion(std::move(h), [] {}, std::forward<Args>(args)...));
      return;
    }
    complete(std::move(h), std::forward<Args>(args)...);
  }
  template <class Sig, class After, class... Args>
  void complete_then_call(asio::any_completion_handler<Sig> h, After after, Args... args) {
    if (InlineCall* c = capture_; c && !*c) {
      c->emplace(bind_completion(std::move(h), std::move(after), std::move(args)...));
      return;
    }
    complete_then(std::move(h), std::move(after), std::move(args)...);
  }
  // Work without a completion (finish, reset, stop, a dropped stream half):
  // on the strand at once when it is free, as call() does, else queued. From
  // strand code itself it is queued, never run in the middle of it.
  template <class Work> void run_now_or_queue(Work work) {
    if (strand_.running_in_this_thread())
      asio::post(strand_, std::move(work));
    else
      asio::dispatch(strand_, std::move(work));
  }

  asio::any_io_executor base_ex_;
  Strand strand_;
  EndpointConfig cfg_;
  TlsIdentity identity_;
  NodeId id_;
  udp::socket socket_;
  std::unique_ptr<UdpBatchSocket> io_; // batched I/O on socket_, made at bind time
  udp::endpoint local_;
  int ifq_fd_ = -1;  // made beside the socket, for interface queries
  int if6_fd_ = -1;  // the IPv6 address list, opened beside the socket
  bool dual_stack_ = false; // IPv6 wildcard that also carries IPv4
  bool closed_ = false;
  std::set<std::shared_ptr<ConnectionImpl>> conns_;

private:
  // Inline completions nest (a coroutine resumed inside a call makes the
  // next call); past this depth a call is queued, so a writer of many small
  // pieces that all finish at once cannot exhaust the stack.
  static constexpr int kMaxInlineDepth = 8;
  static inline std::atomic<std::uint64_t> next_call_id_{1};
  // This thread's run_now_armed() in progress, and where the work it runs at
  // once hands back its completions.
  static inline thread_local std::uint64_t calling_ = 0;
  static inline thread_local InlineCall* capture_ = nullptr;
  static inline thread_local Handover* handover_ = nullptr;
  static inline thread_local int inline_depth_ = 0;
  struct InlineDepth {
    InlineDepth() { ++inline_depth_; }
    ~InlineDepth() { --inline_depth_; }
  };
  // Runs `work` on the strand: at once on this thread when the strand is
  // free (and inline completions are not nested too deep), with `slot`
  // pointing at `target` meanwhile, else queued.
  template <class Slot, class Work> void run_now_armed(Slot*& slot, Slot* target, Work work);

  void receive();
  void read_and_hand_over();
  void drain();
  void write_dirty();
  void on_datagram(const std::uint8_t* data, std::size_t len, const Source& from);
  void accept_initial(const std::uint8_t* data, std::size_t len, const Source& from);
  void on_path_datagram(const std::uint8_t* data, std::size_t len, const udp::endpoint& from);
  void on_relay_path_datagram(const NodeId& from, const std::uint8_t* data, std::size_t len);
  struct RelayChannel;
  struct RelayLink;
  struct RelayMeasure;
  asio::awaitable<void> relay_start();
  asio::awaitable<void> relay_loop(std::shared_ptr<RelayChannel> ch);
  asio::awaitable<void> relay_session(std::shared_ptr<RelayChannel> ch);
  asio::awaitable<RelayUrl> measure_relays();
  void set_home(const RelayUrl& url);
  bool is_home(const RelayChannel& ch) const;
  std::shared_ptr<RelayChannel> open_channel(const RelayUrl& url);
  void stop_channel(const std::shared_ptr<RelayChannel>& ch);
  void release_relays();
  void set_online(bool online);
  void stop_relays();
  void on_relay_message(const RelayUrl& relay, const std::uint8_t* data, std::size_t len);
  // The node a relay frame names, checked to be a valid key.
  std::optional<NodeId> relay_sender(const std::uint8_t* bytes);
  std::optional<NodeId> last_relay_sender_;
  void relay_write_next(const std::shared_ptr<RelayChannel>& ch);
  void send_probe(RelayChannel& ch);

  std::vector<RelayUrl> relay_list_; // as configured, home candidates in order
  std::map<RelayUrl, std::shared_ptr<RelayChannel>> relays_;
  std::shared_ptr<RelayMeasure> measure_;
  std::deque<VoidHandler> online_waiters_;
  std::array<std::uint8_t, relay::kTxIdLen> probe_txid_{};
  mutable std::mutex addr_mu_;
  std::optional<udp::endpoint> reflected_;
  void deliver_incoming();

  std::unordered_map<std::string, std::shared_ptr<ConnectionImpl>> by_cid_;
  // Initials that opened nothing, per sender (attempt_budget.h).
  AttemptBudget attempts_;
  std::deque<std::shared_ptr<ConnectionImpl>> incoming_;
  std::deque<Handler<Incoming>> accept_waiters_;
  std::set<std::shared_ptr<ConnectionImpl>> dirty_;
};

template <class Slot, class Work> void EndpointImpl::run_now_armed(Slot*& slot, Slot* target, Work work) {
  if (inline_depth_ >= kMaxInlineDepth) {
    asio::post(strand_, std::move(work));
    return;
  }
  const std::uint64_t id = next_call_id_.fetch_add(1, std::memory_order_relaxed);
  const std::uint64_t outer = std::exchange(calling_, id);
  // `work` runs during dispatch() on this thread, or later from the strand's
  // queue on any thread; only in the first case is `target` alive and the
  // slot (this thread's) armed with it.
  asio::dispatch(strand_, [&slot, id, target, work = std::move(work)]() mutable {
    if (calling_ != id) return work();
    struct Restore {
      Slot*& slot;
      Slot* saved;
      ~Restore() { slot = saved; }
    } restore{slot, std::exchange(slot, target)};
    work();
  });
  calling_ = outer;
}

template <class Work> void EndpointImpl::call(Work work) {
  InlineCall done;
  run_now_armed(capture_, &done, std::move(work));
  if (!done) return;
  InlineDepth depth;
  asio::dispatch(std::move(done->first), std::move(done->second));
}

} // namespace tavro_p2p::detail
