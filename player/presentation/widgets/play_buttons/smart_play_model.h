#pragma once

// The smart play button's state for its view: the file picked for this
// device (none until the first detection answers), its label, whether there
// are other files to offer, and the version picker.
#include "player/domain/media_track.h"
#include "player/presentation/widgets/play_buttons/play_controls.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <optional>
#include <vector>

namespace tavro {

class SmartPlayModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(QString bestLabel READ bestLabel NOTIFY changed)
    Q_PROPERTY(bool hasVersions READ hasVersions NOTIFY changed)

public:
    using Play = std::function<void(const MediaFile&)>;

    // `picker` is pickBestFile of the playback core; `play` runs a file.
    SmartPlayModel(BestFileDetector::Picker picker, Play play, QObject* parent = nullptr);
    // With the playback core's pick of the best file for this device.
    explicit SmartPlayModel(Play play, QObject* parent = nullptr);
    ~SmartPlayModel() override { *alive_ = false; }

    // A new list object or a new screen width: detect again. The newest
    // detection sets the file; an older answer that comes late is dropped.
    void setFiles(std::shared_ptr<const std::vector<MediaFile>> files, double screenWidth);
    void setScreenWidth(double width);

    bool ready() const { return best_.has_value(); }
    QString bestLabel() const { return best_ ? best_->label.value_or(QString()) : QString(); }
    bool hasVersions() const { return files_ && files_->size() > 1; }
    const std::optional<MediaFile>& best() const { return best_; }

    Q_INVOKABLE void play();
    // Opens the version sheet over `context`; a picked file becomes the file
    // and plays at once.
    Q_INVOKABLE void pickVersion(QQuickItem* context);

Q_SIGNALS:
    void changed();

private:
    void detect();

    Play play_;
    BestFileDetector detector_;
    std::shared_ptr<const std::vector<MediaFile>> files_;
    double screenWidth_ = 0;
    std::optional<MediaFile> best_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
