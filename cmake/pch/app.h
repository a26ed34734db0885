// Precompiled for every module of App: the standard library, Qt Core, Gui,
// Qml and Quick, QCoro's task and nlohmann/json (a third of the units include
// it through the domain's and the stores' headers; a unit that does not
// compiles no slower with it here). Only headers from outside the tree that
// change with the system's packages belong here; a header of ours would
// rebuild every object when it changes.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>
