#pragma once

namespace tavro {

// The application's lifecycle states as the application root forwards them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

}  // namespace tavro
