// Hearing: the sounds the game reports are queued, and in the next step spread through the rooms
// and portals to the actors in reach, damped by the sound faders, each listener hearing at once
// or after the sound's travel time.
#include <algorithm>
#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SenceMachineParts.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace sense
{
namespace
{
// Shared by all sense machines and read without a lock, so it should be set while no sounds are
// being processed.
SoundTypeLookup g_SoundTypeLookup = nullptr;
}

void SetSoundTypeLookup(SoundTypeLookup lookup)
{
    g_SoundTypeLookup = lookup;
}

bool GetSoundTypeTraits(Manager* manager, uint32_t type, SoundTypeTraits& out)
{
    // The defaults go in first, so an unknown type still leaves usable values: ProcessSound and
    // HearSound ignore the result and carry on with them. As the default flags lack USE_THREAT,
    // such a sound reaches just its plain radius.
    out = SoundTypeTraits();
    if (g_SoundTypeLookup != nullptr)
        return g_SoundTypeLookup(manager, type, out);
    auto* types = manager != nullptr
                      ? dynamic_cast<SoundTypeManager*>(manager->GetComponentSlot(COMPONENT_SOUND_TYPE_MANAGER))
                      : nullptr;
    if (types == nullptr || !types->HasDescriptionByIndex(type))
        return false;
    const SoundTypeManager::Description& d = types->GetDescriptionByIndex(type);
    out.flags = d.dwFlags;
    out.portalDampFactor = d.fPortalDampFactor;
    out.threatRadiusCoeff = d.fThreatRadiusCoeff;
    out.soundVelocity = d.fSoundVelocity;
    return true;
}
} // namespace sense

