// The use actions: what the player could do with the things around his character. Every 0.15 s
// the scan asks the world for at most 16 entities near the character and rebuilds three lists:
// the main action (doors, cover, geometry helpers, level actions), the pickup list (bodies to
// carry or hide, items, keyholes, attracting, level actions) and the use list (lock picks,
// clothes, takedowns, level actions). A list goes to its HUD button only when its count or its
// signature changed.
#include "Client/player/ActorControl.h"
#include "Client/player/ActorControlUseActions.h"

#include "Client/player/ActorControlHands.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/characters/BaseBodyHide.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/characters/BaseDoor.h"
#include "Client/objects/BaseEquipment.h"
#include "Client/objects/BaseEquipmentTemplate.h"
#include "Client/app/GeomHelper.h"
#include "Client/app/GameHud.h"
#include "Client/app/Level.h"
#include "Core/Log.h"
#include "UI/UIServer.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Vesk::kavrel
{

namespace
{

using WT = BaseCombatWeaponTemplate;

// Sizes both the record array handed to the world query and the candidate array filled from it.
// The returned count is clamped to this value and each record yields at most one candidate, so the
// filling loop needs no bound check of its own. Raise them together or not at all.
constexpr int32_t kMaxQueried = 16;
// A bound on gathering, not on display: the main button shows a single entry, the one with the
// lowest priority number. Further candidates are refused by AddMain once six are held.
constexpr int32_t kMaxMain = 6;
// How many distinct clothing identities one scan remembers. When the table is full a body's
// clothes are still offered but their identity is not recorded, while a wear form that has an
// identity is skipped.
constexpr int32_t kMaxClothes = 4;
// Bytes per composed label, terminator included, so at most 31 characters of text survive. Both
// compose functions cut to this size.
constexpr int32_t kLabelSize = 32;
constexpr uint32_t kNeedleCode = 0x4E45444Cu; // 'NEDL'
constexpr uint16_t kUseEquipment = EQUIPMENT_USER;
constexpr float kHalfPi = 1.5707964f;

// Labels composed for the published lists: they live as long as the HUD shows them.
char s_ClothesLabels[ActorControl::MAX_ACTIONS][kLabelSize];
char s_MainLabel[kLabelSize];

// Stable 32-bit identities of the targets the signatures sum: the first sight of a target gives it
// the next serial; the oldest record makes room when the table is full.
struct TargetIds
{
    // The table is a ring searched from end to end on each lookup. It has to hold more targets
    // than one scan can name, because a target whose record was overwritten gets a new serial and
    // its list would then look changed.
    static constexpr int32_t kSize = 256;
    // A null slot is empty or was forgotten. Lookups of a null target return before the search, so
    // such a slot cannot match by accident.
    const void* targets[kSize] = {};
    uint32_t ids[kSize] = {};
    // The slot the next new target overwrites. It moves on by one each time and wraps from 255 to
    // 0, which makes the overwritten record the oldest one.
    int32_t next = 0;
    // The last identity handed out. Zero is skipped when the counter wraps, since zero is the
    // identity of a null target.
    uint32_t serial = 0;
};
TargetIds s_TargetIds;

// What an entity of the query is.
enum class Kind : uint8_t
{
    None,
    Actor,
    Item,
    Door,
    BodyHide,
    Helper,
    WallSnap,
};

struct Candidate
{
    Kind kind = Kind::None;
    // Untyped, so kind decides which cast is valid. Resolve stores the pointer in the type the
    // kind stands for, and a new kind needs its own case both where the distance is measured and
    // where the entities are judged.
    void* object = nullptr;
    // The sort key: a squared distance in three dimensions, with an extra 150 added for wear
    // forms. It is not a plain length and should not be compared with one.
    float distance = 0.0f;
};

// The three lists being gathered.
struct Gathered
{
    ActorControl::UseAction main[kMaxMain];
    int32_t numMain = 0;
    ActorControl::UseAction pickup[ActorControl::MAX_ACTIONS];
    int32_t numPickup = 0;
    // Further items of the same template as a pickup entry, one row per entry in gathering order.
    // The entry's own target is not repeated in its row.
    BaseItem* filter[ActorControl::MAX_ACTIONS][ActorControl::MAX_ACTIONS] = {};
    int32_t numFiltered[ActorControl::MAX_ACTIONS] = {};
    ActorControl::UseAction use[ActorControl::MAX_ACTIONS];
    int32_t numUse = 0;
    // Looks already offered in this scan. Bodies and wear forms both write here, but only wear
    // forms are checked against it.
    uint32_t clothes[kMaxClothes] = {};
    int32_t numClothes = 0;

    // The result matters to the door branch: a door refused by a full list must not count as
    // taken. The other callers ignore it and simply lose the entry.
    bool AddMain(void* target, uint16_t kind, uint16_t priority, int32_t value)
    {
        if (numMain >= kMaxMain)
            return false;
        main[numMain++] = {target, kind, priority, value};
        return true;
    }
    bool AddPickup(void* target, uint16_t kind, uint16_t priority, int32_t value)
    {
        if (numPickup >= ActorControl::MAX_ACTIONS)
            return false;
        pickup[numPickup++] = {target, kind, priority, value};
        return true;
    }
    bool AddUse(void* target, uint16_t kind, uint16_t priority, int32_t value)
    {
        if (numUse >= ActorControl::MAX_ACTIONS)
            return false;
        use[numUse++] = {target, kind, priority, value};
        return true;
    }
    bool HasKind(const ActorControl::UseAction* list, int32_t count, uint16_t kind) const
    {
        for (int32_t i = 0; i < count; ++i)
            if (list[i].Kind == kind)
                return true;
        return false;
    }
    bool HasClothes(uint32_t identity) const
    {
        for (int32_t i = 0; i < numClothes; ++i)
            if (clothes[i] == identity)
                return true;
        return false;
    }
};

const BaseActorTemplate* TemplateOf(const BaseActor* actor)
{
    // Accepts a null actor, which lets the needle check ask for the attracted actor's template
    // before it has tested that actor for null.
    return actor != nullptr ? actor->GetActorTemplate() : nullptr;
}

bool TemplateHas(const BaseActor* actor, uint32_t flag)
{
    const BaseActorTemplate* t = TemplateOf(actor);
    return t != nullptr && (t->m_Flags & flag) != 0;
}

const char* HudString(uint32_t index)
{
    // Turns a missing HUD text into an empty one, because the results go straight into "%s"
    // formatting and into the label arrays.
    const char* text = ControlHud().GetHudString(index);
    return text != nullptr ? text : "";
}

const char* LocalString(uint32_t id)
{
    // The id 0xFFFFFFFF means that no text was assigned. Null is also returned while there is no
    // UI server, so callers have to deal with null in both cases.
    if (id == 0xFFFFFFFFu || ui::g_sgUI == nullptr)
        return nullptr;
    return ui::g_sgUI->GetLocalString(id);
}

// The horizontal squared distance.
float FlatSquared(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x, z = a.z - b.z;
    return x * x + z * z;
}

Vector3 ActorPosition(BaseActor* actor)
{
    return actor->GetModelNode().m_Position;
}

// The clothing identity of a body or a wear form: skin index and mesh skin, 16 bits each; false
// when it has none.
bool ClothingIdentity(const BaseActor* self, const BaseActor* body, const BaseItem* wear, uint32_t& identity)
{
    int32_t skin = -1, meshSkin = -1;
    if (!self->GetWearSkin(body, wear, skin, meshSkin))
        return false;
    // Each index is narrowed to 16 bits before packing, so a negative one cannot spill into the
    // other half. Skin 3 with mesh skin 2 gives 0x00030002, and skin 3 with mesh skin -1 gives
    // 0x0003FFFF.
    identity = (uint32_t(uint16_t(skin)) << 16) | uint16_t(meshSkin);
    return true;
}

// The entity behind an owner of the world query, looked up among the level's own objects.
Candidate Resolve(const Level& level, void* owner)
{
    Candidate c;
    if (owner == nullptr)
        return c;
    if (BaseActor* actor = level.FindActor(owner); actor != nullptr)
        return {Kind::Actor, actor, 0.0f};
    // The world's records name a character's node.
    for (ListStruct* l = level.m_Actors.BeginIt; l != nullptr; l = l->NextIt)
    {
        auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
        if (actor->m_Node == owner || static_cast<void*>(&actor->GetModelNode()) == owner)
            return {Kind::Actor, actor, 0.0f};
    }
    // The item derived from the node counts only when the level lists it; otherwise the search
    // goes on with doors, hiding places and helpers.
    if (BaseItem* item = BaseItem::FromNode(static_cast<INode*>(owner)); item != nullptr && level.HasItem(item))
        return {Kind::Item, item, 0.0f};
    for (int32_t i = 0; i < level.m_Doors.Size(); ++i)
        if (BaseDoor* door = level.m_Doors[i]; door != nullptr && (door->m_Node == owner || &door->m_DoorNode == owner))
            return {Kind::Door, door, 0.0f};
    for (int32_t i = 0; i < level.m_NumBodyHideObjects && level.m_BodyHideObjects != nullptr; ++i)
        if (BaseBodyHide* hide = level.m_BodyHideObjects[i]; hide != nullptr && hide->m_Node == owner)
            return {Kind::BodyHide, hide, 0.0f};
    for (int32_t i = 0; i < level.m_NumGeomHelpers && level.m_GeomHelpers != nullptr; ++i)
        if (GeomHelper* helper = level.m_GeomHelpers[i]; helper != nullptr && &helper->m_HelperNode == owner)
            return {Kind::Helper, helper, 0.0f};
    // Wall-snap helpers are matched by their own address, unlike the kinds above, which are
    // matched through a node.
    for (int32_t i = 0; i < level.m_NumWallSnapHelpers && level.m_WallSnapHelpers != nullptr; ++i)
        if (WallSnapHelper* helper = level.m_WallSnapHelpers[i]; helper == owner)
            return {Kind::WallSnap, helper, 0.0f};
    return c;
}

// Whether a wall-snap helper takes the actor: the probe point inside its box (bounds count) and
// the helper facing against the actor's backward axis.
bool SnapAccepts(const WallSnapHelper& helper, const Vector3& probe, const Matrix4& world)
{
    const Box3& b = helper.m_WorldBox;
    if (probe.x < b.min.x || probe.x > b.max.x || probe.y < b.min.y || probe.y > b.max.y || probe.z < b.min.z ||
        probe.z > b.max.z)
        return false;
    // Row 2 points behind the character, so the helper's normal has to point back at him: he must
    // be facing the wall. With unit vectors a dot product above 0.5 means less than 60 degrees off
    // straight on.
    return helper.m_Normal.Dot(world.GetRow(2)) > 0.5f;
}

} // namespace

// ---- identities and signatures -------------------------------------------------------------------

uint32_t UseActionTargetId(const void* target)
{
    if (target == nullptr)
        return 0;
    TargetIds& t = s_TargetIds;
    // A known target keeps its identity for as long as its record stays in the ring. This is what
    // lets two scans that gather the same targets produce equal signatures.
    for (int32_t i = 0; i < TargetIds::kSize; ++i)
        if (t.targets[i] == target)
            return t.ids[i];
    if (++t.serial == 0)
        t.serial = 1;
    t.targets[t.next] = target;
    t.ids[t.next] = t.serial;
    t.next = (t.next + 1) % TargetIds::kSize;
    return t.serial;
}

// Drops the record of a target so that another object later placed at the same address gets a
// fresh serial, and a list that names it is seen as changed. The slot is not reused at once; it
// waits until the ring comes round to it.
void ForgetUseActionTarget(const void* target)
{
    for (int32_t i = 0; i < TargetIds::kSize; ++i)
        if (s_TargetIds.targets[i] == target)
            s_TargetIds.targets[i] = nullptr;
}

// Reduces a list to one number that can be compared with the previous scan's. It is a plain sum,
// so the same entries in another order give the same value, and a mere change in which target is
// nearer does not republish a list. Overflow wraps harmlessly in unsigned arithmetic. Priority and
// Value are not part of it.
uint32_t UseActionSignature(const ActorControl::UseAction* actions, int32_t count, const BaseActor* actor,
                            const int32_t* groupCounts, BaseItem* const (*groups)[ActorControl::MAX_ACTIONS])
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const ActorControl::UseAction& a = actions[i];
        // A level action's Target holds the action's number rather than an address, so it is used
        // directly and bypasses the identity table. Action 3 for a character with identity 1 adds
        // (3 * 2072 + 1) * 14 = 87038.
        if (a.Kind == ActorControl::ACTION_PLAYERACTION)
            sum += (uint32_t(uintptr_t(a.Target)) * 2072u + UseActionTargetId(actor)) * 14u;
        else
            sum += UseActionTargetId(a.Target) * uint32_t(a.Kind);
        // Grouped items do not raise the number of entries, so they are added here; without them a
        // second item of the same template coming into reach would go unnoticed. Rows are read by
        // gathering index, so the list must be passed before it is sorted.
        if (groups != nullptr && groupCounts != nullptr && a.Kind == ActorControl::ACTION_PICKUP)
            for (int32_t g = 0; g < groupCounts[i] && g < ActorControl::MAX_ACTIONS; ++g)
                sum += UseActionTargetId(groups[i][g]) * 12u;
    }
    return sum;
}

