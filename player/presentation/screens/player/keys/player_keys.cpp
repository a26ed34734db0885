/*
 * Turns a Qt key code into a command value, reading a caller's snapshot for the keys that depend
 * on the screen; nothing here keeps state or touches playback. resolvePlayerKey answers Page Up
 * and Page Down with KeyEpisodeNav whatever the snapshot says, and handleEpisodeNavKey takes the
 * same key and calls the matching callback. An empty result means the key was not taken, unlike
 * KeyConsumed, where it is taken without an action to run.
 */
#include "player/presentation/screens/player/keys/player_keys.h"

#include <algorithm>

namespace tavro {

using namespace std::chrono_literals;

ArrowIntent arrowIntentFor(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Left: return ArrowIntent::seekBackward;
    case Qt::Key_Right: return ArrowIntent::seekForward;
    case Qt::Key_Up: return ArrowIntent::volumeUp;
    case Qt::Key_Down: return ArrowIntent::volumeDown;
    default: return ArrowIntent::traverse;
    }
}

std::optional<PlayerKeyCommand> resolvePlayerKey(int qtKey, const PlayerKeyContext& context) {
    // Clamping keeps the level within 0 to 100: Up at 95 computes 105 and yields 100, Down at 5
    // computes -5 and yields 0.
    const auto volumeBy = [&](double delta) { return KeySetVolume{std::clamp(context.volume + delta, 0.0, 100.0)}; };
    switch (qtKey) {
    case Qt::Key_Left: return KeySeekBy{-10s};
    case Qt::Key_Right: return KeySeekBy{10s};
    case Qt::Key_Up: return volumeBy(10);
    case Qt::Key_Down: return volumeBy(-10);
    case Qt::Key_Space: return KeyTogglePlay{false};
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return: return std::nullopt;
    case Qt::Key_MediaTogglePlayPause: return KeyTogglePlay{true};
    case Qt::Key_MediaPlay: return KeyPlay{};
    case Qt::Key_MediaPause: return KeyPause{};
    case Qt::Key_AudioForward: return KeyMediaSkip{30s};
    case Qt::Key_AudioRewind: return KeyMediaSkip{-30s};
    case Qt::Key_MediaNext:
        if (context.hasNext) return KeyNextEpisode{};
        return std::nullopt;
    case Qt::Key_MediaPrevious:
        if (context.hasPrevious) return KeyPreviousEpisode{};
        return std::nullopt;
    case Qt::Key_F:
    case Qt::Key_F11:
        if (context.fullscreenAvailable) return KeyToggleFullscreen{};
        return std::nullopt;
    case Qt::Key_T: return KeyToggleAlwaysOnTop{};
    // The earlier level is not remembered: M at 40 gives 0, and M again gives 100.
    case Qt::Key_M: return KeySetVolume{context.volume > 0 ? 0.0 : 100.0};
    case Qt::Key_A: return KeyToggleScaling{};
    case Qt::Key_Z: return KeyNudgeSubtitle{context.shiftPressed ? 100 : -100};
    case Qt::Key_Escape:
        // The order makes each Escape undo one layer: with up next showing in full screen, the
        // first press cancels up next and a later one leaves full screen.
        if (context.upNextShowing) return KeyCancelUpNext{};
        if (context.isFullscreen) return KeyExitFullscreen{};
        // Swallowed while something plays, so that a stray Escape never ends
        // it; once the media has ended it is passed on and leaves the player.
        if (context.playbackEnded) return std::nullopt;
        return KeyConsumed{};
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return KeyEpisodeNav{};
    default: return std::nullopt;
    }
}

KeyHandling handleEpisodeNavKey(int qtKey, bool hasNext, bool hasPrevious, const std::function<void()>& playNext,
                                const std::function<void()>& playPrevious) {
    if (qtKey == Qt::Key_PageUp) {
        // The callback is tested as well as the flag, because calling an empty std::function
        // throws.
        if (hasPrevious && playPrevious) playPrevious();
        return KeyHandling::handled;
    }
    if (qtKey == Qt::Key_PageDown) {
        if (hasNext && playNext) playNext();
        return KeyHandling::handled;
    }
    return KeyHandling::ignored;
}

}  // namespace tavro
