// Joints: anchors, axes and parameters kept by value, handed to the library's joint while the
// joint is in a world.
#include <cmath>
#include <cstdio>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Physics/PhysicsInternal.h"

namespace Vesk::physics
{

namespace
{

// Reads an anchor or axis through the given library getter. The library works these out from the
// joint's first body and leaves `v` as it was when there is none, so callers ask for GetBody(0)
// first.
Vector3 ReadVector(void (*get)(dJointID, dVector3), dJointID j)
{
    dVector3 v;
    get(j, v);
    return ToVector3(v);
}

int32_t ParamGroup(int32_t parameter)
{
    return (parameter & PARAM_GROUP2) != 0 ? 1 : 0;
}

int32_t ParamIndex(int32_t parameter)
{
    return parameter & 0xFF;
}

// Our parameter numbers are the older library's and stay so (saved states and the physics data
// hold them); the library of today put two more after its velocity, so each is translated before
// it reaches a joint. -1 for a number we do not know.
int LibraryParam(int32_t parameter)
{
    static constexpr int kByIndex[NUM_JOINT_PARAMS] = {dParamLoStop, dParamHiStop,      dParamVel,
                                                       dParamFMax,   dParamFudgeFactor, dParamBounce,
                                                       dParamCFM,    dParamStopERP,     dParamStopCFM};
    const int32_t i = ParamIndex(parameter);
    // A number with bits outside the group flag and the low byte is refused, as is an index past
    // the table; the test must come before kByIndex is read.
    if ((parameter & ~(PARAM_GROUP2 | 0xFF)) != 0 || i >= NUM_JOINT_PARAMS)
        return -1;
    // Index 3 becomes dParamFMax, which the library numbers 5; in the second group dParamGroup2 is
    // added on top.
    return kByIndex[i] + (ParamGroup(parameter) != 0 ? int(dParamGroup2) : 0);
}

bool IsStop(int32_t parameter)
{
    return ParamIndex(parameter) == PARAM_LO_STOP || ParamIndex(parameter) == PARAM_HI_STOP;
}

} // namespace

void WarnJoint(const Joint& joint, const char* what, const Body* body)
{
    if (body == nullptr)
        body = joint.GetBody(0) != nullptr ? joint.GetBody(0) : joint.GetBody(1);
    char owner[128];
    World::NameOwner(body != nullptr ? body->GetOwner() : nullptr, owner, sizeof(owner));
    LogWarning("WARNING: Physics joint of <%s>: %s", owner, what);
}

bool IsSoundAxis(const Joint& joint, const Vector3& axis)
{
    // Summed in double: a float component of 1e20 squares to 1e40, which float cannot hold, yet
    // such an axis has a direction and is taken.
    const double lengthSq = double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z;
    // A length of 1e-6 or less counts as none. A component that is not a number fails the first
    // test, an infinite one the second.
    if (lengthSq > 1e-12 && std::isfinite(lengthSq))
        return true;
    WarnJoint(joint, "an axis of no length is not taken");
    return false;
}

bool IsSoundPoint(const Joint& joint, const Vector3& point)
{
    if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z))
        return true;
    WarnJoint(joint, "an anchor that is not finite is not taken");
    return false;
}

bool IsSoundParam(const Joint& joint, bool stop, int32_t parameter, float value)
{
    if (std::isfinite(value) || (stop && std::isinf(value)))
        return true;
    char what[96];
    std::snprintf(what, sizeof(what), "parameter 0x%x of %g is not taken", unsigned(parameter),
                  double(value));
    WarnJoint(joint, what);
    return false;
}

// --- JointParams ---------------------------------------------------------------------------------

void JointParams::Store(int32_t parameter, float v)
{
    const int32_t g = ParamGroup(parameter), i = ParamIndex(parameter);
    if (i < 0 || i >= NUM_JOINT_PARAMS)
        return;
    value[g][i] = v;
    // The bit tells a value that was set from one never set, so ApplyState leaves the library's
    // defaults alone for the rest. Index 3 sets bit 0x8.
    set[g] |= 1u << i;
}

