#pragma once
// The event loop of one host: binds the endpoint, waits for the home relay,
// and serves six sources without priority until shutdown.

#include "native/tavro_p2p_core/host.h"

#include <boost/asio/awaitable.hpp>

namespace tavro_p2p::core {

struct LoopInputs {
  HostConfig config;
  HostTimings timings;
  bool relays_disabled = false;
  async::Receiver<Command> commands;
  async::Watch::Receiver shutdown;
  async::Sender<Event> events;
  SecretKey secret_key;
  // The host's thread (runtime::imp::host_executor()): the endpoint and the
  // host's tasks run there.
  asio::any_io_executor executor;
};

asio::awaitable<void> run_event_loop(std::shared_ptr<LoopInputs> inputs);

// Runs `work` unless the shutdown signal is (or becomes) true first: false
// then, and the work is abandoned where it stands. `wake` is notified when
// the work ends.
asio::awaitable<bool> unless_shutdown(async::Watch::Receiver shutdown, std::shared_ptr<async::Signal> wake,
                                      asio::awaitable<void> work);

} // namespace tavro_p2p::core
