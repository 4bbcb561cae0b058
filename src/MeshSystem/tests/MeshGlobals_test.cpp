// The engine's global objects (the texture-name pool and the animation-file cache among them) and
// the root server (names are resolved through it, and it runs the file system library) live for
// the whole test binary, as they do for the program.
#include "tests/support/GlobalObjectsEnvironment.h"
#include "tests/support/RootServerEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
VESK_TEST_MAKE_ROOT_SERVER();
