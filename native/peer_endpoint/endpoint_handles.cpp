// Public handles of the endpoint: each call runs on the endpoint's strand,
// at once when it is free (see EndpointImpl::call), else queued on it.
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

// ------------------------------------------------------------ public API

std::string CloseReason::to_string() const {
  // A code is printed only for the two application-level closes. A transport error gives its
  // reason alone, and the last two kinds print fixed text whatever the other fields hold.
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

// Only the exact value "1" turns this on; an unset variable, "true" or "01" leaves it off.
bool loopback_only_from_environment() {
  const char* value = std::getenv("TAVRO_PEER_LOOPBACK_ONLY");
  return value && std::strcmp(value, "1") == 0;
}

// One list for the whole process, empty at first and returned by reference, so a change made by
// one caller is seen by later ones. No lock guards it, so changes must not overlap with other
// uses.
std::vector<RelayUrl>& RelayMode::default_relays() {
  static std::vector<RelayUrl> relays;
  return relays;
}

// Opens and binds the socket on the calling thread, so a bind failure is thrown from here as
// PeerError; the rest of the start-up runs later on the strand. The returned handle may therefore
// exist before start() has run.
Endpoint Endpoint::bind(asio::any_io_executor executor, EndpointConfig config) {
  // Unset: the IPv6 wildcard with IPv4 on the same socket, or the IPv4
  // wildcard where the system has no IPv6.
  bool chosen = config.bind_addr.has_value();
  // Read before config is moved into the implementation on the next line. Port 0 lets the system
  // pick a free port.
  auto bind_addr = config.bind_addr.value_or(udp::endpoint(asio::ip::address_v6::any(), 0));
  auto impl = std::make_shared<EndpointImpl>(executor, std::move(config));
  boost::system::error_code ec;
  impl->socket_.open(bind_addr.protocol(), ec);
  // Only the default address falls back to IPv4. An address the caller chose fails with an error
  // and is not replaced by another.
  if (ec && !chosen) {
    bind_addr = udp::endpoint(asio::ip::address_v4::any(), 0);
    ec.clear();
    impl->socket_.open(bind_addr.protocol(), ec);
  }
  // The option has to be set before bind to take effect. It has its own error code, so a system
  // that refuses it still gets an IPv6 endpoint, with dual_stack_ left false.
  if (!ec && bind_addr.address().is_v6() && bind_addr.address().is_unspecified()) {
    boost::system::error_code v6ec;
    impl->socket_.set_option(asio::ip::v6_only(false), v6ec);
    impl->dual_stack_ = !v6ec;
  }
  if (!ec) impl->socket_.bind(bind_addr, ec);
  if (ec) throw PeerError(PeerErrc::bind_failed, "cannot bind " + socket_addr_text(bind_addr) + ": " + ec.message());
  impl->socket_.non_blocking(true, ec);
  // Large socket buffers keep bursts from being dropped on fast links.
  int size = 4 << 20;
  int fd = impl->socket_.native_handle();
  // The FORCE variant may exceed the system's buffer limit but needs a privilege; without it the
  // plain option is used, which the kernel caps. A failure of both is ignored, since the endpoint
  // also works with smaller buffers.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  impl->io_ = std::make_unique<UdpBatchSocket>(fd);
  // Asked for after bind, so a requested port 0 has been replaced by the real port.
  impl->local_ = impl->socket_.local_endpoint(ec);
  // Failing to open this socket or the file below does not fail the bind; the member then holds
  // -1.
  impl->ifq_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (impl->local_.address().is_v6()) impl->if6_fd_ = ::open("/proc/thread-self/net/if_inet6", O_RDONLY | O_CLOEXEC);
  // The lambda holds a shared pointer, so the implementation lives until start() has run even if
  // the caller drops the endpoint at once.
  asio::post(impl->strand_, [impl] { impl->start(); });
  Endpoint ep;
  ep.impl_ = impl;
  auto token = std::make_shared<HandleToken>();
  // The callback keeps a weak pointer so that the token alone does not keep the endpoint alive. If
  // the endpoint is already gone, it does nothing.
  std::weak_ptr<EndpointImpl> weak = impl;
  token->on_drop = [weak] {
    // Closing is posted, so it runs on the strand whichever thread dropped the token. Nobody waits
    // for the result, hence the empty handler.
    if (auto self = weak.lock()) asio::post(self->strand_, [self] { self->close(VoidHandler([](std::exception_ptr) {})); });
  };
  ep.token_ = token;
  return ep;
}

// These getters call straight into the implementation from the caller's thread; unlike the
// operations below, they post nothing to the strand.
NodeId Endpoint::id() const { return impl_->id_; }
EndpointAddr Endpoint::addr() const { return impl_->addr(); }
udp::endpoint Endpoint::local_endpoint() const { return impl_->local_; }
std::optional<RelayUrl> Endpoint::home_relay() const { return impl_->home_relay(); }
bool Endpoint::has_relays() const { return impl_->relays_enabled(); }
bool Endpoint::is_online() const { return impl_->online_; }

// Always queued, never run inside the call. The lambda shares ownership of the implementation and
// is mutable so that the handler can be moved out of it.
void Endpoint::online_impl(VoidHandler h) {
  asio::post(impl_->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->wait_online(std::move(h)); });
}

