#pragma once

// A log store that keeps what it is given in memory and reads back nothing:
// enough for a log sink to attach to or a log uploader to exist.
#include "player/core/logging/log_record.h"
#include "player/core/logging/log_store.h"

#include <vector>

namespace tavro::test {

class MemoryLogStore : public LogStore {
public:
    std::vector<LogRecord> records;
    void add(const LogRecord& record) override { records.push_back(record); }
    QCoro::Task<void> flush() override { co_return; }
    QCoro::Task<LogBatch> read(std::optional<LogCursor>, std::int64_t, std::optional<std::int64_t>) override {
        co_return LogBatch{};
    }
    QCoro::Task<std::optional<LogCursor>> loadCursor() override { co_return std::nullopt; }
    QCoro::Task<void> saveCursor(LogCursor) override { co_return; }
    QCoro::Task<LogCursor> endCursor() override { co_return LogCursor{}; }
    void setFlushedBytesListener(std::function<void(std::int64_t)>) override {}
};

}  // namespace tavro::test
