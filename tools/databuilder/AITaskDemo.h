// The demo's task declarations: the default file "Scripts\tasks.veskvs" and the guards' own
// "Scripts\Tasks\guard.veskvs", which inherits it and adds the guards' tasks with their custom and
// input parameters and their weapon logics.
#pragma once

#include <cstdint>

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

inline constexpr const char* kDemoTasksFile = "Scripts\\tasks.veskvs";
inline constexpr const char* kDemoGuardTasksFile = "Scripts\\Tasks\\guard.veskvs";
// The guards' "Tasks" property: the name by which the AI reaches their file.
inline constexpr const char* kDemoGuardTasks = "scripts:Tasks\\guard.veskvs";
// The guards' own declaration: the disable class under a name of their own.
inline constexpr const char* kDemoGuardStunTask = "TASK_GUARD_STUNNED";
// The idle task: every actor's default, thinking with its own logic file.
inline constexpr const char* kDemoIdleTask = "TASK_IDLE";
inline constexpr const char* kDemoIdleLogicFile = "Scripts\\logic\\idle.veskvs";
inline constexpr const char* kDemoIdleLogic = "scripts:logic\\idle.veskvs";
// The demo guards' idle at their posts: the store's bench in the queue, the figure's idle
// animations, voice commands and smoking; they talk with the "default" conference template.
inline constexpr const char* kDemoGuardIdleTask = "TASK_GUARD_IDLE";
// A guard's idle at a post of his own: he stands where he is, with no bench, smoke, idle
// animation or talk to hold him, so a guard who finds him in his way may ask him to step aside.
inline constexpr const char* kDemoGuardPostTask = "TASK_GUARD_POST";
// The idle animation the idle task plays: a state of the guards' animation database over the
// demo figure's own idle.
inline constexpr const char* kDemoIdleAnimation = "ANIMATION_IDLE";
// The store's bench, the one anchor of the guards' queue.
inline constexpr const char* kDemoIdleAnchor = "BN01";
// The benches' use groups, each against the idle group ("AI_IdleGroup") of the guards who may sit
// on it: the store's bench is its standing guard's, the two of guard09's round are his.
// The other guards are of group 0, which no bench serves: the default idle task sends none of them
// to a bench that its guard is on his way to.
inline constexpr int32_t kDemoIdleBenchGroup = 1;
inline constexpr int32_t kDemoRoundBenchGroup = 2;

