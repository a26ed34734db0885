/*
 * Checks the key bindings by value, without a screen or a player. One table pairs a key and a
 * context snapshot with the expected command and runs each row through resolvePlayerKey, so a new
 * binding can be covered by adding a row. The arrow intents and the Page Up and Page Down handler
 * have tests of their own, the latter with counting callbacks that show whether an episode change
 * was really asked for.
 */
#include "player/presentation/screens/player/keys/player_keys.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace std::chrono_literals;

// One row: the key, the situation it is pressed in and the command expected. An expected
// std::nullopt means the key must be passed on; the name is printed when the row fails.
struct KeyCase {
    const char* name;
    int key;
    PlayerKeyContext context;
    std::optional<PlayerKeyCommand> expected;
};

PlayerKeyContext at(double volume) {
    PlayerKeyContext c;
    c.volume = volume;
    return c;
}

// The booleans are positional, so rows depend on this order: with(false, false, true, true, true,
// false) is up next showing over a full screen that can be switched. The volume of 50 does not
// matter to the rows using this, as none of them expects a volume command.
PlayerKeyContext with(bool hasNext, bool hasPrevious, bool upNext, bool fsAvailable, bool fs, bool shift) {
    PlayerKeyContext c;
    c.hasNext = hasNext;
    c.hasPrevious = hasPrevious;
    c.upNextShowing = upNext;
    c.fullscreenAvailable = fsAvailable;
    c.isFullscreen = fs;
    c.shiftPressed = shift;
    c.volume = 50;
    return c;
}

// Works on its own copy, so it can wrap either with(...) or a default context.
PlayerKeyContext afterTheEnd(PlayerKeyContext c) {
    c.playbackEnded = true;
    return c;
}

TEST(PlayerKeys, Table) {
    // A context of {} has its flags false and the volume at 100. The Escape rows follow the order
    // of precedence (up next, full screen, then swallowed) and repeat it with playback ended, to
    // show that the end changes only the last step.
    const std::vector<KeyCase> cases = {
        {"left seeks back 10 s", Qt::Key_Left, {}, KeySeekBy{-10s}},
        {"right seeks on 10 s", Qt::Key_Right, {}, KeySeekBy{10s}},
        {"up at 95 stops at 100", Qt::Key_Up, at(95), KeySetVolume{100}},
        {"down at 5 stops at 0", Qt::Key_Down, at(5), KeySetVolume{0}},
        {"up steps by 10", Qt::Key_Up, at(40), KeySetVolume{50}},
        {"space toggles without the chrome", Qt::Key_Space, {}, KeyTogglePlay{false}},
        {"enter is left to the focused control", Qt::Key_Return, {}, std::nullopt},
        {"keypad enter too", Qt::Key_Enter, {}, std::nullopt},
        {"select too", Qt::Key_Select, {}, std::nullopt},
        {"media play/pause shows the chrome", Qt::Key_MediaTogglePlayPause, {}, KeyTogglePlay{true}},
        {"media play", Qt::Key_MediaPlay, {}, KeyPlay{}},
        {"media pause", Qt::Key_MediaPause, {}, KeyPause{}},
        {"fast forward 30 s", Qt::Key_AudioForward, {}, KeyMediaSkip{30s}},
        {"rewind 30 s", Qt::Key_AudioRewind, {}, KeyMediaSkip{-30s}},
        {"track next with a next item", Qt::Key_MediaNext, with(true, false, false, false, false, false),
         KeyNextEpisode{}},
        {"track next on the last episode passes on", Qt::Key_MediaNext, {}, std::nullopt},
        {"track previous with a previous item", Qt::Key_MediaPrevious, with(false, true, false, false, false, false),
         KeyPreviousEpisode{}},
        {"track previous without one passes on", Qt::Key_MediaPrevious, {}, std::nullopt},
        {"F toggles full screen when it can switch", Qt::Key_F, with(false, false, false, true, false, false),
         KeyToggleFullscreen{}},
        {"F11 as well", Qt::Key_F11, with(false, false, false, true, false, false), KeyToggleFullscreen{}},
        {"F is not handled while full screen cannot switch", Qt::Key_F, {}, std::nullopt},
        {"T always on top", Qt::Key_T, {}, KeyToggleAlwaysOnTop{}},
        {"M at 40 mutes", Qt::Key_M, at(40), KeySetVolume{0}},
        {"M at 0 sets 100", Qt::Key_M, at(0), KeySetVolume{100}},
        {"A toggles scaling", Qt::Key_A, {}, KeyToggleScaling{}},
        {"Z moves subtitles earlier", Qt::Key_Z, {}, KeyNudgeSubtitle{-100}},
        {"shift Z moves them later", Qt::Key_Z, with(false, false, false, false, false, true), KeyNudgeSubtitle{100}},
        {"escape cancels up next first", Qt::Key_Escape, with(false, false, true, true, true, false),
         KeyCancelUpNext{}},
        {"then leaves full screen", Qt::Key_Escape, with(false, false, false, true, true, false), KeyExitFullscreen{}},
        {"then is swallowed", Qt::Key_Escape, {}, KeyConsumed{}},
        {"after the end it is passed on", Qt::Key_Escape, afterTheEnd({}), std::nullopt},
        {"up next still goes first after the end", Qt::Key_Escape,
         afterTheEnd(with(true, false, true, true, true, false)), KeyCancelUpNext{}},
        {"and full screen is left before the player", Qt::Key_Escape,
         afterTheEnd(with(false, false, false, true, true, false)), KeyExitFullscreen{}},
        {"page up", Qt::Key_PageUp, {}, KeyEpisodeNav{}},
        {"page down", Qt::Key_PageDown, {}, KeyEpisodeNav{}},
        {"any other key", Qt::Key_Q, {}, std::nullopt},
    };
    // Equality covers both the kind of command and its value, so KeySeekBy{10s} would not match
    // KeyMediaSkip{10s}. EXPECT lets the remaining rows run after a failure.
    for (const auto& c : cases) EXPECT_EQ(resolvePlayerKey(c.key, c.context), c.expected) << c.name;
}

