#pragma once

// A file source's scan controller and probe queue whose states a test sets
// itself, for the screens that show them:
//
//   ProviderContainer container({filesScanProvider.overrideWith(settableFilesScan),
//                                filesProbeQueueProvider.overrideWith(settableProbeQueue)});
//   std::static_pointer_cast<test::SettableFilesScan>(container.notifier(filesScanProvider(id)))->set(running);
#include "player/core/sources/files/files_scan_controller.h"
#include "player/core/sources/files/media_info/files_probe_queue.h"

#include <memory>

namespace tavro::test {

class SettableFilesScan : public FilesScanController {
public:
    using FilesScanController::FilesScanController;
    void set(ScanState state) { setState(std::move(state)); }
};

class SettableProbeQueue : public FilesProbeQueue {
public:
    using FilesProbeQueue::FilesProbeQueue;
    void set(ProbeProgress progress) { setState(progress); }
};

inline std::shared_ptr<FilesScanController> settableFilesScan(const SourceId& id) {
    return std::make_shared<SettableFilesScan>(id);
}
inline std::shared_ptr<FilesProbeQueue> settableProbeQueue(const SourceId& id) {
    return std::make_shared<SettableProbeQueue>(id);
}

}  // namespace tavro::test
