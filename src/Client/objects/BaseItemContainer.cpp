// Item packs: the pack template, the pack (its list, model, placement, save record) and the
// "ItemPack" script table.
#include "Client/objects/BaseItemContainer.h"

#include <unordered_set>

#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/ItemFactories.h"
#include "Client/app/Level.h"
#include "Core/BufString.h"
#include "Core/GlobalObject.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "Script/ScriptArgs.h"
#include "Script/ScriptManager.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

namespace
{

constexpr uint32_t kContainerModelFlags = 0x1F8;
// The most entries a saved pack may list (a pack in a save larger than this is broken).
constexpr uint32_t kMaxSavedEntries = 0x10000;

// Pairs a nation's name, as a pack script spells it, with the number a template keeps for it.
struct NationName
{
    const char* name;
    uint32_t value;
};
// Load looks up the "Nation" text here. The values sit above the low 16 bits, 0x10000 apart, and a
// name that is not listed ends up as 0.
constexpr NationName kNations[] = {{"Soviet", 0x10000},   {"German", 0x20000},  {"British", 0x30000},
                                   {"American", 0x40000}, {"Neutral", 0x50000}, {"Friend", 0x60000}};

// Takes a raw pointer, as a script hands it over, and tells whether it is a pack. It does not ask
// whether a level still lists the pack; IsLevelPack adds that test.
bool IsPack(const void* object)
{
    // Has to come first: the casts and the class id read below need a pointer to a live entity.
    if (!BaseEntity::IsLiveEntity(object))
        return false;
    auto* o = static_cast<const ObjectClass*>(static_cast<const BaseEntity*>(object));
    return o->GetClassID().SuperClassID() == BASECONTAINER_SUPER_CLASSID &&
           dynamic_cast<const BaseItemContainer*>(o) != nullptr;
}

// The containers' factory, a global object of the program beside their code.
GlobalObjectWrapper<ContainerFactory, kObjectFactoryPriority> g_ContainerFactory(GlobalObjectCategory{
    "Client:ItemFactory"});

} // namespace

// ---- The template ----------------------------------------------------------------------------------

BaseItemContainerTemplate::BaseItemContainerTemplate() = default;

// Each block is optional. For a missing block the members it would fill keep the values they had
// before the call.
void BaseItemContainerTemplate::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    if (const VScriptBlock* physics = block->GetChildBlock("Physics"))
        m_PhysicsParams.Load(physics);
    if (const VScriptBlock* visual = block->GetChildBlock("Visual"))
        ReadString(visual, "model", m_Model);
    if (const VScriptBlock* properties = block->GetChildBlock("Properties"))
    {
        ReadFloat(properties, "Weight", m_Weight);
        ReadInt(properties, "Capacity", m_Capacity);
        BufString<32, 0> nation;
        if (ReadString(properties, "Nation", nation))
        {
            // Cleared before the search, so an unknown name gives 0 instead of keeping an earlier
            // nation. faststricmp is true on a match, unlike the C library's comparisons, which
            // return 0: "German" matches the second entry and gives 0x20000.
            m_Nation = 0;
            for (const NationName& n : kNations)
                if (faststricmp(n.name, nation.Get()))
                    m_Nation = n.value;
        }
    }
    if (const VScriptBlock* hud = block->GetChildBlock("Hud"))
    {
        // The icon is written as text and kept as a four-character code, so it goes through a
        // buffer first; without the key the icon id stays as it was.
        BufString<32, 0> icon;
        if (ReadString(hud, "iconId", icon))
            m_IconId = StringToFourCCZero(icon.Get());
        ReadString(hud, "name", m_DisplayName);
        ReadString(hud, "namepickup", m_PickupName);
    }
}

// ---- The pack -------------------------------------------------------------------------------------------

BaseItemContainer::BaseItemContainer()
{
    m_ClassID = BASECONTAINER_CLASS_ID;
}

BaseItemContainer::~BaseItemContainer() = default;

BaseClassTemplate* BaseItemContainer::GetTemplate() const
{
    return m_Template;
}

