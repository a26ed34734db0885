#pragma once

// Partial answers an origin may give a relay, and whether the relay may pass
// them on (206) or must refuse them (502): the same for every relay that
// forwards a receiver's Range. The origin's file has 1000 bytes.
#include <QByteArray>

#include <optional>

namespace tavro::test {

struct RelayedRangeCase {
    const char* name;
    QByteArray requestRange;
    std::optional<QByteArray> contentRange;  // none: the origin sends no Content-Range
    int first;                               // the body the origin sends: bytes first..first+length-1
    int length;
    int status;                              // what the receiver gets
};

inline const RelayedRangeCase kRelayedRangeCases[] = {
    {"as asked", "bytes=100-199", "bytes 100-199/1000", 100, 100, 206},
    {"unit in capitals", "bytes=100-199", "BYTES 100-199/1000", 100, 100, 206},
    {"total unknown", "bytes=100-199", "bytes 100-199/*", 100, 100, 206},
    {"less than an open range", "bytes=100-", "bytes 100-199/1000", 100, 100, 206},
    {"suffix", "bytes=-100", "bytes 900-999/1000", 900, 100, 206},
    {"no Content-Range", "bytes=100-199", std::nullopt, 100, 100, 502},
    {"negative total", "bytes=0-99", "bytes 0-99/-5", 0, 100, 502},
    {"not numbers", "bytes=0-99", "bytes x-y/z", 0, 100, 502},
    {"no range", "bytes=0-99", "bytes */1000", 0, 100, 502},
    {"total below the range", "bytes=0-99", "bytes 0-99/50", 0, 100, 502},
    {"another range", "bytes=100-199", "bytes 0-99/1000", 0, 100, 502},
    {"past the range asked", "bytes=100-199", "bytes 100-299/1000", 100, 200, 502},
    {"another suffix", "bytes=-100", "bytes 0-99/1000", 0, 100, 502},
    {"20-digit total", "bytes=0-99", "bytes 0-99/18446744073709551615", 0, 100, 502},
    {"body not the range's length", "bytes=0-99", "bytes 0-99/1000", 0, 1000, 502},
};

}  // namespace tavro::test
