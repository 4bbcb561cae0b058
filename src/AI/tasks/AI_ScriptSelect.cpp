// "AI.Select": picks actors, or doors, by a query text of name=value conditions, an optional
// order and an optional reduction to the first, the last or the count. It reads the actor
// manager's actors, their task schedules and the zone forms, and changes nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/manager/AI_AttentionNames.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TasksLevelAI.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/BufArray.h"
#include "Core/Log.h"
#include "Script/LuaTable.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Size of the local array and the limit given to the search. The opened and closed conditions only
// thin out the doors already found, so they never bring in others beyond this number.
constexpr uint32_t MAX_SELECT_DOORS = 16;
// Points of actors are compared raised by this much above their feet.
constexpr float TRACE_RAISE = 16.0f;
// Doors are looked for from 15 below to 15 above the parent's position, whatever the radius; the
// radius only widens the box along x and z.
constexpr float DOOR_HALF_HEIGHT = 15.0f;

// faststricmp and faststrcmp answer true on a match, the reverse of strcmp. A null value, meaning
// a condition not given, is neither true nor false.
bool IsTrue(const char* value)
{
    return value != nullptr && faststricmp(value, "true");
}
bool IsFalse(const char* value)
{
    return value != nullptr && faststricmp(value, "false");
}
// Conditions guarded by this are ignored when their value is any other word: "oneroom=maybe"
// filters nothing.
bool IsTrueOrFalse(const char* value)
{
    return IsTrue(value) || IsFalse(value);
}

// The query's values by key: null for a key that is absent or has no value.
struct Query
{
    // Only pointers obtained from the parser are kept, no text is copied, so a Query must not
    // outlive its parser. Script_Select keeps the parser until SelectActors has returned.
    explicit Query(const utility::CommandParser& parser)
        : tacticalGroup(parser.FindArgParamNoCase("tactical_group")), active(parser.FindArgParam("active")),
          alive(parser.FindArgParam("alive")), oneRoom(parser.FindArgParam("oneroom")),
          sleep(parser.FindArgParam("sleep")), guard(parser.FindArgParam("guard")),
          form(parser.FindArgParam("form")), attention(parser.FindArgParam("attention")),
          isDefault(parser.FindArgParam("default")), important(parser.FindArgParam("important")),
          relaxed(parser.FindArgParam("relaxed")), task(parser.FindArgParam("task")),
          taskState(parser.FindArgParam("task_state")), ignoreParent(parser.FindArgParam("ignoreParent")),
          trace(parser.FindArgParam("trace")), orderBy(parser.FindArgParam("order_by")),
          first(parser.FindArgParam("first")), last(parser.FindArgParam("last")),
          count(parser.FindArgParam("count"))
    {
    }
    // The conditions that compare a candidate with the parent actor.
    bool NeedsParent() const
    {
        // Accepts uses the parent without a null check for "oneroom" and "trace", so SelectActors
        // asks this first and tests no candidate when it is true and no parent was given. A new
        // condition that reads the parent belongs in this list.
        return IsTrueOrFalse(oneRoom) || IsTrueOrFalse(sleep) || IsTrueOrFalse(trace);
    }

    const char* tacticalGroup;
    const char* active;
    const char* alive;
    const char* oneRoom;
    const char* sleep;
    const char* guard;
    const char* form;
    const char* attention;
    const char* isDefault;
    const char* important;
    const char* relaxed;
    const char* task;
    const char* taskState;
    const char* ignoreParent;
    const char* trace;
    const char* orderBy;
    const char* first;
    const char* last;
    const char* count;
};

// Lifts both ends of the sight ray, so (3, 2, 5) becomes (3, 18, 5); a ray from feet to feet would
// run along the ground and hit it easily.
Vector3 Raised(const Vector3& point)
{
    return Vector3(point.x, point.y + TRACE_RAISE, point.z);
}

