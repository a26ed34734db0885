#pragma once

// Desktop notices for downloads: one when a download finishes, one when it
// fails, each naming the item; a later notice of the same item takes the
// place of the earlier one. They go to the desktop's notification server
// (org.freedesktop.Notifications on the session bus). Without a server a log
// line says so and nothing else happens.
//
//   connect(service, &DownloadService::progress, [](const DownloadTask& t) {
//       DownloadNotificationService::instance().taskChanged(t); });
#include "player/core/downloads/download_records.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <deque>
#include <memory>

namespace tavro {

class DownloadNotificationService {
public:
    DownloadNotificationService();
    ~DownloadNotificationService();
    DownloadNotificationService(const DownloadNotificationService&) = delete;
    DownloadNotificationService& operator=(const DownloadNotificationService&) = delete;

    // The application's notices.
    static DownloadNotificationService& instance();

    // A task as the download service published it. A change of its status to
    // completed or failed posts a notice; the same status again does not.
    void taskChanged(const DownloadTask& task);
    // Forgets the tasks seen and drops the notices not yet posted.
    void stop();

    struct Notice {
        QString summary;
        QString body;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    // The notice of a finished or failed task, in the current language: the
    // item's title (an episode's with its show and number), and a failure's
    // reason on a second line.
    static Notice noticeFor(const DownloadTask& task);

private:
    struct Pending {
        DownloadTask task;
        bool failed = false;
    };
    QCoro::Task<void> drain();

    QHash<QString, QString> statuses_;
    // The server's id of each task's last notice, which the next one replaces.
    QHash<QString, quint32> shown_;
    std::deque<Pending> queue_;
    bool draining_ = false;
    bool serverMissing_ = false;
    // Whether the server was asked for its capabilities, and whether it reads
    // a notice's body as markup (then the body's texts are escaped: a title
    // is never markup).
    bool capabilitiesKnown_ = false;
    bool bodyMarkup_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
