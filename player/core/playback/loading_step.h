#pragma once

namespace tavro {

enum class LoadingStepKind { startingStream, preparingStream, startingTranscode, connectingP2p, checkingCompatibility };

// One step of opening a stream: the percentage for preparingStream, the attempt
// and its limit for startingTranscode.
struct LoadingStep {
    LoadingStepKind kind = LoadingStepKind::startingStream;
    int percent = 0;
    int attempt = 0;
    int limit = 0;
    friend bool operator==(const LoadingStep&, const LoadingStep&) = default;
};

}  // namespace tavro
