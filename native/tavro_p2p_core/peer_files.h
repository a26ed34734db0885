/*
 * Declares the messages for asking a peer which accounts it shares and for reading the index of
 * one account in pages. A request and a response each wrap a std::variant, and the alternative
 * held says which message it is. An index request carries an account, a revision and an optional
 * cursor; the response side has a page with an optional next cursor, or one of the empty refusal
 * types. The fields() tables pair each member with its name for the codec.
 */
#pragma once
// Peer-files messages: which file-source accounts a member shares, and their
// index page by page. The page lists are opaque bytes that App fills.

#include "native/tavro_p2p_core/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

struct WireSharedAccount {
  std::string account_id;
  std::string kind;
  std::string name;
  // An absent key and an empty string are different values, also for operator==.
  std::optional<std::string> dedupe_key;
  std::uint64_t revision = 0;

  static constexpr std::string_view kName = "WireSharedAccount";
  // The quoted names are separate from the C++ ones: renaming a member leaves its encoded name
  // alone, while changing the text breaks peers that use the old one. A new member must be added
  // here as well as above.
  static constexpr auto fields() {
    using W = WireSharedAccount;
    return std::tuple{field("account_id", &W::account_id), field("kind", &W::kind), field("name", &W::name),
                      field("dedupe_key", &W::dedupe_key), field("revision", &W::revision)};
  }
  bool operator==(const WireSharedAccount&) const = default;
};

// Each list is written as an array of CBOR byte strings; on input an element
// may also be a text string or an array of integers 0 to 255.
struct WireIndexPage {
  std::vector<std::vector<std::uint8_t>> roots;
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<std::vector<std::uint8_t>> groups;
  std::vector<std::vector<std::uint8_t>> movies;
  std::vector<std::vector<std::uint8_t>> shows;

  static constexpr std::string_view kName = "WireIndexPage";
  static constexpr auto fields() {
    using W = WireIndexPage;
    // All five members have the same type, so a name paired with the wrong list would still
    // compile. Check the pairs by eye when editing.
    return std::tuple{field("roots", &W::roots), field("files", &W::files), field("groups", &W::groups),
                      field("movies", &W::movies), field("shows", &W::shows)};
  }
  bool operator==(const WireIndexPage&) const = default;
};

struct PeerFilesRequest {
  struct Manifest {
    std::string auth_proof;
    static constexpr std::string_view kName = "Manifest";
    // auth_proof carries kMasked in both request types; keep the flag when changing either table.
    static constexpr auto fields() { return std::tuple{field("auth_proof", &Manifest::auth_proof, kMasked)}; }
    bool operator==(const Manifest&) const = default;
  };
  struct IndexPage {
    std::string auth_proof;
    std::string account_id;
    std::uint64_t revision;
    std::optional<std::string> cursor;
    static constexpr std::string_view kName = "IndexPage";
    static constexpr auto fields() {
      return std::tuple{field("auth_proof", &IndexPage::auth_proof, kMasked), field("account_id", &IndexPage::account_id),
                        field("revision", &IndexPage::revision), field("cursor", &IndexPage::cursor)};
    }
    bool operator==(const IndexPage&) const = default;
  };

  using Value = std::variant<Manifest, IndexPage>;
  // A default-made request holds the first alternative, a Manifest with an empty auth_proof, so
  // set the value explicitly.
  Value value;
  static constexpr std::string_view kName = "PeerFilesRequest";
  bool operator==(const PeerFilesRequest&) const = default;
};

struct PeerFilesResponse {
  struct Manifest {
    std::vector<WireSharedAccount> accounts;
    static constexpr std::string_view kName = "Manifest";
    static constexpr auto fields() { return std::tuple{field("accounts", &Manifest::accounts)}; }
    bool operator==(const Manifest&) const = default;
  };
  struct IndexPage {
    WireIndexPage page;
    // Same type as the cursor in the request, so a received value can be put into the next request
    // as it is.
    std::optional<std::string> next_cursor;
    static constexpr std::string_view kName = "IndexPage";
    static constexpr auto fields() {
      return std::tuple{field("page", &IndexPage::page), field("next_cursor", &IndexPage::next_cursor)};
    }
    bool operator==(const IndexPage&) const = default;
  };
  // This and the two types below have no members and no fields(): the alternative itself is the
  // whole message, and two of a kind always compare equal.
  struct StaleRevision {
    static constexpr std::string_view kName = "StaleRevision";
    bool operator==(const StaleRevision&) const = default;
  };
  struct NotAuthorized {
    static constexpr std::string_view kName = "NotAuthorized";
    bool operator==(const NotAuthorized&) const = default;
  };
  struct Revoked {
    static constexpr std::string_view kName = "Revoked";
    bool operator==(const Revoked&) const = default;
  };

  using Value = std::variant<Manifest, IndexPage, StaleRevision, NotAuthorized, Revoked>;
  // Manifest and IndexPage here are not the types of the same name in PeerFilesRequest. Test which
  // alternative is held before reading it; std::get on another one throws.
  Value value;
  static constexpr std::string_view kName = "PeerFilesResponse";
  bool operator==(const PeerFilesResponse&) const = default;
};

} // namespace tavro_p2p::core
