/*
 * Keeps one process-wide sender slot for log records: init_tracing swaps the sender in under the
 * exclusive lock, and forward_record reads it under the shared one. The first init_tracing call
 * also installs the logging pipeline, with a trace-file sink when a layer exists, and registers
 * forward_record as its forwarder. Later calls change just the sender.
 */
#include "native/tavro_p2p_core/core_log.h"

#include "native/tavro_p2p_core/trace_file.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace tavro_p2p::core {

namespace {

// Never destroyed: runtime threads log while the process exits.
struct LogTx {
  std::shared_mutex mutex;
  std::optional<async::Sender<Event>> sender; // LOG_TX
};
LogTx& log_tx() {
  static auto* slot = new LogTx();
  return *slot;
}
std::once_flag g_tracing_init; // TRACING_INIT

} // namespace

void forward_record(log::Level level, const std::string& target, const std::string& message) {
  std::optional<async::Sender<Event>> sender;
  {
    // The sender is copied under the shared lock and used after it is released, so the send never
    // holds up init_tracing.
    std::shared_lock lock(log_tx().mutex);
    sender = log_tx().sender;
  }
  if (!sender || !*sender) return;
  sender->try_send(Event{Event::Log{level, target, message}});
}

void init_tracing(async::Sender<Event> sender) {
  std::optional<async::Sender<Event>> previous;
  {
    std::unique_lock lock(log_tx().mutex);
    previous = std::move(log_tx().sender);
    log_tx().sender = std::move(sender);
  }
  // Let go outside the lock: a record logged while the old sender is torn down would enter
  // forward_record and wait on this same mutex.
  previous.reset();
  std::call_once(g_tracing_init, [] {
    std::shared_ptr<trace_file::Layer> file = trace_file::layer();
    std::shared_ptr<log::Sink> sink;
    if (file) {
      sink = std::make_shared<log::Sink>();
      sink->enabled = [file](log::Level level, std::string_view target) { return file->enabled(level, target); };
      sink->write = [file](log::Level level, std::string_view target, std::string_view message) {
        file->record(level, target, message);
      };
    }
    // The bridge's start-up may have installed the pipeline already; the
    // forwarding layer then joins it, since it reads LOG_TX wherever it sits.
    const bool installed = log::install_subscriber(sink);
    log::set_forwarder(forward_record);
    if (!installed && file)
      std::fprintf(stderr,
                   "tavro_p2p_core: TAVRO_P2P_TRACE_FILE is set but tracing could not be installed: "
                   "a process-wide logging pipeline is already installed\n");
  });
}

} // namespace tavro_p2p::core
