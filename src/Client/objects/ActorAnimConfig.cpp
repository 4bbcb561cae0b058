// Actor templates: the animation block (state machine, blenders, states, events and notifies
// resolved to numbers) and the process-wide takedown and animation-task tables.
#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/app/SurfaceMaterial.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Animation/VmfAnimator.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel
{

// Turns an actor template's animation block into small numeric indices, so later code can use
// numbers where the script has names. LoadAnimation first settles which state machine the template
// holds, copied from another template or loaded by name, and then resolves blenders, states,
// events and notifies against that machine. Names that are not found become kNone, take a fallback
// or leave the old index in place, depending on the table. The takedown and task tables are static
// and shared by all templates: the first block that fills them wins, until FreeProcessTables
// empties them. The Find functions at the end search those shared tables.
BaseActorTemplate::TakedownAnim* BaseActorTemplate::s_TakedownAnims = nullptr;
// One allocation holds the front and back lists of every takedown type. The FrontAnims and
// BackAnims pointers point inside it, so they are never freed on their own.
BaseActorTemplate::TakedownAnim** BaseActorTemplate::s_TakedownLists = nullptr;
uint32_t BaseActorTemplate::s_NumTakedownAnims = 0;
BaseActorTemplate::TakedownInfo BaseActorTemplate::m_TakedownAnims[ANIM_TAKEDOWN_NUM];
// A fixed pool, filled from the start. Takedown records keep plain pointers into it, so an entry
// must stay in place while the takedowns that use it exist.
BaseActorTemplate::TakedownWeaponAnim BaseActorTemplate::s_WeaponAnims[MAX_TAKEDOWN_WEAPON_ANIMS];
uint32_t BaseActorTemplate::s_NumWeaponAnims = 0;
// One block of keys shared by all takedown cameras. Each camera points at its own run inside it,
// so the block cannot be moved or resized once cameras have been read.
BaseActorTemplate::CameraKey* BaseActorTemplate::s_AnimCameraKeys = nullptr;
uint32_t BaseActorTemplate::s_NumAnimCameraKeys = 0;
BaseActorTemplate::AnimationTask* BaseActorTemplate::s_AnimationTasks = nullptr;
uint32_t BaseActorTemplate::s_NumAnimationTasks = 0;
// Set at the first attempt to load the parameters, whether or not it succeeds, and not cleared by
// FreeProcessTables.
bool BaseActorTemplate::s_AnimationParamsLoaded = false;

namespace
{

constexpr const char* kAnimationParamsFile = "Scripts\\AnimationParams.veskvs";
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

struct EventKey
{
    // Slot in m_Events. Slots 0 to 3, 5 and 7 are missing from the table because LoadAnimation
    // looks them up by fixed name; 23 to 25 are filled in LoadWeaponEvents.
    uint32_t index;
    const char* key;
    const char* defaultName; // null: none
};

// The event-table entries that have a key in the block "Events".
constexpr EventKey kEventKeys[] = {
    {4, "RifleBullet", "Reload_Bullet"},
    {6, "FallEvent", "Fall"},
    {8, "ThrowWeapon", nullptr},
    {9, "ThrowStone", "Throw_Stone"},
    {10, "OpenDoor", "OpenDoor_L"},
    {11, "PickupBody", "Body"},
    {12, "PickupBody_Nude", "Body_Nude"},
    {13, "DropBody", nullptr},
    {14, "DropBodyQuick", nullptr},
    {15, "DropAnything", "Drop_Anything"},
    {16, "BodyUp", nullptr},
    {17, "BodyDown", nullptr},
    {18, "BodyDownQuick", nullptr},
    {19, "PickGround", "Pickup_Anything"},
    {20, "PickTable", "Pickup_Anything_Table"},
    {21, "ClothStart", "ChangeCloth"},
    {22, "ClothFinish", "Dressing_End"},
};

// The row number is the slot in m_Notifys, so the rows must stay in the order of the NT_ values.
// The first column is the script key, the second the default notify name; with a null default, a
// missing key gives kNone.
constexpr const char* kNotifyKeys[BaseActorTemplate::NT_NUM][2] = {
    {"ThrowWeapon", "DropWeapon"}, {"ShowHideWeapon", nullptr}, {"HideWeapon", "Hide_Weapon"},
    {"Jump", "Jump"},              {"Script", "NotifyScript"},  {"PickupBody", nullptr},
    {"DropBody", nullptr},         {"OpenDoor", "Open_Door"},   {"ChangeCloth", "Change_Cloth"},
    {"RaiseFire", "RaiseFire"},    {"Throw", "Throw"},          {"DropItem", "Drop"},
    {"Punch", "Punch"},
};

// Joined with an action name to form the script key, for example "Pistol.Fire". The order must
// match the WK_ values, which index m_WeaponEvents.
constexpr const char* kWeaponKinds[BaseActorTemplate::WK_NUM] = {"Pistol", "Rifle", "MachineGun",
                                                                  "Knife",  "Chlor", "Bat"};
constexpr const char* kWeaponActions[BaseActorTemplate::WA_NUM] = {
    "Fire", "StopFire", "Raise", "RaiseClose", "Hide", "Reload", "Standby", "Down", "RaiseRight"};

// Default event names by kind and action; null: the entry has no key.
constexpr const char* kWeaponEventDefaults[BaseActorTemplate::WK_NUM][BaseActorTemplate::WA_NUM] = {
    {"Pistol_Fire", "Pistol_StopFire", "HA_Raise", "HG_Raise", "Pistol_Hide", "Pistol_Reload", "Pistol_Standby",
     "Pistol_Down", "HA2_Raise"},
    {"Rifle_Fire", "Rifle_StopFire", "Rifle_Raise", "MG_Raise", "Rifle_Hide", "Rifle_Reload", "Rifle_Standby",
     "Rifle_Down", "MA2_Raise"},
    {"MachineGun_Fire", "MachineGun_StopFire", "MachineGun_Raise", "MG_Raise", "MachineGun_Hide",
     "MachineGun_Reload", "MachineGun_Standby", "MachineGun_Down", "MA2_Raise"},
    {"Knife_Fire", "Knife_StopFire", "Knife_Raise", nullptr, "Knife_Hide", "Knife_Reload", "Knife_Standby",
     "Knife_Down", nullptr},
    {"Chlor_Fire", nullptr, "Chlor_Raise", nullptr, "Chlor_Hide", nullptr, nullptr, nullptr, nullptr},
    {"Fire", nullptr, "Raise_Bat", nullptr, "Hide", nullptr, nullptr, nullptr, nullptr},
};

// The position of a name is the number stored in Type and the index into m_TakedownAnims, so
// reordering the names would file takedowns under another type.
constexpr const char* kTakedownTypes[BaseActorTemplate::ANIM_TAKEDOWN_NUM] = {"Knife", "Chlor", "Garrote",
                                                                              "Box",   "Bat",   "Needle"};

constexpr uint32_t kTakedownSoundChannel = 2;

// Narrows a search result to the byte the tables store. Results 0 to 254 pass through; a negative
// one, or 255 and above, becomes kNone instead of wrapping, as 256 would wrap to 0.
uint8_t Index(int32_t found)
{
    return found >= 0 && found < 255 ? uint8_t(found) : BaseActorTemplate::kNone;
}

// Replaces the index only when the name is found.
void FindIfPresent(uint8_t& out, int32_t found)
{
    if (found >= 0 && found < 255)
        out = uint8_t(found);
}

// A key holding exactly one string wins over the default. A null block, a missing key or a key of
// another shape gives the default, which may itself be null; callers must then skip the search.
const char* ChooseName(const char* key, const VScriptBlock* block, const char* defaultName)
{
    if (block != nullptr)
        if (const VScriptKey* k = block->GetKey(key))
        {
            if (k->CheckArgs("s"))
                return k->GetString(0);
            LogWarning("WARNING: Animation key <%s> does not hold one string; the default name is used", key);
        }
    return defaultName;
}

// Without the key the buffer is left as it was, so the record's initial text stands.
void CopyText(char* out, size_t size, const VScriptBlock* block, const char* key)
{
    if (const char* text = block->GetString(key))
        SafeStrCopy(out, text, size);
}

void ReadWeaponAnim(BaseActorTemplate::TakedownWeaponAnim& a, const VScriptBlock* block, uint32_t position)
{
    // Minus one marks a loop frame the block does not give. It is set first because pool entries
    // are used again after FreeProcessTables, and an old loop must not show through.
    a.m_LoopStart = -1.0f;
    a.m_LoopEnd = -1.0f;
    block->GetFloat("startFrame", a.StartFrame);
    block->GetFloat("endFrame", a.EndFrame);
    block->GetFloat("fps", a.Fps);
    block->GetFloat("loopStart", a.m_LoopStart);
    block->GetFloat("loopEnd", a.m_LoopEnd);
    const char* id = block->GetString("UniqueId");
    // Without a UniqueId the one-based pool position serves as the id, so the first animation gets
    // 1.
    a.m_UniqueId = id != nullptr ? StringToFourCC(id) : position;
}

// The next record of the weapon-animation pool read from the block, or null when it is full.
BaseActorTemplate::TakedownWeaponAnim* NextWeaponAnim(const VScriptBlock* block)
{
    if (BaseActorTemplate::s_NumWeaponAnims >= BaseActorTemplate::MAX_TAKEDOWN_WEAPON_ANIMS)
    {
        LogWarning("WARNING: Takedown weapon animation <%s>: all %u are in use; the takedown has none",
                   block->GetId(), BaseActorTemplate::MAX_TAKEDOWN_WEAPON_ANIMS);
        return nullptr;
    }
    // The count is raised before the block is read, so position is one-based: the first call
    // stores in entry 0 with position 1.
    const uint32_t position = ++BaseActorTemplate::s_NumWeaponAnims;
    BaseActorTemplate::TakedownWeaponAnim* a = &BaseActorTemplate::s_WeaponAnims[position - 1];
    ReadWeaponAnim(*a, block, position);
    // Written as a negated comparison so that a rate that is not a number is reported too, along
    // with zero and negative rates. The record is kept and returned either way.
    if (!(a->Fps > 0.0f) || a->StartFrame > a->EndFrame)
        LogWarning("WARNING: Takedown weapon animation <%s> has frames %g..%g at %g a second", block->GetId(),
                   double(a->StartFrame), double(a->EndFrame), double(a->Fps));
    return a;
}

// Gives -1 both when the key is absent and when no sound of that name is found, so callers need
// test only one value.
int32_t TakedownSound(const VScriptBlock* block, const char* key)
{
    const char* name = block->GetString(key);
    if (name == nullptr)
        return -1;
    const SoundEffectId id = FindGameSound(name, kTakedownSoundChannel);
    return id == SOUND_EFFECT_NONE ? -1 : int32_t(id);
}

} // namespace

// A null state machine quietly gives kNone, whereas FindNotifyByKey asserts. The two also take the
// block and the machine in opposite order.
uint8_t BaseActorTemplate::FindEventByKey(const char* key, const VScriptBlock* block, const AnimationStateMachine* sm,
                                          const char* defaultName)
{
    if (sm == nullptr)
        return kNone;
    const char* name = ChooseName(key, block, defaultName);
    return name != nullptr ? Index(sm->FindEvent(name)) : kNone;
}

uint8_t BaseActorTemplate::FindNotifyByKey(const char* key, const AnimationStateMachine* sm, const VScriptBlock* block,
                                           const char* defaultName)
{
    VESK_ASSERT(sm);
    if (sm == nullptr)
        return kNone;
    const char* name = ChooseName(key, block, defaultName);
    return name != nullptr ? Index(sm->FindNotification(name)) : kNone;
}

void BaseActorTemplate::LoadAnimation(const VScriptBlock* block)
{
    if (!s_AnimationParamsLoaded)
    {
        // Set before the load, so a missing or broken file is tried once and not again for every
        // template.
        s_AnimationParamsLoaded = true;
        VScript params;
        if (params.Load(kAnimationParamsFile))
            AnimationParams::Instance().Load(params.GetRootBlock());
    }

    bool copied = false;
    // The source must already have a state machine, so it has to be loaded before any template
    // that copies from it. An unknown source, or the template naming itself, is ignored and
    // loading goes on as if nothing was to be copied.
    if (const BaseActorTemplate* source = block->GetString("CopyFrom") != nullptr
                                              ? Find(block->GetString("CopyFrom"))
                                              : nullptr;
        source != nullptr && source != this && source->m_StateMachine != nullptr)
    {
        copied = true;
        // The reference is added before the old machine is released. If both are the same machine,
        // releasing first could drop its last reference and destroy it while it is still needed.
        source->m_StateMachine->AddRef();
        if (m_StateMachine != nullptr)
            m_StateMachine->Release();
        m_StateMachine = source->m_StateMachine;
        m_BlenderTorso = source->m_BlenderTorso;
        m_BlenderLegs = source->m_BlenderLegs;
        std::memcpy(m_States, source->m_States, sizeof(m_States));
        std::memcpy(m_IdleEvents, source->m_IdleEvents, sizeof(m_IdleEvents));
        std::memcpy(m_StateGroups, source->m_StateGroups, sizeof(m_StateGroups));
        std::memcpy(m_WallEvents, source->m_WallEvents, sizeof(m_WallEvents));
        std::memcpy(m_Events, source->m_Events, sizeof(m_Events));
        std::memcpy(m_Notifys, source->m_Notifys, sizeof(m_Notifys));
        std::memcpy(m_WeaponEvents, source->m_WeaponEvents, sizeof(m_WeaponEvents));
    }

    const char* machineName = block->GetString("StateMachine");
    // A machine named here replaces a copied one, whose reference is given back first. If the load
    // fails, the member is left null and nothing further in the block is read, the shared takedown
    // and task tables included.
    if (machineName != nullptr)
    {
        if (m_StateMachine != nullptr)
            m_StateMachine->Release();
        m_StateMachine = AnimationStateMachine::Load(machineName);
        if (m_StateMachine == nullptr)
        {
            LogWarning("WARNING: Failed to load animation state machine <%s>", machineName);
            return;
        }
    }
    else if (m_StateMachine == nullptr)
    {
        LogWarning("WARNING: Animation state machine not defined for actor <%s>", GetName());
        return;
    }
    const AnimationStateMachine* sm = m_StateMachine;

    // Blenders.
    const VmfAnimator* animator = sm->GetAnimator();
    // Pairs each script key with its default blender name and the member to fill, so both blenders
    // go through the same lookup and warning.
    const struct
    {
        const char* key;
        const char* defaultName;
        uint8_t* member;
    } blenders[] = {{"BlenderTorso", "Tors", &m_BlenderTorso}, {"BlenderLegs", "Legs", &m_BlenderLegs}};
    for (const auto& b : blenders)
    {
        const char* name = block->GetString(b.key);
        // A copied block keeps the blenders of its source unless it names its own.
        if (name == nullptr && copied && machineName == nullptr)
            continue;
        if (name == nullptr)
            name = b.defaultName;
        *b.member = Index(animator != nullptr ? animator->FindBlender(name) : -1);
        if (*b.member == kNone)
            LogWarning("WARNING: Blender <%s> not found in animation <%s>, actor <%s>", name,
                       machineName != nullptr ? machineName : sm->GetName(), GetName());
    }

    // States, then the fallbacks of those not found.
    m_States[ST_WALK] = Index(sm->FindState("Walk"));
    m_States[ST_WALK_RIGHT] = Index(sm->FindState("Walk_Right"));
    m_States[ST_RUN] = Index(sm->FindState("Run"));
    m_States[ST_RUN_RIGHT] = Index(sm->FindState("Run_Right"));
    m_States[ST_IDLE] = Index(sm->FindState("Idle"));
    m_States[ST_WALK_BACK] = Index(sm->FindState("Backwalk"));
    m_States[ST_STRAFE_RIGHT] = Index(sm->FindState("StrafeRight"));
    m_States[ST_STRAFE_LEFT] = Index(sm->FindState("StrafeLeft"));
    m_States[ST_STAIR_UP] = Index(sm->FindState("Stair_Up"));
    m_States[ST_STAIR_DOWN] = Index(sm->FindState("Stair_Down"));
    m_States[ST_IDLE_RIGHT] = Index(sm->FindState("Idle_Right"));
    if (m_States[ST_IDLE_RIGHT] == kNone)
        m_States[ST_IDLE_RIGHT] = m_States[ST_IDLE];
    // The only state whose name comes from the script. Without the key the member keeps its value,
    // which may have been copied from the source template.
    if (const char* runBack = block->GetString("RunBackState"))
        m_States[ST_RUN_BACK] = Index(sm->FindState(runBack));
    m_States[ST_STRAFE_RIGHT_FAST] = Index(sm->FindState("StrafeRightFast"));
    m_States[ST_STRAFE_LEFT_FAST] = Index(sm->FindState("StrafeLeftFast"));
    const struct
    {
        uint32_t state, fallback;
    } fallbacks[] = {{ST_WALK_RIGHT, ST_WALK},
                     {ST_RUN_RIGHT, ST_RUN},
                     {ST_STAIR_UP, ST_WALK},
                     {ST_STAIR_DOWN, ST_WALK},
                     {ST_STRAFE_RIGHT_FAST, ST_STRAFE_RIGHT},
                     {ST_STRAFE_LEFT_FAST, ST_STRAFE_LEFT}};
    // Runs after all the lookups, because a fallback is copied as it stands at that moment. A
    // machine with Walk but no Stair_Up uses the Walk index for climbing stairs; if Walk is
    // missing too, the entry stays kNone.
    for (const auto& f : fallbacks)
        if (m_States[f.state] == kNone)
            m_States[f.state] = m_States[f.fallback];

    // Idle events.
    m_NumIdleEvents = 0;
    for (int n = 1; n <= int(kMaxIdleEvents); ++n)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Idle%d", n);
        const uint8_t e = Index(sm->FindEvent(name));
        if (e != kNone)
            m_IdleEvents[m_NumIdleEvents++] = e;
    }

    // State groups.
    FindIfPresent(m_StateGroups[SG_STAND], sm->FindStateGroup("Stand"));
    const uint8_t crouch = Index(sm->FindStateGroup("Crouch"));
    // Crouch falls back to the standing group, so SG_STAND has to be settled first.
    m_StateGroups[SG_CROUCH] = crouch != kNone ? crouch : m_StateGroups[SG_STAND];
    FindIfPresent(m_StateGroups[SG_BODY], sm->FindStateGroup("Body"));

    // Events looked up by name.
    const struct
    {
        uint8_t* member;
        const char* name;
    } direct[] = {{&m_Events[0], "TurnLeft"},
                  {&m_Events[1], "TurnRight"},
                  {&m_Events[2], "TurnLeft180"},
                  {&m_Events[3], "TurnRight180"},
                  {&m_Events[5], "Jump"},
                  {&m_Events[7], "Falling"},
                  {&m_WallEvents[WALL_LEFT], "Wall_Left"},
                  {&m_WallEvents[WALL_RIGHT], "Wall_Right"},
                  {&m_WallEvents[WALL_CROUCH_LEFT], "WallCrouch_Left"},
                  {&m_WallEvents[WALL_CROUCH_RIGHT], "WallCrouch_Right"}};
    for (const auto& d : direct)
        FindIfPresent(*d.member, sm->FindEvent(d.name));

    // Without this block the notifies keep their earlier or copied values. With it, every entry is
    // written again, so a key left out takes its default name and not the copied index.
    if (const VScriptBlock* notifys = block->GetChildBlock("Notifys"))
        for (uint32_t i = 0; i < NT_NUM; ++i)
            m_Notifys[i] = FindNotifyByKey(kNotifyKeys[i][0], sm, notifys, kNotifyKeys[i][1]);

    // As with the notifies, the presence of the block replaces all the keyed entries. The weapon
    // events are nested inside it, so they are read only when it exists.
    if (const VScriptBlock* events = block->GetChildBlock("Events"))
    {
        for (const EventKey& e : kEventKeys)
            m_Events[e.index] = FindEventByKey(e.key, events, sm, e.defaultName);
        LoadWeaponEvents(events->GetChildBlock("Weapon"));
    }

    // The tables are shared, so only the first template block with takedowns fills them; later
    // blocks are passed over while the count is not zero. This also keeps the arrays from being
    // allocated over live ones.
    if (s_NumTakedownAnims == 0)
        if (const VScriptBlock* takedown = block->GetChildBlock("Takedown"))
            LoadTakedownAnims(takedown);
    if (s_NumAnimationTasks == 0)
        if (const VScriptBlock* tasks = block->GetChildBlock("AnimationTasks"))
            LoadAnimationTasks(tasks);
}

