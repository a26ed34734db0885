#pragma once

// How many of a server's places each peer address holds, and the rule by
// which a full set of places is shared out: a newcomer whose address holds
// at least two fewer than the address holding the most takes one of that
// address's places. However many addresses crowd a listener, each ends up
// with about an even share, and one that holds few (the receiver) always
// gets in.
#include <QHash>
#include <QHostAddress>

#include <optional>

namespace tavro {

class PeerShares {
public:
    void add(const QHostAddress& peer) {
        ++counts_[peer];
        ++total_;
    }
    void remove(const QHostAddress& peer) {
        const auto it = counts_.find(peer);
        if (it == counts_.end()) return;
        --total_;
        if (--*it <= 0) counts_.erase(it);
    }
    void clear() {
        counts_.clear();
        total_ = 0;
    }
    int of(const QHostAddress& peer) const { return counts_.value(peer); }
    int total() const { return total_; }
    // Addresses holding at least one place, with their counts.
    const QHash<QHostAddress, int>& counts() const { return counts_; }

    // With every place taken: the address that gives a newcomer from `peer`
    // one of its places, the one holding the most, when it holds at least
    // two more than `peer` does (so that it still holds no fewer once the
    // place has moved); none when `peer` already has its share.
    std::optional<QHostAddress> yieldingTo(const QHostAddress& peer) const {
        const int own = of(peer);
        const QHostAddress* heaviest = nullptr;
        int most = own + 1;
        for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
            if (*it > most) {
                most = *it;
                heaviest = &it.key();
            }
        }
        if (!heaviest) return std::nullopt;
        return *heaviest;
    }

private:
    QHash<QHostAddress, int> counts_;
    int total_ = 0;
};

}  // namespace tavro
