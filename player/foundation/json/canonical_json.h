#pragma once

#include "player/foundation/json/json.h"

#include <QStringView>

#include <string>
#include <string_view>

namespace tavro {

// The canonical text of a JSON value: no whitespace; object members ordered
// by their keys compared as UTF-16 code units (so the same data always gives
// the same text, whatever order it was built in); lists keep their order;
// strings in double quotes with only the quote, the backslash and control
// characters escaped (\b \t \n \f \r, others as \u00xx); integers in decimal;
// floats in their shortest round-trip form with ".0" when integral and an
// exponent ("1e+21", "1e-7") outside 1e-6 <= |x| < 1e21. Throws
// std::invalid_argument for NaN and infinities.
std::string canonicalJson(const Json& value);

// Appends `utf8` to `out` as a JSON string, escaped as in canonical text
// (which is also how dumpJson escapes). Throws std::invalid_argument when the
// text is not valid UTF-8.
void appendJsonString(std::string& out, std::string_view utf8);
// The same for a text of UTF-16 units, as its UTF-8 form would be appended
// (a lone surrogate becomes what QString::toUtf8 makes of it); ASCII text is
// appended without an intermediate copy.
void appendJsonString(std::string& out, QStringView text);

// Orders two UTF-8 texts by their UTF-16 code units: negative, zero or
// positive like strcmp.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace tavro
