// What the weather effects share: the particle bookkeeping, the random triples, the eased centre
// and the choice of the cancel area.
#include "TerrainWorld/TerrainEffect.h"

#include <algorithm>
#include <cmath>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "Script/lua/lua.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

// Base handler knows no names: it drops whatever the script passed and reports zero results.
int32_t TerrainEffect::SetParameter(const char* name, lua_State* L)
{
    (void)name;
    if (L != nullptr)
        lua_settop(L, 0);
    return 0;
}

// With a world, removal goes through its list. Without one, the object deletes itself only when
// both links are null, since freeing a listed effect would leave its neighbours pointing at dead
// memory.
void TerrainEffect::DeleteThis()
{
    if (m_World != nullptr)
    {
        m_World->DeleteCustomEffect(this);
        return;
    }
    if (m_Next == nullptr && m_Prev == nullptr)
        delete this;
    else
        LogWarning("WARNING: A weather effect still listed has no world to leave");
}

// Reading stops at the first entry that is neither number nor boolean, so the result counts an
// unbroken run and later slots of out stay untouched. With five entries on the stack, positions 3
// to 5 give at most three values.
int32_t WeatherScriptValues(lua_State* L, float* out, int32_t count)
{
    if (L == nullptr)
        return 0;
    int32_t n = 0;
    const int32_t top = lua_gettop(L);
    for (int32_t i = 0; i < count && 3 + i <= top; ++i)
    {
        if (!lua_isnumber(L, 3 + i) && !lua_isboolean(L, 3 + i))
            break;
        // Booleans are converted apart because lua_tonumber gives 0 for true as well as false.
        out[i] =
            lua_isboolean(L, 3 + i) ? (lua_toboolean(L, 3 + i) ? 1.0f : 0.0f) : float(lua_tonumber(L, 3 + i));
        ++n;
    }
    return n;
}

void ClearWeatherScriptStack(lua_State* L)
{
    if (L != nullptr)
        lua_settop(L, 0);
}

