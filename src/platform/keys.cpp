/*
 * Forwards key calls to whichever source the shared pointer holds when each call is made.
 */
#include "platform/keys.h"

namespace keys {
namespace {

Source* g_source = nullptr;

}  // namespace

// Only the pointer changes: a source still watching is not stopped here.
void use(Source* source) { g_source = source; }

Source* current() { return g_source; }

bool watch(const char* title) { return g_source != nullptr && g_source->watch(title); }

int next(int timeout_ms) { return g_source != nullptr ? g_source->next(timeout_ms) : -1; }

void stop() {
  if (g_source != nullptr) g_source->stop();
}

}  // namespace keys
