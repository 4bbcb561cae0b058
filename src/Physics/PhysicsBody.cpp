// Bodies: the whole state kept by value while in no world, the library's body while in one.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Physics/PhysicsInternal.h"

namespace Vesk::physics
{

namespace
{

// Narrows the library's doubles to floats. The inertia is three rows of four, so the fourth entry
// of each row is padding that is copied along.
void FromLibraryMass(const dMass& in, Mass& out)
{
    out.mass = float(in.mass);
    for (int i = 0; i < 4; ++i)
        out.c[i] = float(in.c[i]);
    for (int i = 0; i < 12; ++i)
        out.I[i] = float(in.I[i]);
}

bool IsFinite(float v)
{
    return std::isfinite(v);
}

// Inverts the 3x3 inertia (rows of four) when it is finite and positive definite.
bool InvertInertia(const float I[12], dReal out[12])
{
    // Entries 3, 7 and 11 are padding: they are zeroed rather than checked, so a stray value there
    // does not refuse the record.
    dReal a[12];
    for (int i = 0; i < 12; ++i)
    {
        if ((i & 3) != 3 && !IsFinite(I[i]))
            return false;
        a[i] = (i & 3) == 3 ? 0.0 : dReal(I[i]);
    }
    // The library's inversion fails for a matrix that is not positive definite, which makes it the
    // test as well. The contents of out count only when this returns true.
    return dInvertPDMatrix(a, out, 3) != 0;
}

void SetIdentity9(float m[9])
{
    // In nine packed entries the diagonal is 0, 4 and 8, the multiples of four.
    for (int i = 0; i < 9; ++i)
        m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

bool IsFinitePoint(const Vector3& v)
{
    return IsFinite(v.x) && IsFinite(v.y) && IsFinite(v.z);
}

// Whether the library can make a rotation of the matrix (its rows of four): every entry finite and
// the first two rows spanning a plane, as the library builds its frame from them.
bool IsSoundRotation(const dMatrix3 R)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(R[i * 4 + j]))
                return false;
    const dReal* a = R;
    const dReal* b = R + 4;
    const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                 cz = a[0] * b[1] - a[1] * b[0];
    const double lengths =
        (a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    // The squared cross product is the product of the squared lengths times the squared sine of
    // the angle between the rows, so the test asks for a sine above 1e-5 whatever the scale. Rows
    // (0.001, 0, 0) and (0, 0.001, 0) give 1e-12 for both and pass; a row of zeros gives 0 > 0 and
    // fails.
    const double cross = cx * cx + cy * cy + cz * cz;
    return std::isfinite(cross) && std::isfinite(lengths) && cross > 1e-10 * lengths;
}

// Whether a quaternion (w, x, y, z) has a direction the library can normalise to.
bool IsSoundQuaternion(const float q[4])
{
    const double lengthSq =
        double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] + double(q[3]) * q[3];
    // The limit is on the squared length, so it stands for a length of 1e-6. Squares of floats fit
    // in a double, so the sum is not finite only when an entry is not; a NaN already fails the
    // comparison.
    return lengthSq > 1e-12 && std::isfinite(lengthSq);
}

} // namespace

// Fills out with something the library accepts in every case and returns whether the record was
// taken as given. Mass and inertia are replaced independently: mass 0 with a sound inertia gives
// mass 1 with that inertia, and false.
bool ToLibraryMass(const Mass& mass, dMass& out)
{
    dMassSetZero(&out);
    bool valid = IsFinite(mass.mass) && mass.mass > 0.0f;
    out.mass = valid ? dReal(mass.mass) : 1.0;
    dReal inverse[12];
    if (InvertInertia(mass.I, inverse))
    {
        for (int i = 0; i < 12; ++i)
            out.I[i] = (i & 3) == 3 ? 0.0 : dReal(mass.I[i]);
    }
    else
    {
        valid = false;
        out.I[0] = out.I[5] = out.I[10] = 1.0;
    }
    // The library keeps the centre of mass at the body's origin.
    return valid;
}

// --- Mass ----------------------------------------------------------------------------------------

void Mass::SetZero()
{
    std::memset(this, 0, sizeof(*this));
}

