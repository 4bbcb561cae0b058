// Writers of animation state machine files (block "animator" and block "statemachine") from
// plain descriptions, and the demo figure's machine shared by the data builder and the tests.
#pragma once

#include "AnimatorWriters.h"

#include <string>
#include <vector>

namespace Vesk::writers
{

inline constexpr const char* kDemoFigureMachinePath = "Players\\figure.vsm";

struct StateMachineDesc
{
    struct Anim
    {
        int blender = 255;
        int anim = 0xFFFF;
        float fadeIn = 0.3f;  // cross-fade of a state animation, fade-in of an event animation
        float fadeOut = 0.3f; // events only
        bool reversed = false;
    };
    struct StateCondition
    {
        int conditionID = -1; // -1: the state's "defcondition"
        std::vector<Anim> anims;
    };
    struct State
    {
        int stateID = -1; // -1: no "stateID" key (the block is skipped)
        std::vector<StateCondition> conditions;
    };
    struct Group
    {
        std::string name;
        std::vector<State> states;
    };
    struct Where
    {
        int groupID = 0;
        bool fullGroup = false;
        std::vector<int> states;
    };
    struct EventCondition
    {
        std::vector<int> conditions; // file numbering: -1 default, n the n-th name
        int condChange = -2;         // -2: none
        int stateChange = -1;
        int groupChange = -1;
        std::vector<Anim> anims;
        std::vector<Where> where;
    };
    struct Event
    {
        std::string name;
        std::vector<EventCondition> conditions;
    };
    struct Dest
    {
        int to = 0xFFFF, via = 0xFFFF;
        float fadeIn = 0.3f, fadeOut = 0.3f;
        bool reversed = false;
        unsigned enabledBlenders = 0;
    };
    struct Transition
    {
        int from = 0;
        int minAnim = 0, maxAnim = 0;
        std::vector<Dest> dests;
    };
    struct Notify
    {
        int id = 0, blender = 0;
        float time = 0.0f;
    };
    struct NotifyAnim
    {
        int anim = 0;
        std::vector<Notify> notifys;
    };

