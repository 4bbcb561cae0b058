// The AI world tests build the global objects and a root server once for the whole binary, and
// register the level AI's component and task classes.
#include "support/GlobalObjectsEnvironment.h"
#include "AI/tests/AI_LevelAIEnvironment.h"
#include "tests/support/RootServerEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
VESK_TEST_MAKE_ROOT_SERVER();
VESK_TEST_REGISTER_LEVEL_AI();
