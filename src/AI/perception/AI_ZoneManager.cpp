/*
 * Holds the tables that decide how a guard of one form reacts to a player in another form inside a
 * zone. LoadConfig turns script names into indexes, and m_Reactions, indexed by zone, actor form
 * and player form, gives the index of a reaction type. Queries walk a visitor's zones, drop those
 * that are disabled or do not fit the state, and read that table; type 0 is the answer where no
 * rule applies. Save and Load carry only zones and forms, matched by name, so the script must be
 * loaded before a save is.
 */
#include "AI/perception/AI_ZoneManager.h"

#include <cstring>
#include <strings.h>

#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_CommandLineParser.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/logic/AI_RegCash.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_Template.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t SAVE_VERSION = 0x1000;
constexpr uint16_t SAVE_MASK = 3;
constexpr uint32_t DC_FILTER_POOL = 512;
constexpr uint32_t MASK_POOL = 1024;

// The order matters: LoadReactionTypes demands that name i gets register i, and the register
// becomes the type's kind, which HasActiveReaction compares with constants.
const char* const REACTION_UIDS[6] = {"REACTION_DEFAULT",    "REACTION_IGNORE",           "REACTION_DECAMOUFLAGE",
                                      "REACTION_STOPMOVE",   "REACTION_STOPMOVE_DYNAMIC", "REACTION_ALERT"};

struct Bit16
{
    const char* key;
    uint16_t bit;
    // Stands when the script leaves the key out; a key that is there overrides it either way.
    bool byDefault;
};
// A reaction type without any of these keys ends up with four flags: aggression, decamouflage on
// move and on stand, and potential danger.
const Bit16 REACTION_FLAGS[10] = {
    {"Alert", ZoneManager::ReactionType::F_ALERT, false},
    {"StopMove", ZoneManager::ReactionType::F_STOP_MOVE, false},
    {"StopMoveDynamic", ZoneManager::ReactionType::F_STOP_MOVE_DYNAMIC, false},
    {"Aggression", ZoneManager::ReactionType::F_AGGRESSION, true},
    {"GuardTerritory", ZoneManager::ReactionType::F_GUARD_TERRITORY, false},
    {"Decamouflaging", ZoneManager::ReactionType::F_DECAMOUFLAGING, false},
    {"DecamouflagingDynamic", ZoneManager::ReactionType::F_DECAMOUFLAGING_DYNAMIC, false},
    {"DecamouflageOnMove", ZoneManager::ReactionType::F_DECAMOUFLAGE_ON_MOVE, true},
    {"DecamouflageOnStand", ZoneManager::ReactionType::F_DECAMOUFLAGE_ON_STAND, true},
    {"PotentialDanger", ZoneManager::ReactionType::F_POTENTIAL_DANGER, true},
};

struct StateKey
{
    const char* key;
    uint8_t bit;
};
// Zones and reaction types share these keys, so a state added here can be used as a condition in
// both.
const StateKey STATE_KEYS[7] = {
    {"KnowPlayer", ZoneManager::STATE_KNOW_PLAYER}, {"Searched", ZoneManager::STATE_SEARCHED},
    {"Searching", ZoneManager::STATE_SEARCHING},    {"Wait", ZoneManager::STATE_WAIT},
    {"Custom1", ZoneManager::STATE_CUSTOM1},        {"Custom2", ZoneManager::STATE_CUSTOM2},
    {"Custom3", ZoneManager::STATE_CUSTOM3},
};

struct FlagKey
{
    const char* key;
    uint32_t bit;
};
// Flags whose key has the same sense as the bit. CanUsedByPlayer is read apart from them, because
// its bit means the opposite.
const FlagKey FORM_FLAGS[5] = {
    {"OrderSubordinate", ZoneManager::Form::F_ORDER_SUBORDINATE},
    {"ScoreCivilian", ZoneManager::Form::F_SCORE_CIVILIAN},
    {"Guard", ZoneManager::Form::F_GUARD},
    {"NoLight", ZoneManager::Form::F_NO_LIGHT},
    {"Discrete", ZoneManager::Form::F_DISCRETE},
};

// True, false: the bit joins the required, the forbidden mask; absent: neither.
void ReadStateKeys(const VScriptBlock* block, uint8_t& required, uint8_t& forbidden)
{
    // Searched = true and Wait = false put STATE_SEARCHED in the required and STATE_WAIT in the
    // forbidden mask; the other five states then do not matter.
    for (const StateKey& state : STATE_KEYS)
    {
        bool on = false;
        if (!block->GetBool(state.key, on))
            continue;
        if (on)
            required |= state.bit;
        else
            forbidden |= state.bit;
    }
}

void SetFlag(uint32_t& flags, uint32_t bit, bool on)
{
    flags = on ? flags | bit : flags & ~bit;
}

bool IsBlock(const VScriptBlock* block, const char* name)
{
    // Block types are compared without regard to case, unlike the names of zones, forms and
    // reaction types, which the lookups compare exactly.
    return block != nullptr && block->GetName() != nullptr && strcasecmp(block->GetName(), name) == 0;
}

