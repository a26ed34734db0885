#include "native/tavro_p2p_core/codec.h"

#include "native/tavro_text/utf8.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace tavro_p2p::core::codec {

using cbor::Head;
using cbor::Reader;

namespace {

std::string utf8_text(Reader& r, const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::string s(bytes.begin(), bytes.end());
  if (!is_valid_utf8(s)) r.syntax("invalid UTF-8", at);
  return s;
}

} // namespace

bool is_null(const Head& h) { return h.major == 7 && h.info == 22; }

void read_unit(Reader& r) {
  Item it(r);
  if (it.h.major != 7 || (it.h.info != 22 && it.h.info != 23)) r.invalid_type(it.h, "unit");
  r.consume(it.h);
}

std::string read_text(Reader& r) {
  Item it(r);
  if (it.h.major != 2 && it.h.major != 3) r.invalid_type(it.h, "a string");
  r.consume(it.h);
  return utf8_text(r, r.string_body(it.h), it.h.offset);
}

std::uint64_t read_unsigned(Reader& r, std::uint64_t max, std::string_view expected) {
  Item it(r);
  if (it.h.major != 0) r.invalid_type(it.h, expected);
  if (it.h.value > max) Reader::fail("invalid value: integer `" + std::to_string(it.h.value) + "`, expected " + std::string(expected));
  r.consume(it.h);
  return it.h.value;
}

std::int64_t read_i64(Reader& r) {
  Item it(r);
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (it.h.major == 0) {
    if (it.h.value > kMax) Reader::fail("invalid value: integer `" + std::to_string(it.h.value) + "`, expected i64");
    r.consume(it.h);
    return static_cast<std::int64_t>(it.h.value);
  }
  if (it.h.major == 1) {
    if (it.h.value > kMax) Reader::fail("invalid value: " + r.describe(it.h) + ", expected i64");
    r.consume(it.h);
    return -1 - static_cast<std::int64_t>(it.h.value);
  }
  r.invalid_type(it.h, "i64");
}

bool read_bool(Reader& r) {
  Item it(r);
  if (it.h.major != 7 || (it.h.info != 20 && it.h.info != 21)) r.invalid_type(it.h, "a boolean");
  r.consume(it.h);
  return it.h.info == 21;
}

float read_f32(Reader& r) {
  Item it(r);
  const Head h = it.h;
  if (h.major == 0) {
    r.consume(h);
    return static_cast<float>(h.value);
  }
  if (h.major == 1) {
    r.consume(h);
    return -1.0f - static_cast<float>(h.value);
  }
  if (h.major == 7 && h.info == 25) {
    r.consume(h);
    return cbor::half_to_float(static_cast<std::uint16_t>(h.value));
  }
  if (h.major == 7 && h.info == 26) {
    r.consume(h);
    return std::bit_cast<float>(static_cast<std::uint32_t>(h.value));
  }
  if (h.major == 7 && h.info == 27) {
    r.consume(h);
    return static_cast<float>(std::bit_cast<double>(h.value));
  }
  r.invalid_type(h, "f32");
}

ArrayItems::ArrayItems(Reader& r, const Head& h) : r_(r), indefinite_(h.indefinite), total_(h.value) {
  r_.consume(h);
  r_.enter(h.offset);
  if (!indefinite_ && total_ > r_.remaining()) r_.syntax("EOF while parsing an array", r_.offset() + r_.remaining());
}

bool ArrayItems::more() {
  if (!indefinite_) return read_ < total_;
  if (ended_) return false;
  if (r_.at_end()) r_.syntax("EOF while parsing an array", r_.offset());
  if (r_.take_break()) {
    ended_ = true;
    return false;
  }
  return true;
}

void ArrayItems::finish() {
  if (more()) r_.syntax("trailing data", r_.offset());
}

ByteList read_byte_list(Reader& r) {
  ByteList out;
  read_array(r, [&] { out.push_back(static_cast<std::uint8_t>(read_unsigned(r, 255, "u8"))); });
  return out;
}

ByteStringList read_byte_strings(Reader& r) {
  ByteStringList out;
  read_array(r, [&] {
    Item el(r);
    if (el.h.major == 2) {
      r.consume(el.h);
      out.push_back(r.string_body(el.h));
    } else if (el.h.major == 3) {
      r.consume(el.h);
      auto body = r.string_body(el.h);
      utf8_text(r, body, el.h.offset);
      out.push_back(std::move(body));
    } else if (el.h.major == 4) {
      out.push_back(read_byte_list(r));
    } else {
      r.invalid_type(el.h, "a byte string");
    }
  });
  return out;
}

Identifier read_identifier(Reader& r, std::string_view expected) {
  Item it(r);
  Identifier id;
  if (it.h.major == 0) {
    r.consume(it.h);
    id.is_index = true;
    id.index = it.h.value;
    return id;
  }
  if (it.h.major == 2 || it.h.major == 3) {
    r.consume(it.h);
    id.name = r.string_body(it.h);
    if (it.h.major == 3) utf8_text(r, id.name, it.h.offset);
    return id;
  }
  r.invalid_type(it.h, expected);
}

std::string identifier_text(const Identifier& id) {
  if (id.is_index) return std::to_string(id.index);
  std::string s(id.name.begin(), id.name.end());
  if (is_valid_utf8(s)) return s;
  std::string out;
  for (auto b : id.name) out += b < 0x80 ? static_cast<char>(b) : '?';
  return out;
}

std::size_t variant_index(const Identifier& id, std::span<const std::string_view> names) {
  if (id.is_index) {
    if (id.index >= names.size()) {
      Reader::fail("invalid value: integer `" + std::to_string(id.index) + "`, expected variant index 0 <= i < " +
                   std::to_string(names.size()));
    }
    return static_cast<std::size_t>(id.index);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (id.names(names[i])) return i;
  }
  std::string text = "unknown variant `" + identifier_text(id) + "`, expected ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(names[i]) + "`";
  }
  Reader::fail(text);
}

void bare_variant_with_payload(int kind) {
  Reader::fail(std::string("invalid type: unit variant, expected ") + (kind == 2 ? "struct variant" : "newtype variant"));
}

void missing_field(std::string_view name) { Reader::fail("missing field `" + std::string(name) + "`"); }

void duplicate_field(std::string_view name) { Reader::fail("duplicate field `" + std::string(name) + "`"); }

void invalid_length(std::uint64_t count, std::string_view expected, std::size_t fields) {
  Reader::fail("invalid length " + std::to_string(count) + ", expected " + std::string(expected) + " with " +
               std::to_string(fields) + (fields == 1 ? " element" : " elements"));
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (u < 0x20 || u == 0x7f) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", u);
        out += buf;
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

std::string float_text(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

} // namespace tavro_p2p::core::codec
