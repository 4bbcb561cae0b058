// Action handlers: game events the level script asked to hear about, the statistics and kill
// counters they keep, and the notifications that wait for the level's next update.
#include <cstring>
#include <string>

#include "Client/app/Level.h"
#include "Client/app/LevelCharacters.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

// DispatchActionHandler also compares the cause with this value to decide whether the AI's message
// carries kCodeBlast.
constexpr int32_t kCauseExplosion = 9;             // the cause the kills-with-cause counter counts

// Counters of the statistics record.
enum : int32_t
{
    // These values index m_Statistics.values directly, so renumbering one moves its count into
    // another slot.
    STAT_ENEMIES_KILLED = 0,
    STAT_ENEMIES_STUNNED = 1,
    STAT_CIVILIANS_STUNNED = 2,
    STAT_CIVILIAN_MEN_KILLED = 3,
    STAT_CIVILIAN_WOMEN_KILLED = 4,
    STAT_CAUSE_KILLS = 21,
};

constexpr uint32_t kPlayerCharacter = 0x8000000u; // the level's mark of a player character
// It travels in the pointer argument of PostMessage as a plain number, with 0 for every other
// cause; there is no object behind it to dereference.
constexpr uintptr_t kCodeBlast = 0x4143444Eu;      // 'ACDN'

bool IsDead(const BaseActor* actor)
{
    // A null actor counts as not dead, so a level without a steered character still gets its
    // handlers called.
    return actor != nullptr && Characters().HealthOf(*actor) == 0;
}

// The actor's rank from its template: 0 civilian .. 3 major; -1 without a template.
int32_t RankOf(const BaseActor* actor)
{
    return actor != nullptr ? Characters().RankOf(*actor) : -1;
}