// Clears the template and the ids waiting for RestorePointers but leaves m_Items alone;
// ResetForAllocation empties that list itself.
void BaseItemContainer::Reset()
{
    BaseItem::Reset();
    m_Template = nullptr;
    m_LoadedItemIds.clear();
}

// Readies a pack for its next use. The class id is rebuilt here because the subclass may differ
// from one use to the next, while the superclass, which IsPack tests, stays the same.
void BaseItemContainer::ResetForAllocation(uint16_t subClass)
{
    Reset();
    m_Items.clear();
    m_ClassID = ObjectClassID(BASECONTAINER_SUPER_CLASSID, subClass);
}

// Takes the pack apart before giving it up: the node leaves the world and the body is released
// while the level is still set, and only then are the node, the list and the level cleared. The
// listed items are not deleted; the pack only drops its pointers to them.
void BaseItemContainer::DeleteThis()
{
    if (IsWorldAttached())
        BaseItem::DetachFromWorld();
    DisablePhysics();
    m_VmfNode.Reset();
    m_Node = &m_VmfNode;
    m_Items.clear();
    m_LoadedItemIds.clear();
    // A null level marks the pack as out of use: IsLevelPack then refuses it to scripts, and
    // Initialize, which turns down a pack that has a level, can take it again.
    m_Level = nullptr;
    // Back to the pool it came from; one made otherwise is destroyed.
    if (m_Factory != nullptr)
        m_Factory->Release(this);
    else
        delete this;
}

uint32_t BaseItemContainer::GetIconId() const
{
    return m_Template != nullptr ? m_Template->m_IconId : 0;
}

const char* BaseItemContainer::GetDisplayName() const
{
    return m_Template != nullptr ? m_Template->m_DisplayName.Get() : "";
}

// Drops the entries the level no longer has, so that callers can follow the remaining pointers.
// Later entries move down, so an index found before a call may mean another item after it. Without
// a level there is nothing to check against and the list stays as it is.
void BaseItemContainer::Prune() const
{
    if (m_Level == nullptr)
        return;
    std::erase_if(m_Items, [this](const BaseItem* item)
                  { return item == nullptr || !m_Level->HasItem(static_cast<const ObjectClass*>(item)); });
}

float BaseItemContainer::GetWeight() const
{
    Prune();
    float weight = m_Template != nullptr ? m_Template->m_Weight : 0.0f;
    for (const BaseItem* item : m_Items)
        if (item != nullptr)
            weight += item->GetWeight();
    return weight;
}

// Points into the template, which other packs may share, so a change made through this pointer
// reaches them too.
PhysicsTemplateParams* BaseItemContainer::GetPhysicsParams() const
{
    return m_Template != nullptr ? &m_Template->m_PhysicsParams : nullptr;
}

// Sets up an unused pack from its template. With ITEMINIT_NO_WORLD it stops once template, level
// and id are set, with no model loaded; AttachToWorld loads the model when the pack is first
// placed.
bool BaseItemContainer::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    auto* pack = dynamic_cast<BaseItemContainerTemplate*>(tmpl);
    // The order matters: a null tmpl also makes pack null, so the class name at the end is read
    // only from a real template.
    if (m_Level != nullptr || level == nullptr || pack == nullptr || params == nullptr ||
        !faststricmp(tmpl->GetClassName(), "Container"))
    {
        LogWarning("WARNING: Item pack <%s> needs a level and a pack template", m_Name);
        return false;
    }
    m_Template = pack;
    m_Level = level;
    // 0xFFFFFFFF in the parameters means that no id was given; the pack stores that as 0.
    m_UniqueID = params->m_UniqueID != 0xFFFFFFFFu ? params->m_UniqueID : 0;
    if ((params->m_Flags & ITEMINIT_NO_WORLD) != 0)
        return true;
    InitModel(0);
    if (!HasModel())
        return false;
    // The placement is written first, because CommitNodeTransform turns it into the node's
    // transform, and the node enters the world only after that.
    m_VmfNode.m_Position = params->m_Position;
    m_VmfNode.m_Rotation = params->m_Rotation;
    CommitNodeTransform();
    if (IWorld* world = GetLevelWorld())
        world->AddNode(&m_VmfNode, 0);
    // Done after the node has its place and its world. Without the flag the pack gets no body here
    // and lies still until something calls EnablePhysics.
    if ((params->m_Flags & ITEMINIT_PHYSICS_NOW) != 0)
        EnablePhysics();
    return true;
}

