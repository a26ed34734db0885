#pragma once

// The numeric PIN pad: up to six digits, back, and ok, which hands a 4 to 6
// digit entry to its submitter and shows the answer (an error text or none)
// under the dots. One submission at a time; results after the pad has gone
// are dropped.
//
//   pad.setSubmitter([](QString pin) -> QCoro::Task<std::optional<QString>> { ... });
//   // QML: PinPad { model: pad }   keys "pin-pad-0".."pin-pad-9", "pin-pad-back", "pin-pad-ok"
#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

class PinPadModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dots READ dots NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int length READ length NOTIFY changed)

public:
    using Submitter = std::function<QCoro::Task<std::optional<QString>>(QString)>;
    static constexpr int maxDigits = 6;

    explicit PinPadModel(QObject* parent = nullptr);
    ~PinPadModel() override;

    void setSubmitter(Submitter submitter) { submitter_ = std::move(submitter); }

    // One "•" a digit, single spaces between; a single space when empty.
    QString dots() const;
    QString error() const { return error_; }
    bool busy() const { return busy_; }
    int length() const { return static_cast<int>(entered_.size()); }

    // "0".."9", "back" or "ok".
    Q_INVOKABLE void press(const QString& key);
    // Forgets the digits entered and the error (a pad shown again).
    void clear();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> submit(QString pin);

    QString entered_;
    QString error_;
    bool busy_ = false;
    Submitter submitter_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