// The records are made here as the library makes them, without its check: a record that a body
// cannot take is refused by the body, with one warning naming its owner, rather than reported by
// the library too.
void Mass::SetParameters(float total, float cx, float cy, float cz, float i11, float i22, float i33,
                         float i12, float i13, float i23)
{
    // Clearing first leaves the padding at 0. An entry sits at row * 4 + column, so each product
    // of inertia is written twice, for example to 1 and 4, to keep the matrix symmetric.
    SetZero();
    mass = total;
    c[0] = cx;
    c[1] = cy;
    c[2] = cz;
    I[0] = i11;
    I[5] = i22;
    I[10] = i33;
    I[1] = I[4] = i12;
    I[2] = I[8] = i13;
    I[6] = I[9] = i23;
}

void Mass::SetBoxTotal(float total, float lx, float ly, float lz)
{
    SetZero();
    // The lengths are full sides, not halves. A total of 12 with sides 1, 2 and 3 gives 4 + 9 =
    // 13, 1 + 9 = 10 and 1 + 4 = 5 on the diagonal.
    const double m = total, x = lx, y = ly, z = lz;
    mass = total;
    I[0] = float(m / 12.0 * (y * y + z * z));
    I[5] = float(m / 12.0 * (x * x + z * z));
    I[10] = float(m / 12.0 * (x * x + y * y));
}

void Mass::SetSphereTotal(float total, float radius)
{
    SetZero();
    const double r = radius;
    mass = total;
    // A solid sphere has two fifths of m * r * r about each axis: a total of 5 and a radius of 2
    // give 8.
    I[0] = I[5] = I[10] = float(0.4 * double(total) * r * r);
}

void Mass::SetCapsuleTotal(float total, int32_t direction, float radius, float length)
{
    // The library ends the process for any other direction.
    if (direction < 1 || direction > 3)
    {
        LogWarning("WARNING: Physics: a capsule mass along direction %d (1, 2 or 3 expected) is not made",
                   int(direction));
        SetZero();
        return;
    }
    // A capsule of no radius or of a length that is not one has no mass: the body refuses it.
    if (!(radius > 0.0f) || !std::isfinite(radius) || !(length >= 0.0f) || !std::isfinite(length))
    {
        SetZero();
        return;
    }
    dMass m;
    // Made at density 1 and then scaled to the total, which scales the inertia by the same ratio.
    // The length is that of the cylinder between the caps.
    dMassSetCapsule(&m, 1.0, direction, radius, length);
    if (total > 0.0f && m.mass > 0.0)
        dMassAdjust(&m, total);
    FromLibraryMass(m, *this);
}

// Rescales mass and inertia together: going from 2 to 6 triples the inertia. A total or a record
// that is not sound leaves everything unchanged. ToLibraryMass must run before m.mass is read,
// since it fills m; it carries no centre of mass, so c comes back as zero.
void Mass::Adjust(float total)
{
    dMass m;
    if (!(total > 0.0f) || !ToLibraryMass(*this, m) || !(m.mass > 0.0))
        return;
    dMassAdjust(&m, total);
    FromLibraryMass(m, *this);
}

// --- VelocityHistory -------------------------------------------------------------------------------

void VelocityHistory::Clear()
{
    // The samples themselves can stay: Push reads an old one only when count has reached kSamples,
    // and by then each slot has been written again.
    count = 0;
    index = 0;
    sum = Vector3(0.0f, 0.0f, 0.0f);
}

void VelocityHistory::Push(const Vector3& v)
{
    // Once the ring is full, index points at the oldest sample, which must leave the sum before it
    // is overwritten below. With a ring of four holding 1, 2, 3, 4 the sum is 10; pushing 5 takes
    // out the 1 and gives 14.
    if (count == kSamples)
    {
        sum = sum - samples[index] + v;
    }
    else
    {
        sum += v;
        ++count;
    }
    samples[index] = v;
    index = uint16_t((index + 1) % kSamples);
}

// --- Body ----------------------------------------------------------------------------------------

Body::Body()
{
    // Mass 1 with the identity as inertia, so that a body joining a world before any SetMass has a
    // record the library accepts.
    m_Body.mass.SetZero();
    m_Body.mass.mass = 1.0f;
    m_Body.mass.I[0] = m_Body.mass.I[5] = m_Body.mass.I[10] = 1.0f;
}

