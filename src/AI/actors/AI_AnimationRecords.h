// The records of the NPC animation database that an NPC plays and its actor reads: a record
// (AnimInfo) with its playable animations, their notifications, brush times and the fire, head
// and body parts of a record. The animation configurator holds and loads them (AI/npc).
#pragma once

#include <cstdint>

#include "Core/BufArray.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

// One timed notification of an animation (also named AnimInfo::Notification).
struct AnimNotification
{
    enum : uint32_t
    {
        F_REPEAT = 0x1,
        F_BEGIN = 0x2,
        F_END = 0x4,
    };
    uint32_t Id = 0xFFFFFFFFu; // four-character code of the block's name
    float Time = -1.0f;
    uint32_t Flags = 0;
};

// Show and hide times of the two brush objects of an animation (-1: not set).
struct ExBrushParams
{
    ExBrushParams* pNextBlock = nullptr; // the component's list
    ExBrushParams* pPrevBlock = nullptr;
    float ShowTime[2] = {-1.0f, -1.0f};
    float HideTime[2] = {-1.0f, -1.0f};
    float AnimLength[2] = {-1.0f, -1.0f};
    float AnimFps[2] = {-1.0f, -1.0f};
};

// One playable animation of a record.
struct Animation
{
    BufString<32, 0> Name;
    uint32_t Flags = 0;
    uint32_t SpecialFlags = 0;
    uint8_t Loops = 255;
    float Probability = 1.0f;
    float Reserved = -1.0f; // set to -1 by every load; no key sets it
    VArray<AnimNotification> Notifications{0, 2};
    float ForcePlayTime = -1.0f;
    float FadeInTime = -1.0f;
    float FadeOutTime = -1.0f;
    float BrushConnectTime = -1.0f;
    float BrushReleaseTime = -1.0f;
    float MinimumTime = -1.0f;
    float FpsFactor = 1.0f;
    const ExBrushParams* pBrushParams = nullptr;
    const char* HeadScript = nullptr;
    int32_t AnimInfoDatabaseId = -1;
};

struct FireInfo
{
    FireInfo* pNextBlock = nullptr;
    FireInfo* pPrevBlock = nullptr;
    float PositionOffset[3] = {0.0f, 0.0f, 0.0f};
    float DirectionOffset = 0.0f;
};

struct HeadInfo
{
    HeadInfo* pNextBlock = nullptr;
    HeadInfo* pPrevBlock = nullptr;
    float PositionOffset[3] = {0.0f, 0.0f, 0.0f};
    float DirectionOffset[3] = {0.0f, 0.0f, 0.0f};
};

struct BodyInfo
{
    BodyInfo* pNextBlock = nullptr;
    BodyInfo* pPrevBlock = nullptr;
    float MinTorsoAngle = -3.14159265f;
    float MaxTorsoAngle = 3.14159265f;
};

// One animation state or state variant.
struct AnimInfo
{
    static constexpr int32_t MAX_CASCADE_ANIMATIONS = 4;
    static constexpr int32_t MAX_TRANSITIONS = 4;
    static constexpr int32_t MAX_CHILD_EVENTS = 2;
    static constexpr int32_t MAX_FRIEND_TRANSITIONS = 2;
    // The NPC's animation state keeps one timer more than a record may have notifications.
    static constexpr int32_t MAX_NOTIFICATIONS = 3;

