// The thread-sanitizer run of the AI's threading tests builds the global objects itself (the
// full AI test binary does it in one of its other files), and registers the level AI's component
// and task classes.
#include "support/GlobalObjectsEnvironment.h"
#include "AI/tests/AI_LevelAIEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
VESK_TEST_REGISTER_LEVEL_AI();
