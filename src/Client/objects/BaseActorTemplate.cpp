// Actor templates: reading the template block (the animation block has its own unit).
#include "Client/objects/BaseActorTemplate.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Animation/Skeleton.h"
#include "Animation/VmfAnimator.h"
#include "Client/objects/AnimationStateMachine.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Client/objects/ClothDefinition.h"
#include "Client/app/SurfaceMaterial.h"
#include "Core/AssertText.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "EffectSystem/EffectManager.h"
#include "MeshSystem/VmfModelContext.h"
#include "MeshSystem/VmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

namespace Vesk::kavrel
{

namespace
{

GlobalObjectWrapper<ActorTemplateManager, kTemplateManagerPriority>
    g_ActorTemplateMgr(GlobalObjectCategory{"Client"}, ObjectClassID(BASEACTOR_SUPER_CLASSID, 0), "Actor");

constexpr ObjectClassID kActorManagerID{BASEACTOR_SUPER_CLASSID, 0};
// Load assigns this id for any Class text other than "Combat". Its value equals kActorManagerID,
// so comparing the two ids cannot tell them apart.
constexpr ObjectClassID kCivilActorID{BASEACTOR_SUPER_CLASSID, 0};

struct NamedValue
{
    const char* name;
    uint32_t value;
};

constexpr NamedValue kRanks[] = {
    {"Civilian", BaseActorTemplate::RANK_CIVILIAN},
    {"Soldier", BaseActorTemplate::RANK_SOLDIER},
    {"Officer", BaseActorTemplate::RANK_OFFICER},
    {"Major", BaseActorTemplate::RANK_MAJOR},
};

constexpr NamedValue kCivilianClasses[] = {
    {"CivMan", BaseActorTemplate::CIVCLASS_MAN},
    {"CivWoman", BaseActorTemplate::CIVCLASS_WOMAN},
    {"EnemyWoman", BaseActorTemplate::CIVCLASS_ENEMY_WOMAN},
};

// Ties a script key to one bit of m_Flags. The loaders set the bit when the key is true and clear
// it when it is false.
struct FlagKey
{
    const char* key;
    uint32_t flag;
};

constexpr FlagKey kPropertyFlags[] = {
    {"KnifeNoKill", BaseActorTemplate::AF_KNIFE_NO_KILL},
    {"DropMags", BaseActorTemplate::AF_DROP_MAGS},
    {"GrenadeAttachKnife", BaseActorTemplate::AF_GRENADE_ATTACH_KNIFE},
    {"PlayGrenadeSnd", BaseActorTemplate::AF_PLAY_GRENADE_SND},
    {"NoPlayerKill", BaseActorTemplate::AF_NO_PLAYER_KILL},
    {"CanFreeTakedown", BaseActorTemplate::AF_CAN_FREE_TAKEDOWN},
    {"Female", BaseActorTemplate::AF_FEMALE},
    {"NoAttract", BaseActorTemplate::AF_NO_ATTRACT},
    {"NoPickup", BaseActorTemplate::AF_NO_PICKUP},
    {"NoLockpick", BaseActorTemplate::AF_NO_LOCKPICK},
    {"NoBoxTakedown", BaseActorTemplate::AF_NO_BOX_TAKEDOWN},
};

// Both tag tables are indexed by the TAG_ values, so their order must follow that enum. The key is
// what LoadTags reads, and the default is the mesh name that stays when the file gives none.
constexpr const char* kTagKeys[BaseActorTemplate::TAG_NUM] = {"Pistol", "Shoulder", "Knife"};
constexpr const char* kTagDefaults[BaseActorTemplate::TAG_NUM] = {"mesh TT", "mesh PPSh", "mesh knife"};

// The index is a slot of m_Sounds; the channel is passed to FindGameSound together with the name
// from the file.
struct SoundKey
{
    const char* key;
    uint32_t index;
    uint32_t channel;
};

constexpr SoundKey kSoundKeys[] = {
    {"PickBody", BaseActorTemplate::ASND_PICK_BODY, 5},     {"ChangeCloth", BaseActorTemplate::ASND_CHANGE_CLOTH, 5},
    {"Damage", BaseActorTemplate::ASND_DAMAGE, 5},          {"Death", BaseActorTemplate::ASND_DEATH, 5},
    {"HitWeapon", BaseActorTemplate::ASND_HIT_WEAPON, 5},   {"HitPistol", BaseActorTemplate::ASND_HIT_PISTOL, 5},
    {"HitHand", BaseActorTemplate::ASND_HIT_HAND, 5},       {"RunSound", BaseActorTemplate::ASND_RUN, 5},
    {"KnifeKill", BaseActorTemplate::ASND_KNIFE_KILL, 2},
};

// Indexed by the MOVE_ values, the same index that picks the entry of m_MoveSoundTimes, so the
// names and the enum must keep one order.
constexpr const char* kMoveSoundKeys[BaseActorTemplate::MOVE_NUM] = {"Walk",       "Run",       "Stair",
                                                                      "StrafeWalk", "StrafeRun", "CrouchRun"};

// Names of the child blocks of "Collision", in the order of the SHAPE_ values that index
// m_Collision.
constexpr const char* kShapeBlocks[BaseActorTemplate::SHAPE_NUM] = {"default", "crouched", "stair"};

// Takes the first entry whose name matches and gives 0 for an unknown name. A caller that ORs the
// result therefore adds no bits, but it cannot tell an unknown name from an entry whose value is
// 0.
uint32_t FindNamed(const NamedValue* table, size_t count, const char* name)
{
    for (size_t i = 0; i < count; ++i)
        if (faststricmp(table[i].name, name))
            return table[i].value;
    return 0;
}

// The template named by the block's "CopyFrom", or null.
const BaseActorTemplate* CopySource(const VScriptBlock* block)
{
    // The loaders copy the source's fields at the moment of reading, so the source must be loaded
    // before its user, and later changes to it do not follow. An unknown name gives null, and the
    // block is then read as if it had no CopyFrom.
    const char* name = block->GetString("CopyFrom");
    return name != nullptr ? BaseActorTemplate::Find(name) : nullptr;
}

// Reads a vector and, if asked, scales it to length one, so that only its direction counts. When
// the key is absent, out keeps its copied or default value untouched.
void ReadDropVelocity(const VScriptBlock* block, const char* key, Vector3& out, bool normalise)
{
    if (!BaseClassTemplate::ReadVector3(block, key, out) || !normalise)
        return;
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
    // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A vector of almost no length is left as
    // read, which avoids a division by zero.
    if (length > 0.000001f)
        out = Vector3(out.x / length, out.y / length, out.z / length);
}

// Turns the sound system's "none" value into -1, the mark for an empty slot that the constructor
// writes into m_Sounds.
int32_t SoundId(SoundEffectId id)
{
    return id == SOUND_EFFECT_NONE ? -1 : int32_t(id);
}

} // namespace

// Position i here names the part whose bone name goes to m_Bones[i] and whose index goes to
// m_BoneIndex[i]. Reordering the keys would attach the names in the file to other parts.
const char* const BaseActorTemplate::RagdollBones::kBoneKeys[NUM_BONES] = {
    "Torso",    "Head",       "UpperLeftArm", "UpperRightArm", "ForeLeftArm",   "ForeRightArm",  "HipLeft",       "HipRight",
    "CalfLeft", "CalfRight",  "PelvisLink",   "LeftTwistLink", "RightTwistLink", "LeftHandLink", "RightHandLink",
};

// Bone indices start at -1 because 0 is a valid index; PrepareModel treats any negative index as
// not found.
BaseActorTemplate::RagdollBones::RagdollBones()
{
    for (int32_t& index : m_BoneIndex)
        index = -1;
}

ActorTemplateManager* GetActorTemplateManager()
{
    return g_ActorTemplateMgr.Get();
}

// Fills the tables with their "nothing here" marks before a block is read: kNone for the byte
// tables and -1 for the sounds. The loaders write only what the file gives, so these values remain
// for the rest.
BaseActorTemplate::BaseActorTemplate()
    : m_GrenadeName("GermanStick"), m_VoiceTemplate("default"), m_ConfLogic("default")
{
    for (uint32_t i = 0; i < TAG_NUM; ++i)
        m_TagMeshes[i] = kTagDefaults[i];
    for (int32_t& s : m_Sounds)
        s = -1;
    for (uint8_t& v : m_States)
        v = kNone;
    for (uint8_t& v : m_IdleEvents)
        v = kNone;
    for (uint8_t& v : m_WallEvents)
        v = kNone;
    for (uint8_t& v : m_Events)
        v = kNone;
    for (uint8_t& v : m_Notifys)
        v = kNone;
    for (auto& kind : m_WeaponEvents)
        for (uint8_t& v : kind)
            v = kNone;
}

// ActorSkin holds its cloth as a plain pointer, so the skins' cloths are deleted here by hand,
// along with the nude skin's and the template's own.
BaseActorTemplate::~BaseActorTemplate()
{
    ReleaseResources();
    for (ActorSkin& skin : m_Skins)
        delete skin.m_Cloth;
    delete m_NudeSkin.m_Cloth;
    delete m_Cloth;
    ReleaseBlood();
    // Only the table this template made is deleted. m_RagdollBones may point into another
    // template's table, so it must not be deleted through that pointer.
    delete m_OwnRagdollBones;
    if (m_StateMachine != nullptr)
        m_StateMachine->Release();
    // The first template destroyed frees the process-wide tables.
    FreeProcessTables();
}

// Gives null for a null name or when there is no manager. The cast is not checked at run time, so
// the manager must hold only actor templates under this id.
BaseActorTemplate* BaseActorTemplate::Find(const char* name)
{
    ActorTemplateManager* manager = GetActorTemplateManager();
    if (name == nullptr || manager == nullptr)
        return nullptr;
    return static_cast<BaseActorTemplate*>(manager->FindTemplate(kActorManagerID, name));
}

// With duplicate names the earliest skin wins. The result can go straight to PrepareSkin, which
// refuses -1.
int32_t BaseActorTemplate::FindSkin(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (size_t i = 0; i < m_Skins.size(); ++i)
        if (faststrcmp(m_Skins[i].m_Name.Get(), name))
            return int32_t(i);
    return -1;
}

// Compares addresses, not contents, so a copy of a skin gives -1. The nude skin is not in m_Skins
// and gives -1 too.
int32_t BaseActorTemplate::GetSkinIndex(const ActorSkin* skin) const
{
    for (size_t i = 0; i < m_Skins.size(); ++i)
        if (&m_Skins[i] == skin)
            return int32_t(i);
    return -1;
}

namespace
{

// The attachment meshes of the tags in a model, 255 where it has none of the name.
void FindTagMeshes(const VmfModelRef* model, const BufString<32, 0>* tags, uint8_t* out)
{
    for (uint32_t i = 0; i < BaseActorTemplate::TAG_NUM; ++i)
    {
        // Without a model the index is -1 for each tag, so the whole output is filled with kNone
        // and no old index remains.
        const int32_t mesh = model != nullptr ? model->FindMesh(tags[i].Get()) : -1;
        // The result has to fit a byte, and 255 is taken by kNone, so 254 is the highest index
        // that can be kept. A plain cast would turn mesh 300 into 44, another mesh altogether.
        out[i] = mesh >= 0 && mesh < 255 ? uint8_t(mesh) : BaseActorTemplate::kNone;
    }
}

} // namespace

// Matches the template's names with a loaded model: tag meshes on each call, bones only on the
// first successful one. It returns false, with the template's state unchanged, when there is no
// model or the animation has too many blenders.
bool BaseActorTemplate::PrepareModel(VmfModelContext* mcontext)
{
    VmfModelRef* model = mcontext != nullptr ? mcontext->GetModel() : nullptr;
    if (model == nullptr)
    {
        LogWarning("WARNING: Actor template <%s>: no model to prepare", GetName());
        return false;
    }
    // A template without a state machine or animator counts as having no blenders and passes the
    // check.
    const VmfAnimator* animator = m_StateMachine != nullptr ? m_StateMachine->GetAnimator() : nullptr;
    const int32_t blenders = animator != nullptr ? animator->GetNumBlenders() : 0;
    if (blenders > int32_t(kMaxBlenders))
    {
        LogWarning("WARNING: Actor template <%s>: its animation has %d blenders, at most %u are kept; the model is "
                   "not prepared",
                   GetName(), blenders, kMaxBlenders);
        return false;
    }
    // Done before the early return below, because mesh indices belong to the model passed in and
    // must be found again on each call.
    FindTagMeshes(model, m_TagMeshes, m_ModelTagMeshes);
    m_ModelPrepared = true;
    m_NeedsRefresh = false;
    if (m_BonesResolved)
        return true;
    m_BonesResolved = true;
    const Skeleton* skeleton = model->GetSkeleton(0);
    // An empty name or a missing skeleton gives -1 here, so the loops below need no checks of
    // their own.
    auto bone = [&](const BufString<32, 0>& name) -> int32_t
    { return skeleton != nullptr && name.Length() > 0 ? skeleton->FindBone(name.Get()) : -1; };
    m_TorsoBone = bone(m_TagTorso);
    m_HeadBone = bone(m_TagHead);
    // The template's own table, or a referenced one that no user has resolved yet (a template
    // that refers to another's may be the only one whose characters load).
    RagdollBones* resolve = m_OwnRagdollBones;
    if (resolve == nullptr && m_RagdollBones != nullptr && !m_RagdollBones->m_Resolved)
        resolve = m_RagdollBones;
    if ((m_Flags & AF_RAGDOLL) != 0 && resolve != nullptr)
    {
        // Used only in the warnings; snprintf cuts a long template name to fit the buffer.
        char owner[64];
        std::snprintf(owner, sizeof(owner), "Ragdoll actor(%s)", GetName());
        RagdollBones& table = *resolve;
        for (uint32_t i = 0; i < RagdollBones::NUM_BONES; ++i)
        {
            table.m_BoneIndex[i] = bone(table.m_Bones[i]);
            // A part the file names no bone for is simply absent.
            if (table.m_BoneIndex[i] < 0 && table.m_Bones[i].Length() > 0)
                LogWarning("WARNING: Failed to initialize bone <%s>,<%s>", table.m_Bones[i].Get(), owner);
        }
        // Unlike the main parts, an interpolated entry with an empty name is warned about too,
        // since each entry comes from a "bone" block that was actually present.
        for (uint32_t i = 0; i < table.NumInterpolated; ++i)
        {
            table.m_Interpolated[i].m_BoneIndex = bone(table.m_Interpolated[i].m_Name);
            if (table.m_Interpolated[i].m_BoneIndex < 0)
                LogWarning("WARNING: Failed to initialize bone <%s>,<%s>", table.m_Interpolated[i].m_Name.Get(),
                           owner);
        }
        // The table may be shared by several templates. This mark keeps a template that merely
        // refers to it from resolving it again with its own skeleton.
        table.m_Resolved = true;
        m_RagdollPrepared = true;
    }
    return true;
}

// Finds the tag meshes again for a changed model, without the blender check or the bone lookup of
// PrepareModel. With a null model the request stays pending, so a later call can still carry it
// out.
void BaseActorTemplate::RefreshModel(VmfModelRef* model)
{
    if (!m_NeedsRefresh || model == nullptr)
        return;
    FindTagMeshes(model, m_TagMeshes, m_ModelTagMeshes);
    m_NeedsRefresh = false;
}

bool BaseActorTemplate::PrepareSkin(int32_t skin, VmfModelRef* model)
{
    // -2 stands for the nude skin, and values from 0 up index m_Skins. Anything else, including
    // the -1 of FindSkin, ends in a null record and a false result. The sign is tested before the
    // cast to size_t, which would make a negative number huge.
    ActorSkin* record = skin == -2 ? (m_HasNudeSkin ? &m_NudeSkin : nullptr)
                                   : (skin >= 0 && size_t(skin) < m_Skins.size() ? &m_Skins[size_t(skin)] : nullptr);
    if (record == nullptr)
        return false;
    // The mesh indices already found are kept, and the model passed in is not looked at, until
    // ReleaseResources clears the mark.
    if (record->m_Prepared)
        return true;
    FindTagMeshes(model, m_TagMeshes, record->m_TagMeshes);
    record->m_Prepared = true;
    return true;
}

// Frees no memory; it only clears the prepared marks and the template's mesh indices. The skins
// keep their old indices, which the next PrepareSkin overwrites.
void BaseActorTemplate::ReleaseResources()
{
    m_ModelPrepared = false;
    m_RagdollPrepared = false;
    for (uint8_t& mesh : m_ModelTagMeshes)
        mesh = kNone;
    for (ActorSkin& skin : m_Skins)
        skin.m_Prepared = false;
    m_NudeSkin.m_Prepared = false;
}

// Drops the references held on the blood textures and the bullet hit texture. The count and the
// pointer are reset, so a second call, such as the destructor's after LoadEffects, releases
// nothing twice. Decal sizes and the effect stay as they are.
void BaseActorTemplate::ReleaseBlood()
{
    for (uint32_t i = 0; i < m_Blood.m_NumTextures; ++i)
        m_Blood.m_Textures[i]->Release();
    m_Blood.m_NumTextures = 0;
    if (m_Blood.m_BulletHit != nullptr)
        m_Blood.m_BulletHit->Release();
    m_Blood.m_BulletHit = nullptr;
}

// Reads the sections in a fixed order, each one optional. A section the block lacks leaves its
// fields as they were, except the collision shapes, which are reset on each load.
void BaseActorTemplate::Load(const VScriptBlock* block)
{
    VESK_ASSERT(block);
    if (block == nullptr)
        return;

    // Only "Combat" selects BASEACTOR_CLASS_ID, and any other text gives kCivilActorID. Without
    // the key the class id stays unchanged.
    if (const char* cls = block->GetString("Class"))
        m_ClassID = faststricmp(cls, "Combat") ? BASEACTOR_CLASS_ID : kCivilActorID;
    if (const VScriptBlock* b = block->GetChildBlock("Render"))
        LoadRender(b);
    if (const VScriptBlock* b = block->GetChildBlock("Tags"))
        LoadTags(b);
    if (const VScriptBlock* b = block->GetChildBlock("Animation"))
    {
        LoadAnimation(b);
        bool on = false;
        if (b->GetBool("ReadyPose", on))
            m_Flags = on ? m_Flags | AF_READY_POSE : m_Flags & ~AF_READY_POSE;
    }
    if (const VScriptBlock* b = block->GetChildBlock("Properties"))
        LoadProperties(b);
    // The reset comes before LoadPhysics, so values of an earlier load cannot show through where
    // the new block gives nothing.
    for (CollisionShape& shape : m_Collision)
        shape = CollisionShape();
    // Has to follow LoadProperties, whose CopyFrom replaces m_Flags as a whole. LoadPhysics then
    // sets or clears AF_RAGDOLL according to this template's own block.
    if (const VScriptBlock* b = block->GetChildBlock("Physics"))
        LoadPhysics(b);
    if (const VScriptBlock* b = block->GetChildBlock("Sounds"))
        LoadSounds(b);
    if (const VScriptBlock* b = block->GetChildBlock("Effects"))
        LoadEffects(b);
    if (const VScriptBlock* b = block->GetChildBlock("ActorSkins"))
        LoadSkins(b);
    if (const VScriptBlock* b = block->GetChildBlock("Cloth"))
    {
        // Frees the cloth of an earlier load first. If reading fails, m_Cloth is null and the
        // template goes on without cloth.
        delete m_Cloth;
        m_Cloth = ClothDescriptionReader::Read(b);
        if (m_Cloth == nullptr)
            LogWarning("WARNING: Can't load cloth init for template <%s>", GetName());
    }
}

void BaseActorTemplate::LoadRender(const VScriptBlock* b)
{
    b->GetBufString("model", m_Model);
    // Both pool names must be present as strings; otherwise neither pool is changed.
    if (const VScriptKey* k = b->GetKey("VertexPools"); k != nullptr && k->CheckArgs("ss"))
    {
        m_VertexPools[0] = StringToFourCC(k->GetString(0));
        m_VertexPools[1] = StringToFourCC(k->GetString(1));
    }
    const FlagKey flags[] = {{"CacheSkin", AF_CACHE_SKIN}, {"CacheNude", AF_CACHE_NUDE}, {"CacheWear", AF_CACHE_WEAR}};
    for (const FlagKey& f : flags)
    {
        // The value counts only when GetBool reports one. An explicit false clears the bit, while
        // a missing key leaves it alone.
        bool on = false;
        if (b->GetBool(f.key, on))
            m_Flags = on ? m_Flags | f.flag : m_Flags & ~f.flag;
    }
}

void BaseActorTemplate::LoadTags(const VScriptBlock* b)
{
    // The copy comes first, so that the keys read below override single values of the source.
    if (const BaseActorTemplate* source = CopySource(b))
    {
        m_TagTorso = source->m_TagTorso;
        m_TagHead = source->m_TagHead;
        for (uint32_t i = 0; i < TAG_NUM; ++i)
            m_TagMeshes[i] = source->m_TagMeshes[i];
    }
    b->GetBufString("Torso", m_TagTorso);
    b->GetBufString("Head", m_TagHead);
    for (uint32_t i = 0; i < TAG_NUM; ++i)
        b->GetBufString(kTagKeys[i], m_TagMeshes[i]);
}

void BaseActorTemplate::LoadProperties(const VScriptBlock* b)
{
    // Takes over the source's properties before this block's own keys are read. The type word and
    // the movement speeds are not part of the copy: the first is built below, the second has a
    // CopyFrom in its own block.
    if (const BaseActorTemplate* source = CopySource(b))
    {
        m_DropPistolVelocity = source->m_DropPistolVelocity;
        m_DropMgVelocity = source->m_DropMgVelocity;
        m_DropKnifeVelocity = source->m_DropKnifeVelocity;
        m_HidePistol = source->m_HidePistol;
        m_HideKnife = source->m_HideKnife;
        m_DamageMul = source->m_DamageMul;
        m_WeightMax = source->m_WeightMax;
        m_FireSpread = source->m_FireSpread;
        m_GrenadeName = source->m_GrenadeName;
        m_VoiceTemplate = source->m_VoiceTemplate;
        m_ConfLogic = source->m_ConfLogic;
        m_Wearform = source->m_Wearform;
        m_HudClothes = source->m_HudClothes;
        m_UniqueId = source->m_UniqueId;
        m_CivilianClass = source->m_CivilianClass;
        m_Flags = source->m_Flags;
    }
    // The pistol and machine gun vectors are reduced to directions, while the knife vector keeps
    // its length as written.
    ReadDropVelocity(b, "DropPistolVelocity", m_DropPistolVelocity, true);
    ReadDropVelocity(b, "DropMgVelocity", m_DropMgVelocity, true);
    ReadDropVelocity(b, "DropKnifeVelocity", m_DropKnifeVelocity, false);
    b->GetBool("HidePistol", m_HidePistol);
    b->GetBool("HideKnife", m_HideKnife);
    b->GetFloat("DamageMul", m_DamageMul);
    b->GetFloat("WeightMax", m_WeightMax);
    b->GetFloat("FireSpread", m_FireSpread);
    b->GetBufString("GrenadeName", m_GrenadeName);
    b->GetBufString("VoiceTemplate", m_VoiceTemplate);
    b->GetBufString("ConfLogic", m_ConfLogic);
    b->GetBufString("Wearform", m_Wearform);
    // Three cases: no key keeps the copied or default code, an empty text sets 0xFFFFFFFF, and
    // other text is packed by StringToFourCC.
    if (const char* text = b->GetString("HudClothes"))
        m_HudClothes = text[0] != '\0' ? StringToFourCC(text) : 0xFFFFFFFFu;
    if (const char* text = b->GetString("UniqueId"))
        m_UniqueId = StringToFourCC(text);

    // The type word is made anew on every load, never copied.
    m_TypeWord = 0;
    // Rank and nation are ORed into one word, so their values must use separate bits. An unknown
    // rank adds nothing.
    if (const char* text = b->GetString("Type"))
        m_TypeWord |= FindNamed(kRanks, std::size(kRanks), text);
    if (const char* text = b->GetString("Nation"))
        m_TypeWord |= BaseCombatWeaponTemplate::FindNation(text);
    // Not the "Class" key that Load reads from the outer block: this one picks the civilian class,
    // with 0 for an unknown name.
    if (const char* text = b->GetString("Class"))
        m_CivilianClass = int32_t(FindNamed(kCivilianClasses, std::size(kCivilianClasses), text));
    for (const FlagKey& f : kPropertyFlags)
    {
        bool on = false;
        if (b->GetBool(f.key, on))
            m_Flags = on ? m_Flags | f.flag : m_Flags & ~f.flag;
    }
    if (const VScriptBlock* movement = b->GetChildBlock("Movement"))
        LoadMovement(movement);
}

void BaseActorTemplate::LoadMovement(const VScriptBlock* b)
{
    if (const BaseActorTemplate* source = CopySource(b))
        m_Movement = source->m_Movement;
    MovementSpeeds& m = m_Movement;
    // The table holds addresses inside this template's m_Movement, so it is built on each call and
    // cannot be a shared constant like the key tables above.
    const struct
    {
        const char* key;
        float* member;
    } speeds[] = {
        {"Stand.Walk", &m.m_StandWalk},         {"Stand.WalkBack", &m.m_StandWalkBack},
        {"Stand.Run", &m.m_StandRun},           {"Stand.Strafe", &m.m_StandStrafe},
        {"Stand.StrafeRun", &m.m_StandStrafeRun}, {"Stand.WalkUp", &m.m_StandWalkUp},
        {"Stand.WalkDown", &m.m_StandWalkDown}, {"Crouch.Walk", &m.m_CrouchWalk},
        {"Crouch.WalkBack", &m.m_CrouchWalkBack}, {"Crouch.Run", &m.m_CrouchRun},
        {"Crouch.Strafe", &m.m_CrouchStrafe},   {"Crouch.StrafeRun", &m.m_CrouchStrafeRun},
        {"Crouch.WalkUp", &m.m_CrouchWalkUp},   {"Crouch.WalkDown", &m.m_CrouchWalkDown},
        {"Body.Walk", &m.m_BodyWalk},           {"Body.WalkUp", &m.m_BodyWalkUp},
        {"Body.WalkDown", &m.m_BodyWalkDown},   {"JumpForce", &m.m_JumpForce},
    };
    for (const auto& s : speeds)
        b->GetFloat(s.key, *s.member);
    // There is no key for walking backwards with a body, so the speed follows "Body.Walk". It must
    // be set after the loop, when the final value is known; a copied value is overwritten as well.
    m.m_BodyWalkBack = m.m_BodyWalk;
}

void BaseActorTemplate::LoadPhysics(const VScriptBlock* b)
{
    // The ragdoll is not copied along with the physics values. To share one, the "Ragdoll" block
    // uses "ReferenceFrom".
    if (const BaseActorTemplate* source = CopySource(b))
    {
        for (uint32_t i = 0; i < SHAPE_NUM; ++i)
            m_Collision[i] = source->m_Collision[i];
        m_Gravity = source->m_Gravity;
        m_Stepness = source->m_Stepness;
        m_MinSlide = source->m_MinSlide;
        m_MaxSlide = source->m_MaxSlide;
        m_GravityAcceleration = source->m_GravityAcceleration;
        m_GravityMax = source->m_GravityMax;
    }
    b->GetFloat("gravity", m_Gravity);
    b->GetFloat("stepness", m_Stepness);
    b->GetFloat("minSlide", m_MinSlide);
    b->GetFloat("maxSlide", m_MaxSlide);
    b->GetFloat("gravityAcceleration", m_GravityAcceleration);
    b->GetFloat("gravityMax", m_GravityMax);

    const VScriptBlock* collision = b->GetChildBlock("Collision");
    for (uint32_t i = 0; i < SHAPE_NUM; ++i)
    {
        CollisionShape& shape = m_Collision[i];
        const VScriptBlock* s = collision != nullptr ? collision->GetChildBlock(kShapeBlocks[i]) : nullptr;
        if (s == nullptr)
        {
            // A shape without its own block keeps its reset or copied size, and its dynamic radius
            // is the larger horizontal radius with no factor applied.
            shape.m_DynRadius = std::fmax(shape.m_Radius.x, shape.m_Radius.z);
            continue;
        }
        // Once a shape has its own block, offset and radius start from these fixed values and not
        // from the copied ones. ExSphereRad and ExSphereOfs do keep the copied values when their
        // keys are missing.
        shape.m_Offset = Vector3(0.0f, 0.0f, 0.0f);
        shape.m_Radius = Vector3(5.5f, 9.0f, 5.5f);
        ReadVector3(s, "offset", shape.m_Offset);
        ReadVector3(s, "radius", shape.m_Radius);
        float factor = 1.0f;
        s->GetFloat("dynfactor", factor);
        // With the default radius (5.5, 9, 5.5) and a dynfactor of 2 this gives 5.5 * 2 = 11. The
        // height, y, plays no part.
        shape.m_DynRadius = std::fmax(shape.m_Radius.x, shape.m_Radius.z) * factor;
        s->GetFloat("ExSphereRad", shape.m_ExSphereRad);
        s->GetFloat("ExSphereOfs", shape.m_ExSphereOfs);
    }

    // The presence of the block alone decides the flag, and PrepareModel resolves ragdoll bones
    // only while it is set.
    if (const VScriptBlock* ragdoll = b->GetChildBlock("Ragdoll"))
    {
        m_Flags |= AF_RAGDOLL;
        LoadRagdoll(ragdoll);
    }
    else
        m_Flags &= ~AF_RAGDOLL;
}

void BaseActorTemplate::LoadRagdoll(const VScriptBlock* b)
{
    if (const char* reference = b->GetString("ReferenceFrom"))
    {
        // Shares the other template's table without owning it, so m_OwnRagdollBones is left alone.
        // A name that is unknown, or that is this template itself, changes nothing. The rest of
        // the block is not read in either case.
        if (const BaseActorTemplate* source = Find(reference); source != nullptr && source != this)
            m_RagdollBones = source->m_RagdollBones;
        return;
    }
    // A fresh table drops the bone names, the interpolated count and the resolved mark of an
    // earlier load.
    delete m_OwnRagdollBones;
    m_OwnRagdollBones = new RagdollBones();
    m_RagdollBones = m_OwnRagdollBones;
    RagdollBones& table = *m_OwnRagdollBones;
    LoadRagdollTemplate(table.m_RagdollInfo, b);
    if (const VScriptBlock* bones = b->GetChildBlock("Bones"))
    {
        // A part without a key keeps an empty name, which PrepareModel accepts silently as absent.
        for (uint32_t i = 0; i < RagdollBones::NUM_BONES; ++i)
            bones->GetBufString(RagdollBones::kBoneKeys[i], table.m_Bones[i]);
    }
    else
        LogWarning("WARNING: Bones not defined for ragdoll, actor <%s>", GetName());

    if (const VScriptBlock* interpolated = b->GetChildBlock("Interpolated"))
    {
        VScriptIterator it;
        for (const VScriptBlock* bone = interpolated->FindFirstBlock("bone", it); bone != nullptr;
             bone = interpolated->FindNextBlock(it))
        {
            // The table has room for eleven: later bones are left out, said once per template.
            if (table.NumInterpolated >= RagdollBones::MAX_INTERPOLATED_BONES)
            {
                LogWarning("WARNING: Ragdoll of actor <%s> has more than %u interpolated bones; the rest are "
                           "ignored (m_RagdollInfo.NumInterpolated < Init_HumanRagdoll::MAX_INTERPOLATED_BONES)",
                           GetName(), RagdollBones::MAX_INTERPOLATED_BONES);
                break;
            }
            RagdollBones::Interpolated& entry = table.m_Interpolated[table.NumInterpolated++];
            bone->GetBufString("name", entry.m_Name);
            float speed = 1.0f;
            // The factor is the inverse of the speed: speed 4 gives 0.25. A speed of 0 is taken as
            // 0.01, giving 100 and no division by zero. Without the key the entry keeps its
            // initial factor.
            if (bone->GetFloat("speed", speed))
                entry.m_Factor = 1.0f / (speed == 0.0f ? 0.01f : speed);
        }
    }
    // The count is copied into the ragdoll description only after the loop, when it is final.
    table.m_RagdollInfo.NumInterpolated = int32_t(table.NumInterpolated);
    LogRagdollAnchors(table.m_RagdollInfo);
}

// Writes the anchors of all joints as a single log line. The names must stand in the order of
// r.Anchors, because the same index reads both.
void BaseActorTemplate::LogRagdollAnchors(const RagdollTemplate& r) const
{
    static const char* const kJoints[RAGDOLL_NUM_JOINTS] = {
        "neck", "left shoulder", "right shoulder", "left elbow", "right elbow",
        "left knee", "right knee", "left hip", "right hip"};
    std::string line;
    char part[96];
    for (int32_t i = 0; i < RAGDOLL_NUM_JOINTS; ++i)
    {
        const Vector3& a = r.Anchors[i];
        std::snprintf(part, sizeof(part), "%s%s (%.2f, %.2f, %.2f)", i == 0 ? "" : ", ", kJoints[i], double(a.x),
                      double(a.y), double(a.z));
        line += part;
    }
    LogPrintf("Objects: ragdoll of <%s>: %s", GetName(), line.c_str());
}

void BaseActorTemplate::LoadSounds(const VScriptBlock* b)
{
    // The move sound times are not copied here; the "MoveSoundTime" block below has its own
    // CopyFrom.
    if (const BaseActorTemplate* source = CopySource(b))
    {
        m_PlayWeaponRaise = source->m_PlayWeaponRaise;
        m_PlayWeaponRaiseOffset = source->m_PlayWeaponRaiseOffset;
        m_StepSoundOffset = source->m_StepSoundOffset;
        m_StepSound = source->m_StepSound;
        for (uint32_t i = 0; i < ASND_NUM; ++i)
            m_Sounds[i] = source->m_Sounds[i];
    }
    b->GetBool("PlayWeaponRaise", m_PlayWeaponRaise);
    b->GetFloat("PlayWeaponRaiseOffset", m_PlayWeaponRaiseOffset);
    b->GetFloat("StepSoundOffset", m_StepSoundOffset);
    if (const char* text = b->GetString("StepSound"))
        m_StepSound = uint8_t(SurfaceDesc::GetWalkerKind(text));
    // Without a sound manager no name can be looked up, so the copied or default ids stay. The
    // same holds for a single name that is not found.
    if (g_sgSoundMgr != nullptr)
        for (const SoundKey& s : kSoundKeys)
            if (const char* name = b->GetString(s.key))
            {
                const SoundEffectId id = FindGameSound(name, s.channel);
                if (id != SOUND_EFFECT_NONE)
                    m_Sounds[s.index] = SoundId(id);
            }

    if (const VScriptBlock* times = b->GetChildBlock("MoveSoundTime"))
    {
        const BaseActorTemplate* source = CopySource(times);
        if (source != nullptr)
            for (uint32_t i = 0; i < MOVE_NUM; ++i)
                m_MoveSoundTimes[i] = source->m_MoveSoundTimes[i];
        // CopyFrom is itself a key, so a block with a source and only one key has nothing more to
        // read. If the source is not found, the block's own keys are read whatever their number.
        if (source == nullptr || times->GetNumKeys() > 1)
            for (uint32_t i = 0; i < MOVE_NUM; ++i)
                if (const VScriptKey* k = times->GetKey(kMoveSoundKeys[i]))
                {
                    MoveSoundTime& entry = m_MoveSoundTimes[i];
                    // A given key replaces the whole copied list, not single times. Values that
                    // are not floats are skipped without using a slot, and at most three times are
                    // kept.
                    entry.m_Count = 0;
                    for (uint32_t v = 0; v < k->GetNumValues() && entry.m_Count < 3; ++v)
                        if (k->GetValues()[v]->Type == VScriptKey::T_FLOAT)
                            entry.m_Times[entry.m_Count++] = k->GetFloat(v);
                }
    }
}

void BaseActorTemplate::LoadEffects(const VScriptBlock* b)
{
    // A template naming itself is ruled out, because ReleaseBlood would drop the very textures
    // that are copied next.
    if (const BaseActorTemplate* source = CopySource(b); source != nullptr && source != this)
    {
        ReleaseBlood();
        // The assignment copies bare texture pointers. Both templates will release them later, so
        // each texture needs the extra reference taken below.
        m_Blood = source->m_Blood;
        for (uint32_t i = 0; i < m_Blood.m_NumTextures; ++i)
            m_Blood.m_Textures[i]->AddRef();
        if (m_Blood.m_BulletHit != nullptr)
            m_Blood.m_BulletHit->AddRef();
    }
    const VScriptBlock* blood = b->GetChildBlock("Blood");
    if (blood == nullptr)
        return;
    blood->GetFloat("decalSize", m_Blood.m_DecalSize);
    blood->GetFloat("decalRandomSize", m_Blood.m_DecalRandomSize);
    VScriptIterator it;
    for (const VScriptKey* k = blood->FindFirstKey("decaltexture", it); k != nullptr; k = blood->FindNextKey(it))
    {
        // Textures are appended after any copied ones, so those count toward the limit too.
        // Unusable keys are passed over and the loop goes on.
        if (m_Blood.m_NumTextures >= kMaxBloodTextures || !k->CheckArgs("s") || g_pRenderSg == nullptr)
            continue;
        if (Texture* t = g_pRenderSg->CreateTexture(k->GetString(0)))
            m_Blood.m_Textures[m_Blood.m_NumTextures++] = t;
    }
    if (const char* effect = blood->GetString("effect"))
    {
        EffectInterface* definition = g_sgEffectMgr != nullptr ? g_sgEffectMgr->FindDefinition(StringToFourCC(effect))
                                                               : nullptr;
        // An effect that is not found leaves the copied one in place.
        if (definition != nullptr)
            m_Blood.m_Effect = definition;
        else
            LogWarning("WARNING: Failed to load blood effect <%s> for actor", effect);
    }
    if (const char* hit = blood->GetString("bulletHit"); hit != nullptr && g_pRenderSg != nullptr)
        if (Texture* t = g_pRenderSg->CreateTexture(hit))
        {
            // The old texture is released only after the new one has been created. If creation
            // fails the old one stays, and if both are the same texture its count does not reach
            // zero in between.
            if (m_Blood.m_BulletHit != nullptr)
                m_Blood.m_BulletHit->Release();
            m_Blood.m_BulletHit = t;
        }
}

// Fills a skin that must not own a cloth yet, since the pointer is overwritten without a delete.
// LoadSkins meets this by passing a new or cleared skin.
void BaseActorTemplate::LoadSkin(ActorSkin& skin, const VScriptBlock* b)
{
    b->GetBufString("model", skin.m_Model);
    if (const char* text = b->GetString("StepSound"))
        skin.m_StepSound = uint8_t(SurfaceDesc::GetWalkerKind(text));
    // A value's position is its remap slot: a value that is not an integer leaves its slot
    // unchanged and does not shift the others. Only the low byte is kept, so -1 becomes 255 and
    // 256 becomes 0.
    if (const VScriptKey* k = b->GetKey("SkinRemap"))
        for (uint32_t v = 0; v < k->GetNumValues() && v < kMaxSkinRemap; ++v)
            if (k->GetValues()[v]->Type == VScriptKey::T_INT)
                skin.m_SkinRemap[v] = uint8_t(uint32_t(k->GetInt(v)) & 0xFF);
    if (const VScriptBlock* cloth = b->GetChildBlock("Cloth"))
    {
        skin.m_Cloth = ClothDescriptionReader::Read(cloth);
        if (skin.m_Cloth == nullptr)
            LogWarning("WARNING: Can't load cloth init for actorskin (%s) template <%s>", skin.m_Name.Get(), GetName());
    }
}

void BaseActorTemplate::LoadSkins(const VScriptBlock* b)
{
    VScriptIterator it;
    for (const VScriptBlock* s = b->FindFirstBlock("Skin", it); s != nullptr; s = b->FindNextBlock(it))
    {
        // The skin is added first and filled in place through the reference, which stays valid
        // because LoadSkin does not add to m_Skins.
        m_Skins.emplace_back();
        ActorSkin& skin = m_Skins.back();
        if (s->GetId() != nullptr && s->GetId()[0] != '\0')
            skin.m_Name = s->GetId();
        LoadSkin(skin, s);
    }
    if (const VScriptBlock* nude = b->GetChildBlock("Nude"))
    {
        // Assigning a new ActorSkin only overwrites the cloth pointer, so the old cloth must be
        // deleted before it. This also clears the prepared mark and the rest of an earlier nude
        // skin.
        delete m_NudeSkin.m_Cloth;
        m_NudeSkin = ActorSkin();
        m_NudeSkin.m_Name = "Nude";
        LoadSkin(m_NudeSkin, nude);
        // From here on PrepareSkin accepts -2; before that it returns false for it.
        m_HasNudeSkin = true;
    }
}

} // namespace Vesk::kavrel
