/*
 * Declares the messages by which a device joins a group and group members then exchange state. A
 * request is either a Pair, which carries a claim code, or a Sync, which carries an auth proof;
 * the responses offer Paired or PairRejected for the first, SyncAck for the second, and
 * NotAuthorized. Roster, watch and pin lists use the same three record types in Sync, Paired and
 * SyncAck, so a change to one record reaches all three messages. Each fields() table pairs members
 * with their names for the codec, and the std::variant in each wrapper says which message is held.
 */
#pragma once
// Peer-sync messages: pairing into a device group and the exchange of its
// roster, watch state and title pins. The library carries them for App
// without reading them.

#include "native/tavro_p2p_core/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

// One roster entry. Removal is expressed by the revoked flag on an entry, so a receiver must look
// at it and not take presence in the list as membership.
struct WirePeerMember {
  std::string node_id;
  std::string device_name;
  std::string platform;
  // JSON kept as plain text: nothing in this type parses or checks it, and absent differs from an
  // empty string.
  std::optional<std::string> endpoint_addr_json;
  std::int64_t updated_at_ms = 0;
  bool revoked = false;

  static constexpr std::string_view kName = "WirePeerMember";
  static constexpr auto fields() {
    using W = WirePeerMember;
    // Several members share a type, so a name paired with the wrong one would still compile; each
    // quoted name must stay beside its own member.
    return std::tuple{field("node_id", &W::node_id),       field("device_name", &W::device_name),
                      field("platform", &W::platform),     field("endpoint_addr_json", &W::endpoint_addr_json),
                      field("updated_at_ms", &W::updated_at_ms), field("revoked", &W::revoked)};
  }
  bool operator==(const WirePeerMember&) const = default;
};

struct WireWatchRecord {
  std::string key;
  bool watched = false;
  // Absent and 0 are different values here and in the duration: 0 is a real position, while an
  // empty optional says that none is given.
  std::optional<std::int64_t> position_seconds;
  std::optional<std::int64_t> duration_seconds;
  // Signed milliseconds, as in the other two record types, so differences between two times can be
  // negative without wrapping.
  std::int64_t updated_at_ms = 0;

  static constexpr std::string_view kName = "WireWatchRecord";
  static constexpr auto fields() {
    using W = WireWatchRecord;
    return std::tuple{field("key", &W::key), field("watched", &W::watched), field("position_seconds", &W::position_seconds),
                      field("duration_seconds", &W::duration_seconds), field("updated_at_ms", &W::updated_at_ms)};
  }
  bool operator==(const WireWatchRecord&) const = default;
};

struct WirePinRecord {
  std::string key;
  std::string group_key;
  bool is_show = false;
  // Optional so that a record without an id needs no reserved number such as 0.
  std::optional<std::int64_t> tmdb_id;
  // A record can also say that something is not pinned, so its mere presence in a list does not
  // mean a pin. The default is false.
  bool pinned = false;
  std::int64_t updated_at_ms = 0;

  static constexpr std::string_view kName = "WirePinRecord";
  static constexpr auto fields() {
    using W = WirePinRecord;
    return std::tuple{field("key", &W::key),         field("group_key", &W::group_key), field("is_show", &W::is_show),
                      field("tmdb_id", &W::tmdb_id), field("pinned", &W::pinned),       field("updated_at_ms", &W::updated_at_ms)};
  }
  bool operator==(const WirePinRecord&) const = default;
};

