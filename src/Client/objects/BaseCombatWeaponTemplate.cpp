/*
 * Fills a weapon template from its script block and hands out the muzzle effects and scope texture
 * that weapons of one kind share. Load passes the larger child blocks to LoadProperties,
 * LoadSounds and LoadEffects; a missing block or key leaves a default. LoadProperties settles the
 * class first, because the presets and fallbacks after it depend on it. Loading keeps muzzle
 * effects as codes, which ResolveEffects later turns into pointers, while the scope texture is
 * created on demand and counted by LoadScopeTexture and ReleaseScopeTexture.
 */
#include "Client/objects/BaseCombatWeaponTemplate.h"

#include <cstdio>

#include "Client/app/SoundManager.h"
#include "Core/GlobalObject.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

namespace Vesk::kavrel
{

namespace
{

GlobalObjectWrapper<WeaponTemplateManager, kTemplateManagerPriority>
    g_WeaponTemplateMgr(GlobalObjectCategory{"Client"}, BASEWEAPON_CLASS_ID, "Weapon");

struct NamedValue
{
    const char* name;
    uint32_t value;
};

// Searched in this order.
constexpr NamedValue kWeaponClasses[] = {
    {"Pistol", BaseCombatWeaponTemplate::CLASS_PISTOL},
    {"Rifle", BaseCombatWeaponTemplate::CLASS_RIFLE},
    {"MachineGun", BaseCombatWeaponTemplate::CLASS_MACHINEGUN},
    {"SniperRifle", BaseCombatWeaponTemplate::CLASS_SNIPERRIFLE},
    {"Knife", BaseCombatWeaponTemplate::CLASS_KNIFE},
    {"Grenade", BaseCombatWeaponTemplate::CLASS_GRENADE},
    {"Mine", BaseCombatWeaponTemplate::CLASS_MINE},
    {"Explosive", BaseCombatWeaponTemplate::CLASS_EXPLOSIVE},
    {"SmokeGrenade", BaseCombatWeaponTemplate::CLASS_SMOKEGRENADE},
    {"FiberWire", BaseCombatWeaponTemplate::CLASS_FIBERWIRE},
    {"Chloroform", BaseCombatWeaponTemplate::CLASS_CHLOROFORM},
    {"Bat", BaseCombatWeaponTemplate::CLASS_BAT},
    {"Attractor", BaseCombatWeaponTemplate::CLASS_ATTRACTOR},
};

constexpr NamedValue kNations[] = {
    {"Soviet", 0x10000}, {"German", 0x20000},  {"British", 0x30000},
    {"American", 0x40000}, {"Neutral", 0x50000}, {"Friend", 0x60000},
};

// The position of a key is its index in m_Sounds, so the order must follow the SND_ values. The
// array bound refuses an extra name, but a missing one would become a null key.
constexpr const char* kSoundKeys[BaseCombatWeaponTemplate::SND_NUM_EFFECTS] = {
    "fire", "reload", "raise", "hide", "noammo", "rama", "loadbullet",
};

struct FlagKey
{
    const char* key;
    uint32_t flag;
};

constexpr FlagKey kFlagKeys[] = {
    {"CanThrow", BaseCombatWeaponTemplate::WF_CAN_THROW},
    {"Thrower", BaseCombatWeaponTemplate::WF_THROWER},
    {"NoSelect", BaseCombatWeaponTemplate::WF_NO_SELECT},
    {"HasCount", BaseCombatWeaponTemplate::WF_HAS_COUNT},
    {"HasBulletAnim", BaseCombatWeaponTemplate::WF_HAS_BULLET_ANIM},
    {"NoDrop", BaseCombatWeaponTemplate::WF_NO_DROP},
};

constexpr uint32_t kWeaponSoundPreset = 2;

// Linear search in which faststricmp returns true on a match, unlike the C library's comparison.
// Null and unknown names both give 0, so an entry with value 0 could not be told from a miss.
uint32_t FindNamed(const NamedValue* table, size_t count, const char* name)
{
    if (name == nullptr)
        return 0;
    for (size_t i = 0; i < count; ++i)
        if (faststricmp(table[i].name, name))
            return table[i].value;
    return 0;
}

// A typed string packed as a code, first character in the high byte.
bool ReadTypedCode(const VScriptBlock* block, const char* key, uint32_t& out, bool blanks)
{
    // A missing key leaves out untouched, so the member passed in keeps its default. The choice of
    // packing belongs to the key: "WeaponId" is read without blanks, "MagazineID" with them.
    const char* text = block->GetString(key);
    if (text == nullptr)
        return false;
    out = blanks ? StringToFourCC(text) : StringToFourCCZero(text);
    return true;
}

// The first value of a key found by name, which must be a string (a token too when tokens is
// set); a key of another first value is reported and gives null.
const char* NamedString(const BaseCombatWeaponTemplate& t, const VScriptBlock* block, const char* key, bool tokens)
{
    const VScriptKey* k = block->GetKey(key);
    if (k == nullptr)
        return nullptr;
    // A key without values counts as an integer, so it is reported below and GetValues()[0] is not
    // touched.
    const uint32_t type = k->GetNumValues() > 0 ? k->GetValues()[0]->Type : VScriptKey::T_INT;
    if (type == VScriptKey::T_STRING || (tokens && type == VScriptKey::T_TOKEN))
        return k->GetText(0);
    LogWarning("WARNING: BaseCombatWeaponTemplate <%s>, key <%s> does not start with a string; it is ignored",
               t.GetName(), key);
    return nullptr;
}

// Larger script values wrap to one byte: 300 becomes 44, and -1 becomes 255, the default of
// m_DropAnimFrame.
uint8_t LowByte(int32_t value)
{
    return uint8_t(uint32_t(value) & 0xFF);
}

} // namespace

WeaponTemplateManager* GetWeaponTemplateManager()
{
    return g_WeaponTemplateMgr.Get();
}

// Sets the first member of each shared pair, and the partner reads the same value: without either
// key, m_ExplosionRadius is the 0.2 of m_FireRate and m_SniperFov the 5.0 of m_ExpObjRadius.
BaseCombatWeaponTemplate::BaseCombatWeaponTemplate()
    : m_DropableMag(false), m_FireBackDec(1.0f), m_FireRate(0.2f), m_FireIdle(0.5f), m_ExpObjRadius(5.0f)
{
    for (int32_t& s : m_Sounds)
        s = -1;
}

BaseCombatWeaponTemplate::~BaseCombatWeaponTemplate()
{
    // Weapons give their scope references back; what is left is the template's own.
    if (m_ScopeTexture != nullptr)
        m_ScopeTexture->Release();
}

int32_t BaseCombatWeaponTemplate::FindWeaponClass(const char* name)
{
    return int32_t(FindNamed(kWeaponClasses, std::size(kWeaponClasses), name));
}

uint32_t BaseCombatWeaponTemplate::FindNation(const char* name)
{
    return FindNamed(kNations, std::size(kNations), name);
}

bool BaseCombatWeaponTemplate::IsFirearm() const
{
    return m_Class == CLASS_PISTOL || m_Class == CLASS_RIFLE || m_Class == CLASS_MACHINEGUN ||
           m_Class == CLASS_SNIPERRIFLE;
}

// Each child block fills members of its own, so the order of the blocks does not matter; the order
// of keys inside "Properties" does. A null block leaves the template as constructed.
void BaseCombatWeaponTemplate::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    if (const VScriptBlock* b = block->GetChildBlock("Properties"))
        LoadProperties(b);
    if (const VScriptBlock* b = block->GetChildBlock("Visual"))
    {
        b->GetBufString("Model", m_Model);
        b->GetBufString("ModelDetailed", m_ModelDetailed);
    }
    if (const VScriptBlock* b = block->GetChildBlock("Sounds"))
        LoadSounds(b);
    if (const VScriptBlock* b = block->GetChildBlock("Physics"))
        m_PhysicsParams.Load(b);
    if (const VScriptBlock* b = block->GetChildBlock("Effects"))
        LoadEffects(b);
    if (const VScriptBlock* b = block->GetChildBlock("Hud"))
    {
        ReadTypedCode(b, "iconId", m_HudIconId, false);
        ReadString(b, "name", m_HudName);
    }
    if (const VScriptBlock* b = block->GetChildBlock("AI"))
    {
        ReadFloat(b, "TirednessFactor", m_TirednessFactor);
        ReadFloat(b, "TirednessValue", m_TirednessValue);
        ReadFloat(b, "FirePauseInterval", m_FirePauseInterval);
        ReadFloat(b, "FirePauseTime", m_FirePauseTime);
        ReadFloat(b, "MaxShootDistance", m_MaxShootDistance);
        ReadFloat(b, "AimCoeff", m_AimCoeff);
        ReadFloat(b, "AimYOffset", m_AimYOffset);
    }
}

