#pragma once
// Hands work to the user-interface thread from any thread.

#include <functional>

namespace tvx {

// Runs `job` on the thread of the application's event loop, on a later turn of the loop.
// Without an application object (a test without an event loop) `job` runs at once on the
// calling thread.
void postToUiThread(std::function<void()> job);

}  // namespace tvx