namespace
{
// The closed-portal factor of the sound being spread on this thread.
thread_local float t_PortalDampFactor = 0.5f;

float Distance(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The sound's inner and outer radius (a threat type reaches its radius times the coefficient);
// whether the type has a threat band.
bool Radii(const Sound& sound, const sense::SoundTypeTraits& traits, float& outer, float& inner)
{
    const bool threat = (traits.flags & sense::SoundTypeTraits::USE_THREAT) != 0;
    const float r = sound.fRadius;
    // Radius 1000 with coefficient 1.5 gives inner 1000 and outer 1500; with 0.5 it gives inner
    // 500 and outer 1000. Sorting the two keeps outer from falling below inner, which the loudness
    // formula in HearSound needs.
    const float e = threat ? r * traits.threatRadiusCoeff : r;
    outer = std::max(r, e);
    inner = std::min(r, e);
    return threat;
}

// The raised busy count keeps a memory compaction off the queues while a sound is appended.
class BusyScope
{
public:
    explicit BusyScope(std::atomic<int32_t>& count) : m_Count(count) { m_Count.fetch_add(1); }
    // Lowering the count here covers each early return of AddSound and AddSoundEx.
    ~BusyScope() { m_Count.fetch_sub(1); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<int32_t>& m_Count;
};

// 32 queues and 32-bit fader masks: a higher type has nowhere to go.
bool AcceptedType(uint32_t type)
{
    // The type indexes m_SoundsEx and the sound timers directly, so this test must come before
    // either is touched.
    if (type < SenseMachine::NUM_SOUND_QUEUES)
        return true;
    LogWarning("WARNING: Sound of type %u refused: the sense machine hears types below %u", type,
               SenseMachine::NUM_SOUND_QUEUES);
    return false;
}
} // namespace

void SenseMachine::AddSound(const Sound& sound)
{
    // The count goes up before the lock is taken, so it also covers the time spent waiting for the
    // lock.
    BusyScope busy(m_BusyCount);
    if (!AcceptedType(sound.type))
        return;
    ScopedLock lock(this);
    m_Sounds.PushBack(sound);
}

void SenseMachine::AddSoundEx(const SoundEx& sound)
{
    BusyScope busy(m_BusyCount);
    if (!AcceptedType(sound.type))
        return;
    ScopedLock lock(this);
    const int32_t t = int32_t(sound.type);
    // The reset comes before the rate limit: a sound dropped below for coming too soon has still
    // emptied its type's queue.
    if ((sound.flags & SoundEx::F_RESET_QUEUE) != 0)
        m_SoundsEx[t].Clear();
    utility::Timer& timer = m_SoundTimers[t];
    if ((sound.flags & SoundEx::F_RATE_LIMITED) != 0 && timer.IsActive())
    {
        // With an interval of 2 and the timer started at 10, a sound at 12 is dropped and one at
        // 12.5 goes through. A dropped sound leaves the timer alone, so a steady stream can't hold
        // itself back forever.
        if (GetAITime() - timer.GetStartTime() <= sound.interval)
            return;
        timer.Stop();
    }
    // Sounds without a rate limit start the timer too, so a plain one can hold back a limited one
    // of the same type.
    timer.Start();
    m_SoundsEx[t].PushBack(sound);
}

void SenseMachine::AddSoundFader(uint32_t id, const Vector3& center, float amount, float radius, uint32_t mask,
                                 uint32_t flags)
{
    ScopedLock lock(this);
    SoundFader* fader = nullptr;
    // An existing id is updated in place, so setting a fader again moves or retunes it instead of
    // adding a second.
    for (uint32_t i = m_SoundFaders.Size(); i-- > 0 && fader == nullptr;)
        if (m_SoundFaders[i].id == id)
            fader = &m_SoundFaders[i];
    if (fader == nullptr)
    {
        m_SoundFaders.PushBack(SoundFader{});
        fader = &m_SoundFaders[m_SoundFaders.Size() - 1];
    }
    fader->id = id;
    fader->mask = mask & 0xFFFFu;
    fader->radius = radius;
    fader->amount = amount;
    fader->center = center;
    fader->flags = flags;
    // The cube around the fader is derived from centre and radius and lets FaderDamping reject far
    // points without a square root. It must be rebuilt whenever either changes.
    fader->box = Box3{center - Vector3(radius, radius, radius), center + Vector3(radius, radius, radius)};
}

void SenseMachine::RemoveSoundFader(uint32_t id)
{
    ScopedLock lock(this);
    for (uint32_t i = 0; i < m_SoundFaders.Size(); ++i)
        if (m_SoundFaders[i].id == id)
        {
            m_SoundFaders.Erase(i);
            return;
        }
}

// The damping is a length taken off the sound's reach, not a factor. Overlapping faders don't add
// up: the strongest at the point counts, and the result is 0 where none applies.
float SenseMachine::FaderDamping(const Vector3& point, uint32_t type)
{
    ScopedLock lock(this);
    float best = 0.0f;
    // Shifting a 32-bit value by 32 or more is undefined, so such types leave before the mask
    // test.
    if (type >= 32)
        return best;
    for (const SoundFader& f : m_SoundFaders)
    {
        // A fader without a positive radius is skipped here, which also keeps the division below
        // from zero.
        if ((f.mask & (1u << type)) == 0 || !sense::InsideBox(f.box, point) || !(f.radius > 0.0f))
            continue;
        float distance = 0.0f;
        if ((f.flags & SoundFader::F_2D) != 0)
        {
            // A flat fader works within 25 units above or below its centre and fades by horizontal
            // distance alone.
            if (std::fabs(f.center.y - point.y) > 25.0f)
                continue;
            const float dx = f.center.x - point.x, dz = f.center.z - point.z;
            distance = std::sqrt(dx * dx + dz * dz);
        }
        else
            distance = Distance(f.center, point);
        // Falls off in a straight line from the centre to the radius: amount 300 and radius 100
        // give 225 at distance 25. The corners of the cube lie beyond the radius, where the inner
        // limit keeps the value at 0.
        best = std::max(best, std::max(0.0f, f.amount * (1.0f - distance / f.radius)));
    }
    return best;
}

void SenseMachine::SetPortalDampFactor(float factor)
{
    t_PortalDampFactor = factor;
}

// Spends the sound's remaining reach on one step of its path: first the distance, then the
// damping. With 500 left, a step of 100 and transmission 0.5 leave 400 * 0.125 = 50, or 25 if the
// portal is closed and the factor is 0.5. Without both points the distance is skipped but the
// damping still applies.
uint8_t SenseMachine::TraceSoundStep(const Vector3* from, const Vector3* to, uint8_t closed, float transmission,
                                     float* remaining)
{
    if (remaining == nullptr)
        return 0;
    if (from != nullptr && to != nullptr)
        *remaining -= Distance(*from, *to);
    *remaining = *remaining * transmission * transmission * transmission * (closed != 0 ? t_PortalDampFactor : 1.0f);
    // Less than one unit counts as used up, and the 0 returned tells the search so.
    if (*remaining < 1.0f)
    {
        *remaining = 0.0f;
        return 0;
    }
    return 1;
}

// Stands in for TraceSoundStep with outdoor-only types and has the same signature, so ProcessSound
// can pass either. It uses up the whole reach at the first step.
uint8_t SenseMachine::TraceSoundInRoom(const Vector3*, const Vector3*, uint8_t, float, float* remaining)
{
    if (remaining != nullptr)
        *remaining = 0.0f;
    return 0;
}

void SenseMachine::ProcessSounds()
{
    // The lock is held over the whole pass, so sounds added by other threads wait and land in the
    // emptied queues instead of being cleared unheard.
    ScopedLock lock(this);
    for (uint32_t i = 0; i < m_Sounds.Size(); ++i)
        ProcessSound(m_Sounds[i], nullptr);
    for (int32_t t = 0; t < m_SoundsEx.Size(); ++t)
        for (uint32_t i = 0; i < m_SoundsEx[t].Size(); ++i)
            ProcessSound(m_SoundsEx[t][i], &m_SoundsEx[t][i]);
    // The queues are emptied only after both walks, since ProcessSound works on references into
    // them.
    m_Sounds.Clear();
    for (BufArray<SoundEx, 4>& queue : m_SoundsEx)
        queue.Clear();
}

void SenseMachine::ProcessSound(const Sound& sound, const SoundEx* extended)
{
    ScopedLock lock(this);
    sense::SoundTypeTraits traits;
    sense::GetSoundTypeTraits(m_Manager, sound.type, traits);
    float outer = 0.0f, inner = 0.0f;
    Radii(sound, traits, outer, inner);
    // Damping at the source shortens the reach before any listener is looked for: outer 1500 and
    // damping 200 leave a search radius of 1300.
    const float f0 = FaderDamping(sound.position, sound.type);
    if (f0 > outer)
        return;
    auto* actors = m_Manager != nullptr
                       ? dynamic_cast<ActorManager*>(m_Manager->GetComponentSlot(COMPONENT_ACTOR_MANAGER))
                       : nullptr;
    if (actors == nullptr)
        return;
    const bool outdoor = (traits.flags & sense::SoundTypeTraits::OUTDOOR_ONLY) != 0;
    // Must be set before the search below, because TraceSoundStep reads it while the search runs.
    SetPortalDampFactor(traits.portalDampFactor);
    Actor* listeners[MAX_TRACE_SOUND_ACTORS];
    float distances[MAX_TRACE_SOUND_ACTORS];
    const uint32_t found = actors->FindActorsNear(
        sound.position, outer - f0, 0.0f, listeners, MAX_TRACE_SOUND_ACTORS,
        ActorManager::NEAR_LIVING | ActorManager::NEAR_ENABLED | ActorManager::NEAR_WORLD_RANGE, nullptr, distances,
        outdoor ? &SenseMachine::TraceSoundInRoom : &SenseMachine::TraceSoundStep);
    VESK_ASSERT_TEXT(found <= MAX_TRACE_SOUND_ACTORS, "number <= MAX_TRACE_SOUND_ACTORS");
    // The search may return more actors than are allowed to hear, and those past the limit are
    // dropped in the order it returned them.
    const uint32_t kept = std::min(found, MAX_HEARING_ACTORS);
    for (uint32_t i = 0; i < kept; ++i)
        HearSound(sound, extended, listeners[i], distances[i], f0);
}

void SenseMachine::HearSound(const Sound& sound, const SoundEx* extended, Actor* actor, float traced, float sourceDamping)
{
    ScopedLock lock(this);
    // The cheat "silence": nobody hears the player's movement.
    if (actor == nullptr ||
        (m_Manager != nullptr && m_Manager->IsCheatEnable(IManager::CHEAT_SILENCE) && sound.type == 1))
        return;
    sense::SoundTypeTraits traits;
    sense::GetSoundTypeTraits(m_Manager, sound.type, traits);
    float outer = 0.0f, inner = 0.0f;
    const bool threat = Radii(sound, traits, outer, inner);
    const bool outdoor = (traits.flags & sense::SoundTypeTraits::OUTDOOR_ONLY) != 0;
    const uint32_t flags = extended != nullptr ? extended->flags : 0;
    // The path length and the damping at both ends add up to one effective distance. The search
    // knew nothing of faders near the listener, so the reach is tested again here.
    const float total = traced + sourceDamping + FaderDamping(actor->GetPositionRef(), sound.type);
    if (total > outer)
        return;
    // Without a threat band (coefficient 1) every listener in reach hears it fully.
    float loudness = 1.0f;
    // With inner 1000 and outer 1500 a total of 1250 gives loudness 0.5; up to 1000 it is 1, and
    // at 1500 it is 0. Equal radii would divide by zero and therefore keep full loudness.
    if (threat && outer > inner)
        loudness = 1.0f - std::min(1.0f, total <= inner ? 0.0f : (total - inner) / (outer - inner));
    // A room number above 0 means indoors; 0 and below count as outdoors.
    const bool inRoom = actor->GetRoom() > 0;
    if (outdoor && inRoom)
        return;
    if ((traits.flags & sense::SoundTypeTraits::INDOOR_ONLY) != 0 && !inRoom)
        return;
    if ((flags & SoundEx::F_TASK_ATTENTION) != 0)
    {
        ITask* task = actor->GetCurrentTask();
        // Such a sound reaches just the actors whose attention equals the default of their current
        // task; an actor without a task or declaration doesn't hear it.
        if (task == nullptr || task->GetDeclaration() == nullptr ||
            int32_t(task->GetDeclaration()->m_DefaultAttention) != actor->GetAttention())
            return;
    }
    if (actor->IsSleeping() && (traits.flags & sense::SoundTypeTraits::IGNORE_BY_SLEEPING) != 0 &&
        (flags & SoundEx::F_WAKE_SLEEPING) == 0)
        return;
    if (actor->IsDisabled() || actor->IsDead())
        return;
    // Travel time follows the traced path alone, so faders make a sound quieter but not later:
    // 1800 units at a velocity of 3600 take 0.5. A velocity of 0 or less means no delay.
    const float delay = traits.soundVelocity > 0.0f ? traced / traits.soundVelocity : 0.0f;
    if (delay < FRAME_DELAY)
    {
        Append(actor, Actor::EVENT_SOUND, sound.position, int32_t(sound.type), int32_t(flags), nullptr, loudness);
        return;
    }
    // The needed values are copied, since the sound's queue is cleared at the end of
    // ProcessSounds, before the delay runs out.
    ActorEventDelay pending;
    pending.timer.Start();
    pending.timer.SetLimit(delay);
    pending.Receiver = actor;
    pending.position = sound.position;
    pending.type = sound.type;
    pending.flags = flags;
    pending.loudness = loudness;
    m_ActorEventDelays.PushBack(pending);
}

void SenseMachine::ProcessActorEventDelays()
{
    // Script calls and purges may touch the array from another thread: the walk holds the lock.
    ScopedLock lock(this);
    // Walking from the end allows erasing on the way, and means that of several due sounds the one
    // queued last is appended first.
    for (uint32_t i = m_ActorEventDelays.Size(); i-- > 0;)
    {
        ActorEventDelay& d = m_ActorEventDelays[i];
        // The comparison is strict: started at 10 with limit 0.5, an entry still waits at 10.5 and
        // is due just after. One whose timer isn't active is due at once.
        if (d.timer.IsActive() && !(GetAITime() - d.timer.GetStartTime() > d.timer.GetLimit()))
            continue;
        // An entry whose receiver is null delivers nothing but is still erased below. The
        // reference d must not be used after that erase.
        if (d.Receiver != nullptr)
            Append(d.Receiver, Actor::EVENT_SOUND, d.position, int32_t(d.type), int32_t(d.flags), d.object, d.loudness);
        m_ActorEventDelays.Erase(i);
    }
}

} // namespace Vesk::kavrel::ai
