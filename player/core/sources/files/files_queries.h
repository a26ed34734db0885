#pragma once

// How indexed paths become backend paths, MIME types and subtitle streams;
// shared by the catalog, the playback sessions of file sources and the
// peer files host.
#include "player/core/sources/files/index/index_records.h"
#include "player/domain/item_detail.h"

#include <vector>

namespace tavro {

// The root's path (trailing separators removed while it is at least two
// characters long), its separator ("\" when it has "\" and no "/"), then the
// relative path unchanged.
QString filesBackendPath(const LibraryRoot& root, const QString& relativePath);

// By the lower-cased extension: "video/x-matroska" for mkv, ... and
// "video/<extension>" for others.
QString filesMimeOf(const QString& path);

// One subtitle stream per sidecar of the file ("sidecar-<i>"), its language
// read from the sidecar's name after the video's stem ("Film.en.srt" -> en).
std::vector<MediaStreamInfo> filesSidecarStreams(const LibraryRoot& root, const IndexedFile& file);

namespace files_names {
// The part after the last "/".
QString nameOf(const QString& path);
// The name up to its last "." when that dot is at index 1 or later.
QString stemOf(const QString& name);
// The lower-cased part after that dot, or none.
std::optional<QString> extensionOf(const QString& name);
}  // namespace files_names

}  // namespace tavro
