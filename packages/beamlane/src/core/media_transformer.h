#pragma once

// How a session turns its media into the URL it hands the receiver.
#include "packages/beamlane/src/core/cast_media.h"

#include <QString>

namespace beamlane {

class MediaProxy;

struct TransformedMedia {
    QString url;
    CastMediaType type = CastMediaType::mp4;
    bool operator==(const TransformedMedia&) const = default;
};

class MediaTransformer {
public:
    virtual ~MediaTransformer() = default;
    virtual TransformedMedia transform(const CastMedia& media, MediaProxy& proxy) const = 0;
};

// Registers the media on the stream route; a transport stream is wrapped in
// a one-segment HLS playlist when `wrapMpegTs` is set.
class DefaultMediaTransformer : public MediaTransformer {
public:
    explicit DefaultMediaTransformer(bool wrapMpegTs = false) : wrapMpegTs_(wrapMpegTs) {}
    TransformedMedia transform(const CastMedia& media, MediaProxy& proxy) const override;

private:
    bool wrapMpegTs_;
};

class TsHlsMediaTransformer : public DefaultMediaTransformer {
public:
    TsHlsMediaTransformer() : DefaultMediaTransformer(true) {}
};

}  // namespace beamlane
