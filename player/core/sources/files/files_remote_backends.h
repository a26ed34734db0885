#pragma once

// The backends of configured S3, WebDAV and SMB sources: lazy wrappers that
// read the account's credentials from the source secrets on first use. An
// SMB source promotes the address that answered in the registry.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/core/sources/files/files_account.h"
#include "player/domain/source_account_record.h"
#include "player/foundation/state/provider.h"

#include <memory>
#include <vector>

namespace tavro {

// None for an account of the local folders (or without a connection).
std::shared_ptr<FileSystemBackend> remoteFilesBackend(Ref ref, const Source& source);

// Puts the address that answered first in the account's stored addresses,
// followed by the stored ones and the learnt ones (at most 6). Does nothing
// when the account is gone.
QCoro::Task<void> promoteSmbAddressIn(ProviderContainer& container, QString accountId, SmbTarget reached,
                                      std::vector<SmbTarget> learnt);

}  // namespace tavro
