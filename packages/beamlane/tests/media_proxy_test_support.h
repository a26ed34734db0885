#pragma once

// The fixture the media proxy's tests share: a proxy started on the
// loopback address in front of a fake upstream, and a scratch directory.
#include "packages/beamlane/src/core/media_proxy.h"

#include "tests/fakes/fake_http_server.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class MediaProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(upstream.start());
        proxy.start(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(proxy.isStarted());
    }
    QString up(const QString& path) const { return upstream.url(path).toString(); }

    tavro::test::FakeHttpServer upstream;
    beamlane::MediaProxy proxy{[](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); }};
    QTemporaryDir dir;
};

}  // namespace