void BaseCombatWeaponTemplate::LoadProperties(const VScriptBlock* b)
{
    // The class may be a string or a token. If it is missing or unknown, a fresh template goes on
    // loading as CLASS_NONE with the default branches below.
    if (const char* name = NamedString(*this, b, "class", true))
    {
        m_Class = FindWeaponClass(name);
        if (m_Class == CLASS_NONE)
            LogWarning("WARNING: BaseCombatWeaponTemplate <%s>, unknown class <%s>", GetName(), name);
    }
    else
        LogWarning("WARNING: BaseCombatWeaponTemplate <%s>, class not specified", GetName());

    // Class presets.
    const int32_t c = m_Class;
    // Stands before the keys are read, so CanReload, CanShoot and BulletDropSound can still
    // override the preset. The range test relies on the numeric order of the classes: one added
    // between CLASS_GRENADE and CLASS_BAT gets these presets too.
    if (c == CLASS_KNIFE || c == CLASS_FIBERWIRE || (c >= CLASS_GRENADE && c <= CLASS_BAT))
    {
        m_CanReload = false;
        m_CanShoot = false;
        m_BulletDropSound = false;
    }

    b->GetBool("Automatic", m_Automatic);
    b->GetFloat("FireBack", m_FireBack);
    b->GetFloat("FireBackRandom", m_FireBackRandom);
    // From here the reading order decides shared storage: FuseTime overwrites FireBackDec,
    // ExplosionRadius overwrites FireRate, ExplosionDamage overwrites FireIdle and SniperFov
    // overwrites ExpObjRadius when the later key is present. Moving a read past its partner
    // changes which key wins.
    b->GetFloat("FireBackDec", m_FireBackDec);
    b->GetFloat("HealthDamage", m_HealthDamage);
    ReadTypedCode(b, "WeaponId", m_WeaponId, false);
    if (!b->GetInt("LoudnessRadius", m_LoudnessRadius))
        switch (c)
        {
        case CLASS_PISTOL: m_LoudnessRadius = 400; break;
        case CLASS_RIFLE: m_LoudnessRadius = 450; break;
        case CLASS_MACHINEGUN: m_LoudnessRadius = 500; break;
        case CLASS_SNIPERRIFLE: m_LoudnessRadius = 700; break;
        case CLASS_GRENADE:
        case CLASS_MINE: m_LoudnessRadius = 600; break;
        case CLASS_EXPLOSIVE: m_LoudnessRadius = 800; break;
        default: m_LoudnessRadius = 450; break;
        }
    b->GetFloat("Weight", m_Weight);
    if (!b->GetFloat("MaxFireDistance", m_MaxFireDistance))
        switch (c)
        {
        case CLASS_PISTOL: m_MaxFireDistance = 300.0f; break;
        case CLASS_RIFLE: m_MaxFireDistance = 1000.0f; break;
        case CLASS_MACHINEGUN: m_MaxFireDistance = 600.0f; break;
        case CLASS_KNIFE: m_MaxFireDistance = 120.0f; break;
        case CLASS_SNIPERRIFLE: m_MaxFireDistance = 4000.0f; break;
        default: m_MaxFireDistance = 200.0f; break;
        }
    if (!b->GetFloat("EffectiveFireDist", m_EffectiveFireDist))
        switch (c)
        {
        case CLASS_PISTOL: m_EffectiveFireDist = 250.0f; break;
        case CLASS_RIFLE: m_EffectiveFireDist = 450.0f; break;
        case CLASS_MACHINEGUN: m_EffectiveFireDist = 300.0f; break;
        case CLASS_SNIPERRIFLE: m_EffectiveFireDist = 4000.0f; break;
        default: m_EffectiveFireDist = 1000.0f; break;
        }
    // Keeps the effective distance below the maximum. By the fallbacks a pistol stays at 250 of
    // 300, a sniper rifle goes from 4000 to 3999, and a knife, whose effective fallback is 1000,
    // drops to 119.
    if (m_EffectiveFireDist >= m_MaxFireDistance)
        m_EffectiveFireDist = m_MaxFireDistance - 1.0f;

    // Classes in this range keep m_BulletType null, so readers must expect that. The others get a
    // lookup even without the key, through FindBulletType(nullptr).
    const bool noBullets = c >= CLASS_GRENADE && c <= CLASS_SMOKEGRENADE;
    if (!noBullets)
    {
        BufString<32, 0> bullet;
        m_BulletType = ReadString(b, "BulletType", bullet) ? FindBulletType(bullet.Get()) : FindBulletType(nullptr);
    }

    int32_t value = 0;
    struct FrameKey
    {
        const char* key;
        uint8_t* member;
    };
    const FrameKey frames[] = {
        {"AnimFireLen", &m_AnimFireLen},
        {"AnimFireEmpty", &m_AnimFireEmpty},
        {"AnimFireFps", &m_AnimFireFps},
        {"AnimReloadStart", &m_AnimReloadStart},
        {"AnimReloadEnd", &m_AnimReloadEnd},
        {"AnimReloadFps", &m_AnimReloadFps},
        {"AnimOneBulletStart", &m_AnimOneBulletStart},
        {"AnimOneBulletEnd", &m_AnimOneBulletEnd},
        {"AnimOneBulletFps", &m_AnimOneBulletFps},
        {"DropAnimFrame", &m_DropAnimFrame},
    };
    for (const FrameKey& f : frames)
        if (b->GetInt(f.key, value))
            *f.member = LowByte(value);
    b->GetFloat("PlayerDistCheck", m_PlayerDistCheck);
    ReadInt(b, "ClipSize", m_ClipSize);
    ReadFloat(b, "FireRate", m_FireRate);
    ReadFloat(b, "FireIdle", m_FireIdle);
    ReadBool(b, "CanReload", m_CanReload);
    ReadBool(b, "CanShoot", m_CanShoot);
    ReadBool(b, "BulletDropSound", m_BulletDropSound);
    b->GetFloat("ExplosionRadius", m_ExplosionRadius);
    b->GetFloat("ExplosionDamage", m_ExplosionDamage);
    b->GetFloat("FuseTime", m_FuseTime);
    b->GetFloat("ExpObjRadius", m_ExpObjRadius);
    // Both names share one bool, so just one of the two keys is read for a template. Grenades and
    // smoke grenades start from true, and a script must give AngularVel as false to clear it.
    if (c == CLASS_GRENADE || c == CLASS_SMOKEGRENADE)
    {
        m_AngularVel = true;
        b->GetBool("AngularVel", m_AngularVel);
    }
    else
        b->GetBool("DropableMag", m_DropableMag);
    if (const char* text = b->GetString("CustomReload"))
        SafeStrCopy(m_CustomReload, text, kCustomAnimSize);
    if (const char* text = b->GetString("CustomPickup"))
        SafeStrCopy(m_CustomPickup, text, kCustomAnimSize);
    b->GetInt("DamageForce", m_DamageForce);

    // Without the key a pistol or rifle gets 0.01 for both start and maximum, a machine gun starts
    // at 0.02 and other classes at 0. MaxInaccuracy and AccuracyDivisor are read after these
    // presets and override them.
    if (!ReadFloat(b, "StartAccuracy", m_StartAccuracy))
    {
        if (c == CLASS_PISTOL || c == CLASS_RIFLE)
        {
            m_StartAccuracy = 0.01f;
            m_MaxInaccuracy = 0.01f;
        }
        else
            m_StartAccuracy = c == CLASS_MACHINEGUN ? 0.02f : 0.0f;
    }
    // Put into BaseCombatWeapon::AutomaticSpread with the start of 0.02, this divisor gives a
    // burst of 5 a spread of 125 / 10000 + 0.02 = 0.0325.
    if (c == CLASS_MACHINEGUN)
    {
        m_MaxInaccuracy = 0.1f;
        m_AccuracyDivisor = 10000.0f;
    }
    ReadFloat(b, "MaxInaccuracy", m_MaxInaccuracy);
    ReadFloat(b, "AccuracyDivisor", m_AccuracyDivisor);
    ReadFloat(b, "ViewDistance", m_ViewDistance);
    ReadFloat(b, "PenetrationPower", m_PenetrationPower);
    ReadInt(b, "PenetrationCount", m_PenetrationCount);
    ReadTypedCode(b, "MagazineID", m_MagazineID, true);
    ReadTypedCode(b, "SniperScoopId", m_SniperScoopId, true);
    b->GetBufString("MagazineName", m_MagazineName);
    // Keeps the low 16 bits as a signed number: 65535 is stored as -1, which is also the default
    // for a missing key.
    if (b->GetInt("MaxCarryBullets", value))
        m_MaxCarryBullets = int16_t(uint16_t(uint32_t(value) & 0xFFFF));
    ReadFloat(b, "SniperFov", m_SniperFov);
    b->GetBool("OneBulletReload", m_OneBulletReload);

    // Both values must be typed as floats; a pair written as integers is reported and the offset
    // stays as it was. Values after the second are ignored.
    if (const VScriptKey* k = b->GetKey("ShootOfs"))
    {
        if (k->GetNumValues() >= 2 && k->GetValues()[0]->Type == VScriptKey::T_FLOAT &&
            k->GetValues()[1]->Type == VScriptKey::T_FLOAT)
        {
            m_ShootOfs[0] = k->GetFloat(0);
            m_ShootOfs[1] = k->GetFloat(1);
        }
        else
            LogWarning("WARNING: BaseCombatWeaponTemplate <%s>, key <ShootOfs> does not start with two floats; "
                       "it is ignored",
                       GetName());
    }
    // A missing key counts as "Soviet", whereas a name not in kNations gives 0.
    if (const char* nation = b->GetString("Nation"))
        m_Nation = FindNation(nation);
    else
        m_Nation = FindNation("Soviet");
    m_ExplodeGlass = false;
    b->GetBool("ExplodeGlass", m_ExplodeGlass);
    // A key can set its bit but not clear it: false has the same effect as a missing key.
    for (const FlagKey& f : kFlagKeys)
    {
        bool on = false;
        if (b->GetBool(f.key, on) && on)
            m_Flags |= f.flag;
    }
}

