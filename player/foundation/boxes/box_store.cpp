#include "player/foundation/boxes/box_store.h"

#include "player/foundation/boxes/box_file.h"

#include <QDir>

namespace tavro {

namespace {

QString checkedKey(const QString& name) {
    if (!BoxStore::isValidName(name))
        throw BoxException(BoxErrorKind::invalidName, QStringLiteral("\"%1\" is not a valid box name").arg(name));
    return name.toLower();
}

}  // namespace

BoxStore::BoxStore(QString root, std::shared_ptr<BoxAdapterRegistry> adapters)
    : root_(std::move(root)), adapters_(std::move(adapters)) {}

BoxStore::~BoxStore() { closeAll(); }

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
    if (!QDir().mkpath(root_))
        throw BoxException(BoxErrorKind::io, QStringLiteral("Cannot create the store root %1").arg(root_), root_);
    auto file = BoxFile::open(name, pathOf(dataFileName(key)), pathOf(lockFileName(key)));
    std::shared_ptr<Box> box(new Box(name, adapters_, std::move(file)));
    open_.emplace(key, box);
    return box;
}

bool BoxStore::isOpen(const QString& name) const { return box(name) != nullptr; }

std::shared_ptr<Box> BoxStore::box(const QString& name) const {
    auto it = open_.find(name.toLower());
    return it == open_.end() ? nullptr : it->second;
}

void BoxStore::close(const QString& name) {
    auto it = open_.find(name.toLower());
    if (it == open_.end()) return;
    it->second->close();
    open_.erase(it);
}

void BoxStore::closeAll() {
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