struct PeerSyncRequest {
  struct Pair {
    std::string claim_code;
    std::string device_name;
    std::string platform;
    // This and the two backup members are independent optionals. The type does not require
    // backup_signer and backup_box to come together, so code that needs both must test both.
    std::optional<std::string> endpoint_addr_json;
    std::optional<std::string> backup_signer;
    std::optional<std::string> backup_box;
    static constexpr std::string_view kName = "Pair";
    static constexpr auto fields() {
      // claim_code is the masked field here, as auth_proof is in Sync and group_secret_base64 in
      // Paired. Keep the flag when editing these tables.
      return std::tuple{field("claim_code", &Pair::claim_code, kMasked), field("device_name", &Pair::device_name),
                        field("platform", &Pair::platform),             field("endpoint_addr_json", &Pair::endpoint_addr_json),
                        field("backup_signer", &Pair::backup_signer),    field("backup_box", &Pair::backup_box)};
    }
    bool operator==(const Pair&) const = default;
  };
  struct Sync {
    std::string auth_proof;
    std::optional<std::string> sender_endpoint_addr_json;
    // The three lists may be empty, and an empty list is still a valid value, unlike the
    // optionals, which can be absent.
    std::vector<WirePeerMember> roster;
    std::int64_t since_landed_ms;
    std::vector<WireWatchRecord> watch_records;
    std::vector<WirePinRecord> pin_records;
    static constexpr std::string_view kName = "Sync";
    static constexpr auto fields() {
      return std::tuple{field("auth_proof", &Sync::auth_proof, kMasked),
                        field("sender_endpoint_addr_json", &Sync::sender_endpoint_addr_json),
                        field("roster", &Sync::roster),
                        field("since_landed_ms", &Sync::since_landed_ms),
                        field("watch_records", &Sync::watch_records),
                        field("pin_records", &Sync::pin_records)};
    }
    bool operator==(const Sync&) const = default;
  };

  using Value = std::variant<Pair, Sync>;
  // A default-made request holds a Pair with an empty claim code, since Pair comes first in the
  // variant.
  Value value;
  static constexpr std::string_view kName = "PeerSyncRequest";
  bool operator==(const PeerSyncRequest&) const = default;
};

struct PeerSyncResponse {
  struct Paired {
    // The secret as base64 text. This type neither decodes it nor checks its length; that is left
    // to the reader of the message.
    std::string group_secret_base64;
    std::vector<WirePeerMember> roster;
    std::vector<WireWatchRecord> watch_records;
    std::vector<WirePinRecord> pin_records;
    // Each of these three can be absent on its own, so a Paired without backup details is a normal
    // value.
    std::optional<std::string> vault_id;
    std::optional<std::string> backup_store;
    std::optional<std::string> backup_account;
    static constexpr std::string_view kName = "Paired";
    static constexpr auto fields() {
      return std::tuple{field("group_secret_base64", &Paired::group_secret_base64, kMasked),
                        field("roster", &Paired::roster),
                        field("watch_records", &Paired::watch_records),
                        field("pin_records", &Paired::pin_records),
                        field("vault_id", &Paired::vault_id),
                        field("backup_store", &Paired::backup_store),
                        field("backup_account", &Paired::backup_account)};
    }
    bool operator==(const Paired&) const = default;
  };
  struct PairRejected {
    // Free text with no fixed set of values in the type, so code should branch on the alternative
    // held and not on this wording.
    std::string reason;
    static constexpr std::string_view kName = "PairRejected";
    static constexpr auto fields() { return std::tuple{field("reason", &PairRejected::reason)}; }
    bool operator==(const PairRejected&) const = default;
  };
  // Mirrors the three lists of Sync, so records can flow both ways in one exchange. It has no
  // secret and no masked field.
  struct SyncAck {
    std::vector<WirePeerMember> roster;
    std::vector<WireWatchRecord> watch_records;
    std::vector<WirePinRecord> pin_records;
    // The name and unit match the millisecond times in the records, but this is a single value for
    // the whole message.
    std::int64_t peer_now_ms;
    static constexpr std::string_view kName = "SyncAck";
    static constexpr auto fields() {
      return std::tuple{field("roster", &SyncAck::roster), field("watch_records", &SyncAck::watch_records),
                        field("pin_records", &SyncAck::pin_records), field("peer_now_ms", &SyncAck::peer_now_ms)};
    }
    bool operator==(const SyncAck&) const = default;
  };
  // Empty, so the alternative is the whole message. PeerFilesResponse has a type with the same
  // kName, but the two are unrelated in C++ and cannot stand in for each other.
  struct NotAuthorized {
    static constexpr std::string_view kName = "NotAuthorized";
    bool operator==(const NotAuthorized&) const = default;
  };

  using Value = std::variant<Paired, PairRejected, SyncAck, NotAuthorized>;
  // Paired comes first, so a default-made response already reads as a successful pairing with an
  // empty secret. Assign the intended alternative before the response is used.
  Value value;
  static constexpr std::string_view kName = "PeerSyncResponse";
  bool operator==(const PeerSyncResponse&) const = default;
};

} // namespace tavro_p2p::core