// Looks up each kind and action, then fills the gaps from related entries. The order of the
// fallbacks matters: whole rows are borrowed before single entries are patched. A null block
// leaves all weapon events as they were.
void BaseActorTemplate::LoadWeaponEvents(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    const AnimationStateMachine* sm = m_StateMachine;
    for (uint32_t k = 0; k < WK_NUM; ++k)
        for (uint32_t a = 0; a < WA_NUM; ++a)
        {
            const char* defaultName = kWeaponEventDefaults[k][a];
            // An entry without a default is not looked up at all, even if the script has a key for
            // it. Those that matter are filled from the plain raise below.
            if (defaultName == nullptr)
                continue;
            char key[32];
            // The longest key, "MachineGun.RaiseClose", has 21 characters and fits the buffer.
            std::snprintf(key, sizeof(key), "%s.%s", kWeaponKinds[k], kWeaponActions[a]);
            m_WeaponEvents[k][a] = FindEventByKey(key, block, sm, defaultName);
        }

    auto& w = m_WeaponEvents;
    w[WK_KNIFE][WA_RAISE_RIGHT] = w[WK_KNIFE][WA_RAISE];
    w[WK_CHLOR][WA_RAISE_CLOSE] = w[WK_CHLOR][WA_RAISE_RIGHT] = w[WK_CHLOR][WA_RAISE];
    w[WK_BAT][WA_RAISE_CLOSE] = w[WK_BAT][WA_RAISE_RIGHT] = w[WK_BAT][WA_RAISE];

    // A missing raise event is taken to mean the machine lacks the whole weapon, so the entire row
    // is borrowed from the other long gun. At most one of the two copies brings in a usable raise;
    // if both lack one, both stay without.
    if (w[WK_RIFLE][WA_RAISE] == kNone)
        std::memcpy(w[WK_RIFLE], w[WK_MACHINEGUN], WA_NUM);
    if (w[WK_MACHINEGUN][WA_RAISE] == kNone)
        std::memcpy(w[WK_MACHINEGUN], w[WK_RIFLE], WA_NUM);

    for (uint32_t k : {WK_PISTOL, WK_RIFLE, WK_MACHINEGUN, WK_KNIFE})
        if (w[k][WA_RAISE_CLOSE] == kNone)
            w[k][WA_RAISE_CLOSE] = w[k][WA_RAISE];
    for (uint32_t k : {WK_MACHINEGUN, WK_PISTOL, WK_RIFLE})
        if (w[k][WA_RAISE_RIGHT] == kNone)
            w[k][WA_RAISE_RIGHT] = w[k][WA_RAISE];

    m_Events[23] = FindEventByKey("PoseChange", block, sm, "G2A");
    m_Events[24] = FindEventByKey("PoseRChange", block, sm, "G2A_HA2");
    m_Events[25] = FindEventByKey("SwitchCamera", block, sm, "Switch_Camera");
    // The second pose event falls back to the first, so it must be looked up after slot 23.
    if (m_Events[24] == kNone)
        m_Events[24] = m_Events[23];
}