// The patrol: the default declaration walks the path its "Path" names; the guards' own walks the
// demo level's closed path "patrol", using the anchors on the way. The follower runs it too,
// started with his commander's id ("Follow") and "LevelLocation": he keeps the place where he
// starts beside him.
inline constexpr const char* kDemoPatrolTask = "TASK_PATROL";
inline constexpr const char* kDemoPatrolPath = "patrol";
inline constexpr const char* kDemoGuardPatrolTask = "TASK_GUARD_PATROL";
// The patrol's commander on the demo level, whom the follower's declaration names.
inline constexpr const char* kDemoPatrolCommander = "GRD4";
// The idle of a watchful guard, with the danger animations.
inline constexpr const char* kDemoIdleGuarderTask = "TASK_IDLE_GUARDER";
// The reactions to blows, fire and an aimed weapon, and following: the hit defence, the
// protective manoeuvre (with the figure's afraid animation), the surrender (with its own
// animation) and the follow-actor task the actors start under this name.
inline constexpr const char* kDemoHitDefendTask = "TASK_HIT_DEFEND";
inline constexpr const char* kDemoProtectiveTask = "TASK_PROTECTIVE_MANOEUVRE";
inline constexpr const char* kDemoSurrenderTask = "TASK_SURRENDER";
inline constexpr const char* kDemoFollowActorTask = "TASK_FOLLOW_ACTOR";
// The figure's animations they play: the afraid NPC cowers in the idle animation, the one who
// surrenders waves.
inline constexpr const char* kDemoAfraidAnimation = "ANIMATION_IDLE";
inline constexpr const char* kDemoSurrenderAnimation = "Wave";
// Guard09 in the hall: the animation task (he turns to the door and waves), then the anchor task
// through the two benches of his round.
inline constexpr const char* kDemoGuardAnchorsTask = "TASK_GUARD_ANCHORS";
inline constexpr const char* kDemoGuardAnchors[] = {"GA01", "GA02"};
inline constexpr const char* kDemoGuardAnimationTask = "TASK_GUARD_ANIMATION";
inline constexpr const char* kDemoGuardAnimation = "Wave";
// The find-player task and its logic file (its states' names); the look-at-player task.
inline constexpr const char* kDemoFindPlayerTask = "TASK_FIND_PLAYER";
inline constexpr const char* kDemoFindPlayerLogicFile = "Scripts\\logic\\find_player.veskvs";
inline constexpr const char* kDemoFindPlayerLogic = "scripts:logic\\find_player.veskvs";
inline constexpr const char* kDemoLookPlayerTask = "TASK_LOOK_PLAYER";
// The look-around task: a guard turns to what he heard and looks at it; he stops at the sight
// of the player by a footstep near the point.
inline constexpr const char* kDemoLookAroundTask = "TASK_LOOK_AROUND";
inline constexpr const char* kDemoLookAroundLogicFile = "Scripts\\logic\\look_around.veskvs";
inline constexpr const char* kDemoLookAroundLogic = "scripts:logic\\look_around.veskvs";
// The investigate-point task: a guard walks to what he heard or the strange object he saw and
// looks around there, playing the figure's idle animation.
inline constexpr const char* kDemoInvestigatePointTask = "TASK_INVESTIGATE_POINT";
inline constexpr const char* kDemoInvestigatePointLogicFile = "Scripts\\logic\\investigate_point.veskvs";
inline constexpr const char* kDemoInvestigatePointLogic = "scripts:logic\\investigate_point.veskvs";
// The investigate-body task: a guard who finds a body runs to it, looks at it and looks round;
// its logic file names its states.
inline constexpr const char* kDemoInvestigateBodyTask = "TASK_INVESTIGATE_BODY";
inline constexpr const char* kDemoInvestigateBodyLogicFile = "Scripts\\logic\\investigate_body.veskvs";
inline constexpr const char* kDemoInvestigateBodyLogic = "scripts:logic\\investigate_body.veskvs";
// The call-alert task: the guard runs to an alarm phone and uses it.
inline constexpr const char* kDemoCallAlertTask = "TASK_CALL_ALERT";
// The show-stop-move task: a guard whose zone reaction to the player says StopMove shows him to
// stop, walks up to him when he goes on, and plays the bad-boy wave when a script marks it.
inline constexpr const char* kDemoShowStopMoveTask = "TASK_SHOW_STOP_MOVE";
inline constexpr const char* kDemoCallAlertLogicFile = "Scripts\\logic\\call_alert.veskvs";
inline constexpr const char* kDemoCallAlertLogic = "scripts:logic\\call_alert.veskvs";
// The investigate-combat task: a guard who heard a fight goes to it; a squad in the next room
// kneels at the door and storms the room on its leader's command (a wave), looks round there with
// the figure's idle and cowers in it when frightened.
inline constexpr const char* kDemoInvestigateCombatTask = "TASK_INVESTIGATE_COMBAT";
// The follow-player task: the companion follows the player, firing.
inline constexpr const char* kDemoFollowPlayerTask = "TASK_FOLLOW_PLAYER";
// The panic task: a civilian in danger cowers, runs to a safe point and surrenders when aimed at.
inline constexpr const char* kDemoPanicTask = "TASK_PANIC";

// The smart fight: an armed guard fights the player he watches from where he stands, kneeling,
// reloading, manoeuvring and from the fire points near him; its logic file chooses the states.
inline constexpr const char* kDemoSmartFightTask = "TASK_SMART_FIGHT";
inline constexpr const char* kDemoSmartFightLogicFile = "Scripts\\logic\\smart_fight.veskvs";
inline constexpr const char* kDemoSmartFightLogic = "scripts:logic\\smart_fight.veskvs";

// The default declarations (every actor's until its own file is known); each task class adds its
// declaration here as it comes.
void FillDemoTasks(VScriptSave::Block& root);
// The guards' declarations: "Inherits" the default file.
void FillDemoGuardTasks(VScriptSave::Block& root);
// The idle task's logic file: its states, each one its own.
void FillDemoIdleLogic(VScriptSave::Block& root);
// The find-player task's logic file.
void FillDemoFindPlayerLogic(VScriptSave::Block& root);
// The look-around and investigate-point tasks' logic files: their states, each one its own.
void FillDemoLookAroundLogic(VScriptSave::Block& root);
void FillDemoInvestigatePointLogic(VScriptSave::Block& root);
// The investigate-body and call-alert tasks' logic files: their states, each one its own.
void FillDemoInvestigateBodyLogic(VScriptSave::Block& root);
void FillDemoCallAlertLogic(VScriptSave::Block& root);
// The smart fight's logic file: shooting, kneeling, reloading, manoeuvres and fire points, each
// state left for the next by the time spent in it and the registers the task keeps.
void FillDemoSmartFightLogic(VScriptSave::Block& root);

} // namespace Vesk::demo
