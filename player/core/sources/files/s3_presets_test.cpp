// Provider presets and typed endpoints.
#include "player/core/sources/files/s3_presets.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(S3Presets, EndpointsOfThePresets) {
    // The domain is a build setting, so the expected URLs are put together from it instead of
    // being spelled out.
    const QString aws = s3PresetDomain(S3Preset::aws);
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::aws, {}, QStringLiteral("  eu-west-1 ")),
              QUrl(QStringLiteral("https://s3.eu-west-1.") + aws));
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::aws, {}, {}), QUrl(QStringLiteral("https://s3.us-east-1.") + aws));
    // Only blanks at the ends are trimmed; one inside the region means it is not a host label.
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::aws, {}, QStringLiteral("eu west")), std::nullopt);
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::backblazeB2, {}, {}), std::nullopt);
    // The region would fail the label check, yet the endpoint is built: R2 uses the account id
    // alone.
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::cloudflareR2, QStringLiteral(" abc123 "), QStringLiteral("ignored region")),
              QUrl(QStringLiteral("https://abc123.") + s3PresetDomain(S3Preset::cloudflareR2)));
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::cloudflareR2, {}, {}), std::nullopt);
    EXPECT_EQ(s3PresetEndpointFor(S3Preset::other, QStringLiteral("x"), QStringLiteral("y")), std::nullopt);
    EXPECT_EQ(s3PresetDefaultRegion(S3Preset::backblazeB2), std::nullopt);
    EXPECT_EQ(s3PresetDefaultRegion(S3Preset::cloudflareR2), QStringLiteral("auto"));
}

TEST(S3Presets, TypedEndpoints) {
    EXPECT_EQ(parseS3Endpoint(QStringLiteral(" nas.lan:9000 ")), QUrl(QStringLiteral("https://nas.lan:9000")));
    EXPECT_EQ(parseS3Endpoint(QStringLiteral("http://10.0.0.2")), QUrl(QStringLiteral("http://10.0.0.2")));
    EXPECT_EQ(parseS3Endpoint(QStringLiteral("HTTPS://Host/")), QUrl(QStringLiteral("https://host")));
    // One input for each ground of refusal: empty, scheme, path, query, user info and fragment.
    for (const char* refused : {"", "ftp://host", "https://host/path", "https://host?x=1", "https://u:p@host", "https://host#f"})
        EXPECT_EQ(parseS3Endpoint(QString::fromUtf8(refused)), std::nullopt) << refused;
}

}  // namespace
}  // namespace tavro
