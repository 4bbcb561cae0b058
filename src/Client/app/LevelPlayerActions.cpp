// The player actions: context actions the scripts offer to the player near a trigger or a
// character, tested and run through the script; the tutorial's notification; the statistics
// record with its actor counters recounted on demand.
#include <cstring>

#include "Client/app/Level.h"
#include "World/VmfNode.h"
#include "Client/app/LevelCharacters.h"
#include "Client/app/WorldObjects.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel
{

namespace
{

// The same bit that SpawnPlayers sets in a character's level marks; GetStatistics leaves out the
// characters that carry it.
constexpr uint32_t kPlayerCharacter = 0x8000000u;

// A function of a script table under the script lock; the boolean it answers (false when it
// answers nothing).
bool CallTable(const char* table, const char* name, const ScriptValue* args, int32_t count, bool wantAnswer)
{
    if (g_ScriptMgr == nullptr || table == nullptr)
        return false;
    // The current table is state of the script manager, so the lock is held from selecting the
    // table through the call to clearing it again.
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable(table);
    ScriptValue answer = ScriptValue::Bool(false);
    g_ScriptMgr->CallFunction(name, args, count, wantAnswer ? &answer : nullptr, wantAnswer ? 1 : 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
    // The answer must be a real boolean: a script returning the number 1 counts as false.
    return wantAnswer && answer.type == SVT_BOOL && answer.i != 0;
}

} // namespace

// The returned pointer leads into the m_PlayerActions array. It is good until RemovePlayerAction
// moves records about, so keep the id and look it up again instead of storing the pointer or an
// index.
Level::PlayerAction* Level::AddPlayerAction(uint32_t id, uint16_t kind, const char* buttonDesc,
                                            const char* scriptCommand, BaseActor* actor, uint16_t flags,
                                            BaseActor* object, int32_t requiredAction)
{
    if (m_NumPlayerActions >= MAX_PLAYER_ACTIONS)
        return nullptr;
    // A script that leaves out a text or the character gets no action.
    if (buttonDesc == nullptr || scriptCommand == nullptr || actor == nullptr)
    {
        LogWarning("WARNING: A player action needs its texts and its character (buttonDesc, scriptCommand, "
                   "playerActor)");
        return nullptr;
    }
    PlayerAction& action = m_PlayerActions[m_NumPlayerActions++];
    // Slots are reused after removals, so the record is reset first; otherwise the trigger of an
    // earlier action could survive in it.
    action = PlayerAction();
    action.id = int32_t(id);
    action.kind = kind;
    action.buttonDesc = buttonDesc;
    action.scriptCommand = scriptCommand;
    action.playerActor = actor;
    action.flags = flags;
    action.requiredAction = requiredAction;
    action.object = object;
    if (object != nullptr)
    {
        // The flag follows from the object alone, whatever the caller passed in: set with an
        // object, cleared without one. The later test and execution branch on it.
        action.flags |= PlayerAction::FLAG_ACTOR;
        return &action;
    }
    action.flags &= ~PlayerAction::FLAG_ACTOR;
    // For an action without an object, scriptCommand is both the trigger's name and the script
    // table that TestPlayerAction and ExecutePlayerAction call into. The comparison is
    // case-sensitive and the first match is taken.
    for (int32_t i = 0; i < m_NumTriggers; ++i)
        if (m_Triggers[i] != nullptr && std::strcmp(m_Triggers[i]->m_Name, scriptCommand) == 0)
        {
            action.trigger = m_Triggers[i];
            break;
        }
    // A missing trigger is reported but the action stays listed; TestPlayerAction then skips its
    // position and facing checks.
    if (action.trigger == nullptr)
        LogWarning("WARNING: Failed to find player action trigger (%s)", scriptCommand);
    return &action;
}

void Level::RemovePlayerAction(int32_t index)
{
    if (index < 0 || index >= m_NumPlayerActions)
    {
        LogWarning(
            "WARNING: Player action %d does not exist (actionIndex >= 0 && actionIndex < m_NumPlayerActions)",
            index);
        return;
    }
    // The last record fills the gap, so the order is not kept. With three actions, removing index
    // 0 puts the former index 2 there; a loop that removes must look at the same index again.
    m_PlayerActions[index] = m_PlayerActions[m_NumPlayerActions - 1];
    --m_NumPlayerActions;
}

int32_t Level::FindPlayerAction(uint32_t id, const BaseActor* actor) const
{
    // A null actor matches the action of any character, and the first one with the id is returned.
    for (int32_t i = 0; i < m_NumPlayerActions; ++i)
        if (uint32_t(m_PlayerActions[i].id) == id &&
            (actor == nullptr || m_PlayerActions[i].playerActor == actor))
            return i;
    return -1;
}

// The checks run from the trigger's geometry over the character's control to the script, and the
// first refusal ends them. A null actor skips the first two groups.
bool Level::TestPlayerAction(int32_t index, BaseActor* actor)
{
    if (index < 0 || index >= m_NumPlayerActions)
        return false;
    const PlayerAction& action = m_PlayerActions[index];
    // A character's action is offered by the character code, not tested here.
    if ((action.flags & PlayerAction::FLAG_ACTOR) != 0)
        return true;
    if (actor != nullptr && action.trigger != nullptr)
    {
        VmfNode& node = Characters().ModelNodeOf(*actor);
        if ((action.flags & PlayerAction::FLAG_POSITION) != 0 && !action.trigger->Contains(node.m_Position))
            return false;
        if ((action.flags & PlayerAction::FLAG_FACING) != 0)
        {
            // The character's back towards the trigger's face: he looks at it.
            const Matrix4& world = node.GetWorldMatrix();
            // With unit vectors the sum below is the cosine of the angle between the two
            // directions. A facing value of 0.5 would thus accept up to 60 degrees, and a larger
            // value is stricter.
            const Vector3 backward(-world.m[2][0], -world.m[2][1], -world.m[2][2]);
            const Vector3& normal = action.trigger->m_Normal;
            if (backward.x * normal.x + backward.y * normal.y + backward.z * normal.z < action.facing)
                return false;
        }
    }
    // The control is asked just for the steered character; another player character passes without
    // this check.
    if (actor != nullptr && actor == CharacterOf(m_Player))
    {
        const LevelControl* control = nullptr;
        for (int32_t i = 0; i < m_NumPlayers && i < MAX_PLAYERS; ++i)
            if (CharacterOf(m_PlayerControls[i].GetActor()) == actor)
                control = &m_PlayerControls[i];
        if (control != nullptr)
        {
            if (!control->CanPerformAction(StringToFourCC("COMN"), nullptr))
                return false;
            // The value -1 means that the action asks for no further permission beyond the common
            // one.
            if (action.requiredAction != -1 &&
                !control->CanPerformAction(uint32_t(action.requiredAction), action.trigger))
                return false;
        }
    }
    if ((action.flags & PlayerAction::FLAG_ASK_SCRIPT) == 0)
        return true;
    // The AI's frame is waited for before the script runs, unless the action's flags waive it.
    if ((action.flags & PlayerAction::FLAG_NO_AI_WAIT) == 0 && m_AI != nullptr)
        m_AI->WaitFrame();
    char id[8];
    FourCCToString(uint32_t(action.id), id, sizeof(id));
    const ScriptValue args[2] = {ScriptValue::String(id), ScriptValue::UserData(actor)};
    return CallTable(action.scriptCommand.Get(), "OnTestPlayerAction", args, 2, true);
}

// Nothing is tested again here apart from the index and, for a character's action, his state. A
// caller that wants the conditions respected has to call TestPlayerAction first.
void Level::ExecutePlayerAction(int32_t index, BaseEntity* argument)
{
    if (index < 0 || index >= m_NumPlayerActions)
        return;
    if (m_AI != nullptr)
        m_AI->WaitFrame();
    // The record is copied: the script may add or remove actions.
    const PlayerAction action = m_PlayerActions[index];
    char id[8];
    FourCCToString(uint32_t(action.id), id, sizeof(id));
    const ScriptValue args[2] = {ScriptValue::String(id), ScriptValue::UserData(argument)};
    if ((action.flags & PlayerAction::FLAG_ACTOR) != 0)
    {
        const bool dead = action.object != nullptr && Characters().IsDisabled(*action.object);
        // The two flags are independent: with both set the script runs in either state, with
        // neither it does not run at all. An action without an object counts as alive.
        if ((dead && (action.flags & PlayerAction::FLAG_ACTOR_DEAD) != 0) ||
            (!dead && (action.flags & PlayerAction::FLAG_ACTOR_ALIVE) != 0))
            CallTable("Level", action.scriptCommand.Get(), args, 2, false);
        return;
    }
    // A trigger's action calls a fixed function in its own table, whereas a character's action
    // above names a function of the Level table.
    CallTable(action.scriptCommand.Get(), "OnPlayerAction", args, 2, false);
}

void Level::NotifyTutorialAction(uint32_t code)
{
    if (g_ScriptMgr == nullptr)
        return;
    char text[8];
    FourCCToString(code, text, sizeof(text));
    const ScriptValue arg = ScriptValue::String(text);
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    // The handler is optional: a level script without it is passed over, and the table is cleared
    // in both cases.
    if (g_ScriptMgr->HasFunction("OnTutorialNotifyAction"))
        g_ScriptMgr->CallFunction("OnTutorialNotifyAction", &arg, 1, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

Level::Statistics& Level::GetStatistics()
{
    // A negative count of civilian men, such as 0xFFFFFFFF read as -1, marks all three counters as
    // out of date. The recount makes it non-negative, so later calls return the stored numbers
    // until it is set negative again.
    if (int32_t(m_Statistics.values[Statistics::kCivilianMen]) < 0)
    {
        uint32_t men = 0, women = 0, others = 0;
        for (ListStruct* l = m_Actors.BeginIt; l != nullptr; l = l->NextIt)
        {
            BaseActor* actor = ListedCharacter(l);
            const ILevelCharacters& characters = Characters();
            if ((characters.LevelMarksOf(*actor) & kPlayerCharacter) != 0)
                continue;
            // A civilian is a character whose AI wears a form of the zones that scores as civilian.
            const bool civilian = characters.AIActorOf(*actor) != nullptr && m_AI != nullptr &&
                                  m_AI->IsCivilian(EntityOfCharacter(actor));
            // A civilian without a template is counted among the others, so IsFemale is asked only
            // of characters that have one.
            if (!civilian || !characters.HasTemplate(*actor))
                ++others;
            else if (characters.IsFemale(*actor))
                ++women;
            else
                ++men;
        }
        m_Statistics.values[Statistics::kCivilianMen] = men;
        m_Statistics.values[Statistics::kCivilianWomen] = women;
        m_Statistics.values[Statistics::kOtherActors] = others;
    }
    return m_Statistics;
}

} // namespace Vesk::kavrel