bool JointParams::Load(int32_t parameter, float& v) const
{
    const int32_t g = ParamGroup(parameter), i = ParamIndex(parameter);
    if (i < 0 || i >= NUM_JOINT_PARAMS || (set[g] & (1u << i)) == 0)
        return false;
    v = value[g][i];
    return true;
}

// --- Joint ---------------------------------------------------------------------------------------

Joint::Joint(uint32_t type) : m_Type(type) {}

Joint::~Joint()
{
    if (m_World != nullptr)
        Detach();
}

void Joint::Attach(World* world)
{
    VESK_ASSERT(world != NULL);
    VESK_ASSERT(m_World == NULL);
    if (world == nullptr || m_World != nullptr)
        return;
    SolverMemory::PrepareThread();
    // Set before CreateODEJoint, which reaches the library's world through GetWorld().
    m_World = world;
    m_Bodies[0] = m_Bodies[1] = nullptr;
    m_Reversed = false;
    world->LinkJoint(this);
    // A contact joint is made from its record when the world attaches it to its bodies.
    if (m_Type != JOINT_TYPE_CONTACT)
    {
        m_Id = CreateODEJoint();
        dJointSetData(m_Id, this);
    }
}

// Takes the joint out of its world but keeps what it was set to: a later Attach and AttachJoint
// rebuild the library's joint from the saved values.
void Joint::Detach()
{
    VESK_ASSERT_TEXT(m_World != nullptr, "world!=NULL");
    if (m_World == nullptr)
        return;
    // The order matters: the state is read while the library's joint still has its bodies, and
    // m_World is cleared last because UnlinkJoint is called through it.
    SaveState();
    ForgetBodies();
    DestroyODEJoint();
    m_World->UnlinkJoint(this);
    m_World = nullptr;
}

// A null body stands for the fixed surroundings. World::AttachJoint takes a false return as a
// refusal and records no bodies; this one always returns true.
bool Joint::AttachLibraryJoint(Body* body1, Body* body2)
{
    dJointAttach(m_Id, body1 != nullptr ? body1->GetODEBody() : nullptr,
                 body2 != nullptr ? body2->GetODEBody() : nullptr);
    return true;
}

void Joint::ForgetBodies()
{
    if (m_Id != nullptr)
        dJointAttach(m_Id, nullptr, nullptr);
    m_Bodies[0] = m_Bodies[1] = nullptr;
    m_Reversed = false;
}

void Joint::DestroyODEJoint()
{
    // A contact joint belongs to the world's contact group, which is emptied after the step.
    if (m_Id != nullptr && m_Type != JOINT_TYPE_CONTACT)
        dJointDestroy(m_Id);
    // Cleared for a contact joint too, whose library joint lives on in the group until that is
    // emptied.
    m_Id = nullptr;
}

// --- BallJoint -----------------------------------------------------------------------------------

BallJoint::BallJoint() : Joint(JOINT_TYPE_BALL) {}

// Detaches here rather than in ~Joint, while the object is still a BallJoint, so that Detach runs
// this class's SaveState. The other joint classes do the same.
BallJoint::~BallJoint()
{
    if (GetWorld() != nullptr)
        Detach();
}

dxJoint* BallJoint::CreateODEJoint()
{
    return dJointCreateBall(GetWorld()->GetODEWorld(), nullptr);
}

// Keeps the anchor by value and hands it on at once when the library's joint exists. The anchor is
// in world coordinates; with no body attached yet the library has nothing to place it on, and
// ApplyState gives it again after the bodies are joined.
void BallJoint::SetAnchor(const Vector3& anchor)
{
    if (!IsSoundPoint(*this, anchor))
        return;
    m_Anchor = anchor;
    m_HasAnchor = true;
    if (IsLive())
        dJointSetBallAnchor(m_Id, anchor.x, anchor.y, anchor.z);
}

Vector3 BallJoint::GetAnchor() const
{
    return IsLive() && GetBody(0) != nullptr ? ReadVector(dJointGetBallAnchor, m_Id) : m_Anchor;
}

// Called by World::AttachJoint once the bodies are joined. An anchor never set is not passed on,
// since m_Anchor then holds no chosen value.
void BallJoint::ApplyState()
{
    if (m_HasAnchor)
        dJointSetBallAnchor(m_Id, m_Anchor.x, m_Anchor.y, m_Anchor.z);
}

