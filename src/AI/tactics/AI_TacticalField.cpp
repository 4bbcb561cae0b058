/*
 * Keeps one shared, lockable set of field settings, picks the lowest-valued point under them, and
 * writes and reads those settings for saved games. Lock enters the critical section and starts
 * from the default state, the setters change that state and mark it dirty, and Unlock restores the
 * defaults and leaves the section. UnlockScope and LockScope let one thread nest such holds by
 * putting the outer state aside and reinstalling it. TacticalFieldAsync carries a State of its
 * own, installs it in the shared field while locked, and uses the same SaveState and LoadState
 * pair.
 */
#include "AI/tactics/AI_TacticalField.h"

#include <cstring>

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CustomSaver.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/tactics/AI_Potential.h"
#include "AI/tactics/AI_PotentialShapes.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// The bare names by id; id 4 has none.
const char* const g_FieldNames[TacticalField::FIELD_LAST] = {
    "player_safety",     "COMBAT_ACTORS",    "DYNAMIC_ITEMS",        "PLAYER_WELL",    nullptr,
    "NEAR_ACTORS",       "INVESTIGATED_POINTS", "RANDOM",            "FIX_POINT",      "ROOMS_LIMIT",
    "CONFERENCE_GROUPS", "DISTANCE_EMPIRIC", "ROOT_EMPIRIC",         "GOASIDE",        "PLAYER_RAYTRACE",
    "PLAYER_ANTI_RAYTRACE", "POINT_RAYTRACE", "POINT_ANTI_RAYTRACE", "STATIC_OBSTACLES", "FREE_ZONE",
    "BAD_POINTS",        "BODIES",           "ROOM_PENALTY",
};

// Folds only a to z, so the result does not depend on the locale: 'b' becomes 'B', while digits
// and '_' pass unchanged.
char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Whether the text equals prefix + name, ASCII letters in any case.
bool SameName(const char* text, const char* prefix, const char* name)
{
    // A text shorter than the prefix or name fails at its terminating zero, which differs from the
    // expected letter, so the loops never read past its end.
    for (; *prefix != 0; ++prefix, ++text)
        if (UpperAscii(*text) != UpperAscii(*prefix))
            return false;
    for (; *name != 0; ++name, ++text)
        if (UpperAscii(*text) != UpperAscii(*name))
            return false;
    // Both parts matched; the text must end here too, so "BODIES2" does not pass for "BODIES".
    return *text == 0;
}

// An optional point travels as 16 raw bytes: the set flag in the first byte, three padding bytes
// (readers ignore them), the point's three floats, little-endian.
void PutWord(uint8_t* at, uint32_t word)
{
    // Shifting fixes the byte order whatever the machine's own is: 1.0f has the bits 0x3F800000
    // and is written as 00 00 80 3F.
    for (uint32_t b = 0; b < 4; ++b)
        at[b] = uint8_t((word >> (8 * b)) & 0xFF);
}

uint32_t GetWord(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

void SavePoint(utility::SerializerEx& pass, const TacticalField::OptionalPoint& point)
{
    // The zeroed record keeps the three padding bytes at 0, so equal points give equal bytes. The
    // coordinates start at offsets 4, 8 and 12.
    utility::RawRecord<16> raw{};
    const float f[3] = {point.point.x, point.point.y, point.point.z};
    raw.bytes[0] = point.set ? 1 : 0;
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &f[i], 4);
        PutWord(raw.bytes + 4 + 4 * i, bits);
    }
    pass.Save(raw);
}

void LoadPoint(utility::SerializerEx& pass, TacticalField::OptionalPoint& point)
{
    utility::RawRecord<16> raw{};
    pass.Load(raw);
    // The point is written only after a good read, so on an error the caller's value stays
    // untouched.
    if (pass.HasError())
        return;
    float f[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        const uint32_t bits = GetWord(raw.bytes + 4 + 4 * i);
        std::memcpy(&f[i], &bits, 4);
    }
    point.set = raw.bytes[0] != 0;
    point.point = Vector3(f[0], f[1], f[2]);
}

