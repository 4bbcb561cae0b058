// The standard particle system: loading its data, the emitter pool and the particle arena,
// and the emitters' simulation (aging, motion, flip-book frames and births by shape).
#include "EffectSystem/ParticleSystemStd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Core/ItemArray.h"
#include "Core/Log.h"
#include "Core/MSpace.h"
#include "Core/Rand.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/EffectReader.h"
#include "Platform/d3dx/D3DXMath.h"

namespace Vesk
{

namespace
{

// Shared by all standard systems. An emitter is either unused in the pool, in use, or parked in
// the cache of the system that made it.
ItemArray<EmitterStd>* s_EmitterStdPool = nullptr;
bool s_EmitterPoolReady = false;
MSpace* s_ParticlesArena = nullptr;
// Counts the records of all blocks held, live or not, against kMaxParticlesAllocated.
int32_t s_NumParticlesAllocated = 0;

// The arena holds the limit's worth of records with room for every emitter's block header.
constexpr uint32_t kArenaSize =
    uint32_t(kMaxParticlesAllocated) * uint32_t(sizeof(Particle)) + uint32_t(kMaxEmitterStd) * 64u;

// Emit arrays beyond this many positions are refused.
constexpr uint32_t kMaxEmitArray = 65536;

// Scales Rand by 1/32767, so a raw value of 16384 gives about 0.5.
float Draw()
{
    return float(Rand()) / 32767.0f;
}

// Half of Draw's scale: a raw 32767 gives 0.5. It supplies the Rand1 and Rand2 inputs that
// emitters and particles hand to their tracks.
float DrawHalf()
{
    return float(Rand()) / 32767.0f * 0.5f;
}

void ReleaseTrack(EffectAnimTrack*& track)
{
    if (track != nullptr)
        track->Release();
    track = nullptr;
}

// Reads one track of a kind into slot, unless an earlier part failed (ok false). False (with a
// warning) when the slot is taken or the data are broken.
bool LoadTrack(EffectDataReader& r, bool ok, EffectAnimTrack*& slot, int32_t kind, const char* system,
               const char* what)
{
    // The running ok is passed in and returned, so after the first failure the later calls read
    // nothing and the failure is kept up to the end of Load.
    if (!ok || !r.Ok())
        return false;
    if (slot != nullptr)
    {
        LogWarning("WARNING: Particle system <%s> has its %s track twice", system, what);
        return false;
    }
    EffectAnimTrack* track = new (std::nothrow) EffectAnimTrack();
    if (track == nullptr)
        return false;
    // The track reads straight from the buffer and returns where it stopped; the reader is moved
    // there at the end, so the next field starts in the right place.
    const uint8_t* next = track->Load(r.Pos(), r.End(), kind);
    if (next == nullptr)
    {
        // The slot has not taken the track over yet, so it has to be released here.
        track->Release();
        LogWarning("WARNING: Particle system <%s>: broken %s track", system, what);
        return false;
    }
    slot = track;
    return r.SeekTo(next);
}

// The three reads are separate statements because C++ leaves the order of evaluating function
// arguments open. Inside the constructor call, x, y and z could be read in the wrong order.
Vector3 ReadVector(EffectDataReader& r)
{
    const float x = r.F32();
    const float y = r.F32();
    const float z = r.F32();
    return Vector3(x, y, z);
}

void SetFromD3DX(Matrix4& out, const D3DXMATRIX& m)
{
    std::memcpy(out.m, m.m, sizeof(out.m));
}

} // namespace

// ---- Pools ----

bool Init_PSystemStdPools()
{
    // Refuses a second start while either pool exists, since replacing one would leave its
    // emitters or blocks without an owner.
    if (s_EmitterStdPool != nullptr || s_ParticlesArena != nullptr)
        return false;
    s_EmitterStdPool = new (std::nothrow) ItemArray<EmitterStd>(kMaxEmitterStd);
    if (s_EmitterStdPool == nullptr)
        return false;
    s_EmitterPoolReady = s_EmitterStdPool->InitializeArray();
    s_ParticlesArena = new (std::nothrow) MSpace(kArenaSize, "particles");
    s_NumParticlesAllocated = 0;
    // A partly made pair is taken down again, so a later call starts from two null pointers.
    if (!s_EmitterPoolReady || s_ParticlesArena == nullptr)
    {
        Remove_PSystemStdPools();
        return false;
    }
    return true;
}

// Also used to undo a failed start, so it accepts either pointer being null. Deleting the pool
// destroys cached emitters as well, so systems that still list them must not touch them
// afterwards.
void Remove_PSystemStdPools()
{
    // The emitters go first: they give their blocks back to the arena.
    delete s_EmitterStdPool;
    s_EmitterStdPool = nullptr;
    s_EmitterPoolReady = false;
    delete s_ParticlesArena;
    s_ParticlesArena = nullptr;
    s_NumParticlesAllocated = 0;
}

int32_t GetNumParticlesAllocated()
{
    return s_NumParticlesAllocated;
}

// Emitters parked in a system's cache are still taken from the pool and do not count as free.
int32_t GetNumFreeEmitters()
{
    return s_EmitterStdPool != nullptr && s_EmitterPoolReady ? s_EmitterStdPool->GetNumUnused() : 0;
}

// ---- IParticleSystem ----

IParticleSystem* IParticleSystem::Create(uint32_t classID)
{
    // An unknown class and a failed allocation both give null, so callers must test the result.
    if (classID == CLASSID_STANDARD)
        return new (std::nothrow) ParticleSystemStd();
    return nullptr;
}

void IParticleSystem::Delete(IParticleSystem* system)
{
    delete system;
}

// Reads the common header, then the material, and returns the position behind them, where the
// derived class goes on. Null means that the data are unusable.
const uint8_t* IParticleSystem::Load(const uint8_t* data, const uint8_t* end)
{
    EffectDataReader r(data, end);
    const int32_t numParticles = r.I32();
    const uint32_t flags = r.U32();
    const uint32_t nameLength = r.U32();
    // The length comes from the data, so it is checked against the bytes left before the name is
    // touched.
    if (!r.Ok() || r.Left() < nameLength)
    {
        LogWarning("WARNING: Particle system data end inside the header");
        return nullptr;
    }
    char name[kNameSize] = {};
    const char* text = reinterpret_cast<const char*>(r.Pos());
    // A long name is cut to kNameSize - 1 characters. The array starts zeroed, so the terminator
    // is in place however the loop ends; the skip below still passes the full stored length.
    for (uint32_t i = 0; i < nameLength && i < kNameSize - 1 && text[i] != 0; ++i)
        name[i] = text[i];
    r.Skip(nameLength);
    const float power = r.F32();
    const float emitRate = r.F32();
    const uint32_t reserved = r.U32();
    if (!r.Ok())
    {
        LogWarning("WARNING: Particle system <%s>: data end inside the header", name);
        return nullptr;
    }
    // Zero is allowed, but the limit itself is not, in line with SetNumParticles, which refuses a
    // total that reaches it.
    if (numParticles < 0 || numParticles >= kMaxParticlesAllocated)
    {
        LogWarning("WARNING: Particle system <%s>: particle count %d is out of range", name, numParticles);
        return nullptr;
    }
    // Members are written after the header has passed its checks, so a broken header leaves the
    // system as it was. A broken material is found later, when they have already changed.
    std::memcpy(m_Name, name, sizeof(m_Name));
    m_NumParticles = numParticles;
    m_Flags = flags;
    m_Power = power;
    m_EmitRate = emitRate;
    m_Reserved = reserved;
    const uint8_t* next = m_Material.Load(r.Pos(), r.End());
    if (next == nullptr)
        LogWarning("WARNING: Particle system <%s>: broken material", m_Name);
    return next;
}

// ---- ParticleSystemStd ----

ParticleSystemStd::ParticleSystemStd()
{
    m_ClassID = CLASSID_STANDARD;
}

ParticleSystemStd::~ParticleSystemStd()
{
    ReleaseTracks();
    delete[] m_EmitArray;
    m_EmitArray = nullptr;
    m_EmitArraySize = 0;
    // Without the pool the cached emitters are already destroyed, so the pointers are forgotten
    // rather than followed.
    if (s_EmitterStdPool != nullptr)
        FreeCachedEmitters();
    m_NumCachedEmitters = 0;
}

void ParticleSystemStd::ReleaseTracks()
{
    // The list holds the addresses of the members, so that ReleaseTrack clears the members
    // themselves and a repeated call finds nulls.
    for (EffectAnimTrack** t :
         {&m_EmitterInfo.EmitterPosTrack, &m_LifeTimeTrack, &m_MagnitePosTrack, &m_MagniteFactorTrack, &m_ColorTrack,
          &m_SizeTrack, &m_VelocityTrack, &m_ForceTrack, &m_EmitTrack, &m_PowerTrack, &m_RotationTrack, &m_ScaleTrack,
          &m_PositionTrack})
        ReleaseTrack(*t);
}

// The data hold a mask and its tracks, the fixed fields, then a second mask with its tracks and
// the optional position array. No sizes or names are stored with the parts, so the order of the
// reads is the format and must not change.
const uint8_t* ParticleSystemStd::Load(const uint8_t* data, const uint8_t* end)
{
    const uint8_t* afterHeader = IParticleSystem::Load(data, end);
    if (afterHeader == nullptr)
        return nullptr;
    EffectDataReader r(afterHeader, end);
    bool ok = true;

    // Each set bit means that one track follows, in the order tested here. A clear bit takes no
    // bytes and leaves the slot null, which Update reads as "use the fixed value".
    const uint32_t tracks1 = r.U32();
    if ((tracks1 & TF1_ROTATION) != 0)
        ok = LoadTrack(r, ok, m_RotationTrack, EFFECT_TRACK_VECTOR, m_Name, "rotation");
    if ((tracks1 & TF1_SCALE) != 0)
        ok = LoadTrack(r, ok, m_ScaleTrack, EFFECT_TRACK_VECTOR, m_Name, "scale");
    if ((tracks1 & TF1_POSITION) != 0)
        ok = LoadTrack(r, ok, m_PositionTrack, EFFECT_TRACK_VECTOR, m_Name, "position");
    if ((tracks1 & TF1_POWER) != 0)
        ok = LoadTrack(r, ok, m_PowerTrack, EFFECT_TRACK_SCALAR, m_Name, "strength");
    if ((tracks1 & TF1_EMIT) != 0)
        ok = LoadTrack(r, ok, m_EmitTrack, EFFECT_TRACK_SCALAR, m_Name, "emission");

    m_LifeBase = r.F32();
    m_LifeRange = r.F32();
    m_AttractorPos = ReadVector(r);
    m_AttractorStrength = ReadVector(r);
    m_SizeBase = r.F32();
    m_SizeRange = r.F32();
    r.Bytes(m_Color, 4);
    m_Jitter = ReadVector(r);
    m_Shape = r.I32();
    m_Seed = r.I32();
    m_SeedStep = r.I32();
    // The data's A, B, C go to slots 0, 2 and 1: values 1, 2, 3 are stored as {1, 3, 2}.
    // EmitterStd::Initialize and Reset swap the last two back, so the emitter holds {1, 2, 3}.
    m_ShapeSize[0] = r.F32(); // A
    m_ShapeSize[2] = r.F32(); // B
    m_ShapeSize[1] = r.F32(); // C
    m_LineVector = ReadVector(r);
    m_SpawnOffset = ReadVector(r);
    m_LineLength = m_Shape == SHAPE_LINE ? m_LineVector.GetLength() : 1.0f;

    const uint32_t tracks2 = r.U32();
    if ((tracks2 & TF2_LIFE) != 0)
        ok = LoadTrack(r, ok, m_LifeTimeTrack, EFFECT_TRACK_SCALAR, m_Name, "life");
    if ((tracks2 & TF2_ATTRACTOR_FACTOR) != 0)
        ok = LoadTrack(r, ok, m_MagniteFactorTrack, EFFECT_TRACK_VECTOR, m_Name, "attraction factor");
    if ((tracks2 & TF2_ATTRACTOR_POS) != 0)
        ok = LoadTrack(r, ok, m_MagnitePosTrack, EFFECT_TRACK_VECTOR, m_Name, "attraction point");
    if ((tracks2 & TF2_COLOR) != 0)
        ok = LoadTrack(r, ok, m_ColorTrack, EFFECT_TRACK_COLOR, m_Name, "colour");
    if ((tracks2 & TF2_SIZE) != 0)
        ok = LoadTrack(r, ok, m_SizeTrack, EFFECT_TRACK_SCALAR, m_Name, "size");
    if ((tracks2 & TF2_VELOCITY) != 0)
        ok = LoadTrack(r, ok, m_VelocityTrack, EFFECT_TRACK_VECTOR, m_Name, "velocity");
    if ((tracks2 & TF2_FORCE) != 0)
        ok = LoadTrack(r, ok, m_ForceTrack, EFFECT_TRACK_VECTOR, m_Name, "force");
    if ((tracks2 & TF2_EMITTER_POS) != 0)
        ok = LoadTrack(r, ok, m_EmitterInfo.EmitterPosTrack, EFFECT_TRACK_VECTOR, m_Name, "emitter position");

    // Read just when everything before it succeeded, because after a failure the reader no longer
    // stands at the count.
    if (ok && r.Ok() && (tracks2 & TF2_EMIT_ARRAY) != 0)
    {
        const uint32_t count = r.U32();
        // A position takes 12 bytes. Dividing the bytes left avoids the overflow that count * 12
        // could have: with 120 bytes left, at most 10 positions pass.
        if (!r.Ok() || count > kMaxEmitArray || r.Left() / 12u < count)
        {
            LogWarning("WARNING: Particle system <%s>: emit array of %u positions does not fit its data", m_Name,
                       count);
            return nullptr;
        }
        delete[] m_EmitArray;
        m_EmitArray = nullptr;
        m_EmitArraySize = 0;
        // A count of zero leaves the array null with size 0, and the shape then births its
        // particles at the origin.
        if (count > 0)
        {
            m_EmitArray = new (std::nothrow) Vector3[count];
            if (m_EmitArray == nullptr)
                return nullptr;
            for (uint32_t i = 0; i < count; ++i)
                m_EmitArray[i] = ReadVector(r);
            m_EmitArraySize = int32_t(count);
        }
    }
    // A failed track has already logged its reason, so no second warning is given.
    if (!ok)
        return nullptr;
    if (!r.Ok())
    {
        LogWarning("WARNING: Particle system <%s>: data end early", m_Name);
        return nullptr;
    }

    // Births in world space with no attraction, jitter, velocity or force can't move after birth.
    // The derived flag lets Update skip their motion and keep the drawn position set by Emit. It
    // has to be set before emitters are made, since they copy the flags.
    if ((m_Flags & PSF_WORLD_SPACE) != 0 && (m_Flags & (PSF_ATTRACTOR | PSF_JITTER)) == 0 &&
        m_VelocityTrack == nullptr && m_ForceTrack == nullptr)
        m_Flags |= PSF_STATIC;
    return r.Pos();
}

// Looks in this system's own cache before the shared pool. Null covers a bad count, an empty pool
// and a failed particle allocation.
IParticleEmitter* ParticleSystemStd::CreateEmitter(int32_t n)
{
    // A count below 1 asks for the number loaded with the system.
    if (n < 1)
        n = m_NumParticles;
    if (n < 0 || n >= kMaxParticlesAllocated)
    {
        LogWarning("WARNING: Particle system <%s>: no emitter of %d particles", m_Name, n);
        return nullptr;
    }
    EmitterStd* emitter = nullptr;
    // A cached emitter still has its particle block. When the requested count matches its
    // capacity, Initialize reuses the block and the arena is not needed.
    if (m_NumCachedEmitters > 0)
    {
        emitter = m_CachedEmitters[--m_NumCachedEmitters];
        m_CachedEmitters[m_NumCachedEmitters] = nullptr;
    }
    else
    {
        if (s_EmitterStdPool == nullptr)
            return nullptr;
        // The pool may exist without its array being ready; setting it up is tried again here.
        if (!s_EmitterPoolReady)
        {
            s_EmitterPoolReady = s_EmitterStdPool->InitializeArray();
            if (!s_EmitterPoolReady)
                return nullptr;
        }
        if (s_EmitterStdPool->GetNumUnused() == 0)
            return nullptr;
        emitter = s_EmitterStdPool->Take();
    }
    if (!emitter->Initialize(this, n))
    {
        // A failed emitter goes back to the pool even when it came from the cache. Its block and
        // its system are cleared first, so the next user finds neither.
        emitter->FreeParticles();
        emitter->m_System = nullptr;
        if (s_EmitterStdPool != nullptr)
            s_EmitterStdPool->Release(emitter);
        return nullptr;
    }
    return emitter;
}

// Returns the parked emitters to the pool, each without particles and without a system, so that
// none keeps a pointer to a system about to be destroyed.
void ParticleSystemStd::FreeCachedEmitters()
{
    for (int32_t i = 0; i < m_NumCachedEmitters; ++i)
    {
        EmitterStd* emitter = m_CachedEmitters[i];
        m_CachedEmitters[i] = nullptr;
        emitter->FreeParticles();
        emitter->m_System = nullptr;
        if (s_EmitterStdPool != nullptr)
            s_EmitterStdPool->Release(emitter);
    }
    m_NumCachedEmitters = 0;
}

// Keeps the emitter with its block and its system pointer. False when the cache is full;
// DeleteThis then returns the emitter to the pool.
bool ParticleSystemStd::CacheEmitter(EmitterStd* emitter)
{
    if (m_NumCachedEmitters >= kMaxCachedEmitters)
        return false;
    m_CachedEmitters[m_NumCachedEmitters++] = emitter;
    return true;
}

// ---- EmitterStd ----

EmitterStd::~EmitterStd()
{
    FreeParticles();
}

void EmitterStd::FreeParticles()
{
    // When the arena is gone the block went with it, so just the pointers are cleared.
    if (m_Storage != nullptr && s_ParticlesArena != nullptr)
    {
        s_ParticlesArena->Free(m_Storage);
        // The whole capacity is taken off, not the live count, because the block was counted in
        // full when it was allocated.
        s_NumParticlesAllocated -= m_Capacity;
        if (s_NumParticlesAllocated < 0)
            s_NumParticlesAllocated = 0;
    }
    m_Storage = nullptr;
    m_Capacity = 0;
    // Both lists run through records inside the freed block, so their heads have to go together
    // with it.
    m_FreeList = nullptr;
    m_Particles = nullptr;
    m_Last = nullptr;
    m_ParticlesCount = 0;
}

// A count of 0 or less changes nothing. Otherwise the old block goes first, so its records do not
// count against the limit, and a failure leaves the emitter with no block at all; Initialize
// recognises that by the null m_Storage.
void EmitterStd::SetNumParticles(int32_t n)
{
    if (n <= 0)
        return;
    FreeParticles();
    if (s_ParticlesArena == nullptr || n + s_NumParticlesAllocated >= kMaxParticlesAllocated)
        return;
    auto* block = static_cast<Particle*>(s_ParticlesArena->Alloc(uint32_t(n) * uint32_t(sizeof(Particle))));
    if (block == nullptr)
        return;
    std::memset(static_cast<void*>(block), 0, size_t(n) * sizeof(Particle));
    s_NumParticlesAllocated += n;
    m_Storage = block;
    m_Capacity = n;
    // Chains the records through Next into the free list: three records link as 0, 1, 2, null.
    // Emit then takes them from the front.
    for (int32_t i = 0; i < n; ++i)
        block[i].Next = i + 1 < n ? &block[i + 1] : nullptr;
    m_FreeList = block;
}

// Moves the live records to the front of the free list and keeps the block. Live A, B, C before a
// free D become C, B, A, D. Next is saved first because it is the link of both lists.
void EmitterStd::KillAll()
{
    Particle* p = m_Particles;
    while (p != nullptr)
    {
        Particle* next = p->Next;
        p->Next = m_FreeList;
        p->Prev = nullptr;
        m_FreeList = p;
        p = next;
    }
    m_Particles = nullptr;
    m_Last = nullptr;
    m_ParticlesCount = 0;
}

// Makes a new or reused emitter ready and copies the start values, so tracks can change them per
// emitter without touching the system.
bool EmitterStd::Initialize(ParticleSystemStd* system, int32_t n)
{
    if (system == nullptr)
        return false;
    // An equal capacity means that the block fits as it is, so its particles are just freed for
    // reuse.
    if (n == m_Capacity)
        KillAll();
    else
    {
        SetNumParticles(n);
        if (m_Storage == nullptr)
            return false;
    }
    m_EmitFraction = 0.0f;
    m_LifeBase = system->m_LifeBase;
    m_Flags = system->m_Flags;
    m_SpawnIndex = 0;
    // Undoes the slot order used by the loader: the system's {A, C, B} becomes {A, B, C} here.
    m_ShapeSize[0] = system->m_ShapeSize[0];
    m_ShapeSize[1] = system->m_ShapeSize[2];
    m_ShapeSize[2] = system->m_ShapeSize[1];
    m_SpawnOffset = system->m_SpawnOffset;
    m_AttractorPos = system->m_AttractorPos;
    m_AttractorStrength = system->m_AttractorStrength;
    // These three inputs are drawn once and reused at each step, so the emitter's tracks do not
    // get new random inputs from one frame to the next.
    m_RandRow = Rand() % 254;
    m_Rand1 = DrawHalf();
    m_Rand2 = DrawHalf();
    m_Power = system->m_Power;
    m_EmitRate = system->m_EmitRate;
    m_System = system;
    // Points into the system, so the system has to outlive the emitter's use of it.
    m_Material = &system->m_Material;
    m_FirstUpdate = 1;
    m_LocalMatrix = Matrix4::IDENTITY;
    return true;
}

// Starts the effect again with the same block. The emitter's random inputs are kept, so its tracks
// get the same ones in the replay. Values that tracks overwrite, such as the attraction point and
// the shape size, are copied from the system again.
void EmitterStd::Reset()
{
    ParticleSystemStd* ps = m_System;
    if (ps == nullptr)
        return;
    m_EmitFraction = 0.0f;
    m_SpawnIndex = 0;
    m_LifeBase = ps->m_LifeBase;
    m_ShapeSize[0] = ps->m_ShapeSize[0];
    m_ShapeSize[1] = ps->m_ShapeSize[2];
    m_ShapeSize[2] = ps->m_ShapeSize[1];
    m_SpawnOffset = ps->m_SpawnOffset;
    m_AttractorPos = ps->m_AttractorPos;
    m_Power = ps->m_Power;
    m_FirstUpdate = 1;
    KillAll();
}

// Ends the caller's use without destroying the object. A cached emitter keeps its block and even
// its live particles, which the next Initialize clears; the caller must drop its pointer in either
// case.
void EmitterStd::DeleteThis()
{
    if (m_System != nullptr && m_System->CacheEmitter(this))
        return;
    FreeParticles();
    m_System = nullptr;
    if (s_EmitterStdPool != nullptr)
        s_EmitterStdPool->Release(this);
}

// Advances by s with the tracks read at clock t. The order matters: placement and emitter tracks
// come first, since the particles and the births below use their results; births come last, so new
// particles are not aged in the step that makes them.
void EmitterStd::Update(const Matrix4* world, float t, float s)
{
    ParticleSystemStd* ps = m_System;
    if (ps == nullptr || world == nullptr)
        return;
    const Matrix4& W = *world;

    // Strength: nothing at all happens while it is 0 or less.
    if (ps->m_PowerTrack != nullptr)
        m_Power = ps->m_PowerTrack->Evaluate(t);
    // This also leaves m_Position alone. The first step after such a pause therefore measures its
    // movement from the last active position.
    if (m_Power <= 0.0f)
        return;
    const bool fadeAlpha = m_Power < 0.999f;

    // The emitter's placement and its local matrix and offset.
    if (m_FirstUpdate != 0)
    {
        // Both positions start equal, so births spread along the movement are not drawn out from
        // the world's origin on the first step.
        m_Position = W.GetTranslation();
        m_PrevPosition = m_Position;
        m_FirstUpdate = 0;
    }
    else
    {
        m_PrevPosition = m_Position;
        m_Position = W.GetTranslation();
    }
    Vector3 offset(0.0f, 0.0f, 0.0f);
    if ((m_Flags & ParticleSystemStd::PSF_LOCAL_MATRIX) != 0)
    {
        bool rotated = false, made = false;
        // A flag without its track has no effect. The first matching rotation flag wins, in the
        // order yaw-pitch-roll, x, y, z; with none of them the rotation is the identity.
        if ((m_Flags & ParticleSystemStd::PSF_ROTATION_TRACK) != 0 && ps->m_RotationTrack != nullptr)
        {
            Vector3 v;
            ps->m_RotationTrack->Evaluate(t, v);
            if ((m_Flags & ParticleSystemStd::PSF_ROTATE_YAW_PITCH_ROLL) != 0)
            {
                D3DXMATRIX m;
                // The track's x is the pitch and its y the yaw, while D3DX takes the yaw first,
                // hence the swapped arguments.
                D3DXMatrixRotationYawPitchRoll(&m, v.y, v.x, v.z);
                SetFromD3DX(m_LocalMatrix, m);
            }
            else if ((m_Flags & ParticleSystemStd::PSF_ROTATE_X) != 0)
                m_LocalMatrix.SetRotationX(v.x);
            else if ((m_Flags & ParticleSystemStd::PSF_ROTATE_Y) != 0)
                m_LocalMatrix.SetRotationY(v.y);
            else if ((m_Flags & ParticleSystemStd::PSF_ROTATE_Z) != 0)
                m_LocalMatrix.SetRotationZ(v.z);
            else
                m_LocalMatrix.SetIdentity();
            rotated = made = true;
        }
        if ((m_Flags & ParticleSystemStd::PSF_SCALE_TRACK) != 0 && ps->m_ScaleTrack != nullptr)
        {
            Vector3 sc;
            ps->m_ScaleTrack->Evaluate(t, sc);
            // SetScaling writes a whole matrix and would wipe out the rotation. With one present
            // the columns are multiplied instead, which for D3DX's row vectors means rotate first,
            // then scale.
            if (!rotated)
                m_LocalMatrix.SetScaling(sc);
            else
                for (int r = 0; r < 3; ++r)
                {
                    m_LocalMatrix.m[r][0] *= sc.x;
                    m_LocalMatrix.m[r][1] *= sc.y;
                    m_LocalMatrix.m[r][2] *= sc.z;
                }
            made = true;
        }
        // With neither track there is no local matrix to speak of. Clearing the bit in the
        // emitter's own flags skips this work in later steps and lets the test below read the
        // position track as a plain offset.
        if (!made)
            m_Flags &= ~ParticleSystemStd::PSF_LOCAL_MATRIX;
        else
        {
            if ((m_Flags & ParticleSystemStd::PSF_POSITION_TRACK) != 0 && ps->m_PositionTrack != nullptr)
                ps->m_PositionTrack->Evaluate(t, offset);
            m_LocalMatrix.SetTranslationPart(offset);
        }
    }
    // Runs after the block above because that block may just have cleared the bit. At most one of
    // the two places evaluates the position track in a step.
    if ((m_Flags & ParticleSystemStd::PSF_LOCAL_MATRIX) == 0 && (m_Flags & ParticleSystemStd::PSF_POSITION_TRACK) != 0)
    {
        if (ps->m_PositionTrack != nullptr)
            ps->m_PositionTrack->Evaluate(t, offset);
        else
            m_Flags &= ~ParticleSystemStd::PSF_POSITION_TRACK;
    }

    // Clock tracks, with the emitter's own random inputs.
    if (ps->m_EmitTrack != nullptr)
        ps->m_EmitTrack->EvaluateRandom(t, m_EmitRate, m_Rand1, m_Rand2, m_RandRow);
    // One track with two uses: the flag decides whether it drives the three shape sizes or the
    // offset of the births.
    if (ps->m_EmitterInfo.EmitterPosTrack != nullptr)
    {
        Vector3 v;
        ps->m_EmitterInfo.EmitterPosTrack->EvaluateRandom(t, v, m_Rand1, m_Rand2, m_RandRow);
        if ((m_Flags & ParticleSystemStd::PSF_TRACK_SHAPE_SIZE) != 0)
        {
            m_ShapeSize[0] = v.x;
            m_ShapeSize[1] = v.y;
            m_ShapeSize[2] = v.z;
        }
        else
            m_SpawnOffset = v;
    }
    if (ps->m_LifeTimeTrack != nullptr)
        ps->m_LifeTimeTrack->EvaluateRandom(t, m_LifeBase, m_Rand1, m_Rand2, m_RandRow);

    // The attraction point, in the particles' space.
    const bool attract = (m_Flags & ParticleSystemStd::PSF_ATTRACTOR) != 0;
    Vector3 attractor(0.0f, 0.0f, 0.0f);
    // The point is used by the loop over live particles alone, so an emitter without any skips the
    // work.
    if (m_ParticlesCount > 0 && attract)
    {
        if (ps->m_MagnitePosTrack != nullptr)
            ps->m_MagnitePosTrack->EvaluateRandom(t, m_AttractorPos, m_Rand1, m_Rand2, m_RandRow);
        attractor = m_AttractorPos;
        if ((m_Flags & ParticleSystemStd::PSF_WORLD_SPACE) != 0)
        {
            // The emitter's position is added with a local matrix too: the local matrix holds only
            // the offset here, and world-space particles are born about the emitter, so without it
            // they would be drawn toward a point near the world's origin.
            if ((m_Flags & ParticleSystemStd::PSF_LOCAL_MATRIX) != 0)
                attractor = m_LocalMatrix.TransformPoint(attractor);
            attractor += m_Position;
        }
    }

    // Where particles are drawn: fixed ones stay where they were born; world-space ones at
    // their position; the others by the emitter's placement.
    const bool moves = (m_Flags & ParticleSystemStd::PSF_STATIC) == 0;
    // Worked out once per step and used for live particles and births alike, so both are drawn by
    // the same rule.
    Placement placement;
    {
        const bool local = (m_Flags & ParticleSystemStd::PSF_LOCAL_MATRIX) != 0;
        const bool offsetTrack = (m_Flags & ParticleSystemStd::PSF_POSITION_TRACK) != 0;
        // World space is tested first because those particles had the emitter's transform applied
        // at birth; applying it again would move them twice.
        if ((m_Flags & ParticleSystemStd::PSF_WORLD_SPACE) != 0)
            placement.mode = Placement::COPY;
        else if ((m_Flags & ParticleSystemStd::PSF_EMITTER_SPACE) != 0)
        {
            placement.mode = Placement::TRANSFORM;
            // The local matrix comes first and the world matrix second. It already holds the
            // offset, which is why placement.add is set in the other branch.
            if (local)
                MultiplyAffine(placement.matrix, m_LocalMatrix, W);
            else
            {
                placement.matrix = W;
                if (offsetTrack)
                    placement.add = offset;
            }
        }
        else if (local)
        {
            // Replaces the translation written earlier in this step, so the emitter's position
            // does not pile up from step to step.
            m_LocalMatrix.SetTranslationPart(offset + m_Position);
            placement.mode = Placement::TRANSFORM;
            placement.matrix = m_LocalMatrix;
        }
        else
        {
            placement.mode = Placement::ADD;
            placement.add = offsetTrack ? offset + m_Position : m_Position;
        }
    }

    // Live particles: age, colour and size, motion, frames, drawn position.
    const int32_t numFrames = m_Material != nullptr ? m_Material->GetNumFrames() : 0;
    const float frameRate = m_Material != nullptr ? m_Material->GetFrameRate() : 0.0f;
    const bool loopFrames = m_Material != nullptr && m_Material->IsLooping();
    const bool ages = (m_Flags & ParticleSystemStd::PSF_NO_AGING) == 0;
    const bool atClock = (m_Flags & ParticleSystemStd::PSF_TRACKS_AT_CLOCK) != 0;
    const bool rotateVelocity = (m_Flags & ParticleSystemStd::PSF_ROTATE_VELOCITY) != 0;
    const bool alongLine = (m_Flags & ParticleSystemStd::PSF_ATTRACT_ALONG_LINE) != 0;
    const bool jitter = (m_Flags & ParticleSystemStd::PSF_JITTER) != 0;
    const EffectAnimTrack* const sizeTrack = ps->m_SizeTrack;
    const EffectAnimTrack* const colorTrack = ps->m_ColorTrack;
    const EffectAnimTrack* const velocityTrack = ps->m_VelocityTrack;
    const EffectAnimTrack* const forceTrack = ps->m_ForceTrack;
    const EffectAnimTrack* const factorTrack = ps->m_MagniteFactorTrack;
    // The next record is remembered up front, because a dying particle's Next is redirected to the
    // free list before the loop moves on.
    for (Particle* p = m_Particles; p != nullptr;)
    {
        Particle* next = p->Next;
        if (ages)
        {
            p->Life -= s;
            // A life of exactly 0 survives this step and is evaluated at age 1, so a particle can
            // reach the end of its tracks before it goes.
            if (p->Life < 0.0f)
            {
                // Unlinking has to repair the head or the tail when the particle is at an end;
                // Emit appends through m_Last and would otherwise write into a freed record.
                if (p->Prev != nullptr)
                    p->Prev->Next = p->Next;
                else
                    m_Particles = p->Next;
                if (p->Next != nullptr)
                    p->Next->Prev = p->Prev;
                else
                    m_Last = p->Prev;
                p->Prev = nullptr;
                p->Next = m_FreeList;
                m_FreeList = p;
                --m_ParticlesCount;
                p = next;
                continue;
            }
        }
        // The track position runs from 0 at birth to 1 at death: 1.5 left of 2 gives 0.25. A total
        // of 0 gives 1 instead of a division by zero. With the clock flag all particles share t.
        const float a = atClock ? t : (p->LifeTotal > 0.0f ? 1.0f - p->Life / p->LifeTotal : 1.0f);
        // The row is looked up once and shared by the particle's tracks.
        const float* const row = EffectAnimTrack::RandomRow(p->RandRow);
        const float r1 = p->Rand1, r2 = p->Rand2;
        if (sizeTrack != nullptr)
            sizeTrack->EvaluateRandomRow(a, p->Size, r1, r2, row);
        if (colorTrack != nullptr)
        {
            // The track writes the alpha anew each step, so the fade below does not build up: an
            // alpha of 200 at strength 0.5 is 100 each time. Without a colour track the fade is
            // left out, as it would multiply its own result.
            colorTrack->EvaluateRandomRow(a, p->Color, r1, r2, row);
            if (fadeAlpha)
                p->Color[3] = uint8_t(float(p->Color[3]) * m_Power);
        }
        if (moves)
        {
            // The velocity starts from zero at each step. What the force track gives is added to
            // this step's velocity and is not carried over as acceleration would be.
            Vector3 v(0.0f, 0.0f, 0.0f);
            if (velocityTrack != nullptr)
            {
                velocityTrack->EvaluateRandomRow(a, v, r1, r2, row);
                if (rotateVelocity)
                    v = W.TransformVector(v);
            }
            if (forceTrack != nullptr)
            {
                Vector3 f;
                forceTrack->EvaluateRandomRow(a, f, r1, r2, row);
                v += f;
            }
            if (attract)
            {
                // Aims at the point that lies the fraction a along the line from birth to
                // attractor. With birth at 0, attractor at 10, a = 0.25 and the particle at 2, the
                // target is 2.5 and the velocity gains 0.5.
                if (alongLine)
                    v += (p->BirthPos + (attractor - p->BirthPos) * a) - p->Pos;
                else
                {
                    // Works like a spring on each axis: a factor of 2 at a distance of 3 adds 6.
                    // The track writes into this copy, so m_AttractorStrength stays the fixed
                    // value for emitters without the track.
                    Vector3 factor = m_AttractorStrength;
                    if (factorTrack != nullptr)
                        factorTrack->EvaluateRandomRow(a, factor, r1, r2, row);
                    v.x += factor.x * (attractor.x - p->Pos.x);
                    v.y += factor.y * (attractor.y - p->Pos.y);
                    v.z += factor.z * (attractor.z - p->Pos.z);
                }
            }
            if (jitter)
            {
                const Vector3& j = ps->m_Jitter;
                // The difference of two draws is centred on 0, so jitter has no preferred
                // direction, and small values are more likely than large ones.
                const float jx = Draw() - Draw();
                const float jy = Draw() - Draw();
                const float jz = Draw() - Draw();
                v += Vector3(jx * j.x, jy * j.y, jz * j.z);
            }
            p->Pos += v * s;
            p->RenderPos = placement.Place(p->Pos);
        }
        // With one frame or none there is nothing to flip through, and Frame keeps its value from
        // birth.
        if (numFrames > 1)
        {
            p->FramePos += frameRate * s;
            // The position is kept within the frames before it becomes a whole number: an effect
            // with a huge frame rate (or a long-lived particle) must not leave the integer range.
            float framePos = p->FramePos;
            if (!std::isfinite(framePos))
                framePos = 0.0f;
            int32_t frame = 0;
            if (loopFrames)
            {
                // Wraps the position and stores it back, so it does not grow without end. With 4
                // frames, 5.5 becomes 1.5 and frame 1; fmod keeps the sign, so -1.5 gives -1,
                // raised to frame 3.
                framePos = std::fmod(framePos, float(numFrames));
                p->FramePos = framePos;
                frame = int32_t(framePos);
                if (frame < 0)
                    frame += numFrames;
            }
            else
            {
                // A book that does not loop stays on its last frame: with 4 frames a position of
                // 7.2 is held at 3.
                framePos = std::clamp(framePos, 0.0f, float(numFrames - 1));
                frame = int32_t(framePos);
            }
            p->Frame = frame;
        }
        p = next;
    }

    // Births, drawn by the same placement.
    if ((m_Flags & ParticleSystemStd::PSF_BURST) == 0 || m_ParticlesCount < m_Capacity)
        Emit(s, W, offset, moves ? &placement : nullptr);
}

// Takes free records, places them by the system's shape and gives them their start values. A null
// placement means that the emitter is static, so the drawn position is set here once.
void EmitterStd::Emit(float s, const Matrix4& W, const Vector3& offset, const Placement* placement)
{
    ParticleSystemStd* ps = m_System;
    // How many.
    int32_t n;
    // A burst asks for the full capacity and is cut to the free room below, so it also refills
    // places that have become free.
    if ((m_Flags & ParticleSystemStd::PSF_BURST) != 0)
        n = m_Capacity;
    else
    {
        // The part below one birth is carried to the next step, so low rates still emit. A rate of
        // 25 over 0.1 with 0.3 carried gives 2.8: two births now and 0.8 kept.
        const float total = m_EmitRate * s + m_EmitFraction;
        const float whole = std::trunc(total);
        m_EmitFraction = total - whole;
        // The comparison is made on floats, before the conversion, because converting a float
        // outside the integer range is undefined.
        n = whole > float(m_Capacity) ? m_Capacity : (whole > 0.0f ? int32_t(whole) : 0);
    }
    // Births without room are dropped; m_EmitFraction keeps the fraction alone.
    if (n > m_Capacity - m_ParticlesCount)
        n = m_Capacity - m_ParticlesCount;
    if (n <= 0)
        return;

    // The birth transform of particles that live in world space.
    const bool worldSpace = (m_Flags & ParticleSystemStd::PSF_WORLD_SPACE) != 0;
    const bool local = (m_Flags & ParticleSystemStd::PSF_LOCAL_MATRIX) != 0;
    const bool offsetTrack = (m_Flags & ParticleSystemStd::PSF_POSITION_TRACK) != 0;
    Matrix4 birth = Matrix4::IDENTITY;
    Vector3 preOffset(0.0f, 0.0f, 0.0f);
    // Other particles keep the raw shape position and follow the emitter through the placement.
    // World-space ones take the emitter's transform now and stay behind when it moves on.
    if (worldSpace)
    {
        if ((m_Flags & ParticleSystemStd::PSF_EMITTER_SPACE) != 0)
        {
            if (local)
                MultiplyAffine(birth, m_LocalMatrix, W);
            else
            {
                birth = W;
                if (offsetTrack)
                    preOffset = offset;
            }
        }
        else if (local)
        {
            // Works on a copy because m_LocalMatrix must go on holding just the offset, as
            // Update's attraction code expects.
            birth = m_LocalMatrix;
            birth.SetTranslationPart(m_LocalMatrix.GetTranslation() + m_Position);
        }
        else if (offsetTrack)
            birth.SetTranslationPart(offset + m_Position);
        else
            birth.SetTranslationPart(m_Position);
    }

    // Births of one step spread along the emitter's movement.
    const bool spread = (m_Flags & ParticleSystemStd::PSF_SPREAD_BIRTHS) != 0;
    const Vector3 d = m_Position - m_PrevPosition;
    float k = 0.0f;
    // The early return above guarantees that n is at least 1 here.
    const float dk = 1.0f / float(n);

    const int32_t numFrames = m_Material != nullptr ? m_Material->GetNumFrames() : 0;
    for (int32_t i = 0; i < n; ++i)
    {
        Particle* p = m_FreeList;
        // Guards the walk in case the free list ends before n births are done.
        if (p == nullptr)
            break;
        // Take the record and give it its random inputs.
        m_FreeList = p->Next;
        ++m_ParticlesCount;
        // Runs from 1 up to the capacity, then to 0: with a capacity of 4 the births see 1, 2, 3,
        // 4, 0, 1. Lines and position arrays use it to pick the next place.
        if (++m_SpawnIndex > m_Capacity)
            m_SpawnIndex = 0;
        p->Next = nullptr;
        // Appending at the tail keeps the list in birth order, which is also the order in which
        // the renderer writes the quads.
        p->Prev = m_Last;
        if (m_Last != nullptr)
            m_Last->Next = p;
        else
            m_Particles = p;
        m_Last = p;
        p->RandRow = Rand() % 254;
        p->Rand1 = DrawHalf();
        p->Rand2 = DrawHalf();
        // The record may be a reused one. Shapes that set no position rely on this zero.
        p->Pos = Vector3(0.0f, 0.0f, 0.0f);
        if ((m_Flags & ParticleSystemStd::PSF_RANDOM_FRAME) != 0 && numFrames > 0)
        {
            p->Frame = Rand() % numFrames;
            // The flip-book goes on from the random frame; with a position of 0 the next step
            // would jump back to the start.
            p->FramePos = float(p->Frame);
        }
        else
        {
            p->Frame = 0;
            p->FramePos = 0.0f;
        }

        // The birth shape.
        const bool seeded = ps->m_Seed > 0;
        // A seed depending on the live count repeats the same shape draws for the same count: seed
        // 7, step 10 and count 3 give 37. The random inputs above were drawn earlier and are not
        // affected.
        if (seeded)
            SeedRand(uint32_t(ps->m_SeedStep) * uint32_t(m_ParticlesCount) + uint32_t(ps->m_Seed)); // wraps, as 32-bit seeds do
        const float A = m_ShapeSize[0], B = m_ShapeSize[1], C = m_ShapeSize[2];
        switch (ps->m_Shape)
        {
        case ParticleSystemStd::SHAPE_LINE:
        {
            // Unseeded births step evenly along the line: a capacity of 4 gives 0.25, 0.5, 0.75, 1
            // and then 0.
            const float f = seeded ? Draw() : float(m_SpawnIndex) / float(m_Capacity);
            p->Pos = ps->m_LineVector * f;
            break;
        }
        case ParticleSystemStd::SHAPE_DISC:
        {
            const float theta = Draw() * V3D_2PI;
            // The cosine of an angle between -90 and 90 degrees lies between 0 and 1 and is mostly
            // near 1, so births gather toward the rim: a draw of 0.5 lands on radius A, a draw of
            // 0 at the centre.
            const float w = std::cos((Draw() - 0.5f) * V3D_PI);
            p->Pos = Vector3(w * std::sin(theta) * A, 0.0f, w * std::cos(theta) * A);
            break;
        }
        case ParticleSystemStd::SHAPE_SPHERE:
        {
            const float theta = Draw() * V3D_2PI;
            const float phi = (Draw() - 0.5f) * V3D_PI;
            // The position lies on the surface at distance A, not inside. Latitudes are drawn
            // evenly, so births are denser toward the poles on the y axis.
            p->Pos = Vector3(std::cos(theta) * std::cos(phi) * A, std::sin(phi) * A,
                             std::sin(theta) * std::cos(phi) * A);
            break;
        }
        case ParticleSystemStd::SHAPE_BOX:
        {
            // The differences centre the births and favour the middle. B = 4 with draws 0.75 and
            // 0.25 gives x = 1, inside a half width of 2. The sizes map B to x, A to y and C to z.
            float u[6];
            for (float& x : u)
                x = Draw();
            p->Pos = Vector3((u[0] - u[1]) * B * 0.5f, (u[4] - u[5]) * A * 0.5f, (u[2] - u[3]) * C * 0.5f);
            break;
        }
        case ParticleSystemStd::SHAPE_CYLINDER:
        {
            const float theta = Draw() * V3D_2PI;
            // The same rim-weighted radius as the disc, with a height up to C / 2 above or below
            // the centre.
            const float w = std::cos((Draw() - 0.5f) * V3D_PI);
            const float u1 = Draw();
            const float u2 = Draw();
            p->Pos = Vector3(w * std::sin(theta) * A, (u1 - u2) * C * 0.5f, w * std::cos(theta) * A);
            break;
        }
        case ParticleSystemStd::SHAPE_RING:
        {
            // Unseeded angles follow the live count: the second particle of a capacity of 8 sits a
            // quarter turn round. The height below runs upward from 0 to C, not about the centre
            // as in the cylinder.
            const float theta =
                seeded ? Draw() * V3D_2PI : V3D_2PI * float(m_ParticlesCount) / float(m_Capacity);
            const float u = Draw();
            p->Pos = Vector3(std::sin(theta) * A, u * C, std::cos(theta) * A);
            break;
        }
        case ParticleSystemStd::SHAPE_THICK_RING:
        {
            const float theta = Draw() * V3D_2PI;
            const float w = std::cos((Draw() - 0.5f) * V3D_PI);
            // The radius lies between B and A + B: A = 2 and B = 3 give a flat ring from 3 to 5,
            // denser toward its outer edge.
            p->Pos = Vector3(std::sin(theta) * (w * A + B), 0.0f, std::cos(theta) * (w * A + B));
            break;
        }
        case ParticleSystemStd::SHAPE_EMIT_ARRAY:
            // An empty array births at the origin.
            if (ps->m_EmitArraySize > 0 && ps->m_EmitArray != nullptr)
            {
                // The counter starts at 1, so the first birth takes entry 0 and later ones go
                // round the array. When the counter has wrapped to 0 the remainder is -1, raised
                // to the last entry.
                int32_t e = (m_SpawnIndex - 1) % ps->m_EmitArraySize;
                if (e < 0)
                    e += ps->m_EmitArraySize;
                p->Pos = ps->m_EmitArray[e];
            }
            break;
        default:
            break;
        }
        // Rand is shared, so it is seeded anew from the tick count. Otherwise the life and size
        // draws below, and other users, would go on with the fixed sequence.
        if (seeded)
            SeedRand(EffectTickCount());

        // Offset and placement.
        p->Pos += m_SpawnOffset;
        // The offset is added before the transform, so it turns and scales with the emitter.
        if (worldSpace)
        {
            p->Pos = birth.TransformPoint(p->Pos + preOffset);
            p->RenderPos = p->Pos;
        }
        // Taken before the spread below. Attraction along a line starts from this point, and the
        // renderer uses it as the normal of oriented quads; outside world space with no spawn
        // offset, a sphere's births thus face outward.
        p->BirthPos = p->Pos;

        // Life, size, colour.
        p->LifeTotal = ps->m_LifeTimeTrack != nullptr ? m_LifeBase : Draw() * ps->m_LifeRange + m_LifeBase;
        // Track values are read at age 0, so the particle already has its right size and colour
        // when it is drawn before its first step.
        if (ps->m_SizeTrack != nullptr)
            ps->m_SizeTrack->EvaluateRandom(0.0f, p->Size, p->Rand1, p->Rand2, p->RandRow);
        else
            p->Size = Draw() * ps->m_SizeRange + ps->m_SizeBase;
        if (ps->m_ColorTrack != nullptr)
            ps->m_ColorTrack->EvaluateRandom(0.0f, p->Color, p->Rand1, p->Rand2, p->RandRow);
        else
            std::memcpy(p->Color, ps->m_Color, 4);
        p->Life = p->LifeTotal;
        // The first birth stays at the emitter's present position and later ones go back toward
        // the previous one: four births use 0, 0.25, 0.5 and 0.75 of the movement. This closes the
        // gaps behind a fast emitter.
        if (spread)
        {
            p->Pos -= d * k;
            k += dk;
        }
        // Set again after the spread, which has moved Pos since the drawn position was first
        // written.
        if (placement != nullptr)
            p->RenderPos = placement->Place(p->Pos);
        else if (worldSpace)
            p->RenderPos = p->Pos;
    }
}

// ---- FlareParticleEmitter ----

FlareParticleEmitter::FlareParticleEmitter()
{
    // Points to the emitter's own material, unlike EmitterStd, which borrows its system's.
    m_Material = &m_OwnMaterial;
}

// Forgets the records without freeing them or changing their links; they belong to whoever added
// them, and AddParticle rewrites the links.
void FlareParticleEmitter::Reset()
{
    m_Particles = nullptr;
    m_LastParticle = nullptr;
    m_ParticlesCount = 0;
}

// Appends a record owned by the caller, which must stay alive until Reset. It must not be in the
// list already: clearing its Next would cut off whatever follows it.
void FlareParticleEmitter::AddParticle(Particle* particle)
{
    if (particle == nullptr)
        return;
    particle->Next = nullptr;
    particle->Prev = m_LastParticle;
    if (m_LastParticle != nullptr)
        m_LastParticle->Next = particle;
    else
        m_Particles = particle;
    m_LastParticle = particle;
    ++m_ParticlesCount;
}

bool FlareParticleEmitter::SetTexture(const char* name)
{
    // The default frame and additive blending are set up when the material has no frames yet, so a
    // later texture change keeps the frames and the blend type in use.
    if (m_OwnMaterial.GetNumFrames() == 0)
    {
        m_OwnMaterial.CreateDefaultFrame();
        m_OwnMaterial.SetBlendType(ParticleMaterial::BLEND_ADDITIVE);
    }
    if (!m_OwnMaterial.SetFileName(name, false))
        return false;
    // Both tests are needed for true: the load has to succeed and a texture has to be there
    // afterwards.
    return m_OwnMaterial.LoadTexture() && m_OwnMaterial.GetTexture() != nullptr;
}

} // namespace Vesk