Body::~Body()
{
    // The library's body holds a pointer to this object, so it must be gone before the object is.
    if (m_Body.world != nullptr)
        RemoveFromWorld();
}

void Body::AddToWorld(World* world)
{
    VESK_ASSERT(world != NULL);
    VESK_ASSERT_TEXT(m_Body.world == nullptr, "body.m_Body.world==NULL");
    if (world == nullptr || m_Body.world != nullptr)
        return;
    SolverMemory::PrepareThread();
    m_Body.world = world;
    world->LinkBody(this);
    m_LinearHistory.Clear();
    m_AngularHistory.Clear();
    m_Body.tag = 0;
    // A restored body keeps its motion and its flags (disabled, without gravity, its rotation
    // mode); any other starts afresh. The restored mark is used up by joining.
    const bool restored = (m_Body.flags & FLAG_KEEP_VELOCITY) != 0;
    // Read before the flags are cleared below; kept is then replayed onto the library's body once
    // that exists.
    const uint32_t kept = restored ? m_Body.flags & (FLAG_FINITE_ROTATION | FLAG_FINITE_ROTATION_AXIS |
                                                     FLAG_DISABLED | FLAG_NO_GRAVITY)
                                   : 0u;
    if (!restored)
    {
        // Velocities, forces and the axis given while in no world therefore reach the library only
        // if SetKeepVelocity(true) was called before joining.
        m_Body.lvel = m_Body.avel = m_Body.facc = m_Body.tacc = Vector3(0.0f, 0.0f, 0.0f);
        m_Body.finite_rot_axis = Vector3(0.0f, 0.0f, 0.0f);
    }
    // From here on the library's body holds these settings, and GetFlags asks it for all of them
    // but FLAG_KEEP_VELOCITY.
    m_Body.flags = 0;
    // A body that left its world with a pose that is not finite (a step spoiled it) joins this one
    // where it last was sound: the library cannot take such a rotation.
    if (!IsFinitePoint(m_Body.pos) || !IsSoundQuaternion(m_Body.q))
    {
        WarnRefused(REFUSED_POSE, "a pose that is not finite; it joins the world where it last was sound");
        if (!IsFinitePoint(m_Body.pos))
            m_Body.pos = m_SoundPos;
        if (!IsSoundQuaternion(m_Body.q))
        {
            for (int i = 0; i < 4; ++i)
                m_Body.q[i] = m_SoundQ[i];
            dQuaternion sq = {m_SoundQ[0], m_SoundQ[1], m_SoundQ[2], m_SoundQ[3]};
            // The stored matrix has to follow the replaced quaternion, as both describe one
            // rotation. The library's rows of four are packed into rows of three.
            dMatrix3 R;
            dQtoR(sq, R);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m_Body.R[i * 3 + j] = float(R[i * 4 + j]);
        }
    }

    dBodyID b = dBodyCreate(world->GetODEWorld());
    dBodySetData(b, this);
    dBodySetPosition(b, m_Body.pos.x, m_Body.pos.y, m_Body.pos.z);
    // Must be set before GiveRotation, which works on m_Body.id.
    m_Body.id = b;
    const dQuaternion q = {m_Body.q[0], m_Body.q[1], m_Body.q[2], m_Body.q[3]};
    GiveRotation(q);
    dMass mass;
    // The result needs no look: SetMass has already warned about a record it could not use, and
    // mass is filled with usable values either way.
    ToLibraryMass(m_Body.mass, mass);
    dBodySetMass(b, &mass);
    dBodySetLinearVel(b, m_Body.lvel.x, m_Body.lvel.y, m_Body.lvel.z);
    dBodySetAngularVel(b, m_Body.avel.x, m_Body.avel.y, m_Body.avel.z);
    dBodySetForce(b, m_Body.facc.x, m_Body.facc.y, m_Body.facc.z);
    dBodySetTorque(b, m_Body.tacc.x, m_Body.tacc.y, m_Body.tacc.z);
    // A new body takes its world's setting for falling asleep by itself; that is switched off
    // here, and IsAtRest offers a judgement of rest instead.
    dBodySetAutoDisableFlag(b, 0);
    if (kept & FLAG_FINITE_ROTATION)
        dBodySetFiniteRotationMode(b, 1);
    if ((kept & FLAG_FINITE_ROTATION_AXIS) && IsFinitePoint(m_Body.finite_rot_axis))
        dBodySetFiniteRotationAxis(b, m_Body.finite_rot_axis.x, m_Body.finite_rot_axis.y,
                                   m_Body.finite_rot_axis.z);
    if (kept & FLAG_NO_GRAVITY)
        dBodySetGravityMode(b, 0);
    if (kept & FLAG_DISABLED)
        dBodyDisable(b);
    // The pose has passed the checks above or been replaced, so what is saved here is fit to fall
    // back on at a later joining.
    m_SoundPos = m_Body.pos;
    for (int i = 0; i < 4; ++i)
        m_SoundQ[i] = m_Body.q[i];
}

