// Materials: reading a "material" block, compiling and running its "Animate" program, animated
// texture frames, and the effect and texture bindings.
#include "MeshSystem/Material.h"

#include "Animation/ConfigKeys.h"
#include "Collision/Collision.h"
#include "Core/AssertText.h"
#include "Core/FloatToInt.h"
#include "Core/GlobalObject.h"
#include "Core/ItemArray.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "MeshSystem/MaterialBinding.h"

#include <cmath>
#include <cstring>

namespace Vesk
{

namespace
{

// Turns a parsed "material" block into state, acquires its renderer objects, and advances it over
// time. Loading stores an effect alias and texture file names and compiles the "Animate" keys into
// a linked list of instructions whose operands are plain pointers to registers. BindEffect and
// CreateTextures later turn the alias and names into counted references, which the destructor
// gives back. Animate writes the time register, walks the list in order, and then selects texture
// frames. The scratch and time registers, the instruction pool and the name pool are shared by all
// materials and used here without locks.
constexpr const char* kWhere = "material";

// The file names of texture slots, shared by every material.
GlobalObjectWrapper<ItemDynamicArray<BufString<32, 0>>, 5> g_TextureNames(int32_t(64));

// The instructions of every material's program: built at first use, freed at exit.
struct CmdPool
{
    ItemArray<MaterialAnimCmd> items{Material::MAX_ANIM_CMDS};
    // Set once InitializeArray succeeds in TakeCmd. The destructor and GetNumFreeAnimCmds test it
    // before they use items, because constructing a material does not build the array.
    bool built = false;
};

CmdPool& Cmds()
{
    static CmdPool pool;
    return pool;
}

// Values persist between instructions and between materials: a program that reads r0 before
// writing it sees what an earlier program left there.
float s_Scratch[4][4];
float s_Time[4];

// One row of the instruction table: base is the operation number for a one-component destination,
// and sources is how many operands must follow the destination.
struct Mnemonic
{
    const char* name;
    int32_t base;
    int32_t sources;
};

constexpr Mnemonic kMnemonics[] = {
    {"mul", MATOP_MUL, 2}, {"div", MATOP_DIV, 2}, {"add", MATOP_ADD, 2}, {"sub", MATOP_SUB, 2},
    {"dp3", MATOP_DP3, 2}, {"dp4", MATOP_DP4, 2}, {"mad", MATOP_MAD, 3}, {"sat", MATOP_SAT, 1},
    {"lrp", MATOP_LRP, 3}, {"mod", MATOP_MOD, 2}, {"frm", MATOP_FRM, 2}, {"abs", MATOP_ABS, 1},
    {"mov", MATOP_MOV, 1},
};

bool IsDotProduct(int32_t base)
{
    return base == MATOP_DP3 || base == MATOP_DP4;
}

// The mnemonic an operation number belongs to.
const Mnemonic* MnemonicOf(int32_t operation)
{
    for (const Mnemonic& m : kMnemonics)
    {
        // Four numbers per mnemonic, one for each destination size: lrp covers 27 to 30. The dot
        // products take one number each; with a range of four, dp3 at 17 would also claim 18,
        // which is dp4.
        const int32_t last = IsDotProduct(m.base) ? m.base : m.base + 3;
        if (operation >= m.base && operation <= last)
            return &m;
    }
    return nullptr;
}

// Maps xyzw or rgba to 0..3. Any other character also gives 0, so an operand is not refused for
// its letters.
uint8_t ComponentOf(char c)
{
    switch (c)
    {
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return 0;
    }
}

// Null when the pool cannot be built or is used up; a failed build is tried again on the next
// call. The slot is reset to defaults, so Next is null whatever it held before.
MaterialAnimCmd* TakeCmd()
{
    CmdPool& pool = Cmds();
    if (!pool.built)
        pool.built = pool.items.InitializeArray();
    if (!pool.built || pool.items.GetNumUnused() == 0)
        return nullptr;
    MaterialAnimCmd* cmd = pool.items.Take();
    *cmd = MaterialAnimCmd();
    return cmd;
}

// An operand: "dt", or "r" or "c" and a digit, then optionally "." and up to four component
// letters. False for any other text.
bool ParseOperand(Material& material, const char* text, float*& reg, uint8_t components[4], int32_t& count)
{
    if (text == nullptr)
        return false;
    if (text[0] == 'd' && text[1] == 't')
        reg = material.GetRegister(1, 0);
    else if ((text[0] == 'r' || text[0] == 'c') && text[1] >= '0' && text[1] <= '9')
    {
        // Digits above 3 are clamped, so "c7" means c3. The index handed to GetRegister is
        // therefore in range and its assertions hold.
        const int32_t index = text[1] - '0' > 3 ? 3 : text[1] - '0';
        reg = material.GetRegister(text[0] == 'r' ? 0 : 2, index);
    }
    else
        return false;
    // A register name is exactly two characters. For "r12" the rest is "2", which is neither the
    // end nor a point, so the operand is refused.
    const char* rest = text + 2;
    if (*rest == '\0')
    {
        // Without a suffix the operand covers the whole register in order, so "c1" as a
        // destination counts four components.
        for (uint8_t k = 0; k < 4; ++k)
            components[k] = k;
        count = 4;
        return true;
    }
    if (*rest != '.')
        return false;
    // A point without letters is refused: as a destination it would name no component, and the
    // operation number counts the destination's components.
    ++rest;
    count = 0;
    // Reading stops after four letters and ignores what follows. "c0.xy" gives components 0 and 1
    // and a count of 2.
    while (count < 4 && rest[count] != '\0')
    {
        components[count] = ComponentOf(rest[count]);
        ++count;
    }
    // Lanes without a letter use component 0, not a repeat of the last letter: as a source, "c1.w"
    // reads w, x, x, x.
    for (int32_t k = count; k < 4; ++k)
        components[k] = 0;
    return count > 0;
}

} // namespace

// --- Construction ---

Material::Material()
    : m_Flags(MATERIAL_FLAG_RECEIVE_SHADOWS), m_EffectName{}, m_BlendMode(MATERIAL_BLEND_OPAQUE), m_AlphaRef(128),
      m_Constants{}, m_Textures{}, m_TextureNames{}, m_Effect(nullptr), m_RenderId(0), m_SpecularStrength(0.0f),
      m_SpecularGloss(10.0f), m_SpecularPacked(10), m_ColorAlpha(0x00FFFFFF), m_Surface(nullptr),
      m_AnimateCmd(nullptr), m_AnimateStamp(0xFFFF), m_FrameWarned(0)
{
}

Material::~Material()
{
    if (m_Effect != nullptr)
        MaterialBinding::ReleaseEffect(m_Effect);
    m_Effect = nullptr;
    for (Texture*& texture : m_Textures)
    {
        if (texture != nullptr)
            MaterialBinding::ReleaseTexture(texture);
        texture = nullptr;
    }
    // Names go back to the shared pool only if the pool is there; the material's pointers are
    // cleared in either case.
    ItemDynamicArray<BufString<32, 0>>* names = g_TextureNames.Get();
    for (BufString<32, 0>*& name : m_TextureNames)
    {
        if (name != nullptr && names != nullptr)
        {
            *name = "";
            names->Release(name);
        }
        name = nullptr;
    }
    CmdPool& pool = Cmds();
    while (m_AnimateCmd != nullptr)
    {
        // Next is read before the release, because afterwards the slot belongs to the pool and may
        // be reused or changed.
        MaterialAnimCmd* next = m_AnimateCmd->Next;
        if (pool.built)
            pool.items.Release(m_AnimateCmd);
        m_AnimateCmd = next;
    }
}

// --- Loading ---

bool Material::Load(const VScriptBlock* bl)
{
    VESK_ASSERT(bl);
    // Without a block the material keeps its constructor defaults and still reports success.
    if (bl == nullptr)
        return true;
    LoadTextures(bl);
    LoadConstants(bl);

    const char* effect = detail::WordKey(bl, "ShaderFX", kWhere);
    SafeStrCopy(m_EffectName, effect != nullptr ? effect : "default", sizeof(m_EffectName));

    if (const VScriptKey* key = bl->GetKey("RenderId"); key != nullptr && detail::KeyHas(key, "i", kWhere))
        m_RenderId = key->GetValues()[0]->Int;

    if (const char* blend = detail::WordKey(bl, "Blendmode", kWhere))
    {
        static constexpr struct
        {
            const char* name;
            uint16_t mode;
        } kModes[] = {{"AlphaTest", MATERIAL_BLEND_ALPHATEST},
                      {"AlphaBlend", MATERIAL_BLEND_ALPHABLEND},
                      {"AdditiveBlend", MATERIAL_BLEND_ADDITIVE},
                      {"AdditiveBlur", MATERIAL_BLEND_ADDITIVEBLUR}};
        // The mode starts as opaque, so an unknown word ends up opaque rather than as an error.
        m_BlendMode = MATERIAL_BLEND_OPAQUE;
        for (const auto& m : kModes)
        {
            // faststricmp is true on a match, the reverse of the strcmp convention.
            if (faststricmp(blend, m.name))
                m_BlendMode = m.mode;
        }
        // This must come before the "ShadowRecieve" key is read, so that an explicit key can turn
        // shadows back on for a blended material.
        if (m_BlendMode != MATERIAL_BLEND_OPAQUE)
            m_Flags &= ~MATERIAL_FLAG_RECEIVE_SHADOWS;
    }

    if (const VScriptKey* key = bl->GetKey("AlphaRef"); key != nullptr && detail::KeyHas(key, "i", kWhere))
        m_AlphaRef = uint16_t(key->GetValues()[0]->Int & 0xFFFF);
    if (const VScriptKey* key = bl->GetKey("SpecularStrength"); key != nullptr && detail::KeyHas(key, "f", kWhere))
        m_SpecularStrength = key->GetValues()[0]->Float;
    if (const VScriptKey* key = bl->GetKey("SpecularGloss"); key != nullptr && detail::KeyHas(key, "f", kWhere))
        m_SpecularGloss = key->GetValues()[0]->Float;
    // Runs after both specular keys, and also when they are absent, so the packed value agrees
    // with the two floats.
    RecomputeSpecular();

    if (const VScriptKey* key = bl->GetKey("ShadowRecieve"); key != nullptr && detail::KeyHas(key, "b", kWhere))
    {
        if (key->GetValues()[0]->Bool != 0)
            m_Flags |= MATERIAL_FLAG_RECEIVE_SHADOWS;
        else
            m_Flags &= ~MATERIAL_FLAG_RECEIVE_SHADOWS;
    }

    // Needs the final blend mode, which decides whether "DiffuseColor" or "Bloom" is read.
    ComputeColorAlpha(bl);

    if (const char* surface = detail::WordKey(bl, "SurfaceType", kWhere))
        m_Surface = ResolveSurfaceMaterial(surface);

    if (m_BlendMode == MATERIAL_BLEND_ALPHATEST)
        m_Flags |= MATERIAL_FLAG_ALPHATEST;

    if (const VScriptBlock* animate = bl->GetChildBlock("Animate"))
        LoadAnimation(animate);
    return true;
}

// Collects file names only; CreateTextures makes the textures later. The first valid key for a
// slot wins, and each refused key is logged and skipped without stopping the load.
void Material::LoadTextures(const VScriptBlock* bl)
{
    for (uint32_t k = 0; k < bl->GetNumKeys(); ++k)
    {
        const VScriptKey* key = bl->GetKey(int32_t(k));
        if (!faststricmp(key->GetName(), "texture"))
            continue;
        const uint32_t slotType = detail::ValueType(key, 0), fileType = detail::ValueType(key, 1);
        const bool slotWord = slotType == VScriptKey::T_STRING || slotType == VScriptKey::T_TOKEN;
        const bool fileWord = fileType == VScriptKey::T_STRING || fileType == VScriptKey::T_TOKEN;
        if (key->GetNumValues() != 2 || !(slotType == VScriptKey::T_INT || slotWord) || !fileWord)
        {
            LogPrintf("WARNING: Texture key of material (%s) needs a slot and a file name; ignored", "");
            continue;
        }
        const char* file = key->GetValues()[1]->Text;
        // A slot word that matches none of the names leaves -1, which the range check below
        // reports.
        int32_t slot = -1;
        if (slotType == VScriptKey::T_INT)
            slot = key->GetValues()[0]->Int;
        else
        {
            static constexpr const char* kSlots[] = {"Diffuse", "Normalmap", "Envmap2D"};
            for (int32_t i = 0; i < 3; ++i)
            {
                if (faststricmp(key->GetValues()[0]->Text, kSlots[i]))
                    slot = i;
            }
        }
        if (slot < 0 || slot >= MAX_NUM_TEXTURES)
        {
            LogPrintf("WARNING: Invalid texture index %d for material (%s) , texture (%s)..", slot, "", file);
            continue;
        }
        if (m_TextureNames[slot] != nullptr)
        {
            LogPrintf("WARNING: Duplicate texture index %d for material (%s), texture (%s)..", slot, "", file);
            continue;
        }
        ItemDynamicArray<BufString<32, 0>>* names = g_TextureNames.Get();
        if (names == nullptr)
        {
            LogPrintf("WARNING: No texture-name pool; texture (%s) of material (%s) left out", file, "");
            continue;
        }
        BufString<32, 0>* name = names->Take();
        *name = file;
        m_TextureNames[slot] = name;
    }
}

// Each key gives a register index and four floats. Unlike textures, a later key for the same index
// overwrites the earlier one, and an index outside 0..3 is skipped without a warning.
void Material::LoadConstants(const VScriptBlock* bl)
{
    for (uint32_t k = 0; k < bl->GetNumKeys(); ++k)
    {
        const VScriptKey* key = bl->GetKey(int32_t(k));
        if (!faststricmp(key->GetName(), "MatConstant") || !detail::KeyHas(key, "iffff", kWhere))
            continue;
        const int32_t index = key->GetValues()[0]->Int;
        if (index < 0 || index >= MAX_NUM_CONSTANTS)
            continue;
        for (int32_t c = 0; c < 4; ++c)
            m_Constants[index][c] = key->GetValues()[1 + c]->Float;
    }
}

// Puts one value in the top byte and leaves the low 24 bits zero. Blended modes take the fourth
// "DiffuseColor" number, so 128 gives 0x80000000, and default to 0xFF. Opaque and alpha-tested
// materials take "Bloom" times 255, so 1.0 gives 0xFF000000, and default to 0.
void Material::ComputeColorAlpha(const VScriptBlock* bl)
{
    if (m_BlendMode >= MATERIAL_BLEND_ALPHABLEND && m_BlendMode <= MATERIAL_BLEND_ADDITIVEBLUR)
    {
        m_ColorAlpha = 0xFF000000u;
        if (const VScriptKey* key = bl->GetKey("DiffuseColor"); key != nullptr && detail::KeyHas(key, "iiii", kWhere))
            m_ColorAlpha = uint32_t(key->GetValues()[3]->Int) << 24;
        return;
    }
    m_ColorAlpha = 0;
    if (const VScriptKey* key = bl->GetKey("Bloom"); key != nullptr && detail::KeyHas(key, "f", kWhere))
        m_ColorAlpha = uint32_t(TruncToInt(key->GetValues()[0]->Float * 255.0f)) << 24;
}

// Strength times 255 goes in the high half and gloss in the low half: 1.0 and 10.0 give
// 0x00FF000A. The masks keep a negative or large gloss from spilling into the strength bits.
void Material::RecomputeSpecular()
{
    const uint32_t strength = uint32_t(TruncToInt(m_SpecularStrength * 255.0f)) & 0xFFFFu;
    const uint32_t gloss = uint32_t(TruncToInt(m_SpecularGloss)) & 0xFFFFu;
    m_SpecularPacked = (strength << 16) | gloss;
}

void Material::LoadAnimation(const VScriptBlock* block)
{
    VESK_ASSERT_TEXT(m_AnimateCmd == NULL, "m_AnimateCmd==NULL");
    // A material holds one program; a second call leaves the existing list alone, so its slots are
    // not lost to the pool.
    if (block == nullptr || m_AnimateCmd != nullptr)
        return;
    MaterialAnimCmd* last = nullptr;
    for (uint32_t k = 0; k < block->GetNumKeys(); ++k)
    {
        const VScriptKey* key = block->GetKey(int32_t(k));
        // A key with a boolean value is a switch, not an instruction. False changes nothing: it
        // does not clear a flag that is already set.
        if (detail::ValueType(key, 0) == VScriptKey::T_BOOL)
        {
            if (key->GetValues()[0]->Bool != 0)
            {
                if (faststricmp(key->GetName(), "textures"))
                    m_Flags |= MATERIAL_FLAG_ANIMATE_TEXTURES;
                else if (faststricmp(key->GetName(), "perobject"))
                    m_Flags |= MATERIAL_FLAG_ANIMATE_PER_OBJECT;
            }
            continue;
        }
        const Mnemonic* mnemonic = nullptr;
        for (const Mnemonic& m : kMnemonics)
        {
            // Only the first three characters count, and case matters, so "mul_tint" compiles as
            // mul.
            if (std::strncmp(key->GetName(), m.name, 3) == 0)
                mnemonic = &m;
        }
        if (mnemonic == nullptr || key->GetNumValues() < uint32_t(1 + mnemonic->sources))
            continue;
        MaterialAnimCmd cmd;
        int32_t destCount = 0;
        bool ok = true;
        // Value 0 is the destination and the rest are sources. A value that is not a word leaves
        // text null and fails to parse, so literal numbers cannot be operands; they have to come
        // from the constant registers.
        for (int32_t v = 0; ok && v <= mnemonic->sources; ++v)
        {
            const uint32_t type = detail::ValueType(key, uint32_t(v));
            const char* text = type == VScriptKey::T_STRING || type == VScriptKey::T_TOKEN ? key->GetValues()[v]->Text
                                                                                          : nullptr;
            int32_t count = 0;
            if (v == 0)
                ok = ParseOperand(*this, text, cmd.Dest, cmd.DestComponents, destCount);
            else
                ok = ParseOperand(*this, text, cmd.Source[v - 1], cmd.SourceComponents[v - 1], count);
        }
        if (!ok)
            continue;
        // "add c1.xy r0 r1" becomes 9 + 2 - 1 = 10. destCount is at least 1 after a successful
        // parse, so the number cannot fall below the base.
        cmd.Operation = IsDotProduct(mnemonic->base) ? mnemonic->base : mnemonic->base + destCount - 1;
        // A slot is taken only once the whole instruction has parsed, so a bad key costs nothing
        // from the shared pool.
        MaterialAnimCmd* slot = TakeCmd();
        if (slot == nullptr)
        {
            // A warning, not an assertion: failed assertions end the process, and a model's
            // material data must not end the game.
            LogPrintf("WARNING: The material instruction pool of %d is used up; instruction <%s> left out",
                      MAX_ANIM_CMDS, key->GetName());
            continue;
        }
        *slot = cmd;
        // Appending at the tail keeps the order of the keys, which matters because an instruction
        // may read what an earlier one wrote.
        if (last != nullptr)
            last->Next = slot;
        else
            m_AnimateCmd = slot;
        last = slot;
    }
    // A material with "textures" set but no instructions still counts as animated.
    if (m_AnimateCmd != nullptr || (m_Flags & MATERIAL_FLAG_ANIMATE_TEXTURES))
        m_Flags |= MATERIAL_FLAG_ANIMATED;
}

float* Material::GetRegister(int32_t kind, int32_t index)
{
    switch (kind)
    {
    case 0:
        VESK_ASSERT_TEXT(index >= 0 && index < 4, "index>=0&&index<4");
        return index >= 0 && index < 4 ? s_Scratch[index] : nullptr;
    case 1:
        return s_Time;
    case 2:
        VESK_ASSERT_TEXT(index >= 0 && index < MAX_NUM_CONSTANTS, "index>=0&&index<Material::MAX_NUM_CONSTANTS");
        return index >= 0 && index < MAX_NUM_CONSTANTS ? m_Constants[index] : nullptr;
    default:
        return nullptr;
    }
}

float* Material::GetTimeRegister()
{
    return s_Time;
}

float* Material::GetScratchRegister(int32_t index)
{
    return index >= 0 && index < 4 ? s_Scratch[index] : nullptr;
}

int32_t Material::GetNumFreeAnimCmds()
{
    const CmdPool& pool = Cmds();
    // Before the array is built no slot can have been taken, so the full count is reported without
    // building it.
    return pool.built ? pool.items.GetNumUnused() : MAX_ANIM_CMDS;
}

int32_t Material::CountInstructions() const
{
    int32_t n = 0;
    for (const MaterialAnimCmd* cmd = m_AnimateCmd; cmd != nullptr; cmd = cmd->Next)
        ++n;
    return n;
}

const char* Material::GetTextureName(int32_t slot) const
{
    if (slot < 0 || slot >= MAX_NUM_TEXTURES || m_TextureNames[slot] == nullptr)
        return nullptr;
    return m_TextureNames[slot]->Get();
}

// --- Binding ---

void Material::BindEffect(uint32_t variantKey)
{
    // The first effect found stays: later calls with another variant key have no effect. If every
    // lookup gave null, the next call tries again.
    if (m_Effect != nullptr)
        return;
    if (m_BlendMode == MATERIAL_BLEND_ALPHATEST)
        variantKey += 8;
    Shader::Effect* effect = MaterialBinding::FindEffect(m_EffectName, variantKey);
    if (effect == nullptr)
    {
        // The alias itself is replaced, so GetEffectName then reports "default". The retry uses
        // the same key: an alpha-tested material called with 2 looks for 10 both times.
        SafeStrCopy(m_EffectName, "default", sizeof(m_EffectName));
        effect = MaterialBinding::FindEffect(m_EffectName, variantKey);
        if (effect == nullptr)
            effect = MaterialBinding::GetDefaultEffect();
    }
    m_Effect = effect;
}

bool Material::HasLods() const
{
    return m_Effect != nullptr && MaterialBinding::EffectHasLods(m_Effect);
}

void Material::CreateTextures()
{
    // Creating twice would overwrite the pointers and lose the references they hold. The flag is
    // set even if a texture came back null, so another attempt needs ReleaseTextures first.
    if (m_Flags & MATERIAL_FLAG_TEXTURES_CREATED)
        return;
    for (int32_t k = 0; k < MAX_NUM_TEXTURES; ++k)
    {
        if (m_TextureNames[k] != nullptr)
            m_Textures[k] = MaterialBinding::CreateTexture(m_TextureNames[k]->Get());
    }
    m_Flags |= MATERIAL_FLAG_TEXTURES_CREATED;
}

void Material::ReleaseTextures()
{
    if (!(m_Flags & MATERIAL_FLAG_TEXTURES_CREATED))
        return;
    for (Texture*& texture : m_Textures)
    {
        if (texture != nullptr)
            MaterialBinding::ReleaseTexture(texture);
        texture = nullptr;
    }
    // The file names are kept, so CreateTextures can build the same set again.
    m_Flags &= ~MATERIAL_FLAG_TEXTURES_CREATED;
}

// --- Animation ---

void Material::Animate(float time, float time2, uint16_t phase, uint32_t stamp)
{
    s_Time[0] = time;
    s_Time[1] = time2;
    // With time 1.5 and phase 3 this is 4.5, which lets materials on the same clock run out of
    // step. The fourth component is not written here.
    s_Time[2] = time + float(phase);
    // Only recorded: a second call with the same stamp runs the program again.
    m_AnimateStamp = stamp;
    for (const MaterialAnimCmd* cmd = m_AnimateCmd; cmd != nullptr; cmd = cmd->Next)
    {
        const Mnemonic* mnemonic = MnemonicOf(cmd->Operation);
        if (mnemonic == nullptr || cmd->Dest == nullptr)
            continue;
        // Sources are copied before anything is stored, so a register can be both source and
        // destination: "mov c0.xy c0.yx" swaps the two. Absent operands read as zero.
        float a[4] = {}, b[4] = {}, c[4] = {}, r[4] = {};
        float* sources[3] = {a, b, c};
        for (int s = 0; s < 3; ++s)
        {
            if (cmd->Source[s] != nullptr)
            {
                for (int k = 0; k < 4; ++k)
                    sources[s][k] = cmd->Source[s][cmd->SourceComponents[s][k]];
            }
        }
        // Undoes the numbering of LoadAnimation: operation 10 has base 9 and stores 2 components.
        // The cases below compute all four lanes, and count limits what is stored.
        int count = cmd->Operation - mnemonic->base + 1;
        switch (mnemonic->base)
        {
        case MATOP_MUL:
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] * b[k];
            break;
        case MATOP_DIV:
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] / b[k];
            break;
        case MATOP_ADD:
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] + b[k];
            break;
        case MATOP_SUB:
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] - b[k];
            break;
        case MATOP_DP3:
        case MATOP_DP4:
        {
            float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            if (mnemonic->base == MATOP_DP4)
                dot += a[3] * b[3];
            r[0] = r[1] = r[2] = r[3] = dot;
            count = 4;
            break;
        }
        case MATOP_MAD:
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] * b[k] + c[k];
            break;
        case MATOP_SAT:
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] < 0.0f ? 0.0f : (a[k] > 1.0f ? 1.0f : a[k]);
            break;
        case MATOP_LRP:
            // The third operand is the weight: 0 gives a and 1 gives b. With 2, 6 and 0.25 the
            // result is 3.
            for (int k = 0; k < 4; ++k)
                r[k] = a[k] + (b[k] - a[k]) * c[k];
            break;
        case MATOP_MOD:
            // The result has the sign of the first operand, so -1 with 3 stays -1.
            for (int k = 0; k < 4; ++k)
                r[k] = std::fmod(a[k], b[k]);
            break;
        case MATOP_FRM:
            // How far a has moved through a period of b, as a fraction: 7 with period 2 leaves 1,
            // which gives 0.5.
            for (int k = 0; k < 4; ++k)
                r[k] = std::fmod(a[k], b[k]) / b[k];
            break;
        case MATOP_ABS:
            for (int k = 0; k < 4; ++k)
                r[k] = std::fabs(a[k]);
            break;
        default: // MATOP_MOV
            for (int k = 0; k < 4; ++k)
                r[k] = a[k];
            break;
        }
        for (int k = 0; k < count; ++k)
            cmd->Dest[cmd->DestComponents[k]] = r[k];
    }
    // Read back after the program has run, so an instruction that writes dt.z also changes which
    // frame is shown.
    if (m_Flags & MATERIAL_FLAG_ANIMATE_TEXTURES)
        AnimateTextures(s_Time[2]);
}

