#pragma once
// Values of every envelope variant and every record inside, with optional
// fields both present and absent. Shared by the codec tests, the
// independent-encoder check and the fuzz seeds.

#include "native/tavro_p2p_core/envelope.h"

#include <limits>
#include <vector>

namespace tavro_p2p::core::samples {

inline TargetCapabilities caps() { return {true, false, true}; }

inline PlaybackSnapshot full_snapshot() {
  PlaybackSnapshot s;
  s.state = PlaybackState::Playing;
  s.media_item_id = "item-1";
  s.episode_id = "ep-2";
  s.title = "Title \"quoted\" \\ ü";
  s.subtitle = "S1E2";
  s.image_url = "https://img.example/a.jpg";
  s.position_ms = 90000;
  s.duration_ms = 4294967296ull;
  s.volume = 0.3f;
  s.muted = true;
  s.audio_tracks = {{"a1", "English", "en"}, {"a2", "Commentary", std::nullopt}};
  s.subtitle_tracks = {{"s1", "Deutsch", "de"}};
  s.selected_audio = "a1";
  s.selected_subtitle = std::nullopt;
  s.capabilities = caps();
  s.sequence = 24;
  return s;
}

inline PlaybackSnapshot empty_snapshot() {
  PlaybackSnapshot s;
  s.state = PlaybackState::Error;
  s.title = "";
  return s;
}

inline std::vector<WirePeerMember> roster() {
  return {{"ab12", "Laptop", "linux", R"({"id":"ab12","addrs":[]})", -5, false}, {"cd34", "Phone", "android", std::nullopt, 1700000000000, true}};
}
inline std::vector<WireWatchRecord> watches() {
  return {{"k1", true, 120, 3600, 1}, {"k2", false, std::nullopt, std::nullopt, std::numeric_limits<std::int64_t>::min()}};
}
inline std::vector<WirePinRecord> pins() {
  return {{"p1", "g1", true, 1399, true, 7}, {"p2", "g2", false, std::nullopt, false, std::numeric_limits<std::int64_t>::max()}};
}

inline std::vector<RemoteControlRequest> remote_requests() {
  using R = RemoteControlRequest;
  LoadContentRequest full{"m1", "e1", 1234, "a1", "s1", true, "srv-1"};
  LoadContentRequest minimal{"m2", std::nullopt, 0, std::nullopt, std::nullopt, false, std::nullopt};
  return {{R::Hello{"Desk", 1}},
          {R::GetState{}},
          {R::Play{}},
          {R::Pause{}},
          {R::Stop{}},
          {R::Seek{90000}},
          {R::SetVolume{0.5f}},
          {R::SetVolume{0.3f}},
          {R::SetMute{true}},
          {R::SelectAudioTrack{"a2"}},
          {R::SelectSubtitleTrack{std::nullopt}},
          {R::NextEpisode{}},
          {R::PreviousEpisode{}},
          {R::LoadContent{full}},
          {R::LoadContent{minimal}}};
}

inline std::vector<RemoteControlResponse> remote_responses() {
  using R = RemoteControlResponse;
  return {{R::Welcome{"Living room", 1, caps()}},
          {R::State{full_snapshot()}},
          {R::State{empty_snapshot()}},
          {R::Accepted{}},
          {R::NotAuthorized{}},
          {R::NotPlaying{}},
          {R::Unsupported{}},
          {R::Error{"x"}}};
}

inline WireIndexPage page() {
  return {{{1, 2, 3}}, {{}, {0xff}}, {}, {{'m'}}, {{'s', 'h'}}};
}

inline std::vector<TavroRequest> requests() {
  using T = TavroRequest;
  std::vector<T> out{
      {T::Ping{}},
      {T::Pairing{{"ABC-DEF", "Desk", "desktop", "Debian 12"}}},
      {T::Pairing{{"C", "D", "E", std::nullopt}}},
      {T::ReadMedia{{"a", 0, 16}}},
      {T::GraphQL{{"query { me { id } }", R"({"a":1})", "Me", "token-1", "linux"}}},
      {T::GraphQL{{"{x}", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}},
      {T::HlsStream{{"peerfile:acc", "cGF0aA", 100, 4294967296ull, "tok"}}},
      {T::HlsStream{{"s", "p", std::nullopt, std::nullopt, std::nullopt}}},
      {T::Custom{{0, 23, 24, 255}}},
      {T::PeerSync{{PeerSyncRequest::Pair{"code", "Desk", "linux", std::nullopt, std::nullopt, std::nullopt}}}},
      {T::PeerSync{{PeerSyncRequest::Pair{"code", "Desk", "linux", "{}", "signer", "box"}}}},
      {T::PeerSync{{PeerSyncRequest::Sync{"proof", "{}", roster(), -42, watches(), pins()}}}},
      {T::PeerSync{{PeerSyncRequest::Sync{"proof", std::nullopt, {}, 0, {}, {}}}}},
      {T::PeerFiles{{PeerFilesRequest::Manifest{"proof"}}}},
      {T::PeerFiles{{PeerFilesRequest::IndexPage{"proof", "acc", std::numeric_limits<std::uint64_t>::max(), "c1"}}}},
      {T::PeerFiles{{PeerFilesRequest::IndexPage{"proof", "acc", 0, std::nullopt}}}},
  };
  for (auto& r : remote_requests()) out.push_back({T::RemoteControl{r}});
  return out;
}

inline std::vector<TavroResponse> responses() {
  using T = TavroResponse;
  std::vector<T> out{
      {T::Pong{}},
      {T::Pairing{{true, "media-secret", "access-secret", "device-secret", std::nullopt, {"https://one.example", "http://10.0.0.2:8080"}}}},
      {T::Pairing{{false, std::nullopt, std::nullopt, std::nullopt, "bad code", {}}}},
      {T::MediaChunk{{1, 24, 200}}},
      {T::GraphQL{{R"({"me":null})", std::nullopt}}},
      {T::HlsHeader{{200, "video/mp4", 4294967296ull, std::nullopt, std::nullopt}}},
      {T::HlsHeader{{206, "video/x-matroska", 100, "bytes 0-99/1000", "no-store"}}},
      {T::Custom{{}}},
      {T::Error{"server_busy"}},
      {T::PeerSync{{PeerSyncResponse::Paired{"c2VjcmV0", roster(), watches(), pins(), "v", "store", "acct"}}}},
      {T::PeerSync{{PeerSyncResponse::Paired{"c2VjcmV0", {}, {}, {}, std::nullopt, std::nullopt, std::nullopt}}}},
      {T::PeerSync{{PeerSyncResponse::PairRejected{"no"}}}},
      {T::PeerSync{{PeerSyncResponse::SyncAck{roster(), watches(), pins(), 1700000000123}}}},
      {T::PeerSync{{PeerSyncResponse::NotAuthorized{}}}},
      {T::PeerFiles{{PeerFilesResponse::Manifest{{{"acc", "s3", "Films", "dk", 3}, {"b", "smb", "Home", std::nullopt, 0}}}}}},
      {T::PeerFiles{{PeerFilesResponse::Manifest{{}}}}},
      {T::PeerFiles{{PeerFilesResponse::IndexPage{page(), "next"}}}},
      {T::PeerFiles{{PeerFilesResponse::IndexPage{WireIndexPage{}, std::nullopt}}}},
      {T::PeerFiles{{PeerFilesResponse::StaleRevision{}}}},
      {T::PeerFiles{{PeerFilesResponse::NotAuthorized{}}}},
      {T::PeerFiles{{PeerFilesResponse::Revoked{}}}},
  };
  for (auto& r : remote_responses()) out.push_back({T::RemoteControl{r}});
  return out;
}

} // namespace tavro_p2p::core::samples
