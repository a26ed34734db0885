#pragma once
// Batched datagram I/O on the endpoint's UDP socket. The QUIC packets of one
// write that go to one address leave in a single sendmsg as equal segments
// of one buffer (UDP GSO: the kernel cuts them into datagrams), and a read
// takes many datagrams per recvmmsg; with UDP GRO the kernel hands over runs
// of same-sized datagrams from one sender as one buffer, cut again here. The
// datagrams on the wire are the same as one sendto per packet would make.
// Where the kernel lacks either, or will not segment a batch, the same calls
// fall back to one datagram per segment and per message.

#include <sys/socket.h> // mmsghdr (g++ defines _GNU_SOURCE)
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavro_p2p::detail {

// The most a GSO send may carry: one IPv4 UDP payload, at most 64 segments.
inline constexpr std::size_t kGsoMaxBytes = 65507;
inline constexpr std::size_t kGsoMaxSegments = 64;

class UdpBatchSocket {
public:
  // Turns on GRO where the kernel has it and notes whether GSO is there;
  // `offload` false uses neither (one datagram per system call's segment).
  explicit UdpBatchSocket(int fd, bool offload = true);
  UdpBatchSocket(const UdpBatchSocket&) = delete;
  UdpBatchSocket& operator=(const UdpBatchSocket&) = delete;
  ~UdpBatchSocket();

  bool gso() const { return gso_; }
  bool gro() const { return gro_; }

  // Sends `len` bytes to `to` as datagrams of `segment` bytes (the last may
  // be shorter). A full socket buffer drops what did not fit, as a lone
  // sendto would; QUIC's loss recovery resends it.
  void send(const sockaddr* to, socklen_t to_len, const std::uint8_t* data, std::size_t len, std::size_t segment);

  // One received buffer: one datagram, or with GRO several of `segment`
  // bytes back to back (the last may be shorter) from the same sender.
  struct Message {
    const std::uint8_t* data;
    std::size_t len;
    std::size_t segment; // == len for a single datagram
    const sockaddr* from;
    socklen_t from_len;
  };
  // Reads what is waiting, up to the batch's size, without blocking; the
  // number of messages (0: nothing waiting, or the read failed). They stay
  // valid until the next read.
  std::size_t read();
  Message message(std::size_t i) const;
  std::size_t capacity() const { return slots_; }

private:
  // One datagram per segment; whether any of them went.
  bool send_each(const sockaddr* to, socklen_t to_len, const std::uint8_t* data, std::size_t len, std::size_t segment);

  int fd_;
  bool gso_ = false;
  bool gro_ = false;
  std::size_t slots_;
  std::unique_ptr<std::uint8_t[]> buffers_; // slots_ * kSlotBytes, touched only as datagrams arrive
  std::vector<mmsghdr> headers_;
  std::vector<iovec> iovs_;
  std::vector<sockaddr_storage> sources_;
  std::vector<std::uint8_t> controls_;
  std::vector<std::size_t> segments_;
};

} // namespace tavro_p2p::detail
