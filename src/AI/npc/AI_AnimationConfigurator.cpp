// The animation configurator's shell, its database loader and the name lookups.
#include "AI/npc/AI_AnimationConfigurator.h"

#include <cstdlib>
#include <cstring>

#include "AI/foundation/AI_Alloc.h"
#include "AI/npc/AI_HeadEffect.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_Utility.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
const char* const kConfigFile = "scripts:ai.veskvs";
const char* const kConfigBlock = "animations";
const char* const kChairFile = "game:Scripts\\chair.veskvs";

// Ties one configuration key to the bits it controls. A mask may cover more than one bit, as the
// one of "ProtectBody" does, so the order of the table below decides which key has the last word
// on a shared bit.
struct FlagKey
{
    const char* name;
    uint32_t mask;
};

// Applied in this order: "ProtectBody" comes last so that it wins over its two bits.
const FlagKey kFlagKeys[] = {
    {"ProtectHead", AnimInfo::F_PROTECT_HEAD},
    {"SmallVisionRadius", AnimInfo::F_SMALL_VISION_RADIUS},
    {"NeedWeapon", AnimInfo::F_NEED_WEAPON},
    {"VirtualDynamicPivot", AnimInfo::F_VIRTUAL_DYNAMIC_PIVOT},
    {"DisableCollider", AnimInfo::F_DISABLE_COLLIDER},
    {"Breakable", AnimInfo::F_BREAKABLE},
    {"BreakableSynchroLoop", AnimInfo::F_BREAKABLE_SYNCHRO_LOOP},
    {"BreakableOnAlarm", AnimInfo::F_BREAKABLE_ON_ALARM},
    {"ForceSleep", AnimInfo::F_FORCE_SLEEP},
    {"Reversed", AnimInfo::F_REVERSED},
    {"NoLoop", AnimInfo::F_NO_LOOP},
    {"ProtectHeadPitch", AnimInfo::F_PROTECT_HEAD_PITCH},
    {"CanGoAside", AnimInfo::F_CAN_GO_ASIDE},
    {"CanLookAroundPlayer", AnimInfo::F_CAN_LOOK_AROUND_PLAYER},
    {"CanLookPlayer", AnimInfo::F_CAN_LOOK_PLAYER},
    {"ProtectTurn", AnimInfo::F_PROTECT_TURN},
    {"ProtectTorso", AnimInfo::F_PROTECT_TORSO},
    {"WaitForTurn", AnimInfo::F_WAIT_FOR_TURN},
    {"UseRandom", AnimInfo::F_USE_RANDOM},
    {"FixedAnimation", AnimInfo::F_FIXED_ANIMATION},
    {"FastTransitionOut", AnimInfo::F_FAST_TRANSITION_OUT},
    {"MovementAnim", AnimInfo::F_MOVEMENT_ANIM},
    {"AllowMovement", AnimInfo::F_ALLOW_MOVEMENT},
    {"ForceHideWeapon", AnimInfo::F_FORCE_HIDE_WEAPON},
    {"BreakStandKneel", AnimInfo::F_BREAK_STAND_KNEEL},
    {"AllowWeaponEvents", AnimInfo::F_ALLOW_WEAPON_EVENTS},
    {"CanTouch", AnimInfo::F_CAN_TOUCH},
    {"CreateBrush", AnimInfo::F_CREATE_BRUSH},
    {"InitBrushPhysics", AnimInfo::F_INIT_BRUSH_PHYSICS},
    {"UseBrush", AnimInfo::F_USE_BRUSH},
    {"DropRaisedWeapon", AnimInfo::F_DROP_RAISED_WEAPON},
    {"ProtectBody", AnimInfo::F_PROTECT_BODY},
};

// Keys for the second flag word. They are kept apart from the table above because each table is
// applied to its own word, so an entry placed in the wrong one would change an unrelated bit.
const FlagKey kSpecialFlagKeys[] = {
    {"BadPosition", AnimInfo::SF_BAD_POSITION},
    {"ImmediateStart", AnimInfo::SF_IMMEDIATE_START},
    {"VirtualHitDefend", AnimInfo::SF_VIRTUAL_HIT_DEFEND},
    {"VirtualRagdoll", AnimInfo::SF_VIRTUAL_RAGDOLL},
    {"CantFiberWire", AnimInfo::SF_CANT_FIBER_WIRE},
    {"UseEffect", AnimInfo::SF_USE_EFFECT},
    {"UseLight", AnimInfo::SF_USE_LIGHT},
    {"Chair", AnimInfo::SF_CHAIR},
    {"CanUseWithItem", AnimInfo::SF_CAN_USE_WITH_ITEM},
};

// True when the block exists and has the given kind. A true result of faststricmp counts as a
// match here, the reverse of the C strcmp convention. The null check lets loops pass the result of
// GetBlock straight in.
bool IsBlock(const VScriptBlock* block, const char* kind)
{
    return block != nullptr && faststricmp(block->GetName(), kind);
}

// Turns a missing id into an empty string, so callers can assign, compare or parse the result
// without a null check. The block itself must not be null.
const char* BlockName(const VScriptBlock* block)
{
    return block->GetId() != nullptr ? block->GetId() : "";
}

// Works on the caller's words in place. Callers first fill them with inherited bits, from a parent
// record, an owner or a pattern, and the keys of this block are then applied on top.
void ApplyFlagKeys(const VScriptBlock* block, uint32_t& flags, uint32_t& specialFlags)
{
    for (const FlagKey& key : kFlagKeys)
        utility::ReadFlagIfPresent(block, &flags, key.name, key.mask);
    for (const FlagKey& key : kSpecialFlagKeys)
        utility::ReadFlagIfPresent(block, &specialFlags, key.name, key.mask);
}

