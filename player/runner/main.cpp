// Tavro_Player: the host executable. The application delegate brings the
// host up (app_delegate.h has the stages) and runs it.
#include "player/presentation/app_entry.h"
#include "player/runner/platform/linux/app_delegate.h"

#include <exception>

int main(int argc, char** argv) {
    // First of all: the delegate sets what the video engine reads at load,
    // before any thread exists.
    tavro::host::AppDelegate delegate;
    // Every line from here on is logged.
    tavro::AppEntry::installLogSink();
    try {
        return delegate.run(argc, argv);
    } catch (...) {
        tavro::AppEntry::reportFatal(std::current_exception());
        return 1;
    }
}