// Works in two passes. The first reads every record, files the special ones by type and counts the
// plain front and back ones. The second divides one pointer array by those counts and fills it.
// Records are never moved, since the lists and TakedownInfo point straight at them.
void BaseActorTemplate::LoadTakedownAnims(const VScriptBlock* block)
{
    const uint32_t numAnims = block->CountBlocks("Anim");
    if (numAnims == 0)
        return;
    // The records, then room for a pointer to each in the front and back lists.
    s_TakedownAnims = new TakedownAnim[numAnims];
    // One pointer per record is enough, because a takedown goes into at most one list.
    TakedownAnim** lists = new TakedownAnim*[numAnims];
    s_NumTakedownAnims = 0;
    for (TakedownInfo& info : m_TakedownAnims)
        info = TakedownInfo();

    int32_t maxCameraKeys = 32;
    block->GetInt("NumCameraKeys", maxCameraKeys);
    if (maxCameraKeys < 0)
        maxCameraKeys = 0;
    // The pool's size comes from the file: one far beyond any takedown's keys is held to a bound.
    constexpr int32_t kMaxCameraKeys = 4096;
    if (maxCameraKeys > kMaxCameraKeys)
    {
        LogWarning("WARNING: NumCameraKeys %d is more than %d; %d kept", maxCameraKeys, kMaxCameraKeys,
                   kMaxCameraKeys);
        maxCameraKeys = kMaxCameraKeys;
    }
    // With a size of zero no pool is made and the count stays zero, so the check further down
    // leaves out every camera.
    if (maxCameraKeys != 0)
    {
        s_AnimCameraKeys = new CameraKey[size_t(maxCameraKeys)];
        s_NumAnimCameraKeys = uint32_t(maxCameraKeys);
    }
    uint32_t numCameraKeysUsed = 0;

    VScriptIterator it;
    for (const VScriptBlock* b = block->FindFirstBlock("Anim", it); b != nullptr && s_NumTakedownAnims < numAnims;
         b = block->FindNextBlock(it))
    {
        TakedownAnim& a = s_TakedownAnims[s_NumTakedownAnims++];
        SafeStrCopy(a.m_Name, b->GetId() != nullptr ? b->GetId() : "", sizeof(a.m_Name));
        if (const VScriptBlock* weapon = b->GetChildBlock("WeaponAnim"))
            a.WeaponAnim = NextWeaponAnim(weapon);
        if (const char* id = b->GetString("WeaponId"))
            a.m_WeaponId = StringToFourCCZero(id);
        const char* uniqueId = b->GetString("UniqueId");
        // The count has already been raised for this record, so the default id is one-based: the
        // third takedown without a UniqueId gets 3.
        a.m_UniqueId = uniqueId != nullptr ? StringToFourCC(uniqueId) : s_NumTakedownAnims;
        if (ReadVector3(b, "Offset", a.m_Offset) &&
            (std::fabs(a.m_Offset.x) > 0.001f || std::fabs(a.m_Offset.y) > 0.001f || std::fabs(a.m_Offset.z) > 0.001f))
            a.m_Flags |= F_OFFSET;
        a.m_SoundMale = TakedownSound(b, "SoundUseMale");
        a.m_SoundFemale = TakedownSound(b, "SoundUseFemale");
        const struct
        {
            const char* key;
            uint16_t flag;
        } flags[] = {{"FrontFace", F_FRONTFACE}, {"Chair", F_CHAIR},           {"Block", F_BLOCK},
                     {"BlockWin", F_BLOCKWIN},   {"BlockLoose", F_BLOCKLOOSE}, {"Stun", F_STUN},
                     {"CheckHead", F_CHECKHEAD}, {"CheckIdle", F_CHECKIDLE},   {"AttractNear", F_ATTRACTNEAR}};
        for (const auto& f : flags)
        {
            bool on = false;
            if (b->GetBool(f.key, on) && on)
                a.m_Flags |= f.flag;
        }
        // The flag is the reverse of the key: it is set only when the script says Pickup is false,
        // so leaving the key out allows pickup.
        bool pickup = true;
        if (b->GetBool("Pickup", pickup) && !pickup)
            a.m_Flags |= F_NOPICKUP;
        b->GetFloat("CanMoveTime", a.m_CanMoveTime);
        // TakedownTime is read into the same field, but only when Probability is absent.
        if (!b->GetFloat("Probability", a.m_Probability))
            b->GetFloat("TakedownTime", a.m_Probability);
        int32_t repeats = 0;
        if (b->GetInt("MaxRepeats", repeats) && repeats > 0)
            a.m_MaxRepeats = uint16_t(repeats);
        // A missing or unknown type name leaves 0, which files the takedown with the first name in
        // kTakedownTypes.
        a.Type = 0;
        if (const char* type = b->GetString("Type"))
            for (uint16_t t = 0; t < ANIM_TAKEDOWN_NUM; ++t)
                if (faststricmp(type, kTakedownTypes[t]))
                    a.Type = t;

        TakedownInfo& info = m_TakedownAnims[a.Type];
        float fightPos = 0.0f;
        // The order of these tests decides where a record with several flags goes: one with both
        // Block and Chair counts as a block. Special records get a single pointer per type, so a
        // later one of the same sort replaces the earlier. Only the last two branches count
        // towards the lists.
        if (a.m_Flags & F_BLOCK)
        {
            info.m_Block = &a;
            if (const VScriptBlock* weaponBlock = b->GetChildBlock("WeaponBlock"))
                info.WeaponBlockAnim = NextWeaponAnim(weaponBlock);
        }
        else if (a.m_Flags & F_BLOCKWIN)
        {
            info.BlockWin = &a;
            if (b->GetFloat("FightAnimPos", fightPos))
                info.m_BlockWinFightPos = fightPos;
        }
        else if (a.m_Flags & F_BLOCKLOOSE)
        {
            info.BlockLoose = &a;
            if (b->GetFloat("FightAnimPos", fightPos))
                info.m_BlockLooseFightPos = fightPos;
        }
        else if (a.m_Flags & F_CHAIR)
            ((a.m_Flags & F_FRONTFACE) ? info.m_ChairFront : info.m_ChairBack) = &a;
        else if (a.m_Flags & F_FRONTFACE)
            ++info.m_NumFront;
        else
            ++info.m_NumBack;

        // Cameras.
        a.m_NumCameras = 0;
        VScriptIterator cit;
        for (const VScriptBlock* camera = b->FindFirstBlock("camera", cit);
             camera != nullptr && a.m_NumCameras < MAX_TAKEDOWN_CAMERAS; camera = b->FindNextBlock(cit))
        {
            const uint32_t numKeys = camera->CountKeys("key");
            if (numCameraKeysUsed + numKeys >= s_NumAnimCameraKeys)
            {
                LogWarning("WARNING: Takedown <%s>: the %u camera keys are all in use; a camera is left out",
                           a.m_Name, s_NumAnimCameraKeys);
                continue;
            }
            // A camera without keys takes no slot, so every stored camera has at least one key.
            if (numKeys == 0)
                continue;
            ActionCameraAnim& cam = a.m_Cameras[a.m_NumCameras];
            cam.m_Keys = &s_AnimCameraKeys[numCameraKeysUsed];
            cam.NumKeys = 0;
            VScriptIterator kit;
            for (const VScriptKey* k = camera->FindFirstKey("key", kit); k != nullptr && cam.NumKeys < numKeys;
                 k = camera->FindNextKey(kit))
            {
                CameraKey& key = cam.m_Keys[cam.NumKeys++];
                const uint32_t n = k->GetNumValues();
                // Reads a number written as either integer or float, so 2 and 2.0 are equal in the
                // script. A value that is absent or of another type gives 0.
                auto value = [&](uint32_t i) -> float
                {
                    if (i >= n)
                        return 0.0f;
                    const uint32_t type = k->GetValues()[i]->Type;
                    return type == VScriptKey::T_FLOAT ? k->GetFloat(i)
                                                       : (type == VScriptKey::T_INT ? float(k->GetInt(i)) : 0.0f);
                };
                if (n < 4)
                    LogWarning("WARNING: Takedown <%s>: a camera key has %u values, not 4 or 5", a.m_Name, n);
                key.m_Time = value(0);
                // The script holds angles in degrees and the record holds radians: 90 becomes
                // about 1.571.
                key.m_Yaw = float(value(1) * kDegreesToRadians);
                key.m_Pitch = float(value(2) * kDegreesToRadians);
                key.m_Blend = n > 3 && k->GetValues()[3]->Type == VScriptKey::T_BOOL && k->GetBool(3) ? 1 : 0;
                // The fifth value is optional; -1 marks a key that gives no distance.
                key.m_Distance = n > 4 ? value(4) : -1.0f;
            }
            numCameraKeysUsed += cam.NumKeys;
            ++a.m_NumCameras;
        }
    }

    // The lists, type by type: the back list, then the front list.
    TakedownAnim** next = lists;
    for (TakedownInfo& info : m_TakedownAnims)
    {
        if (info.m_NumBack > 0)
        {
            info.BackAnims = next;
            next += info.m_NumBack;
        }
        if (info.m_NumFront > 0)
        {
            info.FrontAnims = next;
            next += info.m_NumFront;
        }
        // The counts have served as sizes and now restart as fill positions; the loop below brings
        // them back to the same totals.
        info.m_NumBack = info.m_NumFront = 0;
    }
    for (uint32_t i = 0; i < s_NumTakedownAnims; ++i)
    {
        TakedownAnim& a = s_TakedownAnims[i];
        // Must skip exactly the flags that were not counted in the first pass. If the two tests
        // differed, a list would run past its slice into the next one.
        if (a.m_Flags & (F_CHAIR | F_BLOCK | F_BLOCKWIN | F_BLOCKLOOSE))
            continue;
        TakedownInfo& info = m_TakedownAnims[a.Type];
        if (a.m_Flags & F_FRONTFACE)
            info.FrontAnims[info.m_NumFront++] = &a;
        else
            info.BackAnims[info.m_NumBack++] = &a;
    }
    if (s_NumTakedownAnims == 0)
        delete[] lists;
    else
        s_TakedownLists = lists;
}

