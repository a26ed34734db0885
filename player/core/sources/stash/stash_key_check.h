#pragma once

// Whether a Stash server refuses requests that carry no API key.
#include "player/core/sources/connection/source_http.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>

namespace tavro {

// POSTs the system status query to "/graphql" under `base` without a key
// (5 s): false when it is answered, true when it is refused as
// unauthorized; any other failure reaches the caller.
QCoro::Task<bool> stashRefusesWithoutKey(std::shared_ptr<SourceHttp> http, QUrl base);

}  // namespace tavro
