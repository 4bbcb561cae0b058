// The AI's tests run with the routine and combat task classes registered.
#include "AI/tests/AI_TaskClassesRegistered.h"

VESK_TEST_REGISTER_TASK_CLASSES();
