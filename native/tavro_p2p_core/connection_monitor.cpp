// Watches a new connection's paths for a while and reports type changes.
#include "native/tavro_p2p_core/loop_state.h"

#include <cstdio>

namespace tavro_p2p::core {

namespace {

struct MonitorItem {
  enum class Kind { Path, StreamEnded, Cap } kind;
  std::optional<PathEvent> event;
};

asio::awaitable<void> read_path_events(PathEvents events, async::Sender<MonitorItem> out) {
  for (;;) {
    std::optional<PathEvent> next;
    try {
      auto op = events.async_next(asio::use_awaitable);
      next = co_await std::move(op);
    } catch (const std::exception&) {
    }
    MonitorItem item{next ? MonitorItem::Kind::Path : MonitorItem::Kind::StreamEnded, std::move(next)};
    const bool ended = item.kind == MonitorItem::Kind::StreamEnded;
    auto op = out.send(std::move(item));
    if (!co_await std::move(op) || ended) co_return;
  }
}

std::string rtt_text(const std::optional<std::chrono::microseconds>& rtt) {
  if (!rtt) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.3fms", static_cast<double>(rtt->count()) / 1000.0);
  return text;
}

void log_path_event(const Connection& conn, const std::string& peer, const PathEvent& ev) {
  switch (ev.kind) {
    case PathEvent::Kind::Closed:
      log::info(kTarget, "Path closed for " + peer + ": " + ev.remote.to_string() + " (rtt " + rtt_text(ev.stats.rtt) +
                             ", lost " + std::to_string(ev.stats.lost_packets) + " packets / " +
                             std::to_string(ev.stats.lost_bytes) + " bytes, mtu probes " +
                             std::to_string(ev.stats.mtu_probes_sent) + " sent " +
                             std::to_string(ev.stats.mtu_probes_lost) + " lost)");
      break;
    case PathEvent::Kind::Selected: {
      std::optional<std::chrono::microseconds> rtt;
      for (const auto& p : conn.paths())
        if (p.remote == ev.remote) rtt = p.rtt;
      log::info(kTarget, "Path selected for " + peer + ": " + ev.remote.to_string() + " (rtt " + rtt_text(rtt) + ")");
      break;
    }
    case PathEvent::Kind::Lagged:
      log::warn(kTarget, "Path event stream for " + peer + " lagged, missed " + std::to_string(ev.missed) +
                             " events; resyncing from a snapshot");
      break;
    case PathEvent::Kind::Opened: break;
  }
}

} // namespace

std::string_view type_name(PeerConnectionType type) {
  switch (type) {
    case PeerConnectionType::Direct: return "Direct";
    case PeerConnectionType::Relay: return "Relay";
    case PeerConnectionType::Mixed: return "Mixed";
    case PeerConnectionType::None: break;
  }
  return "None";
}

std::string_view type_word(PeerConnectionType type) {
  switch (type) {
    case PeerConnectionType::Direct: return "direct";
    case PeerConnectionType::Relay: return "relay";
    case PeerConnectionType::Mixed: return "mixed";
    case PeerConnectionType::None: break;
  }
  return "none";
}

PeerConnectionType from_connection(const Connection& conn) {
  bool ip = false;
  bool relay = false;
  for (const auto& path : conn.paths()) {
    ip = ip || path.remote.kind() == TransportAddr::Kind::Ip;
    relay = relay || path.remote.kind() == TransportAddr::Kind::Relay;
  }
  if (ip && relay) return PeerConnectionType::Mixed;
  if (ip) return PeerConnectionType::Direct;
  if (relay) return PeerConnectionType::Relay;
  return PeerConnectionType::None;
}

asio::awaitable<void> monitor_connection_type(Connection conn, std::string peer, async::Sender<Event> events,
                                              std::chrono::milliseconds cap, PeerConnectionType reported) {
  auto ex = co_await asio::this_coro::executor;
  // Changes count from what PeerConnected said. A path chosen between that
  // report and the subscription below sends no event of its own, so the
  // type is compared once before the first event is awaited.
  PeerConnectionType current = reported;
  auto [tx, rx] = async::channel<MonitorItem>(8);
  auto reader = read_path_events(conn.path_events(), tx);
  asio::co_spawn(ex, std::move(reader), asio::detached);
  auto timer = std::make_shared<asio::steady_timer>(ex, cap);
  timer->async_wait([tx = tx](const boost::system::error_code& ec) mutable {
    if (!ec) tx.try_send(MonitorItem{MonitorItem::Kind::Cap, std::nullopt});
  });
  tx.reset();
  for (;;) {
    const PeerConnectionType now = from_connection(conn);
    if (now != current) {
      log::info(kTarget, "Connection type changed for " + peer + ": " + std::string(type_name(current)) + " -> " +
                             std::string(type_name(now)));
      Event changed{Event::ConnectionTypeChanged{peer, now}};
      auto send = emit(events, std::move(changed));
      co_await std::move(send);
      current = now;
      if (now == PeerConnectionType::Direct) break;
    }
    auto op = rx.receive();
    auto item = co_await std::move(op);
    if (!item || item->kind == MonitorItem::Kind::StreamEnded) break;
    if (item->kind == MonitorItem::Kind::Cap) {
      log::debug(kTarget, "monitor_connection_type for " + peer + " hit 2-minute cap; current type: " +
                              std::string(type_name(current)));
      break;
    }
    log_path_event(conn, peer, *item->event);
  }
  timer->cancel();
}

} // namespace tavro_p2p::core
