/*
 * Defines the two unions that peers exchange and the records they carry. Each record lists its
 * wire names and members in fields(), and each alternative gives its wire name in kName; the codec
 * works from these for bytes and diagnostic text alike. A message is a struct around one
 * std::variant, so exactly one alternative is held at a time. Declaration order is part of the
 * format, because the decoder also accepts fields and variants by position.
 */
#pragma once
// The peer envelope: every exchange between two peers is one TavroRequest
// answered by one TavroResponse, each a single CBOR value (a streamed answer
// sends its TavroResponse as the header frame).

#include "native/tavro_p2p_core/codec.h"
#include "native/tavro_p2p_core/peer_files.h"
#include "native/tavro_p2p_core/peer_sync.h"
#include "native/tavro_p2p_core/remote_control.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

// Asks for pairing with a claim code and a description of the device. Only device_os may be
// missing; the other three fields are required when decoding a map.
struct PairingRequest {
  std::string claim_code;
  std::string device_name;
  std::string device_type;
  std::optional<std::string> device_os;

  static constexpr std::string_view kName = "PairingRequest";
  static constexpr auto fields() {
    using P = PairingRequest;
    // The position in this tuple is the field's index on the wire, so reordering changes what
    // array-form records and integer keys mean. kMasked affects the diagnostic text alone; the
    // claim code itself is still encoded.
    return std::tuple{field("claim_code", &P::claim_code, kMasked), field("device_name", &P::device_name),
                      field("device_type", &P::device_type), field("device_os", &P::device_os)};
  }
  bool operator==(const PairingRequest&) const = default;
};

// Names a byte range of a file by offset and length. The offset has 64 bits but the length 32, so
// a length of 4294967296 is refused with "expected u32".
struct ReadMediaRequest {
  std::string file_path;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;

  static constexpr std::string_view kName = "ReadMediaRequest";
  static constexpr auto fields() {
    using R = ReadMediaRequest;
    return std::tuple{field("file_path", &R::file_path), field("offset", &R::offset), field("length", &R::length)};
  }
  bool operator==(const ReadMediaRequest&) const = default;
};

// Only query is required. The token is masked in diagnostic text, which still tells a present one,
// "Some([REDACTED])", from "None".
struct GraphQLRequest {
  std::string query;
  std::optional<std::string> variables;
  std::optional<std::string> operation_name;
  std::optional<std::string> auth_token;
  std::optional<std::string> device_profile;

  static constexpr std::string_view kName = "GraphQLRequest";
  static constexpr auto fields() {
    using G = GraphQLRequest;
    return std::tuple{field("query", &G::query), field("variables", &G::variables),
                      field("operation_name", &G::operation_name), field("auth_token", &G::auth_token, kMasked),
                      field("device_profile", &G::device_profile)};
  }
  bool operator==(const GraphQLRequest&) const = default;
};

// One HLS file or byte range, answered as a stream. A session id that begins
// with "peerfile:" addresses the peer-files host of the answering device.
struct HlsRequest {
  std::string session_id;
  std::string path;
  // Either bound may be given alone: a request with just range_start 100 decodes with range_end
  // empty.
  std::optional<std::uint64_t> range_start;
  std::optional<std::uint64_t> range_end;
  std::optional<std::string> auth_token;

  static constexpr std::string_view kName = "HlsRequest";
  static constexpr auto fields() {
    using H = HlsRequest;
    return std::tuple{field("session_id", &H::session_id), field("path", &H::path), field("range_start", &H::range_start),
                      field("range_end", &H::range_end), field("auth_token", &H::auth_token, kMasked)};
  }
  bool operator==(const HlsRequest&) const = default;
};

// Carried by HlsHeader ahead of the streamed body. The status must fit 16 bits: 410 is read, 65536
// is an error.
struct HlsResponseHeader {
  std::uint16_t status = 0;
  std::string content_type;
  std::uint64_t content_length = 0;
  std::optional<std::string> content_range;
  std::optional<std::string> cache_control;

  static constexpr std::string_view kName = "HlsResponseHeader";
  static constexpr auto fields() {
    using H = HlsResponseHeader;
    return std::tuple{field("status", &H::status), field("content_type", &H::content_type),
                      field("content_length", &H::content_length), field("content_range", &H::content_range),
                      field("cache_control", &H::cache_control)};
  }
  bool operator==(const HlsResponseHeader&) const = default;
};

// Both members are optional and independent, so the type itself does not rule out a response with
// both or with neither.
struct GraphQLResponse {
  std::optional<std::string> data;
  std::optional<std::string> errors;

  static constexpr std::string_view kName = "GraphQLResponse";
  static constexpr auto fields() {
    return std::tuple{field("data", &GraphQLResponse::data), field("errors", &GraphQLResponse::errors)};
  }
  bool operator==(const GraphQLResponse&) const = default;
};

// Only success is required on reading. Tokens and error become empty when absent, so a bare {
// success: true } is a valid answer and callers must check each token before use.
struct PairingResponse {
  bool success = false;
  std::optional<std::string> media_token;
  std::optional<std::string> access_token;
  std::optional<std::string> device_token;
  std::optional<std::string> error;
  std::vector<std::string> direct_urls;

  static constexpr std::string_view kName = "PairingResponse";
  static constexpr auto fields() {
    using P = PairingResponse;
    // The three tokens are masked in diagnostic text, while error and direct_urls stay readable.
    // kDefaultEmpty lets a sender leave direct_urls off, which then reads as an empty list;
    // encoding still writes the field.
    return std::tuple{field("success", &P::success),
                      field("media_token", &P::media_token, kMasked),
                      field("access_token", &P::access_token, kMasked),
                      field("device_token", &P::device_token, kMasked),
                      field("error", &P::error),
                      field("direct_urls", &P::direct_urls, kDefaultEmpty)};
  }
  bool operator==(const PairingResponse&) const = default;
};