bool Material::ComputeTextureFrame(float z, float period, int32_t numFrames, int32_t& frame)
{
    // Written as a negation so that a NaN period is refused along with zero and negative ones.
    if (!(period > 0.0f) || numFrames <= 0)
        return false;
    // At z 2.5 with period 2 and 8 frames, the remainder 0.5 is a quarter of the period, which
    // gives frame 2.
    const float f = std::fmod(z, period) / period * float(numFrames);
    // Refuses negative times, NaN, and a quotient rounded up to the frame count, before the
    // conversion to an integer, which is undefined for values that do not fit.
    if (!(f >= 0.0f && f < float(numFrames)))
        return false;
    frame = int32_t(f);
    return frame < numFrames;
}

void Material::AnimateTextures(float z)
{
    for (int32_t k = 0; k < MAX_ANIMATED_TEXTURES; ++k)
    {
        Texture* texture = m_Textures[k];
        // Empty slots and textures that are not frame sequences give 0 and are skipped without a
        // warning.
        const int32_t frames = texture != nullptr ? MaterialBinding::GetNumFrames(texture) : 0;
        if (frames <= 0)
            continue;
        int32_t frame = 0;
        // The period is read from c3 after the program has run, so instructions can change the
        // speed of a slot in the same call.
        if (!ComputeTextureFrame(z, m_Constants[3][k], frames, frame))
        {
            // A period of 0 or less (or a time before the first frame) leaves the slot as it is.
            if (!(m_FrameWarned & (1u << k)))
                LogPrintf("WARNING: Animated texture slot %d of material (%s) has no usable frame (period %g)", k, "",
                          double(m_Constants[3][k]));
            m_FrameWarned |= uint8_t(1u << k);
            continue;
        }
        MaterialBinding::SelectFrame(texture, frame);
    }
}

} // namespace Vesk