TEST(PlayerKeys, ArrowIntents) {
    EXPECT_EQ(arrowIntentFor(Qt::Key_Left), ArrowIntent::seekBackward);
    EXPECT_EQ(arrowIntentFor(Qt::Key_Right), ArrowIntent::seekForward);
    EXPECT_EQ(arrowIntentFor(Qt::Key_Up), ArrowIntent::volumeUp);
    EXPECT_EQ(arrowIntentFor(Qt::Key_Down), ArrowIntent::volumeDown);
    // Tab stands for keys other than the four arrows, which take the default branch.
    EXPECT_EQ(arrowIntentFor(Qt::Key_Tab), ArrowIntent::traverse);
}

TEST(PlayerKeys, EpisodeKeysAreHandledEvenWithoutAnItem) {
    int next = 0, previous = 0;
    const auto playNext = [&] { ++next; };
    const auto playPrevious = [&] { ++previous; };
    // Only the previous item exists here, so the call also shows that Page Down does not go by the
    // wrong flag: the key is handled and the counter stays at 0.
    EXPECT_EQ(handleEpisodeNavKey(Qt::Key_PageDown, false, true, playNext, playPrevious), KeyHandling::handled);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(handleEpisodeNavKey(Qt::Key_PageDown, true, false, playNext, playPrevious), KeyHandling::handled);
    EXPECT_EQ(next, 1);
    EXPECT_EQ(handleEpisodeNavKey(Qt::Key_PageUp, true, false, playNext, playPrevious), KeyHandling::handled);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(handleEpisodeNavKey(Qt::Key_PageUp, false, true, playNext, playPrevious), KeyHandling::handled);
    EXPECT_EQ(previous, 1);
    // Both directions are open, so it is the key alone that makes this ignored.
    EXPECT_EQ(handleEpisodeNavKey(Qt::Key_Home, true, true, playNext, playPrevious), KeyHandling::ignored);
}

}  // namespace
}  // namespace tavro