// Up to count float values of a key; values of other types end the reading. False when absent.
bool ReadFloats(const VScriptBlock* block, const char* name, float* out, uint32_t count)
{
    const VScriptKey* key = block->GetKey(name);
    if (key == nullptr)
        return false;
    // Stops at the shorter of the two counts, so slots without a value keep what the caller put
    // there. With count 3 and the values 1.0 2.0, out[2] stays as it was.
    for (uint32_t i = 0; i < count && i < key->GetNumValues(); ++i)
    {
        if (key->GetValues()[i]->Type != VScriptKey::T_FLOAT)
            break;
        out[i] = key->GetValues()[i]->Float;
    }
    // True means only that the key exists: a key whose first value is not a float also gets here,
    // with nothing written.
    return true;
}

// The same into a whole array: the count is the array's own.
template <uint32_t N> bool ReadFloats(const VScriptBlock* block, const char* name, float (&out)[N])
{
    return ReadFloats(block, name, out, N);
}

// Puts a new block at the front of one of the configurator's lists, so the list runs from newest
// to oldest. The list owns the block from then on; records only borrow its address.
template <class T> void LinkBlock(T*& head, T* block)
{
    block->pNextBlock = head;
    block->pPrevBlock = nullptr;
    if (head != nullptr)
        head->pPrevBlock = block;
    head = block;
}

template <class T> void FreeBlocks(T*& head)
{
    // The next pointer is read before the head is deleted, and the head moves on at once, so the
    // list stays well formed at each step and ends up null. An empty list is left as it is.
    while (head != nullptr)
    {
        T* next = head->pNextBlock;
        if (next != nullptr)
            next->pPrevBlock = nullptr;
        utility::delete_static(head);
        head = next;
    }
}
} // namespace

// 32-bit FNV-1: multiply first, then XOR with the byte, starting from the offset basis. Null and
// "" both give 0x811C9DC5, and "a" gives 0x050C5D7E. Swapping the two steps would change the hash
// of every name that is not empty.
uint32_t AnimNameHash(const char* name)
{
    uint32_t h = 0x811C9DC5u;
    if (name == nullptr)
        return h;
    for (const char* p = name; *p != 0; ++p)
    {
        // Each byte as a signed character: bytes above 127 widen with their sign.
        const int32_t byte = static_cast<signed char>(*p);
        // A byte of 0xE9 widens to 0xFFFFFFE9 and so flips the upper 24 bits as well, which makes
        // the result differ from plain FNV-1. Names of pure ASCII are not affected.
        h = (h * 16777619u) ^ uint32_t(byte);
    }
    return h;
}

// Compares exactly, including case, and returns the first match. Entries copied from a parent
// record stand before the record's own, so with equal names the inherited one is found. The
// pointer is into Children and lasts only while that array is unchanged.
const AnimInfo::Child* AnimInfo::FindChild(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const Child& child : Children)
        if (std::strcmp(child.Name.Get(), name) == 0)
            return &child;
    return nullptr;
}

// Unlike FindChild, a null name is a caller's mistake here: it asserts, and where asserts do
// nothing it still returns null. The first exact match wins.
const AnimInfo::Friend* AnimInfo::FindFriend(const char* name) const
{
    VESK_ASSERT(name != nullptr);
    if (name == nullptr)
        return nullptr;
    for (const Friend& entry : Friends)
        if (std::strcmp(entry.Name.Get(), name) == 0)
            return &entry;
    return nullptr;
}

AnimationConfigurator::AnimationConfigurator(Manager* manager) : IComponent(manager) {}

// Frees the info blocks through the lists, not through the records. Records made from a parent,
// and child records, carry the same block addresses as their source, so freeing them record by
// record would release a block twice.
AnimationConfigurator::~AnimationConfigurator()
{
    FreeBlocks(m_FireInfos);
    FreeBlocks(m_HeadInfos);
    FreeBlocks(m_BodyInfos);
    FreeBlocks(m_BrushInfos);
    FreeBlocks(m_ExBrushParams);
    for (char* text : m_StaticStrings)
        utility::FreeStatic(text);
    m_StaticStrings.Clear();
    FreeBrushState();
}

bool AnimationConfigurator::Initialize()
{
    // The configuration file comes through the AI's file cache: it stays loaded for the run.
    const FileCache::Result file = LoadCachedFile(kConfigFile);
    // The size is tested before memcmp, so a file shorter than the four-byte mark is never
    // compared past its end. The parser then gets the data without the mark: a file of 100 bytes
    // is parsed as 96.
    if (file.data == nullptr || file.size < 4 || std::memcmp(file.data, "VDVS", 4) != 0)
    {
        LogWarning("WARNING: Can't load animation database <%s#%s>", kConfigFile, kConfigBlock);
        return false;
    }
    VScript script;
    const VScriptBlock* root = script.Load(file.data + 4, file.size - 4, kConfigFile);
    // A failed parse and a missing block both end up as a null block, so the one check below
    // covers both cases.
    const VScriptBlock* block = root != nullptr ? VScriptEx::FindBlock(root, kConfigBlock) : nullptr;
    if (block == nullptr)
    {
        LogWarning("WARNING: Can't load animation database <%s#%s>", kConfigFile, kConfigBlock);
        return false;
    }
    if (!LoadConfig(block))
        return false;
    // Comes after the database is filled, and its outcome does not change the result: Initialize
    // succeeds once the animation block has been loaded.
    LoadChairs(kChairFile);
    LogPrintf("AI: the animation configurator holds %u records, %u processors and %u chairs",
              m_Database.Size(), m_Processors.Size(), m_Chairs.Size());
    return true;
}

