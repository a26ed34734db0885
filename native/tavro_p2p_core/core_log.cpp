#include "native/tavro_p2p_core/core_log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace tavro_p2p::core {

namespace {

std::shared_mutex g_log_tx_mutex;
std::optional<async::Sender<Event>> g_log_tx; // LOG_TX
std::once_flag g_tracing_init;                // TRACING_INIT

} // namespace

void forward_record(log::Level level, const std::string& target, const std::string& message) {
  std::optional<async::Sender<Event>> sender;
  {
    std::shared_lock lock(g_log_tx_mutex);
    sender = g_log_tx;
  }
  if (!sender || !*sender) return;
  sender->try_send(Event{Event::Log{level, target, message}});
}

void init_tracing(async::Sender<Event> sender) {
  std::optional<async::Sender<Event>> previous;
  {
    std::unique_lock lock(g_log_tx_mutex);
    previous = std::move(g_log_tx);
    g_log_tx = std::move(sender);
  }
  previous.reset();
  std::call_once(g_tracing_init, [] {
    // The bridge's start-up may have installed the pipeline already; the
    // forwarding layer then joins it, since it reads LOG_TX wherever it sits.
    const bool installed = log::install_subscriber();
    log::set_forwarder(forward_record);
    const char* trace_file = std::getenv("TAVRO_P2P_TRACE_FILE");
    if (!installed && trace_file)
      std::fprintf(stderr,
                   "tavro_p2p_core: TAVRO_P2P_TRACE_FILE is set but tracing could not be installed: "
                   "a process-wide logging pipeline is already installed\n");
  });
}

} // namespace tavro_p2p::core
