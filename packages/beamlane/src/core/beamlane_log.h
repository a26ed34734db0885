#pragma once

// The casting package's debug lines: category "beamlane", off unless
// QT_LOGGING_RULES turns it on ("beamlane.debug=true"). Lines pass the
// application's log sink, which redacts them like every other line; URLs are
// written through summarizeUrl or tavro::redactedUrl, never whole.
#include <QLoggingCategory>

namespace beamlane {

Q_DECLARE_LOGGING_CATEGORY(beamlaneLog)

}  // namespace beamlane

#define BEAMLANE_DEBUG() qCDebug(::beamlane::beamlaneLog).noquote()
// What a hostile or broken upstream made the proxy refuse or cut short.
#define BEAMLANE_WARN() qCWarning(::beamlane::beamlaneLog).noquote()
