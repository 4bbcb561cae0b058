#include "AITaskDemo.h"

#include "AIScriptJobDemo.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "game/DemoScale.h"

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

// A relaxed idle declaration of the guards, thinking with the idle logic and playing its animations.
VScriptSave::Block* NewGuardIdle(VScriptSave::Block& root, const char* name)
{
    VScriptSave::Block* idle = root.NewBlock("Task", name);
    idle->NewKey("InternalTask")->AddString("INT_TASK_IDLE");
    idle->NewKey("Relaxed")->AddBool(true);
    idle->NewKey("Logic")->AddString(kDemoIdleLogic);
    AddIdleAnimations(idle->NewBlock("custom"));
    return idle;
}

const char* const kIdleStates[] = {
    "STATE_IDLE",          "STATE_FAIL",           "STATE_EXIT",
    "STATE_IDLE_ANIMATION", "STATE_CHANGE_POSITION", "STATE_SMOKING",
    "STATE_CONFERENCE",     "STATE_PREPARE_CONFERENCE", "STATE_RETURN_SPAWN_PLACE",
    "STATE_RESTORE_SPAWN_DIRECTION", "STATE_PLAY_CUSTOM_ANIMATION", "STATE_USE_ANCHOR",
    "STATE_TELEPORT_TO_SPAWN_PLACE", "STATE_OPEN_DOOR", "STATE_THINKING",
    "STATE_CHECK_CLOSED_DOOR",
};
const char* const kLookAroundStates[] = {"STATE_IDLE", "STATE_FAIL", "STATE_EXIT", "STATE_TURN_ON_POSITION",
                                        "STATE_INVESTIGATE_PLACE", "STATE_CASUAL_PAUSE"};
const char* const kInvestigatePointStates[] = {"STATE_IDLE",
                                               "STATE_FAIL",
                                               "STATE_EXIT",
                                               "STATE_INVESTIGATE_SOUND",
                                               "STATE_INVESTIGATE_STRANGE_OBJECT",
                                               "STATE_LOOK_AROUND"};

const char* const kInvestigateBodyStates[] = {
    "STATE_IDLE",      "STATE_FAIL",      "STATE_EXIT",   "STATE_ARRIVE_BODY", "STATE_LOOK_AROUND",
    "STATE_LOOK_BODY", "STATE_AFRAID",    "STATE_IS_DEAD", "STATE_CLINIC_BODY",
};
const char* const kCallAlertStates[] = {"STATE_IDLE", "STATE_FAIL", "STATE_EXIT", "STATE_CALL_ALERT"};