// Copies the library's state into m_Body, so that the getters go on answering after the library's
// body is destroyed. It needs a live m_Body.id. The mass is left out because SetMass keeps the
// stored record current.
void Body::ReadBack()
{
    dBodyID b = m_Body.id;
    m_Body.pos = ToVector3(dBodyGetPosition(b));
    // Taken through GetQuaternion rather than from the library directly, so a body that has not
    // turned keeps the exact floats it was given and does not drift by leaving and joining again.
    const Quaternion q = GetQuaternion();
    m_Body.q[0] = q.w;
    m_Body.q[1] = q.x;
    m_Body.q[2] = q.y;
    m_Body.q[3] = q.z;
    const dReal* R = dBodyGetRotation(b);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_Body.R[i * 3 + j] = float(R[i * 4 + j]);
    m_Body.lvel = ToVector3(dBodyGetLinearVel(b));
    m_Body.avel = ToVector3(dBodyGetAngularVel(b));
    m_Body.facc = ToVector3(dBodyGetForce(b));
    m_Body.tacc = ToVector3(dBodyGetTorque(b));
    dVector3 axis;
    dBodyGetFiniteRotationAxis(b, axis);
    m_Body.finite_rot_axis = ToVector3(axis);
    // GetFlags asks the library only while m_Body.id is set, so this has to happen before the id
    // is cleared.
    m_Body.flags = GetFlags();
}

World* Body::RemoveFromWorld()
{
    VESK_ASSERT_TEXT(m_Body.world != nullptr, "m_Body.world!=NULL");
    if (m_Body.world == nullptr)
        return nullptr;
    dBodyID b = m_Body.id;
    // Every joint lets go of the body, and of its other body too.
    while (dBodyGetNumJoints(b) > 0)
    {
        // Index 0 each time, because detaching shortens the list; the loop ends only if each pass
        // takes its joint off the body. A joint saves its state first, while it still has its
        // bodies.
        dJointID j = dBodyGetJoint(b, 0);
        Joint* joint = static_cast<Joint*>(dJointGetData(j));
        if (joint != nullptr)
        {
            joint->SaveState();
            joint->ForgetBodies();
        }
        else
        {
            dJointAttach(j, nullptr, nullptr);
        }
    }
    // The state must be read before the destruction, and the id cleared after it, so that later
    // calls use the stored values instead of a dead body.
    ReadBack();
    dBodyDestroy(b);
    m_Body.id = nullptr;
    World* world = m_Body.world;
    world->UnlinkBody(this);
    m_Body.world = nullptr;
    return world;
}

bool Body::SetMass(const Mass& mass)
{
    // The record is stored as given even when it is refused; the replacements go only to the
    // inverses and the library. After a mass of 0 with a sound inertia, GetMass still gives 0,
    // GetInvMass gives 1 and the result is false.
    m_Body.mass = mass;
    dReal inverse[12];
    bool ok = InvertInertia(mass.I, inverse);
    if (ok)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m_Body.invI[i * 3 + j] = float(inverse[i * 4 + j]);
    }
    const bool massSound = IsFinite(mass.mass) && mass.mass > 0.0f;
    if (!ok)
        SetIdentity9(m_Body.invI);
    if (!ok || !massSound)
    {
        char owner[128];
        World::NameOwner(m_Owner, owner, sizeof(owner));
        if (massSound)
            LogWarning(
                "WARNING: Physics body of <%s>: inertia must be positive definite; the identity is used",
                owner);
        else if (ok)
            LogWarning("WARNING: Physics body of <%s>: mass %g must be positive; 1 is used", owner,
                       double(mass.mass));
        else
            LogWarning(
                "WARNING: Physics body of <%s>: mass %g must be positive and inertia positive definite; 1 "
                "and the identity are used",
                owner, double(mass.mass));
    }
    // Up to here ok speaks of the inertia alone, which the choice of warning above relies on; now
    // it takes in the mass too.
    if (!massSound)
    {
        ok = false;
        m_Body.invMass = 1.0f;
    }
    else
    {
        m_Body.invMass = 1.0f / mass.mass;
    }
    // A body in a world takes the new mass at once; otherwise AddToWorld hands it over.
    if (m_Body.id != nullptr)
    {
        dMass m;
        ToLibraryMass(mass, m);
        dBodySetMass(m_Body.id, &m);
    }
    return ok;
}