// Brings m_Anchor up to where the body has carried it, since the library keeps the anchor relative
// to the body. One set at (0, 0, 0) on a body that then moved by (2, 0, 0) is saved as (2, 0, 0).
void BallJoint::SaveState()
{
    if (IsLive() && GetBody(0) != nullptr && m_HasAnchor)
        m_Anchor = ReadVector(dJointGetBallAnchor, m_Id);
}

// --- HingeJoint ----------------------------------------------------------------------------------

HingeJoint::HingeJoint() : Joint(JOINT_TYPE_HINGE) {}

HingeJoint::~HingeJoint()
{
    if (GetWorld() != nullptr)
        Detach();
}

dxJoint* HingeJoint::CreateODEJoint()
{
    return dJointCreateHinge(GetWorld()->GetODEWorld(), nullptr);
}

void HingeJoint::SetAnchor(const Vector3& anchor)
{
    if (!IsSoundPoint(*this, anchor))
        return;
    m_Anchor = anchor;
    m_HasAnchor = true;
    if (IsLive())
        dJointSetHingeAnchor(m_Id, anchor.x, anchor.y, anchor.z);
}

// The library takes the bodies' pose at the moment of this call as angle zero, so setting the axis
// of a live joint restarts what GetAngle counts.
void HingeJoint::SetAxis(const Vector3& axis)
{
    if (!IsSoundAxis(*this, axis))
        return;
    m_Axis = axis;
    m_HasAxis = true;
    if (IsLive())
        dJointSetHingeAxis(m_Id, axis.x, axis.y, axis.z);
}

Vector3 HingeJoint::GetAnchor() const
{
    return IsLive() && GetBody(0) != nullptr ? ReadVector(dJointGetHingeAnchor, m_Id) : m_Anchor;
}

Vector3 HingeJoint::GetAxis() const
{
    return IsLive() && GetBody(0) != nullptr ? ReadVector(dJointGetHingeAxis, m_Id) : m_Axis;
}

void HingeJoint::SetParam(int32_t parameter, float value)
{
    if (!IsSoundParam(*this, IsStop(parameter), parameter, value))
        return;
    m_Params.Store(parameter, value);
    if (IsLive() && LibraryParam(parameter) >= 0)
        dJointSetHingeParam(m_Id, LibraryParam(parameter), value);
}

// A live joint answers from the library, so a parameter never set gives the library's default; a
// joint in no world gives the stored value, or 0 when there is none.
float HingeJoint::GetParam(int32_t parameter) const
{
    if (IsLive() && LibraryParam(parameter) >= 0)
        return float(dJointGetHingeParam(m_Id, LibraryParam(parameter)));
    float v = 0.0f;
    return m_Params.Load(parameter, v) ? v : 0.0f;
}

float HingeJoint::GetAngle() const
{
    return IsLive() ? float(dJointGetHingeAngle(m_Id)) : 0.0f;
}

void HingeJoint::ApplyState()
{
    if (m_HasAnchor)
        dJointSetHingeAnchor(m_Id, m_Anchor.x, m_Anchor.y, m_Anchor.z);
    if (m_HasAxis)
        dJointSetHingeAxis(m_Id, m_Axis.x, m_Axis.y, m_Axis.z);
    // Only the first group is passed on, since a hinge has one axis; the plain indices serve as
    // its parameter numbers.
    for (int32_t i = 0; i < NUM_JOINT_PARAMS; ++i)
    {
        float v;
        if (m_Params.Load(i, v))
            dJointSetHingeParam(m_Id, LibraryParam(i), v);
    }
}

// Reads back the moved anchor and axis. The parameters need no reading: SetParam stored them
// already, and the motion of the bodies does not change them.
void HingeJoint::SaveState()
{
    if (!IsLive() || GetBody(0) == nullptr)
        return;
    if (m_HasAnchor)
        m_Anchor = ReadVector(dJointGetHingeAnchor, m_Id);
    if (m_HasAxis)
        m_Axis = ReadVector(dJointGetHingeAxis, m_Id);
}