// ---- labels ----------------------------------------------------------------------------------------

void ComposeDoorLabel(char* out, size_t size, const char* verb, const char* name)
{
    if (size == 0)
        return;
    if (name == nullptr)
        name = "";
    // A leading '#' marks a name that is the whole label, without the verb. With the verb "Open",
    // the name "Cellar" gives "Open Cellar" and "#Lift the hatch" gives "Lift the hatch". Longer
    // results are cut and still terminated.
    if (name[0] == '#')
        std::snprintf(out, size, "%s", name + 1);
    else
        std::snprintf(out, size, "%s %s", verb != nullptr ? verb : "", name);
}

void ComposeClothesLabel(char* out, size_t size, const char* format, const char* name)
{
    if (size == 0)
        return;
    out[0] = '\0';
    if (format == nullptr)
        format = "";
    if (name == nullptr)
        name = "";
    // The HUD's format is data: only one "%s" of it is filled, anything else is written as it
    // stands, and the result is cut to the buffer.
    size_t o = 0;
    // After the first "%s" is filled, a later one is copied as the two characters it consists of.
    // The loops stop while one byte is still free, so the terminator has room. "Wear %s" with the
    // name "Guard" becomes "Wear Guard".
    bool filled = false;
    for (const char* p = format; *p != '\0' && o + 1 < size; ++p)
    {
        if (p[0] == '%' && p[1] == 's' && !filled)
        {
            for (const char* n = name; *n != '\0' && o + 1 < size; ++n)
                out[o++] = *n;
            filled = true;
            // Steps onto the 's'; the loop's own increment then moves past it.
            ++p;
            continue;
        }
        // "%%" is written as a single percent sign: the first one is skipped and the second
        // copied.
        if (p[0] == '%' && p[1] == '%')
            ++p;
        out[o++] = *p;
    }
    out[o] = '\0';
}

