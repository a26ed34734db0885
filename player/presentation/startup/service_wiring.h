#pragma once

// The application's services over what start-up opened: the boxes as the
// providers that read them expect them, the file sources, and the video
// output choice over the user's settings.
#include "player/foundation/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace tavro {

class Box;

// The box of that name in the application's store, once the store is set up.
QCoro::Task<std::shared_ptr<Box>> openStoreBox(QString name);

// The peer link: the peer service over the native host (its log lines go to
// the log sink), own-server pairing over it, the local streaming proxy and
// the node registrations. Nothing here starts the peer host: the first
// action that needs a peer does (its start reads the node identity from the
// keychain, whose unlock prompt must not meet a new user's first window).
std::vector<Override> peerLinkOverrides();

// The root overrides; `application` answers the application's container
// once it exists (the video output follow-up reads it).
std::vector<Override> applicationServices(ProviderContainer*& (*application)());

}  // namespace tavro
