/*
 * Accepts a message and drops it, reading neither format nor arguments.
 */
#include "api/messages.h"

namespace qx {

int discard_printf(const char*, ...) { return 0; }

}  // namespace qx