// Room 0 means none in a state; the room item writes none as -1.
void SaveRoom(utility::SerializerEx& pass, int32_t room)
{
    // The two conversions mirror each other: 0 goes out as -1 and comes back as 0, other room ids
    // travel unchanged through the room reference callbacks.
    const int32_t value = room == 0 ? -1 : room;
    pass.SaveCustom(&value, utility::SaveRoomRef);
}

void LoadRoom(utility::SerializerEx& pass, int32_t& room)
{
    int32_t value = -1;
    pass.LoadCustom(&value, utility::LoadRoomRef);
    if (!pass.HasError())
        room = value == -1 ? 0 : value;
}

bool Enabled(const TacticalField::State& state, int32_t id)
{
    return (state.m_Fields & (1u << uint32_t(id))) != 0;
}

// Whether every enabled field has what its rebuild requires; the scale of the shapes is a small
// positive number (the program keeps its default).
bool IsComplete(const TacticalField::State& state)
{
    using F = TacticalField;
    // The comparisons are written so that a NaN radius or scale read from a stream counts as
    // missing, since any comparison with NaN is false.
    const bool fixPoint = state.m_FixPoint.set && state.m_FixPointRadius > 0.0f;
    const bool empiricRadius = state.m_DistanceEmpRadius > 0.000001f;
    if (Enabled(state, F::FIELD_FIX_POINT) && !fixPoint)
        return false;
    // The point ray traces need the fix point but not its radius: with only bit 16 set, a set
    // point with radius 0 is complete, while bit 8 would refuse the same state.
    if ((Enabled(state, F::FIELD_POINT_RAYTRACE) || Enabled(state, F::FIELD_POINT_ANTI_RAYTRACE)) &&
        !state.m_FixPoint.set)
        return false;
    if (Enabled(state, F::FIELD_DISTANCE_EMPIRIC) && !(empiricRadius && state.m_DistanceEmpPoint.set))
        return false;
    // The root empiric can do without a point when there is a request actor; the distance empiric
    // above cannot.
    if (Enabled(state, F::FIELD_ROOT_EMPIRIC) &&
        !(empiricRadius && (state.m_DistanceEmpPoint.set || state.m_RequestActor != nullptr)))
        return false;
    return state.m_PotentialScale > 0.0f && state.m_PotentialScale <= 1.0f;
}

bool IsActorEvent(int32_t kind)
{
    return kind == 0 || kind == 1 || kind == 2;
}

} // namespace

TacticalField::State::State()
{
    // Every weight starts at 1, including the slots above the last field id, so a field that
    // nobody weighted counts in full.
    for (float& weight : m_Weights)
        weight = 1.0f;
}

// ---- scopes ---------------------------------------------------------------------------------

TacticalField::UnlockScope::UnlockScope(TacticalField* field) : m_Field(field)
{
    VESK_ASSERT_TEXT(m_Field != nullptr, "m_Field != NULL");
    if (m_Field == nullptr)
        return;
    // Only a holder on this thread is set aside: while another thread holds the field the section
    // cannot be entered here, and the Lock that follows waits for that holder instead of taking
    // the field from it.
    if (!m_Field->m_Lock.TryEnter())
        return;
    // With the section entered here, a set lock flag can only belong to this thread: another
    // holder would have kept the section, and TryEnter would have failed.
    if (m_Field->IsLocked())
    {
        m_Saved = m_Field->m_State;
        m_HasSaved = true;
        // Gives up the section entry made by the holder's Lock; the Leave below gives up the one
        // made by TryEnter. Both are needed, or the section would stay held by this thread after
        // the scope has set the holder aside.
        m_Field->Unlock();
    }
    m_Field->m_Lock.Leave();
}

TacticalField::UnlockScope::~UnlockScope()
{
    if (!m_HasSaved)
        return;
    // Lock waits for whichever thread has the field by now and resets the state to the defaults,
    // so the saved state has to be assigned after it. The arguments alone would bring back the
    // owner, region and mask but lose the weights, points, rooms and heights.
    m_Field->Lock(m_Saved.m_RequestActor, m_Saved.m_Region, m_Saved.m_Fields);
    m_Field->m_State = m_Saved;
    m_Field->MarkDirty();
}

TacticalField::LockScope::LockScope(TacticalField* field, Actor* owner, const Box3& region, uint32_t mask)
    : m_Unlock(field)
{
    if (field != nullptr)
        field->Lock(owner, region, mask);
}

