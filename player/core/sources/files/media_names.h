#pragma once

// Name parsing and candidate scoring: the native release-name parser and
// scorer behind one interface, so tests can put a scripted one in its place.
#include "player/core/sources/files/index/index_records.h"
#include "player/domain/media_track.h"
#include "player/foundation/state/provider.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

struct TmdbMatch {
    qint64 tmdbId = 0;
    friend bool operator==(const TmdbMatch&, const TmdbMatch&) = default;
};

class MediaNames {
public:
    virtual ~MediaNames() = default;
    // Synchronous. Each parse carries, as its path, the name it was read from;
    // names that do not parse are left out.
    virtual std::vector<ParsedName> parseBatch(const QString& rootPath, const QStringList& names,
                                               FilesLibraryKind kind) = 0;
    // Whether parseBatch may run on any thread, several calls at once; the
    // scanner then parses off the caller's thread. No by default.
    virtual bool parsesOnAnyThread() const { return false; }
    // The best candidate when it scores at least the scorer's threshold.
    virtual std::optional<TmdbMatch> score(const QString& title, std::optional<int> year,
                                           const std::vector<TmdbCandidate>& candidates, bool isShow) = 0;
};

// Over the native library's parse_batch and score_candidates.
class NativeMediaNames : public MediaNames {
public:
    std::vector<ParsedName> parseBatch(const QString& rootPath, const QStringList& names,
                                       FilesLibraryKind kind) override;
    // The native parser keeps no state between calls.
    bool parsesOnAnyThread() const override { return true; }
    std::optional<TmdbMatch> score(const QString& title, std::optional<int> year,
                                   const std::vector<TmdbCandidate>& candidates, bool isShow) override;
};

extern const Provider<std::shared_ptr<MediaNames>> mediaNamesProvider;

}  // namespace tavro
