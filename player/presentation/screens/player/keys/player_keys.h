#pragma once

// The player's keyboard, media-key and remote bindings. A key press and a
// snapshot of the screen's situation resolve to a command value here; the
// screen runs the command. Page Up and Page Down step between episodes
// through their own small handler.
#include <Qt>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace tavro {

// The screen's situation at the moment of a key press.
struct PlayerKeyContext {
    bool hasNext = false;
    bool hasPrevious = false;
    bool upNextShowing = false;
    bool fullscreenAvailable = false;
    bool isFullscreen = false;
    bool shiftPressed = false;
    bool playbackEnded = false;  // the media played to its end
    double volume = 100.0;  // 0 to 100
};

struct KeySeekBy {
    std::chrono::milliseconds by{0};
    friend bool operator==(const KeySeekBy&, const KeySeekBy&) = default;
};
struct KeyMediaSkip {
    std::chrono::milliseconds by{0};
    friend bool operator==(const KeyMediaSkip&, const KeyMediaSkip&) = default;
};
struct KeySetVolume {
    double volume = 0;
    friend bool operator==(const KeySetVolume&, const KeySetVolume&) = default;
};
struct KeyTogglePlay {
    bool revealChrome = false;
    friend bool operator==(const KeyTogglePlay&, const KeyTogglePlay&) = default;
};
#define TAVRO_PLAYER_KEY_COMMAND(Name) \
    struct Name {                      \
        friend bool operator==(const Name&, const Name&) = default; \
    }
TAVRO_PLAYER_KEY_COMMAND(KeyPlay);
TAVRO_PLAYER_KEY_COMMAND(KeyPause);
TAVRO_PLAYER_KEY_COMMAND(KeyNextEpisode);
TAVRO_PLAYER_KEY_COMMAND(KeyPreviousEpisode);
TAVRO_PLAYER_KEY_COMMAND(KeyEpisodeNav);
TAVRO_PLAYER_KEY_COMMAND(KeyToggleFullscreen);
TAVRO_PLAYER_KEY_COMMAND(KeyExitFullscreen);
TAVRO_PLAYER_KEY_COMMAND(KeyToggleAlwaysOnTop);
TAVRO_PLAYER_KEY_COMMAND(KeyToggleScaling);
TAVRO_PLAYER_KEY_COMMAND(KeyCancelUpNext);
TAVRO_PLAYER_KEY_COMMAND(KeyConsumed);
#undef TAVRO_PLAYER_KEY_COMMAND
struct KeyNudgeSubtitle {
    int milliseconds = 0;
    friend bool operator==(const KeyNudgeSubtitle&, const KeyNudgeSubtitle&) = default;
};

using PlayerKeyCommand =
    std::variant<KeySeekBy, KeyMediaSkip, KeySetVolume, KeyTogglePlay, KeyPlay, KeyPause, KeyNextEpisode,
                 KeyPreviousEpisode, KeyEpisodeNav, KeyToggleFullscreen, KeyExitFullscreen, KeyToggleAlwaysOnTop,
                 KeyToggleScaling, KeyNudgeSubtitle, KeyCancelUpNext, KeyConsumed>;

enum class ArrowIntent { seekBackward, seekForward, volumeUp, volumeDown, traverse };
ArrowIntent arrowIntentFor(int qtKey);

// The command of a key press (Qt's logical key), or none when the key is not
// the player's. Select and Enter are left to the focused control.
std::optional<PlayerKeyCommand> resolvePlayerKey(int qtKey, const PlayerKeyContext& context);

enum class KeyHandling { handled, ignored };

// Page Up plays the previous item, Page Down the next one, when there is
// one; both keys count as handled either way. Other keys are ignored.
KeyHandling handleEpisodeNavKey(int qtKey, bool hasNext, bool hasPrevious, const std::function<void()>& playNext,
                                const std::function<void()>& playPrevious);

}  // namespace tavro
