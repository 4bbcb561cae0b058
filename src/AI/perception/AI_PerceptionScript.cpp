// Perception's functions of the "AI" table: the volumes that change what NPCs see and hear
// (hide-body and vision-blocking boxes, custom vision zones, custom objects, sound faders), the
// outdoor vision, the zones, the AI sounds and the actor the sense machine watches.
//
// Boxes come as minimum and maximum corners: a box whose maximum lies below its minimum on any
// axis is refused with a warning. Identifiers are texts of at most four characters; a longer one
// is refused with a warning, so that it never stands for another volume's first four letters.
#include "AI/perception/AI_PerceptionLevelAI.h"

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/manager/AI_ScriptArgs.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/perception/AI_ZoneManager.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Script/ScriptArgs.h"

namespace Vesk::kavrel::ai
{

using namespace scriptargs;

namespace
{

// Takes six corner numbers and an optional identifier. Like the other functions here it reads all
// its arguments, clears the Lua stack and only then looks up the component, so nothing may be read
// from the stack after lua_settop. Without a sense machine the call does nothing.
int AddHideBodyBox(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddHideBodyBox";
    // Any count other than six is checked against the seven-argument form.
    if (!Begin(L, name, lua_gettop(L) == 6 ? "ffffff" : "ffffffs", call))
        return 0;
    Box3 box;
    uint32_t id = 0;
    // A refused box ends the test before the identifier is looked at, so one call doesn't complain
    // about both.
    const bool ok = BoxAt(L, 1, name, &box) && OptionalIdentifierAt(call, 7, name, &id);
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    if (ok && senses != nullptr)
        senses->AddHideBodyBox(id, box);
    return 0;
}

// The four removals by identifier of boxes, zones and faders share RemoveById, which gets the
// component and its method as template arguments; RemoveCustomObject spells out the same steps
// itself.
int RemoveHideBodyBox(lua_State* L)
{
    return RemoveById<SenseMachine, &SenseMachine::RemoveHideBodyBox>(L, "AI.RemoveHideBodyBox");
}

int AddBlockVisionBox(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddBlockVisionBox";
    const int count = lua_gettop(L);
    // Three forms: the box alone, the box with an identifier, or both with two densities. Eight
    // arguments fall to the nine-argument form, so one density can't be given without the other.
    if (!Begin(L, name, count == 6 ? "ffffff" : count == 7 ? "ffffffs" : "ffffffsff", call))
        return 0;
    Box3 box;
    uint32_t id = 0;
    const bool ok = BoxAt(L, 1, name, &box) && OptionalIdentifierAt(call, 7, name, &id);
    // Read only in the full form; the shorter ones give 1.0 for both. This has to happen before
    // the stack is cleared.
    const float density = count >= 9 ? ScriptArgs::FloatOf(L, 8) : 1.0f;
    const float alarmDensity = count >= 9 ? ScriptArgs::FloatOf(L, 9) : 1.0f;
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    if (ok && senses != nullptr)
        senses->AddBlockVisionBox(id, box, density, alarmDensity, false);
    return 0;
}

int RemoveBlockVisionBox(lua_State* L)
{
    return RemoveById<SenseMachine, &SenseMachine::RemoveBlockVisionBox>(L, "AI.RemoveBlockVisionBox");
}

// The coefficient comes first and shifts the rest by one: the box fills arguments 2 to 7 and the
// identifier is number 8.
int AddCustomVisionZone(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddCustomVisionZone";
    if (!Begin(L, name, lua_gettop(L) == 7 ? "fffffff" : "fffffffs", call))
        return 0;
    const float coefficient = ScriptArgs::FloatOf(L, 1);
    Box3 box;
    uint32_t id = 0;
    const bool ok = BoxAt(L, 2, name, &box) && OptionalIdentifierAt(call, 8, name, &id);
    lua_settop(L, 0);
    VisionAnalyzer* vision = ComponentOf<VisionAnalyzer>(call.manager);
    if (ok && vision != nullptr)
        vision->AddCustomVisionZone(id, box, coefficient);
    return 0;
}

int RemoveCustomVisionZone(lua_State* L)
{
    return RemoveById<VisionAnalyzer, &VisionAnalyzer::RemoveCustomVisionZone>(L,
                                                                               "AI.RemoveCustomVisionZone");
}

int SetOutdoorVisionCoeff(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetOutdoorVisionCoeff", "fff", call))
        return 0;
    // The vector only carries three separate coefficients; it is not a position.
    const Vector3 c = NumbersAt(L, 1);
    lua_settop(L, 0);
    if (VisionAnalyzer* vision = ComponentOf<VisionAnalyzer>(call.manager))
        vision->SetOutdoorVisionCoeff(c.x, c.y, c.z);
    return 0;
}

// A custom object follows an AI object, or stands at a point given as a table.
int AddCustomObject(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddCustomObject";
    if (!Begin(L, name, "sub|stb", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    // The type of argument 2 picks the form. Only the matching reader is run on it, and the other
    // variable gets a placeholder that the branches below don't use.
    const bool atPoint = lua_type(L, 2) == LUA_TTABLE;
    const Vector3 point = atPoint ? PointAt(L, 2) : Vector3(0.0f, 0.0f, 0.0f);
    Object* object = atPoint ? nullptr : ObjectAt(call, 2);
    const bool sameRoom = ScriptArgs::BoolOf(L, 3);
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    // A refused identifier or a missing sense machine ends the call here, so the warning below is
    // left for the one case of an argument that gave no AI object.
    if (!ok || senses == nullptr)
        return 0;
    if (atPoint)
        senses->AddCustomObject(point, id, sameRoom);
    else if (object != nullptr)
        senses->AddCustomObject(object, id, sameRoom);
    else
    {
        // Room for the four characters of an identifier and the terminating zero.
        char text[8];
        LogWarning("WARNING: %s: <%s> follows no AI object", name, IdentifierText(id, text, sizeof(text)));
    }
    return 0;
}

int RemoveCustomObject(lua_State* L)
{
    Call call;
    const char* const name = "AI.RemoveCustomObject";
    if (!Begin(L, name, "s", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    lua_settop(L, 0);
    if (SenseMachine* senses = ComponentOf<SenseMachine>(call.manager); ok && senses != nullptr)
        senses->RemoveCustomObject(id);
    return 0;
}

// Once the arguments pass Begin, the script always gets a boolean: a refused identifier or a
// missing sense machine reads as false, not as nil.
int HasCustomObject(lua_State* L)
{
    Call call;
    const char* const name = "AI.HasCustomObject";
    if (!Begin(L, name, "s", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    lua_pushboolean(L, ok && senses != nullptr && senses->HasCustomObject(id) ? 1 : 0);
    return 1;
}

int EnableZone(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.EnableZone", "sb", call))
        return 0;
    // Lua keeps a string's memory only while the value can be reached, so the name goes into a
    // local buffer before the stack is cleared and is used from there.
    BufString<32, 0> zone(ScriptArgs::StringOf(L, 1));
    const bool on = ScriptArgs::BoolOf(L, 2);
    lua_settop(L, 0);
    if (ZoneManager* zones = ComponentOf<ZoneManager>(call.manager))
        zones->EnableZone(zone.Get(), on);
    return 0;
}

int IsZoneEnabled(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.IsZoneEnabled", "s", call))
        return 0;
    BufString<32, 0> zone(ScriptArgs::StringOf(L, 1));
    lua_settop(L, 0);
    ZoneManager* zones = ComponentOf<ZoneManager>(call.manager);
    // -1 stands for both an unknown name and a missing zone manager. The function then returns no
    // value, so a script that stores the result sees nil and can tell "no such zone" from a
    // disabled one, which gives false.
    const int32_t index = zones != nullptr ? zones->GetZoneId(zone.Get()) : -1;
    if (index == -1)
        return 0;
    lua_pushboolean(L, zones->IsZoneEnabled(index) ? 1 : 0);
    return 1;
}

// A fader: its identifier, a text kept for the level's editor, its centre, then its radius and
// its amount.
int AddSoundFader(lua_State* L)
{
    Call call;
    const char* const name = "AI.AddSoundFader";
    if (!Begin(L, name, "ssfffff|sstss", call))
        return 0;
    uint32_t id = 0;
    const bool ok = IdentifierAt(call, 1, name, &id);
    // Seven arguments mean that the centre came as three numbers. As a table it takes one place,
    // so the radius moves from argument 6 to 4 and the amount from 7 to 5.
    const bool numbers = call.count == 7;
    const Vector3 centre = numbers ? NumbersAt(L, 3) : PointAt(L, 3);
    const int first = numbers ? 6 : 4;
    const float radius = ScriptArgs::FloatOf(L, first);
    const float amount = ScriptArgs::FloatOf(L, first + 1);
    lua_settop(L, 0);
    SenseMachine* senses = ComponentOf<SenseMachine>(call.manager);
    // The amount goes before the radius here, the reverse of the script's order. Both are floats,
    // so the compiler would not notice them swapped.
    if (ok && senses != nullptr)
        senses->AddSoundFader(id, centre, amount, radius, 0xFFFFFFFFu, 0);
    return 0;
}

int RemoveSoundFader(lua_State* L)
{
    return RemoveById<SenseMachine, &SenseMachine::RemoveSoundFader>(L, "AI.RemoveSoundFader");
}

int AddSound(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.AddSound", "sft", call))
        return 0;
    BufString<32, 0> sound(ScriptArgs::StringOf(L, 1));
    const float value = ScriptArgs::FloatOf(L, 2);
    const Vector3 position = PointAt(L, 3);
    lua_settop(L, 0);
    SoundTypeManager* types = ComponentOf<SoundTypeManager>(call.manager);
    // A missing type manager gives the same -1 as an unknown name, and both end in the log line.
    // The check must come before the cast below, which would turn -1 into 4294967295.
    const int32_t kind = types != nullptr ? types->FindKind(sound.Get()) : -1;
    if (kind < 0)
    {
        LogPrintf("Can't find sound: %s", sound.Get());
        return 0;
    }
    // The sound is handed to the manager as an event, not to a perception component directly.
    call.manager->AddSoundEvent(position, value, uint32_t(kind));
    return 0;
}

// The result of ActorAt is passed on even when it is null; no warning is given here, unlike in
// AddCustomObject.
int SetWatchActor(lua_State* L)
{
    Call call;
    if (!Begin(L, "AI.SetWatchActor", "u", call))
        return 0;
    Actor* actor = ActorAt(call, 1);
    lua_settop(L, 0);
    if (SenseMachine* senses = ComponentOf<SenseMachine>(call.manager))
        senses->SetWatchActor(actor);
    return 0;
}

// Names stand without the "AI." that the functions put in their messages. The null pair marks the
// end of the list, so new entries go above it.
const ScriptFunctionList kFunctions[] = {
    {"AddHideBodyBox", AddHideBodyBox},
    {"RemoveHideBodyBox", RemoveHideBodyBox},
    {"AddBlockVisionBox", AddBlockVisionBox},
    {"RemoveBlockVisionBox", RemoveBlockVisionBox},
    {"AddCustomVisionZone", AddCustomVisionZone},
    {"RemoveCustomVisionZone", RemoveCustomVisionZone},
    {"SetOutdoorVisionCoeff", SetOutdoorVisionCoeff},
    {"AddCustomObject", AddCustomObject},
    {"RemoveCustomObject", RemoveCustomObject},
    {"HasCustomObject", HasCustomObject},
    {"EnableZone", EnableZone},
    {"IsZoneEnabled", IsZoneEnabled},
    {"AddSoundFader", AddSoundFader},
    {"RemoveSoundFader", RemoveSoundFader},
    {"AddSound", AddSound},
    {"SetWatchActor", SetWatchActor},
    {nullptr, nullptr},
};

} // namespace

// The table has static storage, so the pointer stays valid after it is handed to
// AddManagerScriptFunctions.
const ScriptFunctionList* GetPerceptionScriptFunctions()
{
    return kFunctions;
}

} // namespace Vesk::kavrel::ai