void BaseCombatWeaponTemplate::LoadSounds(const VScriptBlock* b)
{
    // Without a sound manager the collision tag is not read either, and the sounds keep the
    // constructor's -1.
    if (g_sgSoundMgr == nullptr)
        return;
    for (uint32_t i = 0; i < SND_NUM_EFFECTS; ++i)
        if (const char* name = NamedString(*this, b, kSoundKeys[i], false))
        {
            const SoundEffectId id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), kWeaponSoundPreset);
            // The manager's own mark for an unknown effect becomes -1, so m_Sounds has a single
            // value for no sound.
            m_Sounds[i] = id == SOUND_EFFECT_NONE ? -1 : int32_t(id);
        }
    b->GetBufString("collidetag", m_CollideTag);
}

void BaseCombatWeaponTemplate::LoadEffects(const VScriptBlock* b)
{
    BufString<32, 0> text;
    // 0xFFFFFFFF stands for no effect. The player's code is read second because it falls back to
    // m_Muzzle.
    m_Muzzle = ReadString(b, "Muzzle", text) ? StringToFourCC(text.Get()) : 0xFFFFFFFFu;
    m_MuzzlePlayer = ReadString(b, "MuzzlePlayer", text) ? StringToFourCC(text.Get()) : m_Muzzle;
    b->GetBool("Tracer", m_Tracer);
    ReadVector3(b, "TracerOffset", m_TracerOffset);
    b->GetInt("TracerFreq", m_TracerFreq);
}

