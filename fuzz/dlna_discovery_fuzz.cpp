// SSDP answers and device descriptions from any host on the network: reading
// them never fails, a device key never contains "::", unescaping is one pass
// (what it gives back has no more "&" than it was given), and a device made
// from a description is on the description's host with only its own URLs.
#include "fuzz/fuzz_target.h"

#include "packages/beamlane/src/protocols/dlna/dlna_device.h"
#include "packages/beamlane/src/protocols/dlna/ssdp_discovery.h"

#include <QUrl>

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.4:49152/d.xml\r\nUSN: uuid:abc::urn:x\r\n\r\n",
            "<root><URLBase>http://10.0.0.4/b/</URLBase><friendlyName>A &amp;lt; &#65;&#x41;&nbsp;</friendlyName>"
            "<UDN>uuid:1</UDN><Service><serviceType>AVTransport</serviceType><controlURL>ctl</controlURL></Service>"
            "<service><serviceType>RenderingControl</serviceType><SCPDURL>/rc.xml</SCPDURL>"
            "<controlURL>http://203.0.113.1/x</controlURL></service></root>",
            "&#1114112;&#0;&X41;&amp"};
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const beamlane::SsdpResponse response = beamlane::SsdpMessage::parseResponse(QString::fromLatin1(bytes));
    if (auto key = beamlane::SsdpMessage::extractUuid(response.usn)) FUZZ_CHECK(!key->contains(QLatin1String("::")));

    const QString text = QString::fromUtf8(bytes);
    FUZZ_CHECK(beamlane::DlnaDeviceDescription::unescapeXml(text).count(QLatin1Char('&')) <= text.count(QLatin1Char('&')));
    beamlane::DlnaDeviceDescription description =
        beamlane::DlnaDeviceDescription::parse(text, QStringLiteral("http://10.0.0.4:49152/desc.xml"));
    description.dropUrlsOffHost();
    const beamlane::CastDevice device = description.toCastDevice();
    FUZZ_CHECK(device.address.toString() == QLatin1String("10.0.0.4") && device.port == 49152);
    for (auto it = device.metadata.cbegin(); it != device.metadata.cend(); ++it) {
        if (it.key().endsWith(QLatin1String("Url"))) FUZZ_CHECK(QUrl(it.value()).host().compare("10.0.0.4", Qt::CaseInsensitive) == 0);
    }
    return 0;
}