// A block without an id gives empty text, so the result can be logged or copied without a null
// check.
const char* BlockName(const VScriptBlock* block)
{
    return block->GetId() != nullptr ? block->GetId() : "";
}

// Splits a '|'-separated list and hands every name, trimmed of blanks, to the function; false
// when the text cannot be parsed.
template <class F> bool ForEachListName(utility::CommandParser& parser, const char* text, F&& f)
{
    // Has to be set before Parse, which does the splitting.
    parser.m_ArgSeparator = '|';
    if (!parser.Parse(text))
        return false;
    for (uint32_t i = 0; i < parser.GetNumArgs(); ++i)
    {
        const char* name = parser.GetArg(i);
        if (name == nullptr)
            continue;
        while (*name == ' ' || *name == '\t')
            ++name;
        // Trailing blanks are cut by shortening the length; the parser's text is left as it is.
        size_t length = std::strlen(name);
        while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t'))
            --length;
        if (length == 0)
            continue;
        // This copy lives for one call only, so the function must not keep the pointer.
        const BufString<32, 0> trimmed(name, uint32_t(length));
        f(trimmed.Get());
    }
    return true;
}

// The record name as the save's text item.
void SaveName(utility::SerializerEx& pass, const BufString<16, 0>& name)
{
    // Load reads names as 32-character strings, so the 16-character record name is widened before
    // it is written.
    pass.Save(BufString<32, 0>(name.Get()));
}
} // namespace

ZoneManager::ZoneManager(Manager* manager) : IComponent(manager)
{
    // A zero cell means reaction type 0, so combinations without a rule need no marker of their
    // own.
    std::memset(m_Reactions, 0, sizeof(m_Reactions));
}

ZoneManager::~ZoneManager()
{
    // The cache is made at the first GetReactionUID call and may never have been needed.
    if (m_UIDs != nullptr)
        m_UIDs->Release();
}

bool ZoneManager::Initialize()
{
    return LoadConfigFile("scripts:ai.veskvs#zones");
}

// A missing block is no error and leaves its table as it was. A block that fails ends the loading,
// with the tables before it already replaced.
bool ZoneManager::LoadConfig(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(block != nullptr, "block != NULL");
    if (block == nullptr)
        return false;
    if (const VScriptBlock* zones = block->GetChildBlock("Zones"); zones != nullptr && !LoadZones(zones))
        return false;
    if (const VScriptBlock* forms = block->GetChildBlock("Forms"); forms != nullptr && !LoadForms(forms))
        return false;
    if (const VScriptBlock* types = block->GetChildBlock("ReactionTypes"); types != nullptr && !LoadReactionTypes(types))
        return false;
    // Must come last: a rule names forms, a zone and a reaction type, and each has to have its
    // index by now.
    if (const VScriptBlock* rules = block->GetChildBlock("Reactions"); rules != nullptr && !LoadReactions(rules))
        return false;
    return true;
}

// Goes over the children twice, first to give each zone a slot and a name, then to read its
// values. Both passes skip the same blocks, so the n-th zone block meets slot n again.
bool ZoneManager::LoadZones(const VScriptBlock* block)
{
    m_Zones.Clear();
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsBlock(child, "Zone"))
            continue;
        if (m_Zones.Size() >= MAX_ZONES)
        {
            LogWarning("WARNING: Too many zones: <%s> and the ones after it are ignored (at most %d)", BlockName(child),
                       MAX_ZONES);
            break;
        }
        Zone& zone = m_Zones.PushBack();
        // Keys that the block leaves out keep these defaults.
        zone = Zone();
        zone.name = BlockName(child);
    }
    int32_t n = 0;
    for (uint32_t i = 0; i < block->GetNumBlocks() && n < m_Zones.Size(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsBlock(child, "Zone"))
            continue;
        Zone& zone = m_Zones[n++];
        zone.name = BlockName(child);
        child->GetFloat("DecamouflageTimeCoeff", zone.decamouflageTimeCoeff);
        int32_t value = 0;
        // Priority and stop-move limit are kept in 8 bits: a script value outside 0 to 255 loses
        // its upper bits, so 256 reads as 0.
        if (child->GetInt("Priority", value))
            zone.priority = uint8_t(value);
        if (child->GetInt("StopMoveLimit", value))
            zone.stopMoveLimit = uint8_t(value);
        bool on = false;
        // This key and DontRaiseWeapon can only switch their flag on; StopMoveBlock and
        // UseBadBodyAnim can also clear theirs.
        if (child->GetBool("LightActorColor", on) && on)
            zone.flags |= Zone::F_LIGHT_ACTOR_COLOR;
        if (child->GetBool("StopMoveBlock", on))
            SetFlag(zone.flags, Zone::F_STOP_MOVE_BLOCK, on);
        if (child->GetBool("UseBadBodyAnim", on))
            SetFlag(zone.flags, Zone::F_USE_BAD_BODY_ANIM, on);
        if (child->GetBool("DontRaiseWeapon", on) && on)
            zone.flags |= Zone::F_DONT_RAISE_WEAPON;
        ReadStateKeys(child, zone.requiredMask, zone.forbiddenMask);
        if (const char* filter = child->GetString("DC_Filter"))
            zone.dcFilter = ParseDcFilter(filter);
        if (const VScriptBlock* info = child->GetChildBlock("dcInfo"))
        {
            // The block's presence is a flag of its own, and the values below apply only with it.
            // An empty dcInfo gives a critic radius of 0, a potential radius of 150 and reaction
            // times of 5 to 30.
            zone.flags |= Zone::F_HAS_DC_INFO;
            zone.criticRadius = 0.0f;
            zone.potentialRadius = 150.0f;
            zone.minReactionTime = 5.0f;
            zone.maxReactionTime = 30.0f;
            info->GetFloat("CriticRadius", zone.criticRadius);
            info->GetFloat("PotentialRadius", zone.potentialRadius);
            info->GetFloat("MinReactionTime", zone.minReactionTime);
            info->GetFloat("MaxReactionTime", zone.maxReactionTime);
        }
    }
    return true;
}

