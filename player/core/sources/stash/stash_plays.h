#pragma once

// What a Stash scene's activity and play count take on every server version
// from v0.18: the documents, and a play and a reset that fall back where the
// server lacks the newer mutations. Servers before v0.25 know neither
// sceneAddPlay nor sceneResetPlayCount; every version knows
// sceneIncrementPlayCount, and sets a play count through sceneUpdate.
#include "player/core/sources/stash/stash_media_source.h"

namespace tavro {

extern const QString kStashSaveActivity;
extern const QString kStashAddPlay;
extern const QString kStashIncrementPlayCount;
extern const QString kStashResetPlayCount;
extern const QString kStashUpdatePlayCount;

// Whether the server refused a document for asking a field it does not know.
bool stashLacksField(const SourceException& failure, const QString& field);

// One more play of the scene: sceneAddPlay, or sceneIncrementPlayCount on a
// server without it. True when the server confirmed it (a count came back).
QCoro::Task<bool> stashAddPlay(std::shared_ptr<StashClient> client, QString sceneId);

// The scene's play count back to 0: sceneResetPlayCount, or sceneUpdate
// with a play count of 0 on a server without it. A server that refuses both
// fails with the fault stashCannotResetPlays (kind unsupported).
QCoro::Task<void> stashResetPlayCount(std::shared_ptr<StashClient> client, QString sceneId);

}  // namespace tavro