    bool withAnimator = true;
    AnimatorDesc animator;
    bool withStateNames = true;
    std::vector<std::string> stateNames;
    std::vector<std::string> conditionNames;
    std::vector<Group> groups;
    std::vector<Event> events;
    std::vector<Transition> transitions;
    std::vector<std::string> notificationNames;
    std::vector<NotifyAnim> notifyAnims;
    // Declared pool totals; negative: counted from the description.
    int numStates = -1, numStateConditions = -1, numEventConditions = -1, numTransitions = -1,
        numNotifys = -1;
};

// The root blocks "animator" and "statemachine" of a machine file.
void AppendStateMachine(VScriptSave::Block& root, const StateMachineDesc& desc);
Bytes StateMachineFile(const StateMachineDesc& desc);

// The demo figure's machine: groups "Stand", "Crouch", "Body"; states "Idle", "Walk", "Run",
// "StrafeLeft", "StrafeRight", "WalkBack"; condition "Weapon"; events "Idle1", "Idle2", "Idle3",
// "TurnLeft", "TurnRight", "OpenDoor", "WeaponUp" (a condition change), "WeaponDown"; a transition
// from the idle into the walk; the step notifies "StepLeft", "StepRight" on the walk and the run,
// and "Jump" on the jump animation of the event "Jump"; the weapon events of the pistol, the rifle,
// the knife and the chloroform, the pickups, the drop and the knife throws under their default
// names, with the notifies "ShowHideWeapon" and "RaiseFire" on the raise, "Throw" and "Drop".
// The carrying events "PickupBody", "BodyUp", "DropBody", "BodyDown" and "HideBody", with the
// "DropBody" mark on the body-drop animation.
StateMachineDesc DemoFigureMachineDesc();
// Its animations beyond the figure's own three, by name: index in the machine's animator.
enum DemoFigureAnim
{
    kFigWalk = 0,
    kFigWave = 1,
    kFigIdle = 2,
    kFigTurn = 3,
    kFigOpen = 4,
    kFigRun = 5,
    kFigCrouch = 6,
    kFigStart = 7,
    kFigJump = 8,
    kFigRaise = 9,
    kFigHide = 10,
    kFigFire = 11,
    kFigReload = 12,
    kFigPick = 13,
    kFigThrow = 14,
    kFigDrop = 15,
    kFigDropBody = 16,
    // The player control's turn, stop and fall animations follow, in kFigLocomotionNames order.
    kFigLocomotionFirst = 17,
};
// The player control's turn, stop and fall animations of the figure, under the control's names.
inline constexpr const char* kFigLocomotionNames[] = {
    "Stand_Walk_L_Turn180",     "Stand_Walk_R_Turn180",     "Stand_Walk_L_Turn90",   "Stand_Walk_R_Turn90",
    "Stand_Run_L_Stop",         "Stand_Run_R_Stop",         "Stand_Idle_L_Turn180_Run",
    "Stand_Idle_R_Turn180_Run", "Stand_Run_L_Turn180",      "Stand_Run_R_Turn180",   "Crouch_Walk_L_Turn180",
    "Crouch_Walk_R_Turn180",    "Crouch_Run_L_Turn180",     "Crouch_Run_R_Turn180",  "Fall_Idle",
    "Fall_Down",
};
// The fist fight's and the takedowns' animations of the figure, after the locomotion ones: the
// three punches, the fighting idle and its end, and the takedown pairs (the victim's animation
// with "_Bot"), the block with its loops, its win and its loss, and the chair's.
inline constexpr const char* kFigMeleeNames[] = {
    "Box_Fight1",       "Box_Fight2",          "Box_Fight3",         "Box_Idle",          "Box_To_Stand",
    "Knife_Back",       "Knife_Back_Bot",      "Knife_Front",        "Knife_Front_Bot",   "Box_Takedown",
    "Box_Takedown_Bot", "Wire_Back",           "Wire_Back_Bot",      "Wire_Chair",        "Wire_Chair_Bot",
    "Knife_Block",      "Knife_Block_Bot",     "Knife_Block_Loop",   "Knife_Block_Loop_Bot",
    "Knife_BlockWin",   "Knife_BlockWin_Bot",  "Knife_BlockLoose",   "Knife_BlockLoose_Bot",
    "KnifeBack",        "KnifeBack_Bot",       "ChlorFront",         "ChlorFront_Bot",
};
// The player's custom animations and the demo's animation task "Sit" of the figure, after the
// melee ones: the crossed hands of attracting a guard (a loop), the task's loop, its way in (the
// transition "Task_SitEnter" with "_inout"), its way out and its two idle variations.
inline constexpr const char* kFigTaskNames[] = {
    "Custom_CrossedHands", "Task_Sit", "Task_Sit_out", "Task_SitIdleA", "Task_SitIdleB", "Task_SitEnter_inout",
};
// The climbs' and the cover exits' animations of the figure, after the melee ones: the climbs onto
// and over, the ladder (its loop and slide loop), the ledge, and the ways out of cover.
inline constexpr const char* kFigClimbNames[] = {
    "Stand_Climb",
    "Stand_Climb_Over",
    "Ladder_Bottom",
    "Ladder_Top",
    "Ladder_Loop",
    "Ladder_Slide",
    "Ladder_FromTop",
    "Ladder_Top_L",
    "Hang_GetUp",
    "Hang_Left",
    "Hang_Right",
    "Hang_Up_Full",
    "Hang_Idle",
    "Crouch_ToWall_L_Stand_Out",
    "Crouch_ToWall_R_Stand_Out",
    "Crouch_ToWall_L_Walk_Out",
    "Crouch_ToWall_R_Walk_Out",
    "Crouch_ToWall_L_Crouch_Out",
    "Crouch_ToWall_R_Crouch_Out",
    "Crouch_ToWall_KN_L_Stand_Out",
    "Crouch_ToWall_KN_R_Stand_Out",
    "Crouch_ToWall_CHLOR_L_Stand_Out",
    "Crouch_ToWall_CHLOR_R_Stand_Out",
};
// The conferences' talking and laughing and the alarm anchor's phone call, after the climbs: one
// second each.
inline constexpr const char* kFigTalkNames[] = {"talk_01", "talk_02", "talk_03", "laugh_01", "phone_call"};
enum DemoFigureState
{
    kStIdle = 0,
    kStWalk = 1,
    kStRun = 2,
    kStStrafeLeft = 3,
    kStStrafeRight = 4,
    kStWalkBack = 5,
};

// "Scripts\AnimationParams.veskvs": the sounds of the figure's custom animations.
Bytes DemoAnimationParamsFile();

} // namespace Vesk::writers