// Adds one bit to the start mask for each form named. With forms A, B and C at 0, 1 and 2, the
// list "A|C" and a start of 2 give 5 | 2 = 7. Text that cannot be parsed gives the start mask back
// unchanged.
uint32_t ZoneManager::ParseFormMask(const char* text, uint32_t start) const
{
    uint32_t mask = start;
    utility::CommandParser parser(MASK_POOL, utility::MEMORY_ENGINE, true);
    const bool parsed = ForEachListName(parser, text, [&](const char* name) {
        const int32_t form = GetFormId(name);
        // A name that is no form adds nothing (never a shift by -1).
        if (form < 0 || form >= MAX_FORMS)
        {
            LogWarning("WARNING: Can't find form <%s> in form mask <%s>", name, text);
            return;
        }
        mask |= 1u << uint32_t(form);
    });
    if (!parsed)
        LogWarning("WARNING: Can't parse form mask <%s>", text);
    return mask;
}

// The first pass must name all forms before the second reads any values, since a form's mask lists
// may name forms that stand further down in the script.
bool ZoneManager::LoadForms(const VScriptBlock* block)
{
    m_Forms.Clear();
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsBlock(child, "Form"))
            continue;
        // Every form owns one bit in 32-bit masks, so MAX_FORMS cannot go beyond 32 without wider
        // masks.
        if (m_Forms.Size() >= MAX_FORMS)
        {
            LogWarning("WARNING: Too many forms: <%s> and the ones after it are ignored (at most %d)", BlockName(child),
                       MAX_FORMS);
            break;
        }
        Form& form = m_Forms.PushBack();
        form = Form();
        form.name = BlockName(child);
        // By default the mask holds the form itself and no other: the form at index 3 gets 8.
        form.synchroNotAggrFormMask = 1u << uint32_t(m_Forms.Size() - 1);
    }
    int32_t n = 0;
    for (uint32_t i = 0; i < block->GetNumBlocks() && n < m_Forms.Size(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsBlock(child, "Form"))
            continue;
        const int32_t index = n++;
        Form& form = m_Forms[index];
        form.name = BlockName(child);
        bool on = false;
        if (child->GetBool("DecamouflageAsCivilian", on) && on)
            form.flags |= Form::F_DECAMOUFLAGE_AS_CIVILIAN;
        // The flag is the key's opposite: true clears F_NOT_FOR_PLAYER, false sets it.
        if (child->GetBool("CanUsedByPlayer", on))
            SetFlag(form.flags, Form::F_NOT_FOR_PLAYER, !on);
        for (const FlagKey& flag : FORM_FLAGS)
            if (child->GetBool(flag.key, on))
                SetFlag(form.flags, flag.bit, on);
        child->GetFloat("DecamouflageTimeCoeff", form.decamouflageTimeCoeff);
        child->GetFloat("VisionGrassFactor", form.visionGrassFactor);
        child->GetFloat("VisionLightFactor", form.visionLightFactor);
        child->GetFloat("VisionLightBias", form.visionLightBias);
        child->GetFloat("SeeReactionCoeff", form.seeReactionCoeff);
        child->GetFloat("SeeReactionMaxCoeff", form.seeReactionMaxCoeff);
        child->GetFloat("PlayerVisionPersent", form.playerVisionPersent);
        // The id is packed into a four-character code; a longer text is ignored, not cut, and the
        // default stays.
        if (const char* tip = child->GetString("ToolTipId"); tip != nullptr && std::strlen(tip) <= 4)
            form.toolTipId = int32_t(StringToFourCC(tip));
        if (const char* filter = child->GetString("Actor_DC_Filter"))
            form.actorDcFilter = ParseDcFilter(filter);
        if (const char* filter = child->GetString("Player_DC_Filter"))
            form.playerDcFilter = ParseDcFilter(filter);
        // The form's own bit is the start value, so the list need not name the form itself. The
        // two masks after it start empty.
        if (const char* list = child->GetString("SynchroNotAggrFormMask"))
            form.synchroNotAggrFormMask = ParseFormMask(list, 1u << uint32_t(index));
        if (const char* list = child->GetString("FuckAnimFormMask"))
            form.fuckAnimFormMask = ParseFormMask(list, 0);
        if (const char* list = child->GetString("AttractMask"))
            form.attractMask = ParseFormMask(list, 0);
    }
    return true;
}