void Endpoint::accept_impl(Handler<Incoming> h) {
  asio::post(impl_->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->accept(std::move(h)); });
}

// Address and protocol name are taken by value and moved into the task, so nothing of the caller's
// has to outlive the call.
void Endpoint::connect_impl(EndpointAddr addr, std::string alpn, Handler<Connection> h) {
  asio::post(impl_->strand_, [impl = impl_, addr = std::move(addr), alpn = std::move(alpn), h = std::move(h)]() mutable {
    impl->connect(std::move(addr), std::move(alpn), std::move(h));
  });
}

void Endpoint::close_impl(VoidHandler h) {
  asio::post(impl_->strand_, [impl = impl_, h = std::move(h)]() mutable { impl->close(std::move(h)); });
}

std::string Incoming::remote_address() const {
  // The state may change on the strand while another thread asks, so the copy is made under the
  // lock.
  std::lock_guard lock(impl_->mu);
  return impl_->origin;
}

void Incoming::accept_impl(Handler<Connection> h) {
  // The task carries the token, so dropping the Incoming handle before the task runs does not
  // release it early.
  asio::post(impl_->ep->strand_, [impl = impl_, token = token_, h = std::move(h)]() mutable {
    // Three outcomes: a ready connection completes the handler at once, one still being set up
    // keeps it for later, and any other state reports an error.
    if (impl->state == ConnectionImpl::State::Open && impl->ready_) {
      impl->ep->complete(std::move(h), std::exception_ptr{}, impl->make_handle());
    } else if (impl->state == ConnectionImpl::State::Handshaking || impl->state == ConnectionImpl::State::Open) {
      // An open connection that is not yet ready waits here as well, so the caller does not
      // receive a handle too early.
      impl->handshake_waiter = std::move(h);
    } else {
      // A recorded handshake failure is preferred because it says why the attempt failed; without
      // one the general closed error is used. The empty Connection only fills the result slot
      // beside the error.
      auto err = impl->handshake_error.empty() ? impl->closed_error()
                                               : make_error(impl->handshake_errc, impl->handshake_error);
      impl->ep->complete(std::move(h), err, Connection{});
    }
  });
}

NodeId Connection::remote_id() const {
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
  // A closed connection reports no paths, even if the last snapshot still lists some. Both are
  // read under one lock, so a close cannot slip in between.
  if (impl_->close_reason) return {};
  return impl_->path_snapshot;
}

PathEvents Connection::path_events() const {
  PathEvents ev;
  ev.conn_ = impl_;
  ev.sub_ = std::make_shared<PathSubscription>();
  // Registration happens later on the strand, while the event source is returned at once. A
  // following next_impl call posts to the same strand and so runs after it.
  asio::post(impl_->ep->strand_, [impl = impl_, sub = ev.sub_] { impl->subscribe(sub); });
  return ev;
}