TacticalField::LockScope::~LockScope()
{
    // This body runs before the member m_Unlock is destroyed, so the inner hold ends first and
    // only then is the outer holder's state locked in again.
    if (m_Unlock.GetField() != nullptr)
        m_Unlock.GetField()->Unlock();
}

// ---- the field ------------------------------------------------------------------------------

TacticalField::TacticalField(Manager* manager, bool privateCopy) : IComponent(manager)
{
    m_State = m_DefaultState;
    // Comes from the static AI memory and must go back there in the destructor. FindMinPoint
    // allows for a null here.
    m_Potentials = utility::new_static<FieldPotentials>();
    m_FieldFlags = privateCopy ? uint32_t(F_PRIVATE) : 0u;
}

TacticalField::~TacticalField()
{
    utility::delete_static(m_Potentials);
}

int32_t TacticalField::FieldIdFromName(const char* text)
{
    if (text == nullptr)
        return -1;
    // Tries each id with and without the prefix, so "FIELD_BODIES" and "bodies" both give 21. Id 4
    // is skipped because its name is null and could not be compared.
    for (int32_t id = 0; id < FIELD_LAST; ++id)
    {
        const char* name = g_FieldNames[id];
        if (name == nullptr)
            continue;
        if (SameName(text, "FIELD_", name) || SameName(text, "", name))
            return id;
    }
    return -1;
}

void TacticalField::Lock(Actor* owner, const Box3& region, uint32_t mask)
{
    // The section is entered before the flag and state are touched and stays entered on return;
    // the matching Unlock must therefore run on the same thread.
    m_Lock.Enter();
    VESK_ASSERT_TEXT((m_FieldFlags & F_LOCKED) == 0, "utility::HasNoFlag(m_Flags, F_LOCKED)");
    m_FieldFlags |= F_LOCKED;
    // Nothing of the previous user survives: weights, points and rooms return to the defaults
    // first, then the request is laid over them. Setters must therefore be called after Lock, not
    // before.
    m_State = m_DefaultState;
    m_State.m_Fields = mask;
    m_State.m_Region = region;
    m_State.m_RequestActor = owner;
    m_State.m_InverseFields = 0;
    MarkDirty();
}

void TacticalField::Unlock()
{
    VESK_ASSERT_TEXT((m_FieldFlags & F_LOCKED) != 0, "utility::HasFlag(m_Flags, F_LOCKED)");
    // Without the flag there is no section entry to give back, so a stray call returns before
    // Leave.
    if ((m_FieldFlags & F_LOCKED) == 0)
        return;
    m_FieldFlags &= ~F_LOCKED;
    // The defaults are put back while the section is still held; after Leave another thread may
    // already be writing its own state.
    m_State = m_DefaultState;
    m_Lock.Leave();
}

void TacticalField::SetWeight(uint32_t fieldId, float weight)
{
    VESK_ASSERT_TEXT(fieldId < FIELD_LAST, "fieldId < FIELD_LAST");
    if (fieldId >= FIELD_LAST)
        return;
    // Setters only mark the state dirty, so a run of them costs one rebuild, made when a value is
    // next asked for.
    m_State.m_Weights[fieldId] = weight;
    MarkDirty();
}

void TacticalField::SetFieldFlag(uint32_t fieldId)
{
    VESK_ASSERT_TEXT(fieldId < FIELD_LAST, "fieldId < FIELD_LAST");
    if (fieldId >= FIELD_LAST)
        return;
    m_State.m_InverseFields |= 1u << fieldId;
}

bool TacticalField::SetFixPoint(const Vector3& position, float radius, float weight)
{
    VESK_ASSERT_TEXT(radius > 0.0f, "radius > 0.0f");
    VESK_ASSERT_TEXT(weight >= 0.0f, "weight >= 0.0f");
    m_State.m_FixPoint = {true, position};
    m_State.m_FixPointRadius = radius;
    m_State.m_Weights[FIELD_FIX_POINT] = weight;
    MarkDirty();
    return true;
}

