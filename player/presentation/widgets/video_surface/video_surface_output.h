#pragma once

// The state behind PlayerVideoSurface.qml: which output draws the video (the
// view's texture or the host's HDR surface), the size of the view's last
// layout, the subtitle view controller of the surface, and the lift that
// moves those subtitles above the chrome. While it shows the surface it
// claims `videoSurfaceOutputProvider`, which the window's on-screen-display
// glass follows (it cannot sample a native surface).
#include "player/core/playback/video_output.h"
#include "player/core/player/engine/video_player.h"
#include "player/presentation/widgets/video_controls/chrome_subtitle_lift_item.h"
#include "player/presentation/widgets/video_surface/subtitle_view.h"

#include <QPointer>
#include <QQuickItem>
#include <QSizeF>

namespace tavro {

class ProviderContainer;

class VideoSurfaceOutput : public QQuickItem {
    Q_OBJECT
    // 0 the texture, 1 the HDR surface (VideoOutputPath).
    Q_PROPERTY(int output READ output WRITE setOutput NOTIFY outputChanged)
    Q_PROPERTY(bool surface READ surface NOTIFY outputChanged)
    // 0 fit (the whole picture), 1 fill (covers the view).
    Q_PROPERTY(int scaling READ scaling WRITE setScaling NOTIFY scalingChanged)
    // The HDR view's fit: 0 contain for fit, 1 cover for fill.
    Q_PROPERTY(int surfaceFit READ surfaceFit NOTIFY scalingChanged)
    // The engine whose picture and subtitles are shown.
    Q_PROPERTY(tavro::VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(QSizeF laidOutSize READ laidOutSize NOTIFY laidOutSizeChanged)
    // The user's subtitle size (SubtitleSize: 0 small .. 3 extra large), and
    // the factor on the stock font size it gives at the laid-out size.
    Q_PROPERTY(int subtitleSize READ subtitleSize WRITE setSubtitleSize NOTIFY subtitleSizeChanged)
    Q_PROPERTY(double subtitleTextScale READ subtitleTextScale NOTIFY subtitleSizeChanged)
    Q_PROPERTY(tavro::TavroSubtitleViewController* subtitleController READ subtitleController CONSTANT)
    // The lift handed to the chrome on the surface (made again when the
    // scaling changes).
    Q_PROPERTY(tavro::SubtitleLiftHandle* surfaceLift READ surfaceLift NOTIFY scalingChanged)

public:
    explicit VideoSurfaceOutput(QQuickItem* parent = nullptr);
    ~VideoSurfaceOutput() override;

    int output() const { return int(output_); }
    void setOutput(int output);
    bool surface() const { return output_ == VideoOutputPath::surface; }
    int scaling() const { return scaling_; }
    void setScaling(int scaling);
    int surfaceFit() const { return scaling_ == 1 ? 1 : 0; }
    VideoPlayer* player() const { return player_; }
    void setPlayer(VideoPlayer* player);
    QSizeF laidOutSize() const { return laidOutSize_; }
    int subtitleSize() const { return subtitleSize_; }
    void setSubtitleSize(int size);
    double subtitleTextScale() const;
    TavroSubtitleViewController* subtitleController() const { return subtitleController_; }
    SubtitleLiftHandle* surfaceLift() const { return surfaceLift_; }

    // Sets the size of the view's layout; the lift's size getter answers it.
    Q_INVOKABLE void noteLayout(double width, double height);

Q_SIGNALS:
    void outputChanged();
    void scalingChanged();
    void playerChanged();
    void laidOutSizeChanged();
    void subtitleSizeChanged();

protected:
    void componentComplete() override;

private:
    void makeSurfaceLift();
    void claimSurface();

    VideoOutputPath output_ = VideoOutputPath::texture;
    int scaling_ = 0;
    QPointer<VideoPlayer> player_;
    QSizeF laidOutSize_;
    int subtitleSize_ = 1;
    TavroSubtitleViewController* subtitleController_ = nullptr;
    SubtitleLiftHandle* surfaceLift_ = nullptr;
    ProviderContainer* container_ = nullptr;
    bool claimed_ = false;
};

}  // namespace tavro
