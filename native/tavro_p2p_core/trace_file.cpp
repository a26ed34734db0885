/*
 * Reads the trace settings from the environment, formats log records as single lines and appends
 * them to a file that is renamed aside once it has reached its byte limit. layer() builds the
 * filter and the file together; after that a record passes through Layer::record, write_all and
 * write in turn. RotatingFile does no locking of its own, so its descriptor and byte count rely on
 * the mutex Layer holds while writing.
 */
#include "native/tavro_p2p_core/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>
#include <thread>

namespace tavro_p2p::core::trace_file {

namespace {

const char* level_name(log::Level level) {
  switch (level) {
    case log::Level::Trace: return "TRACE";
    case log::Level::Debug: return "DEBUG";
    case log::Level::Info: return "INFO";
    case log::Level::Warn: return "WARN";
    case log::Level::Error: return "ERROR";
  }
  return "INFO";
}

// UTC, with the microseconds padded to six digits: 42 of them end the text as ".000042Z".
std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
  return text;
}

// O_APPEND puts each write at the current end and nothing truncates, so lines from an earlier run
// survive a restart.
int open_append(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }

} // namespace

std::uint64_t parse_max_bytes(const char* text) {
  if (!text) return kDefaultMaxBytes;
  std::string_view s(text);
  // Just one sign is dropped: "+100" gives 100, while "++5" fails the digit check below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return kDefaultMaxBytes;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefaultMaxBytes;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap unnoticed. With
    // 1844674407370955161 read so far, a next digit of 5 gives exactly the 64-bit maximum and
    // passes, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultMaxBytes;
    value = value * 10 + digit;
  }
  return value == 0 ? kDefaultMaxBytes : value;
}

log::Filter parse_filter(const char* text) {
  if (text) {
    if (auto f = log::Filter::parse(text)) return *f;
  }
  // Dereferenced without a check, so kDefaultDirectives has to stay valid for log::Filter::parse.
  return *log::Filter::parse(kDefaultDirectives);
}

std::unique_ptr<RotatingFile> RotatingFile::open(std::string path, std::uint64_t max_bytes, std::error_code& error) {
  const int fd = open_append(path);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is copied before close, which may overwrite it.
    error = std::error_code(errno, std::generic_category());
    ::close(fd);
    return nullptr;
  }
  // The size found on disk starts the count, so earlier content counts towards the limit.
  return std::unique_ptr<RotatingFile>(
      new RotatingFile(std::move(path), fd, static_cast<std::uint64_t>(st.st_size), max_bytes));
}

RotatingFile::~RotatingFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The limit is tested before writing, so one write may carry the file past it. rename replaces an
// existing ".1", so at most one older file is kept.
std::size_t RotatingFile::write(std::span<const char> data, std::error_code& error) {
  if (written_ >= max_bytes_) {
    const std::string older = path_ + ".1";
    if (std::rename(path_.c_str(), older.c_str()) != 0) {
      error = std::error_code(errno, std::generic_category());
      return 0;
    }
    const int fd = open_append(path_);
    if (fd < 0) {
      // The old file, now under the ".1" name, stays open; the next write
      // tries the rotation again.
      error = std::error_code(errno, std::generic_category());
      return 0;
    }
    ::close(fd_);
    fd_ = fd;
    written_ = 0;
  }
  const ssize_t n = ::write(fd_, data.data(), data.size());
  if (n < 0) {
    error = std::error_code(errno, std::generic_category());
    return 0;
  }
  const auto count = static_cast<std::uint64_t>(n);
  // Stops at the maximum instead of wrapping, since a small count would put off the next rotation.
  written_ = count > std::numeric_limits<std::uint64_t>::max() - written_ ? std::numeric_limits<std::uint64_t>::max()
                                                                          : written_ + count;
  return static_cast<std::size_t>(n);
}

bool RotatingFile::write_all(std::span<const char> data, std::error_code& error) {
  while (!data.empty()) {
    // write leaves error alone on success, so a value left by an interrupted try would look like a
    // failure.
    error.clear();
    const std::size_t n = write(data, error);
    if (error == std::errc::interrupted) continue;
    if (error) return false;
    if (n == 0) {
      error = std::make_error_code(std::errc::io_error);
      return false;
    }
    data = data.subspan(n);
  }
  return true;
}

// The filter is not consulted here; a caller that wants it applied asks enabled first.
void Layer::record(log::Level level, std::string_view target, std::string_view message) {
  std::ostringstream thread;
  thread << std::this_thread::get_id();
  std::string line = timestamp() + " " + level_name(level) + " ThreadId(" + thread.str() + ") " + std::string(target) +
                     ": " + std::string(message) + "\n";
  // Held across all of write_all, so a line that takes several writes is not mixed with another
  // thread's. Lines are stamped before this point, so neighbours in the file can be slightly out
  // of time order.
  std::lock_guard lock(m_);
  std::error_code error;
  file_->write_all(line, error);
}

std::unique_ptr<Layer> layer() {
  const char* path = std::getenv("TAVRO_P2P_TRACE_FILE");
  // Only an unset variable turns tracing off here; an empty value still goes on to open.
  if (!path) return nullptr;
  const std::uint64_t max_bytes = parse_max_bytes(std::getenv("TAVRO_P2P_TRACE_MAX_BYTES"));
  log::Filter filter = parse_filter(std::getenv("TAVRO_P2P_TRACE"));
  std::error_code error;
  auto file = RotatingFile::open(path, max_bytes, error);
  if (!file) {
    std::fprintf(stderr, "tavro_p2p_core: cannot open trace file %s: %s\n", path, error.message().c_str());
    return nullptr;
  }
  return std::make_unique<Layer>(std::move(filter), std::move(file));
}

} // namespace tavro_p2p::core::trace_file