// Fills the shared task table in file order. Text, height and angle keys that are absent leave the
// record's initial values.
void BaseActorTemplate::LoadAnimationTasks(const VScriptBlock* block)
{
    const uint32_t numTasks = block->CountBlocks("task");
    if (numTasks == 0)
        return;
    s_AnimationTasks = new AnimationTask[numTasks];
    s_NumAnimationTasks = 0;
    VScriptIterator it;
    for (const VScriptBlock* b = block->FindFirstBlock("task", it); b != nullptr && s_NumAnimationTasks < numTasks;
         b = block->FindNextBlock(it))
    {
        AnimationTask& t = s_AnimationTasks[s_NumAnimationTasks++];
        CopyText(t.m_Anim, sizeof(t.m_Anim), b, "Anim");
        CopyText(t.m_Transition, sizeof(t.m_Transition), b, "Transition");
        CopyText(t.m_Idle1, sizeof(t.m_Idle1), b, "Idle_1");
        CopyText(t.m_Idle2, sizeof(t.m_Idle2), b, "Idle_2");
        SafeStrCopy(t.m_Name, b->GetId() != nullptr ? b->GetId() : "", sizeof(t.m_Name));
        float angle = 0.0f;
        if (b->GetFloat("Angle", angle))
            t.m_Angle = float(angle * kDegreesToRadians);
        b->GetFloat("CameraHeight", t.m_CameraHeight);
        float testDist = 5.0f;
        b->GetFloat("TestDist", testDist);
        // Kept squared: the default distance of 5 is stored as 25.
        t.m_TestDist2 = testDist * testDist;
        bool on = false;
        if (b->GetBool("ProjectX", on) && on)
            t.m_Flags |= 0x1;
        // Cleared again so that a true ProjectX cannot carry over into the NoBlend test.
        on = false;
        if (b->GetBool("NoBlend", on) && on)
            t.m_Flags |= 0x2;
    }
}