// Loads in three passes: ordinary groups, the states placed directly in the block, then virtual
// groups. A parent is looked up among the records loaded so far, so changing the passes changes
// which parents can be found. It fails only on a null block; a block without states is a success.
bool AnimationConfigurator::LoadConfig(const VScriptBlock* block)
{
    if (block == nullptr)
        return false;
    if (const char* physicsTemplate = block->GetString("DynamicBrushPhysicsTemplate"))
        m_DynamicBrushPhysicsTemplate = physicsTemplate;
    // A group is virtual only if it has a "Virtual" key of boolean type that holds true. A missing
    // key, or one of another type, makes it an ordinary group.
    const auto isVirtual = [](const VScriptBlock* group)
    {
        bool value = false;
        const VScriptKey* key = group->GetKeyOfType("Virtual", VScriptKey::T_BOOL);
        if (key != nullptr)
            value = key->GetBool(0);
        return value;
    };
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* group = block->GetBlock(int32_t(i));
        if (IsBlock(group, "AnimationGroup") && !isVirtual(group))
            LoadGroup(group);
    }
    // Treats the block itself as a group to pick up its direct states and processors. Nested
    // groups are not loaded twice, because LoadGroup looks only at "AnimationState" and
    // "Processor" blocks.
    LoadGroup(block);
    // Virtual groups come last: their states may name any other state as their parent.
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* group = block->GetBlock(int32_t(i));
        if (IsBlock(group, "AnimationGroup") && isVirtual(group))
            LoadGroup(group);
    }
    return true;
}

// Turns each state into one or more records that share its name and differ in their conditions,
// then adds the group's processors. States are appended in file order, so a state can name a
// parent that stands earlier in the same group.
void AnimationConfigurator::LoadGroup(const VScriptBlock* group)
{
    for (uint32_t i = 0; i < group->GetNumBlocks(); ++i)
    {
        const VScriptBlock* state = group->GetBlock(int32_t(i));
        if (!IsBlock(state, "AnimationState"))
            continue;
        const char* name = BlockName(state);
        uint32_t variants = 0;
        for (uint32_t j = 0; j < state->GetNumBlocks(); ++j)
        {
            const VScriptBlock* variant = state->GetBlock(int32_t(j));
            if (!IsBlock(variant, "Variant"))
                continue;
            // A variant carries its conditions in its own id, while a plain state has them in a
            // "Conditions" key. The variant's record is read from the variant block alone, so keys
            // written on the state do not reach it.
            ++variants;
            uint32_t required = 0;
            uint32_t forbidden = 0;
            ParseConditions(BlockName(variant), required, forbidden);
            LoadAnimInfo(variant, name, required, forbidden);
        }
        // The state gets a record of its own unless it is a mere container for variants. Two
        // variants and nothing else give two records; with a "Priority" key beside them there are
        // three, the state's own after the variants; an empty state gives one.
        if (state->GetNumKeys() > 0 || state->GetNumBlocks() > variants || variants == 0)
        {
            uint32_t required = 0;
            uint32_t forbidden = 0;
            ParseConditions(state->GetString("Conditions"), required, forbidden);
            LoadAnimInfo(state, name, required, forbidden);
        }
    }
    for (uint32_t i = 0; i < group->GetNumBlocks(); ++i)
    {
        const VScriptBlock* block = group->GetBlock(int32_t(i));
        if (!IsBlock(block, "Processor"))
            continue;
        AnimCommandProcessor processor;
        processor.Name = BlockName(block);
        processor.NameHash = AnimNameHash(processor.Name.Get());
        for (uint32_t j = 0; j < block->GetNumBlocks(); ++j)
        {
            const VScriptBlock* variant = block->GetBlock(int32_t(j));
            if (!IsBlock(variant, "Variant"))
                continue;
            AnimCommandProcessor::Transition transition;
            transition.Name = BlockName(variant);
            // A transition without these keys gets priority 0 and probability 1.
            transition.Priority = utility::ReadInt(variant, "Priority", 0);
            transition.Probability = utility::ReadFloat(variant, "Probability", 1.0f);
            ParseConditions(variant->GetString("Conditions"), transition.RequiredConditions,
                            transition.ForbiddenConditions);
            processor.Transitions.PushBack(transition);
        }
        m_Processors.PushBack(processor);
    }
}

