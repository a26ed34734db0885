#pragma once

// A renderer's device description: read from its XML, or rebuilt from the
// metadata of a discovered device.
#include "packages/beamlane/src/core/cast_device.h"

#include <QString>

#include <optional>

namespace beamlane {

// The text of the first "<name>text</name>" (no attributes, name matched
// case-sensitively), trimmed and not unescaped. The DLNA readers use
// expressions, not an XML parser: renderers' documents are often not XML.
std::optional<QString> xmlElementText(const QString& xml, const QString& name);

struct DlnaDeviceDescription {
    QString friendlyName = QStringLiteral("Unknown");
    std::optional<QString> manufacturer;
    std::optional<QString> modelName;
    QString udn;
    std::optional<QString> avTransportControlUrl;
    std::optional<QString> renderingControlUrl;
    std::optional<QString> connectionManagerControlUrl;
    std::optional<QString> renderingControlScpdUrl;
    QString location;

    // Never fails on missing elements. Relative URLs resolve against URLBase,
    // else the location.
    static DlnaDeviceDescription parse(const QString& xml, const QString& location);

    // Forgets every control and SCPD URL whose host is not the location's:
    // a renderer controls itself, never another host.
    void dropUrlsOffHost();

    // Throws std::invalid_argument when the location's host is not an IP
    // address literal.
    CastDevice toCastDevice() const;

    // The first "<name>text</name>" (no attributes, case-sensitive), trimmed
    // and unescaped.
    static std::optional<QString> extractElement(const QString& xml, const QString& name);
    // One pass over the five named entities and numeric references; anything
    // else stays as written.
    static QString unescapeXml(const QString& value);
};

}  // namespace beamlane
