// Stored records come back from disk and from backups made by other versions:
// replacing any member of a valid record with a value of any JSON type must
// give either a record or the reader's own format error, never anything else.
#include "player/domain/media_filter.h"
#include "player/domain/media_track.h"
#include "player/domain/sidebar_layout.h"
#include "player/domain/source_account_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavro {
namespace {

const Json kReplacements = Json::array({nullptr, true, 7, -1.5, "", "x:y", Json::array({1, "a"}),
                                         Json::object({{"k", "v"}}), 18446744073709551615ULL});

// Calls `visit` with a copy of `record` in which one member (at any depth) was
// replaced or removed, for every member and every replacement.
void forEachMutation(const Json& record, const std::function<void(const Json&, const std::string&)>& visit) {
    const Json flat = record.flatten();
    std::vector<std::string> pointers;
    for (const auto& [pointer, value] : flat.items()) {
        // Also mutate every container on the way to a leaf.
        Json::json_pointer p(pointer);
        while (!p.empty()) {
            pointers.push_back(p.to_string());
            p = p.parent_pointer();
        }
    }
    for (const auto& pointer : pointers) {
        const Json::json_pointer p(pointer);
        for (const Json& replacement : kReplacements) {
            Json mutated = record;
            mutated[p] = replacement;
            visit(mutated, pointer + " = " + replacement.dump());
        }
        Json removed = record;
        if (removed[p.parent_pointer()].is_object()) {
            removed[p.parent_pointer()].erase(p.back());
            visit(removed, pointer + " removed");
        }
    }
}

TEST(StoredJsonRobustness, AccountRecordsFailOnlyWithFormatErrors) {
    const Json good = Json::parse(R"({"account": {"id": "a", "kind": "plex", "displayName": "D",
        "storageNamespace": "source/a", "activeProfileId": "owner", "needsReauth": false},
        "profiles": [{"id": "owner", "accountId": "a", "name": "N", "isOwner": true, "protected": false}],
        "servers": [{"id": "s", "accountId": "a", "profileId": "owner", "name": "S", "machineIdentifier": null,
                     "owned": true, "presence": true, "gone": false, "httpsRequired": false,
                     "connections": [{"uri": "https://h:32400", "local": false, "relay": false}],
                     "serviceName": "svc"}],
        "addedAtMs": 1, "chosenServerIds": ["s"], "serverLocks": {"s": "locked"}})");
    int readable = 0;
    forEachMutation(good, [&](const Json& mutated, const std::string& what) {
        try {
            const auto record = SourceAccountRecord::fromJson(mutated);
            (void)tavroSourceIdOf(record);
            (void)record.toJson().dump();
            ++readable;
        } catch (const JsonFormatError&) {
        } catch (const InvalidSourceIdComponent&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    });
    EXPECT_GT(readable, 0);
}

TEST(StoredJsonRobustness, LayoutsAndFiltersNeverFailUnexpectedly) {
    const Json layout = Json::parse(R"({"order": ["home", "f"], "hidden": ["f"], "filters": {"f": {"id": "f",
        "label": "L", "filter": {"kind": "shows", "category": "tvShow", "watch": "all", "sort": "TITLE:ASC"}}}})");
    forEachMutation(layout, [&](const Json& mutated, const std::string& what) {
        try {
            (void)SidebarLayout::reconcile(SidebarLayout::fromJson(mutated));
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    });
    const Json progress = Json::parse(
        R"({"positionSeconds": 1, "durationSeconds": 2, "percentage": 50.0, "watched": false, "lastWatchedAt": null})");
    forEachMutation(progress, [&](const Json& mutated, const std::string& what) {
        try {
            (void)Progress::fromJson(mutated);
        } catch (const JsonFormatError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    });
}

}  // namespace
}  // namespace tavro