// Releases the shared tables and zeroes their counts, which lets the next LoadAnimation fill them
// again. Pointers to takedowns, cameras, keys or tasks obtained before this call are no longer
// valid.
void BaseActorTemplate::FreeProcessTables()
{
    delete[] s_TakedownAnims;
    s_TakedownAnims = nullptr;
    s_NumTakedownAnims = 0;
    // Their weapon animations go with them: the next load fills the pool afresh.
    s_NumWeaponAnims = 0;
    delete[] s_TakedownLists;
    s_TakedownLists = nullptr;
    for (TakedownInfo& info : m_TakedownAnims)
        info.FrontAnims = info.BackAnims = nullptr, info.m_NumFront = info.m_NumBack = 0;
    delete[] s_AnimCameraKeys;
    s_AnimCameraKeys = nullptr;
    s_NumAnimCameraKeys = 0;
    delete[] s_AnimationTasks;
    s_AnimationTasks = nullptr;
    s_NumAnimationTasks = 0;
}

// Searches in load order, so if two records share an id the first is returned; null when there is
// none.
BaseActorTemplate::TakedownAnim* BaseActorTemplate::FindTakedownAnim(uint32_t uniqueId)
{
    for (uint32_t i = 0; i < s_NumTakedownAnims; ++i)
        if (s_TakedownAnims[i].m_UniqueId == uniqueId)
            return &s_TakedownAnims[i];
    return nullptr;
}