// A logic file that only names a task's states (the task chooses them itself).
template <size_t N> void FillStateNames(VScriptSave::Block& root, const char* name, const char* const (&states)[N])
{
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString(name);
    root.NewKey("UseRandom")->AddBool(false);
    for (const char* state : states)
        root.NewBlock("State", state);
}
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

    // The patrol: the actors' patrols on a named path ("Path", the demo level's round unless the
    // start names another), and the idle guarder of a watchful guard, who waits with the danger
    // wait animation.
    VScriptSave::Block* patrol = root.NewBlock("Task", kDemoPatrolTask);
    patrol->NewKey("InternalTask")->AddString("INT_TASK_PATROL");
    patrol->NewKey("DefaultAttention")->AddInt(1);
    patrol->NewBlock("input")->NewKey("Path")->AddString(kDemoPatrolPath);
    VScriptSave::Block* guarder = root.NewBlock("Task", kDemoIdleGuarderTask);
    guarder->NewKey("InternalTask")->AddString("INT_TASK_IDLE_GUARDER");
    guarder->NewKey("DefaultAttention")->AddInt(1);
    VScriptSave::Block* guarderCustom = guarder->NewBlock("custom");
    // No danger walk of its own: the figure walks as ever.
    guarderCustom->NewKey("DangerWaitAnimation")->AddString(kDemoIdleAnimation);
    // The reactions and following: a struck NPC defends himself (and may cry out), one under
    // fire runs for cover, one at an aimed weapon surrenders, and an actor follows another.
    VScriptSave::Block* hitDefend = root.NewBlock("Task", kDemoHitDefendTask);
    hitDefend->NewKey("InternalTask")->AddString("INT_TASK_HIT_DEFEND");
    hitDefend->NewKey("Important")->AddBool(true);
    VScriptSave::Block* protective = root.NewBlock("Task", kDemoProtectiveTask);
    protective->NewKey("InternalTask")->AddString("INT_TASK_PROTECTIVE_MANOEUVRE");
    protective->NewBlock("custom")->NewKey("AfraidAnimationName")->AddString(kDemoAfraidAnimation);
    VScriptSave::Block* surrender = root.NewBlock("Task", kDemoSurrenderTask);
    surrender->NewKey("InternalTask")->AddString("INT_TASK_SURRENDER");
    surrender->NewKey("Important")->AddBool(true);
    surrender->NewBlock("custom")->NewKey("AnimationName")->AddString(kDemoSurrenderAnimation);
    VScriptSave::Block* follow = root.NewBlock("Task", kDemoFollowActorTask);
    follow->NewKey("InternalTask")->AddString("INT_TASK_FOLLOW_ACTOR");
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

    // The find-player task: a guard who lost the player runs to where he was last known, looks
    // around, uses the search corners near him and asks the tactical service where to look next;
    // seeing the player again he stops to think. Its logic file names its states.
    VScriptSave::Block* find = root.NewBlock("Task", kDemoFindPlayerTask);
    find->NewKey("InternalTask")->AddString("INT_TASK_FIND_PLAYER");
    find->NewKey("Logic")->AddString(kDemoFindPlayerLogic);
    VScriptSave::Block* findCustom = find->NewBlock("custom");
    findCustom->NewKey("StopOnSeePlayer")->AddBool(true);
    findCustom->NewKey("UseFirstTryFind")->AddBool(true);
    findCustom->NewKey("ThinkAnimationName")->AddString(kDemoIdleAnimation);
    findCustom->NewKey("BadBoyAnimationName")->AddString("Wave");

    // The look-at-player task: the NPC stands facing the player and may gesture at him.
    VScriptSave::Block* lookPlayer = root.NewBlock("Task", kDemoLookPlayerTask);
    lookPlayer->NewKey("InternalTask")->AddString("INT_TASK_LOOK_PLAYER");
    lookPlayer->NewKey("Relaxed")->AddBool(true);
    lookPlayer->NewBlock("custom")->NewKey("FuckAnimation")->AddString("Wave");

    // The look-around: a guard turns to a noise and looks; the sight of the player by a footstep
    // near the point ends the look at once.
    VScriptSave::Block* look = root.NewBlock("Task", kDemoLookAroundTask);
    look->NewKey("InternalTask")->AddString("INT_TASK_LOOK_AROUND");
    // An investigation that comes while he looks interrupts the look (which then ends as done).
    look->NewKey("CoverPriority")->AddInt(120);
    look->NewKey("Logic")->AddString(kDemoLookAroundLogic);
    look->NewBlock("custom")->NewKey("StopOnSeePlayer")->AddBool(true);

    // The investigate-point: a guard goes to a noise or a strange object and looks around there
    // with the figure's idle animation.
    VScriptSave::Block* investigate = root.NewBlock("Task", kDemoInvestigatePointTask);
    investigate->NewKey("InternalTask")->AddString("INT_TASK_INVESTIGATE_POINT");
    investigate->NewKey("CoverPriority")->AddInt(110);
    investigate->NewKey("Logic")->AddString(kDemoInvestigatePointLogic);
    investigate->NewBlock("custom")->NewKey("LookAroundAnimationName")->AddString(kDemoIdleAnimation);

    // The investigate-body task: the look at the body and the look round play the figure's idle,
    // the fright its wave.
    VScriptSave::Block* body = root.NewBlock("Task", kDemoInvestigateBodyTask);
    body->NewKey("InternalTask")->AddString("INT_TASK_INVESTIGATE_BODY");
    body->NewKey("Logic")->AddString(kDemoInvestigateBodyLogic);
    VScriptSave::Block* bodyAnimations = body->NewBlock("custom");
    bodyAnimations->NewKey("AnimationName")->AddString(kDemoIdleAnimation);
    bodyAnimations->NewKey("LookAroundAnimationName")->AddString(kDemoIdleAnimation);
    bodyAnimations->NewKey("AfraidAnimationName")->AddString("Wave");

    // The call-alert task: the alarm phone's own action raises the alarm.
    VScriptSave::Block* alert = root.NewBlock("Task", kDemoCallAlertTask);
    alert->NewKey("InternalTask")->AddString("INT_TASK_CALL_ALERT");
    alert->NewKey("Important")->AddBool(true);
    alert->NewKey("Logic")->AddString(kDemoCallAlertLogic);

    // The investigate-combat task: the squad's command is the figure's wave, the look round its
    // idle, the fright its afraid animation.
    VScriptSave::Block* fight = root.NewBlock("Task", kDemoInvestigateCombatTask);
    fight->NewKey("InternalTask")->AddString("INT_TASK_INVESTIGATE_COMBAT");
    VScriptSave::Block* fightAnimations = fight->NewBlock("custom");
    fightAnimations->NewKey("LookAroundAnimationName")->AddString(kDemoIdleAnimation);
    fightAnimations->NewKey("AssaultCommandAnimationName")->AddString("Wave");
    fightAnimations->NewKey("AfraidAnimationName")->AddString(kDemoAfraidAnimation);

    // The follow-player task: an armed companion runs, firing, to where he knows the player to
    // be, fires from where he stands when he finds no way, and waits between runs by his weapon.
    VScriptSave::Block* followPlayer = root.NewBlock("Task", kDemoFollowPlayerTask);
    followPlayer->NewKey("InternalTask")->AddString("INT_TASK_FOLLOW_PLAYER");

    // The show-stop-move task: the guard's gestures are the demo's stop animations; the bad-boy
    // reaction is the figure's wave.
    VScriptSave::Block* showStop = root.NewBlock("Task", kDemoShowStopMoveTask);
    showStop->NewKey("InternalTask")->AddString("INT_TASK_SHOW_STOP_MOVE");
    showStop->NewKey("Important")->AddBool(true);
    showStop->NewBlock("custom")->NewKey("BadBoyAnimation")->AddString("Wave");

    // The panic task: the NPC chooses its own states (no logic file) and plays the figure's fear
    // animations; running away on his own is allowed.
    VScriptSave::Block* panic = root.NewBlock("Task", kDemoPanicTask);
    panic->NewKey("InternalTask")->AddString("INT_TASK_PANIC");
    panic->NewKey("Important")->AddBool(true);
    panic->NewBlock("input")->NewKey("Use run away")->AddBool(true);

    // The smart fight: its logic chooses among the states, the assault command waves.
    VScriptSave::Block* smartFight = root.NewBlock("Task", kDemoSmartFightTask);
    smartFight->NewKey("InternalTask")->AddString("INT_TASK_SMART_FIGHT");
    smartFight->NewKey("Important")->AddBool(true);
    smartFight->NewKey("Logic")->AddString(kDemoSmartFightLogic);
    smartFight->NewBlock("custom")->NewKey("AssaultCommandAnimation")->AddString("Wave");
}

