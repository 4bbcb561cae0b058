// The thread-sanitizer run of the AI's threading tests builds the global objects itself (the
// full AI test binary does it in one of its other files).
#include "AI/tests/AI_TaskClassesRegistered.h"
#include "support/GlobalObjectsEnvironment.h"

VESK_TEST_BUILD_GLOBAL_OBJECTS();
VESK_TEST_REGISTER_TASK_CLASSES();
