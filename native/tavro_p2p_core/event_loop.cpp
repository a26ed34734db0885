#include "native/tavro_p2p_core/event_loop.h"

#include "native/tavro_p2p_core/addressing.h"
#include "native/tavro_p2p_core/core_log.h"
#include "native/tavro_p2p_core/loop_state.h"
#include "native/tavro_p2p_core/runtime.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/strand.hpp>

#include <random>

namespace tavro_p2p::core {

namespace {

asio::awaitable<void> run_and_flag(asio::awaitable<void> work, std::shared_ptr<std::atomic<bool>> done,
                                   std::shared_ptr<async::Signal> wake) {
  try {
    co_await std::move(work);
  } catch (const std::exception& e) {
    log::error(kTarget, std::string("Event loop handler failed: ") + e.what());
  }
  done->store(true);
  wake->notify();
}

asio::awaitable<void> watch_shutdown(async::Watch::Receiver shutdown, std::shared_ptr<async::Signal> wake) {
  auto op = shutdown.wait_true();
  if (co_await std::move(op)) wake->notify();
}

// The relay wait: the first of "online" and the deadline.
struct RelayWait {
  std::mutex m;
  std::optional<bool> online;
  void settle(bool value, async::Signal& wake) {
    {
      std::lock_guard lock(m);
      if (online) return;
      online = value;
    }
    wake.notify();
  }
  std::optional<bool> take() {
    std::lock_guard lock(m);
    return online;
  }
};

// One outstanding accept at a time; its result waits here for the loop.
struct AcceptSlot {
  std::mutex m;
  std::optional<Incoming> incoming;
  bool ended = false;
  std::optional<Incoming> take() {
    std::lock_guard lock(m);
    auto v = std::move(incoming);
    incoming.reset();
    return v;
  }
};

void arm_accept(Endpoint ep, std::shared_ptr<AcceptSlot> slot, std::shared_ptr<async::Signal> wake) {
  ep.async_accept([slot, wake](std::exception_ptr e, Incoming in) {
    {
      std::lock_guard lock(slot->m);
      if (e) slot->ended = true;
      else slot->incoming = std::move(in);
    }
    wake->notify();
  });
}

asio::awaitable<void> finish_relay_wait(std::shared_ptr<LoopState> state, bool online, bool had_relays,
                                        std::vector<async::OneShotSender<std::string>> waiters) {
  if (online) {
    log::info(kTarget, "Relay connection established");
    Event event{Event::RelayConnected{}};
    auto op = emit(state->events, std::move(event));
    co_await std::move(op);
  } else if (had_relays) {
    log::warn(kTarget, "Relay connection timed out after 30s - continuing without relay");
  }
  const std::string json = addr_json(state->endpoint.addr());
  Event ready{Event::Ready{json}};
  auto op = emit(state->events, std::move(ready));
  co_await std::move(op);
  for (auto& w : waiters) w.send(json);
  state->relay_connected = online;
}

} // namespace

asio::awaitable<bool> unless_shutdown(async::Watch::Receiver shutdown, std::shared_ptr<async::Signal> wake,
                                      asio::awaitable<void> work) {
  if (shutdown.value()) co_return false;
  auto ex = co_await asio::this_coro::executor;
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto task = run_and_flag(std::move(work), done, wake);
  asio::co_spawn(ex, std::move(task), asio::detached);
  for (;;) {
    if (shutdown.value()) co_return false;
    if (done->load()) co_return true;
    auto op = wake->wait();
    co_await std::move(op);
  }
}

asio::awaitable<void> run_event_loop(std::shared_ptr<LoopInputs> in) {
  init_tracing(in->events);

  EndpointConfig cfg;
  cfg.secret_key = in->secret_key;
  cfg.alpns = {std::string(kAlpn)};
  auto lookup = std::make_shared<MemoryLookup>();
  cfg.lookup = lookup;
  cfg.relay_probe_port = kRelayProbePort;
  if (in->relays_disabled) {
    cfg.relay_mode.kind = RelayMode::Kind::Disabled;
  } else if (auto mode = build_relay_mode(in->config.relay_urls)) {
    cfg.relay_mode = std::move(*mode);
  } else {
    cfg.relay_mode.kind = RelayMode::Kind::Default;
  }
  if (in->config.bind_port && *in->config.bind_port != 0)
    cfg.bind_addr = asio::ip::udp::endpoint(asio::ip::address_v4::any(), *in->config.bind_port);

  Endpoint endpoint;
  try {
    endpoint = Endpoint::bind(in->executor, std::move(cfg));
  } catch (const std::exception& e) {
    log::error(kTarget, std::string("Failed to bind peer_endpoint endpoint: ") + e.what());
    co_return;
  }
  log::info(kTarget, "peer_endpoint endpoint bound, endpoint_id: " + endpoint.id().to_string());

  auto ex = co_await asio::this_coro::executor;
  auto state = std::make_shared<LoopState>();
  state->endpoint = endpoint;
  state->lookup = lookup;
  state->events = in->events;
  state->timings = in->timings;
  state->tasks = in->executor;
  state->blocking = runtime::imp::blocking_executor();
  auto [disconnect_tx, disconnect_rx] = async::channel<DisconnectNotice>(kDisconnectChannel);
  auto [internal_tx, internal_rx] = async::channel<InternalMessage>(kInternalChannel);
  state->disconnects = disconnect_tx;
  state->internal = internal_tx;
  disconnect_tx.reset();
  internal_tx.reset();

  auto wake = std::make_shared<async::Signal>();
  in->commands.set_notify(wake);
  disconnect_rx.set_notify(wake);
  internal_rx.set_notify(wake);
  auto shutdown_watch = watch_shutdown(in->shutdown, wake);
  asio::co_spawn(ex, std::move(shutdown_watch), asio::detached);

  auto relay = std::make_shared<RelayWait>();
  auto relay_timer = std::make_shared<asio::steady_timer>(ex, in->timings.relay_wait);
  // An endpoint without relays never comes online through one: its address
  // (direct addresses only) is ready at once instead of after the wait.
  const bool has_relays = endpoint.has_relays();
  if (has_relays) {
    log::info(kTarget, "Waiting for relay connection...");
    relay_timer->async_wait([relay, wake](const boost::system::error_code& ec) {
      if (!ec) relay->settle(false, *wake);
    });
    endpoint.async_wait_online([relay, wake](std::exception_ptr e) {
      if (!e) relay->settle(true, *wake);
    });
  } else {
    log::info(kTarget, "No relay servers - continuing without relay");
    relay->settle(false, *wake);
  }
  auto accepts = std::make_shared<AcceptSlot>();
  arm_accept(endpoint, accepts, wake);

  bool relay_done = false;
  std::vector<async::OneShotSender<std::string>> addr_waiters;
  std::optional<async::OneShotSender<bool>> shutdown_reply;
  std::mt19937 rng{std::random_device{}()};
  constexpr int kSources = 6;

  for (bool leave = false; !leave;) {
    bool took = false;
    const int start = static_cast<int>(rng() % kSources);
    for (int i = 0; i < kSources && !took; ++i) {
      switch ((start + i) % kSources) {
        case 0:
          if (in->shutdown.value()) took = leave = true;
          break;
        case 1: {
          if (relay_done) break;
          auto online = relay->take();
          if (!online) break;
          took = relay_done = true;
          relay_timer->cancel();
          auto waiters = std::move(addr_waiters);
          addr_waiters.clear();
          auto op = finish_relay_wait(state, *online, has_relays, std::move(waiters));
          co_await std::move(op);
          break;
        }
        case 2: {
          auto incoming = accepts->take();
          if (!incoming) break;
          took = true;
          auto work = accept_inbound(state, std::move(*incoming));
          auto guarded = unless_shutdown(in->shutdown, wake, std::move(work));
          if (!co_await std::move(guarded)) leave = true;
          else arm_accept(endpoint, accepts, wake);
          break;
        }
        case 3: {
          auto command = in->commands.try_receive();
          if (!command) {
            if (in->commands.ended()) took = leave = true;
            break;
          }
          took = true;
          if (auto* get = std::get_if<Command::GetNodeAddr>(&command->value); get && !relay_done) {
            addr_waiters.push_back(std::move(get->reply));
          } else if (auto* stop = std::get_if<Command::Shutdown>(&command->value)) {
            shutdown_reply = std::move(stop->reply);
            leave = true;
          } else {
            auto work = handle_command(state, std::move(*command));
            auto guarded = unless_shutdown(in->shutdown, wake, std::move(work));
            if (!co_await std::move(guarded)) leave = true;
          }
          break;
        }
        case 4: {
          auto notice = disconnect_rx.try_receive();
          if (!notice) break;
          took = true;
          auto op = prune_disconnected_peer(state, std::move(*notice));
          co_await std::move(op);
          break;
        }
        case 5: {
          auto message = internal_rx.try_receive();
          if (!message) break;
          took = true;
          auto work = handle_dial_finished(state, std::move(*message));
          auto guarded = unless_shutdown(in->shutdown, wake, std::move(work));
          if (!co_await std::move(guarded)) leave = true;
          break;
        }
      }
    }
    if (!took && !leave) {
      auto op = wake->wait();
      co_await std::move(op);
    }
  }

  log::info(kTarget, "Event loop terminated, closing endpoint gracefully");
  relay_timer->cancel();
  try {
    auto op = endpoint.async_close(asio::use_awaitable);
    co_await std::move(op);
  } catch (const std::exception&) {
  }
  log::info(kTarget, "Endpoint closed");
  // Closed before the shutdown is answered: a command sent once shutdown()
  // has returned fails to send instead of being queued and dropped.
  in->commands.close();
  if (shutdown_reply) shutdown_reply->send(true);
  while (auto left = in->commands.try_receive()) {
    if (auto* stop = std::get_if<Command::Shutdown>(&left->value)) stop->reply.send(true);
  }
  addr_waiters.clear();
  // The loop's own ends of its channels go; handlers still running keep theirs.
  state->events.reset();
  state->disconnects.reset();
  state->internal.reset();
  in->events.reset();
}

} // namespace tavro_p2p::core