// Makes a copy that this object owns until its destructor, so a record can hold a plain pointer
// that does not depend on the lifetime of the script. The text must not be null. Equal texts are
// stored once per call, and null comes back when memory runs out.
const char* AnimationConfigurator::KeepString(const char* text)
{
    const size_t length = std::strlen(text);
    // One byte more than the length, so the memcpy below also takes the terminating zero.
    auto* copy = static_cast<char*>(utility::AllocStatic(length + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, length + 1);
    m_StaticStrings.PushBack(copy);
    return copy;
}

// Builds one record and its children from a block. The order matters: parent values first, then
// this block's infos and animations, then the children, which copy the result, then friends and
// events. The database is touched only at the end, and until then nothing else may append to it,
// because the ids are worked out from its present size.
void AnimationConfigurator::LoadAnimInfo(const VScriptBlock* block, const char* name, uint32_t required,
                                         uint32_t forbidden)
{
    // The record is built aside and appended with its children at the end, so nothing here
    // holds an address into the database while it grows.
    const int32_t id = int32_t(m_Database.Size());
    AnimInfo record;
    record.DatabaseId = id;
    record.Name = name;
    record.NameHash = AnimNameHash(record.Name.Get());
    record.RequiredConditions = required;
    record.ForbiddenConditions = forbidden;

    const char* parentName = block->GetString("Parent");
    if (parentName != nullptr && parentName[0] != 0)
    {
        // Finds only records already in the database, hence the load order in LoadConfig. The
        // result points into the database and is copied at once.
        const AnimInfoResult parent = SelectAnimInfo(parentName, nullptr);
        if (parent.pInfo != nullptr)
        {
            // Copies everything, including children, friends, events and the addresses of info
            // blocks, which are then shared with the parent. The id, name, hash and conditions set
            // above are overwritten by this, so they must be set again. When no parent is found,
            // the plain record is used and loading goes on.
            record = *parent.pInfo;
            record.DatabaseId = id;
            record.Name = name;
            record.NameHash = AnimNameHash(record.Name.Get());
            record.RequiredConditions = required;
            record.ForbiddenConditions = forbidden;
        }
        else
            LogWarning("WARNING: Can't find parent state <%s> for anim <%s>", parentName, name);
    }

    // Without this block the record keeps the info it got from its parent. With it, a fresh info
    // replaces the parent's as a whole: values not given here come from a new FireInfo, not from
    // the parent. HeadInfo and BodyInfo below work the same way.
    if (const VScriptBlock* fire = block->GetChildBlock("FireInfo"))
    {
        if (FireInfo* info = utility::new_static<FireInfo>())
        {
            // Linked before it is filled, so the list owns the block from the start and the
            // destructor will free it.
            LinkBlock(m_FireInfos, info);
            ReadFloats(fire, "PositionOffset", info->PositionOffset);
            // A single float, passed by address with a count of 1, because the array overload
            // cannot take it.
            ReadFloats(fire, "DirectionOffset", &info->DirectionOffset, 1);
            record.pFireInfo = info;
        }
    }
    if (const VScriptBlock* head = block->GetChildBlock("HeadInfo"))
    {
        if (HeadInfo* info = utility::new_static<HeadInfo>())
        {
            LinkBlock(m_HeadInfos, info);
            ReadFloats(head, "PositionOffset", info->PositionOffset);
            ReadFloats(head, "DirectionOffset", info->DirectionOffset);
            record.pHeadInfo = info;
        }
    }
    if (const VScriptBlock* body = block->GetChildBlock("BodyInfo"))
    {
        if (BodyInfo* info = utility::new_static<BodyInfo>())
        {
            LinkBlock(m_BodyInfos, info);
            info->MinTorsoAngle = utility::ReadFloat(body, "MinTorsoAngle", info->MinTorsoAngle);
            info->MaxTorsoAngle = utility::ReadFloat(body, "MaxTorsoAngle", info->MaxTorsoAngle);
            record.pBodyInfo = info;
        }
    }
    if (const VScriptBlock* brush = block->GetChildBlock("BrushInfo"))
        record.pBrushInfo = LoadBrushInfo(brush);
    if (const char* ragdoll = block->GetString("VirtualRagdollName"))
        record.VirtualRagdollName = KeepString(ragdoll);

    // Must run before the children are built: they copy the flags and animations that this call
    // settles.
    LoadAnimations(block, record);

    // Children: each a record of its own, appended right after this one.
    VArray<AnimInfo> children(0, 4);
    // Snapshot for the children, taken before this block's friends and events are read, so
    // children do not receive those. Friends and events inherited from the parent are already in
    // it and do pass on.
    const AnimInfo base = record;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* childBlock = block->GetBlock(int32_t(i));
        if (!IsBlock(childBlock, "Child"))
            continue;
        const char* childName = BlockName(childBlock);
        // Predicts the place the child will get in the database. With the record at 10 and two
        // children already built, this one is 13. The count comes from the local array, since
        // record.Children may already hold entries copied from a parent.
        const int32_t childId = id + 1 + int32_t(children.Size());
        AnimInfo::Child child;
        child.Name = childName;
        child.DatabaseId = childId;
        child.ChildBlendTime = utility::ReadFloat(childBlock, "ChildBlendTime", 0.3f);
        for (uint32_t k = 0; k < childBlock->GetNumKeys(); ++k)
        {
            const VScriptKey* key = childBlock->GetKey(int32_t(k));
            if (!faststricmp(key->GetName(), "Events"))
                continue;
            // A block may have several "Events" keys; their strings are gathered into one list.
            // Values that are not strings are skipped, and those past the limit are dropped one by
            // one, so each gets its own warning.
            for (uint32_t v = 0; v < key->GetNumValues(); ++v)
            {
                if (key->GetValues()[v]->Type != VScriptKey::T_STRING)
                    continue;
                if (child.NumEvents >= AnimInfo::MAX_CHILD_EVENTS)
                {
                    LogWarning("WARNING: Child <%s> of anim <%s>: only %d events are kept, <%s> dropped",
                               childName, name, AnimInfo::MAX_CHILD_EVENTS, key->GetValues()[v]->Text);
                    continue;
                }
                child.EventIds[child.NumEvents++] = StringToFourCC(key->GetValues()[v]->Text);
            }
        }
        record.Children.PushBack(child);

        // A child starts as a full copy of its owner, so speeds, blend times and info blocks carry
        // over. It takes the owner's conditions too, and its child list is emptied because that
        // list belongs to the owner.
        AnimInfo own = base;
        own.DatabaseId = childId;
        own.Name = childName;
        own.NameHash = AnimNameHash(own.Name.Get());
        own.Children.Clear();
        own.RequiredConditions = required;
        own.ForbiddenConditions = forbidden;
        // The child's own animation starts from its owner's first one with the owner's flag
        // words, but without that animation's notifications: they are timed for another
        // animation of the model. The child block adds its own.
        Animation first = base.Animations[0];
        first.Name = childName;
        first.Flags = base.Flags;
        first.SpecialFlags = base.SpecialFlags;
        first.Loops = 255;
        first.HeadScript = nullptr;
        first.Notifications.Clear();
        first.AnimInfoDatabaseId = childId;
        LoadAnimation(childBlock, first, childName);
        if (const VScriptBlock* brush = childBlock->GetChildBlock("BrushInfo"))
            own.pBrushInfo = LoadBrushInfo(brush);
        own.Animations[0] = first;
        own.NumAnimations = 1;
        // The owner's animations follow the child's own, each one place further on: an owner with
        // two gives the child three, namely its own, the owner's first and the owner's second. A
        // full owner therefore loses its last animation in the child.
        for (int32_t a = 0; a < base.NumAnimations; ++a)
        {
            if (own.NumAnimations >= AnimInfo::MAX_CASCADE_ANIMATIONS)
            {
                LogWarning("WARNING: Child <%s> of anim <%s>: only %d animations are kept, <%s> dropped",
                           childName, name, AnimInfo::MAX_CASCADE_ANIMATIONS, base.Animations[a].Name.Get());
                continue;
            }
            // The copy keeps the owner's AnimInfoDatabaseId, so a saved reference to it names the
            // owner's record and not the child's.
            own.Animations[own.NumAnimations++] = base.Animations[a];
        }
        children.PushBack(own);
    }

    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* friendBlock = block->GetBlock(int32_t(i));
        if (!IsBlock(friendBlock, "Friend"))
            continue;
        // A friend is only an entry inside this record. Unlike a child it gets no record or id of
        // its own.
        AnimInfo::Friend entry;
        entry.Name = BlockName(friendBlock);
        entry.FriendBlendTime = utility::ReadFloat(friendBlock, "FriendBlendTime", 0.3f);
        Animation pattern;
        pattern.Name = entry.Name;
        pattern.Flags = record.Flags;
        // Friend transitions start from the record's flags but with no special flags; a transition
        // that needs one has to set it in its own block.
        pattern.SpecialFlags = 0;
        pattern.AnimInfoDatabaseId = id;
        // The transitions are stored in the entry's fixed array, and the record's name is passed
        // only for the warnings.
        entry.NumTransitions = LoadAnimationList(friendBlock, "Transition", AnimInfo::MAX_FRIEND_TRANSITIONS,
                                                 entry.Transitions, pattern, name);
        record.Friends.PushBack(entry);
    }

    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* eventBlock = block->GetBlock(int32_t(i));
        if (!IsBlock(eventBlock, "Event"))
            continue;
        AnimInfo::Event event;
        event.Id = StringToFourCC(BlockName(eventBlock));
        if (const char* command = eventBlock->GetString("Command"))
            event.Command = command;
        ParseConditions(eventBlock->GetString("Conditions"), event.RequiredConditions,
                        event.ForbiddenConditions);
        record.Events.PushBack(event);
    }

    // The record goes first and its children follow in the order they were built. This is what
    // makes the ids handed out above match the real positions, so nothing may be appended in
    // between.
    m_Database.PushBack(record);
    for (uint32_t i = 0; i < children.Size(); ++i)
        m_Database.PushBack(children[i]);
}

