// The thread-sanitizer run of the cull thread's and the trace slots' tests builds the global
// objects and the root server itself (the full terrain world test binary does it in its other
// files).
#include "support/GlobalObjectsEnvironment.h"
#include "tests/support/RootServerEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
VESK_TEST_MAKE_ROOT_SERVER();