// Turns a reaction's uid name into its register number, making the cache at the first request.
// VESK_INVALID means that the cache could not be made.
uint32_t ZoneManager::GetReactionUID(const char* name)
{
    if (m_UIDs == nullptr)
    {
        m_UIDs = StateRegCache::New();
        if (m_UIDs == nullptr)
            return VESK_INVALID;
    }
    return m_UIDs->GetCache().GetReg(name);
}

bool ZoneManager::LoadReactionTypes(const VScriptBlock* block)
{
    m_ReactionTypes.Clear();
    // The built-in names are asked for ahead of any script name so that they hold registers 0 to
    // 5. With other numbers the kinds would no longer match their constants, so the loading stops.
    for (uint32_t i = 0; i < 6; ++i)
    {
        const uint32_t reg = GetReactionUID(REACTION_UIDS[i]);
        VESK_ASSERT_TEXT(reg == i, "reaction uid registers hold 0..5");
        if (reg != i)
            return false;
    }
    {
        // Slot 0 must be this entry, because zeroed cells in m_Reactions and the fallback results
        // of GetReaction and GetReactionAt all refer to it.
        ReactionType& entry = m_ReactionTypes.PushBack();
        entry = ReactionType();
        entry.name = "Default";
    }
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsBlock(child, "ReactionType"))
            continue;
        const char* name = BlockName(child);
        const VScriptKey* uidKey = child->GetKey("ReactionUID");
        // A type without a ReactionUID is passed over silently, and rules that name it are skipped
        // later in LoadReactions. A malformed one fails the whole load.
        if (uidKey == nullptr)
            continue;
        if (!uidKey->CheckArgs("s"))
        {
            LogWarning("WARNING: Bad reaction id for reaction <%s>", name);
            return false;
        }
        const uint32_t uid = GetReactionUID(uidKey->GetString(0));
        // A repeated name reuses its slot and starts from defaults again, so the last block wins.
        // A script type called "Default" redefines slot 0 without moving it.
        int32_t index = GetReactionTypeId(name);
        if (index < 0)
        {
            if (m_ReactionTypes.Size() >= MAX_REACTION_TYPES)
            {
                LogWarning("WARNING: Too many reaction types: <%s> is ignored (at most %d)", name, MAX_REACTION_TYPES);
                continue;
            }
            m_ReactionTypes.PushBack();
            index = m_ReactionTypes.Size() - 1;
        }
        ReactionType& type = m_ReactionTypes[index];
        type = ReactionType();
        type.name = name;
        type.kind = uint8_t(uid);
        int32_t priority = 0;
        child->GetInt("ReactionPriority", priority);
        type.reactionPriority = uint8_t(priority);
        for (const Bit16& flag : REACTION_FLAGS)
        {
            bool on = flag.byDefault;
            child->GetBool(flag.key, on);
            if (on)
                type.flags = uint16_t(type.flags | flag.bit);
        }
        ReadStateKeys(child, type.requiredMask, type.forbiddenMask);
    }
    return true;
}

bool ZoneManager::LoadReactions(const VScriptBlock* block)
{
    // Ties the rules to the zones present now. GetReactionAt answers 0 for zones beyond this count
    // until the rules are read again.
    m_NumReactionTables = m_Zones.Size();
    std::memset(m_Reactions, 0, sizeof(m_Reactions));
    for (uint32_t i = 0; i < block->GetNumBlocks(); ++i)
    {
        const VScriptBlock* child = block->GetBlock(int32_t(i));
        if (!IsBlock(child, "Reaction"))
            continue;
        const char* actorForm = child->GetString("ActorForm");
        const char* playerForm = child->GetString("PlayerForm");
        const char* zoneName = child->GetString("PlayerZone");
        const char* reaction = child->GetString("Reaction");
        // A missing key and an unknown name both end as -1, so one test below covers both.
        const int32_t a = actorForm != nullptr ? GetFormId(actorForm) : -1;
        const int32_t p = playerForm != nullptr ? GetFormId(playerForm) : -1;
        const int32_t z = zoneName != nullptr ? GetZoneId(zoneName) : -1;
        const int32_t r = reaction != nullptr ? GetReactionTypeId(reaction) : -1;
        if (a < 0 || p < 0 || z < 0 || r < 0)
        {
            // A rule that names no form, zone or reaction type is bad data: it is skipped.
            LogWarning("WARNING: Reaction rule skipped: r != VESK_INVALID && dwActorFormIndex != VESK_INVALID && "
                       "dwPlayerZoneIndex != VESK_INVALID && dwPlayerFormIndex != VESK_INVALID (%s, %s, %s, %s)",
                       actorForm != nullptr ? actorForm : "-", playerForm != nullptr ? playerForm : "-",
                       zoneName != nullptr ? zoneName : "-", reaction != nullptr ? reaction : "-");
            continue;
        }
        // The index order is zone, actor form, player form, as in GetReactionAt. A later rule for
        // the same three overwrites the earlier one.
        m_Reactions[z][a][p] = r;
    }
    return true;
}

