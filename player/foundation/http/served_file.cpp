/*
 * Opens files for serving and keeps regular ones open between requests, keyed by path. A lookup
 * first compares the path's current stat data with what was recorded at opening, and reuses the
 * descriptor only if they agree. Entries leave when they turn stale, sit idle or make room for
 * another, while the shared pointers already handed out keep their descriptors open. Nothing here
 * locks, so calls belong on the thread that runs the sweeping timer.
 */
#include "player/foundation/http/served_file.h"

#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavro {

namespace {

// One integer per timestamp lets times be compared exactly: 2 s and 5 ns become 2000000005.
std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

ServedFile::~ServedFile() {
    if (fd_ >= 0) ::close(fd_);
}

FileValidators ServedFile::validators(std::int64_t nowSeconds) const {
    return fileValidators(std::uint64_t(size_), mtimeNs_, nowSeconds);
}

ServedFileCache::ServedFileCache() : sweeper_(std::make_unique<QTimer>()) {
    sweeper_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kIdleClose));
    QObject::connect(sweeper_.get(), &QTimer::timeout, [this] { sweep(); });
}

ServedFileCache::~ServedFileCache() = default;

void ServedFileCache::clear() {
    files_.clear();
    sweeper_->stop();
}

// Runs once per kIdleClose, so an entry last used just after one sweep can stay for nearly two
// intervals. The timer stops with the last entry, and open() starts it again.
void ServedFileCache::sweep() {
    const auto now = std::chrono::steady_clock::now();
    files_.removeIf([now](const QHash<QString, Entry>::iterator& it) { return now - it->lastUse >= kIdleClose; });
    if (files_.isEmpty()) sweeper_->stop();
}

std::shared_ptr<const ServedFile> ServedFileCache::open(const QString& path) {
    const auto now = std::chrono::steady_clock::now();
    auto it = files_.find(path);
    struct stat info {};
    if (it != files_.end()) {
        const ServedFile& held = *it->file;
        // Inode and device reveal a file replaced by renaming. The change time also catches an
        // edit in place that keeps the size and sets the modification time back.
        if (::stat(it->encodedPath.constData(), &info) == 0 && std::uint64_t(info.st_dev) == held.device_ &&
            std::uint64_t(info.st_ino) == held.inode_ && qint64(info.st_size) == held.size_ &&
            nanoseconds(info.st_ctim) == held.ctimeNs_ && nanoseconds(info.st_mtim) == held.mtimeNs_) {
            it->lastUse = now;
            return it->file;
        }
        // Another file by now, or none: answers under way keep the old one.
        files_.erase(it);
    }
    QByteArray encoded = QFile::encodeName(path);
    // Opened without waiting (a pipe would wait for a writer, holding the
    // server's thread), then read as usual: regular files ignore the flag,
    // anything else gets its blocking reads back.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    // Asks the descriptor, not the path, so the recorded data belongs to the file actually opened
    // even if the path was replaced meanwhile.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        (!S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<ServedFile> file(new ServedFile);
    file->fd_ = fd;
    file->size_ = std::max<qint64>(info.st_size, 0);
    file->mtimeNs_ = nanoseconds(info.st_mtim);
    file->device_ = std::uint64_t(info.st_dev);
    file->inode_ = std::uint64_t(info.st_ino);
    file->ctimeNs_ = nanoseconds(info.st_ctim);
    file->regular_ = S_ISREG(info.st_mode);
    // Reads size_ and mtimeNs_, so both must be set before this.
    const FileValidators validators = file->validators(0);
    file->etag_ = QByteArray::fromStdString(validators.etag);
    file->lastModified_ = QByteArray::fromStdString(validators.lastModified);
    // Pipes, devices and the like are read as they come, never kept.
    if (!file->regular_) return file;
    // Room is made before the insertion, so the cache never exceeds kMaxFiles. Finding the least
    // recently used entry takes a scan of them all.
    if (files_.size() >= kMaxFiles) {
        auto oldest = files_.begin();
        for (auto i = files_.begin(); i != files_.end(); ++i)
            if (i->lastUse < oldest->lastUse) oldest = i;
        files_.erase(oldest);
    }
    files_.insert(path, Entry{file, std::move(encoded), now});
    if (!sweeper_->isActive()) sweeper_->start();
    return file;
}

}  // namespace tavro
