#pragma once

// Brings the index's records of one library root up to date with what the
// account's storage holds: walks the root's folders (several listed at once),
// keeps the videos and the subtitle files beside them, has the names of new
// and changed videos parsed in batches of at most 200, and writes what was added and changed in
// one batch and what vanished in another. A video whose size, modification
// time and parsing kind are unchanged is neither parsed nor written again.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/core/sources/files/media_names.h"
#include "player/foundation/async/clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

class AppForeground;

struct ScanDelta {
    std::vector<IndexedFile> added;    // videos whose key had no record
    std::vector<IndexedFile> changed;  // records rebuilt for existing keys
    std::vector<QString> removed;      // keys whose records were deleted
    std::vector<QString> skipped;      // paths (relative to the root) that cannot be read; their records stay
};

class FileScanner {
public:
    // (folders listed so far in this root, from 1)
    using OnFolder = std::function<void(int)>;
    // (videos settled, videos found) of this root
    using OnProgress = std::function<void(int, int)>;

    static constexpr int kParseBatch = 200;
    static constexpr int kMaxDepth = 32;  // folders at depth 32 are listed, nothing below them
    static constexpr int kMaxRereads = 3;
    static constexpr int kWalkWorkers = 8;  // folders listed at once

    // `foreground` may be null (no lifecycle tracking).
    FileScanner(std::shared_ptr<FileSystemBackend> backend, std::shared_ptr<MediaNames> names,
                std::shared_ptr<FileLibraryIndex> index, std::shared_ptr<AppForeground> foreground,
                Clock& clock = Clock::system());

    // Fails with the walk's failure (the root cannot be listed, or a folder
    // cannot be reached); nothing of the root is written then.
    QCoro::Task<ScanDelta> scan(LibraryRoot root, OnFolder onFolder = {}, OnProgress onProgress = {});

    static bool isVideoExtension(const QString& extension);
    static bool isSubtitleExtension(const QString& extension);

private:
    // The folders' listings, each read again (at most kMaxRereads times) when
    // it was cut off while the application was away.
    QCoro::Task<std::vector<WalkListing>> listFolders(std::vector<WalkFolder> folders);

    std::shared_ptr<FileSystemBackend> backend_;
    std::shared_ptr<MediaNames> names_;
    std::shared_ptr<FileLibraryIndex> index_;
    std::shared_ptr<AppForeground> foreground_;
    Clock& clock_;
};

// Path helpers on "/"-separated text.
namespace scan_paths {
// One trailing "/" removed from a path longer than one character.
QString trimSlash(const QString& path);
// `path` below `base` without the separating "/"; a path outside the base
// loses its leading "/" characters instead.
QString relative(QString base, const QString& path);
// The text before the last "/" unless that "/" is the first character, else "".
QString dirOf(const QString& path);
// The lower-cased text after the last ".", or "".
QString extensionOf(const QString& name);
// Whether `path` names something strictly inside the folder `folder`.
bool isInside(const QString& folder, const QString& path);
}  // namespace scan_paths

}  // namespace tavro
