#pragma once

// Files opened for serving, kept open between requests. A receiver that
// reads a film in small ranges asks for the same file hundreds of times a
// second; each request then costs a stat of the path instead of an open, a
// stat and a close, and the answer's validators are formatted once.
#include "player/foundation/http/validators.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

class QTimer;

namespace tavro {

// One file opened for reading, with what it was when opened. Shared by the
// answers that read it; the descriptor closes with the last of them.
class ServedFile {
public:
    ~ServedFile();
    ServedFile(const ServedFile&) = delete;
    ServedFile& operator=(const ServedFile&) = delete;

    int handle() const { return fd_; }
    qint64 size() const { return size_; }
    // A plain file (not a device, pipe or the like).
    bool isRegular() const { return regular_; }
    // The validators as of `nowSeconds`: the entity tag and the date never
    // change for one opening, the date's strength does.
    FileValidators validators(std::int64_t nowSeconds) const;
    const QByteArray& etag() const { return etag_; }
    const QByteArray& lastModified() const { return lastModified_; }

private:
    friend class ServedFileCache;
    ServedFile() = default;

    int fd_ = -1;
    qint64 size_ = 0;
    bool regular_ = false;
    std::int64_t mtimeNs_ = 0;
    // What the path named when it was opened: a path that names anything
    // else since (replaced, changed, truncated, its mode changed) is opened
    // again.
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::int64_t ctimeNs_ = 0;
    QByteArray etag_;
    QByteArray lastModified_;
};

// The files one server has open, by path. Every lookup checks the path
// again (one stat), so an answer never describes a version of the file that
// is gone; files nobody asked for in a while are closed.
class ServedFileCache {
public:
    static constexpr int kMaxFiles = 32;
    static constexpr std::chrono::seconds kIdleClose{10};

    ServedFileCache();
    ~ServedFileCache();
    ServedFileCache(const ServedFileCache&) = delete;
    ServedFileCache& operator=(const ServedFileCache&) = delete;

    // The file at `path` opened for reading; none when it cannot be opened
    // or is a folder. Only regular files are kept open.
    std::shared_ptr<const ServedFile> open(const QString& path);
    int openCount() const { return int(files_.size()); }
    void clear();

private:
    struct Entry {
        std::shared_ptr<ServedFile> file;
        QByteArray encodedPath;
        std::chrono::steady_clock::time_point lastUse;
    };
    void sweep();

    QHash<QString, Entry> files_;
    std::unique_ptr<QTimer> sweeper_;
};

}  // namespace tavro
