#pragma once
// Which configured relay becomes the home relay, from the round trips
// measured to each (relays that did not answer are absent).

#include "native/peer_endpoint/endpoint_addr.h"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace tavro_p2p::detail {

// The relay with the lowest round trip; equal figures go to the one listed
// first. When none answered: the relay listed after `current` (so a failing
// home relay gives way to the next), or the first one when there is no
// current relay. `configured` must not be empty.
RelayUrl choose_home_relay(const std::vector<RelayUrl>& configured,
                           const std::map<RelayUrl, std::chrono::microseconds>& answered,
                           const std::optional<RelayUrl>& current);

} // namespace tavro_p2p::detail
