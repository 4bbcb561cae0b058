// The hinge-2 joint over the library's: its anchor, axes and parameters by name.
#include "Physics/PhysicsHinge2.h"

#include "Core/Log.h"
#include "Physics/PhysicsInternal.h"

namespace Vesk::physics
{

namespace
{

// The library's number of each parameter.
constexpr int kLibraryParam[NUM_HINGE2_PARAMS] = {
    dParamLoStop,        dParamHiStop,  dParamVel,     dParamFMax,    dParamFudgeFactor,
    dParamBounce,        dParamCFM,     dParamStopERP, dParamStopCFM, dParamSuspensionERP,
    dParamSuspensionCFM, dParamLoStop2, dParamHiStop2, dParamVel2,    dParamFMax2,
};

bool IsParam(Hinge2Param p)
{
    return p >= 0 && p < NUM_HINGE2_PARAMS;
}

Vector3 Read(void (*get)(dJointID, dVector3), dJointID j)
{
    dVector3 v;
    get(j, v);
    return ToVector3(v);
}

// Whether two directions lie on one line (or either has none): the library cannot make a
// hinge-2 joint's frame from them.
bool OnOneLine(const Vector3& a, const Vector3& b)
{
    const Vector3 c(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    const double lengths =
        double(a.x * a.x + a.y * a.y + a.z * a.z) * double(b.x * b.x + b.y * b.y + b.z * b.z);
    return !(double(c.x * c.x + c.y * c.y + c.z * c.z) > 1e-10 * lengths);
}

Vector3 ToWorld(dBodyID body, const Vector3& v)
{
    dVector3 out;
    dBodyVectorToWorld(body, v.x, v.y, v.z, out);
    return ToVector3(out);
}

} // namespace

Hinge2Joint::Hinge2Joint() : Joint(JOINT_TYPE_HINGE2) {}

Hinge2Joint::~Hinge2Joint()
{
    if (GetWorld() != nullptr)
        Detach();
}

dxJoint* Hinge2Joint::CreateODEJoint()
{
    m_BodyAxis1 = Vector3(1.0f, 0.0f, 0.0f);
    m_BodyAxis2 = Vector3(0.0f, 1.0f, 0.0f);
    return dJointCreateHinge2(GetWorld()->GetODEWorld(), nullptr);
}

// The library needs both bodies before it takes an anchor or axes.
bool Hinge2Joint::IsJoined() const
{
    return IsLive() && GetBody(0) != nullptr && GetBody(1) != nullptr;
}

void Hinge2Joint::SetAnchor(const Vector3& anchor)
{
    if (!IsSoundPoint(*this, anchor))
        return;
    m_Anchor = anchor;
    m_HasAnchor = true;
    if (IsJoined())
        dJointSetHinge2Anchor(m_Id, anchor.x, anchor.y, anchor.z);
}

void Hinge2Joint::SetAxes(const Vector3* axis1, const Vector3* axis2)
{
    if (axis1 != nullptr && !IsSoundAxis(*this, *axis1))
        axis1 = nullptr;
    if (axis2 != nullptr && !IsSoundAxis(*this, *axis2))
        axis2 = nullptr;
    if (axis1 == nullptr && axis2 == nullptr)
        return;
    // The two axes must span a plane: along one line the library ends the process.
    const Vector3 a = axis1 != nullptr ? *axis1 : GetAxis1(), b = axis2 != nullptr ? *axis2 : GetAxis2();
    if (OnOneLine(a, b))
    {
        WarnJoint(*this, "hinge-2 axes along one line are not taken");
        return;
    }
    if (axis1 != nullptr)
        m_Axis1 = *axis1;
    if (axis2 != nullptr)
        m_Axis2 = *axis2;
    m_HasAxes = true;
    if (IsJoined())
        GiveLibraryAxes(GetBody(0)->GetODEBody(), GetBody(1)->GetODEBody(), axis1, axis2);
}

void Hinge2Joint::GiveLibraryAxes(dxBody* body1, dxBody* body2, const Vector3* axis1, const Vector3* axis2)
{
    dReal a1[4] = {0, 0, 0, 0}, a2[4] = {0, 0, 0, 0};
    if (axis1 != nullptr)
        a1[0] = axis1->x, a1[1] = axis1->y, a1[2] = axis1->z;
    if (axis2 != nullptr)
        a2[0] = axis2->x, a2[1] = axis2->y, a2[2] = axis2->z;
    dJointSetHinge2Axes(m_Id, axis1 != nullptr ? a1 : nullptr, axis2 != nullptr ? a2 : nullptr);
    // The library keeps them in its bodies' frames from now on.
    dVector3 world, local;
    dJointGetHinge2Axis1(m_Id, world);
    dBodyVectorFromWorld(body1, world[0], world[1], world[2], local);
    m_BodyAxis1 = ToVector3(local);
    dJointGetHinge2Axis2(m_Id, world);
    dBodyVectorFromWorld(body2, world[0], world[1], world[2], local);
    m_BodyAxis2 = ToVector3(local);
}

bool Hinge2Joint::AttachLibraryJoint(Body* body1, Body* body2)
{
    dBodyID b1 = body1 != nullptr ? body1->GetODEBody() : nullptr;
    dBodyID b2 = body2 != nullptr ? body2->GetODEBody() : nullptr;
    if (b1 == nullptr && b2 == nullptr)
    {
        dJointAttach(m_Id, nullptr, nullptr);
        return true;
    }
    // The library takes a hinge-2 joint only between two bodies (with one it ends the process).
    if (b1 == nullptr || b2 == nullptr)
    {
        WarnJoint(*this, "a hinge-2 joint joins two bodies, not one", body1 != nullptr ? body1 : body2);
        return false;
    }
    // Attaching, the library turns the axes it keeps by the bodies' rotations and builds its frame
    // from them: on one line it ends the process. Then the second body takes the first one's
    // rotation while the library attaches, which puts the axes as far apart as they are in the
    // bodies' frames, and gets its own back; the anchor and the axes are handed over again for
    // the real rotations.
    if (!OnOneLine(ToWorld(b1, m_BodyAxis1), ToWorld(b2, m_BodyAxis2)))
    {
        dJointAttach(m_Id, b1, b2);
        return true;
    }
    if (OnOneLine(m_BodyAxis1, m_BodyAxis2))
    {
        WarnJoint(*this, "a hinge-2 joint whose axes lie on one line is not attached", body1);
        return false;
    }
    dQuaternion own;
    dQuaternion first;
    for (int i = 0; i < 4; ++i)
    {
        own[i] = dBodyGetQuaternion(b2)[i];
        first[i] = dBodyGetQuaternion(b1)[i];
    }
    dBodySetQuaternion(b2, first);
    dJointAttach(m_Id, b1, b2);
    dVector3 anchor;
    dJointGetHinge2Anchor(m_Id, anchor);
    dBodySetQuaternion(b2, own);
    // The library's joint still holds the axes it had, on one line again: the joint's own, which
    // span a plane, go to it first (setting the anchor rebuilds the frame from the axes too).
    const bool kept = !OnOneLine(m_Axis1, m_Axis2);
    const Vector3 axis1 = kept ? m_Axis1 : Vector3(0.0f, 1.0f, 0.0f);
    const Vector3 axis2 = kept ? m_Axis2 : Vector3(1.0f, 0.0f, 0.0f);
    GiveLibraryAxes(b1, b2, &axis1, &axis2);
    dJointSetHinge2Anchor(m_Id, anchor[0], anchor[1], anchor[2]);
    return true;
}

Vector3 Hinge2Joint::GetAnchor() const
{
    return IsJoined() ? Read(dJointGetHinge2Anchor, m_Id) : m_Anchor;
}

Vector3 Hinge2Joint::GetAxis1() const
{
    return IsJoined() ? Read(dJointGetHinge2Axis1, m_Id) : m_Axis1;
}

Vector3 Hinge2Joint::GetAxis2() const
{
    return IsJoined() ? Read(dJointGetHinge2Axis2, m_Id) : m_Axis2;
}

void Hinge2Joint::SetParam(Hinge2Param parameter, float value)
{
    if (!IsParam(parameter))
        return;
    const bool stop = parameter == HINGE2_LO_STOP || parameter == HINGE2_HI_STOP ||
                      parameter == HINGE2_LO_STOP2 || parameter == HINGE2_HI_STOP2;
    if (!IsSoundParam(*this, stop, parameter, value))
        return;
    m_Params[parameter] = value;
    m_ParamsSet |= 1u << parameter;
    if (IsLive())
        dJointSetHinge2Param(m_Id, kLibraryParam[parameter], value);
}

float Hinge2Joint::GetParam(Hinge2Param parameter) const
{
    if (!IsParam(parameter))
        return 0.0f;
    if (IsLive())
        return float(dJointGetHinge2Param(m_Id, kLibraryParam[parameter]));
    return (m_ParamsSet & (1u << parameter)) != 0 ? m_Params[parameter] : 0.0f;
}

float Hinge2Joint::GetAngle1() const
{
    return IsJoined() ? float(dJointGetHinge2Angle1(m_Id)) : 0.0f;
}

float Hinge2Joint::GetAngle1Rate() const
{
    return IsJoined() ? float(dJointGetHinge2Angle1Rate(m_Id)) : 0.0f;
}

float Hinge2Joint::GetAngle2Rate() const
{
    return IsJoined() ? float(dJointGetHinge2Angle2Rate(m_Id)) : 0.0f;
}

bool Hinge2Joint::GetState(Hinge2State& out) const
{
    if (!IsJoined())
        return false;
    dBodyID b1 = GetBody(0)->GetODEBody();
    dBodyID b2 = GetBody(1)->GetODEBody();
    dVector3 anchor1, anchor2, axis1, axis2, v;
    dJointGetHinge2Anchor(m_Id, anchor1);
    dJointGetHinge2Anchor2(m_Id, anchor2);
    dJointGetHinge2Axis1(m_Id, axis1);
    dJointGetHinge2Axis2(m_Id, axis2);
    dBodyGetPosRelPoint(b1, anchor1[0], anchor1[1], anchor1[2], v);
    out.Anchor1 = ToVector3(v);
    dBodyGetPosRelPoint(b2, anchor2[0], anchor2[1], anchor2[2], v);
    out.Anchor2 = ToVector3(v);
    dBodyVectorFromWorld(b1, axis1[0], axis1[1], axis1[2], v);
    out.Axis1 = ToVector3(v);
    dBodyVectorFromWorld(b2, axis2[0], axis2[1], axis2[2], v);
    out.Axis2 = ToVector3(v);
    for (int32_t i = 0; i < NUM_HINGE2_PARAMS; ++i)
        out.Params[i] = GetParam(Hinge2Param(i));
    out.ParamsSet = m_ParamsSet;
    return true;
}

bool Hinge2Joint::SetState(const Hinge2State& state)
{
    if (!IsJoined())
        return false;
    dBodyID b1 = GetBody(0)->GetODEBody();
    dBodyID b2 = GetBody(1)->GetODEBody();
    dVector3 v;
    // The anchor is set from the first body's point; the second body's follows from the bodies'
    // saved places.
    dBodyGetRelPointPos(b1, state.Anchor1.x, state.Anchor1.y, state.Anchor1.z, v);
    SetAnchor(ToVector3(v));
    dBodyVectorToWorld(b1, state.Axis1.x, state.Axis1.y, state.Axis1.z, v);
    const Vector3 axis1 = ToVector3(v);
    dBodyVectorToWorld(b2, state.Axis2.x, state.Axis2.y, state.Axis2.z, v);
    const Vector3 axis2 = ToVector3(v);
    SetAxes(&axis1, &axis2);
    for (int32_t i = 0; i < NUM_HINGE2_PARAMS; ++i)
        if (state.ParamsSet & (1u << i))
            SetParam(Hinge2Param(i), state.Params[i]);
    return true;
}

void Hinge2Joint::ApplyState()
{
    if (!IsJoined())
        return;
    if (m_HasAnchor)
        dJointSetHinge2Anchor(m_Id, m_Anchor.x, m_Anchor.y, m_Anchor.z);
    if (m_HasAxes)
        GiveLibraryAxes(GetBody(0)->GetODEBody(), GetBody(1)->GetODEBody(), &m_Axis1, &m_Axis2);
    for (int32_t i = 0; i < NUM_HINGE2_PARAMS; ++i)
        if (m_ParamsSet & (1u << i))
            dJointSetHinge2Param(m_Id, kLibraryParam[i], m_Params[i]);
}

void Hinge2Joint::SaveState()
{
    if (!IsJoined())
        return;
    if (m_HasAnchor)
        m_Anchor = Read(dJointGetHinge2Anchor, m_Id);
    if (m_HasAxes)
    {
        m_Axis1 = Read(dJointGetHinge2Axis1, m_Id);
        m_Axis2 = Read(dJointGetHinge2Axis2, m_Id);
    }
}

} // namespace Vesk::physics