// A request is one of nine alternatives. Ping has no payload and encodes as the bare text "Ping";
// the others become a one-entry map from name to payload, as in { "ReadMedia": { ... } }.
struct TavroRequest {
  struct Ping {
    static constexpr std::string_view kName = "Ping";
    bool operator==(const Ping&) const = default;
  };
  struct Pairing {
    PairingRequest value;
    static constexpr std::string_view kName = "Pairing";
    bool operator==(const Pairing&) const = default;
  };
  struct ReadMedia {
    ReadMediaRequest value;
    static constexpr std::string_view kName = "ReadMedia";
    bool operator==(const ReadMedia&) const = default;
  };
  struct GraphQL {
    GraphQLRequest value;
    static constexpr std::string_view kName = "GraphQL";
    bool operator==(const GraphQL&) const = default;
  };
  struct HlsStream {
    HlsRequest value;
    static constexpr std::string_view kName = "HlsStream";
    bool operator==(const HlsStream&) const = default;
  };
  struct Custom {
    std::vector<std::uint8_t> value;
    static constexpr std::string_view kName = "Custom";
    bool operator==(const Custom&) const = default;
  };
  struct RemoteControl {
    RemoteControlRequest value;
    static constexpr std::string_view kName = "RemoteControl";
    bool operator==(const RemoteControl&) const = default;
  };
  struct PeerSync {
    PeerSyncRequest value;
    static constexpr std::string_view kName = "PeerSync";
    bool operator==(const PeerSync&) const = default;
  };
  struct PeerFiles {
    PeerFilesRequest value;
    static constexpr std::string_view kName = "PeerFiles";
    bool operator==(const PeerFiles&) const = default;
  };

  using Value = std::variant<Ping, Pairing, ReadMedia, GraphQL, HlsStream, Custom, RemoteControl, PeerSync, PeerFiles>;
  // The variant's order gives the wire index, 0 for Ping up to 8 for PeerFiles. Inserting an
  // alternative in the middle shifts the later ones for peers that send indexes. A
  // default-constructed request holds Ping.
  Value value;
  static constexpr std::string_view kName = "TavroRequest";
  bool operator==(const TavroRequest&) const = default;
};

// Ten alternatives, numbered apart from the requests: RemoteControl is index 6 there and 7 here,
// because Error comes before it. Index 9 is PeerFiles here and out of range there.
struct TavroResponse {
  struct Pong {
    static constexpr std::string_view kName = "Pong";
    bool operator==(const Pong&) const = default;
  };
  struct Pairing {
    PairingResponse value;
    static constexpr std::string_view kName = "Pairing";
    bool operator==(const Pairing&) const = default;
  };
  // The bytes travel as a CBOR array of integers, not as a byte string: {1, 24, 200} is written 83
  // 01 18 18 18 c8. A byte string in this place is refused on decoding.
  struct MediaChunk {
    std::vector<std::uint8_t> value;
    static constexpr std::string_view kName = "MediaChunk";
    bool operator==(const MediaChunk&) const = default;
  };
  struct GraphQL {
    GraphQLResponse value;
    static constexpr std::string_view kName = "GraphQL";
    bool operator==(const GraphQL&) const = default;
  };
  struct HlsHeader {
    HlsResponseHeader value;
    static constexpr std::string_view kName = "HlsHeader";
    bool operator==(const HlsHeader&) const = default;
  };
  struct Custom {
    std::vector<std::uint8_t> value;
    static constexpr std::string_view kName = "Custom";
    bool operator==(const Custom&) const = default;
  };
  // A plain text in place of an answer, for example { "Error": "server_busy" }. Its text is not
  // masked in log lines, so it must not carry credentials.
  struct Error {
    std::string value;
    static constexpr std::string_view kName = "Error";
    bool operator==(const Error&) const = default;
  };
  struct RemoteControl {
    RemoteControlResponse value;
    static constexpr std::string_view kName = "RemoteControl";
    bool operator==(const RemoteControl&) const = default;
  };
  struct PeerSync {
    PeerSyncResponse value;
    static constexpr std::string_view kName = "PeerSync";
    bool operator==(const PeerSync&) const = default;
  };
  struct PeerFiles {
    PeerFilesResponse value;
    static constexpr std::string_view kName = "PeerFiles";
    bool operator==(const PeerFiles&) const = default;
  };

  using Value = std::variant<Pong, Pairing, MediaChunk, GraphQL, HlsHeader, Custom, Error, RemoteControl, PeerSync, PeerFiles>;
  Value value;
  static constexpr std::string_view kName = "TavroResponse";
  bool operator==(const TavroResponse&) const = default;
};

// The envelope codec. Encoding into memory cannot fail; decoding reads one
// whole buffer and throws cbor::DecodeError with the failure text.
std::vector<std::uint8_t> encode_request(const TavroRequest& request);
std::vector<std::uint8_t> encode_response(const TavroResponse& response);
TavroRequest decode_request(std::span<const std::uint8_t> data);
TavroResponse decode_response(std::span<const std::uint8_t> data);

// The diagnostic text used in log lines and error texts; credentials masked.
std::string debug_text(const TavroRequest& request);
std::string debug_text(const TavroResponse& response);

} // namespace tavro_p2p::core
