#pragma once

// The body of an upstream answer as the proxy hands it on. Qt's reply reads
// the network as fast as it can, whatever its reader takes, so a receiver
// that pauses would let a whole film pile up in memory. A body that can be
// read again by byte ranges (no coding, a known length, ranges offered and a
// validator to hold the entity still) is therefore fetched in bounded
// windows, each asked for only when the receiver has taken the one before.
#include "player/foundation/http/http_client.h"
#include "player/foundation/http/http_server.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace beamlane {

class UpstreamClient;

class UpstreamBody {
public:
    static constexpr qint64 kDefaultWindow = 16 * 1024 * 1024;

    // Takes the opened answer; `requestHeaders` are sent again with every
    // window (Range, If-Range and Accept-Encoding are its own).
    UpstreamBody(std::shared_ptr<UpstreamClient> client, std::unique_ptr<tavro::HttpStream> first,
                 tavro::HttpResponderPtr receiver, tavro::HttpHeaders requestHeaders, qint64 window = kDefaultWindow);

    // The next piece, empty at the end. Throws when the upstream fails, ends
    // short, or its entity changed between windows.
    QCoro::Task<QByteArray> read();
    void cancel();
    bool windowed() const { return windowed_; }

private:
    std::shared_ptr<UpstreamClient> client_;
    std::unique_ptr<tavro::HttpStream> current_;
    tavro::HttpResponderPtr receiver_;
    tavro::HttpHeaders requestHeaders_;
    QUrl url_;
    QByteArray validator_;
    qint64 window_;
    bool windowed_ = false;
    qint64 next_ = 0;       // next byte to hand on
    qint64 last_ = -1;      // last byte of the body (inclusive)
    qint64 windowEnd_ = -1; // last byte of the window being read
};

}  // namespace beamlane
