#pragma once

// A secret store in memory whose writes wait until the test lets them
// through (while `gated`), in the order they came; `order` lists each
// write as "key=value" once it goes through.
#include "player/foundation/async/completer.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"

#include <QStringList>

#include <vector>

namespace tavro::test {

class GatedSecureStorage : public InMemorySecureStorage {
public:
    QCoro::Task<void> write(QString key, QString value) override {
        if (gated) {
            Completer gate;
            gates.push_back(gate);
            co_await gate.future();
        }
        order << key + u'=' + value;
        co_await InMemorySecureStorage::write(key, value);
    }
    void releaseAll() {
        auto pending = std::move(gates);
        gates.clear();
        for (auto& gate : pending) gate.complete();
    }

    bool gated = true;
    std::vector<Completer> gates;
    QStringList order;
};

}  // namespace tavro::test
