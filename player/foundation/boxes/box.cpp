#include "player/foundation/boxes/box.h"

#include "player/foundation/boxes/box_file.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace tavro {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Below this many removals a batch goes to the file as it is.
constexpr std::size_t kRewriteFrom = 32;

std::size_t sizeOf(const std::string& key, const BoxValue& value) { return key.size() + std::size_t(value.bytes.size()); }

// Whether removals that take `removed` entries of `removedBytes` and leave
// `kept` of `keptBytes` in the same range go to the file as a clear of the
// range and a put of each entry that stays: SQLite writes back a few rows
// much faster than it finds and deletes many (the source cache's sweep at
// start-up keeps 2,000 of 10,000).
bool rewritesRange(std::size_t removed, std::size_t removedBytes, std::size_t kept, std::size_t keptBytes) {
    return removed >= kRewriteFrom && kept < removed && keptBytes < removedBytes;
}

}  // namespace

BoxBatch::BoxBatch(std::shared_ptr<const BoxAdapterRegistry> adapters) : adapters_(std::move(adapters)) {}

BoxBatch& BoxBatch::putRaw(const QString& key, BoxValue value) {
    ops_.push_back(BoxOp{BoxOp::Kind::put, utf8(key), std::move(value)});
    return *this;
}

BoxBatch& BoxBatch::putRawUtf8(std::string key, BoxValue value) {
    ops_.push_back(BoxOp{BoxOp::Kind::put, std::move(key), std::move(value)});
    return *this;
}

BoxBatch& BoxBatch::remove(const QString& key) {
    ops_.push_back(BoxOp{BoxOp::Kind::remove, utf8(key), {}});
    return *this;
}

BoxBatch& BoxBatch::removePrefix(const QString& prefix) {
    ops_.push_back(BoxOp{BoxOp::Kind::removePrefix, utf8(prefix), {}});
    return *this;
}

BoxBatch& BoxBatch::clear() {
    ops_.push_back(BoxOp{BoxOp::Kind::clear, {}, {}});
    return *this;
}

std::shared_ptr<Box> Box::inMemory(const QString& name, std::shared_ptr<const BoxAdapterRegistry> adapters) {
    return std::shared_ptr<Box>(new Box(name, std::move(adapters), nullptr));
}

struct Box::Listeners {
    QObject context;  // posted deliveries die with it
    std::map<quint64, ChangeListener> byId;
    quint64 nextId = 1;
};

Box::Box(QString name, std::shared_ptr<const BoxAdapterRegistry> adapters, std::unique_ptr<BoxFile> file)
    : name_(std::move(name)), adapters_(std::move(adapters)), file_(std::move(file)), persistent_(file_ != nullptr) {
    if (file_) mirror_ = file_->takeLoadedEntries();
}

struct Box::BackgroundWrite {
    std::vector<BoxOp> ops;
    std::optional<std::vector<BoxOp>> fileOps;  // when the file takes other changes
    QFuture<void> done;
    std::exception_ptr error;  // set on the worker before `done` finishes
    bool takenIn = false;
};

Box::~Box() {
    if (!background_) return;
    background_->done.waitForFinished();
    background_->takenIn = true;  // nothing left to take it in
}

void Box::requireOpen() const {
    if (!open_)
        throw BoxException(BoxErrorKind::notOpen, QStringLiteral("Box \"%1\" is closed").arg(name_));
}

qsizetype Box::size() const {
    requireOpen();
    return qsizetype(mirror_.size());
}

bool Box::containsKey(const QString& key) const {
    requireOpen();
    return mirror_.contains(utf8(key));
}

std::optional<BoxValue> Box::rawValue(const QString& key) const {
    requireOpen();
    auto it = mirror_.find(utf8(key));
    if (it == mirror_.end()) return std::nullopt;
    return it->second;
}

QStringList Box::keys() const { return keysWithPrefix(QString()); }

std::vector<BoxEntry> Box::entriesWithPrefix(const QString& prefix) const {
    std::vector<BoxEntry> out;
    forEachWithPrefix(prefix, [&out](std::string_view key, const BoxValue& value) {
        out.push_back(BoxEntry{QString::fromUtf8(key.data(), qsizetype(key.size())), value});
    });
    return out;
}

void Box::forEachWithPrefix(const QString& prefix, const EntryVisitor& visit) const {
    requireOpen();
    const std::string p = utf8(prefix);
    for (auto it = mirror_.lower_bound(p); it != mirror_.end() && startsWith(it->first, p); ++it)
        visit(it->first, it->second);
}

