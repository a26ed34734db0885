// The application's modal glass: 20 on every corner.
import QtQuick
import Vitreon

GlassModalSurface {
    radius: 20
    lensTerm18: -1
    lensTerm19: -1
}
