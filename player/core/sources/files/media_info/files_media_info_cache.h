#pragma once

// Probe results of indexed files, kept in the box "files_media_info" under
// "<account id>|<file key>" and tied to the file's size and modification
// time: an entry is used only while both are unchanged.
#include "player/core/playback/media_probe.h"
#include "player/core/sources/files/index/index_records.h"
#include "player/foundation/state/provider.h"

#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class Box;

class FilesMediaInfoCache {
public:
    explicit FilesMediaInfoCache(std::shared_ptr<Box> box);

    // The cached result when the entry matches the file; an unreadable entry
    // is logged and read as nothing (it stays).
    std::optional<ProbeResult> get(const QString& accountId, const IndexedFile& file) const;
    // The file's length in whole seconds from its cached result, if any.
    std::optional<int> lengthSeconds(const QString& accountId, const IndexedFile& file) const;
    void put(const QString& accountId, const IndexedFile& file, const ProbeResult& result);
    // Deletes the account's entries whose file key is not in `keep`.
    void sweep(const QString& accountId, const QSet<QString>& keep);
    void clearAccount(const QString& accountId);

private:
    static QString prefixOf(const QString& accountId) { return accountId + u'|'; }
    void deleteWhere(const QString& accountId, const std::function<bool(const QString& fileKey)>& test);

    std::shared_ptr<Box> box_;
};

// The cache over the open box "files_media_info", or null when that box did
// not open (then nothing is cached and nothing is probed in the background).
extern const Provider<std::shared_ptr<FilesMediaInfoCache>> filesMediaInfoCacheProvider;

}  // namespace tavro
