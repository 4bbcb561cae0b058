// The actor's side of its enemy records: the actor attribute set, making and freeing the records
// with the players it learns of, their step, the actor manager's threat passes and their log, the
// condition registers the records and the tactical level write, and the actor's spoken voices.
#include "AI/actors/AI_EnemyRecords.h"

#include <cstdio>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/logic/AI_ConditionsSystem.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_Template.h"
#include "AI/actors/AI_Threat.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

// Overwrites both slots without freeing what they held, so the caller must keep the old pointers
// if it still has to delete them, as ForgetPlayer does. A pair of nulls empties the place.
void Actor::AttachEnemyRecords(uint32_t index, EnemyInformation* record, Threat* threat)
{
    VESK_ASSERT_TEXT(index < MAX_PLAYERS, "player->GetIndex() < IManager::MAX_PLAYERS");
    if (index >= MAX_PLAYERS)
        return;
    m_EnemyInfos[index] = record;
    m_Threats[index] = threat;
}

// The enemy player is derived from the record here, so the two change together; null clears both.
void Actor::SetCurrentEnemyRecord(EnemyInformation* record)
{
    m_CurrentEnemyInfo = record;
    m_EnemyPlayer = record != nullptr ? record->GetPlayer() : nullptr;
}

namespace enemyinfo
{

namespace
{

// The kind picks the map: 0 bool, 1 float, 2 int, anything else string. Each Write function must
// pass the kind that fits its setter, because a register is an index into one typed map only.
RegsMap* ActorMap(Actor* actor, uint32_t kind)
{
    // The cast yields null when the slot holds a component of another class, and the writers then
    // fall back to the name.
    auto* system = dynamic_cast<ConditionsSystem*>(
        GetComponentAt(actor->GetActorManagerOwner(), COMPONENT_CONDITIONS_SYSTEM));
    if (system == nullptr)
        return nullptr;
    switch (kind)
    {
    case 0:
        return system->GetActorBoolMap();
    case 1:
        return system->GetActorFloatMap();
    case 2:
        return system->GetActorIntMap();
    default:
        return system->GetActorStringMap();
    }
}

// The register of a manipulator in the actor group's map, or VESK_INVALID.
uint32_t Register(Actor* actor, uint32_t kind, uint32_t manipulator)
{
    RegsMap* map = ActorMap(actor, kind);
    return map != nullptr ? map->Get(manipulator) : VESK_INVALID;
}

} // namespace

// The register is looked up again on every call and never cached, so a write made without a
// conditions system still goes through by name. An actor without conditions drops the value
// silently.
void WriteBool(Actor* actor, uint32_t manipulator, const char* name, bool value)
{
    logic::Conditions* c = actor != nullptr ? actor->GetConditions() : nullptr;
    if (c == nullptr)
        return;
    const uint32_t reg = Register(actor, 0, manipulator);
    if (reg != VESK_INVALID)
        c->SetBool(reg, value);
    else
        c->SetBool(name, VESK_INVALID, value);
}

void WriteInt(Actor* actor, uint32_t manipulator, const char* name, int32_t value)
{
    logic::Conditions* c = actor != nullptr ? actor->GetConditions() : nullptr;
    if (c == nullptr)
        return;
    // Int is kind 2 and float is kind 1.
    const uint32_t reg = Register(actor, 2, manipulator);
    if (reg != VESK_INVALID)
        c->SetInt(reg, value);
    else
        c->SetInt(name, VESK_INVALID, value);
}

void WriteFloat(Actor* actor, uint32_t manipulator, const char* name, float value)
{
    logic::Conditions* c = actor != nullptr ? actor->GetConditions() : nullptr;
    if (c == nullptr)
        return;
    const uint32_t reg = Register(actor, 1, manipulator);
    if (reg != VESK_INVALID)
        c->SetFloat(reg, value);
    else
        c->SetFloat(name, VESK_INVALID, value);
}

void WriteString(Actor* actor, uint32_t manipulator, const char* name, const char* value)
{
    logic::Conditions* c = actor != nullptr ? actor->GetConditions() : nullptr;
    if (c == nullptr)
        return;
    const uint32_t reg = Register(actor, 3, manipulator);
    // A null text is stored as an empty one, on both the register path and the name path.
    if (reg != VESK_INVALID)
        c->SetString(reg, value != nullptr ? value : "");
    else
        c->SetString(name, VESK_INVALID, value != nullptr ? value : "");
}

// Calling it again for a known player returns the record he already has. Null means a missing
// argument, an index of MAX_PLAYERS or more, or no room.
EnemyInformation* LearnOfPlayer(Actor* actor, Player* player)
{
    if (actor == nullptr || player == nullptr || player->GetIndex() >= Actor::MAX_PLAYERS)
        return nullptr;
    const uint32_t index = player->GetIndex();
    EnemyInformation* record = actor->GetEnemyInfo(index);
    if (record != nullptr)
        return record;
    record = utility::new_static<EnemyInformation>(actor, player);
    // The threat is made only once the record exists, so the single null test below covers the
    // failure of either.
    Threat* threat = record != nullptr ? utility::new_static<Threat>(actor, player) : nullptr;
    if (threat == nullptr)
    {
        LogWarning("WARNING: No room for the enemy records of %s", actor->GetLogName());
        // A record without its threat is given back, so the actor gets both or neither.
        utility::delete_static(record);
        return nullptr;
    }
    actor->AttachEnemyRecords(index, record, threat);
    return record;
}

// The order matters: the record is forgotten, published if it is the current one, detached, and
// only then freed.
void ForgetPlayer(Actor* actor, Player* player)
{
    if (actor == nullptr || player == nullptr || player->GetIndex() >= Actor::MAX_PLAYERS)
        return;
    const uint32_t index = player->GetIndex();
    EnemyInformation* record = actor->GetEnemyInfo(index);
    Threat* threat = actor->GetThreat(index);
    if (record != nullptr)
    {
        record->Forget();
        if (actor->GetCurrentEnemyInfo() == record)
        {
            // This is the last chance to publish the record: once there is no current enemy,
            // StepRecords publishes nothing and the registers would keep the values from before
            // Forget.
            record->PublishConditions();
            actor->SetCurrentEnemyRecord(nullptr);
        }
    }
    // The slots are emptied before the deletes, so the actor holds no pointer to a freed record or
    // threat; the locals keep both for freeing.
    actor->AttachEnemyRecords(index, nullptr, nullptr);
    if (record != nullptr)
        utility::delete_static(record);
    if (threat != nullptr)
        utility::delete_static(threat);
}

void ForgetAllPlayers(Actor* actor)
{
    if (actor == nullptr)
        return;
    // ForgetPlayer finds the slot through the player's own index, so this relies on the player of
    // record k still existing and still having index k.
    for (uint32_t k = 0; k < Actor::MAX_PLAYERS; ++k)
        if (EnemyInformation* record = actor->GetEnemyInfo(k))
            ForgetPlayer(actor, record->GetPlayer());
        else if (Threat* threat = actor->GetThreat(k))
        {
            // A threat with no record beside it gives no player to pass to ForgetPlayer, so it is
            // detached and freed here.
            actor->AttachEnemyRecords(k, nullptr, nullptr);
            utility::delete_static(threat);
        }
    actor->SetCurrentEnemyRecord(nullptr);
}

void StepRecords(Actor* actor)
{
    if (actor == nullptr)
        return;
    // The player test results of the sense machine: each one says whether he is seen now (a
    // player the actor has no records of yet, one who joined before the actor was made, gets them
    // now). Whether that makes a sighting, and when a loss counts, is the actor's sight reaction,
    // with its reaction times, in the same step.
    for (uint32_t i = 0; i < actor->NumEvents(); ++i)
    {
        const Actor::Event& event = actor->GetEvent(i);
        // The IsPlayer test is what makes the static_cast below valid.
        if (event.kind != Actor::EVENT_ENEMY_INFO || event.object == nullptr || !event.object->IsPlayer())
            continue;
        Player* player = static_cast<Player*>(event.object);
        if (player->GetIndex() >= Actor::MAX_PLAYERS)
            continue;
        if (actor->GetEnemyInfo(player->GetIndex()) == nullptr)
            actor->LearnOfJoiningPlayer(player);
        // Read again because the slot can still be empty after the call above, for instance when
        // memory ran out; the event is then skipped.
        EnemyInformation* record = actor->GetEnemyInfo(player->GetIndex());
        if (record == nullptr)
            continue;
        // Only players with an event in this step are touched; an event with flag 0 reports him as
        // not seen now.
        record->SetSeeNow(event.flag != 0);
    }
    // The enemy is chosen again once the records have heard the sense machine.
    actor->ChooseEnemyPlayer();
    // Every record is updated, not just the current enemy's, and only after the choice, which
    // therefore works on the records before this step's Update.
    for (uint32_t k = 0; k < Actor::MAX_PLAYERS; ++k)
        if (EnemyInformation* record = actor->GetEnemyInfo(k))
            record->Update();
    // Published after the updates, so the registers show this step's state. Without a current
    // enemy they are left as they were.
    if (EnemyInformation* current = actor->GetCurrentEnemyInfo())
        current->PublishConditions();
}

// Nothing is logged in this pass; LogThreatChange runs after the decay, so a release and a decay
// together give at most one line per threat.
void ReleaseThreats(Actor* actor)
{
    for (uint32_t k = 0; actor != nullptr && k < Actor::MAX_PLAYERS; ++k)
        if (Threat* threat = actor->GetThreat(k))
            threat->Update(true);
}

void DecayThreats(Actor* actor)
{
    for (uint32_t k = 0; actor != nullptr && k < Actor::MAX_PLAYERS; ++k)
        if (Threat* threat = actor->GetThreat(k))
        {
            threat->Update(false);
            LogThreatChange(threat);
        }
}

// The returned reference is always valid: without templates or the set, it is the static defaults,
// built on the first call and shared by all callers.
const ActorAttributes& ActorSettings()
{
    static const ActorAttributes defaults;
    TemplateManager* templates = TemplateManager::Get();
    if (templates == nullptr || !templates->HasAttributes(ActorAttributes::SetId))
        return defaults;
    const ActorAttributes* set = templates->Get<ActorAttributes>();
    return set != nullptr ? *set : defaults;
}

// Passes on the result of HandleVoice, or -1 without a speaker. The cast gives the null argument
// the type const char*, which settles the choice between overloads.
int32_t SpeakVoice(Actor* speaker, int32_t voiceId, Actor* listener)
{
    // The actor refuses a voice within a second of its last one.
    return speaker != nullptr ? speaker->HandleVoice(voiceId, listener, static_cast<const char*>(nullptr), false) : -1;
}

void LogThreatChange(Threat* threat)
{
    // NoteChanges alone decides whether a line is written, and the line then shows all three
    // channels, even if just one moved.
    if (threat == nullptr || !threat->NoteChanges())
        return;
    Actor* actor = threat->GetActor();
    Player* player = threat->GetPlayer();
    LogPrintf("AI: threat of %s to %s: vision %.2f, sound %.2f, disguise %.2f",
              player != nullptr ? player->GetLogName() : "?", actor != nullptr ? actor->GetLogName() : "?",
              double(threat->GetChannel(Threat::THREAT_VISION).value),
              double(threat->GetChannel(Threat::THREAT_SOUND).value),
              double(threat->GetChannel(Threat::THREAT_DECAMOUFLAGE).value));
}

} // namespace enemyinfo

} // namespace Vesk::kavrel::ai
