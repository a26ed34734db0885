/*
 * Collects the URLs that QDesktopServices is asked to open for the given schemes, until
 * destruction unsets the handlers.
 */
#include "tests/support/opened_urls.h"

#include <QDesktopServices>

namespace tavro::test {

OpenedUrls::OpenedUrls(QStringList schemes) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedUrls::~OpenedUrls() {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

void OpenedUrls::open(const QUrl& url) { urls << url; }

}  // namespace tavro::test
