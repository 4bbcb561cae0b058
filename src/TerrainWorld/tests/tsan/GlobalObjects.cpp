// The thread-sanitizer run of the cull thread's test builds the global objects itself (the full
// terrain world test binary does it in one of its other files).
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
