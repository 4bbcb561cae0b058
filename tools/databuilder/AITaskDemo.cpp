#include "AITaskDemo.h"

namespace Vesk::demo
{

void FillDemoTasks(VScriptSave::Block&)
{
    // The service task "TASK_DISABLE" is every file's own; the declarations of the other task
    // classes join here as their classes come.
}

void FillDemoGuardTasks(VScriptSave::Block& root)
{
    root.NewKey("Inherits")->AddString("scripts:tasks.veskvs");
    VScriptSave::Block* stun = root.NewBlock("Task", kDemoGuardStunTask);
    stun->NewKey("InternalTask")->AddString("&SERVICE_INT_TASK_DISABLE");
    stun->NewKey("CanDisabled")->AddBool(true);
    stun->NewKey("Important")->AddBool(true);
    stun->NewKey("DefaultAttention")->AddInt(2);
    stun->NewKey("LiveTime")->AddFloat(8.0f);
    stun->NewKey("FailedTimeInterval")->AddFloat(4.0f);
    // A pistol guard and a machine-gunner think with their own logics.
    stun->NewBlock("logic", "scripts:logic\\guard.veskvs")->NewKey("pistol")->AddBool(true);
    VScriptSave::Block* mg = stun->NewBlock("logic", "scripts:logic\\default.veskvs");
    mg->NewKey("mg")->AddBool(true);
    mg->NewKey("pistol")->AddBool(false);
    VScriptSave::Block* custom = stun->NewBlock("custom");
    custom->NewKey("WaitAnimation")->AddString("stand_idle");
    custom->NewKey("StopOnSeePlayer")->AddBool(true);
    VScriptSave::Block* input = stun->NewBlock("input");
    input->NewKey("Duration")->AddFloat(5.0f);
    input->NewKey("Tries")->AddInt(2);
    VScriptSave::Key* at = input->NewKey("WakePoint");
    at->AddFloat(0.0f);
    at->AddFloat(0.0f);
    at->AddFloat(1.0f);
}

} // namespace Vesk::demo
