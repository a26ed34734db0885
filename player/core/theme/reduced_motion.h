#pragma once

// Whether the desktop asks for reduced motion: its animations are turned off
// (the portal's "org.gnome.desktop.interface" "enable-animations" is false),
// or an assistive technology is driving the interface. The application root
// hands it to the glass kit (`Motion.reduced`), which every animated view
// reads.
#include "player/core/theme/portal_settings_client.h"
#include "player/foundation/state/notifier.h"

#include <memory>

namespace tavro {

// A boolean portal value (inside any number of variants); none otherwise.
std::optional<bool> decodePortalBoolean(const PortalValue& value);

class PlatformReducedMotion : public Notifier<bool> {
public:
    bool build() override;

private:
    static QCoro::Task<void> start(std::shared_ptr<PlatformReducedMotion> self,
                                   std::shared_ptr<PortalSettingsClient> client, int build);
    void publish();
    int builds_ = 0;
    bool signalSeen_ = false;
    bool animationsOff_ = false;
    bool assistiveTechnology_ = false;
};
extern const NotifierProvider<PlatformReducedMotion> reducedMotionProvider;

// Whether an assistive technology is active now, and its changes (tests
// replace it).
class AssistiveTechnology {
public:
    virtual ~AssistiveTechnology() = default;
    virtual bool active() const = 0;
    // Calls `changed` on every change until the returned handle is dropped.
    virtual std::shared_ptr<void> watch(std::function<void(bool)> changed) = 0;
};
extern const Provider<std::shared_ptr<AssistiveTechnology>> assistiveTechnologyProvider;

}  // namespace tavro