// v must hold six floats, the minimum corner first; the corners are stored unsorted.
bool AddWeatherCancelArea(std::vector<Box3>& areas, const float* v, const char* effectName)
{
    if (areas.size() >= size_t(RainEffect::MAX_CANCEL_AREAS))
    {
        LogWarning("WARNING: %s keeps at most %d cancel areas; the box is left out", effectName,
                   RainEffect::MAX_CANCEL_AREAS);
        return false;
    }
    areas.push_back(Box3{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
    return true;
}

float ClampWeatherStep(float dt)
{
    // The negated comparison also catches NaN, which fails every ordered test.
    if (!(dt >= 0.0f))
        return 0.0f;
    return dt > 0.25f ? 0.25f : dt;
}

// ---- Emitters ----

WeatherEmitter::~WeatherEmitter()
{
    delete[] m_Storage;
}

// Rebuilds the pool, so every live particle is lost and earlier Particle pointers dangle. A count
// of zero or less keeps the old pool.
void WeatherEmitter::SetNumParticles(int32_t n)
{
    if (n <= 0)
    {
        LogWarning("WARNING: A weather emitter needs at least one particle, not %d", n);
        return;
    }
    delete[] m_Storage;
    VESK_MARK_ALLOCATION_SITE("Vesk::WeatherEmitter::SetNumParticles");
    m_Storage = new Particle[size_t(n)]();
    Capacity = n;
    for (int32_t i = 0; i < n; ++i)
    {
        m_Storage[i].Next = i + 1 < n ? &m_Storage[i + 1] : nullptr;
        m_Storage[i].Prev = nullptr;
    }
    FreeList = m_Storage;
    m_Particles = nullptr;
    Last = nullptr;
    m_ParticlesCount = 0;
    EmitRemainder = 0.0f;
}

Particle* WeatherEmitter::Emit()
{
    if (FreeList == nullptr || m_ParticlesCount + 1 >= Capacity)
        return nullptr;
    Particle* p = FreeList;
    // The free list is linked through Next alone, so both links are set afresh for the live list.
    FreeList = p->Next;
    p->Next = nullptr;
    p->Prev = Last;
    if (Last != nullptr)
        Last->Next = p;
    else
        m_Particles = p;
    Last = p;
    ++m_ParticlesCount;
    return p;
}

// p must be live in this emitter. Its Next is redirected into the free list, so a loop that frees
// while walking must read Next first.
void WeatherEmitter::Free(Particle* p)
{
    if (p->Prev != nullptr)
        p->Prev->Next = p->Next;
    else
        m_Particles = p->Next;
    if (p->Next != nullptr)
        p->Next->Prev = p->Prev;
    else
        Last = p->Prev;
    p->Prev = nullptr;
    p->Next = FreeList;
    FreeList = p;
    --m_ParticlesCount;
}

// At rate 100, dt 0.016 and a carry of 0.5, want is 2.1: two are emitted and 0.1 carries over.
// Whole particles cut off by limit are dropped, not carried.
int32_t WeatherEmitter::Count(float dt, int32_t limit)
{
    // Held to the particles there are: a script may set any rate.
    const double want = std::clamp(double(m_EmitRate) * double(dt) + double(EmitRemainder), 0.0, 1.0e6);
    double whole = std::floor(want);
    if (limit >= 0 && whole > double(limit))
        whole = double(limit);
    EmitRemainder = float(want - std::floor(want));
    return int32_t(whole);
}

namespace
{

bool Overlaps(const Box3& a, const Box3& b)
{
    // Inclusive comparisons make boxes that merely share a face overlap.
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

Box3 Around(const Vector3& c, float r)
{
    return Box3{{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
}

} // namespace

WeatherEmitter::HiddenTest WeatherEmitter::BeginHiddenTest(float cullRadius, bool cancelWithVisAreas) const
{
    // One query for the whole cloud spares a query per particle when no vis area is near.
    return HiddenTest{World != nullptr && World->BoxTouchesVisArea(Around(Center, cullRadius)),
                      cancelWithVisAreas};
}

namespace
{

bool IsHidden(const Particle& p, const WeatherEmitter& e, const WeatherEmitter::HiddenTest& test)
{
    // Past this check, a test that is not indoors has a cancel area, so the last return can
    // dereference it. Indoors implies World is not null.
    if (!test.indoors && e.CancelArea == nullptr)
        return false;
    const Box3 box = Around(p.RenderPos, p.Size);
    if (test.indoors)
        return (test.cancelWithVisAreas && e.CancelArea != nullptr && Overlaps(box, *e.CancelArea)) ||
               e.World->BoxTouchesVisArea(box);
    return Overlaps(box, *e.CancelArea);
}

// Only marks the particle; it stays linked, so callers can keep walking the live list.
void Kill(Particle* p)
{
    p->Life = 0.0f;
    p->Color[3] = 0;
}

} // namespace

void WeatherEmitter::Place(Particle* p, const HiddenTest& test) const
{
    // RenderPos must be set before the test, which builds its box from it.
    p->RenderPos = Center + p->Pos;
    if (IsHidden(*p, *this, test))
        Kill(p);
}

void WeatherEmitter::KillHidden(float cullRadius, bool cancelWithVisAreas)
{
    if (m_Particles == nullptr)
        return;
    const HiddenTest test = BeginHiddenTest(cullRadius, cancelWithVisAreas);
    for (Particle* p = m_Particles; p != nullptr; p = p->Next)
        if (IsHidden(*p, *this, test))
            Kill(p);
}

void WeatherRandom::Start()
{
    Index = Size > 0 ? Rand() % Size : 0;
}

Vector3 WeatherRandom::Next()
{
    // Fewer than three entries could not fill a triple even after the index restarts at 0.
    if (Table == nullptr || Size < 3)
        return Vector3(0.0f, 0.0f, 0.0f);
    if (Index + 3 > Size)
        Index = 0;
    const Vector3 r(Table[Index], Table[Index + 1], Table[Index + 2]);
    Index += 3;
    return r;
}

// While blending, Smoothed stays at the starting point and p is the moving target. For a 10 unit
// move at dt 0.1, the first step returns 1 unit along and the next 3, until Blend passes 1 and the
// centre lands on p.
Vector3 WeatherCentre::Step(const Vector3& p, float dt)
{
    if (!HasPosition)
    {
        HasPosition = true;
        Smoothed = p;
        return p;
    }
    if (Blending)
    {
        Blend += 2.0f * dt;
        if (Blend > 1.0f)
        {
            Blending = false;
            Smoothed = p;
            return p;
        }
        return Smoothed + (p - Smoothed) * Blend;
    }
    const Vector3 d = p - Smoothed;
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // Squared distances: moves up to 3 units or beyond 50 are taken at once.
    if (d2 <= 9.0f || d2 > 2500.0f)
    {
        Smoothed = p;
        return p;
    }
    Blending = true;
    Blend = dt;
    return Smoothed + d * dt;
}

// Distance is measured to box centres, and the earlier box wins a tie. The result points into
// areas, so it is valid only until that vector reallocates; null means no overlap.
const Box3* NearestCancelArea(const std::vector<Box3>& areas, const Vector3& c, float radius)
{
    const Box3 cube = Around(c, radius);
    const Box3* best = nullptr;
    float bestD = 0.0f;
    for (const Box3& b : areas)
    {
        if (!Overlaps(b, cube))
            continue;
        const Vector3 m = (b.min + b.max) * 0.5f - c;
        const float d = m.x * m.x + m.y * m.y + m.z * m.z;
        if (best == nullptr || d < bestD)
            best = &b, bestD = d;
    }
    return best;
}

} // namespace Vesk
