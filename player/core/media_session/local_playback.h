#pragma once

// Whether a local player screen is active: a count of active screens, true
// while at least one is (the cast bar hides its ambient prompt meanwhile).
#include "player/foundation/state/notifier.h"

namespace tavro {

class LocalPlaybackNotifier : public Notifier<bool> {
public:
    bool build() override { return count_ > 0; }
    void acquire() {
        ++count_;
        setState(true);
    }
    void release() {
        if (count_ > 0) --count_;
        setState(count_ > 0);
    }
    int count() const { return count_; }

private:
    int count_ = 0;
};

inline const NotifierProvider<LocalPlaybackNotifier> localPlaybackActiveProvider{"localPlaybackActiveProvider"};

}  // namespace tavro
