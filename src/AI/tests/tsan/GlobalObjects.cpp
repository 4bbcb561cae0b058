// The thread-sanitizer run of the AI's threading tests builds the global objects itself (the
// full AI test binary does it in one of its other files).
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
