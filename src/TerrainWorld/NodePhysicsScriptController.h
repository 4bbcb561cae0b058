// Scripted motion: the motion description a scripted node follows (constant or periodic
// velocities, position and rotation curves, callbacks, a pivot or an axis, floating on the
// ocean) and the listener that hears of a physics controller's state changes.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class INode;
class AnimationTrack;

// The time record handed to the motion callbacks.
struct MoveScriptTime
{
    float ScriptTime; // the curve time, which stops while the body is blocked
    float RunTime;    // since the script was started
    float TimeStep;
};

// Fills or adjusts three floats (a position, three Euler angles or a velocity).
using MoveScriptCallback = void (*)(void* userData, const MoveScriptTime* time, float* values);

// One motion description, copied whole (16 four-byte words).
struct MoveScript
{
    enum : uint32_t
    {
        F_USE_ANGULAR_VELOCITY = 0x1,
        F_USE_LINEAR_VELOCITY = 0x2,
        F_USE_PIVOT = 0x4,
        F_USE_AXIS = 0x8,
        F_USE_LINEAR_PERIOD = 0x10,
        F_USE_ANGULAR_PERIOD = 0x20,
        F_USE_OCEAN = 0x40,
        F_USE_POSITION_CURVE = 0x80,
        F_USE_ROTATION_CURVE = 0x100,
        F_ALIGN_TO_PATH_BANKED = 0x200,
        F_ALIGN_TO_PATH = 0x400,
        F_RELATIVE_POSITION = 0x800,
        F_RELATIVE_ROTATION = 0x1000,
        F_LOOP_POSITION_CURVE = 0x2000,
        F_LOOP_ROTATION_CURVE = 0x4000,
        F_USE_LINEAR_VELOCITY_CALLBACK = 0x8000,
        F_USE_ANGULAR_VELOCITY_CALLBACK = 0x10000,
        F_USE_POSITION_CALLBACK = 0x20000,
        F_USE_ROTATION_CALLBACK = 0x40000,
    };

    uint32_t Flags;
    Vector3 Pivot;           // world point the body turns about (F_USE_PIVOT)
    Vector3 Axis;            // world unit direction of the turning axis (F_USE_AXIS)
    Vector3 AngularVelocity; // radians per second
    Vector3 LinearVelocity;  // units per second
    union
    {
        AnimationTrack* RotationCurve; // a quaternion track
        float AngularPeriod;           // seconds
        MoveScriptCallback AngularCallback;
    };
    union
    {
        AnimationTrack* PositionCurve; // a point track
        float LinearPeriod;            // seconds
        MoveScriptCallback LinearCallback;
    };
    union
    {
        void* UserData; // handed to the callbacks
        struct
        {
            uint8_t OceanLinearGain; // 0..255
            uint8_t OceanAngularGain;
            uint8_t OceanUnused[2];
        };
    };
};

// The listener of a physics controller's state changes; each call takes the node and one more
// argument.
class IPhysicsNotification
{
public:
    virtual void OnPhysicsStarted(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsStopped(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsLocked(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsUnlocked(INode* node, uintptr_t argument) = 0;
    virtual void OnPhysicsContact(INode* node, uintptr_t argument) = 0;

protected:
    ~IPhysicsNotification() = default;
};

} // namespace Vesk
