#pragma once

// Whether the window has drawn its first page. Work that may bring up a
// system prompt (the keychain asking to be unlocked, when the peer link
// reads this device's node identity) waits for it, so that no prompt covers
// a window the user has not seen yet.
#include "player/foundation/state/notifier.h"

namespace tavro {

class FirstPageShown : public Notifier<bool> {
public:
    bool build() override { return shown_; }
    void markShown() {
        shown_ = true;
        setState(true);
    }

private:
    bool shown_ = false;
};

inline const NotifierProvider<FirstPageShown> firstPageShownProvider{"firstPageShownProvider"};

}  // namespace tavro