void FillDemoFindPlayerLogic(VScriptSave::Block& root)
{
    // The find-player task chooses its own states; the machine names them for the condition
    // registers.
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("find_player");
    root.NewKey("UseRandom")->AddBool(false);
    for (const char* state : {"STATE_IDLE", "STATE_FAIL", "STATE_EXIT", "STATE_FIRST_TRY", "STATE_LOOK_AROUND",
                              "STATE_ELLIPSE_FINDING", "STATE_THINKING", "STATE_USE_ANCHOR"})
        root.NewBlock("State", state);
}

void FillDemoLookAroundLogic(VScriptSave::Block& root)
{
    FillStateNames(root, "look_around", kLookAroundStates);
}

void FillDemoInvestigatePointLogic(VScriptSave::Block& root)
{
    FillStateNames(root, "investigate_point", kInvestigatePointStates);
}

void FillDemoInvestigateBodyLogic(VScriptSave::Block& root)
{
    FillStateNames(root, "investigate_body", kInvestigateBodyStates);
}

void FillDemoCallAlertLogic(VScriptSave::Block& root)
{
    FillStateNames(root, "call_alert", kCallAlertStates);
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
    at->AddFloat(0.0f * kDemoScale);
    at->AddFloat(0.0f * kDemoScale);
    at->AddFloat(1.0f * kDemoScale);

    // The guards' idle at their posts: they use the store's bench from their queue, play the
    // figure's idle animations, give voice commands, smoke and talk with the "default" template.
    VScriptSave::Block* idle = NewGuardIdle(root, kDemoGuardIdleTask);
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
    params->NewKey("Spawn place return limit")->AddFloat(4.0f * kDemoScale);
    params->NewKey("Return place noise")->AddFloat(0.0f * kDemoScale);

    // A post of his own: the same idle with nothing to do but stand where he is put.
    VScriptSave::Block* post = NewGuardIdle(root, kDemoGuardPostTask);
    VScriptSave::Block* postInput = post->NewBlock("input");
    for (const char* flag : {"Can Speak", "Can Smoke", "Can idle animation", "Can use anchors", "Idle sounds",
                             "Can Patrol Point", "Return spawn place", "Restore spawn direction"})
        postInput->NewKey(flag)->AddBool(false);

    // The demo level's patrol pair on its closed path: the commander uses the anchors he passes
    // and looks out of the window; his follower runs the same patrol, started with the commander's
    // id ("Follow") and the place he stands in beside him ("LevelLocation"), and makes him wait
    // when he falls behind.
    VScriptSave::Block* lead = root.NewBlock("Task", kDemoGuardPatrolTask);
    lead->NewKey("InternalTask")->AddString("INT_TASK_PATROL");
    VScriptSave::Block* leadInput = lead->NewBlock("input");
    leadInput->NewKey("Path")->AddString(kDemoPatrolPath);
    leadInput->NewKey("Can use anchors")->AddBool(true);
    leadInput->NewKey("Use walk")->AddBool(true);
    leadInput->NewKey("Limited follow")->AddBool(true);
    leadInput->NewKey("Wait pause")->AddFloat(3.0f);
    // The anchor task: the guard walks through the benches of his round; a bench he cannot use is
    // waited at for 3 s and then left for the next.
    VScriptSave::Block* round = root.NewBlock("Task", kDemoGuardAnchorsTask);
    round->NewKey("InternalTask")->AddString("INT_TASK_ANCHOR");
    VScriptSave::Block* roundInput = round->NewBlock("input");
    int n = 0;
    for (const char* anchor : kDemoGuardAnchors)
        roundInput->NewKey(("Anchor_" + std::to_string(++n)).c_str())->AddString(anchor);
    roundInput->NewKey("CriticAnchors")->AddBool(false);
    roundInput->NewKey("WaitTime")->AddFloat(3.0f);
    roundInput->NewKey("WaitAnimation")->AddString(kDemoIdleAnimation);

    // The animation task: the guard turns to the hall's door (a point before it) and waves, for
    // 4 s at most.
    VScriptSave::Block* wave = root.NewBlock("Task", kDemoGuardAnimationTask);
    wave->NewKey("InternalTask")->AddString("INT_TASK_ANIMATION");
    wave->NewBlock("custom")->NewKey("AnimationName")->AddString(kDemoGuardAnimation);
    VScriptSave::Block* waveInput = wave->NewBlock("input");
    VScriptSave::Key* door = waveInput->NewKey("BodyPos");
    door->AddFloat(0.0f * kDemoScale);
    door->AddFloat(0.0f * kDemoScale);
    door->AddFloat(-1.0f * kDemoScale);
    waveInput->NewKey("TimeLimit")->AddFloat(4.0f);
}