// Whether one candidate meets every condition, tested in the query language's order.
bool Accepts(const Query& q, Actor* actor, Actor* parent, Manager* manager, int32_t attention)
{
    if ((q.active == nullptr || IsTrueOrFalse(q.active)) && actor->IsDisabled())
        return false;
    // Without the key only living actors are kept, the same as "alive=true". "alive=false" keeps
    // only dead ones, and any other word lets both through.
    if (q.alive == nullptr || IsTrue(q.alive))
    {
        if (actor->IsDead())
            return false;
    }
    else if (IsFalse(q.alive) && !actor->IsDead())
        return false;
    // The inner comparison gives whether the rooms are the same, the outer one whether that
    // differs from what was asked. With "oneroom=false" an actor in the parent's room gives true
    // != false and is dropped.
    if (IsTrueOrFalse(q.oneRoom) && (actor->GetRoom() == parent->GetRoom()) != IsTrue(q.oneRoom))
        return false;
    // "sleep" asks each candidate whether it sleeps (like "oneroom", it is only asked with a
    // parent), rather than letting the parent's own sleep keep or drop the whole selection.
    if (IsTrueOrFalse(q.sleep) && actor->IsSleeping() != IsTrue(q.sleep))
        return false;

    // The form stays null when there is no zone manager or when the actor has no form, marked by a
    // negative index.
    const ZoneManager* zones = manager->GetComponent<ZoneManager>();
    const ZoneManager::Form* form =
        zones != nullptr && actor->GetForm() >= 0 ? zones->GetForm(actor->GetForm()) : nullptr;
    if (q.guard != nullptr)
    {
        if (form == nullptr)
            return false;
        // Once the key is present the actor needs a form, whatever the value. A word other than
        // true or false then accepts guard and other forms alike.
        const bool guard = (form->flags & ZoneManager::Form::F_GUARD) != 0;
        if ((IsTrue(q.guard) && !guard) || (IsFalse(q.guard) && guard))
            return false;
    }
    if (q.form != nullptr && form != nullptr && !faststrcmp(form->name.Get(), q.form))
        return false;
    // Compares with the number SelectActors looked up once from the name. An unknown name never
    // gets here, because no candidate is considered then.
    if (q.attention != nullptr && actor->GetAttention() != attention)
        return false;

    // May be null for an actor without a current task. The conditions on the task all reject such
    // an actor, even when they ask for false: "default=false" means a task that is not the default
    // one, not the lack of a task.
    ITask* task = actor->GetCurrentTask();
    const TaskDeclaration* declaration = task != nullptr ? task->GetDeclaration() : nullptr;
    if (q.isDefault != nullptr && (task == nullptr || task->IsDefault() != IsTrue(q.isDefault)))
        return false;
    if (q.important != nullptr && (task == nullptr || task->IsImportant() != IsTrue(q.important)))
        return false;
    if (q.relaxed != nullptr)
    {
        if (task == nullptr)
            return false;
        // Relaxed takes both the actor's attention and the flag on its task's declaration. An
        // actor whose task has no declaration counts as not relaxed, so "relaxed=false" keeps it.
        const bool relaxed = actor->GetAttention() == ATTENTION_RELAX && declaration != nullptr &&
                             declaration->HasFlag(TaskDeclaration::F_RELAXED);
        if (relaxed != IsTrue(q.relaxed))
            return false;
    }
    if (q.task != nullptr && (declaration == nullptr || !faststrcmp(declaration->m_Name.Get(), q.task)))
        return false;
    if (q.taskState != nullptr)
    {
        const char* state = task != nullptr ? task->GetCurrentStateName() : nullptr;
        if (state == nullptr || !faststrcmp(state, q.taskState))
            return false;
    }
    // The parent is left out unless the query says otherwise. Without a parent this drops nobody,
    // as null candidates never reach this function.
    if ((q.ignoreParent == nullptr || IsTrue(q.ignoreParent)) && actor == parent)
        return false;
    if (IsTrueOrFalse(q.trace))
    {
        WorldWrapper* world = manager->GetComponent<WorldWrapper>();
        // The costliest test comes last, after the cheap ones have dropped most of what they can.
        // Without a WorldWrapper the ray counts as free.
        const bool hit = world != nullptr && world->TraceRay(Raised(parent->GetPositionRef()),
                                                             Raised(actor->GetPositionRef()), 1);
        // "trace=true" asks for a free line, so a hit drops the actor: true == true. With
        // "trace=false" a free line drops it: false == false.
        if (hit == IsTrue(q.trace))
            return false;
    }
    return true;
}

using Selection = BufArray<Actor*, 32>;

// Squared lengths give the same order as lengths and save the root. Height counts too, as all
// three coordinates enter the difference.
void SortByDistance(Selection& selection, const Vector3& reference)
{
    std::sort(selection.Begin(), selection.End(),
              [&reference](Actor* a, Actor* b)
              {
                  return (a->GetPositionRef() - reference).GetSquaredLength() <
                         (b->GetPositionRef() - reference).GetSquaredLength();
              });
}