bool TacticalField::SetEmpiricPoint(const Vector3& position, float radius, float weight)
{
    VESK_ASSERT_TEXT(radius > 0.0f, "radius > 0.0f");
    VESK_ASSERT_TEXT(weight >= 0.0f, "weight >= 0.0f");
    m_State.m_DistanceEmpPoint = {true, position};
    m_State.m_DistanceEmpRadius = radius;
    // One weight serves both empiric fields, as they share the point and the radius; the mask
    // decides which of them counts.
    m_State.m_Weights[FIELD_DISTANCE_EMPIRIC] = weight;
    m_State.m_Weights[FIELD_ROOT_EMPIRIC] = weight;
    MarkDirty();
    return true;
}

void TacticalField::SetRoomLimit(int32_t roomId)
{
    m_State.m_RoomLimit = roomId;
    MarkDirty();
}

void TacticalField::SetPenaltyRoom(int32_t roomId)
{
    m_State.m_PenaltyRoom = roomId;
    MarkDirty();
}

void TacticalField::SetTraceHeights(float sourceHeight, float sampleHeight)
{
    m_State.m_TraceSourceHeight = sourceHeight;
    m_State.m_TraceSampleHeight = sampleHeight;
    MarkDirty();
}

void TacticalField::SetState(const State& state)
{
    // Replaces the owner, region and mask along with everything else, but not the flag word or the
    // section, so the caller has to hold the lock already.
    m_State = state;
    MarkDirty();
}

const Vector3* TacticalField::FindMinPoint(const Vector3* first, const Vector3* last)
{
    if (first == last)
        return last;
    // Rooms are asked of the world point by point: a field with a room limit or a penalty room
    // takes its values one by one.
    const bool rooms = m_State.m_RoomLimit != 0 || ((m_State.m_Fields & (1u << uint32_t(FIELD_ROOM_PENALTY))) != 0 &&
                                                    m_State.m_PenaltyRoom != 0);
    if (rooms || m_Potentials == nullptr)
    {
        const Vector3* best = first;
        float bestValue = ValueAt(*first);
        for (const Vector3* p = first + 1; p != last; ++p)
        {
            const float value = ValueAt(*p);
            // The strict comparison keeps the earlier point on a tie: values 3, 1, 1 give the
            // second point. The block loop below follows the same rule.
            if (bestValue > value)
            {
                bestValue = value;
                best = p;
            }
        }
        return best;
    }
    VESK_ASSERT_TEXT((m_FieldFlags & F_LOCKED) != 0, "(m_Flags & F_LOCKED) != FALSE");
    // SumPoints reads the potentials directly, so they must be brought up to date once before the
    // loop.
    if ((m_FieldFlags & F_DIRTY) != 0)
        Evaluate();
    // The values of a block of points at once, the same as ValueAt's one by one.
    constexpr uint32_t BLOCK = 128;
    float values[BLOCK];
    const Vector3* best = first;
    float bestValue = 0.0f;
    for (const Vector3* p = first; p != last;)
    {
        // The last block may be short: 300 points are taken as 128, 128 and 44.
        const uint32_t n = uint32_t(last - p) < BLOCK ? uint32_t(last - p) : BLOCK;
        for (uint32_t i = 0; i < n; ++i)
            values[i] = 0.0f;
        shapes::SumPoints(*m_Potentials, p, n, values);
        uint32_t i = 0;
        // Only the very first point seeds the best value; later blocks compare from their index 0,
        // so the minimum carries over from block to block.
        if (p == first)
        {
            bestValue = values[0];
            i = 1;
        }
        for (; i < n; ++i)
            if (bestValue > values[i])
            {
                bestValue = values[i];
                best = p + i;
            }
        p += n;
    }
    return best;
}

bool TacticalField::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // Drops the pointer so that it is not used after the actor leaves. The null test keeps an
    // event without an actor from matching a state without one.
    if (IsActorEvent(kind) && first.GetPointer() != nullptr && first.GetPointer() == m_State.m_RequestActor)
        m_State.m_RequestActor = nullptr;
    return true;
}

// ---- saving ---------------------------------------------------------------------------------

