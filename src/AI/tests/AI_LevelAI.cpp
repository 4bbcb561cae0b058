// The AI test binary's managers are made with every component class registered.
#include "AI/tests/AI_LevelAIEnvironment.h"

VESK_TEST_REGISTER_LEVEL_AI();
