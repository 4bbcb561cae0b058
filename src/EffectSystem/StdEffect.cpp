// The standard particle effect: its definition's loading and resources, the pool of instances,
// the clock, life time, node following, particle clips and queuing for drawing.
#include "EffectSystem/StdEffect.h"

#include <algorithm>
#include <cmath>

#include "Core/ItemArray.h"
#include "Core/Log.h"
#include "EffectSystem/EffectManager.h"
#include "EffectSystem/EffectReader.h"
#include "EffectSystem/IParticleEmitter.h"
#include "EffectSystem/IParticleSystem.h"
#include "EffectSystem/ParticleRender.h"

namespace Vesk
{

namespace
{

// Shared by every definition and null until Init_EffectStdPools succeeds. CreateEffect takes
// instances from it and EffectStandart::DeleteThis puts them back, so both test it for null first.
ItemArray<EffectStandart>* s_EffectStdPool = nullptr;

// Emitters weaker than this are not drawn.
constexpr float kMinDrawnPower = 0.0001f;

// Pushes the particle's render position inside the clip's given sides (a bounded clip gives all
// six), then moves its simulated position by the same amount.
void PushInside(Particle& p, const EffectManager::ParticleClip& clip)
{
    // RenderPos is the particle's middle, so it is held half a Size away from each side. With Min
    // 0, Size 2 and RenderPos 0.5 the low edge is at -0.5, RenderPos becomes 1 and Pos moves by
    // +0.5 too.
    const float h = 0.5f * p.Size;
    const Vector3 before = p.RenderPos;
    for (unsigned i = 0; i < 3; ++i)
    {
        if (clip.Min[i] < EFFECT_CLIP_OPEN_SIDE && clip.Min[i] > p.RenderPos[i] - h)
            p.RenderPos[i] = clip.Min[i] + h;
    }
    // The maximum sides come second, so in a clip narrower than the particle they have the last
    // word.
    for (unsigned i = 0; i < 3; ++i)
    {
        if (clip.Max[i] > -EFFECT_CLIP_OPEN_SIDE && clip.Max[i] < p.RenderPos[i] + h)
            p.RenderPos[i] = clip.Max[i] - h;
    }
    // Adding the difference, rather than copying RenderPos, keeps whatever offset the two
    // positions had from each other.
    p.Pos += p.RenderPos - before;
}

bool Inside(const Vector3& point, const EffectManager::ParticleClip& clip)
{
    for (unsigned i = 0; i < 3; ++i)
    {
        if (point[i] < clip.Min[i] || point[i] > clip.Max[i])
            return false;
    }
    return true;
}

} // namespace

// Starts from RESTART so that an instance's first Update sets its clock to the time it is given.
// File bits without a test here are dropped: 0x11 with loop gives RESTART, LOOP, CULL_BOX and
// CLIP_PARTICLES, while 0xFFFFFFE0 adds nothing.
uint32_t EffectFlagsFromFile(uint32_t fileFlags, bool loop)
{
    uint32_t flags = EFFECT_FLAG_RESTART;
    if (loop)
        flags |= EFFECT_FLAG_LOOP;
    if (fileFlags & EFFECT_FILE_CULL_BOX)
        flags |= EFFECT_FLAG_CULL_BOX;
    if (fileFlags & EFFECT_FILE_CULL_DISTANCE)
        flags |= EFFECT_FLAG_CULL_DISTANCE;
    if (fileFlags & EFFECT_FILE_CULL_SIMULATE)
        flags |= EFFECT_FLAG_CULL_SIMULATE;
    if (fileFlags & EFFECT_FILE_BOX_CENTRE)
        flags |= EFFECT_FLAG_BOX_CENTRE;
    if (fileFlags & EFFECT_FILE_CLIP_PARTICLES)
        flags |= EFFECT_FLAG_CLIP_PARTICLES;
    return flags;
}

// --- The definition ---------------------------------------------------------------------------

EffectInterfaceStd::EffectInterfaceStd()
    : m_Box{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, m_Duration(0), m_Reserved(1), m_Loop(0),
      m_ResourcesAcquired(0), m_Flags(0x35), m_CullDistanceSq(160000.0f), m_ParticleSystems{},
      m_NumParticleSystems(0)
{
    m_ClassID = EFFECT_CLASSID_STD;
}

// The definition owns its particle systems. Instances keep a plain pointer to the definition and
// use it in Update and DeleteThis, so they must be given back before it goes.
EffectInterfaceStd::~EffectInterfaceStd()
{
    for (int32_t i = 0; i < m_NumParticleSystems; ++i)
        IParticleSystem::Delete(m_ParticleSystems[i]);
    m_NumParticleSystems = 0;
}

// Reads a header of 60 bytes, then one chunk per particle system (class, tag, size, data), and
// returns the position reached, or null when the effect is refused. Systems stored before a
// refusal stay in m_ParticleSystems for the destructor to delete.
const uint8_t* EffectInterfaceStd::Load(const uint8_t* data, const uint8_t* end)
{
    EffectDataReader r(data, end);
    if (r.U32() != EFFECT_STD_VERSION)
    {
        LogWarning("WARNING: Unsupported EffectStd version");
        return nullptr;
    }
    float box[6];
    for (float& v : box)
        v = r.F32();
    m_Box = {{box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
    m_Duration = r.I32();
    m_Reserved = r.U32();
    const uint32_t fileFlags = r.U32();
    // The file's distance is scaled by 10 and kept squared: 12.5 becomes 125 and is stored as
    // 15625.
    const float cull = r.F32() * 10.0f;
    m_CullDistanceSq = cull * cull;
    m_Loop = r.U32() != 0 ? 1 : 0;
    const uint32_t tag = r.U32();
    // This word is not used, but it must be read so that the count comes from the right place.
    r.U32();
    const int32_t count = r.I32();
    // One test covers all the header reads above, and it comes before the tag and count are acted
    // on.
    if (!r.Ok())
    {
        LogWarning("WARNING: EffectStd data end early");
        return nullptr;
    }
    if (tag != EffectTag("PSYS"))
        return nullptr;
    if (count > MAX_PARTICLE_SYSTEMS)
        LogWarning("WARNING: Effect with %d particle systems: only the first %d are kept", count,
                   MAX_PARTICLE_SYSTEMS);

    // A count of zero or less runs no pass and gives an effect without particle systems.
    for (int32_t chunk = 0; chunk < count; ++chunk)
    {
        const uint32_t classID = r.U32();
        const uint32_t chunkTag = r.U32();
        const uint32_t size = r.U32();
        // A bad chunk header refuses the whole effect, because without a valid size the next chunk
        // cannot be found. A system that merely fails to load is skipped below.
        if (!r.Ok() || chunkTag != EffectTag("PSDT"))
        {
            LogWarning("WARNING: Unknown particle system data chunk");
            return nullptr;
        }
        // Checked before the size is added to the position, so chunkEnd cannot lie beyond the
        // data.
        if (size > r.Left())
        {
            LogWarning("WARNING: Particle system data chunk %d passes the end of the effect", chunk + 1);
            return nullptr;
        }
        const uint8_t* chunkEnd = r.Pos() + size;
        // The limit counts systems kept, not chunks seen: if one of seven fails, the other six all
        // stay. Later chunks are still stepped over, so the returned position lies behind them.
        if (m_NumParticleSystems >= MAX_PARTICLE_SYSTEMS)
        {
            r.SeekTo(chunkEnd);
            continue;
        }
        IParticleSystem* system = IParticleSystem::Create(classID);
        if (system == nullptr)
        {
            LogWarning("WARNING: Failed to create particle system, classID <%d>", int(classID));
            r.SeekTo(chunkEnd);
            continue;
        }
        const uint8_t* next = system->Load(r.Pos(), chunkEnd);
        // The system's loader must stop inside its own chunk; any other position counts as a
        // failure, and reading resumes at chunkEnd.
        if (next == nullptr || next < r.Pos() || next > chunkEnd)
        {
            LogWarning("WARNING: Failed to load particle system %d, classID <%d>", chunk + 1, int(classID));
            IParticleSystem::Delete(system);
            r.SeekTo(chunkEnd);
            continue;
        }
        m_ParticleSystems[m_NumParticleSystems++] = system;
        r.SeekTo(next);
    }
    m_Flags = EffectFlagsFromFile(fileFlags, m_Loop != 0);
    return r.Pos();
}

void EffectInterfaceStd::AcquireResources()
{
    // The flag pairs each round of LoadTexture with one round of ReleaseTexture, however often
    // either method is called.
    if (m_ResourcesAcquired)
        return;
    for (int32_t i = 0; i < m_NumParticleSystems; ++i)
        m_ParticleSystems[i]->GetMaterial().LoadTexture();
    m_ResourcesAcquired = 1;
}

void EffectInterfaceStd::ReleaseResources()
{
    if (!m_ResourcesAcquired)
        return;
    for (int32_t i = 0; i < m_NumParticleSystems; ++i)
        m_ParticleSystems[i]->GetMaterial().ReleaseTexture();
    m_ResourcesAcquired = 0;
}

void EffectInterfaceStd::FreeCachedEmitters()
{
    for (int32_t i = 0; i < m_NumParticleSystems; ++i)
        m_ParticleSystems[i]->FreeCachedEmitters();
}

// Textures are loaded with the first instance asked for, not with the definition. Null means there
// is no pool, the pool is used up, or Init refused the arguments; just the first of these is
// logged here.
IEffect* EffectInterfaceStd::CreateEffect(const Matrix4* transform, INode* node)
{
    if (!m_ResourcesAcquired)
        AcquireResources();
    if (s_EffectStdPool == nullptr)
    {
        LogWarning("WARNING: No pool of standard effects for <%s>", m_Name);
        return nullptr;
    }
    if (s_EffectStdPool->GetNumUnused() == 0)
        return nullptr;
    EffectStandart* effect = s_EffectStdPool->Take();
    // Init refuses before it makes emitters or attaches to a node, so the effect can go straight
    // back to the pool. The count goes up after success alone, to match the decrement in
    // DeleteThis.
    if (!effect->Init(this, transform, node))
    {
        s_EffectStdPool->Release(effect);
        return nullptr;
    }
    ++m_NumCreatedEffects;
    return effect;
}

// --- The pool ---------------------------------------------------------------------------------

bool Init_EffectStdPools()
{
    // A second call keeps the existing pool and the effects in it.
    if (s_EffectStdPool != nullptr)
        return true;
    s_EffectStdPool = new ItemArray<EffectStandart>(EFFECT_STD_POOL_SIZE);
    if (!s_EffectStdPool->InitializeArray())
    {
        LogWarning("WARNING: No memory for the pool of standard effects");
        // Resetting the pointer lets a later call try again, and keeps CreateEffect from using a
        // pool without its array.
        delete s_EffectStdPool;
        s_EffectStdPool = nullptr;
        return false;
    }
    return true;
}

void Remove_EffectStdPools()
{
    delete s_EffectStdPool;
    s_EffectStdPool = nullptr;
}

int32_t EffectStdPoolUnused()
{
    return s_EffectStdPool != nullptr ? s_EffectStdPool->GetNumUnused() : 0;
}

// --- The instance -----------------------------------------------------------------------------

EffectStandart::EffectStandart()
    : m_Emitters{}, m_NumEmitters(0), m_Time(0.0f), m_Step(0.0f), m_LifeLeft(0.0f), m_LifeTime(0.0f),
      m_AttachedNode(nullptr), m_Definition(nullptr)
{
    // Set once for the object's whole life; Init does not touch it when the pool hands the effect
    // out again.
    m_NodeDestroyed.m_Effect = this;
}

EffectStandart::~EffectStandart()
{
    // The node must outlive an effect that follows it.
    if (m_AttachedNode != nullptr)
        DetachFromNode();
}

// Pooled objects are used again, so each value a former use could have left behind is reset here.
// When both a node and a transform are given, the node wins.
bool EffectStandart::Init(EffectInterfaceStd* definition, const Matrix4* transform, INode* node)
{
    if (definition == nullptr || (node == nullptr && transform == nullptr))
    {
        LogWarning("WARNING: A standard effect needs a definition and a transform or a node");
        return false;
    }
    m_WorldData = nullptr;
    m_TransformCount = 0;
    m_NumTransformCallbacks = 0;
    m_CullDistanceSq = definition->m_CullDistanceSq;
    m_Flags = definition->m_Flags;
    m_Definition = definition;
    m_Time = m_Step = m_LifeLeft = m_LifeTime = m_LastTime = 0.0f;
    m_WorldID = -1;
    m_NumEmitters = 0;
    // Emitters are packed: when the second of three systems gives none, m_Emitters[1] belongs to
    // the third system. An emitter's index is therefore not always its system's index.
    for (int32_t i = 0; i < definition->m_NumParticleSystems; ++i)
    {
        if (IParticleEmitter* emitter = definition->m_ParticleSystems[i]->CreateEmitter(0))
            m_Emitters[m_NumEmitters++] = emitter;
    }
    if (node != nullptr)
        AttachToNode(node);
    else
        m_Transform = *transform;
    m_Listeners = ListClassContainer();
    // Must follow the choice of transform above, since the box is built from it.
    if (m_Flags & EFFECT_FLAG_CULL_BOX)
        UpdateWorldBox();
    return true;
}

// Finds the world box without turning all eight corners. Each world axis starts at the
// translation, and each local axis adds its smaller product to lo and its larger to hi. A local x
// of -2 to 3 under a scale of -1 and a translation of 10 gives products 2 and -3, so 7 to 12.
void EffectStandart::UpdateWorldBox()
{
    if (m_Definition == nullptr)
        return;
    const Box3& box = m_Definition->m_Box;
    for (unsigned i = 0; i < 3; ++i)
    {
        float lo = m_Transform.m[3][i], hi = m_Transform.m[3][i];
        for (unsigned j = 0; j < 3; ++j)
        {
            const float a = m_Transform.m[j][i] * box.min[j], b = m_Transform.m[j][i] * box.max[j];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        m_WorldBox.min[i] = lo;
        m_WorldBox.max[i] = hi;
    }
}

Vector3 EffectStandart::GetReferencePoint() const
{
    if (m_Flags & EFFECT_FLAG_BOX_CENTRE)
        return (m_WorldBox.min + m_WorldBox.max) * 0.5f;
    return m_Transform.GetTranslation();
}

// Turns the caller's time in seconds into m_Time and m_Step, both in frames, and sets the FINISHED
// flag. Simulate reads both, so Update has to run first.
void EffectStandart::Update(float time)
{
    if (m_Flags & EFFECT_FLAG_PAUSED)
        return;
    // Time running backwards is treated as a restart, which avoids a negative step. The step is
    // then one frame, and a life time does not count down on that update.
    if ((m_Flags & EFFECT_FLAG_RESTART) || m_LastTime > time)
    {
        m_Step = 1.0f;
        m_Time = 0.0f;
        m_LastTime = time;
        m_Flags &= ~uint32_t(EFFECT_FLAG_RESTART);
    }
    else
    {
        const float elapsed = time - m_LastTime;
        m_Step = elapsed * EFFECT_FRAMES_PER_SECOND;
        m_LastTime = time;
        if (m_Flags & EFFECT_FLAG_LIFETIME)
        {
            // Life time runs in seconds, so it takes elapsed and not the step.
            m_LifeLeft -= elapsed;
            if (m_LifeLeft < 0.0f)
            {
                m_LifeLeft = 0.0f;
                m_Flags |= EFFECT_FLAG_FINISHED;
            }
        }
        // The clock takes the full step before the cap is applied, so it keeps up with real time
        // after a long gap. After 1 s m_Time grows by 30 but the emitters simulate 9; the cap
        // starts at 0.3 s, which is the same 9 frames.
        m_Time += m_Step;
        if (elapsed > 0.3f)
            m_Step = EFFECT_MAX_STEP;
    }
    if (m_Definition == nullptr)
        return;
    const float duration = float(m_Definition->m_Duration);
    // Reaching the duration exactly does not finish the effect; it has to be passed.
    if (m_Time > duration)
    {
        // A loop keeps the remainder: 95 in a duration of 90 becomes 5. The test for a positive
        // duration is needed because fmod with a divisor of zero gives NaN.
        if (m_Definition->m_Loop)
            // A looping effect without a length stays at its start.
            m_Time = duration > 0.0f ? std::fmod(m_Time, duration) : 0.0f;
        else
        {
            m_Flags |= EFFECT_FLAG_FINISHED;
            m_Time = duration;
        }
    }
}

void EffectStandart::Simulate(float time)
{
    (void)time;
    // Power falls in a straight line from 1 to 0: with 1 s left of 4 it is 0.25. At 0 Render no
    // longer queues the emitter. The test of m_LifeTime keeps the division from zero.
    if ((m_Flags & EFFECT_FLAG_LIFETIME) && m_LifeTime > 0.0f)
    {
        for (int32_t i = 0; i < m_NumEmitters; ++i)
            m_Emitters[i]->SetPower(m_LifeLeft / m_LifeTime);
    }
    for (int32_t i = 0; i < m_NumEmitters; ++i)
        m_Emitters[i]->Update(&m_Transform, m_Time, m_Step);
}

void EffectStandart::Restart()
{
    // With RESTART still set, Update has not started the clock since the last restart, so the
    // emitters are left alone unless a life time was set meanwhile.
    if ((m_Flags & EFFECT_FLAG_LIFETIME) || !(m_Flags & EFFECT_FLAG_RESTART))
    {
        m_Flags &= ~uint32_t(EFFECT_FLAG_LIFETIME);
        for (int32_t i = 0; i < m_NumEmitters; ++i)
            m_Emitters[i]->Reset();
    }
    m_Flags &= ~uint32_t(EFFECT_FLAG_FINISHED);
    m_Flags |= EFFECT_FLAG_RESTART;
}

void EffectStandart::SetLifeTime(float seconds)
{
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(seconds > 0.0f))
        return;
    m_Flags |= EFFECT_FLAG_LIFETIME;
    m_LifeLeft = m_LifeTime = seconds;
}

void EffectStandart::AttachToNode(INode* node)
{
    if (node == nullptr)
        return;
    if (m_AttachedNode != nullptr)
    {
        LogWarning("WARNING: Effect <%s> is attached to a node already", m_Definition ? m_Definition->m_Name : "");
        return;
    }
    // Taken at once, so the effect is in place before the node's first update reaches it.
    m_Transform = *node->m_WorldMatrixPtr;
    m_AttachedNode = node;
    // Both events arrive through OnNodeNotify with just the node as argument, so two listener
    // objects are needed to tell an update from the node's end.
    node->AddListener(INode::LISTENER_UPDATE, this);
    node->AddListener(INode::LISTENER_DESTROY, &m_NodeDestroyed);
}

void EffectStandart::DetachFromNode()
{
    if (m_AttachedNode == nullptr)
        return;
    m_AttachedNode->RemoveListener(INode::LISTENER_UPDATE, this);
    m_AttachedNode->RemoveListener(INode::LISTENER_DESTROY, &m_NodeDestroyed);
    m_AttachedNode = nullptr;
}

void EffectStandart::NodeDestroyed::OnNodeNotify(INode* node)
{
    // The node takes this listener off its list before telling it, and unlinks the effect's
    // update listener itself afterwards; the effect stays where it last was.
    if (m_Effect->m_AttachedNode == node)
        m_Effect->m_AttachedNode = nullptr;
}

void EffectStandart::OnNodeNotify(INode* node)
{
    (void)node;
    if (m_AttachedNode == nullptr)
        return;
    // Callbacks run once the transform and its count are new, but before the world box is rebuilt.
    m_Transform = *m_AttachedNode->m_WorldMatrixPtr;
    ++m_TransformCount;
    CallTransformCallbacks();
    if (m_Flags & EFFECT_FLAG_CULL_BOX)
        UpdateWorldBox();
}

// On an effect that follows a node this lasts until the node's next update, which overwrites the
// transform.
void EffectStandart::SetTransform(const Matrix4* transform)
{
    IEffect::SetTransform(transform);
    if (m_Flags & EFFECT_FLAG_CULL_BOX)
        UpdateWorldBox();
}

// Applies the manager's clips one after another, so a later clip works on positions an earlier one
// has moved. A bounded clip is chosen by the effect's reference point, not by each particle; a
// clip with an open side applies wherever the effect is.
void EffectStandart::ClipParticles()
{
    if (g_sgEffectMgr == nullptr)
        return;
    for (int32_t c = 0; c < g_sgEffectMgr->GetNumParticleClips(); ++c)
    {
        const EffectManager::ParticleClip& clip = g_sgEffectMgr->GetParticleClip(c);
        if (clip.Bounded && !Inside(GetReferencePoint(), clip))
            continue;
        for (int32_t i = 0; i < m_NumEmitters; ++i)
        {
            if (clip.Bounded && m_Emitters[i]->GetPower() == 0.0f)
                continue;
            for (Particle* p = m_Emitters[i]->GetParticles(); p != nullptr; p = p->Next)
                PushInside(*p, clip);
        }
    }
}

void EffectStandart::Render(ParticleRender* renderer)
{
    // Comes before the renderer test, so particles are clipped even when nothing is drawn.
    // Clipping also moves the simulated positions and so affects the next Simulate.
    if (m_Flags & EFFECT_FLAG_CLIP_PARTICLES)
        ClipParticles();
    if (renderer == nullptr)
        return;
    for (int32_t i = 0; i < m_NumEmitters; ++i)
    {
        if (m_Emitters[i]->GetPower() >= kMinDrawnPower)
            renderer->AddEmitter(m_Emitters[i], (m_Flags & EFFECT_FLAG_SECOND_LIST) != 0);
    }
}

void EffectStandart::DeleteThis()
{
    // Detaching comes before the test for HELD, so a held effect stops following its node as well.
    if (m_AttachedNode != nullptr)
        DetachFromNode();
    // Held effects stay until their holder lets go; one given back already is left alone.
    if ((m_Flags & EFFECT_FLAG_HELD) || m_Definition == nullptr)
        return;
    for (int32_t i = 0; i < m_NumEmitters; ++i)
        m_Emitters[i]->DeleteThis();
    m_NumEmitters = 0;
    // The count goes down while the definition is still known. Clearing the pointer then marks the
    // effect as given back, which makes a second call return early. Release comes last, because
    // the pool may hand the object out again.
    --m_Definition->m_NumCreatedEffects;
    m_Definition = nullptr;
    if (s_EffectStdPool != nullptr)
        s_EffectStdPool->Release(this);
}

} // namespace Vesk