void Body::GetMass(Mass& out) const
{
    out = m_Body.mass;
}

float Body::GetInvMass() const
{
    return m_Body.invMass;
}

void Body::WarnRefused(uint32_t kind, const char* what)
{
    // Each kind is one bit, so a body warns once per kind, and a caller repeating a bad value at
    // every step does not fill the log.
    if ((m_Refused & kind) != 0)
        return;
    m_Refused |= kind;
    char owner[128];
    World::NameOwner(m_Owner, owner, sizeof(owner));
    LogWarning("WARNING: Physics body of <%s>: %s", owner, what);
}

void Body::SetPosition(const Vector3& position)
{
    if (!IsFinitePoint(position))
    {
        WarnRefused(REFUSED_POSITION, "a position that is not finite is not taken");
        return;
    }
    m_Body.pos = position;
    if (m_Body.id != nullptr)
        dBodySetPosition(m_Body.id, position.x, position.y, position.z);
}

Vector3 Body::GetPosition() const
{
    // While in a world the stored copy goes stale with the first step, so the library is asked;
    // the other getters of moving state do the same.
    return m_Body.id != nullptr ? ToVector3(dBodyGetPosition(m_Body.id)) : m_Body.pos;
}

void Body::SetQuaternion(const Quaternion& q)
{
    // The engine's quaternion is (x, y, z, w); the library's is (w, x, y, z). One of no length or
    // not a number has no direction to normalise to (the library would end the process): the body
    // keeps its rotation.
    const double lengthSq = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!(lengthSq > 1e-12) || !std::isfinite(lengthSq))
    {
        WarnRefused(REFUSED_ROTATION, "a rotation of no length is not taken");
        return;
    }
    dQuaternion dq = {q.w, q.x, q.y, q.z};
    dNormalize4(dq);
    dMatrix3 R;
    dQtoR(dq, R);
    // A rotation already of unit length to a float's precision is kept as given: normalising it
    // again would move it by a rounding.
    const bool unit = std::fabs(lengthSq - 1.0) <= 4.0 * double(FLT_EPSILON);
    const float given[4] = {q.w, q.x, q.y, q.z};
    for (int i = 0; i < 4; ++i)
        m_Body.q[i] = unit ? given[i] : float(dq[i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_Body.R[i * 3 + j] = float(R[i * 4 + j]);
    if (m_Body.id != nullptr)
        GiveRotation(dq);
}

// Hands a rotation to the library and notes what it then holds, read back because the library
// normalises it again. Callers store the matching floats in m_Body.q, since GetQuaternion returns
// those while the note still matches.
void Body::GiveRotation(const double* q)
{
    dQuaternion library = {q[0], q[1], q[2], q[3]};
    dBodySetQuaternion(m_Body.id, library);
    const dReal* held = dBodyGetQuaternion(m_Body.id);
    for (int i = 0; i < 4; ++i)
        m_GivenLibraryQ[i] = held[i];
}

Quaternion Body::GetQuaternion() const
{
    if (m_Body.id != nullptr)
    {
        const dReal* q = dBodyGetQuaternion(m_Body.id);
        // Exact comparison is intended: as long as the library holds precisely what GiveRotation
        // left there, the caller's own floats are returned. Once a step has turned the body, the
        // values differ and the library's are converted, with w moved from first to last.
        if (q[0] == m_GivenLibraryQ[0] && q[1] == m_GivenLibraryQ[1] && q[2] == m_GivenLibraryQ[2] &&
            q[3] == m_GivenLibraryQ[3])
            return Quaternion(m_Body.q[1], m_Body.q[2], m_Body.q[3], m_Body.q[0]);
        return Quaternion(float(q[1]), float(q[2]), float(q[3]), float(q[0]));
    }
    return Quaternion(m_Body.q[1], m_Body.q[2], m_Body.q[3], m_Body.q[0]);
}

Matrix4& Body::GetTransform(Matrix4& out) const
{
    float R[9];
    Vector3 pos;
    if (m_Body.id != nullptr)
    {
        const dReal* r = dBodyGetRotation(m_Body.id);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R[i * 3 + j] = float(r[i * 4 + j]);
        pos = ToVector3(dBodyGetPosition(m_Body.id));
    }
    else
    {
        std::memcpy(R, m_Body.R, sizeof(R));
        pos = m_Body.pos;
    }
    for (int i = 0; i < 3; ++i)
    {
        // The engine's matrix is the transpose of the library's and has its translation in the
        // last row. For a quarter turn about z the library has -1 in row 0, column 1, and it lands
        // in out.m[1][0].
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = R[j * 3 + i];
        out.m[i][3] = 0.0f;
    }
    out.m[3][0] = pos.x;
    out.m[3][1] = pos.y;
    out.m[3][2] = pos.z;
    out.m[3][3] = 1.0f;
    return out;
}

void Body::SetTransform(const Matrix4& m)
{
    dMatrix3 R;
    for (int i = 0; i < 3; ++i)
    {
        // Transposes back into the library's layout, the reverse of GetTransform, with the padding
        // column set to zero.
        for (int j = 0; j < 3; ++j)
            R[j * 4 + i] = m.m[i][j];
        R[i * 4 + 3] = 0.0;
    }
    // Each half that the library cannot take is left as it was (a node scaled to nothing, a
    // matrix that is not finite).
    const Vector3 pos = m.GetTranslation();
    const bool rotationSound = IsSoundRotation(R);
    const bool positionSound = IsFinitePoint(pos);
    if (!rotationSound)
        WarnRefused(REFUSED_ROTATION, "a rotation that is not finite or has no direction is not taken");
    if (!positionSound)
        WarnRefused(REFUSED_POSITION, "a position that is not finite is not taken");
    // Rotation and position are taken separately: a matrix scaled to nothing still moves the body,
    // which keeps its old rotation.
    if (rotationSound)
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m_Body.R[i * 3 + j] = float(R[i * 4 + j]);
        dQuaternion q;
        dRtoQ(R, q);
        for (int i = 0; i < 4; ++i)
            m_Body.q[i] = float(q[i]);
        if (m_Body.id != nullptr)
            dBodySetRotation(m_Body.id, R);
    }
    if (positionSound)
    {
        m_Body.pos = pos;
        if (m_Body.id != nullptr)
            dBodySetPosition(m_Body.id, pos.x, pos.y, pos.z);
    }
}