// Fills the flags, transitions, timings and animations of a record that may already hold its
// parent's values. Timings and speeds that the block leaves out keep those values, while the three
// transition counts are always replaced by what this block has.
void AnimationConfigurator::LoadAnimations(const VScriptBlock* block, AnimInfo& record)
{
    const int32_t id = record.DatabaseId;
    // Comes first because the pattern and the animation slots below copy these flag words.
    ApplyFlagKeys(block, record.Flags, record.SpecialFlags);

    Animation pattern;
    pattern.Name = record.Name;
    pattern.Flags = record.Flags;
    pattern.SpecialFlags = record.SpecialFlags;
    pattern.AnimInfoDatabaseId = id;

    const char* name = record.Name.Get();
    // The count covers this block's own transitions alone, so a record without any ends with 0
    // even if its parent had some.
    record.NumTransitionIn = LoadAnimationList(block, "TransitionIn", AnimInfo::MAX_TRANSITIONS,
                                               record.TransitionIn, pattern, name);
    record.NumTransitionOut = LoadAnimationList(block, "TransitionOut", AnimInfo::MAX_TRANSITIONS,
                                                record.TransitionOut, pattern, name);
    record.NumTransitionOutFast = LoadAnimationList(block, "TransitionOutFast", AnimInfo::MAX_TRANSITIONS,
                                                    record.TransitionOutFast, pattern, name);
    // Set after the pattern was made, so the transition slots do not get this bit, but before the
    // animation slots copy the flags, so those do.
    if (record.NumTransitionOutFast > 0)
        record.Flags |= AnimInfo::F_FAST_TRANSITION_OUT;

    record.BlendTime = utility::ReadFloat(block, "BlendTime", record.BlendTime);
    record.TransitionInTime = utility::ReadFloat(block, "TransitionInTime", record.TransitionInTime);
    record.Priority = utility::ReadInt(block, "Priority", record.Priority);
    record.MoveSpeed = utility::ReadFloat(block, "MoveSpeed", record.MoveSpeed);
    record.StepSpeed = utility::ReadFloat(block, "StepSpeed", record.StepSpeed);

    // Prepares a default animation with the record's own name, for blocks that list none. If there
    // are "Animation" blocks, they are written from slot 0 and so replace this one.
    record.NumAnimations = 1;
    Animation& first = record.Animations[0];
    first.Name = record.Name;
    first.Flags = record.Flags;
    first.SpecialFlags = record.SpecialFlags;
    first.Loops = 255;
    first.FpsFactor = 1.0f;
    first.HeadScript = nullptr;
    first.AnimInfoDatabaseId = id;

    // Tells records that have an exit but no entrance apart. Only the plain "TransitionOut" list
    // counts here, not the fast one.
    if (record.NumTransitionOut > 0 && record.NumTransitionIn == 0)
        record.Flags |= AnimInfo::F_TRANSITION_OUT_ONLY;

    int32_t read = 0;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* animation = block->GetBlock(int32_t(i));
        if (!IsBlock(animation, "Animation"))
            continue;
        if (read >= AnimInfo::MAX_CASCADE_ANIMATIONS)
        {
            LogWarning("WARNING: Anim <%s>: only %d animations are kept, <%s> dropped", name,
                       AnimInfo::MAX_CASCADE_ANIMATIONS, BlockName(animation));
            continue;
        }
        // The slot is not cleared. Fade times and other values that LoadAnimation reads with the
        // present value as default carry over from the parent's animation in the same place.
        Animation& slot = record.Animations[read];
        slot.Flags = record.Flags;
        slot.SpecialFlags = record.SpecialFlags;
        LoadAnimation(animation, slot, name);
        slot.AnimInfoDatabaseId = id;
        ++read;
    }
    // With no block read the count stays at 1 and the default animation prepared above is used.
    if (read > 0)
        record.NumAnimations = read;
}

