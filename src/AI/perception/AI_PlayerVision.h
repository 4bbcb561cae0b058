// The player's vision job: ComputeVisionAsyncWorker of the vision analyzer, run on the service
// thread and answered to the player on the AI thread.
#pragma once

#include "AI/perception/AI_VisionAnalyzer.h"
