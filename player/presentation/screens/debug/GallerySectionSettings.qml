import QtQuick
import QtQuick.Controls
import Tavro.Settings
import Tavro.Settings.Update

// The settings building blocks, the update card in its states and the
// release track picker, over scripted update states.
Flow {
    id: section
    spacing: 16

    function option(track, selected) {
        const names = { stable: "Stable", beta: "Beta", dev: "Dev" }
        const descriptions = {
            stable: "Released builds. The default.",
            beta: "Prerelease builds, a few weeks ahead of stable and less tested.",
            dev: "Builds straight from development, published when a maintainer asks for one. Expect rough edges."
        }
        return { track: track, name: names[track], description: descriptions[track], selected: selected }
    }
    GalleryCell {
        label: "blocks"
        Column {
            width: 290
            spacing: 8
            SettingsIdentity { width: parent.width; name: "Ana Lima"; detail: "ana@den.example" }
            SettingsSection {
                width: parent.width
                title: "Section"
                SettingsRow { kind: "toggle"; title: "Toggle row"; switchValue: true; changeAction: (on) => {} }
                SettingsRow { kind: "navigation"; title: "Navigation row"; subtitle: "With a subtitle"; tapAction: () => {} }
                SettingsRow { kind: "select"; title: "Select row"; value: "Keep 30 days"; tapAction: () => {} }
            }
            SettingsGridHeading { width: parent.width; title: "Grid heading"; subtitle: "Three columns below 400 px use two" }
            SettingsChoiceGrid {
                width: parent.width
                columns: 3
                layout: "inline"
                selectedValue: "b"
                choices: [{ value: "a", label: "One" }, { value: "b", label: "Two" }, { value: "c", label: "Three" }]
                changeAction: (v) => {}
            }
            VersionFooter { width: parent.width; version: "3.1.4" }
        }
    }

    GalleryCell {
        label: "picker: two options"
        GalleryPanel {
            width: 270
            UpdateTrackSection {
                width: parent.width
                model: GalleryUpdateState { trackOptions: [section.option("stable", true), section.option("dev", false)] }
            }
        }
    }
    GalleryCell {
        label: "picker: downgrade"
        GalleryPanel {
            width: 270
            UpdateTrackSection {
                width: parent.width
                model: GalleryUpdateState {
                    trackOptions: [section.option("stable", true), section.option("beta", false), section.option("dev", false)]
                    downgradeNotice: "You are on 2.4.0-beta.3. Stable will not install anything older, so you will stay on this build until Stable publishes one newer than it."
                }
            }
        }
    }
    GalleryCell {
        label: "picker: instructions"
        GalleryPanel {
            width: 270
            UpdateTrackSection {
                width: parent.width
                model: GalleryUpdateState {
                    trackOptions: [section.option("stable", false), section.option("beta", true), section.option("dev", false)]
                    trackNotice: "Run: flatpak update --commit=beta app.tavro.Player"
                    trackUrl: "https://tavro.example/tracks"
                }
            }
        }
    }
}
