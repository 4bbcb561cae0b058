// The decamouflage state an actor keeps per player: its reset, its timers' question and its save
// record, which the actor writes and reads inside its own and the camouflage analyzer inside its
// list (the timers as four raw words each, the results, the actor and the player as references).
#include "AI/actors/AI_DecamouflageState.h"

#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_Player.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"

namespace Vesk::kavrel::ai
{

using utility::BidirectTimer;
using utility::SerializerEx;

namespace
{

// The cast needs the full class definitions, which the header only forward-declares. It may also
// shift the address, so pointers are compared and saved as Object*, not as raw Actor or Player
// pointers.
Object* AsObject(Actor* actor)
{
    return static_cast<Object*>(actor);
}

Object* AsObject(Player* player)
{
    return static_cast<Object*>(player);
}

} // namespace

// The timers and the actor and player pointers stay as they were, so HasActiveTimer can still
// answer true right after a reset.
void DecamouflageState::Reset()
{
    UpdateState = 0;
    for (Result& r : Results)
        r.Clear();
    fProgress = 0.0f;
    bDecamouflaged = false;
    bAggression = false;
    bHeld = false;
}

bool DecamouflageState::HasActiveTimer() const
{
    for (const BidirectTimer& t : ThreatTimer)
        if (t.IsActive())
            return true;
    return false;
}

namespace
{

// Save and Load share this body, so both directions keep one field order. That order belongs to
// the record and differs from the struct's declaration: bAggression comes first, and bCapped last.
void SerializeResults(SerializerEx& pass, DecamouflageState::Result* results)
{
    // Slot 0 goes through too, so a record holds 17 results, matching the count Save writes.
    for (uint32_t k = 0; k < DecamouflageState::NUM_REASONS; ++k)
    {
        DecamouflageState::Result& r = results[k];
        pass.Serialize(r.bAggression);
        pass.Serialize(r.fProgress);
        pass.Serialize(r.fReactionTime);
        pass.Serialize(r.bDecamouflaged);
        pass.Serialize(r.bActive);
        pass.Serialize(r.bCapped);
    }
}

// Packs a timer into 16 bytes: start time at 0, state at 4, frozen value at 8, play-back time at
// 12. SetTimerWords must read the same offsets.
utility::RawRecord<16> TimerWords(const BidirectTimer& t)
{
    utility::RawRecord<16> raw{};
    const float start = t.GetStartTime();
    const uint32_t state = t.GetState();
    const float frozen = t.GetFrozenValue();
    const float playBack = t.GetPlayBackTime();
    // Shifting puts the low byte first whatever the machine's byte order: 1.0f has the bits
    // 0x3F800000 and is stored as 00 00 80 3F.
    const auto put = [&raw](uint32_t at, uint32_t word) {
        for (uint32_t b = 0; b < 4; ++b)
            raw.bytes[at + b] = uint8_t(word >> (8 * b));
    };
    uint32_t w = 0;
    // Copies the float's bits instead of converting its value, so the fraction survives.
    std::memcpy(&w, &start, 4);
    put(0, w);
    put(4, state);
    std::memcpy(&w, &frozen, 4);
    put(8, w);
    std::memcpy(&w, &playBack, 4);
    put(12, w);
    return raw;
}

void SetTimerWords(BidirectTimer& t, const utility::RawRecord<16>& raw)
{
    const auto get = [&raw](uint32_t at) {
        uint32_t word = 0;
        // The cast comes before the shift because a plain uint8_t would widen to signed int, where
        // a high byte moved by 24 can reach the sign bit.
        for (uint32_t b = 0; b < 4; ++b)
            word |= uint32_t(raw.bytes[at + b]) << (8 * b);
        return word;
    };
    float start = 0.0f;
    float frozen = 0.0f;
    float playBack = 0.0f;
    const uint32_t w0 = get(0);
    const uint32_t w2 = get(8);
    const uint32_t w3 = get(12);
    std::memcpy(&start, &w0, 4);
    std::memcpy(&frozen, &w2, 4);
    std::memcpy(&playBack, &w3, 4);
    t.SetRaw(start, get(4), frozen, playBack);
}

} // namespace

bool DecamouflageState::Save(ISave* stream)
{
    SerializerEx pass;
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, 0))
        return false;
    // The count goes out twice, as a byte for the timers and as a 32-bit word for the results;
    // Load compares both with NUM_REASONS.
    pass.Save(uint8_t(NUM_REASONS));
    pass.Save(uint32_t(NUM_REASONS));
    for (const BidirectTimer& t : ThreatTimer)
        pass.Save(TimerWords(t));
    SerializeResults(pass, Results);
    // ObjectItem takes the address of an Object pointer, hence the locals; a missing actor or
    // player is passed as null.
    Object* actor = pActor != nullptr ? AsObject(pActor) : nullptr;
    Object* player = pPlayer != nullptr ? AsObject(pPlayer) : nullptr;
    pass.Save(utility::ObjectItem{&actor});
    pass.Save(utility::ObjectItem{&player});
    pass.Save(fProgress);
    // Holds the place of the float that Load reads into reserved; dropping it would shift the
    // flags that follow.
    pass.Save(0.0f);
    pass.Save(bDecamouflaged);
    pass.Save(bAggression);
    pass.Save(bHeld);
    pass.Save(UpdateState);
    return !pass.HasError();
}

