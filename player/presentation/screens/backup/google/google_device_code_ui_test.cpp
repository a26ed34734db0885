// The Google device-code sheet in the real application, signing in at
// fake-google (its own process on 127.0.0.1): the code with its address and
// the address's QR code, and a code that expired with Try again. The
// pictures are kept under <build>/google-sign-in-captures/.
#include "tests/support/qr_reader.h"
#include "tests/support/ui_capture_checks.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString text(const char* value) { return QString::fromUtf8(value); }

// fake-google with its device codes answering as told.
class FakeGoogleProcess {
public:
    // Each command waits for its "done " reply before the next is sent. A failure leaves origin_
    // empty, which the tests assert on, since a constructor cannot use ASSERT itself.
    explicit FakeGoogleProcess(const QByteArrayList& commands) {
        process_.start(qEnvironmentVariable("TAVRO_BINARY_DIR") + text("/bin/fake-google"), {});
        if (!readLine().startsWith("listening on ")) return;
        // "listening on " is 13 characters long, so the rest of the line, without its line end, is
        // the origin.
        origin_ = QString::fromUtf8(line_.mid(13).trimmed());
        for (const QByteArray& command : commands) {
            process_.write(command + '\n');
            if (!readLine().startsWith("done ")) origin_.clear();
        }
    }
    ~FakeGoogleProcess() {
        // Waiting after the kill reaps the process before its QProcess is destroyed.
        process_.kill();
        process_.waitForFinished();
    }
    QString origin() const { return origin_; }

private:
    const QByteArray& readLine() {
        line_.clear();
        // Each wait for more output lasts at most 10 seconds. A timeout or an early exit ends the
        // loop, and an empty line then fails the callers' prefix checks.
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        line_ = process_.readLine();
        return line_;
    }
    QProcess process_;
    QByteArray line_;
    QString origin_;
};

test::Capture sheetShot(const QString& origin, const char* until, const char* keepAs) {
    test::CaptureOptions options;
    // The origin is a query value, so its colon and slashes are encoded. Both arguments go into
    // one arg() call because a second call would take the "%3" of an encoded "%3A" for a place
    // marker.
    options.location = text("/debug/google-device-code?until=%1&google=%2")
                           .arg(text(until), QString::fromLatin1(QUrl::toPercentEncoding(origin)));
    options.debugRoutes = true;
    const QString folder = qEnvironmentVariable("TAVRO_BINARY_DIR") + text("/google-sign-in-captures");
    QDir().mkpath(folder);
    options.keepAs = folder + u'/' + text(keepAs);
    return test::captureScreen(options);
}

using test::expectDrawn;
using test::namedText;

TEST(GoogleDeviceCodeUi, TheCodeItsAddressAndItsQrCode) {
    // The pending answer keeps the sign-in open, so the code is still on the sheet when the
    // picture is taken.
    FakeGoogleProcess google({"device-answers authorization_pending", "device-interval 30"});
    ASSERT_FALSE(google.origin().isEmpty()) << "fake-google did not start";
    const auto shot = sheetShot(google.origin(), "code", "device-code.png");
    TAVRO_REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "google-device-code-title", text("Sign in to Google"));
    const QString url = google.origin() + text("/device");
    expectDrawn(shot, "google-device-code-body", text("On your phone, open %1 and enter this code:").arg(url));
    expectDrawn(shot, "google-device-code", text("WXYZ-1234"));
    expectDrawn(shot, "google-device-code-cancel", text("Cancel"));
    // A null result means that the screen has no such text: neither retry nor the expiry message
    // may appear beside a valid code.
    EXPECT_EQ(namedText(shot, "google-device-code-retry"), nullptr);
    EXPECT_EQ(namedText(shot, "google-device-code-expired"), nullptr);
    // Checked only when the reader returns a value; the picture must then hold exactly one QR
    // code, with the same address as the text.
    if (const auto read = test::readQrCodes(shot.image)) EXPECT_EQ(*read, QStringList{url});
}

TEST(GoogleDeviceCodeUi, AnExpiredCodeOffersTryAgain) {
    // The expired_token answer takes the sheet from its code to the expired state, where Try again
    // appears.
    FakeGoogleProcess google({"device-answers expired_token", "device-interval 0"});
    ASSERT_FALSE(google.origin().isEmpty()) << "fake-google did not start";
    const auto shot = sheetShot(google.origin(), "expired", "device-code-expired.png");
    TAVRO_REQUIRE_CAPTURE(shot);
    expectDrawn(shot, "google-device-code-expired", text("The code expired. Try again."));
    expectDrawn(shot, "google-device-code-retry", text("Try again"));
    expectDrawn(shot, "google-device-code-cancel", text("Cancel"));
    EXPECT_EQ(namedText(shot, "google-device-code"), nullptr) << "an expired code is not shown";
}

}  // namespace
}  // namespace tavro
