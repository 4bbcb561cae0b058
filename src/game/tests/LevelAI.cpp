// The game's tests make the level AI's managers with every component class registered, as the
// program does.
#include "AI/tests/AI_LevelAIEnvironment.h"

VESK_TEST_REGISTER_LEVEL_AI();