// The result has a cleared bit for each method named and a set bit for all others: methods 0 and 2
// give ~5, which is 0xFFFFFFFA. Text that is missing or cannot be parsed gives -1, all bits set,
// the same as a list that names no known method.
int32_t ZoneManager::ParseDcFilter(const char* text) const
{
    char pool[DC_FILTER_POOL];
    utility::CommandParser parser(pool, DC_FILTER_POOL);
    const TemplateManager* templates = TemplateManager::Get();
    // Without the camouflage attributes no name can be found: each one is warned about and the
    // filter stays at -1.
    const CamouflageAttributes* camouflage =
        templates != nullptr && templates->HasAttributes(CamouflageAttributes::SetId)
            ? templates->Get<CamouflageAttributes>()
            : nullptr;
    uint32_t bits = 0;
    const bool parsed = text != nullptr && ForEachListName(parser, text, [&](const char* name) {
        const int32_t method = camouflage != nullptr ? camouflage->FindMethod(name) : -1;
        if (method < 0 || method >= 32)
        {
            LogWarning("WARNING: Can't find dcmethod <%s>", name);
            return;
        }
        bits |= 1u << uint32_t(method);
    });
    if (!parsed)
    {
        LogWarning("WARNING: Can't parse dcFilter <%s>", text != nullptr ? text : "");
        return -1;
    }
    return int32_t(~bits);
}

// ---- lookups ------------------------------------------------------------------------------

int32_t ZoneManager::GetZoneId(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "name != NULL");
    // The comparison is case-sensitive and the first match wins, so the second of two zones with
    // one name cannot be reached by name. Forms and reaction types are looked up in the same way.
    for (int32_t i = 0; name != nullptr && i < m_Zones.Size(); ++i)
        if (std::strcmp(m_Zones[i].name.Get(), name) == 0)
            return i;
    return -1;
}

int32_t ZoneManager::GetFormId(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "name != NULL");
    for (int32_t i = 0; name != nullptr && i < m_Forms.Size(); ++i)
        if (std::strcmp(m_Forms[i].name.Get(), name) == 0)
            return i;
    return -1;
}

int32_t ZoneManager::GetReactionTypeId(const char* name) const
{
    VESK_ASSERT_TEXT(name != nullptr, "name != NULL");
    for (int32_t i = 0; name != nullptr && i < m_ReactionTypes.Size(); ++i)
        if (std::strcmp(m_ReactionTypes[i].name.Get(), name) == 0)
            return i;
    return -1;
}

// The text belongs to the zone's record, so the pointer should not be kept across a reload of the
// zones.
const char* ZoneManager::GetZoneName(int32_t index) const
{
    const Zone* zone = GetZone(index);
    return zone != nullptr ? zone->name.Get() : nullptr;
}

const char* ZoneManager::GetFormName(int32_t index) const
{
    const Form* form = GetForm(index);
    return form != nullptr ? form->name.Get() : nullptr;
}

// Gives null for -1 as well, so the result of a failed name lookup can be passed in unchecked;
// GetForm and GetReactionType work alike.
const ZoneManager::Zone* ZoneManager::GetZone(int32_t index) const
{
    return index >= 0 && index < m_Zones.Size() ? &m_Zones[index] : nullptr;
}

const ZoneManager::Form* ZoneManager::GetForm(int32_t index) const
{
    return index >= 0 && index < m_Forms.Size() ? &m_Forms[index] : nullptr;
}

const ZoneManager::ReactionType* ZoneManager::GetReactionType(int32_t index) const
{
    return index >= 0 && index < m_ReactionTypes.Size() ? &m_ReactionTypes[index] : nullptr;
}

void ZoneManager::EnableZone(int32_t index, bool enable)
{
    // An index outside the table names no zone: nothing changes.
    if (index < 0 || index >= m_Zones.Size())
        return;
    Zone& zone = m_Zones[index];
    // The switch is part of the zone's flags, so it goes into the save and comes back with Load.
    zone.flags = enable ? zone.flags & ~Zone::F_DISABLED : zone.flags | Zone::F_DISABLED;
}

void ZoneManager::EnableZone(const char* name, bool enable)
{
    const int32_t index = name != nullptr ? GetZoneId(name) : -1;
    if (index >= 0)
        EnableZone(index, enable);
}

bool ZoneManager::IsZoneEnabled(int32_t index) const
{
    const Zone* zone = GetZone(index);
    return zone != nullptr && zone->IsEnabled();
}

bool ZoneManager::IsZoneEnabled(const char* name) const
{
    const int32_t index = name != nullptr ? GetZoneId(name) : -1;
    return index >= 0 && IsZoneEnabled(index);
}

// An index outside the tables gives 0, the same answer as a combination without a rule, so callers
// cannot tell the two apart.
int32_t ZoneManager::GetReactionAt(int32_t zone, int32_t actorForm, int32_t playerForm) const
{
    // Both zone limits are needed: the first is the count when the rules were read, the second the
    // count now.
    if (zone < 0 || zone >= m_NumReactionTables || zone >= m_Zones.Size() || actorForm < 0 ||
        actorForm >= m_Forms.Size() || playerForm < 0 || playerForm >= m_Forms.Size())
        return 0;
    return m_Reactions[zone][actorForm][playerForm];
}