void Body::SetLinearVel(const Vector3& v)
{
    m_Body.lvel = v;
    if (m_Body.id != nullptr)
        dBodySetLinearVel(m_Body.id, v.x, v.y, v.z);
}

Vector3 Body::GetLinearVel() const
{
    return m_Body.id != nullptr ? ToVector3(dBodyGetLinearVel(m_Body.id)) : m_Body.lvel;
}

void Body::SetAngularVel(const Vector3& v)
{
    m_Body.avel = v;
    if (m_Body.id != nullptr)
        dBodySetAngularVel(m_Body.id, v.x, v.y, v.z);
}

Vector3 Body::GetAngularVel() const
{
    return m_Body.id != nullptr ? ToVector3(dBodyGetAngularVel(m_Body.id)) : m_Body.avel;
}

void Body::AddForce(const Vector3& force)
{
    // A force goes to one place only, unlike a velocity: in a world the library adds it up and
    // clears it after a step, and ReadBack replaces the stored sum with the library's.
    if (m_Body.id != nullptr)
        dBodyAddForce(m_Body.id, force.x, force.y, force.z);
    else
        m_Body.facc += force;
}

void Body::AddTorque(const Vector3& torque)
{
    if (m_Body.id != nullptr)
        dBodyAddTorque(m_Body.id, torque.x, torque.y, torque.z);
    else
        m_Body.tacc += torque;
}