// Does nothing when a model is loaded already, so it may be called again. A missing template, an
// empty model name or a failed load leaves the node without a model and reports nothing; the
// caller learns of it through HasModel.
void BaseItemContainer::InitModel(int32_t skin)
{
    if (m_Template == nullptr || HasModel())
        return;
    if (m_Template->m_Model.Empty() || !m_VmfNode.LoadModel(m_Template->m_Model.Get(), kContainerModelFlags))
        return;
    VmfModelContext& model = m_VmfNode.GetModel();
    const int32_t skins = model.GetModel() != nullptr ? model.GetModel()->GetNumSkins() : 0;
    // The upper limit is applied before the lower one. With 3 skins a request for 5 becomes 2;
    // with no skins at all 0 is first lowered to -1, and the next test brings it back to 0.
    if (skin > skins - 1)
        skin = skins - 1;
    if (skin < 0)
        skin = 0;
    model.PrepareSkins();
    model.SetSkin(skin, VmfModelContext::SKIN_ACQUIRE); // its textures made now
    // Reached only after a successful load, so the type mask, the owner word and the view distance
    // are set together with the model.
    m_VmfNode.SetTypeMask(kContainerTypeMask);
    m_VmfNode.m_VmfOwnerWord = kContainerNodeCode;
    m_VmfNode.SetViewDistance(kContainerViewDistance);
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_VmfNode.SetModelCollision(true);
}

// Puts a pack that is not in a world at the given place. Without a level or its world it does
// nothing, and a pack already in a world keeps its place and only gets a warning.
void BaseItemContainer::AttachToWorld(const Vector3& position, const Vector3& velocity,
                                      const Quaternion* rotation, const Vector3* angularVelocity)
{
    IWorld* world = GetLevelWorld();
    if (world == nullptr)
        return;
    if (!HasModel())
        InitModel(0);
    if (IsWorldAttached())
    {
        LogWarning("WARNING: Item pack <%s> is in a world already (IsWorldAttached()==false)", m_Name);
        return;
    }
    m_VmfNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_VmfNode.m_Position = position;
    // A null rotation means none: (0, 0, 0, 1) is the identity quaternion.
    m_VmfNode.m_Rotation = rotation != nullptr ? *rotation : Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    CommitNodeTransform();
    m_VmfNode.SetCastShadow(true);
    world->AddNode(&m_VmfNode, 0);
    // Comes last, once the node is placed and in the world.
    SetVelocities(velocity, angularVelocity);
}

// ---- The list --------------------------------------------------------------------------------------------

bool BaseItemContainer::Contains(const BaseItem* item) const
{
    // Walked with a visited set: a list broken by hand still ends.
    std::unordered_set<const BaseItemContainer*> visited;
    // Packs still to be searched. The search goes through packs inside packs with this stack
    // instead of recursion, starting from the pack itself.
    std::vector<const BaseItemContainer*> open{this};
    while (!open.empty())
    {
        const BaseItemContainer* pack = open.back();
        open.pop_back();
        // A pack reached by two ways is searched once, which also ends the walk if the lists form
        // a ring.
        if (!visited.insert(pack).second)
            continue;
        // Each pack is pruned before its entries are read, because the cast below looks into the
        // objects they point to.
        pack->Prune();
        for (const BaseItem* entry : pack->m_Items)
        {
            // Only listed entries are compared. The starting pack does not count as containing
            // itself, which is why AddItem tests for that case separately.
            if (entry == item)
                return true;
            if (auto* inner = dynamic_cast<const BaseItemContainer*>(entry))
                open.push_back(inner);
        }
    }
    return false;
}