bool ZoneManager::HasActiveReaction(int32_t zone, const int32_t* actorForm, const int32_t* playerForm) const
{
    // A null form means that the caller does not filter by forms, and every zone counts as active.
    // This comes before the range check, so the caller must check the zone itself.
    if (actorForm == nullptr || playerForm == nullptr)
        return true;
    if (zone < 0 || zone >= m_Zones.Size() || *actorForm < 0 || *actorForm >= m_Forms.Size() || *playerForm < 0 ||
        *playerForm >= m_Forms.Size())
        return false;
    const ReactionType* type = GetReactionType(GetReactionAt(zone, *actorForm, *playerForm));
    // The kind is tested and not the index, because several script types may share one kind.
    return type != nullptr && type->kind != REACTION_DEFAULT && type->kind != REACTION_IGNORE;
}

// Returns the index of the zone that applies, or -1. A single zone is judged by its own switch and
// state alone, without a look at its rule; several zones are ranked by the rules they hold for the
// two forms.
int32_t ZoneManager::FindZoneReaction(const IZoneVisitor& visitor, int32_t actorForm, int32_t playerForm,
                                      uint32_t state) const
{
    if (visitor.IsInNoZone())
        return -1;
    if (visitor.IsInSingleZone())
    {
        const int32_t z = visitor.GetSingleZone();
        const Zone* zone = GetZone(z);
        return zone != nullptr && zone->IsEnabled() && zone->Matches(state) ? z : -1;
    }
    if (visitor.GetNumZones() == 0)
        return -1;
    // Without both forms there is no rule to rank by, so the first zone in the list is returned as
    // it is. GetReaction returns 0 before it gets here; this serves direct callers.
    if (actorForm == -1 || playerForm == -1)
        return visitor.GetZone(0);
    // Forms outside the table have no rules: no zone applies.
    if (actorForm < 0 || actorForm >= m_Forms.Size() || playerForm < 0 || playerForm >= m_Forms.Size())
        return -1;
    int32_t best = -1;
    uint32_t bestZonePriority = 255;
    uint32_t bestReactionPriority = 0;
    // Lies below every coefficient from 0 up, so a first zone whose reaction priority is 0 can
    // still be taken through the tie branch.
    float bestCoeff = -1.0f;
    for (uint32_t i = 0; i < visitor.GetNumZones(); ++i)
    {
        const int32_t z = visitor.GetZone(i);
        const Zone* zone = GetZone(z);
        if (zone == nullptr || !zone->IsEnabled() || !zone->Matches(state))
            continue;
        const ReactionType* type = GetReactionType(GetReactionAt(z, actorForm, playerForm));
        // Zone and reaction type carry separate state masks, and the state has to satisfy both.
        if (type == nullptr || !type->Matches(state))
            continue;
        // Between zones of equal priority the reaction priority decides and the coefficient breaks
        // ties: 3 with 0.5 beats 2 with 1.0, and 3 with 0.8 beats 3 with 0.5. When all are equal,
        // the earlier zone stays.
        const bool take = zone->priority > bestZonePriority || type->reactionPriority > bestReactionPriority ||
                          (type->reactionPriority == bestReactionPriority && zone->decamouflageTimeCoeff > bestCoeff);
        if (!take)
            continue;
        best = z;
        bestZonePriority = zone->priority;
        bestReactionPriority = type->reactionPriority;
        bestCoeff = zone->decamouflageTimeCoeff;
    }
    return best;
}

// Finds the zone that applies and then reads its rule. The result is an index into the reaction
// types, 0 when a form is unknown or no zone applies.
int32_t ZoneManager::GetReaction(const IZoneVisitor& visitor, int32_t actorForm, int32_t playerForm,
                                 uint32_t state) const
{
    if (actorForm == -1 || playerForm == -1)
        return 0;
    const int32_t z = FindZoneReaction(visitor, actorForm, playerForm, state);
    return z == -1 ? 0 : GetReactionAt(z, actorForm, playerForm);
}

// 1.0 is the neutral answer, given when no enabled zone with an active reaction is found. Null
// forms let each zone pass the reaction test.
float ZoneManager::GetDecamouflageTimeCoeff(const IZoneVisitor& visitor, const int32_t* actorForm,
                                            const int32_t* playerForm) const
{
    if (visitor.IsInSingleZone())
    {
        const int32_t z = visitor.GetSingleZone();
        const Zone* zone = GetZone(z);
        return zone != nullptr && zone->IsEnabled() && HasActiveReaction(z, actorForm, playerForm)
                   ? zone->decamouflageTimeCoeff
                   : 1.0f;
    }
    // Two passes: the first finds the highest priority, the second the largest coefficient at that
    // level. For enabled zones with active reactions, priorities 1, 2, 2 and coefficients 3.0,
    // 0.5, 0.8 give 0.8; the 3.0 is out because its zone ranks lower.
    uint32_t top = 0;
    for (uint32_t i = 0; i < visitor.GetNumZones(); ++i)
    {
        const int32_t z = visitor.GetZone(i);
        const Zone* zone = GetZone(z);
        if (zone != nullptr && HasActiveReaction(z, actorForm, playerForm) && zone->priority > top)
            top = zone->priority;
    }
    // A negative value marks "none found", since 0 is a valid coefficient and must not turn into
    // 1.0 at the end.
    float result = -1.0f;
    for (uint32_t i = 0; i < visitor.GetNumZones(); ++i)
    {
        const int32_t z = visitor.GetZone(i);
        const Zone* zone = GetZone(z);
        if (zone != nullptr && zone->IsEnabled() && HasActiveReaction(z, actorForm, playerForm) &&
            zone->priority >= top && zone->decamouflageTimeCoeff > result)
            result = zone->decamouflageTimeCoeff;
    }
    return result >= 0.0f ? result : 1.0f;
}

