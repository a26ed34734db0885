#pragma once
// How peer message types map onto CBOR, written once for all of them.
//
// A record is a struct with `kName` and `fields()` (a tuple of Field: wire
// name, member, flags). An enum is a struct with `kName`, a std::variant
// `Value value` of its variants, each variant a struct with `kName` that is
// either empty (unit), holds `value` (one payload) or has `fields()` (named
// fields). A payload-free enum that is a C++ enum class describes itself
// through UnitEnum<E>.
//
// Written form: records as full definite maps in field order (absent
// optionals as null), unit variants as their name, other variants as a
// one-entry map from the name to the payload, integers in their shortest
// head, f32 in half precision when exact, a byte list (std::vector<uint8_t>)
// as an array of integers, a list of byte strings
// (std::vector<std::vector<uint8_t>>) as an array of CBOR byte strings.
//
// Read form: see decode_value; every failure throws cbor::DecodeError.

#include "native/tavro_p2p_core/cbor.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

enum FieldFlags : unsigned {
  kPlain = 0,
  kMasked = 1,       // a credential: its value never appears in diagnostic text
  kDefaultEmpty = 2, // a list that may be missing on input (read as empty)
};

template <class T, class M> struct Field {
  std::string_view name;
  M T::*member;
  unsigned flags = kPlain;
};

template <class T, class M> constexpr Field<T, M> field(std::string_view name, M T::*member, unsigned flags = kPlain) {
  return {name, member, flags};
}

// Payload-free enums kept as C++ enum classes.
template <class E> struct UnitEnum;