void PathEvents::next_impl(Handler<std::optional<PathEvent>> h) {
  asio::post(conn_->ep->strand_, [c = conn_, sub = sub_, h = std::move(h)]() mutable {
    c->next_path_event(sub, std::move(h));
  });
}

void Connection::open_bi_impl(Handler<BiStream> h) {
  // Goes through call(), as the stream operations below do, where accept and connect always post.
  impl_->ep->call([impl = impl_, h = std::move(h)]() mutable { impl->open_bi(std::move(h)); });
}

void Connection::accept_bi_impl(Handler<BiStream> h) {
  impl_->ep->call([impl = impl_, h = std::move(h)]() mutable { impl->accept_bi(std::move(h)); });
}

void Connection::close(std::uint64_t code, const std::string& reason) {
  // The reason is captured by value, so the caller's string may go away before the task runs.
  asio::post(impl_->ep->strand_, [impl = impl_, code, reason] {
    impl->close_local(code, reason, CloseReason::Kind::LocallyClosed);
  });
}

namespace {
// An unchecked cast: the token must be set and must really be a StreamHalf. Use it only on the
// half_ member of a stream handle.
StreamHalf& half(const std::shared_ptr<HandleToken>& t) { return static_cast<StreamHalf&>(*t); }
} // namespace

std::int64_t SendStream::id() const { return half(half_).stream->id; }
std::int64_t RecvStream::id() const { return half(half_).stream->id; }

// Copies the bytes first, so the caller may reuse its buffer as soon as this returns, even if the
// write is still queued. A caller that can give up its vector avoids the copy with the owned form.
void SendStream::write_impl(asio::const_buffer data, VoidHandler h) {
  std::vector<std::uint8_t> copy(static_cast<const std::uint8_t*>(data.data()),
                                 static_cast<const std::uint8_t*>(data.data()) + data.size());
  write_owned_impl(std::move(copy), std::move(h));
}

void SendStream::write_owned_impl(std::vector<std::uint8_t> data, VoidHandler h) {
  auto& hf = half(half_);
  // Connection and stream are copied into the task, so a queued write does not refer back to the
  // handle it came from.
  hf.conn->ep->call([c = hf.conn, s = hf.stream, data = std::move(data), h = std::move(h)]() mutable {
    c->stream_write(s, std::move(data), std::move(h));
  });
}

// There is no handler, so the caller is not told when this has run. The same holds for reset and
// stop.
void SendStream::finish() {
  auto& hf = half(half_);
  hf.conn->ep->run_now_or_queue([c = hf.conn, s = hf.stream] { c->stream_finish(s); });
}

void SendStream::reset(std::uint64_t code) {
  auto& hf = half(half_);
  hf.conn->ep->run_now_or_queue([c = hf.conn, s = hf.stream, code] { c->stream_reset(s, code); });
}

void RecvStream::stop(std::uint64_t code) {
  auto& hf = half(half_);
  hf.conn->ep->run_now_or_queue([c = hf.conn, s = hf.stream, code] { c->stream_stop(*s, code); });
}

void RecvStream::read_some_impl(asio::mutable_buffer b, Handler<std::size_t> h) {
  auto& hf = half(half_);
  // The buffer is only a view and is not copied, unlike in write_impl: its memory must stay valid
  // until the handler has been called.
  hf.conn->ep->call([c = hf.conn, s = hf.stream, b, h = std::move(h)]() mutable {
    c->stream_read_some(s, b, std::move(h));
  });
}

// The bytes arrive in a vector handed to the handler, so the caller has no buffer to keep alive.
void RecvStream::read_to_end_impl(std::size_t limit, Handler<std::vector<std::uint8_t>> h) {
  auto& hf = half(half_);
  hf.conn->ep->call([c = hf.conn, s = hf.stream, limit, h = std::move(h)]() mutable {
    c->stream_read_to_end(s, limit, std::move(h));
  });
}

} // namespace tavro_p2p