// --- UniversalJoint ------------------------------------------------------------------------------

UniversalJoint::UniversalJoint() : Joint(JOINT_TYPE_UNIVERSAL) {}

UniversalJoint::~UniversalJoint()
{
    if (GetWorld() != nullptr)
        Detach();
}

dxJoint* UniversalJoint::CreateODEJoint()
{
    return dJointCreateUniversal(GetWorld()->GetODEWorld(), nullptr);
}

void UniversalJoint::SetAnchor(const Vector3& anchor)
{
    if (!IsSoundPoint(*this, anchor))
        return;
    m_Anchor = anchor;
    m_HasAnchor = true;
    if (IsLive())
        dJointSetUniversalAnchor(m_Id, anchor.x, anchor.y, anchor.z);
}

void UniversalJoint::SetAxis1(const Vector3& axis)
{
    if (!IsSoundAxis(*this, axis))
        return;
    m_Axis1 = axis;
    m_HasAxis1 = true;
    if (IsLive())
        GiveLibraryAxis(0, axis);
}

void UniversalJoint::SetAxis2(const Vector3& axis)
{
    if (!IsSoundAxis(*this, axis))
        return;
    m_Axis2 = axis;
    m_HasAxis2 = true;
    if (IsLive())
        GiveLibraryAxis(1, axis);
}

void UniversalJoint::GiveLibraryAxis(int32_t which, const Vector3& axis)
{
    void (*const set[2])(dJointID, dReal, dReal, dReal) = {dJointSetUniversalAxis1, dJointSetUniversalAxis2};
    // The library makes the joint's frame from both axes whenever one is set; an axis on one line
    // with the other gives it none (it reports a vector of no length). The other axis is turned
    // off the line first, square to both axes: the caller sets it next.
    if (GetBody(0) != nullptr)
    {
        const Vector3 other =
            ReadVector(which == 0 ? dJointGetUniversalAxis2 : dJointGetUniversalAxis1, m_Id);
        const Vector3 mine = ReadVector(which == 0 ? dJointGetUniversalAxis1 : dJointGetUniversalAxis2, m_Id);
        const double lengths = double(axis.GetSquaredLength()) * double(other.GetSquaredLength());
        // The squared cross product over both squared lengths is the squared sine of the angle, so
        // axes closer than about 1e-5 radian count as one line whatever their lengths. Written
        // with `!` so that a result that is not a number counts as one line too.
        if (!(double(axis.Cross(other).GetSquaredLength()) > 1e-10 * lengths))
        {
            // With axis 1 at (1, 0, 0), axis 2 at (0, 1, 0) and a new axis 1 of (0, 1, 0), this
            // gives (0, 0, -1): axis 2 moves there, then axis 1 can be set.
            Vector3 off = axis.Cross(mine);
            // When the new axis also lies along its own old one, a coordinate axis is used: X, or
            // Y for an axis that is mostly X. For (0, 0, 1) the result is (0, 1, 0).
            if (!(double(off.GetSquaredLength()) > 1e-10 * double(axis.GetSquaredLength())))
                off = axis.Cross(std::fabs(axis.x) < 0.9f * axis.GetLength() ? Vector3(1, 0, 0)
                                                                             : Vector3(0, 1, 0));
            set[1 - which](m_Id, off.x, off.y, off.z);
        }
    }
    set[which](m_Id, axis.x, axis.y, axis.z);
}

Vector3 UniversalJoint::GetAnchor() const
{
    return IsLive() && GetBody(0) != nullptr ? ReadVector(dJointGetUniversalAnchor, m_Id) : m_Anchor;
}

Vector3 UniversalJoint::GetAxis1() const
{
    return IsLive() && GetBody(0) != nullptr ? ReadVector(dJointGetUniversalAxis1, m_Id) : m_Axis1;
}

Vector3 UniversalJoint::GetAxis2() const
{
    return IsLive() && GetBody(0) != nullptr ? ReadVector(dJointGetUniversalAxis2, m_Id) : m_Axis2;
}