QStringList Box::keysWithPrefix(const QString& prefix) const {
    requireOpen();
    const std::string p = utf8(prefix);
    QStringList out;
    for (auto it = mirror_.lower_bound(p); it != mirror_.end() && startsWith(it->first, p); ++it)
        out.push_back(QString::fromStdString(it->first));
    return out;
}

void Box::putRaw(const QString& key, BoxValue value) { apply(batch().putRaw(key, std::move(value))); }
void Box::remove(const QString& key) { apply(batch().remove(key)); }
void Box::removePrefix(const QString& prefix) { apply(batch().removePrefix(prefix)); }
void Box::clear() { apply(batch().clear()); }

void Box::apply(const BoxBatch& batch) {
    requireOpen();
    if (batch.isEmpty()) return;
    settleBackgroundWrite();
    if (file_) {
        const auto rewrite = rewriteForFile(batch.ops());
        file_->write(rewrite ? *rewrite : batch.ops());
    }
    applyToMirror(batch.ops());
}

QCoro::Task<void> Box::applyInBackground(BoxBatch batch) {
    requireOpen();
    if (batch.isEmpty()) co_return;
    if (!file_) {
        apply(batch);
        co_return;
    }
    settleBackgroundWrite();
    auto write = std::make_shared<BackgroundWrite>();
    write->ops = batch.ops();
    write->fileOps = rewriteForFile(write->ops);
    BoxFile* file = file_.get();
    write->done = QtConcurrent::run([file, write = write.get()] {
        try {
            file->write(write->fileOps ? *write->fileOps : write->ops);
        } catch (...) {
            write->error = std::current_exception();
        }
    });
    background_ = write;
    co_await write->done;
    // The box may be gone by now (its destructor waited for the write) or
    // a later write may already have taken this one in; `write` is ours.
    if (write->error) {
        if (!write->takenIn) {
            write->takenIn = true;
            background_.reset();
        }
        std::rethrow_exception(write->error);
    }
    if (!write->takenIn) takeIn(*write);
}

void Box::settleBackgroundWrite() {
    if (!background_) return;
    background_->done.waitForFinished();
    takeIn(*background_);
}

void Box::takeIn(BackgroundWrite& write) {
    write.takenIn = true;
    if (background_.get() == &write) background_.reset();
    if (!write.error) applyToMirror(write.ops);
}

// A batch of removals alone that takes most of the box, in entries and in
// bytes, goes to the file as a clear and a put of each entry that stays (the
// file ends the same). The mirror and the listeners take the batch as it is.
std::optional<std::vector<BoxOp>> Box::rewriteForFile(const std::vector<BoxOp>& ops) const {
    // Fewer removals than half the entries cannot take most of them.
    if (ops.size() < kRewriteFrom || 2 * ops.size() <= mirror_.size()) return std::nullopt;
    std::vector<const std::string*> removed;
    removed.reserve(ops.size());
    for (const BoxOp& op : ops) {
        if (op.kind != BoxOp::Kind::remove) return std::nullopt;
        removed.push_back(&op.key);
    }
    const auto byKey = [](const std::string* a, const std::string* b) { return *a < *b; };
    if (!std::is_sorted(removed.begin(), removed.end(), byKey)) std::sort(removed.begin(), removed.end(), byKey);
    // The mirror and the sorted keys, walked together.
    std::vector<std::map<std::string, BoxValue>::const_iterator> kept;
    std::size_t removedEntries = 0, removedBytes = 0, keptBytes = 0;
    auto next = removed.begin();
    for (auto it = mirror_.begin(); it != mirror_.end(); ++it) {
        while (next != removed.end() && **next < it->first) ++next;
        if (next != removed.end() && **next == it->first) {
            ++removedEntries;
            removedBytes += sizeOf(it->first, it->second);
        } else {
            kept.push_back(it);
            keptBytes += sizeOf(it->first, it->second);
        }
    }
    if (!rewritesRange(removedEntries, removedBytes, kept.size(), keptBytes)) return std::nullopt;
    std::vector<BoxOp> rewrite;
    rewrite.reserve(kept.size() + 1);
    rewrite.push_back(BoxOp{BoxOp::Kind::clear, {}, {}});
    for (const auto& entry : kept) rewrite.push_back(BoxOp{BoxOp::Kind::put, entry->first, entry->second});
    return rewrite;
}

