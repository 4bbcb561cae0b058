// The thread-sanitizer run of the characters' cloth builds the global objects itself (the full
// client test binary does it in one of its other files).
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