namespace codec {

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
concept Record = requires { T::fields(); T::kName; };
template <class T>
concept Enum = requires { typename T::Value; T::kName; };
template <class T>
concept UnitEnumType = std::is_enum_v<T> && requires { UnitEnum<T>::kName; };
template <class V>
concept NewtypeVariant = requires(V v) { v.value; } && !Record<V>;
template <class V>
concept UnitVariant = !Record<V> && !NewtypeVariant<V>;

using ByteList = std::vector<std::uint8_t>;
using ByteStringList = std::vector<std::vector<std::uint8_t>>;

template <class Tuple, class F> constexpr void for_each_field(const Tuple& t, F&& f) {
  std::apply([&](const auto&... fs) {
    std::size_t i = 0;
    (f(fs, i++), ...);
  }, t);
}

template <class Tuple, class F> void with_field(const Tuple& t, std::size_t index, F&& f) {
  for_each_field(t, [&](const auto& fd, std::size_t i) {
    if (i == index) f(fd);
  });
}

template <class T> constexpr std::size_t field_count() { return std::tuple_size_v<decltype(T::fields())>; }

// ---------------------------------------------------------------- writing

template <class T> void encode_value(cbor::Writer& w, const T& v);

template <class R> void encode_fields(cbor::Writer& w, const R& v) {
  constexpr auto fs = R::fields();
  w.map(std::tuple_size_v<decltype(fs)>);
  for_each_field(fs, [&](const auto& f, std::size_t) {
    w.text(f.name);
    encode_value(w, v.*(f.member));
  });
}

template <class V> void encode_variant(cbor::Writer& w, const V& v) {
  if constexpr (Record<V>) {
    w.map(1);
    w.text(V::kName);
    encode_fields(w, v);
  } else if constexpr (NewtypeVariant<V>) {
    w.map(1);
    w.text(V::kName);
    encode_value(w, v.value);
  } else {
    w.text(V::kName);
  }
}

template <class T> void encode_value(cbor::Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.signed_int(v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    w.unsigned_int(v);
  } else if constexpr (is_optional<T>::value) {
    if (v) {
      encode_value(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (std::is_same_v<T, ByteList>) {
    w.array(v.size());
    for (auto b : v) w.unsigned_int(b);
  } else if constexpr (std::is_same_v<T, ByteStringList>) {
    w.array(v.size());
    for (const auto& b : v) w.bytes(b);
  } else if constexpr (is_vector<T>::value) {
    w.array(v.size());
    for (const auto& item : v) encode_value(w, item);
  } else if constexpr (Record<T>) {
    encode_fields(w, v);
  } else if constexpr (Enum<T>) {
    std::visit([&](const auto& alt) { encode_variant(w, alt); }, v.value);
  } else if constexpr (UnitEnumType<T>) {
    w.text(UnitEnum<T>::kNames[static_cast<std::size_t>(v)]);
  } else {
    static_assert(sizeof(T) == 0, "no CBOR form for this type");
  }
}

// ---------------------------------------------------------------- reading

// The head of the next item with its tags skipped; the tags' nesting ends
// when this goes.
struct Item {
  explicit Item(cbor::Reader& r) : r(r), h(r.peek()), tags(r.pending_tags()) {}
  ~Item() { r.leave_tags(tags); }
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  cbor::Reader& r;
  cbor::Head h;
  int tags;
};

std::string read_text(cbor::Reader& r);
std::uint64_t read_unsigned(cbor::Reader& r, std::uint64_t max, std::string_view expected);
std::int64_t read_i64(cbor::Reader& r);
bool read_bool(cbor::Reader& r);
float read_f32(cbor::Reader& r);
ByteList read_byte_list(cbor::Reader& r);
ByteStringList read_byte_strings(cbor::Reader& r);
bool is_null(const cbor::Head& h);
// The payload of a unit variant in the map form: null or undefined.
void read_unit(cbor::Reader& r);

// A field key or variant name: its bytes, or its index.
struct Identifier {
  bool is_index = false;
  std::uint64_t index = 0;
  std::vector<std::uint8_t> name;
  bool names(std::string_view n) const {
    return !is_index && name.size() == n.size() && std::equal(name.begin(), name.end(), n.begin());
  }
};
Identifier read_identifier(cbor::Reader& r, std::string_view expected);
std::string identifier_text(const Identifier& id);

// Elements of an array of either length form. Opening takes the array's
// head (from peek) and enters its nesting level, which is left when this goes.
class ArrayItems {
public:
  ArrayItems(cbor::Reader& r, const cbor::Head& h);
  ~ArrayItems() { r_.leave(); }
  ArrayItems(const ArrayItems&) = delete;
  ArrayItems& operator=(const ArrayItems&) = delete;
  // Is there another element?
  bool more();
  std::uint64_t count() const { return read_; }
  void next() { ++read_; }
  // Fails with "trailing data" if elements remain.
  void finish();

private:
  cbor::Reader& r_;
  bool indefinite_;
  bool ended_ = false;
  std::uint64_t total_;
  std::uint64_t read_ = 0;
};

// Reads an array of either length form, calling `element` once per item.
template <class F> void read_array(cbor::Reader& r, F&& element) {
  Item it(r);
  if (it.h.major != 4) r.invalid_type(it.h, "a sequence");
  ArrayItems items(r, it.h);
  while (items.more()) {
    element();
    items.next();
  }
}

[[noreturn]] void missing_field(std::string_view name);
[[noreturn]] void duplicate_field(std::string_view name);
[[noreturn]] void invalid_length(std::uint64_t count, std::string_view expected, std::size_t fields);

template <class T> void decode_value(cbor::Reader& r, T& out);

template <class R> void decode_record(cbor::Reader& r, R& out, std::string_view expected) {
  constexpr auto fs = R::fields();
  constexpr std::size_t n = std::tuple_size_v<decltype(fs)>;
  Item it(r);
  const cbor::Head h = it.h;
  std::array<bool, n> seen{};
  if (h.major == 5) {
    r.consume(h);
    r.enter(h.offset);
    if (!h.indefinite && h.value > r.remaining() / 2) r.syntax("EOF while parsing a map", r.offset() + r.remaining());
    std::uint64_t entries = 0;
    for (;;) {
      if (h.indefinite) {
        if (r.at_end()) r.syntax("EOF while parsing a map", r.offset());
        if (r.take_break()) break;
      } else if (entries == h.value) {
        break;
      }
      ++entries;
      const Identifier key = read_identifier(r, "field identifier");
      std::size_t index = n;
      if (key.is_index) {
        if (key.index < n) index = static_cast<std::size_t>(key.index);
      } else {
        for_each_field(fs, [&](const auto& f, std::size_t i) {
          if (index == n && key.names(f.name)) index = i;
        });
      }
      if (index == n) {
        r.skip();
        continue;
      }
      with_field(fs, index, [&](const auto& f) {
        if (seen[index]) duplicate_field(f.name);
        decode_value(r, out.*(f.member));
      });
      seen[index] = true;
    }
    for_each_field(fs, [&](const auto& f, std::size_t i) {
      using M = std::remove_cvref_t<decltype(out.*(f.member))>;
      if (seen[i]) return;
      if constexpr (is_optional<M>::value) {
        out.*(f.member) = std::nullopt;
      } else {
        if (f.flags & kDefaultEmpty) {
          out.*(f.member) = M{};
        } else {
          missing_field(f.name);
        }
      }
    });
    r.leave();
    return;
  }
  if (h.major == 4) {
    ArrayItems items(r, h);
    for_each_field(fs, [&](const auto& f, std::size_t) {
      using M = std::remove_cvref_t<decltype(out.*(f.member))>;
      if (!items.more()) {
        if (f.flags & kDefaultEmpty) {
          out.*(f.member) = M{};
          return;
        }
        invalid_length(items.count(), expected, n);
      }
      decode_value(r, out.*(f.member));
      items.next();
    });
    items.finish();
    return;
  }
  r.invalid_type(h, expected);
}

// The "expected …" part of a failure text, built once per type (decoding
// needs it only when it fails, but it runs for every value read).
template <class R> const std::string& struct_expectation() {
  static const std::string text = "struct " + std::string(R::kName);
  return text;
}

template <class E, class V> const std::string& variant_expectation() {
  static const std::string text = "struct variant " + std::string(E::kName) + "::" + std::string(V::kName);
  return text;
}

template <class E> const std::string& enum_expectation() {
  static const std::string text = [] {
    if constexpr (UnitEnumType<E>) {
      return "enum " + std::string(UnitEnum<E>::kName);
    } else {
      return "enum " + std::string(E::kName);
    }
  }();
  return text;
}

template <class E, std::size_t I> void decode_payload(cbor::Reader& r, E& out, bool unit_payload) {
  using V = std::variant_alternative_t<I, typename E::Value>;
  V v{};
  if constexpr (Record<V>) {
    decode_record(r, v, variant_expectation<E, V>());
  } else if constexpr (NewtypeVariant<V>) {
    decode_value(r, v.value);
  } else if (unit_payload) {
    read_unit(r);
  }
  out.value = std::move(v);
}

template <class E, std::size_t... I>
void decode_payload_at(cbor::Reader& r, E& out, std::size_t index, bool unit_payload, std::index_sequence<I...>) {
  ((index == I ? (decode_payload<E, I>(r, out, unit_payload), 0) : 0), ...);
}

template <class E, std::size_t I> constexpr int variant_kind() {
  using V = std::variant_alternative_t<I, typename E::Value>;
  if constexpr (Record<V>) return 2;
  else if constexpr (NewtypeVariant<V>) return 1;
  else return 0;
}

template <class E, std::size_t... I> constexpr std::array<int, sizeof...(I)> variant_kinds(std::index_sequence<I...>) {
  return {variant_kind<E, I>()...};
}

template <class E, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> variant_names(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, typename E::Value>::kName...};
}

std::size_t variant_index(const Identifier& id, std::span<const std::string_view> names);
[[noreturn]] void bare_variant_with_payload(int kind);

// Shared by both enum shapes: which variant, then its payload. `payload`
// gets the index and whether a unit variant's payload (null) stands there.
template <class Names, class Kinds, class Payload>
void decode_enum_shape(cbor::Reader& r, std::string_view expected, const Names& names, const Kinds& kinds,
                       Payload&& payload) {
  Item it(r);
  const cbor::Head h = it.h;
  if (h.major == 5 && !h.indefinite && h.info == 1) {
    r.consume(h);
    r.enter(h.offset);
    const std::size_t index = variant_index(read_identifier(r, "variant identifier"), names);
    payload(index, true);
    r.leave();
    return;
  }
  if (h.major == 4) {
    ArrayItems items(r, h);
    if (!items.more()) r.syntax("array too short", r.offset());
    const std::size_t index = variant_index(read_identifier(r, "variant identifier"), names);
    items.next();
    if (kinds[index] != 0) {
      if (!items.more()) r.syntax("array too short", r.offset());
    }
    payload(index, false);
    if (kinds[index] != 0) items.next();
    items.finish();
    return;
  }
  if (h.major == 5) r.invalid_type(h, expected);
  const std::size_t index = variant_index(read_identifier(r, "variant identifier"), names);
  if (kinds[index] != 0) bare_variant_with_payload(kinds[index]);
  payload(index, false);
}

template <class E> void decode_enum(cbor::Reader& r, E& out) {
  constexpr std::size_t n = std::variant_size_v<typename E::Value>;
  constexpr auto seq = std::make_index_sequence<n>{};
  static constexpr auto names = variant_names<E>(seq);
  static constexpr auto kinds = variant_kinds<E>(seq);
  decode_enum_shape(r, enum_expectation<E>(), names, kinds,
                    [&](std::size_t index, bool unit_payload) { decode_payload_at(r, out, index, unit_payload, seq); });
}

template <class E> void decode_unit_enum(cbor::Reader& r, E& out) {
  static constexpr auto& names = UnitEnum<E>::kNames;
  static constexpr std::array<int, std::tuple_size_v<std::remove_cvref_t<decltype(names)>>> kinds{};
  decode_enum_shape(r, enum_expectation<E>(), names, kinds, [&](std::size_t index, bool unit_payload) {
    if (unit_payload) read_unit(r);
    out = static_cast<E>(index);
  });
}

template <class T> void decode_value(cbor::Reader& r, T& out) {
  if constexpr (std::is_same_v<T, std::string>) {
    out = read_text(r);
  } else if constexpr (std::is_same_v<T, bool>) {
    out = read_bool(r);
  } else if constexpr (std::is_same_v<T, float>) {
    out = read_f32(r);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    out = read_i64(r);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    out = static_cast<T>(read_unsigned(r, 0xffff, "u16"));
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    out = static_cast<T>(read_unsigned(r, 0xffffffffull, "u32"));
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out = read_unsigned(r, std::numeric_limits<std::uint64_t>::max(), "u64");
  } else if constexpr (is_optional<T>::value) {
    bool null = false;
    {
      Item it(r);
      null = is_null(it.h);
      if (null) r.consume(it.h);
    }
    if (null) {
      out = std::nullopt;
    } else {
      typename T::value_type v{};
      decode_value(r, v);
      out = std::move(v);
    }
  } else if constexpr (std::is_same_v<T, ByteList>) {
    out = read_byte_list(r);
  } else if constexpr (std::is_same_v<T, ByteStringList>) {
    out = read_byte_strings(r);
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    read_array(r, [&] {
      typename T::value_type v{};
      decode_value(r, v);
      out.push_back(std::move(v));
    });
  } else if constexpr (Record<T>) {
    decode_record(r, out, struct_expectation<T>());
  } else if constexpr (Enum<T>) {
    decode_enum(r, out);
  } else if constexpr (UnitEnumType<T>) {
    decode_unit_enum(r, out);
  } else {
    static_assert(sizeof(T) == 0, "no CBOR form for this type");
  }
}

// ---------------------------------------------------------------- text form

std::string quoted(std::string_view s);
std::string float_text(float f);
inline constexpr std::string_view kMask = "[REDACTED]";

template <class T> void debug_value(std::string& out, const T& v, bool masked = false);

template <class R> void debug_fields(std::string& out, std::string_view name, const R& v) {
  out += name;
  out += " {";
  bool first = true;
  for_each_field(R::fields(), [&](const auto& f, std::size_t) {
    out += first ? " " : ", ";
    first = false;
    out += f.name;
    out += ": ";
    debug_value(out, v.*(f.member), (f.flags & kMasked) != 0);
  });
  out += first ? "}" : " }";
}

template <class T> void debug_value(std::string& out, const T& v, bool masked) {
  if constexpr (is_optional<T>::value) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      debug_value(out, *v, masked);
      out += ")";
    }
  } else if (masked) {
    out += kMask;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out += quoted(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_same_v<T, float>) {
    out += float_text(v);
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (is_vector<T>::value) {
    out += "[";
    bool first = true;
    for (const auto& item : v) {
      if (!first) out += ", ";
      first = false;
      debug_value(out, item);
    }
    out += "]";
  } else if constexpr (Record<T>) {
    debug_fields(out, T::kName, v);
  } else if constexpr (Enum<T>) {
    std::visit(
        [&](const auto& alt) {
          using V = std::remove_cvref_t<decltype(alt)>;
          if constexpr (Record<V>) {
            debug_fields(out, V::kName, alt);
          } else if constexpr (NewtypeVariant<V>) {
            out += V::kName;
            out += "(";
            debug_value(out, alt.value);
            out += ")";
          } else {
            out += V::kName;
          }
        },
        v.value);
  } else if constexpr (UnitEnumType<T>) {
    out += UnitEnum<T>::kNames[static_cast<std::size_t>(v)];
  }
}

} // namespace codec

// Encodes a value in the one written form.
template <class T> std::vector<std::uint8_t> encode(const T& v) {
  cbor::Writer w;
  codec::encode_value(w, v);
  return w.take();
}

// Decodes exactly one value filling the whole buffer; throws cbor::DecodeError.
template <class T> T decode(std::span<const std::uint8_t> data) {
  cbor::Reader r(data);
  T v{};
  codec::decode_value(r, v);
  r.expect_end();
  return v;
}

// The diagnostic text of a value: credential fields masked.
template <class T> std::string debug_text(const T& v) {
  std::string out;
  codec::debug_value(out, v);
  return out;
}

} // namespace tavro_p2p::core
