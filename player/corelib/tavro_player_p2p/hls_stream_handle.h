#pragma once
// The handle App holds on one streamed answer of a peer: the head that came
// first, the cancel flag of the transfer and the queue its body frames arrive
// on. App pulls chunks one call at a time; dropping the last reference stops
// the transfer.
#include "native/tavro_p2p_core/async.h"
#include "native/tavro_p2p_core/streaming.h"

#include <memory>

namespace tavro_p2p {

class HlsStreamHandle {
public:
  // Keeps the head, the flag and the queue; the completion slot is closed,
  // so how the body ended is never learnt here.
  static std::shared_ptr<HlsStreamHandle> from_response(core::HlsStreamResponse&& response) {
    auto handle = std::make_shared<HlsStreamHandle>(std::move(response.header), std::move(response.cancel));
    handle->chunks = std::move(response.chunks);
    response.completion.reset();
    return handle;
  }

  HlsStreamHandle(core::HlsResponseHeader header, core::HlsCancel cancel)
      : head(std::move(header)), flag(std::move(cancel)) {}
  HlsStreamHandle(const HlsStreamHandle&) = delete;
  HlsStreamHandle& operator=(const HlsStreamHandle&) = delete;
  // The flag is set before the queue goes, so the transfer stops rather than
  // reading on into a queue nobody drains.
  ~HlsStreamHandle() {
    flag.cancel();
    chunks.reset();
  }

  const core::HlsResponseHeader head;
  const core::HlsCancel flag;
  // One next_chunk at a time takes from the queue; later calls wait in order.
  core::async::Mutex reading;
  core::async::Receiver<core::Bytes> chunks;
};

} // namespace tavro_p2p
