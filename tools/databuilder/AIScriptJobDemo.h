// The demo's script job: the script-task file "Scripts\Jobs\demo_job.lua" and the script task
// declarations that run it (a neutral one for jobs started by file name, a default one and the
// demo job's own).
#pragma once

#include <string>

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

inline constexpr const char* kDemoScriptJobFile = "Scripts\\Jobs\\demo_job.lua";
// The name by which the AI reaches the file.
inline constexpr const char* kDemoScriptJob = "scripts:Jobs\\demo_job.lua";
// Script tasks without a file of their own (a job started by file name takes the neutral one).
inline constexpr const char* kDemoScriptNeutralTask = "TASK_SCRIPT";
inline constexpr const char* kDemoScriptDefaultTask = "TASK_SCRIPT_DEFAULT";
// The demo job's declaration.
inline constexpr const char* kDemoScriptJobTask = "TASK_DEMO_JOB";
// The job's rounds of walk, turn, animation and command before it ends.
inline constexpr int kDemoScriptJobRounds = 2;

// The text of the demo job: action blocks with labels, walks, a turn, an animation and a
// command; two states of its own.
std::string DemoScriptJob();
// The three script task declarations.
void FillDemoScriptTasks(VScriptSave::Block& root);

} // namespace Vesk::demo
