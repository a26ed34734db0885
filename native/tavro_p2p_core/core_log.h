#pragma once
// The core's log records reach App as Log events on the newest host's event
// channel: LOG_TX holds that channel's sender, and the forwarding layer offers
// each record to it without waiting (a full or closed channel drops it).

#include "native/tavro_p2p_core/host.h"

namespace tavro_p2p::core {

// Makes `sender` the channel log records go to (the previous one is let go),
// and once per process installs the logging pipeline with the forwarding
// layer.
void init_tracing(async::Sender<Event> sender);

// The forwarding layer's entry for one record; never waits.
void forward_record(log::Level level, const std::string& target, const std::string& message);

} // namespace tavro_p2p::core