// Reads the blocks of one kind into a fixed array and returns how many were stored. The array must
// have room for maximum entries. With a maximum of 4 and five blocks it returns 4 and logs one
// warning, naming the fifth.
int32_t AnimationConfigurator::LoadAnimationList(const VScriptBlock* block, const char* key, int32_t maximum,
                                                 Animation* slots, const Animation& pattern,
                                                 const char* owner)
{
    int32_t read = 0;
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* animation = block->GetBlock(int32_t(i));
        if (!IsBlock(animation, key))
            continue;
        if (read >= maximum)
        {
            LogWarning("WARNING: Anim <%s>: only %d %s blocks are kept, <%s> dropped", owner, maximum, key,
                       BlockName(animation));
            continue;
        }
        // Each slot starts again from the pattern, so nothing inherited or left from an earlier
        // load remains in it.
        slots[read] = pattern;
        LoadAnimation(animation, slots[read], owner);
        ++read;
    }
    return read;
}

// Applies one block on top of an animation the caller has already filled. Flags, fade times,
// minimum time, brush times and the speed factor keep the caller's values when their keys are
// missing. Probability, forced play time, loops, brush parameters and head script go back to fixed
// defaults instead.
void AnimationConfigurator::LoadAnimation(const VScriptBlock* block, Animation& animation, const char* owner)
{
    animation.Name = BlockName(block);
    ApplyFlagKeys(block, animation.Flags, animation.SpecialFlags);
    animation.Loops = 255;
    animation.Probability = utility::ReadFloat(block, "Probability", 1.0f);
    animation.ForcePlayTime = utility::ReadFloat(block, "ForcePlayTime", 0.0f);
    animation.FadeInTime = utility::ReadFloat(block, "FadeInTime", animation.FadeInTime);
    animation.FadeOutTime = utility::ReadFloat(block, "FadeOutTime", animation.FadeOutTime);
    animation.MinimumTime = utility::ReadFloat(block, "MinimumTime", animation.MinimumTime);
    animation.BrushConnectTime = utility::ReadFloat(block, "BrushConnectTime", animation.BrushConnectTime);
    animation.BrushReleaseTime = utility::ReadFloat(block, "BrushReleaseTime", animation.BrushReleaseTime);
    const float fps = utility::ReadFloat(block, "FpsFactor", animation.FpsFactor);
    // Zero, negative and NaN factors all fail this test, and the former factor stays. A block with
    // 0 on an animation at 1.0 logs the warning and leaves 1.0.
    if (fps > 0.0f)
        animation.FpsFactor = fps;
    else
        LogWarning("WARNING: Anim <%s>: FpsFactor %g of <%s> is not above 0, kept %g", owner, double(fps),
                   animation.Name.Get(), double(animation.FpsFactor));

    if (const VScriptBlock* params = block->GetChildBlock("BrushParams"))
    {
        if (ExBrushParams* brush = utility::new_static<ExBrushParams>())
        {
            LinkBlock(m_ExBrushParams, brush);
            for (uint32_t i = 0; i < params->GetNumBlocks(); ++i)
            {
                const VScriptBlock* object = params->GetBlock(int32_t(i));
                if (!IsBlock(object, "Object"))
                    continue;
                char* end = nullptr;
                const long index = std::strtol(BlockName(object), &end, 10);
                // ShowTime and the other arrays are indexed with this number, so only 0 and 1 may
                // pass. Another number ends the reading of the objects, while the values already
                // read stay in the block.
                if (index != 0 && index != 1)
                {
                    // The index is limited before it is narrowed to 32 bits, so the warning shows
                    // a sensible number: an id of 5000000000 is printed as 100000.
                    LogWarning("WARNING: Invalid ExBrushParams object index [%d] in animation configurator",
                               int32_t(index < -100000 ? -100000 : (index > 100000 ? 100000 : index)));
                    break;
                }
                // A key that is left out stores -1. If two objects have the same index, the later
                // one replaces all four values.
                brush->ShowTime[index] = utility::ReadFloat(object, "ShowTime", -1.0f);
                brush->HideTime[index] = utility::ReadFloat(object, "HideTime", -1.0f);
                brush->AnimLength[index] = utility::ReadFloat(object, "AnimLength", -1.0f);
                brush->AnimFps[index] = utility::ReadFloat(object, "AnimFps", -1.0f);
            }
            animation.pBrushParams = brush;
        }
    }
    else
        animation.pBrushParams = nullptr;

    // Only the low eight bits are kept, so the value fits its one-byte field: -1 is stored as 255,
    // the same as a missing key, and 300 as 44.
    animation.Loops = uint8_t(uint32_t(utility::ReadInt(block, "Loops", 255)) & 0xFF);
    animation.Reserved = -1.0f;

    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* note = block->GetBlock(int32_t(i));
        if (!IsBlock(note, "Notification"))
            continue;
        AnimNotification notification;
        notification.Id = StringToFourCC(BlockName(note));
        // A missing "Time" gives -1, which is not the 0 rejected below. A notification with just a
        // "Begin" or "End" key is therefore kept.
        notification.Time = utility::ReadFloat(note, "Time", -1.0f);
        utility::ReadFlagIfPresent(note, &notification.Flags, "Repeat", AnimNotification::F_REPEAT);
        utility::ReadFlagIfPresent(note, &notification.Flags, "Begin", AnimNotification::F_BEGIN);
        utility::ReadFlagIfPresent(note, &notification.Flags, "End", AnimNotification::F_END);
        // Tested before the limit, so a dropped notification does not use up room. Only exactly 0
        // is refused; negative times pass.
        if (notification.Time == 0.0f)
        {
            LogWarning("WARNING: Anim <%s>: notification <%s> of <%s> at time 0 dropped", owner,
                       BlockName(note), animation.Name.Get());
            continue;
        }
        // The limit counts notifications the animation already held when it was passed in.
        // LoadAnimInfo clears them for a child's own animation for that reason too.
        if (int32_t(animation.Notifications.Size()) >= AnimInfo::MAX_NOTIFICATIONS)
        {
            LogWarning("WARNING: Anim <%s>: only %d notifications of <%s> are kept, <%s> dropped", owner,
                       AnimInfo::MAX_NOTIFICATIONS, animation.Name.Get(), BlockName(note));
            continue;
        }
        animation.Notifications.PushBack(notification);
    }

    if (const char* headScript = block->GetString("HeadScript"))
    {
        animation.HeadScript = KeepString(headScript);
        // The effect is created under the copied name, the same pointer the animation stores. The
        // test on HeadScript covers a copy that failed for lack of memory. Without an effect
        // manager the name is still kept and no effect is created.
        if (HeadEffectManager* effects = GetHeadEffectManager(); effects != nullptr && animation.HeadScript)
            effects->Create(animation.HeadScript);
    }
    else
        animation.HeadScript = nullptr;
}

