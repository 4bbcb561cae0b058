// The engine's global objects (the texture-name pool and the animation-file cache among them)
// live for the whole test binary, as they do for the program.
#include "tests/support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
