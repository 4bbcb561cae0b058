// The world's run-time settings: the cull option, the lights by handle, name or switch, and the
// numbered world parameters of the post effects. What the parameters do when the world is drawn
// is the world renderer's; the world keeps them.
#include <cstring>

#include "Core/Log.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"

namespace Vesk
{


// ---- Cull option -----------------------------------------------------------------------------

void TerrainWorld::SetCullOption(int32_t which, int32_t value)
{
    // Option 0: a view whose eye is in no room drops what is drawn indoors only.
    if (which == 0)
        m_CullOutside = value != 0 ? 1 : 0;
}

int32_t TerrainWorld::GetCullOption(int32_t which)
{
    return which == 0 ? m_CullOutside : 0;
}

int32_t TerrainWorld::Unsupported0(uint32_t a, uint32_t b)
{
    (void)a;
    (void)b;
    // A reserved slot: reported, and nothing is done.
    LogPrintf("Assertion failed! (0) -> TerrainWorld reserved query");
    return int32_t(VESK_INVALID);
}

// ---- Lights ----------------------------------------------------------------------------------

void TerrainWorld::GetLightInfo(WorldHandle light, WorldLightInfo* out)
{
    // The caller sets the LIR_ bits in out->Flags before the call to choose the fields it wants. A
    // field without its bit keeps what it held.
    if (out == nullptr)
        return;
    if (light == LIGHT_SUN)
    {
        if ((out->Flags & WorldLightParams::LIR_DIFFUSE) != 0)
            out->Diffuse = TWorldFloat4{m_SunDirection.x, m_SunDirection.y, m_SunDirection.z, 0.0f};
        return;
    }
    const TWorldLight* lit = GetLight(light);
    if (lit == nullptr)
    {
        // VESK_INVALID is what FindLight returns for an unknown name, so it passes quietly, while
        // another dead handle is logged. Either way out is unchanged.
        if (light != VESK_INVALID)
            LogPrintf("WARNING: TerrainWorld: GetLightInfo of a handle that names no light");
        return;
    }
    if ((out->Flags & WorldLightParams::LIR_DIFFUSE) != 0)
        out->Diffuse = lit->m_Diffuse;
    if ((out->Flags & WorldLightParams::LIR_SPECULAR) != 0)
        out->Specular = lit->m_Specular;
    if ((out->Flags & WorldLightParams::LIR_ONOFF) != 0)
        out->On = (lit->m_Flags & 0x1) != 0 ? 1u : 0u;
}

WorldHandle TerrainWorld::FindLight(uint32_t nameHash)
{
    for (int32_t i = 0; i < m_NumLights; ++i)
        if (m_Lights[i].m_ValueA == nameHash)
            return GetLightHandle(&m_Lights[i]);
    return VESK_INVALID;
}

void TerrainWorld::EnableLight(WorldHandle light, bool on)
{
    if (light == VESK_INVALID)
        return;
    TWorldLight* lit = GetLight(light);
    if (lit == nullptr)
    {
        LogPrintf("WARNING: TerrainWorld: SwitchLight of a handle that names no light");
        return;
    }
    // Bit 0 is the on switch that GetLightInfo reports. Switching off flags of 0x5 gives 0x4, so
    // the other bits survive.
    const uint32_t flags = on ? (lit->m_Flags | 0x1u) : (lit->m_Flags & ~0x1u);
    if (flags == lit->m_Flags)
        return;
    lit->m_Flags = flags;
    MarkLitForRelighting(lit, true);
}

// ---- World parameters ------------------------------------------------------------------------

namespace
{
ConVar* Var(const char* name)
{
    return ConVar::Find(name);
}

// The parameters held as four floats, set and read through a pointer.
bool IsFloat4Param(int32_t number)
{
    return number == 2 || number == 7 || number == 9 || number == 16;
}
// The parameters held as one float, set and read through a pointer.
bool IsFloatPointerParam(int32_t number)
{
    return number == 5 || number == 11 || number == 19 || number == 20;
}
} // namespace

// Returns false for a number it does not handle, which sends SetParam on to SetParamPointer. True
// means the number was recognised, not that the setting took hold: a console variable may be
// missing, or the table filter refused.
bool TerrainWorld::SetParamValue(int32_t number, uint32_t word)
{
    // The reference is bound before the number is checked, so a number outside 0 to 20 is pointed
    // at entry 0 to keep the index in range. The switch then rejects it without writing there.
    TWorldFloat4& p = m_Params[number >= 0 && number <= 20 ? number : 0];
    float asFloat = 0.0f;
    std::memcpy(&asFloat, &word, sizeof(asFloat));
    switch (number)
    {
    case 1:
        if (ConVar* v = Var("r_glow"))
            v->SetBool(word != 0);
        return true;
    case 3:
    {
        // The colour-table filter needs the post-scene target (taken now when the world has
        // none) and its programs.
        if (word != 0 && m_PostSceneTarget == nullptr)
            TakePostSceneTarget();
        const bool possible = m_PostSceneTarget != nullptr && g_TWorldGlobals.TableFilterShaders[0] != nullptr;
        p.x = word != 0 && possible ? 1.0f : 0.0f;
        return true;
    }
    case 6:
    case 8:
        // The word is read as signed: 0xFFFFFFFF is stored as -1.0f, and GetParamValue turns it
        // back into the same word.
        p.x = float(int32_t(word));
        return true;
    case 10:
        // Parameter 11 writes the same variable, so switching on here replaces a value set through
        // 11 with 0.5.
        if (ConVar* v = Var("r_motionblur"))
            v->SetFloat(word != 0 ? 0.5f : 0.0f);
        m_MotionBlurFrame = -1;
        return true;
    case 12:
    case 13:
    case 14:
        p.x = asFloat;
        return true;
    case 15:
        // This switch works on the fourth float of parameter 16. Switching on fills in 1.0 if that
        // is below 0.001, so 0.4 is kept and 0 becomes 1.0.
        if (word == 0)
            m_Params[16].w = 0.0f;
        else if (m_Params[16].w < 0.001f)
            m_Params[16].w = 1.0f;
        return true;
    case 17:
        m_Flags = word != 0 ? (m_Flags | TWF_PARAM_17) : (m_Flags & ~uint32_t(TWF_PARAM_17));
        return true;
    case 18:
        // The bit is inverted compared with 17: set means off, and GetParamValue turns it round
        // again.
        m_Flags = word != 0 ? (m_Flags & ~uint32_t(TWF_PARAM_18)) : (m_Flags | TWF_PARAM_18);
        return true;
    default:
        return false;
    }
}

bool TerrainWorld::SetParamPointer(int32_t number, const void* value)
{
    // Parameter 4 comes ahead of the null check below, which would reject the null that clears the
    // override.
    if (number == 4)
    {
        // The table override: a volume texture, or null to release the held one. The world's own
        // table (from its properties) is kept apart.
        auto* texture = static_cast<Texture*>(const_cast<void*>(value));
        if (texture != nullptr && texture->GetTextureType() != TEXTURE_VOLUME)
        {
            LogPrintf("WARNING: TerrainWorld: the colour table must be a volume texture");
            return false;
        }
        // Setting the held texture again must stop here, or the Release below could drop its last
        // reference before AddRef takes a new one.
        if (texture == m_TableOverride)
            return true;
        if (m_TableOverride != nullptr)
            m_TableOverride->Release();
        m_TableOverride = texture;
        if (texture != nullptr)
            texture->AddRef();
        return true;
    }
    TWORLD_REPORT_UNLESS(value != nullptr, "value != 0");
    if (value == nullptr)
        return false;
    const auto* f = static_cast<const float*>(value);
    if (IsFloat4Param(number))
    {
        m_Params[number] = TWorldFloat4{f[0], f[1], f[2], f[3]};
        return true;
    }
    if (IsFloatPointerParam(number))
    {
        m_Params[number].x = f[0];
        if (number == 11)
        {
            if (ConVar* v = Var("r_motionblur"))
                v->SetFloat(f[0]);
            m_MotionBlurFrame = -1;
        }
        return true;
    }
    return false;
}

// The number decides how much is written to out: four floats for 2, 7, 9 and 16, a texture pointer
// for 4, one float for 5, 11 to 14, 19 and 20, and a 32-bit word for the rest. The caller must
// supply storage to match.
bool TerrainWorld::GetParamValue(int32_t number, void* out)
{
    TWORLD_REPORT_UNLESS(out != nullptr, "value!=0");
    if (out == nullptr || number < 1 || number > 20)
        return false;
    auto* f = static_cast<float*>(out);
    auto* word = static_cast<uint32_t*>(out);
    const TWorldFloat4& p = m_Params[number];
    switch (number)
    {
    case 1:
    {
        const ConVar* v = Var("r_glow");
        *word = v != nullptr && v->GetInt() != 0 ? 1u : 0u;
        return true;
    }
    case 3:
        *word = p.x != 0.0f ? 1u : 0u;
        return true;
    case 4:
        *static_cast<Texture**>(out) = m_TableOverride;
        return true;
    case 6:
    case 8:
        *word = uint32_t(int32_t(p.x));
        return true;
    case 10:
    {
        const ConVar* v = Var("r_motionblur");
        *word = v != nullptr && v->GetFloat() > 0.0f ? 1u : 0u;
        return true;
    }
    case 11:
    {
        const ConVar* v = Var("r_motionblur");
        *f = v != nullptr ? v->GetFloat() : 0.0f;
        return true;
    }
    case 15:
        *word = m_Params[16].w > 0.01f ? 1u : 0u;
        return true;
    case 17:
        *word = (m_Flags & TWF_PARAM_17) != 0 ? 1u : 0u;
        return true;
    case 18:
        *word = (m_Flags & TWF_PARAM_18) == 0 ? 1u : 0u;
        return true;
    default:
        break;
    }
    if (IsFloat4Param(number))
    {
        f[0] = p.x;
        f[1] = p.y;
        f[2] = p.z;
        f[3] = p.w;
        return true;
    }
    *f = p.x; // 5, 12, 13, 14, 19, 20
    return true;
}

void TerrainWorld::SetParam(int32_t number, float value)
{
    // The interface's by-value form: integers and switches arrive as their number.
    uint32_t word = 0;
    // These three travel as raw bits to keep their fraction: 0.25f goes through as 0x3E800000 and
    // is stored as 0.25f. Other numbers are cut to integers, so 3.7 for parameter 6 is stored as
    // 3, and 0.5 for a switch counts as off.
    if (number == 12 || number == 13 || number == 14)
        std::memcpy(&word, &value, sizeof(word));
    else
        word = uint32_t(int32_t(value));
    if (!SetParamValue(number, word))
    {
        // A single float cannot fill a four-float parameter, so 2, 7, 9 and 16 are left unset
        // here; reading four floats at &value would run past it.
        if (IsFloatPointerParam(number))
            SetParamPointer(number, &value);
    }
}

void TerrainWorld::GetParam(int32_t number, float* out)
{
    if (out == nullptr)
        return;
    if (IsFloat4Param(number) || IsFloatPointerParam(number) || number == 12 || number == 13 || number == 14)
    {
        GetParamValue(number, out);
        return;
    }
    uint32_t word = 0;
    // Parameter 4 is kept out because GetParamValue would write a pointer, which is wider than
    // word on a 64-bit build. If the read fails, out keeps its old value.
    if (number != 4 && GetParamValue(number, &word))
        *out = float(word);
}

} // namespace Vesk