// Goes through the database in load order and returns the first record with exactly this name.
// Variants of a state share a name, so this gives the earliest one whatever its conditions are.
// The pointer must not be kept while records are still being added.
const AnimInfo* AnimationConfigurator::FindAnimInfo(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < m_Database.Size(); ++i)
        if (std::strcmp(m_Database[i].Name.Get(), name) == 0)
            return &m_Database[i];
    return nullptr;
}

// Looks up a record by a remembered id and uses the name to confirm it. The id alone can tell
// variants of the same name apart; the name helps when positions have moved. An id past the end
// gives null, without a search by name.
const AnimInfo* AnimationConfigurator::GetAnimInfo(uint32_t databaseId, const char* name) const
{
    if (databaseId >= m_Database.Size())
        return nullptr;
    const AnimInfo& record = m_Database[databaseId];
    // A null or empty name means the id is taken as it is. For 12 and "Sit", where 12 now holds
    // "Walk", the search below returns the first "Sit" instead.
    if (name == nullptr || name[0] == 0 || std::strcmp(record.Name.Get(), name) == 0)
        return &record;
    return FindAnimInfo(name);
}

// ---- saved references to records ------------------------------------------------------------

namespace utility
{

namespace
{
// Returns null when there is no manager, when the slot is empty, or when the slot holds a
// component of another class. Callers treat all three alike, as a record that cannot be found.
const AnimationConfigurator* ConfiguratorOf(IManager* manager)
{
    IComponent* component =
        manager != nullptr ? manager->GetComponentSlot(AnimationConfigurator::CLASS_ID) : nullptr;
    if (component == nullptr || component->GetClassId() != AnimationConfigurator::CLASS_ID)
        return nullptr;
    return dynamic_cast<const AnimationConfigurator*>(component);
}

// The buffer must have room for SERIALIZER_ERROR_TEXT_SIZE characters, since that is the limit
// given to the copy.
void SetText(char* errorText, const char* text)
{
    SafeStrCopy(errorText, text, SERIALIZER_ERROR_TEXT_SIZE);
}

// The record of a saved (id, name): an id past the database resolves to none.
const AnimInfo* ResolveRecord(IManager* manager, ILoad* l, char* e, bool& ok)
{
    // The id and the name are both read before any lookup, so a record that is not found has still
    // been taken from the stream in full. The ok flag is only ever cleared here, so the caller
    // must start it as true.
    uint32_t id = 0;
    BufString<32, 0> name;
    if (!l->ReadDword(id) || !l->ReadString(name))
    {
        SetText(e, "Can't load animation record");
        ok = false;
        return nullptr;
    }
    const AnimationConfigurator* configurator = ConfiguratorOf(manager);
    const AnimInfo* info = configurator != nullptr ? configurator->GetAnimInfo(id, name.Get()) : nullptr;
    if (info == nullptr)
    {
        SetText(e, "Can't find animation record");
        ok = false;
    }
    return info;
}
} // namespace

// The mark must stay the same as the one ReadFormat passes on. The AnimationItem adapter below
// uses the same letter, so the mark does not tell the two kinds apart.
bool SerializeAdapterObject<AnimInfoItem>::WriteFormat(ISave* s, char*)
{
    return s->WriteChar('a');
}

bool SerializeAdapterObject<AnimInfoItem>::ReadFormat(ILoad* l, char* e)
{
    return ReadItemMark(l, e, 'a');
}

bool SerializeAdapterObject<AnimInfoItem>::Write(ISave* s, char*, const AnimInfoItem& v, IManager*, uint32_t)
{
    // The item points to a pointer, and a null at either level is saved as "absent".
    const AnimInfo* info = v.info != nullptr ? *v.info : nullptr;
    if (!s->WriteBool(info != nullptr))
        return false;
    if (info == nullptr)
        return true;
    // Layout after the presence bit: the id, then the name. ResolveRecord reads them in this
    // order, and GetAnimInfo uses the name to recover when the id no longer fits.
    return s->WriteDword(uint32_t(info->DatabaseId)) && s->WriteString(info->Name.Get());
}

// An absent record sets the target to null, while a failed read leaves the target as it was. An
// item without a target is still read from the stream, so that whatever follows stays in step.
bool SerializeAdapterObject<AnimInfoItem>::Read(ILoad* l, char* e, AnimInfoItem& v, IManager* manager,
                                                uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Can't load animation record"))
        return false;
    if (!present)
    {
        if (v.info != nullptr)
            *v.info = nullptr;
        return true;
    }
    bool ok = true;
    const AnimInfo* info = ResolveRecord(manager, l, e, ok);
    if (ok && v.info != nullptr)
        *v.info = info;
    return ok;
}

bool SerializeAdapterObject<AnimationItem>::WriteFormat(ISave* s, char*)
{
    return s->WriteChar('a');
}

bool SerializeAdapterObject<AnimationItem>::ReadFormat(ILoad* l, char* e)
{
    return ReadItemMark(l, e, 'a');
}

// Saves an animation as its owning record's id and name followed by its own name, since its
// address means nothing in another run.
bool SerializeAdapterObject<AnimationItem>::Write(ISave* s, char* e, const AnimationItem& v,
                                                  IManager* manager, uint32_t)
{
    const Animation* animation = v.animation != nullptr ? *v.animation : nullptr;
    if (!s->WriteBool(animation != nullptr))
        return false;
    if (animation == nullptr)
        return true;
    VESK_ASSERT_TEXT(animation->AnimInfoDatabaseId != int32_t(VESK_INVALID),
                     "anim->AnimInfoDatabaseId != VESK_INVALID");
    const AnimationConfigurator* configurator = ConfiguratorOf(manager);
    // The sign is checked before the cast: a negative id would turn into a huge unsigned one.
    const AnimInfo* owner = configurator != nullptr && animation->AnimInfoDatabaseId >= 0
                                ? configurator->GetAnimInfoAt(uint32_t(animation->AnimInfoDatabaseId))
                                : nullptr;
    // Refuses to save a reference that could not be found again on loading. The presence bit has
    // already been written by now, so after a false result the output must not be used as a
    // complete item.
    if (owner == nullptr)
    {
        SetText(e, "Can't save animation: no record holds it");
        return false;
    }
    return s->WriteDword(uint32_t(animation->AnimInfoDatabaseId)) && s->WriteString(owner->Name.Get()) &&
           s->WriteString(animation->Name.Get());
}

// Mirrors Write: presence, the owning record, then the animation's name. The target changes only
// on success or when the item was saved as absent.
bool SerializeAdapterObject<AnimationItem>::Read(ILoad* l, char* e, AnimationItem& v, IManager* manager,
                                                 uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Can't load animation"))
        return false;
    if (!present)
    {
        if (v.animation != nullptr)
            *v.animation = nullptr;
        return true;
    }
    bool ok = true;
    // Success here means that info is not null, so the search below always has a record to work
    // on. On failure the animation's name is still unread, and the stream stands in the middle of
    // the item.
    const AnimInfo* info = ResolveRecord(manager, l, e, ok);
    if (!ok)
        return false;
    BufString<32, 0> name;
    if (!l->ReadString(name))
    {
        SetText(e, "Can't load animation");
        return false;
    }
    const AnimationConfigurator* configurator = ConfiguratorOf(manager);
    // The name is looked up through the resolved record, so equal animation names in different
    // records do not get mixed up at this point.
    const Animation* animation =
        configurator != nullptr ? configurator->FindAnimation(info, name.Get()) : nullptr;
    if (animation == nullptr)
    {
        SetText(e, "Can't find animation");
        return false;
    }
    if (v.animation != nullptr)
        *v.animation = animation;
    return true;
}

} // namespace utility

} // namespace Vesk::kavrel::ai
