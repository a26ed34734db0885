// The envelope's CBOR: the exact bytes written, the lenient forms read, the
// failure texts, the masked diagnostic text, and a second, independent
// encoder agreeing on every record and variant.
#include "native/tavro_p2p_core/envelope.h"
#include "native/tavro_p2p_core/message_samples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tavro_p2p::core;

namespace {

// Two lower-case digits per byte, high half first: 0xc8 becomes "c8". Both sides of a byte
// comparison pass through here, so a failure prints readable hex.
std::string hex(const std::vector<std::uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Hex with spaces and quoted ASCII allowed: `a1 "Ping" f6`.
std::vector<std::uint8_t> bytes(std::string_view spec) {
  // Turns the tables' notation into raw bytes: `a1 "Ping" f6` gives the six bytes a1 50 69 6e 67
  // f6. Hex digits must come in pairs and a quoted part needs its closing quote.
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < spec.size();) {
    const char c = spec[i];
    if (c == ' ') {
      ++i;
    } else if (c == '"') {
      const auto end = spec.find('"', i + 1);
      // Copies the characters between the quotes and nothing more. The CBOR head is not added, so
      // a row writes it itself: in `64 "Ping"` the 64 announces a text of four bytes.
      for (auto j = i + 1; j < end; ++j) out.push_back(static_cast<std::uint8_t>(spec[j]));
      i = end + 1;
    } else {
      // Reads exactly two characters as base 16; text that does not start with a hex digit makes
      // std::stoi throw, which fails the test.
      out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(spec.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// Folds success and failure into one string so that a single table can hold both. Only
// cbor::DecodeError is turned into text; another exception escapes and fails the test. Since
// success is shown as diagnostic text, a masked field appears as [REDACTED] and its value is not
// checked here.
std::string decode_text(bool request, const std::vector<std::uint8_t>& data) {
  try {
    return request ? debug_text(decode_request(data)) : debug_text(decode_response(data));
  } catch (const cbor::DecodeError& e) {
    return std::string("error: ") + e.what();
  }
}

// Wraps a remote-control command in the request envelope, for rows that test the nesting of one
// enum inside another.
TavroRequest remote(RemoteControlRequest r) { return {TavroRequest::RemoteControl{std::move(r)}}; }

} // namespace

// Pins the writer's choices byte for byte. Integers take the shortest form: 23 is 17, 24 is 18 18,
// 65536 is 1a 00 01 00 00, and -24 is 37. Floats shrink to half precision when no value is lost,
// so 0.5 is f9 38 00 while 0.3 needs fa 3e 99 99 9a. NaN is written as f9 7e 00, and the smallest
// half-precision value as f9 00 01.
TEST(Envelope, WritesTheExactBytes) {
  using RC = RemoteControlRequest;
  struct Case {
    std::vector<std::uint8_t> got;
    // In the notation of bytes(), not plain hex. The ReadMedia row reads: a1 is a map of one
    // entry, 69 a nine-byte name, a3 a map of three fields, then each key and value, ending in 00
    // for offset 0 and 10 for length 16.
    std::string want;
  };
  // Rows that call encode directly check a record or inner enum alone; those through
  // encode_request or encode_response include the envelope's own map or name.
  const Case cases[] = {
      {encode_request({TavroRequest::Ping{}}), "64 \"Ping\""},
      {encode_response({TavroResponse::Pong{}}), "64 \"Pong\""},
      {encode_request({TavroRequest::ReadMedia{{"a", 0, 16}}}),
       "a1 69 52 65 61 64 4d 65 64 69 61 a3 69 66 69 6c 65 5f 70 61 74 68 61 61 66 6f 66 66 73 65 74 00 66 6c 65 6e 67 "
       "74 68 10"},
      {encode_response({TavroResponse::Error{"server_busy"}}),
       "a1 65 45 72 72 6f 72 6b 73 65 72 76 65 72 5f 62 75 73 79"},
      {encode_response({TavroResponse::MediaChunk{{1, 24, 200}}}),
       "a1 6a 4d 65 64 69 61 43 68 75 6e 6b 83 01 18 18 18 c8"},
      {encode_response({TavroResponse::HlsHeader{{200, "v", 4294967296ull, std::nullopt, std::nullopt}}}),
       "a1 69 \"HlsHeader\" a5 66 \"status\" 18 c8 6c \"content_type\" 61 \"v\" 6e \"content_length\" 1b 00 00 00 01 00 00 "
       "00 00 6d \"content_range\" f6 6d \"cache_control\" f6"},
      {encode_request(remote({RC::GetState{}})), "a1 6d \"RemoteControl\" 68 \"GetState\""},
      {encode(RemoteControlRequest{RC::Seek{90000}}), "a1 64 \"Seek\" a1 6b \"position_ms\" 1a 00 01 5f 90"},
      {encode(RemoteControlRequest{RC::SetVolume{0.5f}}), "a1 69 \"SetVolume\" a1 65 \"level\" f9 38 00"},
      {encode(RemoteControlRequest{RC::SetVolume{1.0f}}), "a1 69 \"SetVolume\" a1 65 \"level\" f9 3c 00"},
      {encode(RemoteControlRequest{RC::SetVolume{0.3f}}), "a1 69 \"SetVolume\" a1 65 \"level\" fa 3e 99 99 9a"},
      {encode(RemoteControlRequest{RC::SetVolume{std::numeric_limits<float>::quiet_NaN()}}),
       "a1 69 \"SetVolume\" a1 65 \"level\" f9 7e 00"},
      {encode(RemoteControlRequest{RC::SetVolume{-std::numeric_limits<float>::infinity()}}),
       "a1 69 \"SetVolume\" a1 65 \"level\" f9 fc 00"},
      {encode(RemoteControlRequest{RC::SetVolume{5.960464477539063e-8f}}), "a1 69 \"SetVolume\" a1 65 \"level\" f9 00 01"},
      {encode(RemoteControlRequest{RC::SetMute{true}}), "a1 67 \"SetMute\" a1 65 \"muted\" f5"},
      {encode(RemoteControlRequest{RC::SelectSubtitleTrack{std::nullopt}}), "a1 73 \"SelectSubtitleTrack\" a1 62 \"id\" f6"},
      {encode(RemoteControlResponse{RemoteControlResponse::Accepted{}}), "68 \"Accepted\""},
      {encode(RemoteControlResponse{RemoteControlResponse::Error{"x"}}), "a1 65 \"Error\" 61 78"},
      {encode(RemoteControlRequest{RC::Seek{0}}), "a1 64 \"Seek\" a1 6b \"position_ms\" 00"},
      {encode(RemoteControlRequest{RC::Seek{23}}), "a1 64 \"Seek\" a1 6b \"position_ms\" 17"},
      {encode(RemoteControlRequest{RC::Seek{24}}), "a1 64 \"Seek\" a1 6b \"position_ms\" 18 18"},
      {encode(RemoteControlRequest{RC::Seek{65536}}), "a1 64 \"Seek\" a1 6b \"position_ms\" 1a 00 01 00 00"},
      {encode(WirePinRecord{"k", "g", false, -1, true, -24}),
       "a6 63 \"key\" 61 \"k\" 69 \"group_key\" 61 \"g\" 67 \"is_show\" f4 67 \"tmdb_id\" 20 66 \"pinned\" f5 6d "
       "\"updated_at_ms\" 37"},
      {encode(PeerFilesResponse{PeerFilesResponse::IndexPage{{{{'a', 'b', 'c'}}, {}, {}, {}, {}}, std::nullopt}}),
       "a1 69 \"IndexPage\" a2 64 \"page\" a5 65 \"roots\" 81 43 \"abc\" 65 \"files\" 80 66 \"groups\" 80 66 \"movies\" 80 65 "
       "\"shows\" 80 6b \"next_cursor\" f6"},
      {encode(PeerSyncResponse{PeerSyncResponse::NotAuthorized{}}), "6d \"NotAuthorized\""},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.got), hex(bytes(c.want)));

  // Full maps whatever is absent.
  LoadContentRequest minimal{"m", std::nullopt, 0, std::nullopt, std::nullopt, false, std::nullopt};
  // a7 is a map of seven entries: the four empty optionals are written as null instead of being
  // left out.
  EXPECT_EQ(encode(minimal)[0], 0xa7);
  const auto snapshot = encode(samples::empty_snapshot());
  // b0 is a map of sixteen entries, the full field count of PlaybackSnapshot, though this sample
  // is empty.
  EXPECT_EQ(snapshot[0], 0xb0);
  // An empty list is 80, not null. Searching for both keys as one run also fixes that
  // subtitle_tracks directly follows audio_tracks.
  EXPECT_NE(hex(snapshot).find(hex(bytes("6c \"audio_tracks\" 80 6f \"subtitle_tracks\" 80"))), std::string::npos);
  // An empty optional, in contrast, is f6.
  EXPECT_NE(hex(snapshot).find(hex(bytes("66 \"volume\" f6"))), std::string::npos);
  // One byte for the map, 1 + 13 for "RemoteControl" and 1 + 8 for "GetState" make 24.
  EXPECT_EQ(encode_request(remote({RC::GetState{}})).size(), 24u);
}

// Pins what the decoder accepts beyond the writer's own output, and the exact text of each
// refusal. The error texts are compared whole, so rewording one in the codec or renaming a field
// or variant breaks rows here.
TEST(Envelope, ReadsTheLenientFormsAndRefusesTheRest) {
  struct Case {
    // Chooses the decoder, which matters for equal bytes: 09 is out of range as a request, but as
    // a response it names PeerFiles, which then fails for want of a payload.
    bool request;
    const char* input;
    // Offsets in failures count from the start of the whole buffer. In `82 64 "Ping" 00` the head
    // is byte 0, the name takes bytes 1 to 5, and the surplus item is reported at 6. For bad UTF-8
    // the offset is that of the string's head: 7, not 8, in `a1 65 "Error" 62 c3 28`. The empty
    // input and a lone 1c expect no offset at all.
    std::string want; // diagnostic text, or "error: " and the failure
  };
  // In declaration order, which is also the index order: 01 decodes as GetState, and 0d, one past
  // the thirteenth name, is refused.
  const std::string remote_names =
      "`Hello`, `GetState`, `Play`, `Pause`, `Stop`, `Seek`, `SetVolume`, `SetMute`, `SelectAudioTrack`, "
      "`SelectSubtitleTrack`, `NextEpisode`, `PreviousEpisode`, `LoadContent`";
  // Some pairs of rows show limits that are easy to miss. A key is resolved before the duplicate
  // check, so "success" followed by index 00 counts as a duplicate. Undefined (f7) is accepted as
  // Ping's empty payload but refused for an optional id. An integer is accepted for a float level,
  // -1 reading as -1.0, but not for a boolean. Announced lengths near 2^64 must end in an EOF
  // error, as at offset 21 for MediaChunk, and not in a huge allocation.
  const Case cases[] = {
      // Three enum forms, identifiers by name, bytes and index.
      {true, "a1 64 \"Ping\" f6", "Ping"},
      {true, "a1 64 \"Ping\" f7", "Ping"},
      {true, "00", "Ping"},
      {true, "81 00", "Ping"},
      {true, "9f 64 \"Ping\" ff", "Ping"},
      {true, "44 \"Ping\"", "Ping"},
      {true, "a1 64 \"Ping\" f4", "error: invalid type: boolean `false`, expected unit"},
      {true, "09", "error: invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {false, "09", "error: invalid type: unit variant, expected newtype variant"},
      {false, "0a", "error: invalid value: integer `10`, expected variant index 0 <= i < 10"},
      {true, "67 \"Pairing\"", "error: invalid type: unit variant, expected newtype variant"},
      {true, "82 64 \"Ping\" 00", "error: trailing data at offset 6"},
      {true, "81 02", "error: array too short at offset 2"},
      {true, "80", "error: array too short at offset 1"},
      {true, "a2 64 \"Ping\" f6 64 \"Pong\" f6", "error: invalid type: map, expected enum TavroRequest"},
      {true, "f5", "error: invalid type: boolean `true`, expected variant identifier"},
      {true, "a1 64 \"Pung\" f6",
       "error: unknown variant `Pung`, expected `Ping`, `Pairing`, `ReadMedia`, `GraphQL`, `HlsStream`, `Custom`, "
       "`RemoteControl`, `PeerSync`, `PeerFiles`"},
      // Records: optional fields, default list, unknown keys, keys as bytes or index.
      {false, "a1 67 \"Pairing\" a1 67 \"success\" f5",
       "Pairing(PairingResponse { success: true, media_token: None, access_token: None, device_token: None, error: None, "
       "direct_urls: [] })"},
      {false, "a1 67 \"Pairing\" a1 65 \"error\" 61 \"x\"", "error: missing field `success`"},
      {false, "a1 67 \"Pairing\" a2 67 \"success\" f4 67 \"success\" f4", "error: duplicate field `success`"},
      {false, "a1 67 \"Pairing\" a2 67 \"success\" f4 00 f4", "error: duplicate field `success`"},
      {false, "a1 67 \"Pairing\" a3 63 \"new\" a1 61 \"x\" 82 f7 c1 00 67 \"success\" f5 65 \"extra\" 9f ff",
       "Pairing(PairingResponse { success: true, media_token: None, access_token: None, device_token: None, error: None, "
       "direct_urls: [] })"},
      {false, "a1 67 \"Pairing\" a2 47 \"success\" f5 05 81 61 \"u\"",
       "Pairing(PairingResponse { success: true, media_token: None, access_token: None, device_token: None, error: None, "
       "direct_urls: [\"u\"] })"},
      {false, "a1 67 \"Pairing\" bf 00 f5 04 61 \"e\" ff",
       "Pairing(PairingResponse { success: true, media_token: None, access_token: None, device_token: None, error: "
       "Some(\"e\"), direct_urls: [] })"},
      {false, "a1 67 \"Pairing\" a1 f5 f5", "error: invalid type: boolean `true`, expected field identifier"},
      // Array form of a record: every field, only direct_urls may be left off.
      {false, "a1 67 \"Pairing\" 85 f5 f6 f6 f6 f6",
       "Pairing(PairingResponse { success: true, media_token: None, access_token: None, device_token: None, error: None, "
       "direct_urls: [] })"},
      {false, "a1 67 \"Pairing\" 84 f5 f6 f6 f6", "error: invalid length 4, expected struct PairingResponse with 6 elements"},
      {false, "a1 67 \"Pairing\" 87 f5 f6 f6 f6 f6 80 00", "error: trailing data at offset 16"},
      {true, "a1 69 \"ReadMedia\" 82 61 \"a\" 00", "error: invalid length 2, expected struct ReadMediaRequest with 3 elements"},
      // Integers by width and sign.
      {true, "a1 69 \"ReadMedia\" 83 61 \"a\" 1b ff ff ff ff ff ff ff ff 1a ff ff ff ff",
       "ReadMedia(ReadMediaRequest { file_path: \"a\", offset: 18446744073709551615, length: 4294967295 })"},
      {true, "a1 69 \"ReadMedia\" 83 61 \"a\" 00 1b 00 00 00 01 00 00 00 00",
       "error: invalid value: integer `4294967296`, expected u32"},
      {true, "a1 69 \"ReadMedia\" 83 61 \"a\" 20 00", "error: invalid type: integer `-1`, expected u64"},
      {false, "a1 69 \"HlsHeader\" a3 00 1a 00 01 00 00 01 60 02 00", "error: invalid value: integer `65536`, expected u16"},
      {false, "a1 69 \"HlsHeader\" a3 00 19 01 9a 01 60 02 00",
       "HlsHeader(HlsResponseHeader { status: 410, content_type: \"\", content_length: 0, content_range: None, "
       "cache_control: None })"},
      {true, "a1 69 \"HlsStream\" a3 00 61 \"s\" 01 61 \"p\" 02 18 64",
       "HlsStream(HlsRequest { session_id: \"s\", path: \"p\", range_start: Some(100), range_end: None, auth_token: None })"},
      // Byte lists are integer arrays; a byte string or 256 fails.
      {false, "a1 6a \"MediaChunk\" 9f 00 18 ff ff", "MediaChunk([0, 255])"},
      {false, "a1 6a \"MediaChunk\" 43 01 02 03", "error: invalid type: byte array, expected a sequence"},
      {false, "a1 6a \"MediaChunk\" 81 19 01 00", "error: invalid value: integer `256`, expected u8"},
      // Texts: byte strings holding UTF-8, chunked texts; bad UTF-8 fails.
      {false, "a1 65 \"Error\" 43 \"abc\"", "Error(\"abc\")"},
      {false, "a1 65 \"Error\" 7f 61 \"a\" 62 \"bc\" ff", "Error(\"abc\")"},
      {false, "a1 65 \"Error\" 62 c3 28", "error: invalid UTF-8 at offset 7"},
      {false, "a1 65 \"Error\" 42 c3 28", "error: invalid UTF-8 at offset 7"},
      {false, "a1 65 \"Error\" 7f 61 \"a\" 41 \"b\" ff", "error: unassigned type at offset 10"},
      // Tags are skipped.
      {false, "c0 a1 65 \"Error\" d8 20 61 \"x\"", "Error(\"x\")"},
      // Syntax: end of input, trailing bytes, reserved bytes, announced lengths past the end.
      {true, "64 \"Ping\" 00", "error: trailing data at offset 5"},
      {true, "a1 64 \"Pi\"", "error: EOF while parsing a value at offset 4"},
      {true, "", "error: EOF while parsing a value"},
      {true, "1c", "error: unassigned type"},
      {false, "a1 65 \"Error\" 7b ff ff ff ff ff ff ff ff", "error: EOF while parsing a value at offset 16"},
      {false, "a1 6a \"MediaChunk\" 9b ff ff ff ff ff ff ff ff", "error: EOF while parsing an array at offset 21"},
      {false, "a1 67 \"Pairing\" bb ff ff ff ff ff ff ff ff", "error: EOF while parsing a map at offset 18"},
      {false, "a1 6a \"MediaChunk\" 9f 00", "error: EOF while parsing an array at offset 14"},
      // Remote control inside the envelope.
      {true, "a1 6d \"RemoteControl\" a1 68 \"GetState\" f6", "RemoteControl(GetState)"},
      {true, "a1 6d \"RemoteControl\" 81 68 \"GetState\"", "RemoteControl(GetState)"},
      {true, "a1 6d \"RemoteControl\" 48 \"GetState\"", "RemoteControl(GetState)"},
      {true, "a1 6d \"RemoteControl\" 01", "RemoteControl(GetState)"},
      {true, "a1 6d \"RemoteControl\" 64 \"Seek\"", "error: invalid type: unit variant, expected struct variant"},
      {true, "a1 6d \"RemoteControl\" a1 68 \"GetState\" f4", "error: invalid type: boolean `false`, expected unit"},
      {true, "a1 6d \"RemoteControl\" 0d", "error: invalid value: integer `13`, expected variant index 0 <= i < 13"},
      {true, "a1 6d \"RemoteControl\" 64 \"Jump\"", "error: unknown variant `Jump`, expected " + remote_names},
      {true, "a1 6d \"RemoteControl\" a1 64 \"Seek\" a2 61 \"x\" 80 6b \"position_ms\" 05",
       "RemoteControl(Seek { position_ms: 5 })"},
      {true, "a1 6d \"RemoteControl\" a1 64 \"Seek\" a0", "error: missing field `position_ms`"},
      {true, "a1 6d \"RemoteControl\" a1 64 \"Seek\" 80",
       "error: invalid length 0, expected struct variant RemoteControlRequest::Seek with 1 element"},
      {true, "a1 6d \"RemoteControl\" a1 64 \"Seek\" f6", "error: invalid type: null, expected struct variant RemoteControlRequest::Seek"},
      {true, "a1 6d \"RemoteControl\" a1 70 \"SelectAudioTrack\" a0", "RemoteControl(SelectAudioTrack { id: None })"},
      {true, "a1 6d \"RemoteControl\" a1 70 \"SelectAudioTrack\" a1 62 \"id\" f7",
       "error: invalid type: undefined, expected a string"},
      {true, "a1 6d \"RemoteControl\" a1 69 \"SetVolume\" a1 65 \"level\" 20", "RemoteControl(SetVolume { level: -1.0 })"},
      {true, "a1 6d \"RemoteControl\" a1 69 \"SetVolume\" a1 65 \"level\" fb 3f e0 00 00 00 00 00 00",
       "RemoteControl(SetVolume { level: 0.5 })"},
      {true, "a1 6d \"RemoteControl\" a1 67 \"SetMute\" a1 65 \"muted\" 01",
       "error: invalid type: integer `1`, expected a boolean"},
      {false, "a1 6d \"RemoteControl\" a1 65 \"State\" 83 67 \"Playing\" f6 f6",
       "error: invalid length 3, expected struct PlaybackSnapshot with 16 elements"},
      {false, "a1 6d \"RemoteControl\" a1 65 \"State\" a1 65 \"state\" 65 \"Gone!\"",
       "error: unknown variant `Gone!`, expected `Idle`, `Loading`, `Buffering`, `Playing`, `Paused`, `Ended`, `Error`"},
      {false, "a1 6d \"RemoteControl\" a1 65 \"State\" a1 65 \"state\" 07",
       "error: invalid value: integer `7`, expected variant index 0 <= i < 7"},
      // Peer sync and peer files.
      {false, "a1 68 \"PeerSync\" 6d \"NotAuthorized\"", "PeerSync(NotAuthorized)"},
      {false, "a1 68 \"PeerSync\" 66 \"Paired\"", "error: invalid type: unit variant, expected struct variant"},
      {false, "a1 68 \"PeerSync\" a1 67 \"SyncAck\" a3 66 \"roster\" 80 6d \"watch_records\" 80 6b \"pin_records\" 80",
       "error: missing field `peer_now_ms`"},
      {false, "a1 68 \"PeerSync\" a1 04 f6", "error: invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {true, "a1 68 \"PeerSync\" a1 02 f6", "error: invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {false, "a1 69 \"PeerFiles\" 67 \"Revoked\"", "PeerFiles(Revoked)"},
      {false, "a1 69 \"PeerFiles\" 69 \"IndexPage\"", "error: invalid type: unit variant, expected struct variant"},
      {false, "a1 69 \"PeerFiles\" a1 05 f6", "error: invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {false,
       "a1 69 \"PeerFiles\" a1 01 a1 64 \"page\" a4 65 \"roots\" 83 43 \"abc\" 63 \"abc\" 83 01 02 18 ff 65 \"files\" 80 66 "
       "\"movies\" 80 65 \"shows\" 80",
       "error: missing field `groups`"},
      {false, "a1 69 \"PeerFiles\" a1 01 a1 64 \"next\" 85 81 63 \"abc\" 81 83 01 02 18 ff 81 41 00 80 80",
       "error: missing field `page`"},
      {false, "a1 69 \"PeerFiles\" a1 01 a1 00 85 81 63 \"abc\" 81 83 01 02 18 ff 81 41 00 80 80",
       "PeerFiles(IndexPage { page: WireIndexPage { roots: [[97, 98, 99]], files: [[1, 2, 255]], groups: [[0]], movies: "
       "[], shows: [] }, next_cursor: None })"},
      {false, "a1 69 \"PeerFiles\" a1 01 a1 00 85 81 f5 80 80 80 80", "error: invalid type: boolean `true`, expected a byte string"},
      {true, "a1 69 \"PeerFiles\" a1 01 a3 00 61 \"p\" 01 61 \"a\" 02 20", "error: invalid type: integer `-1`, expected u64"},
      {true, "a1 69 \"PeerFiles\" a1 01 a4 00 61 \"p\" 01 61 \"a\" 02 00 03 f6",
       "PeerFiles(IndexPage { auth_proof: [REDACTED], account_id: \"a\", revision: 0, cursor: None })"},
  };
  // The input is printed on failure, since the expected text alone does not tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.request, bytes(c.input)), c.want) << c.input;
}

// Pins both sides of the depth limit, so that hostile or broken input ends in a DecodeError and
// not in a stack overflow, and values just below the limit still decode.
TEST(Envelope, NestingStopsAt127Levels) {
  // An unknown key whose value nests n arrays, inside the envelope map (1)
  // and the record map (2).
  auto nested = [](int n) {
    // This prefix is 21 bytes long, so the first nested array sits at offset 21. The key "z" is
    // unknown to the record, which shows that skipped values count towards the depth as well.
    auto b = bytes("a1 67 \"Pairing\" a2 67 \"success\" f5 61 \"z\"");
    // Each 81 opens an array of one element, so a single byte adds one level; the 00 after the
    // loop is the innermost value.
    for (int i = 0; i < n; ++i) b.push_back(0x81);
    b.push_back(0x00);
    return b;
  };
  // 125 arrays and the two maps make 127 levels, which is still allowed. The rfind call with
  // position 0 checks the beginning of the text, enough to tell success from "error: ".
  EXPECT_EQ(decode_text(false, nested(125)).rfind("Pairing(", 0), 0u);
  // One array more makes 128 levels. The 126th array is the one refused, at offset 21 + 125 = 146.
  EXPECT_EQ(decode_text(false, nested(126)), "error: recursion limit exceeded at offset 146");
  // Tags count as levels too.
  auto tagged = bytes("a1 65 \"Error\"");
  // 126 tags and the envelope map reach 127 levels; the empty text (60) inside them adds none.
  for (int i = 0; i < 126; ++i) tagged.push_back(0xc0);
  tagged.push_back(0x60);
  EXPECT_EQ(decode_text(false, tagged), "Error(\"\")");
  // Byte 7 is where the variant's payload starts, after a1, 65 and the five letters of "Error".
  // With 127 tags the last one sits at 7 + 126 = 133, where the limit strikes.
  tagged.insert(tagged.begin() + 7, 0xc0);
  EXPECT_EQ(decode_text(false, tagged), "error: recursion limit exceeded at offset 133");
}

// Compares through the defaulted operator==, so masked fields are checked here by value, unlike in
// the diagnostic text. A sample holding NaN could not pass, as NaN is unequal to itself; that case
// is pinned by its bytes above.
TEST(Envelope, EveryValueSurvivesTheRoundTrip) {
  for (const auto& r : samples::requests()) EXPECT_EQ(decode_request(encode_request(r)), r) << debug_text(r);
  for (const auto& r : samples::responses()) EXPECT_EQ(decode_response(encode_response(r)), r) << debug_text(r);
}

TEST(Envelope, DiagnosticTextMasksCredentials) {
  // Relies on the pairing request being the second sample; reordering the samples breaks this
  // check.
  const std::string pairing = debug_text(samples::requests()[1]);
  EXPECT_EQ(pairing,
            "Pairing(PairingRequest { claim_code: [REDACTED], device_name: \"Desk\", device_type: \"desktop\", device_os: "
            "Some(\"Debian 12\") })");
  // One text from all samples, so a secret that leaks through any record or variant in them is
  // found by a single search.
  std::string all;
  for (const auto& r : samples::requests()) all += debug_text(r) + "\n";
  for (const auto& r : samples::responses()) all += debug_text(r) + "\n";
  // Some entries include their quotes so that they match a whole printed value. Bare tok, proof or
  // code would also hit the field names auth_token, auth_proof and claim_code. A new credential in
  // the samples needs its own entry here to be covered.
  for (const char* secret : {"ABC-DEF", "token-1", "\"tok\"", "\"proof\"", "c2VjcmV0", "\"code\"", "media-secret",
                             "access-secret", "device-secret"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  // Masking hides the value but keeps its presence visible, so a log still shows whether a token
  // was sent.
  EXPECT_NE(all.find("auth_token: Some([REDACTED])"), std::string::npos);
  EXPECT_NE(all.find("auth_token: None"), std::string::npos);
  EXPECT_NE(all.find("Error(\"server_busy\")"), std::string::npos);
  EXPECT_NE(all.find("State(PlaybackSnapshot { state: Playing, media_item_id: Some(\"item-1\")"), std::string::npos);
  // Quotes and backslashes are escaped, while ü is printed as it is.
  EXPECT_NE(all.find("title: \"Title \\\"quoted\\\" \\\\ ü\""), std::string::npos);
  // A float prints in short form, 0.3, and not with the digits of its nearest binary value.
  EXPECT_NE(all.find("volume: Some(0.3)"), std::string::npos);
  EXPECT_NE(all.find("capabilities: TargetCapabilities { volume: true, track_selection: false, next_previous: true }"),
            std::string::npos);
}

// python3-cbor2 reads what we write and writes it again with its own
// encoder: the bytes must be the same for every record and variant.
TEST(Envelope, AnIndependentEncoderWritesTheSameBytes) {
  const char* source = std::getenv("TAVRO_SOURCE_DIR");
  // An assertion, not an expectation: the pointer is used to build the command below, so the test
  // has to stop here when the variable is unset.
  ASSERT_NE(source, nullptr);
  const std::string input = testing::TempDir() + "/envelope_values.hex";
  std::vector<std::string> ours;
  {
    // The inner scope closes the stream, which flushes the file before the script reads it.
    std::ofstream out(input);
    // Requests first, then responses; the index in a later failure message counts through both
    // lists in this order.
    for (const auto& r : samples::requests()) ours.push_back(hex(encode_request(r)));
    for (const auto& r : samples::responses()) ours.push_back(hex(encode_response(r)));
    for (const auto& h : ours) out << h << "\n";
  }
  // popen hands this to a shell, which performs the input redirection; the script's standard
  // output comes back through the pipe.
  const std::string cmd =
      std::string("/usr/bin/python3 ") + source + "/native/tavro_p2p_core/cbor_reencode.py < " + input;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  // pclose waits for the process and returns its status, so a script that fails is caught here
  // before its partial output is compared.
  ASSERT_EQ(pclose(p), 0);
  std::vector<std::string> theirs;
  // Splits the output at newlines and moves past each one, so the last line must also end in a
  // newline.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto nl = text.find('\n', pos);
    theirs.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // Stops on a count mismatch, because the loop below indexes both lists by the size of ours.
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(theirs[i], ours[i]) << "value " << i;
}
