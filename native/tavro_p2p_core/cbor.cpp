/*
 * Encodes CBOR items with the shortest head for their argument, and decodes them from a byte span.
 * Reading goes in steps: peek() passes over tags and returns the item's head, consume() moves
 * behind that head, and take() or string_body() then fetches a payload. skip() runs these steps
 * recursively over a whole item. Tags and containers count against one depth limit, and malformed
 * input ends in a DecodeError.
 */
#include "native/tavro_p2p_core/cbor.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavro_p2p::core::cbor {

namespace {

// Gives the half-precision bits of v if no bit is lost; otherwise exact is false and the result
// means nothing. For 1.5, e is 0 and the mantissa 0x400000, giving 0x3c00 | 0x200 = 0x3e00.
// Infinity and NaN come out as not exact, so f32() handles them beforehand.
std::uint16_t float_to_half_exact(float v, bool& exact) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
  const int exp = static_cast<int>((bits >> 23) & 0xff);
  const std::uint32_t mant = bits & 0x7fffff;
  exact = false;
  if (exp == 0 && mant == 0) {
    exact = true;
    return sign;
  }
  const int e = exp - 127; // unbiased
  if (e > 15) return 0;
  if (e >= -14) {
    // Normal half: 10 mantissa bits.
    if (mant & 0x1fff) return 0;
    exact = true;
    return static_cast<std::uint16_t>(sign | ((e + 15) << 10) | (mant >> 13));
  }
  // Below the smallest subnormal half. Subnormal floats (e = -127) leave here too, so the implicit
  // leading bit added next is correct for what remains.
  if (e < -24) return 0;
  // Subnormal half: value = m * 2^-24 with m < 1024.
  const std::uint32_t full = mant | 0x800000; // 24 bits, value = full * 2^(e-23)
  const int shift = -e - 1;                     // full * 2^(e-23) = m * 2^-24 -> m = full >> (-1 - e)
  // The bits shifted out must be zero. For 2^-15 the shift is 14 and m is 512; for 2^-24 it is 23
  // and m is 1.
  if (shift >= 32 || (full & ((1u << shift) - 1)) != 0) return 0;
  exact = true;
  return static_cast<std::uint16_t>(sign | (full >> shift));
}

} // namespace

float half_to_float(std::uint16_t h) {
  const int exp = (h >> 10) & 0x1f;
  const int mant = h & 0x3ff;
  float v;
  if (exp == 0) {
    v = std::ldexp(static_cast<float>(mant), -24);
  } else if (exp == 31) {
    v = mant == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  } else {
    // The implicit leading bit is worth 1024: 0x3c00 has exp 15, so 1024 * 2^-10 = 1.
    v = std::ldexp(static_cast<float>(mant + 1024), exp - 25);
  }
  return (h & 0x8000) ? -v : v;
}

