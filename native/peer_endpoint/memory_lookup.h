#pragma once
// In-memory address book: node id -> known relay and direct addresses.
// Shared between the endpoint (which reads it when dialling) and its owner
// (which adds hints). Thread-safe.

#include "native/peer_endpoint/endpoint_addr.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace tavro_p2p {

class MemoryLookup {
public:
  // Merges the addresses of `addr` into what is known for its node.
  void add(const EndpointAddr& addr) {
    std::lock_guard lock(mu_);
    auto& known = map_[addr.id];
    known.insert(addr.addrs.begin(), addr.addrs.end());
  }
  std::optional<EndpointAddr> get(const NodeId& id) const {
    std::lock_guard lock(mu_);
    auto it = map_.find(id);
    if (it == map_.end()) return std::nullopt;
    return EndpointAddr{id, it->second};
  }

private:
  mutable std::mutex mu_;
  std::unordered_map<NodeId, std::set<TransportAddr>> map_;
};

} // namespace tavro_p2p
