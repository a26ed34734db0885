#pragma once

// The log lines of the engine's libraries (its network and TLS layers, the
// demuxers, the decoders), each for the engine instance whose work it is
// about. Those libraries log through one callback for the whole process,
// which the engine hands to one of its instances alone (the first of those
// still there), whichever instance a line is about, and to none once that
// one has gone. EngineLibraryLog takes the callback over. Every instance
// names itself in the options its network and demuxer contexts are opened
// with (an entry of their protocol blocklist that no protocol has), and a
// line whose context carries that name goes to that instance only. A line
// whose context names none (a decoder's, a scaler's) goes to the one
// instance that holds media, or, while several do, to each of them for its
// log only.
#include "player/core/player/engine/video_player.h"

#include <functional>
#include <memory>
#include <vector>

namespace tavro {

struct MpvFunctions;

struct LibraryLogLine {
    EngineLogMessage message;
    // About this instance's work. False for a line that names no instance
    // while several hold media: it may be another's, and is for the log.
    bool own = true;
};

// One instance's lines, from its creation until it is destroyed.
class LibraryLogInbox {
public:
    ~LibraryLogInbox();
    LibraryLogInbox(const LibraryLogInbox&) = delete;
    LibraryLogInbox& operator=(const LibraryLogInbox&) = delete;

    // The protocol blocklist entry that names the instance.
    QString mark() const;
    // Whether the instance holds media (opening it or open): lines that name
    // no instance go to those that do.
    void setHoldsMedia(bool holds);
    // The lines that came since the last call, oldest first.
    std::vector<LibraryLogLine> take();

private:
    friend class EngineLibraryLog;
    explicit LibraryLogInbox(int id) : id_(id) {}
    int id_;
};

class EngineLibraryLog {
public:
    // An inbox for a new instance, taking lines at `level` (the engine's
    // level names: "no", "fatal", "error", "warn", "info", "v", "debug",
    // "trace") and above. `arrived` runs on the logging thread, with lines
    // waiting: it may only schedule their reading.
    static std::unique_ptr<LibraryLogInbox> open(const QString& level, std::function<void()> arrived);
    // Takes the libraries' callback, again: starting an instance or shutting
    // one down may hand it back to the engine.
    static void takeOver(const MpvFunctions& functions);
};

}  // namespace tavro