namespace
{

const char* DoorName(const BaseDoor& door)
{
    // Null and empty mean different things to LabelOf. Null says the door has no name and selects
    // the generic open or close text; an empty string still goes through the composed form, verb
    // first.
    if (door.m_Names[1] == 0xFFFFFFFFu)
        return nullptr;
    const char* name = LocalString(door.m_Names[1]);
    return name != nullptr ? name : ""; // a missing string composes with an empty name
}

const char* ClothesName(const ActorControl::UseAction& a)
{
    const BaseActorTemplate* source = nullptr;
    // The two kinds store different types in Target, so the kind must be tested before the cast.
    // Taken clothes are named after the body's own template, a wear form after the template it
    // came from. Null makes the caller use the generic clothes label.
    if (a.Kind == ActorControl::ACTION_TAKECLOTHES)
        source = TemplateOf(static_cast<const BaseActor*>(a.Target));
    else if (const auto* wear = dynamic_cast<const BaseWearForm*>(static_cast<const BaseItem*>(a.Target)))
        source = wear->m_SourceTemplate;
    if (source == nullptr || source->GetName() == nullptr || source->GetName()[0] == '\0')
        return nullptr;
    return source->GetName();
}

// The label of an entry; clothes labels are composed into the buffer.
const char* LabelOf(const ActorControl::UseAction& a, const Level* level, char* buffer, bool inCover)
{
    // Door and clothes texts are composed into the caller's buffer, and with a null buffer they
    // fall back to a fixed HUD string. The other texts are pointers owned elsewhere. The caller
    // must give each entry that is shown at the same time a buffer of its own.
    switch (a.Kind)
    {
    case ActorControl::ACTION_OPENDOOR:
    case ActorControl::ACTION_CLOSEDOOR:
    {
        const bool open = a.Kind == ActorControl::ACTION_OPENDOOR;
        const char* name = DoorName(*static_cast<const BaseDoor*>(a.Target));
        if (name == nullptr)
            return HudString(open ? 2 : 3);
        if (buffer == nullptr)
            return HudString(open ? 2 : 3);
        ComposeDoorLabel(buffer, kLabelSize, HudString(open ? 0 : 1), name);
        return buffer;
    }
    case ActorControl::ACTION_LOCKPICK:
        return HudString(5);
    case ActorControl::ACTION_LOOKDOOR:
    {
        // The strings table gives an empty text for an id it does not hold: that is a missing string.
        const char* see = LocalString(static_cast<const BaseDoor*>(a.Target)->m_Names[0]);
        return see != nullptr && see[0] != '\0' ? see : HudString(4);
    }
    case ActorControl::ACTION_CARRYBODY:
        return HudString(7);
    case ActorControl::ACTION_TAKECLOTHES:
    case ActorControl::ACTION_WEARFORM:
    {
        const char* name = ClothesName(a);
        if (name == nullptr || buffer == nullptr)
            return HudString(9);
        ComposeClothesLabel(buffer, kLabelSize, HudString(8), name);
        return buffer;
    }
    case ActorControl::ACTION_HIDEBODY:
        return HudString(10);
    case ActorControl::ACTION_TAKEDOWN:
        return HudString(18);
    case ActorControl::ACTION_WALLSNAP:
        return HudString(inCover ? 66 : 30);
    case ActorControl::ACTION_ATTRACT:
        return HudString(43);
    case ActorControl::ACTION_PICKUP:
        return static_cast<const BaseItem*>(a.Target)->GetDisplayName();
    case ActorControl::ACTION_GEOMHELPER:
        return HudString(static_cast<const GeomHelper*>(a.Target)->m_Record.kind == 1 ? 12 : 11);
    case ActorControl::ACTION_PLAYERACTION:
        // For a level action Value is an index into the level's array, set during the scan. It is
        // checked against the present count because that list can shrink when the script takes an
        // action back.
        if (level != nullptr && a.Value >= 0 && a.Value < level->m_NumPlayerActions)
            return level->m_PlayerActions[a.Value].buttonDesc.Get();
        return "";
    default:
        LogWarning("WARNING: A use action of unknown kind %u has no label", unsigned(a.Kind));
        return "";
    }
}

// The lowest priority number goes first, and equal numbers keep their gathering order, which for
// entities is nearest first. Priorities 255, 164, 192 end as 164, 192, 255. Pass the filter only
// when no entry's Value refers to a row number, because the rows then move as well.
void SortByPriority(ActorControl::UseAction* list, int32_t count, BaseItem* (*filter)[ActorControl::MAX_ACTIONS],
                    int32_t* filterCounts)
{
    // Stable insertion sort; the grouped items move with their entry.
    for (int32_t i = 1; i < count; ++i)
        for (int32_t j = i; j > 0 && list[j].Priority < list[j - 1].Priority; --j)
        {
            std::swap(list[j], list[j - 1]);
            if (filter != nullptr)
            {
                std::swap(filter[j], filter[j - 1]);
                std::swap(filterCounts[j], filterCounts[j - 1]);
            }
        }
}

// What an offered entry does, in the log's words.
const char* OfferName(const ActorControl::UseAction& a, bool inCover)
{
    using C = ActorControl;
    switch (a.Kind)
    {
    case C::ACTION_OPENDOOR:
        return "open the door";
    case C::ACTION_CLOSEDOOR:
        return "close the door";
    case C::ACTION_LOCKPICK:
        return "pick the lock";
    case C::ACTION_LOOKDOOR:
        return "look through the keyhole";
    case C::ACTION_CARRYBODY:
        return "carry the body";
    case C::ACTION_TAKECLOTHES:
        return "take the clothes";
    case C::ACTION_HIDEBODY:
        return "hide the body";
    case C::ACTION_TAKEDOWN:
        return "take down";
    case C::ACTION_WALLSNAP:
        return inCover ? "leave cover" : "take cover";
    case C::ACTION_ATTRACT:
        return "call over";
    case C::ACTION_WEARFORM:
        return "put on the clothes";
    case C::ACTION_PICKUP:
        return "pick up";
    case C::ACTION_GEOMHELPER:
        switch (static_cast<const GeomHelper*>(a.Target)->m_Record.kind)
        {
        case 1:
            return "vault";
        case 2:
            return "climb the ladder";
        case 3:
            return "jump up to the ledge";
        default:
            return "climb up";
        }
    case C::ACTION_PLAYERACTION:
        return "the level's action";
    default:
        return "an unknown action";
    }
}

// The player's offers go to the log as they change ("Player: the action key offers take cover"):
// what the HUD's buttons show, told as the words of the entries, in the list's order.
void LogOffers(const char* key, const ActorControl::UseAction* list, int32_t count, const Level* level,
               bool inCover)
{
    char line[256];
    // snprintf returns the length it wanted to write, not the length written, so a cut text pushes
    // the running total to 256 or more. The tests against the buffer size then end the loop and
    // keep the remaining size from going below zero.
    size_t used = size_t(std::snprintf(line, sizeof(line), "Player: the %s key offers ", key));
    for (int32_t i = 0; i < count && used < sizeof(line); ++i)
    {
        // An item and a level's action are told by their own names too.
        const ActorControl::UseAction& a = list[i];
        // These two kinds take their label from the item or the level and need no buffer, which is
        // why LabelOf may be called with null here.
        const bool named = a.Kind == ActorControl::ACTION_PICKUP || a.Kind == ActorControl::ACTION_PLAYERACTION;
        const char* name = named ? LabelOf(a, level, nullptr, inCover) : nullptr;
        used += size_t(std::snprintf(line + used, sizeof(line) - used, "%s%s%s%s%s", i > 0 ? ", " : "",
                                     OfferName(a, inCover), name != nullptr && name[0] != '\0' ? " <" : "",
                                     name != nullptr && name[0] != '\0' ? name : "",
                                     name != nullptr && name[0] != '\0' ? ">" : ""));
    }
    if (count <= 0 && used < sizeof(line))
        std::snprintf(line + used, sizeof(line) - used, "nothing");
    LogPrintf("%s", line);
}

} // namespace

