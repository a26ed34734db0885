/*
 * Each test gets a fresh server, proxy and provider container. SetUp starts the server and builds
 * the container with the kit and the proxy put in place of the registered ones. A test then saves
 * credentials to get a source id, and reads the live source for that id from the same container.
 */
#pragma once

// A signed-in own server for source tests: the fake own server on 127.0.0.1,
// the registry in memory, the kit that builds client and source, and a proxy
// that records what it is asked to hold.
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/core/sources/tavro/tavro_server_source.h"

#include "player/core/sources/sources_test_support.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro::test {

class RecordingProxy : public MediaProxy {
public:
    std::vector<QString> started;
    int releases = 0;
    QCoro::Task<void> start(ProxyOwner, QString target, QString peer, std::optional<QString> token) override {
        // Joined by single spaces, so a missing token leaves a trailing space.
        started.push_back(target + u' ' + peer + u' ' + token.value_or(QString()));
        co_return;
    }
    QCoro::Task<void> release(ProxyOwner) override {
        ++releases;
        co_return;
    }
    QString targetBaseUrl(const QString& target) const override {
        return QStringLiteral("http://127.0.0.1:9/t/") + target;
    }
};

class OwnServerSource : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test meets the null
        // container.
        ASSERT_TRUE(server.start());
        server.instanceId(QStringLiteral("home1"));
        auto overrides = env.overrides();
        overrides.push_back(tavroKitProvider.overrideWithValue(makeTavroKit()));
        // The fixture and the container share one proxy, which lets a test read what its source
        // asked for.
        overrides.push_back(mediaProxyProvider.overrideWithValue(std::static_pointer_cast<MediaProxy>(proxy)));
        container = std::make_unique<ProviderContainer>(overrides);
    }
    TavroCredentials signIn() const {
        TavroCredentials c;
        c.accessToken = QStringLiteral("access-1");
        c.serverUrl = server.origin();
        c.username = QStringLiteral("bo");
        return c;
    }
    std::shared_ptr<TavroServerSource> sourceOf(const SourceId& id) {
        auto source = std::dynamic_pointer_cast<TavroServerSource>(container->read(mediaSourceProvider(id)));
        // Does not stop the test: a failed cast returns null, so callers assert before they use
        // the source.
        EXPECT_TRUE(source);
        return source;
    }
    SourceId saved() {
        TavroCredentials credentials = signIn();
        return runTask(saveTavroServer(*container, credentials));
    }

    InMemorySources env;
    FakeTavroServer server{QStringLiteral("access-1")};
    std::shared_ptr<RecordingProxy> proxy = std::make_shared<RecordingProxy>();
    // Declared last and so destroyed first, while the server and the proxy it uses still exist.
    std::unique_ptr<ProviderContainer> container;
};

}  // namespace tavro::test
