// The human ragdoll's saved state (after the shared ragdoll record) and its debug overlay.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/CriticalSection.h"
#include "Core/FlatLoad.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "RenderSystem/DebugDraw.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "UI/DebugOutput.h"
#include "World/INode.h"

namespace Vesk
{

// Writes the ragdoll's running state to a stream, reads it back, and draws the ragdoll on a debug
// overlay. Save and Load depend on one fixed field order, so a change to either must be made in
// both. Load works in two phases: it gathers bytes into one buffer and parses them into locals,
// and only then fills the members and the physics bodies. The small readers near the top serve
// that parse, and BytesLoad plays the shared record back to the base class. The overlay code takes
// m_Busy while it reads the body matrices.
GlobalObjectWrapper<TDebugOutput<NodeHumanRagdollCtrl>, 1> g_HumanRagdollOutput("ph_draw_node_human_ragdoll_controller",
                                                                                false);

TDebugOutput<NodeHumanRagdollCtrl>* GetHumanRagdollDebugOutput()
{
    // The wrapper converts to a pointer here; RegisterWithOverlay is ready for it to be null.
    return g_HumanRagdollOutput;
}

namespace
{

// Bytes of one body in the stream: 2 flags, position 12, rotation 16 and four vectors of 12
// (linear velocity, angular velocity, force, torque), so 2 + 12 + 16 + 48 = 78. It must match the
// body loop in Save.
constexpr uint32_t kBodyStateSize = 78;
// The largest pose a saved state may hold: far beyond any skeleton, small enough to read.
constexpr int32_t kMaxSavedMatrices = 4096;

// Stops at the first failed write, so a false result can leave part of the array in the stream.
bool WriteFloats(ISave& save, const float* v, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        if (!save.WriteFloat(v[i]))
            return false;
    return true;
}

// A pose takes 12 + 16 = 28 bytes; Load's record sizes of 60 and 64 are built on that.
bool WritePose(ISave& save, const Vector3& p, const Quaternion& q)
{
    return save.WriteVector3(p) && save.WriteQuaternion(q);
}

// A little-endian reader over bytes already taken from the stream.
struct Reader
{
    // Reader owns nothing: p moves through the caller's buffer towards end, so that buffer must
    // not grow while a Reader is in use.
    const uint8_t* p;
    const uint8_t* end;
    bool Float(float& out)
    {
        uint32_t v;
        if (!U32(v))
            return false;
        // Copies the bit pattern instead of converting the integer's value, and avoids reading a
        // float through an integer pointer.
        std::memcpy(&out, &v, 4);
        return true;
    }
    bool U32(uint32_t& out)
    {
        // A short buffer fails before p moves, so the position stays valid after a failure.
        if (end - p < 4)
            return false;
        out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    bool U16(uint16_t& out)
    {
        if (end - p < 2)
            return false;
        // The operands are promoted to int before the shift, so the bytes 0x34 0x12 give 0x1234
        // and the cast brings the result back to 16 bits.
        out = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return true;
    }
    bool U8(uint8_t& out)
    {
        if (end - p < 1)
            return false;
        out = *p++;
        return true;
    }
    bool V3(Vector3& v) { return Float(v.x) && Float(v.y) && Float(v.z); }
    bool Q(Quaternion& q) { return Float(q.x) && Float(q.y) && Float(q.z) && Float(q.w); }
    bool M(Matrix4& m)
    {
        // Goes row by row, 16 floats or 64 bytes in all; m may be partly filled when this fails.
        for (auto& row : m.m)
            for (float& v : row)
                if (!Float(v))
                    return false;
        return true;
    }
};

// Appends to the buffer. Growing may move it, so pointers and Readers made before a call must not
// be used after it. On failure the added bytes stay in place, and the callers give up.
bool ReadBlock(ILoad& load, std::vector<uint8_t>& into, size_t bytes)
{
    const size_t at = into.size();
    into.resize(at + bytes);
    return bytes == 0 || load.ReadBytes(into.data() + at, uint32_t(bytes));
}

// Leaves the four count bytes in the buffer as well as decoding them, so the later parse meets
// every field in stream order and skips the counts.
bool ReadCount(ILoad& load, std::vector<uint8_t>& into, int32_t& out)
{
    if (!ReadBlock(load, into, 4))
        return false;
    const uint8_t* p = into.data() + into.size() - 4;
    out = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    return true;
}

// The shared record, read again from the bytes taken for it.
class BytesLoad final : public FlatLoad
{
public:
    // Keeps a bare pointer to the bytes, so their owner must outlive this object. Only plain byte
    // reads are served; chunk and string requests report failure.
    BytesLoad(const uint8_t* data, uint32_t size) : m_Data(data), m_Size(size) {}
    bool BeginChunk() override { return false; }
    bool EndChunk() override { return false; }
    bool IsChunkEnd() override { return m_At >= m_Size; }
    uint32_t GetChunkTag() override { return 0; }
    uint32_t GetChunkSize() override { return m_Size; }
    bool ReadBytes(void* buffer, uint32_t count) override
    {
        // m_At never passes m_Size, so the unsigned subtraction can't wrap. With 100 bytes and
        // m_At at 96, a read of 8 is refused because 8 > 4, and m_At stays at 96.
        if (count > m_Size - m_At)
            return false;
        std::memcpy(buffer, m_Data + m_At, count);
        m_At += count;
        return true;
    }
    bool ReadString(BufString<32, 0>& out) override
    {
        (void)out;
        return false;
    }
    BufString<32, 0> GetString(bool* ok) override
    {
        if (ok != nullptr)
            *ok = false;
        return {};
    }
    int32_t ReadCString(char* buffer, uint32_t size) override
    {
        (void)buffer;
        (void)size;
        return -1;
    }
    bool GetError(uint32_t* out) override
    {
        if (out != nullptr)
            *out = 0;
        return false;
    }
    void Release() override {}

private:
    const uint8_t* m_Data;
    uint32_t m_Size;
    uint32_t m_At = 0;
};

bool IsFiniteQuaternion(const Quaternion& q)
{
    // Refuses NaN and infinite parts, and also a quaternion of almost zero length, which stands
    // for no rotation and can't be normalized.
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           q.Dot(q) > 1e-12f;
}

} // namespace

// ---- Saving ----

bool NodeHumanRagdollCtrl::Save(ISave& save)
{
    // The shared record goes first because Load takes exactly SAVE_SIZE bytes for it before it
    // looks at the version.
    if (!NodeRagdollController::Save(save))
        return false;
    // From here on ok is tested before each write, so after the first failure nothing more is
    // written.
    bool ok = save.WriteChar(STATE_VERSION) && save.WriteInt(m_NumInterpolated);
    for (int32_t i = 0; ok && i < m_NumInterpolated; ++i)
    {
        const InterpolatedBone& r = m_Interpolated[i];
        ok = WritePose(save, r.StartPosition, r.StartRotation) && save.WriteFloat(r.T) &&
             WritePose(save, r.TargetPosition, r.TargetRotation);
    }
    ok = ok && save.WriteInt(m_Finished) && save.WriteInt(m_NumMeshes);
    for (int32_t i = 0; ok && i < m_NumMeshes; ++i)
    {
        const MeshState& r = m_MeshStates[i];
        ok = WritePose(save, r.StartPosition, r.StartRotation) && save.WriteFloat(r.T) &&
             WritePose(save, r.TargetPosition, r.TargetRotation) && save.WriteWord(r.Mesh) && save.WriteWord(r.Bone);
    }
    // The pose is preceded by its own count, which may be 0; Load then leaves the pose it already
    // holds alone.
    ok = ok && save.WriteFloat(m_MeshRate) && save.WriteInt(int32_t(m_SavedState.size()));
    for (size_t i = 0; ok && i < m_SavedState.size(); ++i)
        ok = save.WriteMatrix4(m_SavedState[i]);
    ok = ok && save.WriteFloat(m_ElapsedTime) && save.WriteInt(m_RestCounter) && save.WriteVector3(m_LastTorsoPosition);
    for (int32_t i = 0; ok && i < NUM_BODIES; ++i)
        ok = save.WriteMatrix4(m_BodyMatrices[i]);
    // The tag lets Load notice that the variable-length part before it was read with the wrong
    // length.
    ok = ok && save.WriteDword(BODY_TAG);
    for (int32_t i = 0; ok && i < NUM_BODIES; ++i)
    {
        const physics::Body& b = m_Bodies[i];
        const Quaternion q = b.GetQuaternion();
        // Spelled out as x, y, z, w because Reader::Q takes the parts in that order.
        const float rotation[4] = {q.x, q.y, q.z, q.w};
        ok = save.WriteChar(b.IsEnabled() ? 1 : 0) && save.WriteChar(b.IsGravityEnabled() ? 1 : 0) &&
             save.WriteVector3(b.GetPosition()) && WriteFloats(save, rotation, 4) &&
             save.WriteVector3(b.GetLinearVel()) && save.WriteVector3(b.GetAngularVel()) &&
             save.WriteVector3(b.GetForce()) && save.WriteVector3(b.GetTorque());
    }
    for (int32_t i = 0; ok && i < NUM_ATTACHMENTS; ++i)
        ok = save.WriteMatrix4(m_Attachments[i]);
    // Requests not yet handed over by Synchronize are not part of the record; the save still
    // succeeds without them.
    if (m_SynchroFlags != 0)
        LogWarning("WARNING: Human ragdoll saved with pending requests (0x%X)", m_SynchroFlags);
    return ok;
}

// ---- Loading ----

bool NodeHumanRagdollCtrl::Load(ILoad& load)
{
    // The shared record is read into a copy first, so that a damaged rest leaves this ragdoll
    // as it was.
    std::vector<uint8_t> bytes;
    bytes.reserve(4096);
    int32_t numInterpolated = 0, numMeshes = 0, numSaved = 0;
    // Only the length is settled here; the base class gets to read these bytes near the end, once
    // the rest has proved good.
    if (!ReadBlock(load, bytes, SAVE_SIZE))
        return false;
    const size_t baseBytes = bytes.size();
    uint8_t version = 0;
    if (!load.ReadChar(version))
        return false;
    if (version != STATE_VERSION)
    {
        LogWarning("WARNING: Human ragdoll state of version %u, expected %u", unsigned(version), unsigned(STATE_VERSION));
        return false;
    }
    if (!ReadCount(load, bytes, numInterpolated))
        return false;
    // The counts are checked before they are used as sizes. A count equal to the limit is refused
    // too, so the local arrays below can't be overrun.
    if (numInterpolated < 0 || numInterpolated >= MAX_INTERPOLATED_BONES)
    {
        LogWarning("WARNING: Human ragdoll state with %d interpolated bones", numInterpolated);
        return false;
    }
    // 60 bytes for each bone (two poses of 28 and a float), then 4 for m_Finished. With 3 bones
    // that is 184 bytes, followed by the mesh count.
    if (!ReadBlock(load, bytes, size_t(numInterpolated) * 60 + 4) || !ReadCount(load, bytes, numMeshes))
        return false;
    if (numMeshes < 0 || numMeshes >= MAX_MESHES)
    {
        LogWarning("WARNING: Human ragdoll state with %d mesh states", numMeshes);
        return false;
    }
    // 64 bytes for each mesh, the bone layout plus two 16-bit indices, then 4 for m_MeshRate.
    if (!ReadBlock(load, bytes, size_t(numMeshes) * 64 + 4) || !ReadCount(load, bytes, numSaved))
        return false;
    // A pose that is present must have at least as many matrices as there are mesh states; an
    // empty one is accepted.
    if (numSaved < 0 || numSaved > kMaxSavedMatrices || (numSaved > 0 && numSaved < numMeshes))
    {
        LogWarning("WARNING: Human ragdoll state with a saved pose of %d matrices", numSaved);
        return false;
    }
    // The matrices, then elapsed time 4, rest counter 4, torso position 12 and one matrix per
    // body.
    const size_t tail = size_t(numSaved) * 64 + 4 + 4 + 12 + NUM_BODIES * 64;
    if (!ReadBlock(load, bytes, tail) || !ReadBlock(load, bytes, 4))
        return false;
    uint32_t tag = 0;
    {
        // The tag is the last 4 bytes read so far, so it is checked before the body record is
        // asked for.
        Reader r{bytes.data() + bytes.size() - 4, bytes.data() + bytes.size()};
        r.U32(tag);
    }
    if (tag != BODY_TAG)
    {
        LogWarning("WARNING: Human ragdoll state without its body record (0x%X)", tag);
        return false;
    }
    if (!ReadBlock(load, bytes, NUM_BODIES * kBodyStateSize + NUM_ATTACHMENTS * 64))
        return false;

    // Parse and check everything before applying it.
    Reader r{bytes.data() + baseBytes, bytes.data() + bytes.size()};
    InterpolatedBone interpolated[MAX_INTERPOLATED_BONES];
    MeshState meshes[MAX_MESHES];
    int32_t finished = 0, restCounter = 0;
    float meshRate = 0.0f, elapsed = 0.0f;
    Vector3 lastTorso;
    uint32_t skip;
    // This and the later skips step over the counts and the tag, which were decoded while
    // gathering. The results go unchecked because the blocks were read at exactly the sizes parsed
    // here.
    r.U32(skip);
    for (int32_t i = 0; i < numInterpolated; ++i)
    {
        InterpolatedBone& b = interpolated[i];
        r.V3(b.StartPosition);
        r.Q(b.StartRotation);
        r.Float(b.T);
        r.V3(b.TargetPosition);
        r.Q(b.TargetRotation);
    }
    r.U32(reinterpret_cast<uint32_t&>(finished));
    r.U32(skip);
    for (int32_t i = 0; i < numMeshes; ++i)
    {
        MeshState& m = meshes[i];
        r.V3(m.StartPosition);
        r.Q(m.StartRotation);
        r.Float(m.T);
        r.V3(m.TargetPosition);
        r.Q(m.TargetRotation);
        r.U16(m.Mesh);
        r.U16(m.Bone);
    }
    r.Float(meshRate);
    r.U32(skip);
    std::vector<Matrix4> saved;
    saved.resize(static_cast<size_t>(numSaved));
    for (Matrix4& m : saved)
        r.M(m);
    r.Float(elapsed);
    r.U32(reinterpret_cast<uint32_t&>(restCounter));
    r.V3(lastTorso);
    Matrix4 bodyMatrices[NUM_BODIES];
    for (Matrix4& m : bodyMatrices)
        r.M(m);
    r.U32(skip);
    struct BodyState
    {
        uint8_t Enabled, Gravity;
        Vector3 Position;
        Quaternion Rotation;
        Vector3 Linear, Angular, Force, Torque;
    } states[NUM_BODIES];
    for (BodyState& s : states)
    {
        r.U8(s.Enabled);
        r.U8(s.Gravity);
        r.V3(s.Position);
        r.Q(s.Rotation);
        r.V3(s.Linear);
        r.V3(s.Angular);
        r.V3(s.Force);
        r.V3(s.Torque);
        // Still before any member is touched, so one bad rotation refuses the whole state and the
        // ragdoll keeps its present one.
        if (!IsFiniteQuaternion(s.Rotation))
        {
            LogWarning("WARNING: Human ragdoll state with a body of no rotation");
            return false;
        }
    }
    Matrix4 attachments[NUM_ATTACHMENTS];
    for (Matrix4& m : attachments)
        if (!r.M(m))
            return false;

    // Derived data is read now but applied only by ApplyDerivedItems at the end, so a failure here
    // changes nothing either.
    if (!ReadDerivedItems(load))
        return false;

    // The shared record last: it sets the restored flag.
    {
        BytesLoad base(bytes.data(), uint32_t(baseBytes));
        if (!NodeRagdollController::Load(base))
            return false;
    }
    // The loaded state takes the place of a set-up still waiting for the world (a character's
    // ragdoll read back before its first hand-off): the ragdoll is set up again from what it loaded.
    m_HasInitializeState = false;
    m_HasVelocities = false;
    for (int32_t i = 0; i < numInterpolated; ++i)
        m_Interpolated[i] = interpolated[i];
    m_NumInterpolated = numInterpolated;
    m_Finished = finished;
    for (int32_t i = 0; i < numMeshes; ++i)
        m_MeshStates[i] = meshes[i];
    m_NumMeshes = numMeshes;
    m_MeshRate = meshRate;
    if (numSaved > 0)
        m_SavedState = std::move(saved);
    m_ElapsedTime = elapsed;
    m_RestCounter = restCounter;
    m_LastTorsoPosition = lastTorso;
    {
        // The matrices are shared with the overlay and with CollideBodies, which hold the same
        // lock while reading.
        ScopedSpinLock guard(&m_Busy);
        for (int32_t i = 0; i < NUM_BODIES; ++i)
            m_BodyMatrices[i] = bodyMatrices[i];
    }
    for (int32_t i = 0; i < NUM_BODIES; ++i)
    {
        physics::Body& b = m_Bodies[i];
        const BodyState& s = states[i];
        b.SetKeepVelocity(true);
        if (s.Enabled)
        {
            b.Enable();
            b.ClearRestHistory();
        }
        else
            b.Disable();
        b.SetGravityEnabled(s.Gravity != 0);
        b.SetPosition(s.Position);
        b.SetQuaternion(s.Rotation);
        b.SetLinearVel(s.Linear);
        b.SetAngularVel(s.Angular);
        // AddForce adds to what has gathered, so only the difference is given: with 3 present and
        // 10 saved it adds 7. The torque is treated alike.
        b.AddForce(s.Force - b.GetForce());
        b.AddTorque(s.Torque - b.GetTorque());
    }
    for (int32_t i = 0; i < NUM_ATTACHMENTS; ++i)
        m_Attachments[i] = attachments[i];
    m_PoseChanged = 1;
    ApplyDerivedItems();
    return true;
}

// ---- Overlay ----

bool NodeHumanRagdollCtrl::GetNeckAnchors(Vector3& onTorso, Vector3& onHead) const
{
    // A joint outside any world has no anchor to show. The head's point is carried by the head's
    // own transform, so a gap between the two points shows how far the neck is pulled apart.
    const physics::UniversalJoint& neck = m_Universal[0];
    if (neck.GetWorld() == nullptr)
        return false;
    onTorso = neck.GetAnchor();
    Matrix4 head;
    m_Bodies[RAGDOLL_BODY_HEAD].GetTransform(head);
    onHead = head.TransformPoint(m_NeckAnchorOnHead);
    return true;
}

void NodeHumanRagdollCtrl::RegisterWithOverlay(bool on)
{
    TDebugOutput<NodeHumanRagdollCtrl>* output = GetHumanRagdollDebugOutput();
    if (output == nullptr)
        return;
    if (on)
    {
        // Removing first keeps a repeated call from listing this ragdoll twice.
        output->Remove(this);
        output->Add(this);
    }
    else
        output->Remove(this);
}

void NodeHumanRagdollCtrl::PrintDebug(RenderServer* rs, DebugOutputDevice* device)
{
    (void)rs;
    if (device == nullptr || m_Node == nullptr)
        return;
    // A stopped ragdoll isn't drawn, unless it is only virtually disabled or has a stop request
    // waiting.
    if (m_StopRequest == 0 && IsDisabled() && !IsVirtuallyDisabled())
        return;
    const Vector3 at = m_Node->GetWorldPosition();
    const float position[3] = {at.x, at.y, at.z};
    // Enough for the longest line: a float printed with %f takes at most 47 characters, and the
    // longer label takes 18.
    char text[80];
    {
        // m_Busy must be released before GetMass, which takes m_RequestLock: Synchronize takes
        // these two in the opposite order, and holding both here could deadlock.
        ScopedSpinLock guard(&m_Busy);
        DebugDraw::Box(m_BodyMatrices[RAGDOLL_BODY_TORSO], m_TorsoBox.Size, 0xFF0000FFu);
        const Vector3 torso = m_BodyMatrices[RAGDOLL_BODY_TORSO].GetTranslation();
        DebugDraw::Ray(torso, m_BodyMatrices[RAGDOLL_BODY_TORSO].GetRow(2), 0xFFFF0000u, 40.0f);
        DebugDraw::Ray(torso, m_BodyMatrices[RAGDOLL_BODY_TORSO].GetRow(1), 0xFF0000FFu, 40.0f);
        for (const CollisionObject& o : m_Objects)
            if (o.Geom != nullptr && o.Geom->Ops != nullptr && o.Geom->Ops->Draw != nullptr && o.Transform != nullptr)
                o.Geom->Ops->Draw(&o, 0xFF0000FFu);
    }
    std::snprintf(text, sizeof(text), "mass: %f", double(GetMass()));
    device->AddMessage("ragdoll", text, 0xFFFFFFFFu, position);
    if (IsVirtuallyDisabled())
    {
        std::snprintf(text, sizeof(text), "virtual disabled: %f", double(m_DisableTimer));
        device->AddMessage("ragdoll", text, 0xFFFFFFFFu, position);
    }
    {
        // UpdateBounds reads the collider transforms without taking a lock itself, so the lock is
        // held around it.
        ScopedSpinLock guard(&m_Busy);
        UpdateBounds();
    }
    const Vector3 centre = (m_Box.min + m_Box.max) * 0.5f;
    // The box lies along the world axes, so its matrix is the identity with only the centre set.
    Matrix4 boxMatrix = Matrix4::IDENTITY;
    boxMatrix.SetTranslationPart(centre);
    DebugDraw::Box(boxMatrix, m_Box.max - m_Box.min, 0xFFFF00FFu);
    Vector3 onTorso, onHead;
    if (GetNeckAnchors(onTorso, onHead))
    {
        const physics::UniversalJoint& neck = m_Universal[0];
        DebugDraw::Sphere(onTorso, 0xFFFFFF00u, 0.5f);
        DebugDraw::Sphere(onHead, 0xFFFFFF00u, 0.5f);
        DebugDraw::Line(onTorso, onTorso + neck.GetAxis1() * 5.0f, 0xFFFF00FFu);
        DebugDraw::Line(onTorso, onTorso + neck.GetAxis2() * 5.0f, 0xFFFF00FFu);
    }
    if (m_WaterState != nullptr)
        device->AddFloatModifier("WaterCoeff", &m_WaterState->Factor, 0.0f, 1.0f);
}

} // namespace Vesk
