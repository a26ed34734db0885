#pragma once

#include "player/foundation/boxes/box_adapter_registry.h"
#include "player/foundation/boxes/box_value.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavro {

class BoxFile;

// One change of a batch.
struct BoxOp {
    enum class Kind { put, remove, removePrefix, clear };
    Kind kind = Kind::put;
    std::string key;  // UTF-8; the prefix for removePrefix
    BoxValue value;
};

// A list of changes that a box applies in one transaction: all of them or
// none, also when the process dies half-way.
class BoxBatch {
public:
    explicit BoxBatch(std::shared_ptr<const BoxAdapterRegistry> adapters);

    template <typename T>
    BoxBatch& put(const QString& key, const T& value) {
        return putRaw(key, adapters_->encode(value));
    }
    BoxBatch& putRaw(const QString& key, BoxValue value);
    // The same for a key already in UTF-8.
    BoxBatch& putRawUtf8(std::string key, BoxValue value);
    BoxBatch& remove(const QString& key);
    BoxBatch& removePrefix(const QString& prefix);
    BoxBatch& clear();

    const std::vector<BoxOp>& ops() const { return ops_; }
    bool isEmpty() const { return ops_.empty(); }

private:
    std::shared_ptr<const BoxAdapterRegistry> adapters_;
    std::vector<BoxOp> ops_;
};

// One committed change of one key.
struct BoxChange {
    QString key;
    bool deleted = false;  // else a put; the new value is in the box

    friend bool operator==(const BoxChange&, const BoxChange&) = default;
};

// Keeps a box listener registered; destroying it unregisters the listener.
class BoxSubscription {
public:
    BoxSubscription() = default;
    explicit BoxSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    BoxSubscription(BoxSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    BoxSubscription& operator=(BoxSubscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ~BoxSubscription() { reset(); }
    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }

private:
    std::function<void()> cancel_;
};

struct BoxEntry {
    QString key;
    BoxValue value;

    friend bool operator==(const BoxEntry&, const BoxEntry&) = default;
};

// A named key-value box. Reads answer at once from an in-memory mirror that
// is loaded when the box opens; every write goes to the box's database file in
// one transaction and reaches the mirror only once it is committed. A box made
// with `inMemory` has no file and behaves the same otherwise.
//
// Keys are ordered by their UTF-8 bytes. A box belongs to the thread that
// opened it.
class Box {
public:
    static std::shared_ptr<Box> inMemory(const QString& name,
                                         std::shared_ptr<const BoxAdapterRegistry> adapters =
                                             std::make_shared<BoxAdapterRegistry>());
    ~Box();

    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;

    const QString& name() const { return name_; }
    bool isPersistent() const { return persistent_; }
    bool isOpen() const { return open_; }
    const BoxAdapterRegistry& adapters() const { return *adapters_; }

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool containsKey(const QString& key) const;
    std::optional<BoxValue> rawValue(const QString& key) const;

    template <typename T>
    std::optional<T> get(const QString& key) const {
        auto value = rawValue(key);
        if (!value) return std::nullopt;
        return adapters_->decode<T>(*value);
    }
    template <typename T>
    T decode(const BoxValue& value) const {
        return adapters_->decode<T>(value);
    }

    QStringList keys() const;
    // Entries whose key starts with `prefix`, in key order. An empty prefix
    // gives every entry.
    std::vector<BoxEntry> entriesWithPrefix(const QString& prefix) const;
    QStringList keysWithPrefix(const QString& prefix) const;
    // Calls `visit` for each entry whose key starts with `prefix`, in key
    // order, without copying it (the key is UTF-8). `visit` must not write to
    // the box.
    using EntryVisitor = std::function<void(std::string_view key, const BoxValue& value)>;
    void forEachWithPrefix(const QString& prefix, const EntryVisitor& visit) const;

    template <typename T>
    void put(const QString& key, const T& value) {
        apply(batch().put(key, value));
    }
    void putRaw(const QString& key, BoxValue value);
    void remove(const QString& key);
    void removePrefix(const QString& prefix);
    void clear();
    // Removes, in one transaction, every entry whose key starts with `prefix`
    // and for which `removes` answers true. `removes` sees each entry once,
    // in key order (the key in UTF-8, as forEachWithPrefix hands it), and
    // must not touch the box. Listeners hear of each removal. Throws as
    // `apply` does; the box is then unchanged.
    using EntryTest = std::function<bool(std::string_view key, const BoxValue& value)>;
    void removeWhere(const QString& prefix, const EntryTest& removes);

    BoxBatch batch() const { return BoxBatch(adapters_); }
    // Applies every change of the batch in one transaction. Throws
    // BoxException (`io`) when the file refuses it; the box is then unchanged.
    void apply(const BoxBatch& batch);
    // Applies the batch as `apply` does (one transaction, the same error),
    // with the file written on a worker thread so the owner's event loop goes
    // on. The mirror and the listeners get the changes once the commit is in;
    // reads answer the old entries until then. A write made meanwhile on the
    // owner thread (or closing the box) first waits for this one, so writes
    // keep their order. A box in memory applies the batch at once.
    QCoro::Task<void> applyInBackground(BoxBatch batch);

    // Releases the file and its lock. Later calls throw `notOpen`.
    void close();

    // Calls `listener` once per key a committed write put or deleted, in
    // write order, from the event loop's next turn (never inside the write).
    // Changes still on their way when the box or the subscription goes are
    // dropped.
    using ChangeListener = std::function<void(const BoxChange&)>;
    [[nodiscard]] BoxSubscription watch(ChangeListener listener);

private:
    friend class BoxStore;
    Box(QString name, std::shared_ptr<const BoxAdapterRegistry> adapters, std::unique_ptr<BoxFile> file);

    void requireOpen() const;
    struct BackgroundWrite;
    // Waits for a background write still running and takes its changes in.
    void settleBackgroundWrite();
    void takeIn(BackgroundWrite& write);
    void applyToMirror(const std::vector<BoxOp>& ops);
    // Delivers committed changes to the listeners on the next turn.
    void notify(std::vector<BoxChange> changes);
    // The changes as the file takes them, when they differ from the batch's.
    std::optional<std::vector<BoxOp>> rewriteForFile(const std::vector<BoxOp>& ops) const;

    QString name_;
    std::shared_ptr<const BoxAdapterRegistry> adapters_;
    std::unique_ptr<BoxFile> file_;
    std::map<std::string, BoxValue> mirror_;
    struct Listeners;
    std::shared_ptr<Listeners> listeners_;
    std::shared_ptr<BackgroundWrite> background_;
    bool persistent_ = false;
    bool open_ = true;
};

}  // namespace tavro
