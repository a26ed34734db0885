#pragma once

// Reads the QR codes in a picture with the system's zbar library, opened at
// run time (only its shared library is installed here, no headers). None when
// the library is missing; the tests that need it skip then.
#include <QImage>
#include <QStringList>

#include <optional>

namespace tavro::test {

std::optional<QStringList> readQrCodes(const QImage& image);

}  // namespace tavro::test