void Body::AddForceAtPos(const Vector3& force, const Vector3& pos)
{
    if (m_Body.id != nullptr)
    {
        dBodyAddForceAtPos(m_Body.id, force.x, force.y, force.z, pos.x, pos.y, pos.z);
        return;
    }
    m_Body.facc += force;
    // The position is in world space. A force (0, 2, 0) applied 1 along x from the body adds a
    // torque of (0, 0, 2).
    m_Body.tacc += (pos - m_Body.pos).Cross(force);
}

Vector3 Body::GetForce() const
{
    return m_Body.id != nullptr ? ToVector3(dBodyGetForce(m_Body.id)) : m_Body.facc;
}

Vector3 Body::GetTorque() const
{
    return m_Body.id != nullptr ? ToVector3(dBodyGetTorque(m_Body.id)) : m_Body.tacc;
}

void Body::GetPointVel(const Vector3& point, Vector3& out) const
{
    if (m_Body.id != nullptr)
    {
        dVector3 v;
        dBodyGetPointVel(m_Body.id, point.x, point.y, point.z, v);
        out = ToVector3(v);
        return;
    }
    // The velocity of the body plus what its spin adds at that distance: spinning at (0, 0, 3), a
    // point 2 along x gains (0, 6, 0).
    out = m_Body.lvel + m_Body.avel.Cross(point - m_Body.pos);
}

void Body::SetFiniteRotationMode(bool on)
{
    if (m_Body.id != nullptr)
    {
        dBodySetFiniteRotationMode(m_Body.id, on ? 1 : 0);
        return;
    }
    // In no world the mode is just a flag, which AddToWorld passes on if the body is marked to
    // keep its state.
    m_Body.flags = on ? (m_Body.flags | FLAG_FINITE_ROTATION) : (m_Body.flags & ~FLAG_FINITE_ROTATION);
}

void Body::SetFiniteRotationAxis(float x, float y, float z)
{
    // The library ends the process normalising an axis that is not finite.
    if (!IsFinitePoint(Vector3(x, y, z)))
    {
        WarnRefused(REFUSED_AXIS, "a finite rotation axis that is not finite is not taken");
        return;
    }
    if (m_Body.id != nullptr)
    {
        dBodySetFiniteRotationAxis(m_Body.id, x, y, z);
        return;
    }
    Vector3 axis(x, y, z);
    // Stored at unit length, as the library keeps it: (0, 3, 4) is scaled to (0, 0.75, 1), whose
    // length is 1.25, giving (0, 0.6, 0.8). A zero axis means that there is none and clears the
    // flag, matching how GetFlags derives it.
    if (x != 0.0f || y != 0.0f || z != 0.0f)
    {
        // Scaled by its largest entry first, so that an axis too short to square still has a length.
        const double big =
            std::fmax(std::fabs(double(x)), std::fmax(std::fabs(double(y)), std::fabs(double(z))));
        const double ax = x / big, ay = y / big, az = z / big;
        const double length = std::sqrt(ax * ax + ay * ay + az * az);
        axis = Vector3(float(ax / length), float(ay / length), float(az / length));
        m_Body.flags |= FLAG_FINITE_ROTATION_AXIS;
    }
    else
    {
        m_Body.flags &= ~FLAG_FINITE_ROTATION_AXIS;
    }
    m_Body.finite_rot_axis = axis;
}

void Body::Enable()
{
    if (m_Body.id != nullptr)
        dBodyEnable(m_Body.id);
    else
        m_Body.flags &= ~FLAG_DISABLED;
}

void Body::Disable()
{
    if (m_Body.id != nullptr)
        dBodyDisable(m_Body.id);
    else
        m_Body.flags |= FLAG_DISABLED;
}

bool Body::IsEnabled() const
{
    if (m_Body.id != nullptr)
        return dBodyIsEnabled(m_Body.id) != 0;
    return (m_Body.flags & FLAG_DISABLED) == 0;
}

void Body::SetGravityEnabled(bool on)
{
    if (m_Body.id != nullptr)
    {
        dBodySetGravityMode(m_Body.id, on ? 1 : 0);
        return;
    }
    m_Body.flags = on ? (m_Body.flags & ~FLAG_NO_GRAVITY) : (m_Body.flags | FLAG_NO_GRAVITY);
}