// Writes the major type in the top three bits and v in the fewest bytes, big-endian: 23 fits in
// the first byte, 24 takes one more, and 500 becomes info 25 followed by 01 f4.
void Writer::head(std::uint8_t major, std::uint64_t v) {
  const std::uint8_t m = static_cast<std::uint8_t>(major << 5);
  if (v < 24) {
    out_.push_back(static_cast<std::uint8_t>(m | v));
  } else if (v <= 0xff) {
    out_.push_back(m | 24);
    out_.push_back(static_cast<std::uint8_t>(v));
  } else if (v <= 0xffff) {
    out_.push_back(m | 25);
    for (int i = 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  } else if (v <= 0xffffffffull) {
    out_.push_back(m | 26);
    for (int i = 3; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  } else {
    out_.push_back(m | 27);
    for (int i = 7; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
}

void Writer::signed_int(std::int64_t v) {
  if (v >= 0) {
    head(0, static_cast<std::uint64_t>(v));
  } else {
    // CBOR stores a negative n as -1 - n, so -500 is written as 499. Adding 1 before negating
    // keeps the smallest int64 from overflowing.
    head(1, static_cast<std::uint64_t>(-(v + 1)));
  }
}

void Writer::f32(float v) {
  // Every NaN gets the same three bytes; its sign and payload are not kept.
  if (std::isnan(v)) {
    out_.insert(out_.end(), {0xf9, 0x7e, 0x00});
    return;
  }
  if (std::isinf(v)) {
    out_.insert(out_.end(), {0xf9, static_cast<std::uint8_t>(v < 0 ? 0xfc : 0x7c), 0x00});
    return;
  }
  bool exact = false;
  const std::uint16_t half = float_to_half_exact(v, exact);
  if (exact) {
    out_.push_back(0xf9);
    out_.push_back(static_cast<std::uint8_t>(half >> 8));
    out_.push_back(static_cast<std::uint8_t>(half));
    return;
  }
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  out_.push_back(0xfa);
  for (int i = 3; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void Writer::text(std::string_view v) {
  // The length counts bytes, not characters.
  head(3, v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

void Writer::bytes(std::span<const std::uint8_t> v) {
  head(2, v.size());
  out_.insert(out_.end(), v.begin(), v.end());
}

// ---------------------------------------------------------------------------

void Reader::syntax(std::string_view what, std::size_t at) const {
  std::string text(what);
  if (at != 0) text += " at offset " + std::to_string(at);
  throw DecodeError(text);
}

void Reader::fail(std::string text) { throw DecodeError(std::move(text)); }

void Reader::invalid_type(const Head& h, std::string_view expected) const {
  fail("invalid type: " + describe(h) + ", expected " + std::string(expected));
}

// Decodes the head at a position without moving pos_. Info values 28 to 30 are refused for every
// major type.
Head Reader::read_head_at(std::size_t at) const {
  if (at >= data_.size()) syntax("EOF while parsing a value", at);
  const std::uint8_t b = data_[at];
  Head h;
  h.major = b >> 5;
  h.info = b & 0x1f;
  h.offset = at;
  if (h.info < 24) {
    h.value = h.info;
  } else if (h.info <= 27) {
    // Info 24, 25, 26 and 27 mean 1, 2, 4 and 8 argument bytes.
    const std::size_t n = std::size_t{1} << (h.info - 24);
    if (data_.size() - at - 1 < n) syntax("EOF while parsing a value", data_.size());
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[at + 1 + i];
    h.value = v;
  } else if (h.info == 31) {
    // Indefinite lengths exist for strings and containers; 0xff alone is the break.
    if (h.major == 0 || h.major == 1 || h.major == 6 || h.major == 7) syntax("unassigned type", at);
    h.indefinite = true;
  } else {
    syntax("unassigned type", at);
  }
  return h;
}

static std::size_t head_size(const Head& h) {
  if (h.info < 24 || h.info == 31) return 1;
  return 1 + (std::size_t{1} << (h.info - 24));
}

// Not a pure look: pos_ moves past any tags, and each one adds a depth level that the caller has
// to give back. The count is reset on every call, so it must be saved before the next peek(). pos_
// ends on the returned head, not behind it.
Head Reader::peek() {
  pending_tags_ = 0;
  for (;;) {
    Head h = read_head_at(pos_);
    if (h.major != 6) return h;
    enter(pos_);
    ++pending_tags_;
    pos_ += head_size(h);
  }
}

void Reader::consume(const Head& h) { pos_ = h.offset + head_size(h); }

void Reader::enter(std::size_t at) {
  if (++depth_ > kMaxDepth) syntax("recursion limit exceeded", at);
}

bool Reader::take_break() {
  if (pos_ < data_.size() && data_[pos_] == 0xff) {
    ++pos_;
    return true;
  }
  return false;
}

std::span<const std::uint8_t> Reader::take(std::uint64_t len) {
  // Compared as 64 bits before narrowing, so a huge declared length throws instead of wrapping.
  // The span returned points into the input.
  if (len > remaining()) syntax("EOF while parsing a value", data_.size());
  auto s = data_.subspan(pos_, static_cast<std::size_t>(len));
  pos_ += static_cast<std::size_t>(len);
  return s;
}

std::vector<std::uint8_t> Reader::string_body(const Head& h) {
  if (!h.indefinite) {
    auto s = take(h.value);
    return {s.begin(), s.end()};
  }
  std::vector<std::uint8_t> out;
  for (;;) {
    if (at_end()) syntax("EOF while parsing a value", pos_);
    if (take_break()) return out;
    const Head c = read_head_at(pos_);
    // Chunks of an indefinite string must be definite strings of the same major type.
    if (c.major != h.major || c.indefinite) syntax("unassigned type", c.offset);
    consume(c);
    auto s = take(c.value);
    out.insert(out.end(), s.begin(), s.end());
  }
}

void Reader::skip() {
  Head h = peek();
  // Saved now because nested skip() calls overwrite pending_tags_.
  const int tags = pending_tags_;
  consume(h);
  switch (h.major) {
  case 0:
  case 1:
    break;
  case 2:
  case 3:
    string_body(h);
    break;
  case 4:
  case 5: {
    enter(h.offset);
    const std::uint64_t per = h.major == 5 ? 2 : 1;
    if (h.indefinite) {
      for (;;) {
        if (at_end()) syntax(h.major == 5 ? "EOF while parsing a map" : "EOF while parsing an array", pos_);
        if (take_break()) break;
        // A break is accepted only between whole entries; after a map key, 0xff reaches
        // read_head_at() as a head and fails.
        for (std::uint64_t i = 0; i < per; ++i) skip();
      }
    } else {
      // Each item needs at least one byte, so a larger count cannot fit: 3 pairs with 5 bytes left
      // fail, as 5 / 2 is 2. The bound also keeps h.value * per from overflowing.
      if (h.value > remaining() / per) syntax(h.major == 5 ? "EOF while parsing a map" : "EOF while parsing an array", data_.size());
      for (std::uint64_t i = 0; i < h.value * per; ++i) skip();
    }
    leave();
    break;
  }
  // A float's bytes are its head argument, so consume() has already passed them.
  case 7:
    if (h.info == 24) {
      // simple value in one extra byte: fine
    } else if (h.info == 31) {
      syntax("unassigned type", h.offset);
    }
    break;
  default:
    break;
  }
  leave_tags(tags);
}

std::string Reader::describe(const Head& h) const {
  switch (h.major) {
  case 0:
    return "integer `" + std::to_string(h.value) + "`";
  case 1:
    // Adding 1 to the largest argument would wrap to 0, so this value is spelled out.
    if (h.value == std::numeric_limits<std::uint64_t>::max()) return "integer `-18446744073709551616`";
    return "integer `-" + std::to_string(h.value + 1) + "`";
  case 2:
    return "byte array";
  case 3:
    return "string";
  case 4:
    return "sequence";
  case 5:
    return "map";
  case 6:
    return "tag";
  default:
    break;
  }
  // Only major type 7 gets this far, where info selects the simple value or float width.
  switch (h.info) {
  case 20:
    return "boolean `false`";
  case 21:
    return "boolean `true`";
  case 22:
    return "null";
  case 23:
    return "undefined";
  case 25:
    return "floating point `" + std::to_string(half_to_float(static_cast<std::uint16_t>(h.value))) + "`";
  case 26: {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(h.value));
    return "floating point `" + std::to_string(f) + "`";
  }
  case 27:
    return "floating point `" + std::to_string(std::bit_cast<double>(h.value)) + "`";
  default:
    return "simple value";
  }
}

void Reader::expect_end() const {
  if (!at_end()) syntax("trailing data", pos_);
}

} // namespace tavro_p2p::core::cbor
