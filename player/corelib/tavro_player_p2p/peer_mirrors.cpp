/*
 * Converts bridge mirror records to core records and back with one recursive template, move_into,
 * which picks a rule from the types at compile time. Records are turned into tuples of references
 * and paired by position, unions are paired by alternative index, and enums by number. Names are
 * never compared, so both sides must keep the same order. The macro at the end instantiates both
 * directions for each record pair, and everything goes through convert.
 */
#include "player/corelib/tavro_player_p2p/peer_mirrors.h"

#include <tuple>
#include <type_traits>
#include <utility>

namespace tavro_p2p::bridge {

namespace {

namespace codec = core::codec;

// The fields of a mirror record, in declaration order, as references.
template <std::size_t N, class B> auto tie_fields(B& b) {
  // clang-format off
  if constexpr (N == 1) { auto& [a1] = b; return std::tie(a1); }
  else if constexpr (N == 2) { auto& [a1, a2] = b; return std::tie(a1, a2); }
  else if constexpr (N == 3) { auto& [a1, a2, a3] = b; return std::tie(a1, a2, a3); }
  else if constexpr (N == 4) { auto& [a1, a2, a3, a4] = b; return std::tie(a1, a2, a3, a4); }
  else if constexpr (N == 5) { auto& [a1, a2, a3, a4, a5] = b; return std::tie(a1, a2, a3, a4, a5); }
  else if constexpr (N == 6) { auto& [a1, a2, a3, a4, a5, a6] = b; return std::tie(a1, a2, a3, a4, a5, a6); }
  else if constexpr (N == 7) { auto& [a1, a2, a3, a4, a5, a6, a7] = b; return std::tie(a1, a2, a3, a4, a5, a6, a7); }
  else if constexpr (N == 16) {
    // A structured binding must name exactly as many parts as the record has fields, so each size
    // needs its own row. A record with 8 fields, for instance, stops the build at the
    // static_assert below.
    auto& [a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16] = b;
    return std::tie(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
  } else { static_assert(N == 0, "add a row for this field count"); }
  // clang-format on
}

// Core records list their members in fields(), so no row per size is needed. The order of that
// list must equal the declaration order of the mirror record.
template <class C> auto tie_core(C& c) {
  return std::apply([&](const auto&... f) { return std::tie(c.*(f.member)...); }, C::fields());
}

// Declared ahead because the helpers below call it for nested values and it calls them in turn.
template <class Src, class Dst> void move_into(Src& src, Dst& dst);

// The tuples are passed by value but hold references, so the moves act on the fields of the
// original records.
template <class SrcTuple, class DstTuple, std::size_t... I>
void move_each(SrcTuple src, DstTuple dst, std::index_sequence<I...>) {
  (move_into(std::get<I>(src), std::get<I>(dst)), ...);
}

// Compares only the number of fields. Two neighbouring strings swapped on one side would still
// compile and end up in each other's place.
template <class SrcTuple, class DstTuple> void move_fields(SrcTuple src, DstTuple dst) {
  static_assert(std::tuple_size_v<SrcTuple> == std::tuple_size_v<DstTuple>);
  move_each(src, dst, std::make_index_sequence<std::tuple_size_v<SrcTuple>>{});
}

// One variant alternative into the other side's alternative of the same index:
// a struct variant field by field, a newtype variant through its payload.
template <class SrcAlt, class DstAlt> void move_alternative(SrcAlt& src, DstAlt& dst) {
  // One side being a described record is enough to go field by field. An alternative with neither
  // fields nor `value` carries no data, so choosing it is the whole conversion.
  if constexpr (codec::Record<DstAlt> || codec::Record<SrcAlt>) {
    move_into(src, dst);
  } else if constexpr (requires { dst.value; }) {
    move_into(src.value, dst.value);
  }
}

template <class SrcVariant, class DstVariant, std::size_t... I>
void move_variant(SrcVariant& src, DstVariant& dst, std::index_sequence<I...>) {
  // The fold tests every index but acts on one: with index 2 of 4 alternatives, only I == 2
  // emplaces its alternative and fills it. Alternatives must be default-constructible for that.
  const std::size_t index = src.index();
  ((index == I ? (dst.template emplace<I>(), move_alternative(std::get<I>(src), std::get<I>(dst)), 0) : 0), ...);
}

// The order of the branches matters: identical plain types, such as strings, numbers or a vector
// of strings, are moved whole before the optional and vector branches would take them apart.
template <class Src, class Dst> void move_into(Src& src, Dst& dst) {
  if constexpr (std::is_same_v<Src, Dst> && !codec::Record<Src> && !codec::Enum<Src>) {
    dst = std::move(src);
  } else if constexpr (std::is_enum_v<Src>) {
    dst = static_cast<Dst>(static_cast<std::underlying_type_t<Src>>(src));
  } else if constexpr (codec::is_optional<Src>::value) {
    if (src) {
      // Converted through a temporary because the element types differ. A present but empty value
      // stays present; only an absent one becomes nullopt.
      typename Dst::value_type v{};
      move_into(*src, v);
      dst = std::move(v);
    } else {
      dst = std::nullopt;
    }
  } else if constexpr (codec::is_vector<Src>::value) {
    dst.clear();
    dst.reserve(src.size());
    for (auto& item : src) {
      typename Dst::value_type v{};
      move_into(item, v);
      dst.push_back(std::move(v));
    }
  } else if constexpr (codec::Record<Dst>) {
    // Only the core side satisfies codec::Record, so whichever side does shows the direction: here
    // into the core, in the next branch out of it.
    move_fields(tie_fields<codec::field_count<Dst>()>(src), tie_core(dst));
  } else if constexpr (codec::Record<Src>) {
    move_fields(tie_core(src), tie_fields<codec::field_count<Src>()>(dst));
  } else {
    // Unions: both sides hold `Value value`, a std::variant with the same
    // alternatives in the same order.
    static_assert(std::variant_size_v<decltype(src.value)> == std::variant_size_v<decltype(dst.value)>);
    move_variant(src.value, dst.value, std::make_index_sequence<std::variant_size_v<decltype(src.value)>>{});
  }
}

// The named parameter is an lvalue inside, so move_into can bind to it and empty it; the caller's
// object is left moved-from.
template <class Dst, class Src> Dst convert(Src&& src) {
  Dst dst{};
  move_into(src, dst);
  return dst;
}

} // namespace

// Defines the to_core and to_bridge pair for one record. The second argument is written without
// its namespace, since the macro adds core:: itself.
#define TAVRO_MIRROR(Bridge, Core)                                                   \
  core::Core to_core(Bridge&& v) { return convert<core::Core>(std::move(v)); }      \
  Bridge to_bridge(core::Core&& v) { return convert<Bridge>(std::move(v)); }

TAVRO_MIRROR(BridgeHlsRequest, HlsRequest)
TAVRO_MIRROR(BridgeHlsResponseHeader, HlsResponseHeader)
TAVRO_MIRROR(BridgeGraphQLRequest, GraphQLRequest)
TAVRO_MIRROR(BridgeGraphQLResponse, GraphQLResponse)
TAVRO_MIRROR(BridgePairingRequest, PairingRequest)
TAVRO_MIRROR(BridgePairingResponse, PairingResponse)
TAVRO_MIRROR(BridgeRemoteControlRequest, RemoteControlRequest)
TAVRO_MIRROR(BridgeRemoteControlResponse, RemoteControlResponse)
TAVRO_MIRROR(BridgePlaybackSnapshot, PlaybackSnapshot)
TAVRO_MIRROR(BridgePeerSyncRequest, PeerSyncRequest)
TAVRO_MIRROR(BridgePeerSyncResponse, PeerSyncResponse)
TAVRO_MIRROR(BridgePeerFilesRequest, PeerFilesRequest)
TAVRO_MIRROR(BridgePeerFilesResponse, PeerFilesResponse)
TAVRO_MIRROR(BridgeWireIndexPage, WireIndexPage)

#undef TAVRO_MIRROR

} // namespace tavro_p2p::bridge
