/*
 * Checks the download-job parsers on literal JSON, without a server. Good answers are compared as
 * structs and then through toJson and snapshot. Missing answers run through a table that pairs a
 * parser with the message and status it must throw, and wrong member types must raise
 * JsonFormatError instead.
 */
#include "player/core/downloads/download_job_messages.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(DownloadJobMessages, JobStatusAnswers) {
    // The upper-case status and the null error are both accepted: they read as ready and as no
    // error.
    const DownloadJobStatus s = parseDownloadJobStatus(
        parse(R"({"downloadJobStatus": {"jobId": "j1", "status": "READY", "progress": 1, "error": null}})"));
    EXPECT_EQ(s, (DownloadJobStatus{QStringLiteral("j1"), DownloadJobStatusType::ready, 1.0, std::nullopt,
                                    std::nullopt}));
    // Whole objects are compared, so this also proves that an unset size and error leave no key
    // behind.
    EXPECT_EQ(s.toJson(), parse(R"({"job_id": "j1", "status": "ready", "progress": 1.0})"));
    EXPECT_TRUE(s.snapshot().ready);

    const DownloadJobStatus p = parsePrepareDownload(
        parse(R"({"prepareDownload": {"jobId": "j2", "status": "Transcoding", "progress": 0.25, "fileSize": 77}})"));
    EXPECT_EQ(p.status, DownloadJobStatusType::transcoding);
    EXPECT_EQ(p.currentFileSize, 77);
    EXPECT_EQ(p.toJson()["current_file_size"], 77);

    // "queued" and the empty text match no name and fall back to pending; "Failed" matches despite
    // its capital.
    for (const char* text : {"queued", "", "Failed"}) {
        EXPECT_EQ(downloadJobStatusTypeFromString(QString::fromUtf8(text)),
                  QByteArray(text) == "Failed" ? DownloadJobStatusType::failed : DownloadJobStatusType::pending)
            << text;
    }
}

TEST(DownloadJobMessages, MissingAnswersAndWrongTypes) {
    struct Row {
        const char* data;
        // The lambdas drop the parsed result, so parsers with different return types fit one
        // column.
        std::function<void(const Json&)> parser;
        const char* message;
        int status;
    };
    // The rows cover a null root, an absent root, a false success, a missing success and a missing
    // options list.
    const Row rows[] = {
        {R"({"downloadJobStatus": null})", [](const Json& d) { parseDownloadJobStatus(d); }, "Job not found", 404},
        {R"({})", [](const Json& d) { parsePrepareDownload(d); }, "Failed to prepare download", 500},
        {R"({"cancelDownloadJob": {"success": false}})", [](const Json& d) { parseCancelDownloadJob(d); },
         "Failed to cancel job", 500},
        {R"({"cancelDownloadJob": {}})", [](const Json& d) { parseCancelDownloadJob(d); }, "Failed to cancel job",
         500},
        {R"({"other": []})", [](const Json& d) { parseDownloadOptions(d); }, "No options returned", 400},
    };
    for (const Row& row : rows) {
        try {
            row.parser(parse(row.data));
            // Reached only when the parser returned; an exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << row.data << " was accepted";
        } catch (const DownloadServiceException& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(row.message)) << row.data;
            EXPECT_EQ(e.statusCode(), row.status) << row.data;
        }
    }
    EXPECT_EQ(DownloadServiceException(QStringLiteral("Job not found"), 404).text(),
              QStringLiteral("DownloadServiceException: Job not found (status: 404)"));
    EXPECT_TRUE(parseCancelDownloadJob(parse(R"({"cancelDownloadJob": {"success": true}})")));

    // Wrong member types are format errors, not missing answers.
    EXPECT_THROW(parseDownloadJobStatus(parse(
                     R"({"downloadJobStatus": {"jobId": "j", "status": "ready", "progress": 1, "fileSize": 1.5}})")),
                 JsonFormatError);
    // A number is not converted to text for jobId.
    EXPECT_THROW(parseDownloadJobStatus(parse(R"({"downloadJobStatus": {"jobId": 3, "status": "ready", "progress": 1}})")),
                 JsonFormatError);
}

TEST(DownloadJobMessages, Options) {
    // No options is a valid answer, unlike the absent list above, which throws with 400.
    EXPECT_TRUE(parseDownloadOptions(parse(R"({"downloadOptions": []})")).options.empty());
    const auto response = parseDownloadOptions(parse(R"({"downloadOptions": [
        {"resolution": "720p", "label": "720p", "estimatedSize": 1000, "transcodeStatus": "ready",
         "transcodeProgress": 1, "actualSize": 900},
        {"resolution": "original", "label": "Original", "estimatedSize": 5}]})"));
    // Asserted, because the next lines index both entries.
    ASSERT_EQ(response.options.size(), 2u);
    EXPECT_EQ(response.options[0].transcodeProgress, 1.0);
    EXPECT_EQ(response.options[0].actualSize, 900);
    // The second entry has only the required members, so its optional ones stay unset.
    EXPECT_EQ(response.options[1].transcodeStatus, std::nullopt);
    EXPECT_EQ(response.toJson()["options"].size(), 2u);
}

}  // namespace
