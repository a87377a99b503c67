#pragma once
// Which thread is the main thread. Nothing is one until a host marks it, so
// work meant only for the main thread does not run until then.

namespace platform {

// Marks the calling thread as the main thread.
void markCurrentThreadAsMain();
// Forgets the mark (tests).
void clearMainThread();
bool isMainThread();

}  // namespace platform