// Appends an item and takes it out of the world if it lies there. The test for rings looks into
// the pack being added: if A lists B, then adding A to B finds B inside A and is refused.
// Duplicates are not looked for, so adding an item twice lists it twice.
bool BaseItemContainer::AddItem(BaseItem* item)
{
    if (item == nullptr)
        return false;
    // A pack's weight is summed over what it lists: a pack that would come to list itself is
    // refused.
    if (auto* pack = dynamic_cast<BaseItemContainer*>(item))
        if (pack == this || pack->Contains(this))
        {
            LogWarning("WARNING: Item pack <%s> would hold itself: <%s> is not added", m_Name,
                       item->GetName());
            return false;
        }
    // Only after the refusals above, so an item that is turned down stays where it lies in the
    // world.
    if (item->IsWorldAttached())
        item->DetachFromWorld();
    m_Items.push_back(item);
    return true;
}

// Indexes start at 0, and one out of range gives null. Pruning comes before the range test, so the
// index counts only items the level still has.
BaseItem* BaseItemContainer::GetItem(int32_t index) const
{
    Prune();
    if (index < 0 || index >= GetNumItems())
        return nullptr;
    return m_Items[size_t(index)];
}

// Removes every occurrence of the item, or does nothing if it is not listed. The item itself is
// not touched, nor put back into the world.
void BaseItemContainer::RemoveItem(const BaseItem* item)
{
    std::erase(m_Items, item);
}

// Takes the item out of all packs in the level's general and weapon lists. Only the packs' own
// lists change, so the walk over the level's lists is not disturbed.
void ForgetItemInContainers(Level* level, const BaseItem* item)
{
    if (level == nullptr || item == nullptr)
        return;
    for (ListStructContainer* list : {&level->m_GeneralItems, &level->m_WeaponItems})
        for (ListStruct* l = list->BeginIt; l != nullptr; l = l->NextIt)
            if (auto* pack = dynamic_cast<BaseItemContainer*>(static_cast<ObjectClass*>(l)))
                pack->RemoveItem(item);
}

// ---- Saving ----------------------------------------------------------------------------------------------

// A full record: the item part, the template, what the pack lists (as save ids) and the body.
bool BaseItemContainer::SaveState(ISave* save)
{
    // LoadState needs the template's name to find the template again, so a pack without one is
    // refused before anything is written.
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: Item pack <%s> without a template is not saved (m_Template)", m_Name);
        return false;
    }
    if (!BaseItem::SaveState(save) || !save->WriteString(m_Template->GetName()))
        return false;
    // Has to come before the count is written: the count must match the ids that follow, and
    // SaveIdOf should be handed only items the level still has.
    Prune();
    save->WriteDword(uint32_t(m_Items.size()));
    for (const BaseItem* item : m_Items)
        save->WriteDword(ObjectClass::SaveIdOf(save, item));
    // The results of the single writes above are not looked at; an error among them shows up here,
    // through GetError.
    return SavePhysics(save) && !save->GetError(nullptr);
}

// Reads the fields in the order SaveState writes them: item part, template name, count, ids, body.
// The ids are only stored here; RestorePointers turns them into items.
bool BaseItemContainer::LoadState(ILoad* load)
{
    if (!BaseItem::LoadState(load))
        return false;
    char name[512];
    // ReadCString returns 0 on success. An empty name is refused as well, since no template could
    // be looked up by it.
    if (load->ReadCString(name, sizeof(name)) != 0 || name[0] == 0)
        return false;
    BaseTemplateManager* manager = BaseTemplateManager::FindByClassID(BASECONTAINER_CLASS_ID);
    if (manager == nullptr)
    {
        LogWarning("WARNING: Failed to find template manager for classID(0x%X)", m_ClassID.GetValue());
        return false;
    }
    m_Template =
        dynamic_cast<BaseItemContainerTemplate*>(manager->FindTemplate(BASECONTAINER_CLASS_ID, name));
    if (m_Template == nullptr)
    {
        LogWarning("WARNING: Failed to find template for object class <%s>", name);
        return false;
    }
    uint32_t count = 0;
    // The count is checked before the id list is sized by it, so a broken save cannot ask for a
    // huge allocation. Each id takes 4 bytes: a count of 1000 needs a chunk of at least 4000.
    if (!load->ReadDword(count) || count > kMaxSavedEntries || uint64_t(count) * 4 > load->GetChunkSize())
        return false;
    m_Items.clear();
    m_LoadedItemIds.assign(count, 0);
    for (uint32_t& id : m_LoadedItemIds)
        if (!load->ReadDword(id))
            return false;
    return LoadPhysics(load) && !load->GetError(nullptr);
}

