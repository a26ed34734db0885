#pragma once

// Conversions between the bridge's SMB records and the SMB client's, and the
// process-wide client and stream server behind the SMB operations.
#include "player/corelib/tavro_player_p2p/bridge_runtime.h"
#include "player/corelib/tavro_player_p2p/generated/bridge_types.h"
#include "player/corelib/tavro_smb/client.h"
#include "player/corelib/tavro_smb/stream.h"

#include <memory>
#include <vector>

namespace tavro_p2p::bridge::smb_imp {

tavro_p2p::smb::SmbTarget to_target(const BridgeSmbTarget& target);
tavro_p2p::smb::SmbCredentials to_credentials(const BridgeSmbCredentials& credentials);
// Copies every field; the size is clamped to 2^63 - 1.
BridgeSmbEntry to_bridge(const tavro_p2p::smb::SmbEntry& entry);
SmbFailure to_failure(const tavro_p2p::smb::SmbError& error);

// Created on first use, kept for the process.
std::shared_ptr<tavro_p2p::smb::SmbClient> client();
// The stream server when one has started, else null.
std::shared_ptr<tavro_p2p::smb::StreamServer> server();

}  // namespace tavro_p2p::bridge::smb_imp
