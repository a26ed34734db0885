// The pair-device sheet in the real application, in each of its states
// (offered code and QR code, QR code alone, starting, failed, entering a
// code, pairing, pairing failed), as a dialog from 600 wide and as a bottom
// sheet below. The pictures are kept under <build>/pairing-captures/.
#include "tests/support/qr_reader.h"
#include "tests/support/ui_capture_checks.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString text(const char* value) { return QString::fromUtf8(value); }

// Puts state and width in the route's query: "offer" and 600 open
// "/debug/pairing?pairState=offer&windowWidth=600". The picture's name is built from the same
// pair, so two shots of one state at one width share a file name.
test::Capture sheetShot(const char* state, int windowWidth) {
    test::CaptureOptions options;
    options.location = text("/debug/pairing?pairState=%1&windowWidth=%2").arg(text(state)).arg(windowWidth);
    // The "/debug/pairing" route is a debug route, so the capture has to ask for those.
    options.debugRoutes = true;
    // TAVRO_BINARY_DIR must be set: an unset variable reads as an empty string, and the folder
    // would then be "/pairing-captures".
    const QString folder = qEnvironmentVariable("TAVRO_BINARY_DIR") + text("/pairing-captures");
    QDir().mkpath(folder);
    options.keepAs = folder + text("/pair-%1-%2.png").arg(text(state)).arg(windowWidth);
    return test::captureScreen(options);
}

using test::expectDrawn;
using test::namedText;

TEST(PairDeviceSheetUi, TheOfferAsDialogAndAsSheet) {
    // The two sides of the breakpoint: 600 is the narrowest dialog, 599 the widest bottom sheet.
    for (const int width : {600, 599}) {
        const auto shot = sheetShot("offer", width);
        TAVRO_REQUIRE_CAPTURE(shot);
        expectDrawn(shot, "pair-sheet-title", text("Sync another Tavro Player"));
        expectDrawn(shot, "pair-sheet-steps",
                    text("Open Tavro Player on your other device, go to Servers & devices, and choose Enter code "
                         "from other device."));
        expectDrawn(shot, "pair-offer-instructions", text("Enter this code on your other device, or scan the QR code:"));
        // The showcase's service offers "K7M2QX"; the sheet draws it in two groups of three, while
        // the QR payload below keeps it without the dash.
        expectDrawn(shot, "pair-active-code", text("K7M-2QX"));
        expectDrawn(shot, "pair-cancel-offer-button", text("\u2715  Cancel"));
        const auto qr = test::readQrCodes(shot.image);
        // With no reading to look at, the QR checks are passed over and the text checks above
        // still count.
        if (qr) {
            // This has to stop the test, since front() below must not be called on an empty list.
            ASSERT_EQ(qr->size(), 1) << "width " << width;
            EXPECT_TRUE(qr->front().contains(text(R"("claim_code":"K7M2QX")"))) << qr->front().toStdString();
            // Checks that "node_addr" is the first key, so the picture holds the service's JSON as
            // written.
            EXPECT_TRUE(qr->front().startsWith(text(R"({"node_addr":)")));
        }
    }
}

TEST(PairDeviceSheetUi, EveryOtherState) {
    // One row per state. Every text in `drawn` must appear under its object name; no name in
    // `absent` may have a text at all. Rows with an empty `drawn`, such as "starting", check the
    // title and the absences only.
    struct Case {
        const char* state;
        std::vector<std::pair<const char*, const char*>> drawn;  // objectName, text
        std::vector<const char*> absent;                         // objectNames
    };
    const std::vector<Case> cases{
        {"qr-only",
         {{"pair-offer-instructions",
           "The pairing code is unavailable right now. Scan this QR code on your other device:"}},
         {"pair-active-code", "pair-failure-banner"}},
        {"starting", {}, {"pair-show-code-button", "pair-active-code", "pair-failure-banner"}},
        {"offer-failed",
         {{"pair-show-code-button", "Show pairing code"}},
         {"pair-active-code"}},
        {"enter",
         {{"pair-sheet-steps", "On your other device, open Servers & devices and choose Show code on this device. "
                               "Then enter that code here."},
          {"pair-submit-code-button", "Sync"}},
         {"pair-failure-banner", "pair-scan-qr-button", "pair-show-code-button"}},
        {"pairing", {}, {"pair-failure-banner"}},
        {"pairing-failed", {{"pair-submit-code-button", "Sync"}}, {}},
        // Strangers' wrong codes took the offer back: the banner says why and
        // a new code is one press away.
        {"wrong-codes",
         {{"pair-show-code-button", "Show pairing code"}},
         {"pair-active-code", "pair-offer-progress"}},
        // Without a relay service: no code to show, none to enter, in words.
        {"no-relay",
         {{"pair-offer-instructions",
           "This build has no relay service, so there is no code to type. Scan this QR code on your other device:"}},
         {"pair-active-code", "pair-failure-banner"}},
        {"enter-no-relay",
         {{"pair-no-relay-notice",
           "This build has no relay service, so pairing codes can't be used. Choose Show code on this device here "
           "instead, and scan its QR code with your other device."}},
         {"pair-failure-banner"}},
    };
    for (const Case& c : cases) {
        // Adds the state to each failure message, as the same checks run for every row.
        SCOPED_TRACE(c.state);
        const auto shot = sheetShot(c.state, 600);
        TAVRO_REQUIRE_CAPTURE(shot);
        expectDrawn(shot, "pair-sheet-title", text("Sync another Tavro Player"));
        for (const auto& [name, expected] : c.drawn) expectDrawn(shot, name, text(expected));
        for (const char* name : c.absent) EXPECT_EQ(namedText(shot, name), nullptr) << name;
    }
    // The failures' banners, as dialog and as sheet.
    const auto failed = sheetShot("offer-failed", 600);
    // The loop's shots are gone by now, so the failure states are captured again. Here the banner
    // is found by its words anywhere in the picture, not by an object name.
    TAVRO_REQUIRE_CAPTURE(failed);
    EXPECT_TRUE(failed.shows(text("Couldn't start pairing. Check your connection and try again.")));
    // The loop took this state at 600; 599 shows its banner in the bottom sheet.
    const auto strangers = sheetShot("wrong-codes", 599);
    TAVRO_REQUIRE_CAPTURE(strangers);
    EXPECT_TRUE(strangers.shows(text("This code was turned off because devices at several addresses entered wrong "
                                     "codes for it. Show a new code to try again.")));
    // The loop asks only for the "Sync" button in this state, so the failure's own words are
    // checked here.
    const auto rejected = sheetShot("pairing-failed", 599);
    TAVRO_REQUIRE_CAPTURE(rejected);
    EXPECT_TRUE(rejected.shows(text("Pairing failed")));
}

}  // namespace
}  // namespace tavro
