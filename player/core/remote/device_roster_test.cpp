#include "player/core/remote/merged_roster.h"

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro {
namespace {

using test::runTask;

// A roster answering from fixed lists, or failing every call.
class ListRoster : public DeviceRoster {
public:
    ListRoster(std::vector<RemoteDeviceEntry> all, std::vector<RemoteDeviceEntry> online, bool fails = false)
        : all_(std::move(all)), online_(std::move(online)), fails_(fails) {}
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override {
        if (fails_) throw std::runtime_error("unreachable");
        co_return std::vector(all_);
    }
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override {
        if (fails_) throw std::runtime_error("unreachable");
        co_return std::vector(online_);
    }
    QCoro::Task<bool> allows(QString nodeId) override {
        if (fails_) throw std::runtime_error("unreachable");
        for (const auto& e : all_)
            if (e.nodeId == nodeId) co_return true;
        co_return false;
    }

private:
    std::vector<RemoteDeviceEntry> all_, online_;
    bool fails_;
};

RemoteDeviceEntry dev(const char* name, const char* node) { return {QString::fromLatin1(name), QString::fromLatin1(node)}; }

QStringList names(const std::vector<RemoteDeviceEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.deviceName;
    return out;
}

TEST(MergedRoster, JoinsServersThenPeersKeepingTheFirstOfEachNode) {
    auto first = std::make_shared<ListRoster>(std::vector{dev("tv", "NODE-1"), dev("laptop", "node-2")},
                                              std::vector{dev("tv", "NODE-1")});
    auto broken = std::make_shared<ListRoster>(std::vector<RemoteDeviceEntry>{}, std::vector<RemoteDeviceEntry>{}, true);
    auto second = std::make_shared<ListRoster>(std::vector{dev("tv again", "node-1"), dev("phone", "node-3")},
                                               std::vector{dev("phone", "node-3")});
    auto peers = std::make_shared<ListRoster>(std::vector{dev("den", "node-4"), dev("laptop too", "NODE-2")},
                                              std::vector{dev("den", "node-4")});
    const SourceId a{QStringLiteral("tavro:a")}, b{QStringLiteral("tavro:b")}, c{QStringLiteral("tavro:c")};
    MergedRoster merged({{a, first}, {b, broken}, {c, second}}, {peers});

    EXPECT_EQ(names(runTask(merged.entries())), QStringList({"tv", "laptop", "phone", "den"}));
    EXPECT_EQ(names(runTask(merged.onlineEntries())), QStringList({"tv", "phone", "den"}));

    EXPECT_TRUE(runTask(merged.allows(QStringLiteral("node-4"))));
    EXPECT_TRUE(runTask(merged.allows(QStringLiteral("node-1"))));
    EXPECT_FALSE(runTask(merged.allows(QStringLiteral("node-9")))) << "a failing roster counts as no";

    // Case is ignored here, and the peer group is not an own server.
    EXPECT_EQ(runTask(merged.instancesOf(QStringLiteral("node-1"))), (std::vector<SourceId>{a, c}));
    EXPECT_TRUE(runTask(merged.instancesOf(QStringLiteral("node-4"))).empty());

    // A rebuild finding the same rosters is the same value.
    EXPECT_EQ(merged, MergedRoster({{a, first}, {b, broken}, {c, second}}, {peers}));
    EXPECT_NE(merged, MergedRoster({{c, second}, {a, first}, {b, broken}}, {peers}));
    EXPECT_NE(merged, MergedRoster({{a, first}, {b, broken}, {c, std::make_shared<ListRoster>(*second)}}, {peers}));
}

}  // namespace
}  // namespace tavro
