/*
 * Packs frames into batches and hands the oldest one to a single writer. next() marks the front
 * batch as taken, push() then starts another batch instead of touching it, and pop() releases it
 * and lowers the totals that push() checks.
 */
#include "native/peer_endpoint/relay_protocol.h"

namespace tavro_p2p::relay {

bool OutQueue::push(std::uint8_t type, const std::uint8_t* node, const std::uint8_t* data, std::size_t len) {
  std::size_t size = kFrameHeader + len;
  if (len > kMaxDatagram || frames_ >= kMaxQueuedMessages || bytes_ + size > kMaxQueuedBytes) return false;
  // The writer may still be reading a taken front batch, and appending could reallocate its
  // buffer.
  bool open_batch = !batches_.empty() && !(front_taken_ && batches_.size() == 1) &&
                    batches_.back().bytes.size() + size <= kMaxBatch;
  if (!open_batch) batches_.emplace_back();
  auto& b = batches_.back();
  b.bytes.push_back(type);
  b.bytes.insert(b.bytes.end(), node, node + 32);
  b.bytes.push_back(static_cast<std::uint8_t>(len >> 8));
  b.bytes.push_back(static_cast<std::uint8_t>(len & 0xff));
  b.bytes.insert(b.bytes.end(), data, data + len);
  ++b.frames;
  ++frames_;
  bytes_ += size;
  return true;
}

const std::vector<std::uint8_t>& OutQueue::next() {
  front_taken_ = true;
  // Needs a non-empty queue, so callers check empty() first.
  return batches_.front().bytes;
}

void OutQueue::pop() {
  if (batches_.empty()) return;
  frames_ -= batches_.front().frames;
  bytes_ -= batches_.front().bytes.size();
  batches_.pop_front();
  front_taken_ = false;
}

} // namespace tavro_p2p::relay