// The mask is the player form's and the bit is the actor's, so swapping the arguments asks a
// different question.
bool ZoneManager::IsAttractForm(int32_t actorForm, int32_t playerForm) const
{
    const Form* player = GetForm(playerForm);
    // The range check has to precede the shift, as a negative or too large index would make it
    // undefined.
    return player != nullptr && actorForm >= 0 && actorForm < MAX_FORMS &&
           (player->attractMask & (1u << uint32_t(actorForm))) != 0;
}

// The relation is one-way: the mask of the first form is read, and the second form's list may say
// otherwise.
bool ZoneManager::IsSynchroNotAggrForm(int32_t form, int32_t other) const
{
    const Form* record = GetForm(form);
    return record != nullptr && other >= 0 && other < MAX_FORMS &&
           (record->synchroNotAggrFormMask & (1u << uint32_t(other))) != 0;
}

bool ZoneManager::ReactionGuardsTerritory(uint32_t reaction) const
{
    // The comparison is unsigned, so a -1 that arrives as uint32_t is a huge number and counts as
    // out of range.
    const ReactionType* type = reaction < uint32_t(GetNumReactionTypes()) ? GetReactionType(int32_t(reaction)) : nullptr;
    return type != nullptr && (type->flags & ReactionType::F_GUARD_TERRITORY) != 0;
}

// An unknown reaction gives empty text, not null, so the result can go straight into a log line.
const char* ZoneManager::ReactionTypeName(uint32_t reaction) const
{
    const ReactionType* type = reaction < uint32_t(GetNumReactionTypes()) ? GetReactionType(int32_t(reaction)) : nullptr;
    return type != nullptr ? type->name.Get() : "";
}

// Uses the same mask as IsSynchroNotAggrForm, so a change to the script's SynchroNotAggrFormMask
// changes this answer too.
bool ZoneManager::FormHearsPeacefulNews(int32_t giverForm, int32_t olderForm) const
{
    return IsSynchroNotAggrForm(giverForm, olderForm);
}

// As in IsSynchroNotAggrForm, the first form owns the mask and the second supplies the bit.
bool ZoneManager::IsFuckAnimForm(int32_t form, int32_t other) const
{
    const Form* record = GetForm(form);
    return record != nullptr && other >= 0 && other < MAX_FORMS &&
           (record->fuckAnimFormMask & (1u << uint32_t(other))) != 0;
}

// ---- save ---------------------------------------------------------------------------------

bool ZoneManager::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, SAVE_VERSION, SAVE_MASK))
        return false;
    // The fields carry no names in the stream; Load has to read them in just this order and with
    // the same widths.
    pass.Save(int32_t(m_Zones.Size()));
    for (int32_t i = 0; i < m_Zones.Size(); ++i)
    {
        const Zone& z = m_Zones[i];
        SaveName(pass, z.name);
        pass.Save(z.flags);
        pass.Save(z.decamouflageTimeCoeff);
        pass.Save(z.priority);
        pass.Save(z.stopMoveLimit);
        // The priority stands in the stream twice and Load reads it twice; dropping one of them
        // would shift all the fields after it.
        pass.Save(z.priority);
        pass.Save(z.requiredMask);
        pass.Save(z.forbiddenMask);
        pass.Save(z.criticRadius);
        pass.Save(z.maxReactionTime);
        pass.Save(z.minReactionTime);
        pass.Save(z.potentialRadius);
    }
    pass.Save(int32_t(m_Forms.Size()));
    for (int32_t i = 0; i < m_Forms.Size(); ++i)
    {
        const Form& f = m_Forms[i];
        SaveName(pass, f.name);
        pass.Save(f.flags);
        pass.Save(f.decamouflageTimeCoeff);
        pass.Save(f.visionLightFactor);
        pass.Save(f.visionLightBias);
        pass.Save(f.visionGrassFactor);
        pass.Save(f.seeReactionCoeff);
        pass.Save(f.seeReactionMaxCoeff);
        pass.Save(f.playerVisionPersent);
        // The tooltip id and the two filters are signed in the record and written as unsigned;
        // Load casts them back.
        pass.Save(uint32_t(f.toolTipId));
        pass.Save(uint32_t(f.actorDcFilter));
        pass.Save(uint32_t(f.playerDcFilter));
        pass.Save(f.synchroNotAggrFormMask);
        pass.Save(f.fuckAnimFormMask);
        pass.Save(f.attractMask);
    }
    pass.CheckPoint('f');
    return !pass.HasError();
}