bool TacticalField::SaveState(ISave* stream, const State& state, IManager* manager)
{
    utility::SerializerEx pass(manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // The order of these writes is the format: LoadState reads the same items in the same order,
    // so a change here needs the same change there.
    SavePoint(pass, state.m_FixPoint);
    pass.Save(state.m_FixPointRadius);
    pass.Save(state.m_Fields);
    SaveRoom(pass, state.m_RoomLimit);
    SaveRoom(pass, state.m_PenaltyRoom);
    pass.Save(state.m_Region);
    // The state is const and the reference wants the address of a pointer, so a local copy is
    // passed.
    Actor* actor = state.m_RequestActor;
    pass.Save(utility::ActorRef{&actor});
    SavePoint(pass, state.m_DistanceEmpPoint);
    pass.Save(state.m_DistanceEmpRadius);
    pass.Save(WEIGHT_COUNT);
    for (float weight : state.m_Weights)
        pass.Save(weight);
    pass.Save(state.m_PotentialScale);
    pass.Save(state.m_TraceSourceHeight);
    pass.Save(state.m_TraceSampleHeight);
    pass.Save(state.m_InverseFields);
    return !pass.HasError();
}

bool TacticalField::LoadState(ILoad* stream, State& state, IManager* manager)
{
    // Read into a copy: a failed pass leaves the state as it was.
    State loaded;
    utility::SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    LoadPoint(pass, loaded.m_FixPoint);
    pass.Load(loaded.m_FixPointRadius);
    pass.Load(loaded.m_Fields);
    LoadRoom(pass, loaded.m_RoomLimit);
    LoadRoom(pass, loaded.m_PenaltyRoom);
    pass.Load(loaded.m_Region);
    utility::ActorRef actor{&loaded.m_RequestActor};
    pass.Load(actor);
    LoadPoint(pass, loaded.m_DistanceEmpPoint);
    pass.Load(loaded.m_DistanceEmpRadius);
    uint32_t count = 0;
    pass.Load(count);
    // The weights fill a table of 64: a longer list is no state this program wrote.
    if (!pass.HasError() && count > WEIGHT_COUNT)
        pass.SetError("Loaded object is incorrect");
    // A shorter list is accepted, and the weights it does not cover keep the 1 given by the
    // constructor: with a count of 23, slots 23 to 63 stay at 1.
    for (uint32_t i = 0; i < count && !pass.HasError(); ++i)
        pass.Load(loaded.m_Weights[i]);
    pass.Load(loaded.m_PotentialScale);
    pass.Load(loaded.m_TraceSourceHeight);
    pass.Load(loaded.m_TraceSampleHeight);
    pass.Load(loaded.m_InverseFields);
    // A state whose fields need a point or a radius it lacks would stop the program at its first
    // value: no state this program wrote.
    if (!pass.HasError() && !IsComplete(loaded))
        pass.SetError("Loaded object is incorrect");
    if (pass.HasError())
    {
        LogWarning("WARNING: The tactical field's state is not loaded: %s", pass.GetErrorText());
        return false;
    }
    state = loaded;
    return true;
}

bool TacticalField::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // Each state is a pass of its own inside this one, the current state before the defaults and
    // the flags last; Load relies on that order.
    const bool states = SaveState(stream, m_State, m_Manager) && SaveState(stream, m_DefaultState, m_Manager);
    // The lock belongs to the running program, not to the saved game.
    pass.Save(uint32_t(m_FieldFlags & ~F_LOCKED));
    return states && !pass.HasError();
}

bool TacticalField::Load(ILoad* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    // Both states and the flags go into locals first, so a failure at any step leaves the running
    // field unchanged.
    State current;
    State defaults;
    if (!LoadState(stream, current, m_Manager) || !LoadState(stream, defaults, m_Manager))
        return false;
    uint32_t flags = 0;
    pass.Load(flags);
    if (pass.HasError())
    {
        LogWarning("WARNING: The tactical field is not loaded: %s", pass.GetErrorText());
        return false;
    }
    // A loaded field keeps its own lock (a saved one holds none); every Lock rebuilds the
    // potentials anyway.
    m_State = current;
    m_DefaultState = defaults;
    // The lock bit comes from the running field and the rest from the stream: a held field (2)
    // that loads flags 5 ends up with 7.
    m_FieldFlags = (m_FieldFlags & F_LOCKED) | (flags & ~F_LOCKED);
    return true;
}

// ---- the path finder's copy -----------------------------------------------------------------

