#pragma once

// The backends over this device's own file system: LocalPathBackend (one
// folder) and LocalFoldersBackend (every root of the local-folders account
// "flocal"). Paths are absolute paths of the operating system. Every file
// system call runs on a worker thread; the results come back to the caller's
// thread.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/domain/source_account_record.h"

#include <functional>
#include <optional>

namespace tavro {

// Turns a file-system error into a backend failure: a refusal is
// BackendPermissionLost, "does not exist" is `missing` when given (else
// BackendNotFound), anything else BackendUnreachable "<path>: <message>".
// `code` is the operating system's error number, when there is one.
BackendFailure mapLocalFailure(std::optional<int> code, const QString& message, const QString& path,
                               const std::optional<BackendFailure>& missing = std::nullopt);

class LocalPathBackend : public FileSystemBackend {
public:
    // `root` is the folder probe() checks; list, stat and playable take
    // absolute paths and do not look at it.
    explicit LocalPathBackend(std::optional<QString> root = std::nullopt) : root_(std::move(root)) {}

    const std::optional<QString>& root() const { return root_; }

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    // Types come from the folder's entries; only links, entries of unknown
    // type and the files `needsDetails` asks for are stated.
    QCoro::Task<QList<FileEntry>> listForWalk(QString path, NeedsDetails needsDetails) override;
    // A walk's folders go to a worker thread kWalkBatch at a time, which
    // lists them one after another: one hop per batch, not per folder.
    static constexpr int kWalkBatch = 32;
    int walkBatch() const override { return kWalkBatch; }
    QCoro::Task<std::vector<WalkListing>> listFoldersForWalk(std::vector<WalkFolder> folders,
                                                             NeedsDetails needsDetails) override;
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    QCoro::Task<void> probe() override;
    // The path itself, without headers; nothing is checked.
    QCoro::Task<PlayableFile> playable(QString path) override;

private:
    std::optional<QString> root_;
};

class LocalFoldersBackend : public FileSystemBackend {
public:
    using RootsFn = std::function<QList<LibraryRoot>()>;

    // `roots` gives the account's current roots; it is read afresh on every
    // probe, so roots added later count without a new backend.
    explicit LocalFoldersBackend(RootsFn roots) : roots_(std::move(roots)) {}

    QCoro::Task<QList<FileEntry>> list(QString path) override { return inner_.list(std::move(path)); }
    QCoro::Task<QList<FileEntry>> listForWalk(QString path, NeedsDetails needsDetails) override {
        return inner_.listForWalk(std::move(path), std::move(needsDetails));
    }
    int walkBatch() const override { return inner_.walkBatch(); }
    QCoro::Task<std::vector<WalkListing>> listFoldersForWalk(std::vector<WalkFolder> folders,
                                                             NeedsDetails needsDetails) override {
        return inner_.listFoldersForWalk(std::move(folders), std::move(needsDetails));
    }
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override { return inner_.stat(std::move(path)); }
    // Probes every root in order and fails with the first failure met, or
    // with the last lost permission when a root has one.
    QCoro::Task<void> probe() override;
    QCoro::Task<PlayableFile> playable(QString path) override { return inner_.playable(std::move(path)); }

private:
    RootsFn roots_;
    LocalPathBackend inner_;
};

}  // namespace tavro