// ---- the scan ---------------------------------------------------------------------------------------

void ActorControl::UpdateUseActions(float dt)
{
    // The timer is tested before dt is added, so the call that passes the limit does not scan; the
    // next one does. From zero with dt at 0.1 the timer reads 0.1, then 0.2, and the third call
    // scans and resets it.
    if (m_ActionsTimer > 0.15f)
    {
        m_ActionsTimer = 0.0f;
        BaseCombatActor* actor = m_ControlActor;
        IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
        // May stay null. The scan still runs then, without a world query, and handles the level's
        // own actions.
        ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
        if (actor != nullptr)
            UpdateUseActions(trace, actor->GetModelNode().GetWorldMatrix());
    }
    else
        m_ActionsTimer += dt;
}

void ActorControl::UpdateUseActions(ITraceCollision* trace, const Matrix4& worldMatrix)
{
    BaseCombatActor* self = m_ControlActor;
    // Refilled ahead of the early returns, so the count starts at four on each call even when
    // nothing is gathered.
    m_PathTestsLeft = 4;
    // Nothing is gathered (the published lists stay) while the character cannot act.
    if (self == nullptr || m_Level == nullptr || self->HasFlag(BaseActor::F_BUSY))
        return;
    const uint32_t command = MoveCommand(m_CurrentMoveCommand);
    if (command == MOVE_FALLING || (m_Flags2 & F2_INPUTLOCKED) != 0 ||
        (command == MOVE_BOXING && (m_Flags & F_BOXINGIDLE) == 0) || ControlHud().Screen() != HudScreen::Idle)
        return;

    // Gathering starts empty each time. Whatever is not found again in this scan drops out of the
    // published lists, and a scan that skips the world query therefore clears offers instead of
    // keeping them.
    Gathered g;
    const Vector3 at = worldMatrix.GetTranslation();
    const bool inCover = (m_Flags & F_WALLSNAP) != 0;
    const bool carrying = self->m_PickupBody != nullptr;

    // A custom animation looks only for the needle takedown of an attracted guard.
    bool needle = false;
    BaseCombatWeapon* needleWeapon = nullptr;
    if (command == MOVE_CUSTOMANIM)
    {
        const BaseActorTemplate* mine = TemplateOf(self);
        const BaseActorTemplate* theirs = TemplateOf(m_AttractActor);
        // The exclusive or leaves the flag set when exactly one of the two templates has it; two
        // equal settings give zero and end the scan. The returns in this block come before any
        // publishing, so the buttons keep their present lists.
        if (m_AttractActor == nullptr || m_Level->m_Time - m_AttractTime < 1.5f || mine == nullptr ||
            theirs == nullptr ||
            ((mine->m_Flags ^ theirs->m_Flags) & BaseActorTemplate::AF_FEMALE) == 0)
            return;
        needleWeapon = self->FindInventoryWeapon(WT::CLASS_KNIFE, kNeedleCode, nullptr, true, false);
        if (needleWeapon == nullptr || needleWeapon->GetCount() <= 0)
            return;
        needle = true;
    }

    // The world query around the character.
    Candidate found[kMaxQueried];
    int32_t numFound = 0;
    WallSnapHelper* snap = nullptr;
    const bool levelPlayer = m_Level->GetPlayer() == self;
    // When any of these conditions fails, no entities are gathered and the main, pickup and use
    // lists can come only from the level's actions, the needle takedown or the cover the character
    // is already in.
    if (!needle && levelPlayer && !self->HasFlag(BaseActor::F_DISABLED) && trace != nullptr)
    {
        // Starts as 0x2624C, which also serves in cover. Carrying a body drops bit 0x8 and adds
        // 0x8000. Out of cover, bit 0x80000 is added when the hands hold nothing, something that
        // is not equipment, or equipment whose template has EQF_PICKUP_CAN_WALL.
        int32_t mask = 0x26244 | 0x8;
        if (carrying)
            mask = 0x2E244;
        else if (!inCover)
        {
            const BaseItem* held = self->m_PickupItem;
            const auto* equipment = dynamic_cast<const BaseEquipment*>(held);
            const BaseEquipmentTemplate* et = equipment != nullptr ? equipment->GetEquipmentTemplate() : nullptr;
            if (held == nullptr || equipment == nullptr ||
                (et != nullptr && (et->m_Flags & BaseEquipmentTemplate::EQF_PICKUP_CAN_WALL) != 0))
                mask = 0xA6244 | 0x8;
        }
        // Eight units to each side, five below and twenty above the character. It only limits what
        // is asked for; each kind applies its own, often tighter, reach later.
        const Box3 box{at - Vector3(8.0f, 5.0f, 8.0f), at + Vector3(8.0f, 20.0f, 8.0f)};
        QTreeData* records[kMaxQueried] = {};
        // With the flag set the world gives the plain scene nodes too (doors, helpers), wherever
        // the box's centre lies.
        const int32_t count =
            std::min(trace->CollectNodes(box, records, kMaxQueried, mask, 1, nullptr), kMaxQueried);
        // Wall-snap helpers that take the character become the main candidate; the rest enter the
        // distance list.
        // The node's third row is the character's backward axis (as the doors read it).
        const Vector3 probe = self->GetModelNode().m_Position - worldMatrix.GetRow(2) * 2.5f + Vector3(0.0f, 2.0f, 0.0f);
        for (int32_t i = 0; i < count; ++i)
        {
            if (records[i] == nullptr)
                continue;
            Candidate c = Resolve(*m_Level, records[i]->m_Owner);
            if (c.kind == Kind::None || c.object == self)
                continue;
            if (c.kind == Kind::WallSnap)
            {
                auto* helper = static_cast<WallSnapHelper*>(c.object);
                // The first helper that accepts the character wins, not the nearest one, and none
                // of them enters the distance list.
                if (snap == nullptr && SnapAccepts(*helper, probe, worldMatrix))
                    snap = helper;
                continue;
            }
            Vector3 to;
            switch (c.kind)
            {
            case Kind::Helper: to = static_cast<GeomHelper*>(c.object)->m_HelperNode.m_Position; break;
            case Kind::Door: to = static_cast<BaseDoor*>(c.object)->m_Center; break;
            case Kind::Actor: to = ActorPosition(static_cast<BaseActor*>(c.object)); break;
            case Kind::Item: to = static_cast<BaseItem*>(c.object)->GetModelNode().m_Position; break;
            default: to = static_cast<BaseEntity*>(c.object)->m_Node != nullptr
                              ? static_cast<BaseEntity*>(c.object)->m_Node->GetWorldPosition()
                              : at;
            }
            c.distance = (to - at).GetSquaredLength();
            // The handicap puts loose clothes behind nearby bodies, so a body usually records its
            // look first and an identical wear form is then dropped. A wear form 3 units away
            // counts as 9 + 150 = 159 and sorts behind a body 12 units away at 144.
            if (c.kind == Kind::Item &&
                static_cast<BaseItem*>(c.object)->GetClassID() == BASEEQUIPMENT_CLASSID_WEARFORM)
                c.distance += 150.0f;
            found[numFound++] = c;
        }
        // The wall-snap helpers have no node of their own in the world: their boxes are asked.
        if ((mask & int32_t(WallSnapHelper::kCategory)) != 0 && snap == nullptr)
            for (int32_t i = 0; i < m_Level->m_NumWallSnapHelpers && m_Level->m_WallSnapHelpers != nullptr; ++i)
            {
                WallSnapHelper* helper = m_Level->m_WallSnapHelpers[i];
                if (helper == nullptr)
                    continue;
                const Box3& b = helper->m_WorldBox;
                if (b.min.x <= box.max.x && b.max.x >= box.min.x && b.min.y <= box.max.y && b.max.y >= box.min.y &&
                    b.min.z <= box.max.z && b.max.z >= box.min.z && SnapAccepts(*helper, probe, worldMatrix))
                {
                    snap = helper;
                    break;
                }
            }
        // The order decides the result, because the loop below mostly takes the first fit of each
        // kind. Candidates at equal distance keep the order in which the world returned them.
        std::stable_sort(found, found + numFound,
                         [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
        if (snap != nullptr)
            g.AddMain(snap, ACTION_WALLSNAP, 16, 0);
    }

    // In cover the checks see the character facing along the wall.
    INode& node = self->GetModelNode();
    Matrix4* nodeMatrix = node.m_WorldMatrixPtr;
    // The live node matrix may be overwritten below so that the checks read the turned facing. It
    // is put back after the needle check; a return added between here and there would leave the
    // character turned.
    const Matrix4 savedMatrix = *nodeMatrix;
    Matrix4 turnedMatrix = savedMatrix;
    if (inCover)
    {
        // Side 1 turns him by minus 90 degrees and side 2 by plus 90; any other value leaves the
        // matrix alone.
        const int32_t side = self->IsSnapedToWall();
        if (side == 1 || side == 2)
        {
            Matrix4 turn;
            turn.SetRotationY(side == 1 ? -kHalfPi : kHalfPi);
            Matrix4 rotated;
            turn.Multiply(savedMatrix, rotated);
            // The multiplication can move the translation, so the saved one is written back and
            // the character turns on the spot.
            rotated.SetTranslationPart(savedMatrix.GetTranslation());
            turnedMatrix = rotated;
            *nodeMatrix = turnedMatrix;
        }
    }

    // The entities, nearest first.
    const Vector3 forward(-turnedMatrix.m[2][0], 0.0f, -turnedMatrix.m[2][2]);
    // Each flag closes its kind for the farther entities once a nearer one has been accepted. A
    // candidate that fails its checks leaves the flag clear, so the next one still gets a chance.
    bool helperTaken = false, doorTaken = false, hideTaken = false, bodyOffered = false, actorFit = false;
    BaseActor* candidate = nullptr;
    int32_t candidateType = -1;
    BaseCombatWeapon* current = self->m_CurrentWeapon;
    for (int32_t i = 0; i < numFound; ++i)
    {
        const Candidate& c = found[i];
        switch (c.kind)
        {
        case Kind::Helper:
        {
            auto* helper = static_cast<GeomHelper*>(c.object);
            if (helperTaken || !helper->CanUse(self))
                break;
            helperTaken = true;
            // On the main button 8 beats everything else offered there: level actions at 12, cover
            // at 16, closing at 24 and opening at 32. Without the flag, 255 puts the helper behind
            // all of them.
            const uint16_t priority = (helper->m_Record.flags & 0x40) != 0 ? 8 : 255;
            if ((helper->m_Record.flags & GeomHelper::F_USEBUTTON) != 0)
                g.AddUse(helper, ACTION_GEOMHELPER, priority, inCover ? 0 : 1);
            else
                g.AddMain(helper, ACTION_GEOMHELPER, priority, inCover ? 0 : 1);
            break;
        }
        case Kind::Door:
        {
            auto* door = static_cast<BaseDoor*>(c.object);
            if (inCover || doorTaken)
                break;
            *nodeMatrix = savedMatrix;
            if (door->m_State == BaseDoor::STATE_OPEN)
            {
                if (door->CanClose(self))
                    doorTaken = g.AddMain(door, ACTION_CLOSEDOOR, 24, 0) || doorTaken;
            }
            else if (door->m_State == BaseDoor::STATE_CLOSED || door->m_State == BaseDoor::STATE_CLOSING)
            {
                const bool closing = door->m_State == BaseDoor::STATE_CLOSING;
                const bool locked = door->IsLocked();
                // A door that is still closing can be opened again even if it is locked, and a
                // locked one opens when the character has its unlock key. What remains, a closed
                // and locked door without the key, is tried for lock picking on the use button.
                if (!locked || closing || HasEquipment(door->m_UnlockKey))
                {
                    if (door->CanOpen(self))
                    {
                        const int32_t value = (door->m_Flags & 0x400) == 0 && !closing ? 1 : 0;
                        doorTaken = g.AddMain(door, ACTION_OPENDOOR, 32, value) || doorTaken;
                    }
                }
                else if (door->CanPickLock(self))
                    doorTaken = g.AddUse(door, ACTION_LOCKPICK, 127, 0) || doorTaken;
                // Looking through is tested apart from opening and does not set doorTaken, so one
                // door can appear on the pickup button and on another button in the same scan.
                if (!carrying && door->CanLookThrough(self))
                    g.AddPickup(door, ACTION_LOOKDOOR, 255, 0);
            }
            *nodeMatrix = turnedMatrix;
            break;
        }
        case Kind::BodyHide:
        {
            auto* hide = static_cast<BaseBodyHide*>(c.object);
            if (hideTaken || hide->GetClassID() != BASEBODYHIDE_CLASS_ID || !hide->CanHideBodyFrom(self))
                break;
            hideTaken = true;
            g.AddPickup(hide, ACTION_HIDEBODY, 64, 0);
            break;
        }
        case Kind::Actor:
        {
            auto* other = static_cast<BaseActor*>(c.object);
            // Once a takedown is on the use list no farther actor is considered, neither living
            // nor as a body.
            if (carrying || g.HasKind(g.use, g.numUse, ACTION_TAKEDOWN) || other->HasFlag(BaseActor::F_INUSE))
                break;
            const Vector3 p = ActorPosition(other);
            if (other->m_Ragdoll != nullptr)
            {
                if (bodyOffered)
                    break;
                const float dy = p.y - at.y;
                // The flat limit of 170 is squared, a reach of about 13 units, and height is
                // judged separately from 5 below to 11 above.
                const float flat = FlatSquared(p, at);
                if (dy < -5.0f || dy > 11.0f || flat > 170.0f)
                    break;
                const Vector3 rel(p.x - at.x, 0.0f, p.z - at.z);
                // "Within" counts its bound, as the 170 above does.
                bool near = rel.Dot(forward) > 0.0f || flat <= 25.0f;
                Vector3 head;
                if (!near && other->GetHeadBonePosition(head))
                    near = Vector3(head.x - at.x, 0.0f, head.z - at.z).Dot(forward) >= 0.0f;
                if (!near || !IsPathClearTo(other))
                    break;
                if (other->HasFlag(BaseActor::F_DISABLED) && self->CanTakeClothesFrom(other))
                {
                    g.AddUse(other, ACTION_TAKECLOTHES, 191, 0);
                    uint32_t identity = 0;
                    // Recorded so that a wear form of the same look, judged later, is not offered
                    // a second time.
                    if (g.numClothes < kMaxClothes && ClothingIdentity(self, other, nullptr, identity))
                        g.clothes[g.numClothes++] = identity;
                }
                const BaseActorTemplate* bt = TemplateOf(other);
                if (bt != nullptr && bt->m_Events[BaseActor::kEventBodyUp] != 255 &&
                    !TemplateHas(self, BaseActorTemplate::AF_NO_PICKUP))
                {
                    // The higher number moves carrying behind the body's items, at 164 and 192,
                    // while the flag is set; normally 128 puts it ahead of them.
                    const bool alarm = (m_Level->m_Flags & Level::FLAG_ALARM_SOUNDS) != 0;
                    g.AddPickup(other, ACTION_CARRYBODY, alarm ? 200 : 128, 0);
                    bodyOffered = true;
                }
                if (auto* combat = dynamic_cast<BaseCombatActor*>(other))
                    for (BaseItem* it = combat->m_Inventory; it != nullptr; it = it->m_NextItem)
                    {
                        if (g.numPickup >= MAX_ACTIONS)
                            break;
                        // The item in the body's hands and its current weapon are left out.
                        // Weapons get 192 and everything else 164, so other items come before
                        // weapons on the button.
                        if (it != combat->m_PickupItem && it != combat->m_CurrentWeapon && self->CanPickUp(it))
                            AddUseActionItem(g.pickup, g.numPickup, g.filter, g.numFiltered, it,
                                             it->GetClassID().SuperClassID() == BASEWEAPON_SUPER_CLASSID ? 192 : 164);
                    }
                break;
            }
            if (actorFit)
                break;
            const int32_t code = CheckTakedown(other, current, false);
            if (code != -1)
            {
                actorFit = true;
                candidate = other;
                candidateType = code;
                // An even code with no current weapon is offered on the use button. Other
                // takedowns are not listed; they are published further down as the candidate
                // behind the weapon hint.
                if (current == nullptr && (code & 0x1) == 0)
                    g.AddUse(other, ACTION_TAKEDOWN, 247, code);
            }
            else if (!TemplateHas(self, BaseActorTemplate::AF_NO_ATTRACT) && CanAttractActor(other))
            {
                g.AddPickup(other, ACTION_ATTRACT, 132, 0);
                actorFit = true;
            }
            break;
        }
        case Kind::Item:
        {
            auto* item = static_cast<BaseItem*>(c.object);
            if (carrying)
                break;
            const ObjectClassID id = item->GetClassID();
            if (id.SuperClassID() == BASEEQUIPMENT_SUPER_CLASSID)
            {
                if (id == BASEEQUIPMENT_CLASSID_WEARFORM)
                {
                    const Vector3 p = item->GetModelNode().m_Position;
                    // Height may differ by up to 7 units, and the squared 100 is a flat reach of
                    // 10.
                    if (std::fabs(p.y - at.y) > 7.0f || FlatSquared(p, at) > 100.0f ||
                        self->HasFlag(BaseActor::F_JUMP) || self->HasFlag(BaseActor::F_FALLING) ||
                        !self->IsWearFormDifferent(item))
                        break;
                    uint32_t identity = 0;
                    // A wear form without an identity cannot be compared with the others, so it is
                    // offered without the duplicate check.
                    if (ClothingIdentity(self, nullptr, item, identity))
                    {
                        if (g.numClothes >= kMaxClothes || g.HasClothes(identity))
                            break;
                        g.clothes[g.numClothes++] = identity;
                    }
                    g.AddUse(item, ACTION_WEARFORM, 191, 0);
                }
                else if (id.SubClassID() == kUseEquipment && item->GetActorOwner() == nullptr && CanTakeItem(item))
                    AddUseActionItem(g.pickup, g.numPickup, g.filter, g.numFiltered, item, 164);
            }
            else if (id.SuperClassID() == BASEWEAPON_SUPER_CLASSID && item->GetActorOwner() == nullptr &&
                     CanTakeItem(item))
                AddUseActionItem(g.pickup, g.numPickup, g.filter, g.numFiltered, item, 192);
            break;
        }
        default:
            break;
        }
    }

    // The level's player actions. The level keeps no enabled or done flag of its own: an action
    // the script takes back leaves the level's list, so every listed action of this character
    // (with an identifier) is a candidate.
    if (!needle)
        for (int32_t i = 0; i < m_Level->m_NumPlayerActions; ++i)
        {
            const Level::PlayerAction& pa = m_Level->m_PlayerActions[i];
            if (pa.playerActor != self || pa.id == -1)
                continue;
            // Zero flags mean the action is offered without a condition; otherwise the level's
            // test decides for this character.
            if (pa.flags != 0 && !m_Level->TestPlayerAction(i, self))
                continue;
            // The action's number travels in the pointer field and must not be dereferenced. The
            // signature reads it back as a number, and the label is found through the index stored
            // in Value.
            void* target = reinterpret_cast<void*>(uintptr_t(uint32_t(pa.id)));
            if (pa.kind == 1)
                g.AddPickup(target, ACTION_PLAYERACTION, 128, i);
            else if (pa.kind == 2)
                g.AddMain(target, ACTION_PLAYERACTION, 12, i);
            else
                g.AddUse(target, ACTION_PLAYERACTION, 128, i);
        }

    // The needle takedown.
    if (needle)
    {
        const int32_t code = CheckTakedown(m_AttractActor, needleWeapon, false);
        if (code != -1 && (code & 0x1) != 0)
        {
            // Bit 0x40000000 in Value marks the needle variant for whoever performs the entry. The
            // candidate type below keeps the plain code, since its upper half is shifted down and
            // compared with 3.
            g.AddUse(m_AttractActor, ACTION_TAKEDOWN, 247, code | 0x40000000);
            candidate = m_AttractActor;
            candidateType = code;
        }
    }
    *nodeMatrix = savedMatrix;

    // The takedown candidate.
    if (candidate != m_TakedownCandidate || candidateType != m_TakedownCandidateType)
    {
        // A takedown with something in the hands (any type but the bare hands') is the fire key's:
        // its offer goes to the log as it changes, as the keys' lists do.
        const auto firesIt = [](const BaseActor* who, int32_t code)
        { return who != nullptr && (code >> 16) != 3; };
        // Taken before the members are overwritten. The previous candidate is only compared with
        // null here, not read, so it does not matter whether that actor still exists. A code such
        // as 0x30002 has 3 in its upper half and is not the fire key's.
        const bool wasOffered = firesIt(m_TakedownCandidate, m_TakedownCandidateType);
        if (levelPlayer && firesIt(candidate, candidateType))
            LogPrintf("Player: the fire key offers take down <%s>", candidate->GetName());
        else if (levelPlayer && wasOffered)
            LogPrintf("Player: the fire key offers nothing");
        m_TakedownCandidate = candidate;
        m_TakedownCandidateType = candidate != nullptr ? candidateType : -1;
        // Hint 18 is removed only while it is still the one showing, so a hint set by something
        // else stays.
        if (candidate != nullptr)
            ControlHud().SetWeaponHint(18);
        else if (ControlHud().GetWeaponHint() == 18)
            ControlHud().SetWeaponHint(-1);
    }

    // The use list.
    const uint32_t useId = UseActionSignature(g.use, g.numUse, self, nullptr, nullptr);
    // The count is compared as well as the sum, which still separates lists of different length
    // whose sums happen to be equal.
    if (g.numUse != m_NumLastTimeUseActions || int32_t(useId) != m_LastTimeUseActionsId)
    {
        m_NumLastTimeUseActions = g.numUse;
        m_LastTimeUseActionsId = int32_t(useId);
        std::copy(g.use, g.use + g.numUse, m_LastTimeUseActions);
        SortByPriority(m_LastTimeUseActions, g.numUse, nullptr, nullptr);
        // Labels are made after sorting, one buffer per slot, because the HUD gets an array of
        // pointers and several composed texts must exist side by side.
        for (int32_t i = 0; i < g.numUse; ++i)
            s_UseActionLabels[i] = LabelOf(m_LastTimeUseActions[i], m_Level, s_ClothesLabels[i], inCover);
        // Without a kept selection the last entry is chosen, the one with the highest number:
        // among a lock at 127, clothes at 191 and a takedown at 247, index 2, the takedown. An
        // empty list gives -1.
        const int32_t selected = ControlHud().IsActionButtonKept(kButtonUse)
                                     ? ControlHud().GetActionButtonSelection(kButtonUse)
                                     : g.numUse - 1;
        ControlHud().SetActionButton(kButtonUse, s_UseActionLabels, g.numUse, selected, false);
        if (m_Level->GetPlayer() == self)
            LogOffers("use", m_LastTimeUseActions, g.numUse, m_Level, inCover);
    }

    // The main action.
    if (inCover && g.numMain == 0 && m_SnapObject != nullptr)
        g.AddMain(m_SnapObject, ACTION_WALLSNAP, 16, 0);
    int32_t best = -1;
    // The strict comparison keeps the earlier entry on a tie, which among entities is the nearer
    // one.
    for (int32_t i = 0; i < g.numMain; ++i)
        if (best < 0 || g.main[i].Priority < g.main[best].Priority)
            best = i;
    uint32_t mainId = 0;
    // The main signature is the published entry's alone: candidates the button does not show
    // change nothing the player sees, and the main key, which performs on release the action it
    // saw pressed, is not cancelled by a door coming into reach behind the shown one.
    if (best >= 0)
    {
        const UseAction& b = g.main[best];
        // The helper the character is already in cover at is weighted by 73 instead of by its
        // kind. With a different kind value, entering or leaving cover at the same helper changes
        // the signature and refreshes the label.
        mainId = b.Kind == ACTION_WALLSNAP && inCover && b.Target == m_SnapObject
                     ? UseActionTargetId(b.Target) * 73u
                     : UseActionSignature(&b, 1, self, nullptr, nullptr);
        if (mainId == 0)
            mainId = 1; // a published action always has a signature
    }
    if (int32_t(mainId) != m_LastTimeActorActionId)
    {
        m_LastTimeActorActionId = int32_t(mainId);
        if (best >= 0)
        {
            m_LastTimeActorAction = g.main[best];
            if (m_LastTimeActorAction.Kind == ACTION_GEOMHELPER)
            {
                auto* helper = static_cast<GeomHelper*>(m_LastTimeActorAction.Target);
                // Value drops to 0 for the helper remembered as the last climbed or one with flag
                // 0x1. The memory serves once: publishing any helper clears it.
                if (helper == m_LastClimbObject || (helper->m_Record.flags & 0x1) != 0)
                    m_LastTimeActorAction.Value = 0;
                m_LastClimbObject = nullptr;
            }
            // The label pointer is kept in a static because its address is what the button
            // receives.
            s_ActorActionLabel = LabelOf(m_LastTimeActorAction, m_Level, s_MainLabel, inCover);
            const bool flag = m_LastTimeActorAction.Kind == ACTION_WALLSNAP && (m_Flags2 & F2_COVERSTEPOUT) != 0;
            ControlHud().SetActionButton(kButtonAction, &s_ActorActionLabel, 1, 0, flag);
        }
        else
        {
            m_LastTimeActorAction = UseAction{};
            ControlHud().SetActionButton(kButtonAction, nullptr, 0, -1, false);
        }
        if (m_Level->GetPlayer() == self)
            LogOffers("action", &m_LastTimeActorAction, best >= 0 ? 1 : 0, m_Level, inCover);
    }

    // The pickup list.
    const uint32_t pickupId = UseActionSignature(g.pickup, g.numPickup, self, g.numFiltered, g.filter);
    if (g.numPickup != m_NumLastTimePickupActions || int32_t(pickupId) != m_LastTimePickupActionsId)
    {
        m_NumLastTimePickupActions = g.numPickup;
        m_LastTimePickupActionsId = int32_t(pickupId);
        std::copy(g.pickup, g.pickup + g.numPickup, m_LastTimePickupActions);
        // The entries keep their gathering index (the filter's row) in their value.
        for (int32_t r = 0; r < MAX_ACTIONS; ++r)
            for (int32_t c = 0; c < MAX_ACTIONS; ++c)
                m_PickupFilter[r][c] = g.filter[r][c];
        SortByPriority(m_LastTimePickupActions, g.numPickup, nullptr, nullptr);
        for (int32_t i = 0; i < g.numPickup; ++i)
            s_PickupActionLabels[i] = LabelOf(m_LastTimePickupActions[i], m_Level, nullptr, inCover);
        // Unlike the use button, the pickup button keeps whatever selection it has and starts at
        // the first entry when there is none.
        const int32_t selected = ControlHud().GetActionButtonSelection(kButtonPickup);
        ControlHud().SetActionButton(kButtonPickup, s_PickupActionLabels, g.numPickup,
                                     selected < 0 ? 0 : selected, false);
        if (m_Level->GetPlayer() == self)
            LogOffers("pickup", m_LastTimePickupActions, g.numPickup, m_Level, inCover);
    }
}

// Groups an item behind a pickup entry of the same template, or adds an entry for it.
void AddUseActionItem(ActorControl::UseAction* list, int32_t& count,
                      BaseItem* (*filter)[ActorControl::MAX_ACTIONS], int32_t* filterCounts, BaseItem* item,
                      uint16_t priority)
{
    if (item == nullptr)
        return;
    const BaseClassTemplate* t = item->GetTemplate();
    for (int32_t i = 0; i < count; ++i)
    {
        // An item without a template is not grouped, so each one gets an entry of its own.
        if (list[i].Kind != ActorControl::ACTION_PICKUP || t == nullptr ||
            static_cast<BaseItem*>(list[i].Target)->GetTemplate() != t)
            continue;
        // A full row drops the item; it does not start a second entry for the same template.
        if (filterCounts[i] >= ActorControl::MAX_ACTIONS)
            return;
        filter[i][filterCounts[i]++] = item;
        // The upper half holds the row and the lower half the number of grouped items, without the
        // entry's own target. The second item that matches entry 2 gives 0x20001. A Value of 0
        // means nothing is grouped.
        list[i].Value = (i << 16) | filterCounts[i];
        return;
    }
    if (count >= ActorControl::MAX_ACTIONS)
        return;
    // The first item seen becomes the entry's target. Since callers go through the entities
    // nearest first, that is the nearest of its template.
    list[count] = {item, ActorControl::ACTION_PICKUP, priority, 0};
    filterCounts[count] = 0;
    ++count;
}

} // namespace Vesk::kavrel