bool Body::IsGravityEnabled() const
{
    if (m_Body.id != nullptr)
        return dBodyGetGravityMode(m_Body.id) != 0;
    return (m_Body.flags & FLAG_NO_GRAVITY) == 0;
}

uint32_t Body::GetFlags() const
{
    if (m_Body.id == nullptr)
        return m_Body.flags;
    // The library knows nothing of this mark, so it comes from the stored flags; the rest are
    // rebuilt from the library's body.
    uint32_t flags = m_Body.flags & FLAG_KEEP_VELOCITY;
    if (dBodyGetFiniteRotationMode(m_Body.id))
        flags |= FLAG_FINITE_ROTATION;
    dVector3 axis;
    dBodyGetFiniteRotationAxis(m_Body.id, axis);
    if (axis[0] != 0.0 || axis[1] != 0.0 || axis[2] != 0.0)
        flags |= FLAG_FINITE_ROTATION_AXIS;
    if (!dBodyIsEnabled(m_Body.id))
        flags |= FLAG_DISABLED;
    if (!dBodyGetGravityMode(m_Body.id))
        flags |= FLAG_NO_GRAVITY;
    return flags;
}

void Body::SetKeepVelocity(bool keep)
{
    // Takes effect at the next AddToWorld, which uses it up, so it has to be set again for each
    // later joining. Set while in a world, it survives RemoveFromWorld because GetFlags carries it
    // over.
    m_Body.flags = keep ? (m_Body.flags | FLAG_KEEP_VELOCITY) : (m_Body.flags & ~FLAG_KEEP_VELOCITY);
}

void Body::SetRestThresholds(float linear, float angular)
{
    // Both are compared with squared speeds in IsAtRest: a threshold of 0.04 stands for a speed of
    // 0.2.
    m_LinearRest = linear;
    m_AngularRest = angular;
}

// Each call may add a sample, so asking twice in a step counts that step twice. True needs
// kSamples slow calls in both histories, and then averages below both thresholds.
bool Body::IsAtRest(float stepSize)
{
    const Vector3 lin = GetLinearVel();
    const Vector3 ang = GetAngularVel();
    // The speed limit grows with the step: a step of 0.01 gives 1. Anything faster empties the
    // linear history, so the wait for a full one starts again.
    const float fast = 100.0f * stepSize;
    if (lin.GetSquaredLength() > fast * fast)
    {
        m_LinearHistory.Clear();
        return false;
    }
    // The floor of 0.05, a speed of about 0.22, only decides when the angular history is thrown
    // away; the final test uses m_AngularRest as it was set.
    const float angularLimit = m_AngularRest < 0.05f ? 0.05f : m_AngularRest;
    if (ang.GetSquaredLength() > angularLimit)
    {
        m_AngularHistory.Clear();
        return false;
    }
    m_LinearHistory.Push(lin);
    m_AngularHistory.Push(ang);
    if (m_LinearHistory.count < VelocityHistory::kSamples ||
        m_AngularHistory.count < VelocityHistory::kSamples)
        return false;
    const float inv = 1.0f / float(VelocityHistory::kSamples);
    // The vectors are averaged before squaring, so jitter back and forth cancels out where an
    // average of speeds would not. The comparison is strict: a threshold of 0 means the body does
    // not come to rest.
    const Vector3 linear = m_LinearHistory.sum * inv;
    const Vector3 angular = m_AngularHistory.sum * inv;
    return m_LinearRest > linear.GetSquaredLength() && m_AngularRest > angular.GetSquaredLength();
}

int32_t Body::GetNumJoints() const
{
    // A body in no world has no joints, as RemoveFromWorld makes them let go.
    return m_Body.id != nullptr ? dBodyGetNumJoints(m_Body.id) : 0;
}

Joint* Body::GetJoint(int32_t index) const
{
    // Null for a body in no world and for an index out of range; a library joint without a Joint
    // attached as its data gives null too.
    if (m_Body.id == nullptr || index < 0 || index >= dBodyGetNumJoints(m_Body.id))
        return nullptr;
    return static_cast<Joint*>(dJointGetData(dBodyGetJoint(m_Body.id, index)));
}

} // namespace Vesk::physics
