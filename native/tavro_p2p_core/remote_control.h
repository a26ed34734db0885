#pragma once
// Remote control between players: the controller's requests, the target's
// answers and the records they carry. They travel inside the envelope.

#include "native/tavro_p2p_core/codec.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavro_p2p::core {

enum class PlaybackState { Idle, Loading, Buffering, Playing, Paused, Ended, Error };

template <> struct UnitEnum<PlaybackState> {
  static constexpr std::string_view kName = "PlaybackState";
  static constexpr std::array<std::string_view, 7> kNames{"Idle", "Loading", "Buffering", "Playing", "Paused", "Ended", "Error"};
};

struct TrackInfo {
  std::string id;
  std::string label;
  std::optional<std::string> language;

  static constexpr std::string_view kName = "TrackInfo";
  static constexpr auto fields() {
    return std::tuple{field("id", &TrackInfo::id), field("label", &TrackInfo::label), field("language", &TrackInfo::language)};
  }
  bool operator==(const TrackInfo&) const = default;
};

struct TargetCapabilities {
  bool volume = false;
  bool track_selection = false;
  bool next_previous = false;

  static constexpr std::string_view kName = "TargetCapabilities";
  static constexpr auto fields() {
    return std::tuple{field("volume", &TargetCapabilities::volume),
                      field("track_selection", &TargetCapabilities::track_selection),
                      field("next_previous", &TargetCapabilities::next_previous)};
  }
  bool operator==(const TargetCapabilities&) const = default;
};

struct LoadContentRequest {
  std::string media_item_id;
  std::optional<std::string> episode_id;
  std::uint64_t position_ms = 0;
  std::optional<std::string> audio_track;
  std::optional<std::string> subtitle_track;
  bool autoplay = false;
  std::optional<std::string> server_instance_id;

  static constexpr std::string_view kName = "LoadContentRequest";
  static constexpr auto fields() {
    using L = LoadContentRequest;
    return std::tuple{field("media_item_id", &L::media_item_id), field("episode_id", &L::episode_id),
                      field("position_ms", &L::position_ms),     field("audio_track", &L::audio_track),
                      field("subtitle_track", &L::subtitle_track), field("autoplay", &L::autoplay),
                      field("server_instance_id", &L::server_instance_id)};
  }
  bool operator==(const LoadContentRequest&) const = default;
};

struct PlaybackSnapshot {
  PlaybackState state = PlaybackState::Idle;
  std::optional<std::string> media_item_id;
  std::optional<std::string> episode_id;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> image_url;
  std::uint64_t position_ms = 0;
  std::uint64_t duration_ms = 0;
  std::optional<float> volume;
  bool muted = false;
  std::vector<TrackInfo> audio_tracks;
  std::vector<TrackInfo> subtitle_tracks;
  std::optional<std::string> selected_audio;
  std::optional<std::string> selected_subtitle;
  TargetCapabilities capabilities;
  std::uint64_t sequence = 0;

  static constexpr std::string_view kName = "PlaybackSnapshot";
  static constexpr auto fields() {
    using P = PlaybackSnapshot;
    return std::tuple{field("state", &P::state),
                      field("media_item_id", &P::media_item_id),
                      field("episode_id", &P::episode_id),
                      field("title", &P::title),
                      field("subtitle", &P::subtitle),
                      field("image_url", &P::image_url),
                      field("position_ms", &P::position_ms),
                      field("duration_ms", &P::duration_ms),
                      field("volume", &P::volume),
                      field("muted", &P::muted),
                      field("audio_tracks", &P::audio_tracks),
                      field("subtitle_tracks", &P::subtitle_tracks),
                      field("selected_audio", &P::selected_audio),
                      field("selected_subtitle", &P::selected_subtitle),
                      field("capabilities", &P::capabilities),
                      field("sequence", &P::sequence)};
  }
  bool operator==(const PlaybackSnapshot&) const = default;
};

