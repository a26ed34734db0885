import QtQuick
import Tavro.Settings.Update

// The shell's update banner: empty (no height) in this build, rebuilt as its
// inputs change.
Item {
    id: banner
    property string location: parent && parent.location !== undefined ? parent.location : "/"
    objectName: "update-banner"
    visible: model.shown
    implicitHeight: 0
    height: 0
    property UpdateBannerModel model: UpdateBannerModel { location: banner.location }
}