    // Behaviour flags (Flags).
    enum : uint32_t
    {
        F_PROTECT_HEAD = 0x1,
        F_SMALL_VISION_RADIUS = 0x2,
        F_NEED_WEAPON = 0x4,
        F_VIRTUAL_DYNAMIC_PIVOT = 0x8,
        F_DISABLE_COLLIDER = 0x10,
        F_BREAKABLE = 0x20,
        F_BREAKABLE_SYNCHRO_LOOP = 0x40,
        F_FORCE_SLEEP = 0x80,
        F_TRANSITION_OUT_ONLY = 0x100, // TransitionOut animations and no TransitionIn
        F_REVERSED = 0x200,
        F_NO_LOOP = 0x400,
        F_PROTECT_HEAD_PITCH = 0x800,
        F_CAN_GO_ASIDE = 0x1000,
        F_PROTECT_TURN = 0x2000,
        F_PROTECT_TORSO = 0x4000,
        F_PROTECT_BODY = 0x6000,
        F_WAIT_FOR_TURN = 0x8000,
        F_USE_RANDOM = 0x10000,
        F_CAN_LOOK_PLAYER = 0x20000,
        F_FIXED_ANIMATION = 0x40000,
        F_BREAKABLE_ON_ALARM = 0x80000,
        F_FAST_TRANSITION_OUT = 0x100000,
        F_MOVEMENT_ANIM = 0x200000,
        F_ALLOW_MOVEMENT = 0x400000,
        F_FORCE_HIDE_WEAPON = 0x800000,
        F_BREAK_STAND_KNEEL = 0x1000000,
        F_ALLOW_WEAPON_EVENTS = 0x2000000,
        F_CAN_TOUCH = 0x4000000,
        F_CREATE_BRUSH = 0x8000000,
        F_USE_BRUSH = 0x10000000,
        F_INIT_BRUSH_PHYSICS = 0x20000000,
        F_DROP_RAISED_WEAPON = 0x40000000,
        F_CAN_LOOK_AROUND_PLAYER = 0x80000000,
        DEFAULT_FLAGS = 0x80820020,
    };
    // SpecialFlags.
    enum : uint32_t
    {
        SF_BAD_POSITION = 0x1,
        SF_IMMEDIATE_START = 0x2,
        SF_VIRTUAL_HIT_DEFEND = 0x4,
        SF_VIRTUAL_RAGDOLL = 0x8,
        SF_CANT_FIBER_WIRE = 0x10,
        SF_USE_EFFECT = 0x20,
        SF_USE_LIGHT = 0x40,
        SF_CHAIR = 0x80,
        SF_CAN_USE_WITH_ITEM = 0x100,
    };

    using Notification = AnimNotification;
    struct BrushInfo;

    struct Child
    {
        BufString<32, 0> Name;
        int32_t DatabaseId = -1;
        int32_t NumEvents = 0;
        uint32_t EventIds[MAX_CHILD_EVENTS] = {0, 0};
        float ChildBlendTime = 0.3f;
    };

    struct Friend
    {
        BufString<32, 0> Name;
        Animation Transitions[MAX_FRIEND_TRANSITIONS];
        int32_t NumTransitions = 0;
        float FriendBlendTime = 0.3f;
    };

    struct Event
    {
        uint32_t Id = 0xFFFFFFFFu;
        BufString<32, 0> Command;
        uint32_t RequiredConditions = 0;
        uint32_t ForbiddenConditions = 0;
    };

    int32_t DatabaseId = -1;
    BufString<32, 0> Name;
    uint32_t NameHash = 0;
    Animation Animations[MAX_CASCADE_ANIMATIONS];
    int32_t NumAnimations = 0;
    Animation TransitionIn[MAX_TRANSITIONS];
    Animation TransitionOut[MAX_TRANSITIONS];
    Animation TransitionOutFast[MAX_TRANSITIONS];
    int32_t NumTransitionIn = 0;
    int32_t NumTransitionOut = 0;
    int32_t NumTransitionOutFast = 0;
    float TransitionInTime = -1.0f;
    float BlendTime = 0.3f;
    uint32_t Flags = DEFAULT_FLAGS;
    uint32_t SpecialFlags = 0;
    BufArray<Child, 4> Children;
    BufArray<Friend, 4> Friends;
    VArray<Event> Events{0, 2};
    int32_t Priority = 0;
    uint32_t RequiredConditions = 0;
    uint32_t ForbiddenConditions = 0;
    const FireInfo* pFireInfo = nullptr;
    const HeadInfo* pHeadInfo = nullptr;
    const BodyInfo* pBodyInfo = nullptr;
    const BrushInfo* pBrushInfo = nullptr;
    const char* VirtualRagdollName = nullptr;
    float MoveSpeed = 0.0f;
    float StepSpeed = -1.0f;

    // True when every required bit is set in the conditions and no forbidden one.
    bool Applies(uint32_t conditions) const
    {
        return (conditions & RequiredConditions) == RequiredConditions &&
               (conditions & ForbiddenConditions) == 0;
    }
    // The first child or friend of exactly that name, or null. A friend needs a name.
    const Child* FindChild(const char* name) const;
    const Friend* FindFriend(const char* name) const;
};

// The props of a record: up to two models made for it, or the tag at which a lent level object
// hangs.
struct AnimInfo::BrushInfo
{
    static constexpr int32_t MAX_OBJECTS = 2;
    BrushInfo* pNextBlock = nullptr;
    BrushInfo* pPrevBlock = nullptr;
    BufString<32, 0> ObjectNames[MAX_OBJECTS];
    BufString<8, 0> ObjectTags[MAX_OBJECTS];
    // The default tag is longer than 8 characters: kept in a string of 32.
    BufString<32, 0> LevelObjectTag{"hgbip_Pistol"};
    int32_t NumModels = 0;
    uint8_t Hidden[MAX_OBJECTS] = {0, 0};
};

} // namespace Vesk::kavrel::ai