TacticalFieldAsync::TacticalFieldAsync(TacticalField* baseField) : m_Field(baseField)
{
    VESK_ASSERT_TEXT(baseField != nullptr, "baseField != NULL");
    // Takes the settings as they are now. Unlock puts the base back to its defaults, so a copy
    // meant to carry a user's settings has to be made before that user unlocks.
    if (baseField != nullptr)
        m_State = baseField->GetState();
}

TacticalFieldAsync* TacticalFieldAsync::Create(TacticalField* baseField)
{
    return utility::new_dynamic<TacticalFieldAsync>(baseField);
}

IField* TacticalField::NewField(uint32_t saveType)
{
    // Any other save type gets null, as this component makes just the one kind of field.
    return saveType == IField::SAVE_TYPE_TACTICAL_FIELD_ASYNC ? TacticalFieldAsync::Create(this) : nullptr;
}

void TacticalFieldAsync::DeleteThis()
{
    // Pairs with new_dynamic in Create, so only objects made there may be released this way; the
    // object is gone on return.
    utility::delete_dynamic(this);
}

bool TacticalFieldAsync::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // The copy holds its own actor pointer, which the base field's handler does not reach, so it
    // has to be cleared here as well.
    if (IsActorEvent(kind) && first.GetPointer() != nullptr && first.GetPointer() == m_State.m_RequestActor)
        m_State.m_RequestActor = nullptr;
    return true;
}

void TacticalFieldAsync::Lock()
{
    VESK_ASSERT_TEXT(m_Field != nullptr, "m_Field != NULL");
    if (m_Field == nullptr)
        return;
    m_Field->Lock(m_State.m_RequestActor, m_State.m_Region, m_State.m_Fields);
    // Must follow Lock, which resets the shared state to the defaults; it then brings in the
    // weights, points, rooms and inverse bits that Lock does not take. The copy itself is not
    // changed, so it can be locked again later.
    m_Field->SetState(m_State);
}

void TacticalFieldAsync::Unlock()
{
    VESK_ASSERT_TEXT(m_Field != nullptr, "m_Field != NULL");
    if (m_Field != nullptr)
        m_Field->Unlock();
}

namespace
{
Vector3 Midpoint(const Vector3& a, const Vector3& b)
{
    return {float(a.x + b.x) * 0.5f, float(a.y + b.y) * 0.5f, float(a.z + b.z) * 0.5f};
}
} // namespace

float TacticalFieldAsync::GetSegmentCost(const Vector3& from, const Vector3& to, float factor)
{
    // The segment's length plays no part here: a value of 2 with a factor of 3 costs 6 for a short
    // segment and a long one alike.
    return GetSegmentValue(from, to) * factor;
}

float TacticalFieldAsync::GetSegmentValue(const Vector3& from, const Vector3& to)
{
    // One sample stands for the whole segment: from (0, 0, 0) to (10, 4, 0) the field is asked at
    // (5, 2, 0). ValueAt needs the field locked, so Lock comes first.
    return m_Field != nullptr ? m_Field->ValueAt(Midpoint(from, to)) : 0.0f;
}

float TacticalFieldAsync::GetValue(const Vector3& point)
{
    return m_Field != nullptr ? m_Field->ValueAt(point) : 0.0f;
}

bool TacticalFieldAsync::Save(ISave* stream, Manager* manager)
{
    TacticalField* component = GetComponent<TacticalField>(manager);
    VESK_ASSERT_TEXT(m_Field == component, "m_Field == GET_AI_COMPONENT(TacticalField, manager)");
    // The base pointer is not written, and Load binds to the manager's component, so a copy based
    // on another field is refused.
    if (component == nullptr || m_Field != component)
        return false;
    return TacticalField::SaveState(stream, m_State, manager);
}

bool TacticalFieldAsync::Load(ILoad* stream, Manager* manager)
{
    TacticalField* component = GetComponent<TacticalField>(manager);
    if (component == nullptr)
        return false;
    // Bound before the state is read: if LoadState then fails, the old state remains but the base
    // is already the manager's component.
    m_Field = component;
    return TacticalField::LoadState(stream, m_State, manager);
}

} // namespace Vesk::kavrel::ai
