#pragma once
// The CBOR layer of the peer messages: one writer that produces the only form
// this program ever writes (definite lengths, shortest heads, no tags), and a
// reader that takes the lenient forms peers may send and refuses malformed
// input with a readable text.
//
// The reader works on one complete buffer. Every announced length is checked
// against the bytes left before anything is allocated, and containers nest at
// most 127 levels deep.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavro_p2p::core::cbor {

// A decode failure. what() is the whole text, offset included for syntax
// errors ("EOF while parsing a value at offset 7").
class DecodeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Writer {
public:
  void unsigned_int(std::uint64_t v) { head(0, v); }
  void signed_int(std::int64_t v);
  void boolean(bool v) { out_.push_back(v ? 0xf5 : 0xf4); }
  void null() { out_.push_back(0xf6); }
  // Half precision when it holds the value exactly, else single precision.
  void f32(float v);
  void text(std::string_view v);
  void bytes(std::span<const std::uint8_t> v);
  void array(std::size_t n) { head(4, n); }
  void map(std::size_t n) { head(5, n); }

  const std::vector<std::uint8_t>& data() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

private:
  void head(std::uint8_t major, std::uint64_t v);
  std::vector<std::uint8_t> out_;
};

// The initial byte of an item, decoded: major type, additional information,
// and the argument (length, count, value) when there is one.
struct Head {
  std::uint8_t major = 0;
  std::uint8_t info = 0;
  std::uint64_t value = 0;
  bool indefinite = false;
  std::size_t offset = 0;
};

inline constexpr int kMaxDepth = 127;

class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ == data_.size(); }

  // Skips tags (each one a nesting level, undone by leave_tags) and returns
  // the head of the item behind them without consuming it.
  Head peek();
  // Consumes a head read by peek().
  void consume(const Head& h);
  // peek() then consume().
  Head next() {
    Head h = peek();
    consume(h);
    return h;
  }
  // Tags skipped by the last peek(); callers give them back once the item is read.
  int pending_tags() const { return pending_tags_; }
  void leave_tags(int n) { depth_ -= n; }

  // Nesting of maps, arrays and tags.
  void enter(std::size_t at);
  void leave() { --depth_; }

  // Is the next byte the break (0xff) of an indefinite container? Consumes it if so.
  bool take_break();

  // The content of a definite string of `len` bytes (checked against what is left).
  std::span<const std::uint8_t> take(std::uint64_t len);
  // A text or byte string of either length form; `major` is 2 or 3.
  std::vector<std::uint8_t> string_body(const Head& h);

  // Skips one whole item, whatever it holds.
  void skip();

  // The text of what `h` is, for "invalid type: …" errors.
  std::string describe(const Head& h) const;

  [[noreturn]] void syntax(std::string_view what, std::size_t at) const;
  [[noreturn]] static void fail(std::string text);
  [[noreturn]] void invalid_type(const Head& h, std::string_view expected) const;

  // Fails with "trailing data" unless the whole buffer was read.
  void expect_end() const;

private:
  Head read_head_at(std::size_t at) const;

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int pending_tags_ = 0;
};

// Half-precision bits <-> float.
float half_to_float(std::uint16_t h);

} // namespace tavro_p2p::core::cbor