// Second half of loading: replaces the stored ids with pointers to the loaded items. It uses up
// the ids and empties m_Items first, so it belongs once after each LoadState; a further call would
// leave the pack empty.
void BaseItemContainer::RestorePointers()
{
    BaseItem::RestorePointers();
    m_Items.clear();
    for (uint32_t id : m_LoadedItemIds)
    {
        // Id 0 stands for no item and is not looked up.
        void* p = id != 0 ? ILoad::GetRegisteredPointer(id) : nullptr;
        BaseItem* item =
            BaseEntity::IsLiveEntity(p) ? dynamic_cast<BaseItem*>(static_cast<ObjectClass*>(p)) : nullptr;
        if (item == nullptr)
        {
            LogWarning("WARNING: Item pack <%s>: a listed item of the save is gone", m_Name);
            continue;
        }
        // Goes through AddItem rather than straight into the list, so a save whose packs hold each
        // other is cut at the entry that would close the ring.
        if (!AddItem(item))
            continue;
    }
    m_LoadedItemIds.clear();
}

// ---- The "ItemPack" table
// ------------------------------------------------------------------------------------

namespace
{

void Check(lua_State* L, const char* function, const char* signature)
{
    ScriptArgs::Check(L, function, signature);
}

// A pack that its level still lists (pooled packs stay alive between their uses).
bool IsLevelPack(BaseItemContainer* pack)
{
    // DeleteThis clears the level, so a pack waiting in its pool already fails the first test.
    return pack->m_Level != nullptr && pack->m_Level->HasItem(static_cast<ObjectClass*>(pack));
}

// The pack of the first argument; null, with the report, for anything else.
BaseItemContainer* PackArg(lua_State* L, const char* function)
{
    void* p = lua_touserdata(L, 1);
    // IsPack runs first: only after it says yes may the pointer be cast and its level read.
    if (!IsPack(p) || !IsLevelPack(static_cast<BaseItemContainer*>(static_cast<BaseEntity*>(p))))
    {
        LogWarning(
            "WARNING: %s: item != NULL && item->GetClassID().SuperClassID() == BASECONTAINER_SUPER_CLASSID",
            function);
        return nullptr;
    }
    return static_cast<BaseItemContainer*>(static_cast<BaseEntity*>(p));
}

// A live item of the pack's level, or null.
BaseItem* ItemArg(lua_State* L, int index, const BaseItemContainer* pack)
{
    // The second argument may be any pointer. It has to be a live entity, then an item, then
    // listed by the same level as the pack; failing any of these gives null, and the caller
    // decides whether to warn.
    void* p = lua_touserdata(L, index);
    if (!BaseEntity::IsLiveEntity(p))
        return nullptr;
    auto* item = dynamic_cast<BaseItem*>(static_cast<ObjectClass*>(static_cast<BaseEntity*>(p)));
    if (item == nullptr || pack->m_Level == nullptr ||
        !pack->m_Level->HasItem(static_cast<ObjectClass*>(item)))
        return nullptr;
    return item;
}

int GetNumItems(lua_State* L)
{
    Check(L, "ItemPack.GetNumItems", "u");
    BaseItemContainer* pack = PackArg(L, "ItemPack.GetNumItems");
    // Clears the arguments, so that the result is the only value on the stack. The functions below
    // do the same, and so read all their arguments before this step.
    lua_settop(L, 0);
    // A bad pack counts as empty: the script gets 0, not an error.
    lua_pushinteger(L, pack != nullptr ? pack->GetNumItems() : 0);
    return 1;
}

int AddItem(lua_State* L)
{
    Check(L, "ItemPack.AddItem", "uu");
    BaseItemContainer* pack = PackArg(L, "ItemPack.AddItem");
    BaseItem* item = pack != nullptr ? ItemArg(L, 2, pack) : nullptr;
    // A missing or nil item is passed over quietly, while something that is not an item gets the
    // warning below. lua_isnil is false for a missing argument, so the stack size is tested too,
    // and both have to be read before the stack is cleared.
    const bool given = !lua_isnil(L, 2) && lua_gettop(L) >= 2;
    lua_settop(L, 0);
    if (pack == nullptr || !given)
        return 0;
    if (item == nullptr)
    {
        LogWarning("WARNING: ItemPack.AddItem: not an item of the pack's level");
        return 0;
    }
    pack->AddItem(item);
    return 0;
}

int GetItem(lua_State* L)
{
    Check(L, "ItemPack.GetItem", "ui");
    BaseItemContainer* pack = PackArg(L, "ItemPack.GetItem");
    const int32_t index = ScriptArgs::IntOf(L, 2);
    lua_settop(L, 0);
    BaseItem* item = pack != nullptr ? pack->GetItem(index) : nullptr;
    // The script gets no value at all for a bad pack or an index out of range.
    if (item == nullptr)
        return 0;
    lua_pushlightuserdata(L, item);
    return 1;
}

int AddAmmo(lua_State* L)
{
    Check(L, "ItemPack.AddAmmo", "us");
    BaseItemContainer* pack = PackArg(L, "ItemPack.AddAmmo");
    const char* text = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : nullptr;
    // The name is copied before the stack is cleared, since Lua may free a string that is no
    // longer on it. After that, text is only compared with null.
    BufString<32, 0> name;
    if (text != nullptr)
        name = text;
    lua_settop(L, 0);
    if (pack == nullptr || text == nullptr || pack->m_Level == nullptr)
        return 0;
    ItemInitParams params;
    // The magazine is made without a place in the world, as it goes straight into the pack.
    params.m_Flags = ITEMINIT_NO_WORLD;
    ObjectClass* created = pack->m_Level->CreateItemFromTemplate(name.Get(), "WeaponMagazine", &params);
    auto* magazine = dynamic_cast<BaseItem*>(created);
    // Nothing was made, or not an item: the pack stays as it was and the script gets no value.
    if (magazine == nullptr)
        return 0;
    pack->AddItem(magazine);
    lua_pushlightuserdata(L, magazine);
    return 1;
}

// Gives the index of the first weapon whose template has the asked class, or -1 if there is none
// or the first argument is not a pack. The index counts from 0 and fits ItemPack.GetItem as long
// as the list does not change.
int FindWeapon(lua_State* L)
{
    Check(L, "ItemPack.FindWeapon", "ui");
    void* p = lua_touserdata(L, 1);
    const int32_t weaponClass = ScriptArgs::IntOf(L, 2);
    lua_settop(L, 0);
    int32_t found = -1;
    if (IsPack(p))
    {
        auto* pack = static_cast<BaseItemContainer*>(static_cast<BaseEntity*>(p));
        for (int32_t i = 0; i < pack->GetNumItems() && found < 0; ++i)
        {
            BaseItem* item = pack->GetItem(i);
            // Other kinds of items are skipped before their template is looked at.
            if (item == nullptr || item->GetClassID().SuperClassID() != BASEWEAPON_SUPER_CLASSID)
                continue;
            auto* tmpl = dynamic_cast<BaseCombatWeaponTemplate*>(item->GetTemplate());
            if (tmpl != nullptr && tmpl->m_Class == weaponClass)
                found = i;
        }
    }
    lua_pushinteger(L, found);
    return 1;
}

int HasCustomItem(lua_State* L)
{
    Check(L, "ItemPack.HasCustomItem", "us");
    void* p = lua_touserdata(L, 1);
    const char* text = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : nullptr;
    // Worked out while the string is still on the stack; afterwards only the number is needed.
    const uint32_t code = text != nullptr ? StringToFourCC(text) : 0;
    lua_settop(L, 0);
    bool found = false;
    // Without the test of text, the code would be 0 and would match items that were given no id,
    // as Initialize stores 0 for those.
    if (text != nullptr && IsPack(p))
    {
        auto* pack = static_cast<BaseItemContainer*>(static_cast<BaseEntity*>(p));
        // This loop reads m_Items directly instead of going through GetItem, so it has to prune
        // first.
        pack->Prune();
        for (const BaseItem* item : pack->m_Items)
            if (item != nullptr && item->m_UniqueID == code)
                found = true;
    }
    lua_pushboolean(L, found ? 1 : 0);
    return 1;
}

int IsDangerItem(lua_State* L)
{
    Check(L, "ItemPack.IsDangerItem", "ui");
    void* p = lua_touserdata(L, 1);
    const int32_t index = ScriptArgs::IntOf(L, 2);
    lua_settop(L, 0);
    bool danger = false;
    if (IsPack(p))
    {
        auto* pack = static_cast<BaseItemContainer*>(static_cast<BaseEntity*>(p));
        BaseItem* item = pack->GetItem(index);
        // Compares the whole class id, where FindWeapon compares only the superclass, so a weapon
        // of another subclass is not counted as dangerous.
        if (item != nullptr && item->GetClassID() == BASEWEAPON_CLASS_ID)
        {
            auto* tmpl = dynamic_cast<BaseCombatWeaponTemplate*>(item->GetTemplate());
            const bool quietPistol = tmpl != nullptr &&
                                     tmpl->m_Class == BaseCombatWeaponTemplate::CLASS_PISTOL &&
                                     tmpl->m_LoudnessRadius == 0;
            danger = (pack->m_Level != nullptr && pack->m_Level->GetAI() != nullptr) || quietPistol;
        }
    }
    lua_pushboolean(L, danger ? 1 : 0);
    return 1;
}

// Calls the function of that name in the "Level" table once for each entry, with the item as its
// only argument, and ignores anything it returns.
int ForEach(lua_State* L)
{
    Check(L, "ItemPack.ForEach", "us");
    BaseItemContainer* pack = PackArg(L, "ItemPack.ForEach");
    const char* text = lua_type(L, 2) == LUA_TSTRING ? ScriptArgs::StringOf(L, 2) : nullptr;
    BufString<32, 0> function;
    if (text != nullptr)
        function = text;
    lua_settop(L, 0);
    if (pack == nullptr || text == nullptr || g_ScriptMgr == nullptr)
        return 0;
    ScriptLock lock;
    // The count is read again before every step: entries the function appends are visited too.
    for (int32_t i = 0; i < pack->GetNumItems(); ++i)
    {
        const ScriptValue arg = ScriptValue::UserData(pack->GetItem(i));
        // Set again at every step, because the table is cleared after each call.
        g_ScriptMgr->SetCurrentTable("Level");
        g_ScriptMgr->CallFunction(function.Get(), &arg, 1, nullptr, 0);
        g_ScriptMgr->SetCurrentTable(nullptr);
        // The pack may have gone back to its pool in the call.
        if (!IsLevelPack(pack))
            break;
    }
    return 0;
}

// Register and Unregister both use this list, so a function added here is also removed again. The
// null pair marks its end and has to stay last.
const ScriptFunctionList g_ItemPackFunctions[] = {
    {"GetNumItems", GetNumItems},   {"AddItem", AddItem},       {"GetItem", GetItem},
    {"AddAmmo", AddAmmo},           {"FindWeapon", FindWeapon}, {"HasCustomItem", HasCustomItem},
    {"IsDangerItem", IsDangerItem}, {"ForEach", ForEach},       {nullptr, nullptr},
};

class ContainerScript : public IScriptRegistrator
{
public:
    const char* GetName() override { return "BaseItemContainer"; }
    void Register(ScriptManager* manager) override
    {
        manager->SetCurrentTable("ItemPack");
        manager->RegisterFunction(g_ItemPackFunctions);
        // Leaves no table selected, so that what is registered next does not land in "ItemPack".
        manager->SetCurrentTable(nullptr);
    }
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable("ItemPack");
        manager->UnregisterFunctions(g_ItemPackFunctions);
        manager->SetCurrentTable(nullptr);
    }
};
ContainerScript g_ContainerScript;

} // namespace

// Does nothing while there is no script manager, so it has to be called after the manager has been
// made.
void RegisterItemPackScript()
{
    if (g_ScriptMgr != nullptr)
        g_ContainerScript.Register(g_ScriptMgr);
}

} // namespace Vesk::kavrel