void BaseCombatWeaponTemplate::ResolveEffects()
{
    // The flag is set whatever the lookups found, so resources are not acquired again on later
    // calls. The effects manager must exist before the first call: without it both pointers stay
    // null and the template still counts as resolved.
    if (m_EffectsResolved)
        return;
    auto resolve = [](uint32_t id) -> EffectInterface*
    {
        if (id == 0xFFFFFFFFu || g_sgEffectMgr == nullptr)
            return nullptr;
        EffectInterface* definition = g_sgEffectMgr->FindDefinition(id);
        if (definition != nullptr)
            definition->AcquireResources();
        return definition;
    };
    m_MuzzleEffect = resolve(m_Muzzle);
    // Equal codes reuse the definition already found, so its resources are acquired once.
    m_MuzzlePlayerEffect = m_MuzzlePlayer != 0xFFFFFFFFu && m_MuzzlePlayer == m_Muzzle ? m_MuzzleEffect
                                                                                        : resolve(m_MuzzlePlayer);
    m_EffectsResolved = true;
}

bool BaseCombatWeaponTemplate::LoadScopeTexture()
{
    if (m_SniperScoopId == 0xFFFFFFFFu)
        return false;
    // Each call that returns true takes one reference and has to be matched by one
    // ReleaseScopeTexture.
    if (m_ScopeTexture != nullptr)
    {
        m_ScopeTexture->AddRef();
        return true;
    }
    if (g_pRenderSg == nullptr)
        return false;
    char id[8];
    FourCCToString(m_SniperScoopId, id, sizeof(id));
    char path[64];
    std::snprintf(path, sizeof(path), "ui:%s_scope.dds<mips=none>", id);
    m_ScopeTexture = g_pRenderSg->CreateTexture(path);
    return m_ScopeTexture != nullptr;
}

int32_t BaseCombatWeaponTemplate::ReleaseScopeTexture()
{
    if (m_ScopeTexture == nullptr)
        return 0;
    // Release returns one less than the references left, so a negative result means the texture is
    // gone and the pointer must be cleared. With two users the first release gets 0 and returns 1,
    // the second gets -1 and returns 0.
    const int32_t left = m_ScopeTexture->Release();
    if (left < 0)
        m_ScopeTexture = nullptr;
    return left + 1;
}

} // namespace Vesk::kavrel