BaseActorTemplate::TakedownWeaponAnim* BaseActorTemplate::FindWeaponAnim(uint32_t uniqueId)
{
    for (uint32_t i = 0; i < s_NumWeaponAnims; ++i)
        if (s_WeaponAnims[i].m_UniqueId == uniqueId)
            return &s_WeaponAnims[i];
    return nullptr;
}

// Turns a camera pointer into the takedown's id and the camera's index within it. The match is by
// address, so a copy of a camera is not found. On failure both outputs are left untouched.
bool BaseActorTemplate::FindTakedownCamera(const ActionCameraAnim* camera, uint32_t& uniqueId, uint32_t& cameraIndex)
{
    for (uint32_t i = 0; i < s_NumTakedownAnims; ++i)
        for (uint32_t c = 0; c < s_TakedownAnims[i].m_NumCameras; ++c)
            if (&s_TakedownAnims[i].m_Cameras[c] == camera)
            {
                uniqueId = s_TakedownAnims[i].m_UniqueId;
                cameraIndex = c;
                return true;
            }
    return false;
}

// The name is compared with the stored m_Name, which was cut to the buffer's size at loading. The
// first match in file order is returned.
BaseActorTemplate::AnimationTask* BaseActorTemplate::FindAnimationTask(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < s_NumAnimationTasks; ++i)
        if (faststrcmp(s_AnimationTasks[i].m_Name, name))
            return &s_AnimationTasks[i];
    return nullptr;
}

} // namespace Vesk::kavrel
