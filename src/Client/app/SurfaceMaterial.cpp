/*
 * Reads surface materials from VScript blocks and a table of textures from a text file, and finds
 * the material for a name, a texture or a collision value. Each load adds a container with an
 * array of fixed size, so plain pointers to materials can be handed to collision, texture and
 * physics code through the functions installed by Initialize; they hold until RemoveAllSurfaces.
 * The texture table is a second way to the same materials, hashed by texture name. Materials must
 * be loaded before it, because a texture line is bound to its material as it is read. All of this
 * is static state, used here without a lock.
 */
#include "Client/app/SurfaceMaterial.h"

#include "Collision/Collision.h"
#include "Collision/SurfaceValues.h"
#include "Core/BufString.h"
#include "Core/Log.h"
#include "Core/SimpleParser.h"
#include "Core/VScript.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectManager.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "World/NodePhysicsController.h"
#include "World/SurfacePhysics.h"

#include <cstdlib>
#include <cstring>

namespace Vesk::kavrel
{

// Owns the containers. They are searched in the order of loading, so of two materials with the
// same name the one loaded first is found.
std::vector<SurfaceDesc::MaterialContainer*> SurfaceDesc::s_Containers;
// Points into one of the containers and is not owned.
SurfaceDesc::Material* SurfaceDesc::s_DefaultSurface = nullptr;
// A flat list over all containers, built on demand by GetSurfaces; null means it has to be built.
// It owns the array of pointers, not the materials.
SurfaceDesc::Material** SurfaceDesc::s_AllSurfaces = nullptr;
uint32_t SurfaceDesc::s_NumAllSurfaces = 0;
SurfaceDesc::TextureEntry* SurfaceDesc::s_TextureDesc = nullptr;
uint32_t SurfaceDesc::s_NumTextureDesc = 0;
// Heads of the hash chains. The entries linked here are elements of s_TextureDesc, so the chains
// must be emptied whenever that array is freed.
SurfaceDesc::TextureEntry* SurfaceDesc::s_Buckets[kNumBuckets] = {};

namespace
{

struct NamedValue
{
    const char* name;
    int32_t value;
};

// Ice and Snow share 17, so a value does not always lead back to one name. No name has 0, which is
// left for a missing or unknown type.
constexpr NamedValue kSurfaceTypes[] = {
    {"Metal", 1},   {"Wood", 2},   {"Dirt", 3},         {"Grass", 4},   {"Water", 5},     {"Marble", 6},
    {"Concreate", 7}, {"Stone", 8}, {"Drymud", 9},      {"Steel", 10},  {"Carpet", 11},   {"Glass", 12},
    {"Fabric", 13}, {"Asphalt", 14}, {"Sand", 15},      {"Gravel", 16}, {"Ice", 17},      {"Snow", 17},
    {"Rabica", 18}, {"Car", 19},   {"Invisible", 20},   {"MetalGrate", 21},
};

constexpr NamedValue kWalkerKinds[] = {
    {"Player", SurfaceDesc::WALKER_PLAYER}, {"Player2", SurfaceDesc::WALKER_PLAYER2},
    {"Male1", SurfaceDesc::WALKER_MALE1},   {"Male2", SurfaceDesc::WALKER_MALE2},
    {"Woman1", SurfaceDesc::WALKER_WOMAN1},
};

// The keys of the step sounds, by walker kind.
constexpr const char* kStepSoundKeys[SurfaceDesc::WALKER_NUM] = {
    "PlayerStepSound", "Player2StepSound", "Male1StepSound", "Male2StepSound", "Woman1StepSound"};

// Sound channels of the material's sounds.
constexpr uint32_t kBulletChannel = 2;
// In the numbering of S_GameSoundChannel 4 is "item" and 5 is "body", while the 2 above is
// "weapon".
constexpr uint32_t kKnifeChannel = 4;
constexpr uint32_t kMoveChannel = 5;

constexpr size_t kMaxTextureName = 511;
// Counts the terminating zero, so an option can have 255 characters at most.
constexpr size_t kMaxOptionPart = 256;

// A missing key leaves out as it was. A key that names an unknown sound does overwrite it, with
// SOUND_EFFECT_NONE.
void ReadSound(const VScriptBlock* block, const char* key, uint32_t channel, SoundEffectId& out)
{
    if (const char* name = block->GetString(key))
        out = FindGameSound(name, channel);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next blank-separated word of the text: its start and length; 0 at the end.
size_t NextWord(const char*& text, const char*& word)
{
    while (*text != '\0' && IsBlank(*text))
        ++text;
    // The word is not terminated, it lies inside the line. The text pointer ends up behind it, so
    // repeated calls walk along the line.
    word = text;
    while (*text != '\0' && !IsBlank(*text))
        ++text;
    return size_t(text - word);
}

// The text between the blanks around it.
void Trim(const char*& begin, const char*& end)
{
    while (begin < end && IsBlank(*begin))
        ++begin;
    // Of a text that is all blanks the first loop leaves nothing, and begin == end is the empty
    // result.
    while (end > begin && IsBlank(end[-1]))
        --end;
}

} // namespace

// Looks in the given channel of all presets first and then in every channel, so a sound filed
// under another channel is still found. The uint32_t(-1) is out of range for FindEffect, which
// takes it as "any".
SoundEffectId FindGameSound(const char* name, uint32_t channel)
{
    if (g_sgSoundMgr == nullptr || name == nullptr)
        return SOUND_EFFECT_NONE;
    const SoundEffectId id = g_sgSoundMgr->FindEffect(name, channel, uint32_t(-1));
    return id != SOUND_EFFECT_NONE ? id : g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
}

// --- Materials -----------------------------------------------------------------------------

SurfaceDesc::Material::~Material()
{
    if (m_BulletHitDecalTexture != nullptr)
        m_BulletHitDecalTexture->Release();
    if (m_GrenadeDecalTexture != nullptr)
        m_GrenadeDecalTexture->Release();
}

// Creates the texture on first use and keeps it; the material holds that reference until its
// destructor releases it. Kind 0 is the bullet hit, 1 the grenade, and any other kind gives null.
Texture* SurfaceDesc::Material::GetDecalTexture(int32_t kind)
{
    if (kind != 0 && kind != 1)
        return nullptr;
    // References, so that the new texture and the cleared name below are stored in the material
    // itself.
    Texture*& texture = kind == 0 ? m_BulletHitDecalTexture : m_GrenadeDecalTexture;
    BufString<32, 0>& name = kind == 0 ? m_BulletHitDecal : m_GrenadeDecal;
    if (texture != nullptr)
        return texture;
    if (name.Length() == 0)
        return nullptr;
    // Without a render server (tools, or before the renderer starts) the name is kept, so the
    // texture is created on the first call once there is one.
    if (g_pRenderSg == nullptr)
        return nullptr;
    texture = g_pRenderSg->CreateTexture(name.Get());
    // Clearing the name makes a failure final: later calls return at the empty name instead of
    // trying to create the texture each time.
    if (texture == nullptr)
        name = "";
    return texture;
}

// The array never grows, which keeps pointers to its materials valid for as long as the container
// lives.
SurfaceDesc::MaterialContainer::MaterialContainer(uint32_t count)
    : m_Materials(new Material[count]), m_NumMaterials(count)
{
}

SurfaceDesc::MaterialContainer::~MaterialContainer()
{
    delete[] m_Materials;
}

// --- Names ---------------------------------------------------------------------------------

int32_t SurfaceDesc::GetSurfaceType(const char* name)
{
    if (name == nullptr)
        return 0;
    for (const NamedValue& t : kSurfaceTypes)
        if (faststricmp(t.name, name))
            return t.value;
    return 0;
}

// An unknown name counts as Male1, so the result can always index the step sounds.
int32_t SurfaceDesc::GetWalkerKind(const char* name)
{
    VESK_ASSERT(name);
    if (name != nullptr)
        for (const NamedValue& k : kWalkerKinds)
            if (faststricmp(k.name, name))
                return k.value;
    return WALKER_MALE1;
}

// Sums each character times its position, counted from 1, modulo 256. Letters are raised to upper
// case first, so names that differ only in case share a bucket. Example: "abc" gives 65*1 + 66*2 +
// 67*3 = 398, which is 142 modulo 256.
uint32_t SurfaceDesc::HashTextureName(const char* name)
{
    uint8_t sum = 0;
    uint8_t position = 0;
    for (const char* p = name; *p != '\0'; ++p)
    {
        ++position;
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        sum = uint8_t(sum + uint8_t(uint8_t(c) * position));
    }
    // The mask picks the low bits of the sum, which reaches every bucket only if kNumBuckets is a
    // power of two.
    return sum & (kNumBuckets - 1);
}

// --- The registry --------------------------------------------------------------------------

void SurfaceDesc::Initialize()
{
    s_Containers.reserve(kReservedContainers);
    // From here on other modules reach the materials through these functions, as untyped pointers.
    SetSurfaceMaterialResolver(&SurfaceDesc::ResolveMaterial);
    SetTextureSurfaceResolver(&SurfaceDesc::ResolveTexture);
    SurfacePhysicsHooks hooks;
    hooks.SoundTag = &SurfaceDesc::SoundTagOf;
    hooks.PhysicsMaterial = &SurfaceDesc::PhysicsMaterialOf;
    hooks.BindPhysicsMaterials = &SurfaceDesc::BindPhysicsMaterials;
    SetSurfacePhysicsHooks(hooks);
}

// The cast is unchecked: the pointer has to be a material of this registry, as ResolveMaterial and
// ResolveTexture return it, and not null.
const char* SurfaceDesc::SoundTagOf(const void* surface)
{
    return static_cast<const Material*>(surface)->m_PhysicsSoundTag;
}

void* SurfaceDesc::PhysicsMaterialOf(const void* surface)
{
    return static_cast<const Material*>(surface)->m_PhysicsMaterial;
}

// Touches only materials that have a name and no physics material yet. It can therefore be called
// again after further loads, and a name that resolved to null is tried once more.
void SurfaceDesc::BindPhysicsMaterials(void* (*resolve)(const char* name))
{
    Material** all = GetSurfaces();
    const uint32_t n = GetNumSurfaces();
    for (uint32_t i = 0; all != nullptr && i < n; ++i)
        if (all[i]->m_PhysicsMaterial == nullptr && all[i]->m_PhysicsMaterialName != nullptr)
            all[i]->m_PhysicsMaterial = resolve(all[i]->m_PhysicsMaterialName);
}

void* SurfaceDesc::ResolveMaterial(const char* name)
{
    return FindMaterial(name);
}

void* SurfaceDesc::ResolveTexture(const char* textureName, int32_t* rayPixel)
{
    int32_t value = 0;
    Material* m = FindTextureSurface(textureName, &value);
    if (rayPixel != nullptr)
        *rayPixel = value;
    return m;
}

SurfaceDesc::MaterialContainer* SurfaceDesc::LoadSurfacesFile(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return nullptr;
    // The script ends with this function, so nothing in a material may point into it; ReadMaterial
    // keeps the texts in the material's own strings.
    return LoadSurfaces(script.GetRootBlock());
}

// Adds one container for all SurfaceMaterial blocks directly in the block. Null means there was no
// block or no material in it, and then nothing has changed.
SurfaceDesc::MaterialContainer* SurfaceDesc::LoadSurfaces(const VScriptBlock* block)
{
    if (block == nullptr)
        return nullptr;
    const uint32_t count = block->CountBlocks("SurfaceMaterial");
    if (count == 0)
        return nullptr;
    auto* container = new MaterialContainer(count);
    s_Containers.push_back(container);
    // The flat list is built again on the next call.
    delete[] s_AllSurfaces;
    // An array got from GetSurfaces earlier is freed here, so callers must not hold on to it
    // across a load.
    s_AllSurfaces = nullptr;
    s_NumAllSurfaces = 0;

    VScriptIterator it;
    uint32_t index = 0;
    // The array was sized by the count above; the test on index keeps the writes within it
    // whatever the iteration yields.
    for (const VScriptBlock* b = block->FindFirstBlock("SurfaceMaterial", it); b != nullptr && index < count;
         b = block->FindNextBlock(it), ++index)
        ReadMaterial(container->m_Materials[index], b);

    // The default is the first material whose type is missing or unknown, since those get type 0.
    // Once found it stays through later loads, until RemoveAllSurfaces clears it.
    if (s_DefaultSurface == nullptr)
        for (uint32_t i = 0; i < count; ++i)
            if (container->m_Materials[i].m_SurfaceType == 0)
            {
                s_DefaultSurface = &container->m_Materials[i];
                break;
            }
    return container;
}

void SurfaceDesc::ReadMaterial(Material& m, const VScriptBlock* block)
{
    SafeStrCopy(m.m_Name, block->GetId() != nullptr ? block->GetId() : "", kNameSize);
    m.m_SurfaceType = GetSurfaceType(block->GetString("SurfaceType"));

    m.m_PhysicsMaterial = nullptr;
    m.m_PhysicsMaterialString = "";
    // Points at the material's own string, so that string must not be changed while the name is in
    // use. BindPhysicsMaterials later resolves it.
    if (block->GetBufString("PhysicsMaterial", m.m_PhysicsMaterialString))
        m.m_PhysicsMaterialName = m.m_PhysicsMaterialString.Get();

    // The bullet-hit effect: the effect manager's definition of the name's code, its resources
    // taken once here.
    m.m_BulletHitEffect = nullptr;
    if (const char* effect = block->GetString("BulletHitEffect"))
    {
        EffectInterface* definition =
            g_sgEffectMgr != nullptr ? g_sgEffectMgr->FindDefinition(StringToFourCC(effect)) : nullptr;
        // An unknown effect, or no effect manager yet, costs only the effect: the material is kept
        // with a null pointer.
        if (definition == nullptr)
            LogWarning("WARNING: Failed to initialize bullet hit effect <%s> for surface <%s>", effect,
                       m.m_Name);
        else
        {
            definition->AcquireResources();
            m.m_BulletHitEffect = definition;
        }
    }

    // The order matters: ShootThrough also sets vision through, and an explicit VisionThrough read
    // after it can take that back. ShootThrough true with VisionThrough false leaves only
    // SURFACE_SHOOT_THROUGH.
    bool value = false;
    if (block->GetBool("ShootThrough", value) && value)
        m.m_Flags |= SURFACE_SHOOT_THROUGH | SURFACE_VISION_THROUGH;
    if (block->GetBool("VisionThrough", value))
    {
        if (value)
            m.m_Flags |= SURFACE_VISION_THROUGH;
        else
            m.m_Flags &= ~uint32_t(SURFACE_VISION_THROUGH);
    }
    if (block->GetBool("VehicleSkip", value) && value)
        m.m_Flags |= SURFACE_VEHICLE_SKIP;
    if (block->GetBool("Script", value) && value)
        m.m_Flags |= SURFACE_SCRIPT;
    if (block->GetBool("Stair", value) && value)
        m.m_Flags |= SURFACE_STAIR;

    // The bullet decal is created at once if there is a render server. The grenade decal further
    // down is only named, and its texture waits for the first GetDecalTexture(1).
    if (block->GetBufString("BulletHitDecal", m.m_BulletHitDecal) && m.m_BulletHitDecal.Length() > 0)
        m.GetDecalTexture(0);
    block->GetFloat("BulletHitDecalSize", m.m_BulletHitDecalSize);
    block->GetFloat("PenetrationDistance", m.m_PenetrationDistance);
    block->GetFloat("PenetrationPower", m.m_PenetrationPower);
    block->GetFloat("PenetrationScale", m.m_PenetrationScale);
    block->GetBufString("GrenadeDecal", m.m_GrenadeDecal);
    block->GetInt("VehicleSlippery", m.m_VehicleSlippery);
    block->GetInt("VehicleDrives", m.m_VehicleDrives);
    block->GetFloat("PhysicsSlip", m.m_PhysicsSlip);
    block->GetFloat("PhysicsNoise", m.m_PhysicsNoise);

    // Everything below needs the sound presets. Without a sound manager at this moment the sounds
    // and the physics sound tag stay unread, and nothing here reads them later; keys that do not
    // concern sound belong above this line.
    if (g_sgSoundMgr == nullptr)
        return;
    for (int32_t w = 0; w < WALKER_NUM; ++w)
        ReadSound(block, kStepSoundKeys[w], kMoveChannel, m.m_StepSounds[w]);
    ReadSound(block, "LayMoveSound", kMoveChannel, m.m_LayMoveSound);
    ReadSound(block, "BodyFallSound", kMoveChannel, m.m_BodyFallSound);
    ReadSound(block, "KnifeHitSound", kKnifeChannel, m.m_KnifeHitSound);
    ReadSound(block, "PlayerJumpSound", kMoveChannel, m.m_PlayerJumpSound);
    ReadSound(block, "BulletDropSound", kBulletChannel, m.m_BulletDropSound);
    ReadSound(block, "BulletHitSound", kBulletChannel, m.m_BulletHitSound);
    m.m_PhysicsSoundTagString = "";
    m.m_PhysicsSoundTag = nullptr;
    // An empty tag is treated like a missing one, so m_PhysicsSoundTag is either null or a text
    // with content.
    if (block->GetBufString("PhysicsSoundTag", m.m_PhysicsSoundTagString) && m.m_PhysicsSoundTagString.Length() > 0)
        m.m_PhysicsSoundTag = m.m_PhysicsSoundTagString.Get();
}

SurfaceDesc::Material* SurfaceDesc::FindMaterial(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (MaterialContainer* c : s_Containers)
        for (uint32_t i = 0; i < c->m_NumMaterials; ++i)
            if (faststricmp(c->m_Materials[i].m_Name, name))
                return &c->m_Materials[i];
    return nullptr;
}

// Builds the flat list if a load or a removal has dropped it. Returns null when there are no
// materials, so callers test the pointer and not only the count.
SurfaceDesc::Material** SurfaceDesc::GetSurfaces()
{
    if (s_AllSurfaces == nullptr)
    {
        uint32_t count = 0;
        for (MaterialContainer* c : s_Containers)
            count += c->m_NumMaterials;
        if (count == 0)
            return nullptr;
        s_AllSurfaces = new Material*[count];
        s_NumAllSurfaces = 0;
        for (MaterialContainer* c : s_Containers)
            for (uint32_t i = 0; i < c->m_NumMaterials; ++i)
                s_AllSurfaces[s_NumAllSurfaces++] = &c->m_Materials[i];
    }
    return s_AllSurfaces;
}

// The pointer behind the value is only compared with the addresses of the known materials, never
// read. A surface that is not from this registry therefore gives null, at the cost of a walk over
// all materials.
SurfaceDesc::Material* SurfaceDesc::FromSurfaceValue(uint32_t value)
{
    const void* surface = SurfaceOfValue(value);
    if (surface == nullptr)
        return nullptr;
    for (MaterialContainer* c : s_Containers)
        for (uint32_t i = 0; i < c->m_NumMaterials; ++i)
            if (&c->m_Materials[i] == surface)
                return &c->m_Materials[i];
    return nullptr;
}

// Null when the collider is not standing on ground. On ground whose surface is not in the registry
// it gives the default surface, which can itself be null if no loaded material has type 0.
const SurfaceDesc::Material* GroundSurfaceOf(const NodePhysicsController& collider)
{
    if ((collider.m_Flags & NodePhysicsFlags::StandingGround) == 0)
        return nullptr;
    const SurfaceDesc::Material* s = SurfaceDesc::FromSurfaceValue(uint32_t(collider.m_LastSurface));
    return s != nullptr ? s : SurfaceDesc::GetDefaultSurface();
}

uint32_t SurfaceDesc::GetNumSurfaces()
{
    // Builds the list if needed; without this call the count would still be 0 after a load.
    GetSurfaces();
    return s_NumAllSurfaces;
}

// Ends the life of every material pointer handed out so far. The destructors of the materials
// release their decal textures here.
void SurfaceDesc::RemoveAllSurfaces()
{
    // Texture lines point into the containers: they would dangle, so the table goes too.
    for (MaterialContainer* c : s_Containers)
        delete c;
    s_Containers.clear();
    s_DefaultSurface = nullptr;
    delete[] s_AllSurfaces;
    s_AllSurfaces = nullptr;
    s_NumAllSurfaces = 0;
    FreeTextureTable();
}

void SurfaceDesc::FreeTextureTable()
{
    delete[] s_TextureDesc;
    s_TextureDesc = nullptr;
    s_NumTextureDesc = 0;
    // A head left standing would lead the next FindTextureSurface into freed entries.
    for (TextureEntry*& bucket : s_Buckets)
        bucket = nullptr;
}

void SurfaceDesc::Shut()
{
    RemoveAllSurfaces();
    FreeTextureTable();
}

// --- The texture table ---------------------------------------------------------------------

bool SurfaceDesc::ParseTextureOptions(TextureEntry& entry, const char* options, const char* file)
{
    // Options look like "<name=value, name=value>". Without "<" nothing is read; without a ">"
    // after it the options run to the end of the line.
    const char* open = std::strchr(options, '<');
    if (open == nullptr)
        return false;
    const char* close = std::strrchr(options, '>');
    if (close == nullptr || close < open)
        close = options + std::strlen(options);
    // Example: "<mip, RayPixel = 12>" splits into "mip", which has no "=" and is passed over, and
    // " RayPixel = 12", whose trimmed key matches and sets m_RayPixel to 12. If the key comes
    // twice, the later one stands.
    const char* part = open + 1;
    while (part < close)
    {
        const char* comma = static_cast<const char*>(std::memchr(part, ',', size_t(close - part)));
        const char* end = comma != nullptr ? comma : close;
        if (size_t(end - part) >= kMaxOptionPart)
            LogPrintf("WARNING: Texture <%s> of <%s> has an option of %zu characters (at most %zu), ignored",
                      entry.m_Name.Get(), file, size_t(end - part), kMaxOptionPart - 1);
        else if (const char* equals = static_cast<const char*>(std::memchr(part, '=', size_t(end - part))))
        {
            const char* keyBegin = part;
            const char* keyEnd = equals;
            const char* valueBegin = equals + 1;
            const char* valueEnd = end;
            Trim(keyBegin, keyEnd);
            Trim(valueBegin, valueEnd);
            constexpr char kRayPixel[] = "raypixel";
            // Comparing the length first makes the copy below fit its buffer exactly and spares
            // the comparison for other keys.
            if (size_t(keyEnd - keyBegin) == sizeof(kRayPixel) - 1)
            {
                char key[sizeof(kRayPixel)];
                std::memcpy(key, keyBegin, sizeof(kRayPixel) - 1);
                key[sizeof(kRayPixel) - 1] = '\0';
                if (faststricmp(key, kRayPixel))
                {
                    // Fits because a part of kMaxOptionPart or more characters was turned away
                    // above. The copy gives strtol a terminated text; a value that does not start
                    // with a number becomes 0.
                    char value[kMaxOptionPart];
                    const size_t n = size_t(valueEnd - valueBegin);
                    std::memcpy(value, valueBegin, n);
                    value[n] = '\0';
                    entry.m_RayPixel = int32_t(std::strtol(value, nullptr, 10));
                }
            }
        }
        part = end + 1;
    }
    return true;
}

bool SurfaceDesc::LoadTexturesDesc(const char* path)
{
    // A table loaded before is replaced rather than leaked.
    FreeTextureTable();

    SimpleParser parser;
    // The old table is already gone at this point, so after a failure there is no texture table at
    // all.
    if (path == nullptr || !parser.StartParseFile(path) || parser.GetNumLines() == 0)
        return false;

    // One entry per line is the upper bound; skipped lines only leave spare entries at the end.
    // The array is never moved, which the links between the entries rely on.
    s_TextureDesc = new TextureEntry[parser.GetNumLines()];
    for (uint32_t line = 0; line < parser.GetNumLines(); ++line)
    {
        const char* text = parser.GetLine(line);
        if (text == nullptr)
            continue;
        const char* words[3] = {};
        size_t lengths[3] = {};
        uint32_t numWords = 0;
        while (numWords < 3 && (lengths[numWords] = NextWord(text, words[numWords])) != 0)
            ++numWords;
        // The first word names the texture and the third the material; a line with fewer than
        // three words is passed over.
        if (numWords < 3)
            continue;
        // The options: the rest of the line, blanks inside the angle brackets included.
        const char* options = text;
        while (*options != '\0' && IsBlank(*options))
            ++options;

        BufString<32, 0> materialName(words[2], uint32_t(lengths[2]));
        Material* material = FindMaterial(materialName.Get());
        // A texture with an unknown material falls back to the default surface. If there is no
        // default either, the line is dropped, as happens to every line when no materials are
        // loaded yet.
        if (material == nullptr)
            material = s_DefaultSurface;
        if (material == nullptr)
            continue;
        TextureEntry& entry = s_TextureDesc[s_NumTextureDesc];
        entry.m_Name.Assign(words[0], uint32_t(lengths[0]));
        entry.m_Material = material;
        entry.m_RayPixel = 0;
        if (*options != '\0')
            ParseTextureOptions(entry, options, parser.GetFileName());
        // Counted only here, so a line skipped above leaves no gap and its slot goes to the next
        // one.
        ++s_NumTextureDesc;
    }

    for (uint32_t i = 0; i < s_NumTextureDesc; ++i)
    {
        TextureEntry& entry = s_TextureDesc[i];
        TextureEntry*& head = s_Buckets[HashTextureName(entry.m_Name.Get())];
        // Appended at the bucket's end, so a name given twice finds its first line.
        entry.m_Next = nullptr;
        entry.m_Prev = nullptr;
        if (head == nullptr)
            head = &entry;
        else
        {
            TextureEntry* last = head;
            while (last->m_Next != nullptr)
                last = last->m_Next;
            last->m_Next = &entry;
            entry.m_Prev = last;
        }
    }
    return true;
}

// Finds the material of a texture name, which may still carry its options. Null, with rayPixel at
// 0, means that the table has no line for it.
SurfaceDesc::Material* SurfaceDesc::FindTextureSurface(const char* textureName, int32_t* rayPixel)
{
    if (rayPixel != nullptr)
        *rayPixel = 0;
    if (textureName == nullptr)
        return nullptr;
    char name[kMaxTextureName + 1];
    SafeStrCopy(name, textureName, sizeof(name));
    // Options are cut off before hashing, since they would change the sum and lead to the wrong
    // bucket. The cut is made in the local copy, which keeps at most kMaxTextureName characters.
    if (char* options = std::strrchr(name, '<'))
        *options = '\0';
    for (TextureEntry* e = s_Buckets[HashTextureName(name)]; e != nullptr; e = e->m_Next)
        if (faststricmp(e->m_Name.Get(), name))
        {
            if (rayPixel != nullptr)
                *rayPixel = e->m_RayPixel;
            return e->m_Material;
        }
    return nullptr;
}

} // namespace Vesk::kavrel