void UniversalJoint::SetParam(int32_t parameter, float value)
{
    if (!IsSoundParam(*this, IsStop(parameter), parameter, value))
        return;
    m_Params.Store(parameter, value);
    if (IsLive() && LibraryParam(parameter) >= 0)
        dJointSetUniversalParam(m_Id, LibraryParam(parameter), value);
}

float UniversalJoint::GetParam(int32_t parameter) const
{
    if (IsLive() && LibraryParam(parameter) >= 0)
        return float(dJointGetUniversalParam(m_Id, LibraryParam(parameter)));
    float v = 0.0f;
    return m_Params.Load(parameter, v) ? v : 0.0f;
}

void UniversalJoint::ApplyState()
{
    if (m_HasAnchor)
        dJointSetUniversalAnchor(m_Id, m_Anchor.x, m_Anchor.y, m_Anchor.z);
    // Giving the first axis may turn the library's second one aside; the next call then puts the
    // saved second axis in place.
    if (m_HasAxis1)
        GiveLibraryAxis(0, m_Axis1);
    if (m_HasAxis2)
        GiveLibraryAxis(1, m_Axis2);
    for (int32_t g = 0; g < 2; ++g)
        for (int32_t i = 0; i < NUM_JOINT_PARAMS; ++i)
        {
            const int32_t parameter = i + (g != 0 ? PARAM_GROUP2 : 0);
            float v;
            if (m_Params.Load(parameter, v))
                dJointSetUniversalParam(m_Id, LibraryParam(parameter), v);
        }
}

void UniversalJoint::SaveState()
{
    if (!IsLive() || GetBody(0) == nullptr)
        return;
    if (m_HasAnchor)
        m_Anchor = ReadVector(dJointGetUniversalAnchor, m_Id);
    if (m_HasAxis1)
        m_Axis1 = ReadVector(dJointGetUniversalAxis1, m_Id);
    if (m_HasAxis2)
        m_Axis2 = ReadVector(dJointGetUniversalAxis2, m_Id);
}

// --- ContactJoint --------------------------------------------------------------------------------

ContactJoint::ContactJoint() : Joint(JOINT_TYPE_CONTACT) {}

ContactJoint::~ContactJoint()
{
    if (GetWorld() != nullptr)
        Detach();
}

// Builds the library's contact from `contact` at the moment World::AttachJoint asks for it, so the
// record must be filled in before that call. The library copies `c`, and the joint is allocated in
// the world's contact group, which frees it.
dxJoint* ContactJoint::CreateODEJoint()
{
    // `c` starts with unset fields, so each one is written below, those without a counterpart in
    // the record as zero, null or -1.
    dContact c;
    const SurfaceParameters& s = contact.surface;
    c.surface.mode = s.mode;
    c.surface.mu = s.mu;
    c.surface.mu2 = s.mu2;
    c.surface.rho = c.surface.rho2 = c.surface.rhoN = 0.0;
    c.surface.bounce = s.bounce;
    c.surface.bounce_vel = s.bounce_vel;
    c.surface.soft_erp = s.soft_erp;
    c.surface.soft_cfm = s.soft_cfm;
    c.surface.motion1 = s.motion1;
    c.surface.motion2 = s.motion2;
    c.surface.motionN = s.motionN;
    c.surface.slip1 = s.slip1;
    c.surface.slip2 = s.slip2;
    const ContactGeom& g = contact.geom;
    c.geom.pos[0] = g.pos.x;
    c.geom.pos[1] = g.pos.y;
    c.geom.pos[2] = g.pos.z;
    c.geom.pos[3] = 0.0;
    c.geom.normal[0] = g.normal.x;
    c.geom.normal[1] = g.normal.y;
    c.geom.normal[2] = g.normal.z;
    c.geom.normal[3] = 0.0;
    c.geom.depth = g.depth;
    c.geom.g1 = c.geom.g2 = nullptr;
    c.geom.side1 = c.geom.side2 = -1;
    c.fdir1[0] = contact.fdir1.x;
    c.fdir1[1] = contact.fdir1.y;
    c.fdir1[2] = contact.fdir1.z;
    c.fdir1[3] = 0.0;
    return dJointCreateContact(GetWorld()->GetODEWorld(), GetWorld()->m_ContactGroup, &c);
}

} // namespace Vesk::physics
