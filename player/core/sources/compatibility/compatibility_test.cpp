#include "player/core/sources/compatibility/compatibility_notifier.h"
#include "player/core/update/version_comparator.h"

#include "player/core/sources/sources_test_support.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using V = CompatibilityVerdict;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(VersionComparator, ReleaseCores) {
    const struct {
        const char* a;
        const char* b;
        std::optional<int> order;
    } rows[] = {
        {"1.2.3-beta.4", "1.2.3", 0}, {"1.2.3+57", "v1.2.3", 0}, {"V1.2", "1.2.0", 0}, {"1.10.0", "1.9.9", 1},
        {"0.15.9", "0.16", -1},       {"1.2.3*x", "1.2.3", 0},   {" 2.0.0 ", "2", std::nullopt},
        {"1.2.3.4", "1.0.0", std::nullopt}, {"", "1.0.0", std::nullopt}, {"1.x.0", "1.0.0", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(VersionComparator::compareCore(q(row.a), q(row.b)), row.order) << row.a << " " << row.b;
}

TEST(Compatibility, Verdicts) {
    const struct {
        const char* player;
        std::optional<ServerCompatibilityInfo> info;
        V verdict;
        std::optional<QString> required;
    } rows[] = {
        {"1.0.0", std::nullopt, V::unknown, std::nullopt},
        {"1.0.0", ServerCompatibilityInfo::tooOld(), V::serverUpdateRequired, q("0.15.0")},
        {"1.2.0", ServerCompatibilityInfo{q("0.16.2"), q("1.0"), q("1.3"), false}, V::playerUpdateRecommended, q("1.3")},
        {"0.9.0", ServerCompatibilityInfo{q("0.14.0"), q("1.0"), q("1.3"), false}, V::playerUpdateRequired, q("1.0")},
        {"1.3.0", ServerCompatibilityInfo{q("0.14.0"), q("1.0"), q("1.3"), false}, V::serverUpdateRequired, q("0.15.0")},
        {"1.0.0", ServerCompatibilityInfo{q("0.14.0"), q("1.0"), q("1.3"), false}, V::serverUpdateRequired, q("0.15.0")},
        {"1.3.0", ServerCompatibilityInfo{q("0.15.5"), q("1.0"), q("1.3"), false}, V::serverUpdateRecommended, q("0.16.0")},
        {"1.3.0", ServerCompatibilityInfo{q("v0.16.0-rc1"), q("1.0"), q("1.3"), false}, V::compatible, std::nullopt},
        {"1.3.0", ServerCompatibilityInfo{q("0.0.0"), q("1.0"), q("1.3"), false}, V::unknown, std::nullopt},
        {"0.0.0", ServerCompatibilityInfo{q("0.16.0"), q("1.0"), q("1.3"), false}, V::unknown, std::nullopt},
        {"1.3.0", ServerCompatibilityInfo{q("0.16"), q("garbage"), q("1.3"), false}, V::unknown, std::nullopt},
        {"1.3", ServerCompatibilityInfo{q("0.16.0"), q("1.0"), q(""), false}, V::unknown, std::nullopt},
    };
    for (const auto& row : rows) {
        const CompatibilityState state = compatibilityStateOf(q(row.player), row.info);
        EXPECT_EQ(state.verdict, row.verdict) << row.player << " " << (row.info ? row.info->version.toStdString() : "none");
        EXPECT_EQ(state.requiredVersion, row.required) << row.player;
    }
    const CompatibilityState tooOld = compatibilityStateOf(q("1.0.0"), ServerCompatibilityInfo::tooOld());
    EXPECT_EQ(tooOld.serverVersion, std::nullopt);
    EXPECT_EQ(tooOld.dismissalKey(), q("serverUpdateRequired:1.0.0:unknown"));
    EXPECT_TRUE(tooOld.showBanner());
    const CompatibilityState recommended =
        compatibilityStateOf(q("1.2.0"), ServerCompatibilityInfo{q("0.16.2"), q("1.0"), q("1.3"), false});
    EXPECT_EQ(recommended.dismissalKey(), q("playerUpdateRecommended:1.2.0:0.16.2"));
    EXPECT_TRUE(recommended.showBanner());
    EXPECT_FALSE(recommended.copyWith(true).showBanner());
}

// An own-server source whose client reports fixed versions.
class ReportingClient : public TavroClient {
public:
    std::optional<ServerCompatibilityInfo> info;
    int fetches = 0;
    SourceStatusNotifier status;
    QCoro::Task<Json> request(QString, Json, std::optional<std::chrono::milliseconds>) override { co_return Json::object(); }
    QCoro::Task<TavroCredentials> credentials() override { co_return TavroCredentials{}; }
    QCoro::Task<std::optional<QString>> ensureValidMediaToken() override { co_return std::nullopt; }
    const SourceStatusNotifier& connectionStatus() const override { return status; }
    QCoro::Task<std::optional<ServerCompatibilityInfo>> fetchCompatibility() override {
        ++fetches;
        co_return std::optional<ServerCompatibilityInfo>(info);
    }
};

class ReportingSource : public TavroSource {
public:
    ReportingSource(std::shared_ptr<ReportingClient> client, Source source) : client_(std::move(client)), source_(std::move(source)) {}
    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return client_->status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return std::vector<Library>{}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override { co_return Page<ItemSummary>{}; }
    QCoro::Task<ItemDetail> item(ItemRef) override { co_return ItemDetail{}; }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return Page<ItemSummary>{}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}
    std::shared_ptr<TavroClient> client() const override { return client_; }
    std::shared_ptr<TavroSubtitleOperations> subtitleOperations(const ItemRef&, const QString&) const override { return nullptr; }

private:
    std::shared_ptr<ReportingClient> client_;
    Source source_;
};

