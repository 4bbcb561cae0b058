// The hinge-2 joint: a steering (and suspension) axis on the first body and an axle on the
// second, as a vehicle's wheel is held. Its anchor, axes and parameters are kept by value and
// handed to the library's joint while it is in a world; its state can be taken as a value record
// in the two bodies' frames and given back to a new joint between the same bodies.
#pragma once

#include <cstdint>

#include "Physics/PhysicsWorld.h"

namespace Vesk::physics
{

inline constexpr uint32_t JOINT_TYPE_HINGE2 = 6;

// The joint's parameters, by name (the steering axis first, then the axle's).
enum Hinge2Param : int32_t
{
    HINGE2_LO_STOP = 0,
    HINGE2_HI_STOP,
    HINGE2_VEL,
    HINGE2_FMAX,
    HINGE2_FUDGE_FACTOR,
    HINGE2_BOUNCE,
    HINGE2_CFM,
    HINGE2_STOP_ERP,
    HINGE2_STOP_CFM,
    HINGE2_SUSPENSION_ERP,
    HINGE2_SUSPENSION_CFM,
    HINGE2_LO_STOP2,
    HINGE2_HI_STOP2,
    HINGE2_VEL2,
    HINGE2_FMAX2,
    NUM_HINGE2_PARAMS
};

// A hinge-2 joint as values: the anchor and the axes in the frames of the first body (anchor,
// steering axis) and of the second (anchor, axle), and the parameters that were given.
struct Hinge2State
{
    Vector3 Anchor1;
    Vector3 Anchor2;
    Vector3 Axis1;
    Vector3 Axis2;
    float Params[NUM_HINGE2_PARAMS];
    uint32_t ParamsSet; // one bit per parameter that was given
};

class Hinge2Joint : public Joint
{
public:
    Hinge2Joint();
    ~Hinge2Joint();

    void SetAnchor(const Vector3& anchor);
    // Either axis may be null to keep it.
    void SetAxes(const Vector3* axis1, const Vector3* axis2);
    Vector3 GetAnchor() const;
    Vector3 GetAxis1() const;
    Vector3 GetAxis2() const;
    void SetParam(Hinge2Param parameter, float value);
    // The value given (0 when none was), or the library's while in a world.
    float GetParam(Hinge2Param parameter) const;
    // The steering angle and the two axes' rates (0 outside a world).
    float GetAngle1() const;
    float GetAngle1Rate() const;
    float GetAngle2Rate() const;

    // The state as values in the bodies' frames; false unless the joint joins two bodies.
    bool GetState(Hinge2State& out) const;
    // Gives the state to a joint that joins two bodies (placed as they were saved); false
    // otherwise, and the joint is left as it was.
    bool SetState(const Hinge2State& state);

private:
    bool IsJoined() const;
    dxJoint* CreateODEJoint() override;
    void ApplyState() override;
    void SaveState() override;
    bool AttachLibraryJoint(Body* body1, Body* body2) override;
    // Hands the axes (either may be null to keep it) to the library's joint between the two
    // bodies and notes how it keeps them.
    void GiveLibraryAxes(dxBody* body1, dxBody* body2, const Vector3* axis1, const Vector3* axis2);

    Vector3 m_Anchor{0.0f, 0.0f, 0.0f};
    Vector3 m_Axis1{0.0f, 1.0f, 0.0f};
    Vector3 m_Axis2{1.0f, 0.0f, 0.0f};
    bool m_HasAnchor = false;
    bool m_HasAxes = false;
    float m_Params[NUM_HINGE2_PARAMS] = {};
    uint32_t m_ParamsSet = 0;
    // The library's axes in the frames of its first and second body, as a new joint of the
    // library starts them: on attaching it turns them by the bodies' rotations.
    Vector3 m_BodyAxis1{1.0f, 0.0f, 0.0f};
    Vector3 m_BodyAxis2{0.0f, 1.0f, 0.0f};
};

} // namespace Vesk::physics
