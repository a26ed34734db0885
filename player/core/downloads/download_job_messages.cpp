/*
 * Turns the `data` object of each download-job answer into a typed value, or throws. The prepare,
 * status and cancel parsers fetch their root member through one helper, and the first two share
 * one reader for the job's fields. A missing answer becomes a DownloadServiceException with a
 * message and status chosen here, while the json helpers reject members of the wrong type. A
 * parsed job then goes on as JSON or as a snapshot for the download runner.
 */
#include "player/core/downloads/download_job_messages.h"

namespace tavro {

namespace {

// The root member: a map, or none when absent or null.
const Json* rootObject(const Json& data, const char* key) {
    const Json* root = json::optionalMember(json::requireObject(data, "data"), key);
    // A root that is present but no object, such as a list, is a format error and not a missing
    // answer.
    if (root) json::requireObject(*root, key);
    return root;
}

DownloadJobStatus jobStatusOf(const Json& o) {
    DownloadJobStatus s;
    s.jobId = json::requireText(o, "jobId");
    s.status = downloadJobStatusTypeFromString(json::requireText(o, "status"));
    s.progress = json::numberValue(json::requireMember(o, "progress"), "progress");
    s.error = json::optionalText(o, "error");
    // The server's key is "fileSize", while toJson writes "current_file_size"; the two forms are
    // not interchangeable.
    s.currentFileSize = json::optionalInt(o, "fileSize");
    return s;
}

}  // namespace

DownloadJobStatusType downloadJobStatusTypeFromString(const QString& text) {
    const QString lower = text.toLower();
    // A new enumerator must be added to this list too, or its text reads as pending.
    for (auto type : {DownloadJobStatusType::pending, DownloadJobStatusType::transcoding,
                      DownloadJobStatusType::ready, DownloadJobStatusType::failed}) {
        if (lower == toName(type)) return type;
    }
    return DownloadJobStatusType::pending;
}

Json DownloadJobStatus::toJson() const {
    Json j = Json::object();
    j["job_id"] = json::utf8(jobId);
    j["status"] = json::utf8(toName(status));
    j["progress"] = progress;
    if (currentFileSize) j["current_file_size"] = *currentFileSize;
    if (error) j["error"] = json::utf8(*error);
    return j;
}

// Of the status only "ready or not" survives: a failed job and a transcoding one both give false,
// and the error text is passed on if there was one.
JobSnapshot DownloadJobStatus::snapshot() const {
    return JobSnapshot{jobId, status == DownloadJobStatusType::ready, progress, currentFileSize, error};
}

Json DownloadOptionsResponse::toJson() const {
    Json list = Json::array();
    for (const DownloadOption& option : options) list.push_back(option.toJson());
    return Json{{"options", list}};
}

// The base is initialised first, so what() is built from the message before the message is moved
// into its member.
DownloadServiceException::DownloadServiceException(QString message, int statusCode)
    : std::runtime_error(
          QStringLiteral("DownloadServiceException: %1 (status: %2)").arg(message).arg(statusCode).toStdString()),
      message_(std::move(message)),
      statusCode_(statusCode) {}

DownloadJobStatus parsePrepareDownload(const Json& data) {
    const Json* root = rootObject(data, "prepareDownload");
    if (!root) throw DownloadServiceException(QStringLiteral("Failed to prepare download"), 500);
    return jobStatusOf(*root);
}

DownloadJobStatus parseDownloadJobStatus(const Json& data) {
    const Json* root = rootObject(data, "downloadJobStatus");
    if (!root) throw DownloadServiceException(QStringLiteral("Job not found"), 404);
    return jobStatusOf(*root);
}

bool parseCancelDownloadJob(const Json& data) {
    const Json* root = rootObject(data, "cancelDownloadJob");
    const Json* success = root ? json::optionalMember(*root, "success") : nullptr;
    // Missing, null, false and non-boolean values all end here; the parser returns true or throws.
    if (!success || !success->is_boolean() || !success->get<bool>())
        throw DownloadServiceException(QStringLiteral("Failed to cancel job"), 500);
    return true;
}

DownloadOptionsResponse parseDownloadOptions(const Json& data) {
    const Json* list = json::optionalMember(json::requireObject(data, "data"), "downloadOptions");
    // An empty list passes and gives an empty response.
    if (!list) throw DownloadServiceException(QStringLiteral("No options returned"), 400);
    if (!list->is_array()) throw JsonFormatError("downloadOptions: expected a list");
    DownloadOptionsResponse response;
    for (const Json& element : *list) {
        const Json& o = json::requireObject(element, "downloadOptions[]");
        DownloadOption option;
        option.resolution = json::requireText(o, "resolution");
        option.label = json::requireText(o, "label");
        option.estimatedSize = json::requireInt(o, "estimatedSize");
        option.transcodeStatus = json::optionalText(o, "transcodeStatus");
        option.transcodeProgress = json::optionalNumber(o, "transcodeProgress");
        option.actualSize = json::optionalInt(o, "actualSize");
        response.options.push_back(std::move(option));
    }
    return response;
}

}  // namespace tavro
