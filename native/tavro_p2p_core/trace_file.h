#pragma once
// The developers' trace file: when TAVRO_P2P_TRACE_FILE names a path, log
// records that pass the TAVRO_P2P_TRACE filter are also written there, one
// line each, in a file that rotates to "<path>.1" at TAVRO_P2P_TRACE_MAX_BYTES.

#include "native/tavro_library_log/library_log.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tavro_p2p::core::trace_file {

inline constexpr std::uint64_t kDefaultMaxBytes = 536870912;
inline constexpr std::string_view kDefaultDirectives =
    "info,tavro_p2p_core=debug,peer_endpoint=debug,ngtcp2::protocol=trace,ngtcp2=debug";

// A decimal unsigned 64-bit number, optionally with a leading "+"; anything
// else, and 0, gives the default.
std::uint64_t parse_max_bytes(const char* text);
// The directives parsed strictly; any fault gives the default directives.
log::Filter parse_filter(const char* text);

class RotatingFile {
public:
  // Opens `path` for appending (created 0666 before the umask); nullptr and
  // `error` on failure.
  static std::unique_ptr<RotatingFile> open(std::string path, std::uint64_t max_bytes, std::error_code& error);
  ~RotatingFile();
  // One write call after rotating when the file has reached its limit.
  std::size_t write(std::span<const char> data, std::error_code& error);
  // Repeats write until all is written; a zero-byte write is an error.
  bool write_all(std::span<const char> data, std::error_code& error);
  std::uint64_t written() const { return written_; }

private:
  RotatingFile(std::string path, int fd, std::uint64_t written, std::uint64_t max_bytes)
      : path_(std::move(path)), fd_(fd), written_(written), max_bytes_(max_bytes) {}
  std::string path_;
  int fd_;
  std::uint64_t written_;
  std::uint64_t max_bytes_;
};

class Layer {
public:
  Layer(log::Filter filter, std::unique_ptr<RotatingFile> file) : filter_(std::move(filter)), file_(std::move(file)) {}
  bool enabled(log::Level level, std::string_view target) const { return filter_.enabled(level, target); }
  // Formats the line first, then writes it under the file's lock; a failed
  // write loses the record silently.
  void record(log::Level level, std::string_view target, std::string_view message);

private:
  log::Filter filter_;
  std::mutex m_;
  std::unique_ptr<RotatingFile> file_;
};

// The file layer from the environment; nullptr when no file is configured or
// it cannot be opened (then one line on standard error says why).
std::unique_ptr<Layer> layer();

} // namespace tavro_p2p::core::trace_file
