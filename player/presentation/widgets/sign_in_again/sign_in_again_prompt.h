#pragma once

// Offers a new sign-in to accounts whose stored sign-in stopped working: once
// per account and run, in a sheet over the shell, never while a popup is open
// or a page covers the shell. The shell places SignInAgainPrompt.qml (over
// this model) around its content; the chosen account opens its sign-in
// screen.
//
//   SignInAgainPromptModel { covered: shell.covered; popupOpen: shell.hasPopup }
#include "player/domain/source_account_record.h"
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <vector>

namespace tavro {

// The first source of each account that must sign in again, in registry order.
std::vector<Source> signInAgainSourcesOf(const std::vector<Source>& sources);
extern const Provider<std::vector<Source>> signInAgainSourcesProvider;

// The account ids offered in this run; it only grows.
class SignInAgainOffered : public Notifier<QSet<QString>> {
public:
    QSet<QString> build() override { return {}; }
    QSet<QString> add(const QStringList& accountIds);
};
extern const NotifierProvider<SignInAgainOffered> signInAgainOfferedProvider;

class SignInAgainPromptModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // A page lies over the shell.
    Q_PROPERTY(bool covered READ covered WRITE setCovered NOTIFY changed)
    // A dialog, sheet or menu is open over the shell.
    Q_PROPERTY(bool popupOpen READ popupOpen WRITE setPopupOpen NOTIFY changed)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // The sheet's rows: {"accountId", "name"}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit SignInAgainPromptModel(QObject* parent = nullptr);
    explicit SignInAgainPromptModel(ProviderContainer& container, QObject* parent = nullptr);
    ~SignInAgainPromptModel() override;

    bool covered() const { return covered_; }
    void setCovered(bool covered);
    bool popupOpen() const { return popupOpen_; }
    void setPopupOpen(bool open);
    bool showing() const { return showing_; }
    QVariantList rows() const;

    // Opens the sheet when something not yet offered waits and nothing
    // covers the shell.
    Q_INVOKABLE void maybeShow();
    // The sheet closed: with the chosen account's id, or empty.
    Q_INVOKABLE void sheetClosed(const QString& accountId);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    // Open the sheet now.
    void openSheet();
    // Every listed account went away while the sheet was open: close it
    // without an answer.
    void closeSheet();

private:
    void attach();
    void schedule();
    QStringList listedIds() const;

    ProviderContainer* container_ = nullptr;
    bool attached_ = false;
    bool covered_ = false;
    bool popupOpen_ = false;
    bool showing_ = false;
    bool scheduled_ = false;
    std::vector<Source> sources_;
    ProviderSubscription<std::vector<Source>> sourcesSub_;
    ProviderSubscription<AsyncValue<bool>> auditSub_;
};

}  // namespace tavro