// Entries are matched to the configured tables by name, not by position, so the script's order
// decides the indexes and the rules in m_Reactions stay valid.
bool ZoneManager::Load(ILoad* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, SAVE_VERSION, SAVE_MASK))
        return false;
    int32_t count = 0;
    pass.Load(count);
    // A save never holds more zones than the table.
    if (!pass.HasError() && (count < 0 || count > MAX_ZONES))
        pass.SetError("Loaded object is incorrect");
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        BufString<32, 0> name;
        // The values go into a local record first, so a stream that fails midway leaves no
        // half-read zone in the table.
        Zone z;
        pass.Load(name);
        pass.Load(z.flags);
        pass.Load(z.decamouflageTimeCoeff);
        pass.Load(z.priority);
        pass.Load(z.stopMoveLimit);
        pass.Load(z.priority);
        pass.Load(z.requiredMask);
        pass.Load(z.forbiddenMask);
        pass.Load(z.criticRadius);
        pass.Load(z.maxReactionTime);
        pass.Load(z.minReactionTime);
        pass.Load(z.potentialRadius);
        if (pass.HasError())
            break;
        // Looked up only after all fields are read: an unknown zone can then be skipped with the
        // stream already at the next one.
        const int32_t index = GetZoneId(name.Get());
        if (index < 0)
        {
            LogPrintf("Error: Can't find zone: %s", name.Get());
            continue;
        }
        // The configured DC filter stays: the save does not hold it.
        z.name = m_Zones[index].name;
        z.dcFilter = m_Zones[index].dcFilter;
        // The whole record is replaced, so a new Zone field must either be saved or be carried
        // over like the name and the filter, else loading resets it to its default.
        m_Zones[index] = z;
    }
    count = 0;
    pass.Load(count);
    // The same bound as for zones: a count above the table's size cannot come from a valid save.
    if (!pass.HasError() && (count < 0 || count > MAX_FORMS))
        pass.SetError("Loaded object is incorrect");
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        BufString<32, 0> name;
        Form f;
        // Save writes these three as uint32_t, so they are read that way and cast afterwards,
        // which brings a stored -1 back.
        uint32_t tip = 0;
        uint32_t actorFilter = 0;
        uint32_t playerFilter = 0;
        pass.Load(name);
        pass.Load(f.flags);
        pass.Load(f.decamouflageTimeCoeff);
        pass.Load(f.visionLightFactor);
        pass.Load(f.visionLightBias);
        pass.Load(f.visionGrassFactor);
        pass.Load(f.seeReactionCoeff);
        pass.Load(f.seeReactionMaxCoeff);
        pass.Load(f.playerVisionPersent);
        pass.Load(tip);
        pass.Load(actorFilter);
        pass.Load(playerFilter);
        pass.Load(f.synchroNotAggrFormMask);
        pass.Load(f.fuckAnimFormMask);
        pass.Load(f.attractMask);
        if (pass.HasError())
            break;
        const int32_t index = GetFormId(name.Get());
        if (index < 0)
        {
            LogPrintf("Error: Can't find form: %s", name.Get());
            continue;
        }
        // Only the name is kept from the configured form. Both of its DC filters come from the
        // save, unlike the filter of a zone.
        f.name = m_Forms[index].name;
        f.toolTipId = int32_t(tip);
        f.actorDcFilter = int32_t(actorFilter);
        f.playerDcFilter = int32_t(playerFilter);
        m_Forms[index] = f;
    }
    pass.CheckPoint('f');
    // A false result does not undo the zones and forms that were already replaced.
    return !pass.HasError();
}

// Writes the tag, a mark of 0 or 1 and, after a 1, the name. A null name is a legal "none" and
// gives just tag and mark.
bool SaveNamedIndex(ISave* stream, uint32_t tag, const char* name)
{
    if (!stream->WriteDword(tag) || !stream->WriteChar(name != nullptr ? 1 : 0))
        return false;
    if (name == nullptr)
        return true;
    // The adapter wants a place for its error text; the text is dropped here and the caller sees
    // only the result.
    char error[utility::SERIALIZER_ERROR_TEXT_SIZE];
    return utility::SerializeAdapterObject<BufString<32, 0>>::Write(stream, error, BufString<32, 0>(name), nullptr, 0);
}

// Reads what SaveNamedIndex wrote. True with present false means a stored "none", and the name is
// then left untouched.
bool LoadNamedIndex(ILoad* stream, uint32_t tag, bool& present, BufString<32, 0>& name)
{
    present = false;
    uint32_t stored = 0;
    uint8_t mark = 0;
    // The checks run in stream order and stop at the first failure; a wrong tag or a mark above 1
    // means that the stream does not hold the expected item.
    if (!stream->ReadDword(stored) || stored != tag || !stream->ReadChar(mark) || mark > 1)
        return false;
    // Set before the name is read, so present can be true although the reading fails; callers have
    // to test the result first.
    present = mark == 1;
    if (!present)
        return true;
    char error[utility::SERIALIZER_ERROR_TEXT_SIZE];
    return utility::SerializeAdapterObject<BufString<32, 0>>::Read(stream, error, name, nullptr, 0);
}

} // namespace Vesk::kavrel::ai