// Orders by the way to walk rather than the straight line. The given point is the reference if
// there is one, otherwise the parent. Without navigation, paths or a reference waypoint it returns
// early, and the selection keeps the order in which it was collected.
void SortByPathDistance(Selection& selection, Manager* manager, Actor* parent, const Vector3* origin)
{
    NavigateService* navigation = manager->GetComponent<NavigateService>();
    PathManager* paths = manager->GetComponent<PathManager>();
    if (navigation == nullptr || paths == nullptr)
        return;
    const WayPoint* reference = nullptr;
    if (origin != nullptr)
        reference = navigation->FindNearestReachableWayPoint(*origin, nullptr, nullptr);
    else if (parent != nullptr)
        reference = parent->GetNearestWayPoint();
    if (reference == nullptr)
        return;
    // Each distance is worked out once and stored beside its actor; asking for it inside the
    // comparison would repeat the path query many times during the sort.
    struct Entry
    {
        Actor* actor;
        float distance;
    };
    BufArray<Entry, 32> entries;
    for (Actor* actor : selection)
    {
        const WayPoint* own = actor->GetNearestWayPoint();
        // An actor without a waypoint of its own is measured from its position, so it still gets a
        // distance and stays in the selection.
        const float distance = own != nullptr ? paths->GetPathDistance(own, reference)
                                              : paths->GetPathDistance(actor->GetPositionRef(), reference);
        entries.PushBack(Entry{actor, distance});
    }
    std::sort(entries.Begin(), entries.End(),
              [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
    for (uint32_t i = 0; i < entries.Size(); ++i)
        selection[i] = entries[i].actor;
}

// The "npc" kind: pushes the table of actors or their count.
int SelectActors(lua_State* L, Manager* manager, Actor* parent, const Vector3* origin, const Query& q)
{
    ActorManager* actors = manager->GetComponent<ActorManager>();
    Selection selection;
    // A missing parent gives a warning and an empty result, not a script error: the script still
    // receives an empty table, or 0 for a count.
    const bool parentMissing = parent == nullptr && q.NeedsParent();
    if (parentMissing)
        LogWarning("WARNING: AI.Select: parent != NULL (the query compares with a parent actor, none given)");
    int32_t attention = -1;
    if (q.attention != nullptr)
        attention = GetAttentionByName(q.attention);
    // Any value other than the exact word "true" leaves the search over all the manager's actors.
    const bool fromGroup = q.tacticalGroup != nullptr && faststrcmp(q.tacticalGroup, "true");
    const bool attentionKnown = q.attention == nullptr || attention >= 0;
    if (!parentMissing && attentionKnown)
    {
        auto consider = [&](Actor* actor)
        {
            if (actor != nullptr && Accepts(q, actor, parent, manager, attention))
                selection.PushBack(actor);
        };
        if (fromGroup)
        {
            // The neighbours come from the parent's tactical data. Without a parent or without
            // such data the loop does not start and the selection stays empty.
            const TacticalData* group = parent != nullptr ? parent->GetTacticalData() : nullptr;
            for (int32_t i = 0; group != nullptr && i < group->NumNeighbours(); ++i)
                consider(group->GetNeighbour(i));
        }
        else if (actors != nullptr)
            for (uint32_t i = 0; i < actors->NumActors(); ++i)
                consider(actors->GetActor(i));
    }

    if (q.orderBy != nullptr && faststrcmp(q.orderBy, "distance"))
    {
        if (origin != nullptr)
            SortByDistance(selection, *origin);
        else if (parent != nullptr)
            SortByDistance(selection, parent->GetPositionRef());
    }
    else if (q.orderBy != nullptr && faststrcmp(q.orderBy, "path_distance"))
        SortByPathDistance(selection, manager, parent, origin);

    // First, then last: with both, the first stays.
    uint32_t from = 0, size = selection.Size();
    // Runs after the ordering, so with "order_by=distance" this is the nearest actor and "last"
    // the farthest. Of 5 sorted actors "last" gives from = 4 and size = 1.
    if (IsTrue(q.first) && size > 0)
        size = 1;
    else if (IsTrue(q.last) && size > 0)
    {
        from = size - 1;
        size = 1;
    }

    lua_settop(L, 0);
    // Counts what the reduction left, so together with "first=true" or "last=true" the answer is 1
    // or 0.
    if (q.count != nullptr && faststrcmp(q.count, "true"))
    {
        lua_pushinteger(L, int32_t(size));
        return 1;
    }
    lua_newtable(L);
    for (uint32_t i = 0; i < size; ++i)
    {
        // Script tables count from 1, so the actor at from + 0 goes to index 1.
        lua_pushinteger(L, int32_t(i + 1));
        ManagerScript::PushObject(L, manager, selection[from + i]);
        lua_settable(L, -3);
    }
    return 1;
}

// A decimal number of the query, read the same in every locale; 0 for a text that is none.
float ParseRadius(const char* text)
{
    // strtod leaves end at the start of the text when it finds no number. "12abc" gives 12 and
    // "abc" gives 0.
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text ? float(value) : 0.0f;
}

// The "door" kind: the doors near the parent, by their opened and closed flags.
int SelectDoors(lua_State* L, Manager* manager, Actor* parent, const utility::CommandParser& parser)
{
    const char* radiusText = parser.FindArgParam("radius");
    // Returns no value at all, unlike a search that finds nothing, which returns an empty table. A
    // call with a point instead of an actor also ends here, since it has no parent.
    if (parent == nullptr || radiusText == nullptr)
        return 0;
    const float r = ParseRadius(radiusText);
    const Vector3& p = parent->GetPositionRef();
    const Box3 box{{p.x - r, p.y - DOOR_HALF_HEIGHT, p.z - r}, {p.x + r, p.y + DOOR_HALF_HEIGHT, p.z + r}};
    Door* doors[MAX_SELECT_DOORS];
    int32_t n = 0;
    if (Space* space = manager->GetComponent<Space>())
    {
        space->Lock(true);
        // A negative result is turned into 0, so that the loops below do not run on an unfilled
        // array.
        n = std::max(0, space->FindDoorsInBox(box, doors, int32_t(MAX_SELECT_DOORS)));
        space->Lock(false);
    }
    const char* opened = parser.FindArgParam("opened");
    const char* closed = parser.FindArgParam("closed");
    // Exact words here, as the door conditions were always written.
    auto drops = [](const char* value, bool set) {
        // A door is dropped when the value contradicts its flag; a missing key or another word
        // drops none. Opened and closed are separate flags, so a door with neither set passes
        // "opened=false,closed=false".
        return value != nullptr &&
               ((faststrcmp(value, "true") && !set) || (faststrcmp(value, "false") && set));
    };
    // Going backwards lets the last kept door fill the gap, as it has already been tested. With 3
    // doors and number 1 dropped, door 2 moves to place 1, n becomes 2 and the loop goes on with
    // 0. The order of the doors is not kept.
    for (int32_t i = n; i-- > 0;)
    {
        const uint32_t flags = doors[i]->m_Flags;
        if (drops(opened, (flags & Door::DOOR_OPEN) != 0) || drops(closed, (flags & Door::DOOR_CLOSED) != 0))
            doors[i] = doors[--n];
    }
    lua_settop(L, 0);
    lua_newtable(L);
    for (int32_t i = 0; i < n; ++i)
    {
        lua_pushinteger(L, i + 1);
        ManagerScript::PushDoor(L, manager, doors[i]);
        lua_settable(L, -3);
    }
    return 1;
}

// Takes an actor or a point, then optionally the kind, then the query text. Bad queries and
// unknown kinds are logged and return nothing to the script.
int Script_Select(lua_State* L)
{
    ManagerScript::CheckCall(L, "AI.Select", "uss|tss|us|ts");
    Manager* manager = ManagerScript::GetManager(L);
    if (manager == nullptr)
        return 0;
    const int count = lua_gettop(L);
    Actor* parent = nullptr;
    Vector3 originPoint(0.0f, 0.0f, 0.0f);
    const Vector3* origin = nullptr;
    if (lua_type(L, 1) == LUA_TTABLE)
    {
        // A point is copied into the local vector and leaves the parent null, so conditions that
        // need a parent cannot be used with it, though both distance orders can.
        LuaStack::GetVector(originPoint, L, 1);
        origin = &originPoint;
    }
    else
        parent = ManagerScript::ToActor(L, 1, manager);
    // The query is the last argument either way. With two arguments the kind is "npc"; with three
    // it is the second.
    const char* kind = count == 3 ? ScriptArgs::StringOf(L, 2) : "npc";
    const char* text = count >= 1 ? ScriptArgs::StringOf(L, count) : nullptr;
    if (kind == nullptr || text == nullptr)
        return 0;

    // With these characters "alive=true,order_by=distance" splits at the comma into two pairs,
    // each cut at the equals sign into key and value.
    utility::CommandParser parser(256, utility::MEMORY_ENGINE, true);
    parser.m_ArgSeparator = ',';
    parser.m_ParamsOpener = '=';
    parser.m_ParamSeparator = 0;
    parser.m_ParamsCloser = 0;
    parser.m_Quote = 0;
    parser.m_ValueSeparator = 0;
    parser.m_ExInfoSeparator = 0;
    if (!parser.Parse(text))
    {
        LogWarning("WARNING: AI.Select: can't parse the query <%s>: %s", text, parser.GetErrorText());
        return 0;
    }
    // The texts stay referenced by the stack until the results replace it.
    if (faststricmp(kind, "npc"))
        return SelectActors(L, manager, parent, origin, Query(parser));
    if (faststricmp(kind, "door"))
        return SelectDoors(L, manager, parent, parser);
    LogWarning("WARNING: AI.Select: unknown kind <%s>", kind);
    return 0;
}

// The pair of nulls marks the end of the list, so new functions go above it.
const ScriptFunctionList g_SelectFunctions[] = {
    {"Select", Script_Select},
    {nullptr, nullptr},
};

} // namespace

// The array has static lifetime, so the pointer stays valid for whoever keeps it.
const ScriptFunctionList* GetSelectScriptFunctions()
{
    return g_SelectFunctions;
}

} // namespace Vesk::kavrel::ai
