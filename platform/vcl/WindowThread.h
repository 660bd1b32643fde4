// Hands work from any thread to the window thread: for answers that arrive
// while the window goes on (the end of a program the shell started).
#pragma once

#include <functional>

namespace vcl {

// Runs call on the window thread when its event loop next gets to it,
// inside the event guard. Safe from any thread. Dropped when there is no
// application object, or when it ends before the call is due.
void PostToWindowThread(std::function<void()> call);

}  // namespace vcl