void Box::applyToMirror(const std::vector<BoxOp>& ops) {
    const bool watched = listeners_ && !listeners_->byId.empty();
    std::vector<BoxChange> changes;
    const auto erased = [&](const std::string& key) {
        if (watched) changes.push_back(BoxChange{QString::fromStdString(key), true});
    };
    // The entry after the one a removal took last: removals in key order
    // (the source cache's sweep) find their entry there without a search.
    auto afterRemoved = mirror_.end();
    for (const auto& op : ops) {
        switch (op.kind) {
        case BoxOp::Kind::put:
            mirror_.insert_or_assign(op.key, op.value);
            afterRemoved = mirror_.end();
            if (watched) changes.push_back(BoxChange{QString::fromStdString(op.key), false});
            break;
        case BoxOp::Kind::remove:
            if (afterRemoved != mirror_.end() && afterRemoved->first == op.key) {
                afterRemoved = mirror_.erase(afterRemoved);
            } else if (auto it = mirror_.find(op.key); it != mirror_.end()) {
                afterRemoved = mirror_.erase(it);
            }
            erased(op.key);
            break;
        case BoxOp::Kind::removePrefix: {
            auto it = mirror_.lower_bound(op.key);
            while (it != mirror_.end() && startsWith(it->first, op.key)) {
                erased(it->first);
                it = mirror_.erase(it);
            }
            afterRemoved = mirror_.end();
            break;
        }
        case BoxOp::Kind::clear:
            for (const auto& entry : mirror_) erased(entry.first);
            mirror_.clear();
            afterRemoved = mirror_.end();
            break;
        }
    }
    notify(std::move(changes));
}

void Box::removeWhere(const QString& prefix, const EntryTest& removes) {
    requireOpen();
    settleBackgroundWrite();
    const std::string p = utf8(prefix);
    using Entry = std::map<std::string, BoxValue>::iterator;
    std::vector<Entry> removed;
    std::vector<Entry> kept;
    std::size_t removedBytes = 0, keptBytes = 0;
    for (auto it = mirror_.lower_bound(p); it != mirror_.end() && startsWith(it->first, p); ++it) {
        if (removes(it->first, it->second)) {
            removed.push_back(it);
            removedBytes += sizeOf(it->first, it->second);
        } else {
            kept.push_back(it);
            keptBytes += sizeOf(it->first, it->second);
        }
    }
    if (removed.empty()) return;
    if (file_) {
        std::vector<BoxOp> ops;
        if (rewritesRange(removed.size(), removedBytes, kept.size(), keptBytes)) {
            ops.reserve(kept.size() + 1);
            ops.push_back(p.empty() ? BoxOp{BoxOp::Kind::clear, {}, {}} : BoxOp{BoxOp::Kind::removePrefix, p, {}});
            for (const Entry& entry : kept) ops.push_back(BoxOp{BoxOp::Kind::put, entry->first, entry->second});
        } else {
            ops.reserve(removed.size());
            for (const Entry& entry : removed) ops.push_back(BoxOp{BoxOp::Kind::remove, entry->first, {}});
        }
        file_->write(ops);
    }
    // Erased through the entries found above: no key is looked up again.
    const bool watched = listeners_ && !listeners_->byId.empty();
    std::vector<BoxChange> changes;
    if (watched) changes.reserve(removed.size());
    for (const Entry& entry : removed) {
        if (watched) changes.push_back(BoxChange{QString::fromStdString(entry->first), true});
        mirror_.erase(entry);
    }
    notify(std::move(changes));
}

void Box::notify(std::vector<BoxChange> changes) {
    if (changes.empty()) return;
    std::weak_ptr<Listeners> weak = listeners_;
    QTimer::singleShot(0, &listeners_->context, [weak, changes = std::move(changes)] {
        for (const BoxChange& change : changes) {
            auto listeners = weak.lock();
            if (!listeners) return;
            // A copy: a listener may subscribe or unsubscribe while it runs.
            std::vector<std::pair<quint64, ChangeListener>> current(listeners->byId.begin(), listeners->byId.end());
            for (const auto& [id, listener] : current) {
                if (listeners->byId.contains(id)) listener(change);
            }
        }
    });
}

BoxSubscription Box::watch(ChangeListener listener) {
    if (!listeners_) listeners_ = std::make_shared<Listeners>();
    const quint64 id = listeners_->nextId++;
    listeners_->byId.emplace(id, std::move(listener));
    std::weak_ptr<Listeners> weak = listeners_;
    return BoxSubscription([weak, id] {
        if (auto listeners = weak.lock()) listeners->byId.erase(id);
    });
}

void Box::close() {
    if (!open_) return;
    settleBackgroundWrite();
    open_ = false;
    file_.reset();
    mirror_.clear();
}

}  // namespace tavro
