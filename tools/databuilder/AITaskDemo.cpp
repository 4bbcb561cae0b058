#include "AITaskDemo.h"

#include "AIScriptJobDemo.h"

namespace Vesk::demo
{

namespace
{
// The idle animations of the demo figure the idle task's states play.
void AddIdleAnimations(VScriptSave::Block* custom)
{
    custom->NewKey("SmokeAnimationName")->AddString(kDemoIdleAnimation);
    custom->NewKey("SmokeAnimationIdleName")->AddString("Wave");
    custom->NewKey("ThinkAnimationName")->AddString(kDemoIdleAnimation);
    custom->NewKey("OpenDoorAnimationName")->AddString("Wave");
    custom->NewKey("CheckOpenDoorAnimationName")->AddString(kDemoIdleAnimation);
}

const char* const kIdleStates[] = {
    "STATE_IDLE",          "STATE_FAIL",           "STATE_EXIT",
    "STATE_IDLE_ANIMATION", "STATE_CHANGE_POSITION", "STATE_SMOKING",
    "STATE_CONFERENCE",     "STATE_PREPARE_CONFERENCE", "STATE_RETURN_SPAWN_PLACE",
    "STATE_RESTORE_SPAWN_DIRECTION", "STATE_PLAY_CUSTOM_ANIMATION", "STATE_USE_ANCHOR",
    "STATE_TELEPORT_TO_SPAWN_PLACE", "STATE_OPEN_DOOR", "STATE_THINKING",
    "STATE_CHECK_CLOSED_DOOR",
};
} // namespace

void FillDemoTasks(VScriptSave::Block& root)
{
    // The service task "TASK_DISABLE" is every file's own; the declarations of the other task
    // classes join here as their classes come.
    // The idle task: what every actor does when nothing else occupies him.
    VScriptSave::Block* idle = root.NewBlock("Task", kDemoIdleTask);
    idle->NewKey("InternalTask")->AddString("INT_TASK_IDLE");
    idle->NewKey("Relaxed")->AddBool(true);
    idle->NewKey("Logic")->AddString(kDemoIdleLogic);
    AddIdleAnimations(idle->NewBlock("custom"));
    // The script tasks: the neutral and default declarations and the demo job.
    FillDemoScriptTasks(root);
    // The go-aside task: a guard in somebody's way steps aside (the actor asks for it by this
    // name); the side and refusal animations are the figure's.
    VScriptSave::Block* aside = root.NewBlock("Task", "TASK_GO_ASIDE");
    aside->NewKey("InternalTask")->AddString("INT_TASK_GO_ASIDE");
    VScriptSave::Block* asideAnimations = aside->NewBlock("custom");
    asideAnimations->NewKey("LeftAnimation")->AddString(kDemoIdleAnimation);
    asideAnimations->NewKey("RightAnimation")->AddString(kDemoIdleAnimation);
    asideAnimations->NewKey("FuckAnimation")->AddString("Wave");
}

void FillDemoIdleLogic(VScriptSave::Block& root)
{
    // The idle task chooses its own states; the machine names them for the condition registers.
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("idle");
    root.NewKey("UseRandom")->AddBool(false);
    for (const char* state : kIdleStates)
        root.NewBlock("State", state);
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

    // The guards' idle at their posts: they use the hall's bench from their queue, play the
    // figure's idle animations, give voice commands, smoke and talk with the "default" template.
    VScriptSave::Block* idle = root.NewBlock("Task", kDemoGuardIdleTask);
    idle->NewKey("InternalTask")->AddString("INT_TASK_IDLE");
    idle->NewKey("Relaxed")->AddBool(true);
    idle->NewKey("Logic")->AddString(kDemoIdleLogic);
    AddIdleAnimations(idle->NewBlock("custom"));
    VScriptSave::Block* params = idle->NewBlock("input");
    for (const char* flag : {"Can Speak", "Can Smoke", "Can idle animation", "Can use anchors", "Return spawn place",
                             "Restore spawn direction", "Idle sounds"})
        params->NewKey(flag)->AddBool(true);
    params->NewKey("Can Patrol Point")->AddBool(false);
    params->NewKey("ConfLogic")->AddString("default");
    // They talk where they stand, at their posts.
    params->NewKey("Default point as speak point")->AddBool(true);
    params->NewKey("AnchorQueue0")->AddString(kDemoIdleAnchor);
    params->NewKey("VoiceCommand")->AddString("IdleCommand01");
    params->NewKey("VoiceCommand #1")->AddString("IdleCommand02");
    params->NewKey("Random voice commands")->AddBool(true);
    // Short intervals: the demo run shows each activity within its first minutes.
    params->NewKey("Smoke interval")->AddFloat(20.0f);
    params->NewKey("Idle animation interval")->AddFloat(6.0f);
    params->NewKey("Conference interval")->AddFloat(5.0f);
    params->NewKey("Use anchor interval")->AddFloat(10.0f);
    params->NewKey("Spawn place return limit")->AddFloat(4.0f);
    params->NewKey("Return place noise")->AddFloat(0.0f);
}

} // namespace Vesk::demo