TEST(Compatibility, TheActiveOwnServersVerdictAndItsDismissal) {
    test::InMemorySources env;
    auto client = std::make_shared<ReportingClient>();
    client->info = ServerCompatibilityInfo{q("0.16.2"), q("1.0"), q("1.3"), false};
    auto box = Box::inMemory(QStringLiteral("compatibility_dismissals"));
    const SourceAccountRecord record = test::testRecord(QStringLiteral("mhome"), SourceKind::tavro, 1, {QStringLiteral("home")});
    runTask(env.store->putAccount(record));
    auto overrides = env.overrides();
    overrides.push_back(playerVersionProvider.overrideWith([](Ref) -> QCoro::Task<QString> { co_return QStringLiteral("1.2.0"); }));
    overrides.push_back(compatibilityDismissalBoxProvider.overrideWith([box](Ref) -> QCoro::Task<std::shared_ptr<Box>> { co_return box; }));
    overrides.push_back(mediaSourceProvider.overrideWith([client, record](Ref, const SourceId&) -> std::shared_ptr<MediaSource> {
        return std::make_shared<ReportingSource>(client, record.sources().front());
    }));
    ProviderContainer container(overrides);
    auto keep = container.listen(compatibilityProvider, [](const auto&, const auto&) {});
    const CompatibilityState first = runTask(container.future(compatibilityProvider));
    EXPECT_EQ(first.verdict, V::playerUpdateRecommended);
    EXPECT_FALSE(first.dismissed);
    runTask(container.notifier(compatibilityProvider)->dismiss());
    EXPECT_TRUE(container.read(compatibilityProvider).value().dismissed);
    EXPECT_EQ(box->get<bool>(QStringLiteral("playerUpdateRecommended:1.2.0:0.16.2")), true);
    runTask(container.notifier(compatibilityProvider)->refresh());
    EXPECT_TRUE(container.read(compatibilityProvider).value().dismissed);  // remembered for these versions
    EXPECT_EQ(client->fetches, 2);
    client->info->version = q("0.16.3");  // another server version: shown again
    runTask(container.notifier(compatibilityProvider)->refresh());
    EXPECT_FALSE(container.read(compatibilityProvider).value().dismissed);
}

}  // namespace
}  // namespace tavro