namespace
{
const char* const kSmartFightStates[] = {
    "STATE_IDLE",          "STATE_FAIL",           "STATE_EXIT",           "STATE_SHOOT",
    "STATE_WAIT",          "STATE_KNEEL_SHOOT",    "STATE_KNEEL_WAIT",     "STATE_RELOAD",
    "STATE_KNEEL_RELOAD",  "STATE_ESCAPE_MANEUVER", "STATE_TACTICAL_MANEUVER", "STATE_FOLLOW",
    "STATE_CASUAL_PAUSE",  "STATE_FIRE_POINT",     "STATE_ASSAULT",        "STATE_ASSAULT_COMMAND",
    "STATE_ASSAULT_AROUND", "STATE_COVER",         "STATE_COVER_WAIT",
};

// A transition to the state once the task's state has lasted more than the seconds.
VScriptSave::Block* After(VScriptSave::Block* from, const char* to, float seconds)
{
    VScriptSave::Block* t = from->NewBlock("Transition", to);
    VScriptSave::Key* time = t->NewKey("task_state_time");
    time->AddString(">");
    time->AddFloat(seconds);
    return t;
}
} // namespace

void FillDemoSmartFightLogic(VScriptSave::Block& root)
{
    root.NewKey("ClassId")->AddString("CFSM");
    root.NewKey("Name")->AddString("smart_fight");
    root.NewKey("UseRandom")->AddBool(false);
    // One transition per choice: every transition below is timed by the same clock, the time in
    // the current state, so a recursive choice would run down the whole chain whose times have
    // passed (from a fire point left after 9 s straight to STATE_COVER_WAIT).
    root.NewKey("Recursive")->AddBool(false);
    VScriptSave::Block* states[std::size(kSmartFightStates)] = {};
    for (size_t i = 0; i < std::size(kSmartFightStates); ++i)
        states[i] = root.NewBlock("State", kSmartFightStates[i]);
    auto state = [&](const char* name) {
        for (size_t i = 0; i < std::size(kSmartFightStates); ++i)
            if (std::string(kSmartFightStates[i]) == name)
                return states[i];
        return states[0];
    };
    // Out of bullets: reload, standing or kneeling as he is.
    for (const char* from : {"STATE_IDLE", "STATE_SHOOT", "STATE_WAIT", "STATE_CASUAL_PAUSE"})
        state(from)->NewBlock("Transition", "STATE_RELOAD")->NewKey("ACTOR_NO_BULLETS")->AddBool(true);
    for (const char* from : {"STATE_KNEEL_SHOOT", "STATE_KNEEL_WAIT", "STATE_COVER_WAIT"})
        state(from)->NewBlock("Transition", "STATE_KNEEL_RELOAD")->NewKey("ACTOR_NO_BULLETS")->AddBool(true);
    // A fire point near: take it.
    After(state("STATE_IDLE"), "STATE_FIRE_POINT", 0.2f)->NewKey("ACTOR_NEAR_FIRE_POINT")->AddBool(true);
    for (const char* from : {"STATE_SHOOT", "STATE_KNEEL_SHOOT"})
        After(state(from), "STATE_FIRE_POINT", 1.0f)->NewKey("ACTOR_NEAR_FIRE_POINT")->AddBool(true);
    // Shooting standing, kneeling, a step aside, a pause, and again.
    After(state("STATE_IDLE"), "STATE_SHOOT", 0.3f);
    After(state("STATE_SHOOT"), "STATE_KNEEL_SHOOT", 4.0f);
    After(state("STATE_KNEEL_SHOOT"), "STATE_TACTICAL_MANEUVER", 4.0f);
    After(state("STATE_TACTICAL_MANEUVER"), "STATE_CASUAL_PAUSE", 6.0f);
    After(state("STATE_CASUAL_PAUSE"), "STATE_COVER", 2.0f);
    After(state("STATE_COVER"), "STATE_COVER_WAIT", 6.0f);
    After(state("STATE_COVER_WAIT"), "STATE_SHOOT", 3.0f);
    for (const char* from : {"STATE_RELOAD", "STATE_KNEEL_RELOAD"})
        After(state(from), "STATE_IDLE", 2.0f)->NewKey("ACTOR_NO_BULLETS")->AddBool(false);
    // At the fire point while it serves; then back to the open fight.
    After(state("STATE_FIRE_POINT"), "STATE_IDLE", 2.0f)->NewKey("ACTOR_FIRE_POINT_VALID")->AddBool(false);
    After(state("STATE_FIRE_POINT"), "STATE_SHOOT", 12.0f);
    for (const char* from : {"STATE_WAIT", "STATE_KNEEL_WAIT", "STATE_ESCAPE_MANEUVER", "STATE_FOLLOW",
                             "STATE_ASSAULT", "STATE_ASSAULT_COMMAND", "STATE_ASSAULT_AROUND"})
        After(state(from), "STATE_IDLE", 5.0f);
}

} // namespace Vesk::demo