struct RemoteControlRequest {
  struct Hello {
    std::string controller_name;
    std::uint32_t protocol_version;
    static constexpr std::string_view kName = "Hello";
    static constexpr auto fields() {
      return std::tuple{field("controller_name", &Hello::controller_name), field("protocol_version", &Hello::protocol_version)};
    }
    bool operator==(const Hello&) const = default;
  };
  struct GetState {
    static constexpr std::string_view kName = "GetState";
    bool operator==(const GetState&) const = default;
  };
  struct Play {
    static constexpr std::string_view kName = "Play";
    bool operator==(const Play&) const = default;
  };
  struct Pause {
    static constexpr std::string_view kName = "Pause";
    bool operator==(const Pause&) const = default;
  };
  struct Stop {
    static constexpr std::string_view kName = "Stop";
    bool operator==(const Stop&) const = default;
  };
  struct Seek {
    std::uint64_t position_ms;
    static constexpr std::string_view kName = "Seek";
    static constexpr auto fields() { return std::tuple{field("position_ms", &Seek::position_ms)}; }
    bool operator==(const Seek&) const = default;
  };
  struct SetVolume {
    float level;
    static constexpr std::string_view kName = "SetVolume";
    static constexpr auto fields() { return std::tuple{field("level", &SetVolume::level)}; }
    bool operator==(const SetVolume&) const = default;
  };
  struct SetMute {
    bool muted;
    static constexpr std::string_view kName = "SetMute";
    static constexpr auto fields() { return std::tuple{field("muted", &SetMute::muted)}; }
    bool operator==(const SetMute&) const = default;
  };
  struct SelectAudioTrack {
    std::optional<std::string> id;
    static constexpr std::string_view kName = "SelectAudioTrack";
    static constexpr auto fields() { return std::tuple{field("id", &SelectAudioTrack::id)}; }
    bool operator==(const SelectAudioTrack&) const = default;
  };
  struct SelectSubtitleTrack {
    std::optional<std::string> id;
    static constexpr std::string_view kName = "SelectSubtitleTrack";
    static constexpr auto fields() { return std::tuple{field("id", &SelectSubtitleTrack::id)}; }
    bool operator==(const SelectSubtitleTrack&) const = default;
  };
  struct NextEpisode {
    static constexpr std::string_view kName = "NextEpisode";
    bool operator==(const NextEpisode&) const = default;
  };
  struct PreviousEpisode {
    static constexpr std::string_view kName = "PreviousEpisode";
    bool operator==(const PreviousEpisode&) const = default;
  };
  struct LoadContent {
    LoadContentRequest value;
    static constexpr std::string_view kName = "LoadContent";
    bool operator==(const LoadContent&) const = default;
  };

  using Value = std::variant<Hello, GetState, Play, Pause, Stop, Seek, SetVolume, SetMute, SelectAudioTrack,
                             SelectSubtitleTrack, NextEpisode, PreviousEpisode, LoadContent>;
  Value value;
  static constexpr std::string_view kName = "RemoteControlRequest";
  bool operator==(const RemoteControlRequest&) const = default;
};

struct RemoteControlResponse {
  struct Welcome {
    std::string target_name;
    std::uint32_t protocol_version;
    TargetCapabilities capabilities;
    static constexpr std::string_view kName = "Welcome";
    static constexpr auto fields() {
      return std::tuple{field("target_name", &Welcome::target_name), field("protocol_version", &Welcome::protocol_version),
                        field("capabilities", &Welcome::capabilities)};
    }
    bool operator==(const Welcome&) const = default;
  };
  struct State {
    PlaybackSnapshot value;
    static constexpr std::string_view kName = "State";
    bool operator==(const State&) const = default;
  };
  struct Accepted {
    static constexpr std::string_view kName = "Accepted";
    bool operator==(const Accepted&) const = default;
  };
  struct NotAuthorized {
    static constexpr std::string_view kName = "NotAuthorized";
    bool operator==(const NotAuthorized&) const = default;
  };
  struct NotPlaying {
    static constexpr std::string_view kName = "NotPlaying";
    bool operator==(const NotPlaying&) const = default;
  };
  struct Unsupported {
    static constexpr std::string_view kName = "Unsupported";
    bool operator==(const Unsupported&) const = default;
  };
  struct Error {
    std::string value;
    static constexpr std::string_view kName = "Error";
    bool operator==(const Error&) const = default;
  };

  using Value = std::variant<Welcome, State, Accepted, NotAuthorized, NotPlaying, Unsupported, Error>;
  Value value;
  static constexpr std::string_view kName = "RemoteControlResponse";
  bool operator==(const RemoteControlResponse&) const = default;
};

} // namespace tavro_p2p::core