// Everything is read into locals first, so a failed load leaves the timers, results, flags and
// player untouched.
bool DecamouflageState::Load(ILoad* stream, bool anyPlayer)
{
    Actor* owner = pActor;
    IManager* manager = owner != nullptr ? owner->GetActorManagerOwner() : nullptr;
    SerializerEx pass(manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, 0))
        return false;
    uint8_t timers = 0;
    uint32_t count = 0;
    pass.Load(timers);
    pass.Load(count);
    // Reading goes on after a mismatch, but the error set here makes the check before the
    // assignments return false.
    if (!pass.HasError() && (timers != NUM_REASONS || count != NUM_REASONS))
        pass.SetError("Loaded object is incorrect");
    BidirectTimer loadedTimers[NUM_REASONS];
    for (BidirectTimer& t : loadedTimers)
    {
        utility::RawRecord<16> raw{};
        pass.Load(raw);
        SetTimerWords(t, raw);
    }
    Result loadedResults[NUM_REASONS];
    SerializeResults(pass, loadedResults);
    Object* actor = nullptr;
    Object* player = nullptr;
    utility::ObjectItem actorItem{&actor};
    utility::ObjectItem playerItem{&player};
    pass.Load(actorItem);
    pass.Load(playerItem);
    // IsPlayer is asked first because static_cast doesn't check the object's real type.
    Player* loadedPlayer = player != nullptr && player->IsPlayer() ? static_cast<Player*>(player) : nullptr;
    // With anyPlayer a null or non-player reference is refused; without it the reference must
    // equal pPlayer, and null matches null.
    const bool playerFits = anyPlayer ? loadedPlayer != nullptr : player == (pPlayer != nullptr ? AsObject(pPlayer) : nullptr);
    if (!pass.HasError() && (actor != (pActor != nullptr ? AsObject(pActor) : nullptr) || !playerFits))
        pass.SetError("Loaded object is incorrect");
    float progress = 0.0f;
    float reserved = 0.0f;
    bool decamouflaged = false;
    bool aggression = false;
    bool held = false;
    uint8_t updateState = 0;
    pass.Load(progress);
    pass.Load(reserved);
    pass.Load(decamouflaged);
    pass.Load(aggression);
    pass.Load(held);
    pass.Load(updateState);
    if (pass.HasError())
        return false;
    // Only a complete record replaces the state.
    if (anyPlayer)
        pPlayer = loadedPlayer;
    for (uint32_t k = 0; k < NUM_REASONS; ++k)
    {
        ThreatTimer[k] = loadedTimers[k];
        Results[k] = loadedResults[k];
    }
    fProgress = progress;
    // The float read from the record is dropped and the field is set to zero.
    fReserved = 0.0f;
    bDecamouflaged = decamouflaged;
    bAggression = aggression;
    bHeld = held;
    UpdateState = updateState;
    return true;
}

} // namespace Vesk::kavrel::ai
