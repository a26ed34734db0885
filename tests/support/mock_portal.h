#pragma once

// A mock desktop portal (python3-dbusmock) on the session bus: its Settings
// interface answers with the methods a test gives it, each a python body
// that sets `ret` (the mock's AddMethod, in signature "ss", out "v").
//
//   MockPortal portal({{"ReadOne", mock_portal::accentAnswer}, {"Change", mock_portal::changeAccentToRed}});
#include <QProcess>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tavro::test {

// Why no mock portal can run here (python3-dbusmock missing), or nothing.
std::optional<QString> missingMockPortal();

class MockPortal {
public:
    explicit MockPortal(const std::vector<std::pair<QString, QString>>& methods);
    ~MockPortal();
    MockPortal(const MockPortal&) = delete;
    MockPortal& operator=(const MockPortal&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }
    // Calls one of the methods the test added (a "Change" that emits a signal).
    void call(const QString& method, const QString& key);

    static const QString name;
    static const QString path;
    static const QString settings;

private:
    QProcess process_;
};

namespace mock_portal {
// The accent (0.2, 0.5, 0.9) as ReadOne answers it, and as the older Read
// answers it (one variant deeper).
extern const QString accentAnswer;
extern const QString oldAccentAnswer;
// A method that emits SettingChanged for the appearance key of its first
// argument with the accent red (the mock's EmitSignal cannot carry a variant
// of a structure).
extern const QString changeAccentToRed;
}  // namespace mock_portal

}  // namespace tavro::test
