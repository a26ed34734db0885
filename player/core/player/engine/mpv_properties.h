/*
 * Names each engine string as a compile-time Latin-1 view that needs no allocation. The compiler
 * checks the identifiers but not the text inside them, so a misspelt name shows up only at run
 * time. The groups differ in when a name applies: at start-up, during playback, or for one loaded
 * file.
 */
#pragma once

// The engine's property, option and command names the player uses, in one
// place, so that a renamed engine property is changed here only.
#include <QLatin1StringView>

namespace tavro::mpv {

// Options set before the engine starts.
inline constexpr QLatin1StringView vo{"vo"};
// Also written at run time: the tests set it to "null" so that clips play without a sound device.
inline constexpr QLatin1StringView ao{"ao"};
inline constexpr QLatin1StringView idle{"idle"};
// Decides whether eof-reached can be seen: without it the engine unloads a file at its end instead
// of holding the last frame.
inline constexpr QLatin1StringView keepOpen{"keep-open"};
inline constexpr QLatin1StringView demuxerMaxBytes{"demuxer-max-bytes"};
inline constexpr QLatin1StringView demuxerLavfOptions{"demuxer-lavf-o"};
inline constexpr QLatin1StringView streamLavfOptions{"stream-lavf-o"};
inline constexpr QLatin1StringView terminal{"terminal"};
inline constexpr QLatin1StringView config{"config"};
inline constexpr QLatin1StringView inputDefaultBindings{"input-default-bindings"};
inline constexpr QLatin1StringView osc{"osc"};
inline constexpr QLatin1StringView ytdl{"ytdl"};
inline constexpr QLatin1StringView loadScripts{"load-scripts"};
inline constexpr QLatin1StringView loadStatsOverlay{"load-stats-overlay"};
inline constexpr QLatin1StringView loadOsdConsole{"load-osd-console"};
inline constexpr QLatin1StringView loadAutoProfiles{"load-auto-profiles"};
inline constexpr QLatin1StringView subAuto{"sub-auto"};
inline constexpr QLatin1StringView videoDecoderThreads{"vd-lavc-threads"};
inline constexpr QLatin1StringView videoLatencyHacks{"video-latency-hacks"};
inline constexpr QLatin1StringView tlsVerify{"tls-verify"};

// Properties.
inline constexpr QLatin1StringView pause{"pause"};
inline constexpr QLatin1StringView timePos{"time-pos"};
inline constexpr QLatin1StringView duration{"duration"};
// A timestamp, not an amount: at time-pos 10 with 25 here, 15 seconds are buffered ahead.
inline constexpr QLatin1StringView demuxerCacheTime{"demuxer-cache-time"};
// Separate from pause, which stays false while the engine stalls for data.
inline constexpr QLatin1StringView pausedForCache{"paused-for-cache"};
inline constexpr QLatin1StringView eofReached{"eof-reached"};
inline constexpr QLatin1StringView volume{"volume"};
inline constexpr QLatin1StringView mute{"mute"};
inline constexpr QLatin1StringView trackList{"track-list"};
inline constexpr QLatin1StringView trackListCount{"track-list/count"};
inline constexpr QLatin1StringView vid{"vid"};
inline constexpr QLatin1StringView aid{"aid"};
inline constexpr QLatin1StringView sid{"sid"};
inline constexpr QLatin1StringView videoParams{"video-params"};
inline constexpr QLatin1StringView videoTargetParams{"video-target-params"};
inline constexpr QLatin1StringView videoOutParams{"video-out-params"};
inline constexpr QLatin1StringView subText{"sub-text"};
inline constexpr QLatin1StringView subDelay{"sub-delay"};
inline constexpr QLatin1StringView subPos{"sub-pos"};
inline constexpr QLatin1StringView subScale{"sub-scale"};
inline constexpr QLatin1StringView subAssOverride{"sub-ass-override"};
inline constexpr QLatin1StringView subVisibility{"sub-visibility"};
inline constexpr QLatin1StringView currentSubCodec{"current-tracks/sub/codec"};
// Reads "libmpv" while the engine draws through its render API; with no output the read can fail,
// which the tests count as "none".
inline constexpr QLatin1StringView currentVo{"current-vo"};
inline constexpr QLatin1StringView decoderList{"decoder-list"};
inline constexpr QLatin1StringView hwdecCurrent{"hwdec-current"};
inline constexpr QLatin1StringView fileFormat{"file-format"};
inline constexpr QLatin1StringView fileSize{"file-size"};
inline constexpr QLatin1StringView streamPos{"stream-pos"};
// Takes part in the track choice at load, so it has to be set before the file opens.
inline constexpr QLatin1StringView alang{"alang"};
inline constexpr QLatin1StringView toneMapping{"tone-mapping"};
inline constexpr QLatin1StringView hdrComputePeak{"hdr-compute-peak"};
inline constexpr QLatin1StringView targetColorspaceHint{"target-colorspace-hint"};
inline constexpr QLatin1StringView panscan{"panscan"};
inline constexpr QLatin1StringView cacheSpeed{"cache-speed"};
// Frames dropped at the output for being late; the next name counts those the decoder skipped.
inline constexpr QLatin1StringView frameDropCount{"frame-drop-count"};
inline constexpr QLatin1StringView decoderFrameDropCount{"decoder-frame-drop-count"};
inline constexpr QLatin1StringView wid{"wid"};

// Commands.
inline constexpr QLatin1StringView loadfile{"loadfile"};
// Relative unless told otherwise: a plain 5 sent at 10 s lands at 15 s.
inline constexpr QLatin1StringView seek{"seek"};
inline constexpr QLatin1StringView subAdd{"sub-add"};

// Per-file options of loadfile.
inline constexpr QLatin1StringView start{"start"};
// A list split at commas in its string form, so a header value holding a comma needs escaping.
inline constexpr QLatin1StringView httpHeaderFields{"http-header-fields"};

}  // namespace tavro::mpv
