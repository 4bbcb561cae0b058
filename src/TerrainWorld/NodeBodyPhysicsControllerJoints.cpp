// The rigid body's joint to the static world, its springs, its state blob and its overlay.
//
// The joint's saved solver state keeps its layout of words: a ball's body anchor, error reduction,
// constraint force mixing and six multipliers (11 words); a hinge's body anchor, body axis,
// relative rotation (w, x, y, z), limit and motor (velocity, maximum force, low and high stops,
// fudge factor, normal and stop constraint force mixing, stop error reduction, bounce, the limit
// state), the limit error and six multipliers (27 words). The solver's interface gives the anchors
// and axes through the joint's world anchor and axis, the limit and motor through its parameters,
// and the relative rotation is the body's rotation when the hinge axis was set; the limit state,
// the limit error and the multipliers are neither exposed nor needed, so they are written as zeros
// and ignored on reading, and so are a ball's error reduction and mixing (written as the world's).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/AssertText.h"
#include "Core/CriticalSection.h"
#include "Core/Log.h"
#include "RenderSystem/DebugDraw.h"
#include "TerrainWorld/NodeBodyPhysicsControllerInternal.h"
#include "World/INode.h"

namespace Vesk
{

using namespace BodyRecords;

namespace
{

// The two byte sizes decide in ApplySavedJointState whether a stored state belongs to the current
// joint type: 11 words x 4 = 44 for a ball, 27 x 4 = 108 for a hinge.
constexpr int32_t kBallJointBytes = BALL_JOINT_STATE_WORDS * 4;   // 44
constexpr int32_t kHingeJointBytes = HINGE_JOINT_STATE_WORDS * 4; // 108
// Words taken by a WorldJointData in the blob: four vectors (axis, anchor, body anchor, body axis)
// of three floats each. GetStateSize, SaveState and LoadState must agree on it.
constexpr int32_t kJointRecordWords = 12;

// Returns null both when there is no physics manager and when the manager has no memory, so
// callers need just one check. Blocks are raw: objects in them need placement new.
void* Alloc(uint32_t size)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    return manager != nullptr ? manager->AllocMemory(size) : nullptr;
}

// Accepts null, which lets clean-up code call it unconditionally. It runs no destructor, so a
// joint must be destroyed by hand first.
void Free(void* block)
{
    if (block != nullptr)
        if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
            manager->FreeMemory(block);
}

// Copies the bit pattern through memcpy, since reading a float through an integer pointer would
// break the aliasing rules. NaN and infinity pass as ordinary words.
uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float WordFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Little-endian words, whatever the host.
void PutWord(uint8_t* at, uint32_t w)
{
    // For example 1.0f has the word 0x3F800000 and is stored as the bytes 00 00 80 3F.
    at[0] = uint8_t(w);
    at[1] = uint8_t(w >> 8);
    at[2] = uint8_t(w >> 16);
    at[3] = uint8_t(w >> 24);
}

uint32_t GetWord(const uint8_t* at)
{
    // Each byte is widened to unsigned before its shift; a plain byte would promote to signed int,
    // and a top byte of 0x80 or more would then run into the sign bit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// The order here is the saved order: entry i lives in word 10 + i of a hinge's state, for both
// writing and reading. Reordering the table would silently mix up the limits and motor values of
// existing saves.
const int32_t kHingeParams[9] = {physics::PARAM_VEL,       physics::PARAM_FMAX,     physics::PARAM_LO_STOP,
                                 physics::PARAM_HI_STOP,   physics::PARAM_FUDGE_FACTOR, physics::PARAM_CFM,
                                 physics::PARAM_STOP_ERP,  physics::PARAM_STOP_CFM, physics::PARAM_BOUNCE};

// The body-frame vector of a world direction under the body's transform.
Vector3 ToBody(const Matrix4& t, const Vector3& world)
{
    // The dot products with the rows apply the inverse rotation, which holds as long as the rows
    // are orthonormal. The translation is ignored, so for a point the caller first subtracts the
    // body's position; a direction goes in as it is.
    return Vector3(world.Dot(t.GetRow(0)), world.Dot(t.GetRow(1)), world.Dot(t.GetRow(2)));
}

} // namespace

// ---- World joints ------------------------------------------------------------------------------------

int32_t NodeBodyPhysicsController::JointStateWords() const
{
    // Depends on the joint type alone, not on whether a joint object exists. Without a joint it is
    // 0, which makes the size sums and word loops come out empty.
    return m_WorldJointType == WORLD_JOINT_HINGE  ? HINGE_JOINT_STATE_WORDS
           : m_WorldJointType == WORLD_JOINT_BALL ? BALL_JOINT_STATE_WORDS
                                                  : 0;
}

// Replaces the joint to the static world. Anchor and axis are given in world space and also kept
// in the body's frame at this moment. The old joint goes first, so after any refusal below
// (unknown type, bad axis, no memory) the body has no world joint at all.
void NodeBodyPhysicsController::SetWorldJoint(int32_t type, const Vector3& anchor, const Vector3& axis)
{
    if (m_WorldJointType != WORLD_JOINT_NONE)
        RemoveWorldJoint();
    if (type == WORLD_JOINT_NONE)
        return;
    if (type != WORLD_JOINT_BALL && type != WORLD_JOINT_HINGE)
    {
        LogWarning("WARNING: Body physics: world joint type %d is not known", type);
        return;
    }
    Vector3 worldAxis = axis;
    if (type == WORLD_JOINT_HINGE)
    {
        const float length = axis.GetLength();
        // The negated comparison also catches a NaN length, for which length > 1e-6f is false; the
        // second test catches an infinite one. Without this the division below would give a
        // useless axis.
        if (!(length > 1e-6f) || !std::isfinite(length))
        {
            LogWarning("WARNING: Body physics: a hinge without an axis is refused");
            return;
        }
        worldAxis = axis / length;
    }
    Matrix4 t;
    m_Body.GetTransform(t);
    auto* data = static_cast<WorldJointData*>(Alloc(sizeof(WorldJointData)));
    if (data == nullptr)
    {
        LogWarning("WARNING: Body physics: no memory for a world joint");
        return;
    }
    // A ball joint stores the axis as it was passed, without normalising it; only the hinge uses
    // it for the solver.
    data->Axis = worldAxis;
    data->Anchor = anchor;
    data->AnchorBody = ToBody(t, anchor - t.GetTranslation());
    data->AxisBody = ToBody(t, worldAxis);
    physics::Joint* joint = nullptr;
    if (type == WORLD_JOINT_HINGE)
    {
        void* block = Alloc(sizeof(physics::HingeJoint));
        joint = block != nullptr ? new (block) physics::HingeJoint() : nullptr;
    }
    else
    {
        void* block = Alloc(sizeof(physics::BallJoint));
        joint = block != nullptr ? new (block) physics::BallJoint() : nullptr;
    }
    // The members are still untouched here, so releasing the data block is enough to back out.
    // They are set together further down, once both allocations have succeeded.
    if (joint == nullptr)
    {
        Free(data);
        LogWarning("WARNING: Body physics: no memory for a world joint");
        return;
    }
    m_WorldJointData = data;
    m_WorldJoint = joint;
    m_WorldJointType = type;
    if (type == WORLD_JOINT_HINGE)
    {
        // A hinged body can spin fast about a single axis, so its rotation is integrated by the
        // finite method around that axis, which is more exact than the infinitesimal step.
        m_Body.SetFiniteRotationMode(true);
        m_Body.SetFiniteRotationAxis(worldAxis.x, worldAxis.y, worldAxis.z);
        // The damping is only ever raised: a body at 0.1 goes to 0.5 with a hinge or 0.25 with a
        // ball, while one already at 0.8 keeps its 0.8.
        m_AngularDamping = std::fmax(m_AngularDamping, 0.5f);
    }
    else
        m_AngularDamping = std::fmax(m_AngularDamping, 0.25f);
    if (m_WorldODE != nullptr)
        CreateWorldJointInWorld();
}

// Enters the prepared joint into the body's world. It does nothing without a world, joint or joint
// data, and SetWorldJoint calls it only when the body already has a world; otherwise the joint
// waits outside.
void NodeBodyPhysicsController::CreateWorldJointInWorld()
{
    VESK_ASSERT_TEXT(m_WorldODE != nullptr, "m_WorldODE != NULL");
    if (m_WorldODE == nullptr || m_WorldJoint == nullptr || m_WorldJointData == nullptr)
        return;
    // A joint that already belongs to a world is not attached to it again; only its bodies and
    // anchors are set anew.
    if (m_WorldJoint->GetWorld() == nullptr)
        m_WorldJoint->Attach(m_WorldODE);
    // The null second body ties the joint to the static world. This must come before the anchor
    // and axis are set, because the solver converts them into the frame of the attached body.
    m_WorldODE->AttachJoint(m_WorldJoint, &m_Body, nullptr);
    if (m_WorldJointType == WORLD_JOINT_HINGE)
    {
        auto* hinge = static_cast<physics::HingeJoint*>(m_WorldJoint);
        hinge->SetAnchor(m_WorldJointData->Anchor);
        hinge->SetAxis(m_WorldJointData->Axis);
        // Setting the axis makes the current rotation the hinge's zero angle, so the same rotation
        // is remembered here for WriteJointSolverState, as the joint offers no way to read it
        // back.
        m_HingeReference = m_Body.GetQuaternion();
        hinge->SetParam(physics::PARAM_STOP_ERP, 0.75f);
    }
    else
        static_cast<physics::BallJoint*>(m_WorldJoint)->SetAnchor(m_WorldJointData->Anchor);
    // Comes last, so that a waiting state overrides the anchor, axis and stop error reduction just
    // set.
    if (m_SavedJointState != nullptr)
        ApplySavedJointState();
}

// Hands a state stored by LoadState to the joint, then drops it. The joint must already be
// attached to the body, since the anchors and axes are set through the body's transform.
void NodeBodyPhysicsController::ApplySavedJointState()
{
    const auto* words = static_cast<const uint8_t*>(m_SavedJointState);
    auto word = [&](int32_t i) { return WordFloat(GetWord(words + 4 * i)); };
    // The stored block carries no joint type, so its size has to match the present one. If the
    // joint was replaced by the other type in the meantime, the state is discarded without effect.
    const bool fits = (m_WorldJointType == WORLD_JOINT_HINGE && m_SavedJointStateSize == kHingeJointBytes) ||
                      (m_WorldJointType == WORLD_JOINT_BALL && m_SavedJointStateSize == kBallJointBytes);
    if (fits)
    {
        const Vector3 anchor1(word(0), word(1), word(2));
        if (m_WorldJointType == WORLD_JOINT_HINGE)
        {
            auto* hinge = static_cast<physics::HingeJoint*>(m_WorldJoint);
            const Vector3 axis1(word(3), word(4), word(5));
            // The axis is set while the body is turned to the saved reference, so that the solver
            // takes the saved relative rotation; then the body turns back.
            Quaternion reference(word(7), word(8), word(9), word(6));
            // A zero or broken quaternion cannot be normalised. In that case the anchor and axis
            // stay as CreateWorldJointInWorld set them, but the limit and motor values are still
            // taken.
            const float ql = std::sqrt(reference.Dot(reference));
            if (ql > 1e-6f && std::isfinite(ql))
            {
                reference = Quaternion(reference.x / ql, reference.y / ql, reference.z / ql, reference.w / ql);
                Matrix4 now;
                m_Body.GetTransform(now);
                Matrix4 turned;
                reference.ToMatrix(turned);
                // Only the rotation is replaced. The position stays the body's own, so the anchor
                // computed below lands on the same body point once the body has turned back.
                turned.SetTranslationPart(now.GetTranslation());
                m_Body.SetTransform(turned);
                hinge->SetAnchor(turned.TransformPoint(anchor1));
                hinge->SetAxis(turned.TransformVector(axis1));
                m_HingeReference = reference;
                m_Body.SetTransform(now);
            }
            for (int32_t i = 0; i < 9; ++i)
                hinge->SetParam(kHingeParams[i], word(10 + i));
        }
        else
        {
            Matrix4 now;
            m_Body.GetTransform(now);
            // A ball keeps no reference rotation, so the body's present transform is enough to
            // place the anchor.
            static_cast<physics::BallJoint*>(m_WorldJoint)->SetAnchor(now.TransformPoint(anchor1));
        }
    }
    // Released whether it fitted or not: a state left behind would be applied again at the next
    // entry into a world, and saved in place of the joint's live values.
    FreeBlock(m_SavedJointState);
    m_SavedJointStateSize = 0;
}

// Takes the joint out of its world, destroys it and returns both blocks to the physics manager.
// The caller makes sure that there is a joint, as the assertion states.
void NodeBodyPhysicsController::RemoveWorldJoint()
{
    VESK_ASSERT_TEXT(m_WorldJoint != nullptr,
                     m_WorldJointType == WORLD_JOINT_HINGE ? "m_HingeWorldJoint != NULL" : "m_BallWorldJoint != NULL");
    if (m_WorldJoint != nullptr)
    {
        // The solver's world holds a link to the joint, so it has to be detached before its memory
        // goes.
        if (m_WorldJoint->GetWorld() != nullptr)
            m_WorldJoint->Detach();
        // The memory came from the manager and not from new, so the destructor is called
        // explicitly on the concrete class. The type is therefore reset only after this step.
        if (m_WorldJointType == WORLD_JOINT_HINGE)
            static_cast<physics::HingeJoint*>(m_WorldJoint)->~HingeJoint();
        else
            static_cast<physics::BallJoint*>(m_WorldJoint)->~BallJoint();
        Free(m_WorldJoint);
    }
    m_WorldJoint = nullptr;
    m_WorldJointType = WORLD_JOINT_NONE;
    Free(m_WorldJointData);
    m_WorldJointData = nullptr;
}

// Fills JointStateWords() words, which the caller must have room for; SaveState passes an array of
// the hinge's 27, the larger of the two sizes.
void NodeBodyPhysicsController::WriteJointSolverState(uint32_t* words) const
{
    const int32_t n = JointStateWords();
    // Zeroing first covers the words that are not filled below: 19 to 26 of a hinge and 5 to 10 of
    // a ball, or all of them without a joint.
    for (int32_t i = 0; i < n; ++i)
        words[i] = 0;
    if (m_WorldJoint == nullptr || m_WorldJointData == nullptr)
        return;
    // A state read back and still waiting for the joint's entry into a world is what the joint will
    // hold: it is saved as it was read, not as the joint stands before it has taken it.
    if (m_SavedJointState != nullptr && m_SavedJointStateSize == 4 * n)
    {
        // The stored block holds the blob's little-endian bytes, so it is decoded word by word
        // instead of being copied.
        const auto* saved = static_cast<const uint8_t*>(m_SavedJointState);
        for (int32_t i = 0; i < n; ++i)
            words[i] = GetWord(saved + 4 * i);
        return;
    }
    Matrix4 t;
    m_Body.GetTransform(t);
    if (m_WorldJointType == WORLD_JOINT_HINGE)
    {
        const auto* hinge = static_cast<const physics::HingeJoint*>(m_WorldJoint);
        // Outside a world the joint has not been given its anchor and axis yet, so they come from
        // the joint data. The reference is then the body's present rotation, the one
        // CreateWorldJointInWorld would take if it ran now.
        const bool live = hinge->GetWorld() != nullptr;
        const Vector3 anchor1 = live ? ToBody(t, hinge->GetAnchor() - t.GetTranslation()) : m_WorldJointData->AnchorBody;
        const Vector3 axis1 = live ? ToBody(t, hinge->GetAxis()) : m_WorldJointData->AxisBody;
        const Quaternion q = live ? m_HingeReference : m_Body.GetQuaternion();
        const float values[10] = {anchor1.x, anchor1.y, anchor1.z, axis1.x, axis1.y, axis1.z, q.w, q.x, q.y, q.z};
        for (int32_t i = 0; i < 10; ++i)
            words[i] = FloatWord(values[i]);
        for (int32_t i = 0; i < 9; ++i)
            words[10 + i] = FloatWord(hinge->GetParam(kHingeParams[i]));
        return;
    }
    const auto* ball = static_cast<const physics::BallJoint*>(m_WorldJoint);
    const Vector3 anchor1 =
        ball->GetWorld() != nullptr ? ToBody(t, ball->GetAnchor() - t.GetTranslation()) : m_WorldJointData->AnchorBody;
    // Without a world there is nothing to ask, so fixed values fill the two words.
    // ApplySavedJointState does not read them.
    const float erp = m_WorldODE != nullptr ? m_WorldODE->GetERP() : 0.2f;
    const float cfm = m_WorldODE != nullptr ? m_WorldODE->GetCFM() : 1e-5f;
    const float values[5] = {anchor1.x, anchor1.y, anchor1.z, erp, cfm};
    for (int32_t i = 0; i < 5; ++i)
        words[i] = FloatWord(values[i]);
}

// ---- Springs -------------------------------------------------------------------------------------

Spring* NodeBodyPhysicsController::AddSpring(INode* other, const Vector3& otherAnchor, const Vector3& anchor,
                                             float stiffness, float dampingRatio)
{
    // Adds a spring from a point of this body to a point of another node, or to a fixed world
    // point when other is null. Its length at this moment becomes the rest length, so it starts
    // without tension. Returns null when refused.
    if (m_NumSprings >= MAX_SPRINGS)
    {
        LogWarning("WARNING: Body physics: a body holds at most %d springs; the spring is refused", MAX_SPRINGS);
        return nullptr;
    }
    if (!std::isfinite(stiffness) || !std::isfinite(dampingRatio) || stiffness < 0.0f || dampingRatio < 0.0f)
    {
        LogWarning("WARNING: Body physics: a spring of stiffness %g and damping %g is refused", double(stiffness),
                   double(dampingRatio));
        return nullptr;
    }
    // Room for the full MAX_SPRINGS is taken at once with the first spring. The array never has to
    // grow here, so pointers returned for earlier springs stay valid as more are added.
    if (m_Springs == nullptr)
    {
        m_Springs = static_cast<Spring*>(Alloc(sizeof(Spring) * MAX_SPRINGS));
        if (m_Springs == nullptr)
            return nullptr;
    }
    Spring& s = m_Springs[m_NumSprings++];
    s.Other = other;
    s.OtherAnchor = otherAnchor;
    s.Anchor = anchor;
    // Without another node, otherAnchor already is a world position and is used unchanged.
    s.OtherWorld = other != nullptr ? other->GetWorldMatrix().TransformPoint(otherAnchor) : otherAnchor;
    Vector3 a, b, va, vb;
    // Reads the anchors from the spring, so these have to be filled in before the call.
    GetSpringEnds(s, a, b, va, vb);
    s.RestLength = (a - b).GetLength();
    // Stiffness arrives in thousands. With stiffness 4, ratio 0.5, mass 10 and rest length 4 the
    // spring gets 4000, and a damping of 0.5 x 0.5 x sqrt(4000 x 10 / 4) = 25. The lower bound of
    // 1 on the length keeps a very short spring from getting a huge damping or a division by zero.
    s.Stiffness = stiffness * 1000.0f;
    s.Damping = dampingRatio * 0.5f * std::sqrt(stiffness * 1000.0f * m_Mass / std::fmax(s.RestLength, 1.0f));
    return &s;
}

// ---- The state blob ----------------------------------------------------------------------------------

int32_t NodeBodyPhysicsController::GetStateSize() const
{
    // Must mirror SaveState part by part. A moving body with two springs and a ball joint needs 4
    // + 16 + 4 x (12 + 11) + 24 = 136 bytes.
    int32_t size = 4;
    if (m_NumSprings > 0)
        size += 8 * m_NumSprings;
    if (m_WorldJointType != WORLD_JOINT_NONE)
        size += 4 * (kJointRecordWords + JointStateWords());
    Vector3 v, w;
    GetLinearVelocity(v);
    GetAngularVelocity(w);
    // The squares are compared, so the limit is a speed of about 0.316: at 0.3 the square is 0.09
    // and counts as rest. If either velocity passes, both are saved.
    if (v.GetSquaredLength() > 0.1f || w.GetSquaredLength() > 0.1f)
        size += 24;
    return size;
}

// Writes flags, springs, world joint and velocities in that order, each part only when its flag is
// set. The buffer must hold GetStateSize() bytes, asked for while the body is in the same state;
// its size is not checked here.
bool NodeBodyPhysicsController::SaveState(void* buffer)
{
    if (buffer == nullptr)
        return false;
    auto* out = static_cast<uint8_t*>(buffer);
    Vector3 v, w;
    GetLinearVelocity(v);
    GetAngularVelocity(w);
    uint32_t flags = 0;
    if (m_NumSprings > 0)
        flags |= BLOB_SPRINGS;
    if (m_WorldJointType != WORLD_JOINT_NONE)
        flags |= BLOB_WORLD_JOINT;
    // The same test as in GetStateSize; if the two differed, the write could run past the buffer
    // the caller measured.
    if (v.GetSquaredLength() > 0.1f || w.GetSquaredLength() > 0.1f)
        flags |= BLOB_VELOCITIES;
    int32_t at = 0;
    auto put = [&](uint32_t word) {
        PutWord(out + at, word);
        at += 4;
    };
    auto putVector = [&](const Vector3& p) {
        put(FloatWord(p.x));
        put(FloatWord(p.y));
        put(FloatWord(p.z));
    };
    put(flags);
    for (int32_t i = 0; (flags & BLOB_SPRINGS) != 0 && i < m_NumSprings; ++i)
    {
        // Only the rest length and damping are saved. Anchors, stiffness and the other node come
        // from AddSpring, so the body must get its springs back in the same order before loading.
        put(FloatWord(m_Springs[i].RestLength));
        put(FloatWord(m_Springs[i].Damping));
    }
    if ((flags & BLOB_WORLD_JOINT) != 0)
    {
        const WorldJointData record = m_WorldJointData != nullptr ? *m_WorldJointData : WorldJointData{};
        putVector(record.Axis);
        putVector(record.Anchor);
        putVector(record.AnchorBody);
        putVector(record.AxisBody);
        uint32_t words[HINGE_JOINT_STATE_WORDS];
        WriteJointSolverState(words);
        for (int32_t i = 0; i < JointStateWords(); ++i)
            put(words[i]);
    }
    if ((flags & BLOB_VELOCITIES) != 0)
    {
        putVector(v);
        putVector(w);
    }
    return true;
}

// Restores a blob onto a body that already has the matching springs and joint type. All checks
// come before the first change, so a refused state leaves the body as it was.
bool NodeBodyPhysicsController::LoadState(const void* state, uint32_t size)
{
    const auto* in = static_cast<const uint8_t*>(state);
    auto refuse = [&](const char* why) {
        LogWarning("WARNING: Body physics: a saved state of %u bytes is refused: %s", size, why);
        return false;
    };
    if (in == nullptr || size < 4)
        return refuse("it is too short");
    const uint32_t flags = GetWord(in);
    if ((flags & ~uint32_t(BLOB_SPRINGS | BLOB_WORLD_JOINT | BLOB_VELOCITIES)) != 0)
        return refuse("unknown parts");
    if ((flags & BLOB_SPRINGS) != 0 && m_NumSprings == 0)
        return refuse("it has springs and the body none");
    if ((flags & BLOB_WORLD_JOINT) != 0 && m_WorldJointType == WORLD_JOINT_NONE)
        return refuse("it has a world joint and the body none");
    uint32_t expected = 4;
    if ((flags & BLOB_SPRINGS) != 0)
        expected += 8u * uint32_t(m_NumSprings);
    if ((flags & BLOB_WORLD_JOINT) != 0)
        expected += 4u * uint32_t(kJointRecordWords + JointStateWords());
    if ((flags & BLOB_VELOCITIES) != 0)
        expected += 24;
    // This also catches a different number of springs, which the flags do not tell: a blob with
    // two springs has 20 bytes, while a body with three expects 28.
    if (size != expected)
        return refuse("its size does not match the body's springs and joint");
    // Every float is checked before anything changes: only the joint's stops may be open
    // (infinite); nothing may be other than a number.
    const uint32_t solverStart = 4 + ((flags & BLOB_SPRINGS) != 0 ? 8u * uint32_t(m_NumSprings) : 0u) +
                                 4u * uint32_t(kJointRecordWords);
    // Without a joint the end is 0, so every offset counts as outside the solver's words and no
    // infinity gets through.
    const uint32_t solverEnd = (flags & BLOB_WORLD_JOINT) != 0 ? solverStart + 4u * uint32_t(JointStateWords()) : 0u;
    // Starts behind the flags, which are no float. The size has matched the expected sum by now,
    // so it is a multiple of 4 and the last read stays inside.
    for (uint32_t at = 4; at < size; at += 4)
    {
        const float f = WordFloat(GetWord(in + at));
        if (std::isnan(f) || (std::isinf(f) && (at < solverStart || at >= solverEnd)))
            return refuse("it holds a value that is not a number");
    }

    uint32_t at = 4;
    auto next = [&]() {
        const float f = WordFloat(GetWord(in + at));
        at += 4;
        return f;
    };
    auto nextVector = [&]() {
        // Three separate statements fix the reading order; as constructor arguments the calls
        // could run in any order and swap the components.
        const float x = next();
        const float y = next();
        const float z = next();
        return Vector3(x, y, z);
    };
    if ((flags & BLOB_SPRINGS) != 0)
        for (int32_t i = 0; i < m_NumSprings; ++i)
        {
            m_Springs[i].RestLength = next();
            m_Springs[i].Damping = next();
        }
    if ((flags & BLOB_WORLD_JOINT) != 0)
    {
        WorldJointData record;
        record.Axis = nextVector();
        record.Anchor = nextVector();
        record.AnchorBody = nextVector();
        record.AxisBody = nextVector();
        if (m_WorldJointData != nullptr)
            *m_WorldJointData = record;
        // A state from an earlier load that is still waiting is replaced, so the latest one wins.
        FreeBlock(m_SavedJointState);
        m_SavedJointStateSize = 0;
        const int32_t bytes = 4 * JointStateWords();
        m_SavedJointState = Alloc(uint32_t(bytes));
        if (m_SavedJointState != nullptr)
        {
            // The bytes are kept as they stand in the blob; ApplySavedJointState and
            // WriteJointSolverState decode them with GetWord.
            std::memcpy(m_SavedJointState, in + at, size_t(bytes));
            m_SavedJointStateSize = bytes;
        }
        // Moves on even when the allocation failed, otherwise the velocities would be read from
        // the joint's words.
        at += uint32_t(bytes);
        // A joint already in a world takes the state at once.
        if (m_SavedJointState != nullptr && m_WorldJoint != nullptr && m_WorldJoint->GetWorld() != nullptr)
            ApplySavedJointState();
    }
    if ((flags & BLOB_VELOCITIES) != 0)
    {
        const Vector3 v = nextVector();
        const Vector3 w = nextVector();
        SetLinearVelocity(v);
        SetAngularVelocity(w);
    }
    return true;
}

// ---- The overlay ---------------------------------------------------------------------------------

namespace
{

constexpr uint32_t kOverlayGreen = 0xFF00FF00u, kOverlayInertia = 0xFF000FFFu, kOverlayMagenta = 0xFFFF00FFu,
                   kOverlayBlue = 0xFF0000FFu;

// The overlay's shapes through the render server's debug drawing.
class DebugDrawShapes final : public IBodyOverlayShapes
{
public:
    void Line(const Vector3& from, const Vector3& to, uint32_t color) override { DebugDraw::Line(from, to, color); }
    void Sphere(const Matrix4& world, float radius, uint32_t color) override
    {
        DebugDraw::SphereTransformed(world, color, radius);
    }
};

// Identity rotation is enough here, as it is used to place spheres.
Matrix4 Placed(const Vector3& at)
{
    Matrix4 m = Matrix4::IDENTITY;
    m.SetTranslationPart(at);
    return m;
}

} // namespace

// Sends the body's shapes to the given interface, so the drawing target can be exchanged;
// PrintDebug passes the render server's. Nothing is drawn without a node or while the controller
// is disabled.
void NodeBodyPhysicsController::DrawShapes(IBodyOverlayShapes& out)
{
    if (m_Node == nullptr || IsDisabled())
        return;
    Matrix4 t;
    m_Body.GetTransform(t);
    float radius = 0.0f;
    if (m_Collision != nullptr && m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr &&
        m_Collision->Geom->Ops->GetMaxSize != nullptr)
    {
        // Also serves as the half length of the hinge axis below; without usable geometry it stays
        // 0 and that line shrinks to a point.
        radius = m_Collision->Geom->Ops->GetMaxSize(m_Collision);
        // The inertia ellipsoid: the tensor over its largest element, at the geometry's size.
        physics::Mass mass;
        m_Body.GetMass(mass);
        float largest = 0.0f;
        // The tensor is stored with four floats per row, hence r * 4 + c, and the fourth of each
        // row is skipped.
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                largest = std::max(largest, std::fabs(mass.I[r * 4 + c]));
        VESK_ASSERT_TEXT(largest != 0.0f, "fScalar != 0.0f");
        if (largest != 0.0f)
        {
            Matrix4 shape = Matrix4::IDENTITY;
            // The longest element is scaled to the geometry's size. With a diagonal tensor of 2,
            // 1, 1 and a radius of 4 the ellipsoid's half axes become 4, 2 and 2. The matrix holds
            // the whole size, so the sphere is drawn with radius 1.
            for (int32_t r = 0; r < 3; ++r)
                shape.SetRow(r, Vector3(mass.I[r * 4], mass.I[r * 4 + 1], mass.I[r * 4 + 2]) * (radius / largest));
            Matrix4 placed;
            // The scaling comes first and the body's transform second, so the ellipsoid turns and
            // moves with the body.
            shape.Multiply(t, placed);
            out.Sphere(placed, 1.0f, kOverlayInertia);
        }
    }
    if ((m_BodyFlags & FLAG_SWEEP_TESTS) != 0)
        for (int32_t i = 0; i < m_NumSweepTest; ++i)
            out.Sphere(Placed(t.TransformPoint(m_SweepTests[i].Center)), m_SweepTests[i].Radius, kOverlayGreen);
    {
        // Each pending push as an arrow along its normal, as long as its speed.
        ScopedSpinLock lock(&m_ImpactLock);
        const Vector3 x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
        for (int32_t i = 0; i < int32_t(m_Impacts.Size()); ++i)
        {
            const Vector3 q = m_Impacts[i].Position;
            const Vector3 h = m_Impacts[i].Normal * m_Impacts[i].VelN;
            // The four barbs start a tenth of the arrow's length behind the tip, one unit out
            // along world x and z, and meet at the tip.
            const Vector3 tip = q + h, back = q + h * 0.9f;
            out.Line(q, tip, kOverlayMagenta);
            for (const Vector3& side : {back + x, back - x, back + z, back - z})
                out.Line(side, tip, kOverlayMagenta);
        }
    }
    if (m_WorldJoint != nullptr && m_WorldJointType == WORLD_JOINT_BALL)
        out.Sphere(Placed(static_cast<physics::BallJoint*>(m_WorldJoint)->GetAnchor()), 1.0f, kOverlayMagenta);
    else if (m_WorldJoint != nullptr && m_WorldJointType == WORLD_JOINT_HINGE)
    {
        const auto* hinge = static_cast<physics::HingeJoint*>(m_WorldJoint);
        const Vector3 anchor = hinge->GetAnchor(), axis = hinge->GetAxis();
        out.Line(anchor - axis * radius, anchor + axis * radius, kOverlayMagenta);
    }
    for (int32_t i = 0; i < m_NumSprings; ++i)
    {
        // The end points are worked out afresh for each spring, so the line follows both ends; the
        // velocities are a by-product and not drawn.
        Vector3 a, b, va, vb;
        GetSpringEnds(m_Springs[i], a, b, va, vb);
        out.Line(a, b, kOverlayBlue);
    }
}

void NodeBodyPhysicsController::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (device == nullptr || m_Node == nullptr || IsDisabled())
        return;
    if (m_Collision != nullptr && m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr)
        m_Collision->Geom->Ops->Draw(m_Collision, 0xFF00FF00u);
    const Vector3 p = m_Body.GetPosition();
    // One position serves all messages, so they are listed together at the body.
    const float at[3] = {p.x, p.y, p.z};
    char text[128];
    std::snprintf(text, sizeof(text), "%2.3f kg", double(m_Mass));
    device->AddMessage("Body", text, 0xFFFFFFFFu, at);
    if (m_MaterialRecord.Owner != nullptr)
        device->AddMessage("Body", static_cast<const TPhysicsManager::Material*>(m_MaterialRecord.Owner)->Name.Get(),
                           0xFFFFFFFFu, at);
    std::snprintf(text, sizeof(text), "near l(%d) v(%d) s(%d) p(%d) d(%d)", m_Candidates.NumLandscape,
                  m_Candidates.NumVegetation, m_Candidates.NumStaticModels, m_Candidates.NumNodes,
                  m_Candidates.NumDynamicModels);
    device->AddMessage("Body", text, 0xFFFFFFFFu, at);
    if ((m_BodyFlags & FLAG_IN_WATER) != 0 && m_WaterState != nullptr && m_Collision != nullptr &&
        m_Collision->Geom != nullptr && m_Collision->Geom->Ops != nullptr)
    {
        device->AddFloatModifier("WaterViscosity", &m_MaterialRecord.WaterViscosity, 0.0f, 4.0f);
        device->AddFloatModifier("WaterFactor", &m_MaterialRecord.WaterFactor, 0.0f, 4.0f);
        const float volume = m_Collision->Geom->Ops->GetVolume(m_Collision);
        const float below = m_Collision->Geom->Ops->GetVolumeBelow(m_Collision, m_WaterState[0]);
        // With a volume of 2 and 0.5 of it below the water this prints 25%. A geometry without
        // volume prints 0 instead of dividing by zero.
        std::snprintf(text, sizeof(text), "volume at water: %f%%", double(volume > 0.0f ? 100.0f * below / volume : 0.0f));
        device->AddMessage("Body", text, 0xFFFFFFFFu, at);
    }
    std::snprintf(text, sizeof(text), "push: %d", int32_t(m_Impacts.Size()));
    device->AddMessage("Body", text, 0xFFFFFFFFu, at);
    DebugDrawShapes shapes;
    DrawShapes(shapes);
}

} // namespace Vesk