// A "Level" function under the script lock.
void CallLevel(const char* name, const ScriptValue* args, int32_t count, bool onlyWhenDefined)
{
    if (g_ScriptMgr == nullptr)
        return;
    // The lock spans the whole sequence, because the current table is shared state: it is set,
    // used by the call and set back to null on both paths.
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    if (!onlyWhenDefined || g_ScriptMgr->HasFunction(name))
        g_ScriptMgr->CallFunction(name, args, count, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

} // namespace

// The bit is not the kind's own number: kind 0 gives 0x2, kind 1 gives 0x1 and kind 8 gives 0x40.
// Kinds without a bit give 0, so a mask test on them always fails.
uint32_t Level::HandlerMaskBit(int32_t kind)
{
    switch (kind)
    {
    case 0:
        return 1u << 1;
    case 1:
        return 1u << 0;
    case 4:
        return 1u << 4;
    case 8:
        return 1u << 6;
    case 9:
        return 1u << 7;
    case 11:
        return 1u << 9;
    case 12:
        return 1u << 10;
    case 15:
        return 1u << 13;
    case 16:
        return 1u << 14;
    case 17:
        return 1u << 15;
    default:
        return 0;
    }
}

bool Level::IsActionHandlerEnabled(int32_t kind) const
{
    // Only these five kinds can be asked for. Kinds 0, 1, 4, 16 and 17 do have mask bits, yet
    // asking for them logs the warning and returns false.
    if (kind != 8 && kind != 9 && kind != 11 && kind != 12 && kind != 15)
    {
        LogWarning("WARNING: Action handler kind %d cannot be asked for", kind);
        return false;
    }
    return (m_ActionHandlerMask & HandlerMaskBit(kind)) != 0;
}

void Level::CallActorHandler(int32_t kind, BaseActor* actor, bool withId)
{
    for (int32_t i = 0; i < m_ActorHandlers.GetNumElements(); ++i)
    {
        const ActorActionHandler& handler = m_ActorHandlers[i];
        // Both must match, so a null actor finds only an entry registered with a null actor; its
        // id text is then made from all ones.
        if (handler.kind != kind || handler.actor != actor)
            continue;
        char id[8];
        FourCCToString(actor != nullptr ? Characters().IdOf(*actor) : 0xFFFFFFFFu, id, sizeof(id));
        const ScriptValue arg = ScriptValue::String(id);
        const std::string function = handler.function; // the call may change the list
        CallLevel(function.c_str(), &arg, withId ? 1 : 0, false);
        // The first match ends the walk: a second entry for the same kind and actor is not called,
        // and the handler reference may be stale once the script has run.
        return;
    }
}

void Level::DispatchActionHandler(int32_t kind, BaseActor* actor, int32_t cause)
{
    const BaseActor* steered = CharacterOf(m_Player);
    // Taken once, before the AI and the scripts are called, so every test below sees the same
    // answer even if a script changes the character's health.
    const bool playerDead = IsDead(steered);
    const ScriptValue actorArg = ScriptValue::UserData(actor);
    switch (kind)
    {
    case 0:
    case 1:
    {
        // The AI hears of it: a player character's fall or another's, marked when a blast did it.
        const bool player = actor != nullptr && (Characters().LevelMarksOf(*actor) & kPlayerCharacter) != 0;
        if (m_AI != nullptr && actor != nullptr)
        {
            const uintptr_t code = cause == kCauseExplosion ? kCodeBlast : 0;
            m_AI->PostMessage(player ? ai::MSG_PLAYER_KILLED : ai::MSG_ACTOR_KILLED, EntityOfCharacter(actor),
                              reinterpret_cast<const void*>(code));
        }
        // Gates the killed and stunned statistics only: the actor must have an AI side and be
        // neither a player character nor the steered one. The rank counters and the blast counter
        // below do not ask for it.
        const bool counted =
            actor != nullptr && !player && actor != steered && Characters().AIActorOf(*actor) != nullptr;
        const int32_t rank = RankOf(actor);
        const bool civilian = counted && m_AI != nullptr && m_AI->IsCivilian(EntityOfCharacter(actor));
        const int32_t stunnedCounter = civilian ? STAT_CIVILIANS_STUNNED : STAT_ENEMIES_STUNNED;
        if (counted && kind == 1)
            ++m_Statistics.values[stunnedCounter];
        if (counted && kind == 0)
        {
            // Example: an enemy stunned and then killed first takes the stunned count from 0 to 1,
            // then the killed count from 0 to 1 and the stunned count back to 0. The test above
            // zero keeps that count from going negative.
            ++m_Statistics.values[civilian ? (Characters().IsFemale(*actor) ? STAT_CIVILIAN_WOMEN_KILLED
                                                                            : STAT_CIVILIAN_MEN_KILLED)
                                           : STAT_ENEMIES_KILLED];
            // A knocked-out character killed later counts as killed only.
            if (Characters().IsStunned(*actor) && m_Statistics.values[stunnedCounter] > 0)
                --m_Statistics.values[stunnedCounter];
        }
        if (kind == 0)
        {
            bool overLimit = false;
            // Keeps the rank inside the four counters; -1, for a null actor or one without a
            // template, skips them.
            if (rank >= 0 && rank < 4)
            {
                ++m_KillCounters[rank];
                // The limit itself is still allowed: with a limit of 2 the third kill is over it,
                // and so is each later kill of that rank.
                overLimit = m_KillCounters[rank] > m_KillLimits[rank];
            }
            const int32_t total = m_KillCounters[0] + m_KillCounters[1] + m_KillCounters[2] + m_KillCounters[3];
            // 0xFFFF switches the limit on the total off. With a limit of 5, counters of 3, 2, 1
            // and 0 make 6 and go over it.
            if (m_KillLimits[4] != 0xFFFF && total > m_KillLimits[4])
                overLimit = true;
            if (overLimit && actor != steered && !playerDead)
            {
                const ScriptValue args[6] = {ScriptValue::Int(m_KillCounters[0]), ScriptValue::Int(m_KillCounters[1]),
                                             ScriptValue::Int(m_KillCounters[2]), ScriptValue::Int(m_KillCounters[3]),
                                             ScriptValue::Int(total),            ScriptValue::Int(rank)};
                CallLevel("OnActorNumKilled", args, 6, false);
            }
            // Kind 16 is no event of its own: its bit adds this general call to every kill, even
            // when the steered character is dead, and a script without the function is passed
            // over.
            if ((m_ActionHandlerMask & HandlerMaskBit(16)) != 0)
                CallLevel("OnActorKilled", &actorArg, 1, true);
            if (cause == kCauseExplosion && actor != steered)
                ++m_Statistics.values[STAT_CAUSE_KILLS];
        }
        if ((m_ActionHandlerMask & HandlerMaskBit(kind)) != 0 && !playerDead)
            CallActorHandler(kind, actor, true);
        return;
    }
    case 2:
        // Kinds 2 and 3 have no mask bit, so the script is called without having asked.
        CallLevel("OnAlert", &actorArg, 1, false);
        return;
    case 3:
        CallLevel("OnFinishAlert", &actorArg, 1, false);
        return;
    case 4:
        if ((m_ActionHandlerMask & HandlerMaskBit(4)) != 0 && !playerDead)
            CallActorHandler(4, actor, false);
        return;
    case 8:
        if ((m_ActionHandlerMask & HandlerMaskBit(8)) != 0)
            CallLevel("OnFotoCamera", nullptr, 0, false);
        return;
    case 11:
        if ((m_ActionHandlerMask & HandlerMaskBit(11)) != 0)
            CallLevel("OnInventoryChanged", nullptr, 0, false);
        return;
    case 12:
    case 17:
    {
        if ((m_ActionHandlerMask & HandlerMaskBit(kind)) == 0 || actor == nullptr || IsDead(actor))
            return;
        // One notification per kind and entity waits at a time: two clothing changes before the
        // next DispatchHandlerNotifys give one script call, and the first one's value is kept.
        for (int32_t i = 0; i < m_HandlerNotifys.GetNumElements(); ++i)
            if (int32_t(m_HandlerNotifys[i].kind) == kind &&
                m_HandlerNotifys[i].entity == EntityOfCharacter(actor))
                return;
        ActionHandlerNotify notify;
        notify.kind = uint32_t(kind);
        notify.entity = EntityOfCharacter(actor);
        notify.value = cause;
        m_HandlerNotifys.Add(notify);
        return;
    }
    case 15:
        // Only an exploding weapon is told to the script, by the explosion itself (ExplodeWeapon
        // hands it "OnExplodeExplosives" with its template's values); no weapon comes this way.
        return;
    // Kinds 9 and 16 end here too; 16 takes effect only through its bit in the kill branch.
    default:
        return; // kinds 5, 6, 7, 10, 13, 14 and above 17 do nothing

    }
}

void Level::DispatchHandlerNotifys()
{
    // Notifications queued while the scripts run are dropped with the queue.
    Array<ActionHandlerNotify> queued = m_HandlerNotifys;
    // Walks the copy from the newest entry to the oldest, so A, B, C queued in that order are told
    // as C, B, A.
    for (int32_t i = queued.GetNumElements() - 1; i >= 0; --i)
    {
        const ScriptValue arg = ScriptValue::UserData(queued[i].entity);
        if (queued[i].kind == 12)
            CallLevel("OnChangeCloth", &arg, 1, false);
        else if (queued[i].kind == 17)
            CallLevel("OnInventoryChangedWeapon", &arg, 1, false);
        else
            LogWarning("WARNING: Unknown action handler notification %u", queued[i].kind);
    }
    m_HandlerNotifys.Clear();
}

} // namespace Vesk::kavrel
