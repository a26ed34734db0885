#pragma once

// SSDP texts: the M-SEARCH request and the answers renderers send back.
#include <QString>

#include <optional>

namespace beamlane {

struct SsdpResponse {
    std::optional<QString> location;
    std::optional<QString> usn;
};

namespace SsdpMessage {

inline constexpr const char* kMulticastAddress = "239.255.255.250";
inline constexpr quint16 kPort = 1900;
inline constexpr const char* kMediaRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";

// The M-SEARCH request for `searchTarget`, every line ended by CR LF.
QString mSearch(const QString& searchTarget);
// LOCATION and USN of one datagram; header names in any case.
SsdpResponse parseResponse(const QString& datagram);
// "uuid:abc" for "uuid:abc::urn:...": the USN up to its first "::".
std::optional<QString> extractUuid(const std::optional<QString>& usn);

}  // namespace SsdpMessage

}  // namespace beamlane
