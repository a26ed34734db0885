#include "player/foundation/boxes/box_store.h"

#include "player/foundation/boxes/box_file.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tavro {

void BoxStore::makeRoot(const QString& root) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(root).toStdString()), error);
    if (error)
        throw BoxException(BoxErrorKind::io,
                           QStringLiteral("Cannot create the store root %1: %2")
                               .arg(root, QString::fromStdString(error.message())),
                           root, error.value());
}

namespace {

QString checkedKey(const QString& name) {
    if (!BoxStore::isValidName(name))
        throw BoxException(BoxErrorKind::invalidName, QStringLiteral("\"%1\" is not a valid box name").arg(name));
    return name.toLower();
}

}  // namespace

BoxStore::BoxStore(QString root, std::shared_ptr<BoxAdapterRegistry> adapters)
    : root_(std::move(root)), adapters_(std::move(adapters)) {}

BoxStore::~BoxStore() {
    closeAll();
    for (std::thread& opener : openers_) opener.join();
}

bool BoxStore::isValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 200) return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                        u == '-';
        if (!ok) return false;
    }
    return true;
}

QString BoxStore::dataFileName(const QString& name) { return name.toLower() + QStringLiteral(".box"); }
QString BoxStore::lockFileName(const QString& name) { return name.toLower() + QStringLiteral(".lock"); }

QString BoxStore::pathOf(const QString& fileName) const { return QDir(root_).filePath(fileName); }

std::shared_ptr<Box> BoxStore::open(const QString& name) {
    const QString key = checkedKey(name);
    if (auto it = open_.find(key); it != open_.end()) return it->second;
    auto file = takeAhead(key);
    if (!file) {
        makeRoot(root_);
        file = BoxFile::open(name, pathOf(dataFileName(key)), pathOf(lockFileName(key)));
    }
    std::optional<SetAsideBox> setAside = file->setAside();
    std::shared_ptr<Box> box(new Box(name, adapters_, std::move(file)));
    open_.emplace(key, box);
    if (setAside) {
        setAside_.push_back(std::move(*setAside));
        if (setAsideListener_) setAsideListener_();
    }
    return box;
}

std::vector<SetAsideBox> BoxStore::takeSetAside() { return std::exchange(setAside_, {}); }

void BoxStore::onSetAside(std::function<void()> listener) {
    setAsideListener_ = std::move(listener);
    if (setAsideListener_ && !setAside_.empty()) setAsideListener_();
}

void BoxStore::openAhead(const QStringList& names) {
    struct Job {
        QString name;
        QString data;
        QString lock;
        std::promise<std::unique_ptr<BoxFile>> file;
    };
    std::vector<Job> jobs;
    for (const QString& name : names) {
        const QString key = checkedKey(name);
        if (open_.contains(key) || ahead_.contains(key)) continue;
        Job job{name, pathOf(dataFileName(key)), pathOf(lockFileName(key)), {}};
        ahead_.emplace(key, job.file.get_future());
        jobs.push_back(std::move(job));
    }
    if (jobs.empty()) return;
    openers_.emplace_back([root = root_, jobs = std::move(jobs)]() mutable {
        std::exception_ptr rootFailure;
        try {
            makeRoot(root);
        } catch (...) {
            rootFailure = std::current_exception();
        }
        for (Job& job : jobs) {
            try {
                if (rootFailure) std::rethrow_exception(rootFailure);
                job.file.set_value(BoxFile::open(job.name, job.data, job.lock));
            } catch (...) {
                job.file.set_exception(std::current_exception());
            }
        }
    });
}

std::unique_ptr<BoxFile> BoxStore::takeAhead(const QString& key) {
    auto it = ahead_.find(key);
    if (it == ahead_.end()) return nullptr;
    auto file = std::move(it->second);
    ahead_.erase(it);
    return file.get();
}

bool BoxStore::isOpen(const QString& name) const { return box(name) != nullptr; }

std::shared_ptr<Box> BoxStore::box(const QString& name) const {
    auto it = open_.find(name.toLower());
    return it == open_.end() ? nullptr : it->second;
}

void BoxStore::close(const QString& name) {
    const QString key = name.toLower();
    // A file still opening ahead is waited for and closed with its lock; one
    // that failed to open leaves nothing to close.
    try {
        takeAhead(key);
    } catch (...) {
    }
    auto it = open_.find(key);
    if (it == open_.end()) return;
    it->second->close();
    open_.erase(it);
}

void BoxStore::closeAll() {
    while (!ahead_.empty()) {
        const QString key = ahead_.begin()->first;
        close(key);
    }
    for (auto& [key, box] : open_) box->close();
    open_.clear();
}

void BoxStore::deleteFromDisk(const QString& name) {
    const QString key = checkedKey(name);
    close(key);
    // Hold the lock while deleting so a box open in another process is
    // never pulled from under it.
    BoxLock lock(pathOf(lockFileName(key)));
    BoxFile::removeFiles(pathOf(dataFileName(key)));
}

}  // namespace tavro
