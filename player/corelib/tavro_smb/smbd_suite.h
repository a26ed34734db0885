#pragma once

// Base of the test suites that share one private smbd: the suite makes the
// server in SetUpTestSuite (through `start_server`), every test gets a fresh
// client, and tests skip with the reason when smbd cannot start here.
#include "player/corelib/tavro_smb/client.h"
#include "player/corelib/tavro_smb/runtime.h"
#include "tests/support/missing_tool.h"
#include "tests/support/smbd_server.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavro_p2p::smb {

class SmbdSuite : public ::testing::Test {
protected:
    static void start_server(tavro::test::SmbdServer::Options options) {
        server_ = std::make_unique<tavro::test::SmbdServer>(std::move(options));
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (!server_ || !server_->running())
            TAVRO_SKIP_MISSING_TOOL() << "smbd cannot start here: " << (server_ ? server_->error() : "not started");
        client_ = SmbClient::create(Runtime::instance().io(), Runtime::instance().blocking());
    }

    SmbTarget target(const std::string& share = "Media") const { return {"127.0.0.1", server_->port(), share}; }
    SmbCredentials credentials() const { return {server_->user(), server_->password(), std::nullopt}; }

    static inline std::unique_ptr<tavro::test::SmbdServer> server_;
    std::shared_ptr<SmbClient> client_;
};

}  // namespace tavro_p2p::smb
