#pragma once

// The state of one open settings dialog: the selected category and the
// connections-hub section waiting to be revealed ("devices"). The openers
// re-target an open dialog through it; the dialog follows its changes.
#include "player/core/settings/settings_navigation.h"

#include <QObject>

namespace tavro {

class SettingsDialogController : public QObject {
    Q_OBJECT
    // The selected category's name.
    Q_PROPERTY(QString category READ categoryName WRITE setCategoryName NOTIFY categoryChanged)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY categoryChanged)
    // The hub section to reveal; empty for none.
    Q_PROPERTY(QString sectionRequest READ sectionRequest WRITE setSectionRequest NOTIFY sectionRequestChanged)
    Q_PROPERTY(bool disposed READ isDisposed NOTIFY disposedChanged)

public:
    explicit SettingsDialogController(SettingsCategory category, QString section = {}, QObject* parent = nullptr);

    SettingsCategory category() const { return category_; }
    void setCategory(SettingsCategory category);
    QString categoryName() const { return toName(category_); }
    void setCategoryName(const QString& name);
    int categoryIndex() const { return static_cast<int>(category_); }
    const QString& sectionRequest() const { return sectionRequest_; }
    void setSectionRequest(const QString& section);
    // Takes the waiting section (it is then empty).
    Q_INVOKABLE QString takeSectionRequest();

    bool isDisposed() const { return disposed_; }
    // The dialog has closed: the controller answers nothing more.
    void dispose();

Q_SIGNALS:
    void categoryChanged();
    // Also when the same section is asked for again.
    void sectionRequestChanged();
    void disposedChanged();

private:
    SettingsCategory category_;
    QString sectionRequest_;
    bool disposed_ = false;
};

}  // namespace tavro
