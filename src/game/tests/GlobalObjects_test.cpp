// The game's tests run on the engine's global objects (pools, caches, the physics manager, the
// shader parameters), built once for the binary as the program entry builds them.
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
