#pragma once

// The persistent half of the source registry: the configured account records,
// the active source and the "All servers" choices, kept in the box
// "source_accounts".
#include "player/domain/source_account_record.h"
#include "player/domain/source_id.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace tavro {

// "All servers" choices in the order they were first made.
using AllServersChoices = std::vector<std::pair<SourceId, bool>>;

// One load of the store. No value equality on purpose: every write publishes
// a new snapshot, and derived providers compare their own values.
struct SourceSnapshot {
    std::vector<SourceAccountRecord> records;  // sorted by addedAtMs
    std::optional<SourceId> active;
    AllServersChoices allServers;

    // The explicit choice for `id`, none when the user made none.
    std::optional<bool> allServersChoice(const SourceId& id) const;
    // The record of an account; none for none or an id that is not stored.
    std::optional<SourceAccountRecord> recordOf(const std::optional<QString>& accountId) const;
};

class SourceStore {
public:
    virtual ~SourceStore() = default;
    virtual QCoro::Task<SourceSnapshot> load() = 0;
    virtual QCoro::Task<void> putAccount(SourceAccountRecord record) = 0;
    virtual QCoro::Task<void> removeAccount(QString accountId) = 0;
    virtual QCoro::Task<void> setActive(SourceId id) = 0;
    virtual QCoro::Task<void> setAllServers(AllServersChoices choices) = 0;
    virtual QCoro::Task<std::optional<QString>> legacyInstanceId() = 0;
    virtual QCoro::Task<void> setLegacyInstanceId(QString id) = 0;
};

// The store over an opened "source_accounts" box (text values). Holds no
// cache: every load reads the box afresh.
class PersistentSourceStore : public SourceStore {
public:
    static constexpr auto boxName = "source_accounts";

    explicit PersistentSourceStore(std::shared_ptr<Box> box);

    QCoro::Task<SourceSnapshot> load() override;
    QCoro::Task<void> putAccount(SourceAccountRecord record) override;
    QCoro::Task<void> removeAccount(QString accountId) override;
    QCoro::Task<void> setActive(SourceId id) override;
    QCoro::Task<void> setAllServers(AllServersChoices choices) override;
    QCoro::Task<std::optional<QString>> legacyInstanceId() override;
    QCoro::Task<void> setLegacyInstanceId(QString id) override;

    // Synchronous core of load(), also used by start-up code that has no loop.
    SourceSnapshot loadNow() const;
    const std::shared_ptr<Box>& box() const { return box_; }

private:
    std::shared_ptr<Box> box_;
};

// The opened source store. Start-up overrides it with the store over the
// application's key-value store root; without that override it fails, and it
// stays failed (no automatic retry).
extern const FutureProvider<std::shared_ptr<SourceStore>> sourceStoreProvider;

}  // namespace tavro
