#pragma once

// First-run seeding of the peer-sync store: what this device watched before
// it shared watch state enters the store once, so paired devices learn it.
#include <QtGlobal>

namespace tavro {

class Box;
class PlaybackProgressStore;
class PersistentPeerSyncStore;

// Positions first, then watched marks (which replace the position record of
// the same key), then pinned title groups; marks the store seeded. Nothing
// when it already is.
void seedPeerSyncStoreIfNeeded(const Box& filesLibrary, PlaybackProgressStore& progress,
                               PersistentPeerSyncStore& store, qint64 nowMs);

}  // namespace tavro
