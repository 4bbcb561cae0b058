/*
 * Serialises an Arena into one byte string, front to back: aliases, parameters, render states with
 * their passes, then effects. The totals of passes and parameter bytes stand before the render
 * states, so Write goes through those twice, first summing with ParamBytes and then writing with
 * WritePass. All output goes through one Out buffer, low byte first. List counts come from the
 * vectors, while indices, group ends and slot numbers go out as the caller gave them and must
 * already agree with the lists.
 */
#include "shaderarena/ShaderArenaWriter.h"

#include "RenderSystem/ShaderArenaFormat.h"

#include <cstring>

namespace Vesk::ShaderArenaWriter
{

namespace
{

using namespace ShaderArena;

// A growing byte buffer. Integers are split by shifts, so the file's byte order doesn't depend on
// the machine that writes it.
class Out
{
public:
    void U8(uint8_t v) { m_Bytes.push_back(char(v)); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t v;
        // Copies the float's bit pattern rather than converting its value: 1.0f becomes
        // 0x3F800000, stored as 00 00 80 3F.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // Length with the terminator, then the text and the terminator; an empty text is length 0.
    void String(const std::string& text)
    {
        if (text.empty())
        {
            I32(0);
            return;
        }
        I32(int32_t(text.size() + 1));
        m_Bytes.append(text);
        U8(0);
    }
    std::string& Bytes() { return m_Bytes; }

private:
    std::string m_Bytes;
};

// Sums the entries of the six parameter lists only; counts, shader names and textures are not
// included. Sampler and texture-stage entries share the render states' entry size, since each of
// them is written as 8 bytes. A new list or a changed entry in WritePass needs the matching change
// here.
size_t ParamBytes(const PassRecord& p)
{
    return (p.RenderStates.size() + p.SamplerStates.size() + p.TextureStageStates.size()) * STATE_ENTRY_BYTES +
           p.Constants.size() * CONSTANT_ENTRY_BYTES + p.Lights.size() * LIGHT_ENTRY_BYTES +
           p.Dynamic.size() * DYNAMIC_ENTRY_BYTES;
}

void WritePass(Out& o, const PassRecord& p)
{
    o.U32(TAG_PASS);
    o.U32(p.Flags);
    o.I32(int32_t(p.RenderStates.size()));
    for (const StateEntry& e : p.RenderStates)
    {
        o.U32(e.State);
        o.U32(e.Value);
    }
    // The two lists share one layout and each has its own count, so only their order tells them
    // apart.
    for (const std::vector<StageEntry>* list : {&p.SamplerStates, &p.TextureStageStates})
    {
        o.I32(int32_t(list->size()));
        for (const StageEntry& e : *list)
        {
            o.U16(e.Stage);
            o.U16(e.Type);
            o.U32(e.Value);
        }
    }
    o.I32(int32_t(p.Constants.size()));
    for (const ConstantEntry& c : p.Constants)
    {
        // Four floats and two 16-bit fields make 20 bytes per constant.
        for (float v : c.Value)
            o.F32(v);
        o.U16(c.Register);
        o.U16(c.IsPixel);
    }
    o.I32(int32_t(p.Lights.size()));
    for (const LightEntry& l : p.Lights)
    {
        o.U8(l.Register);
        o.U8(l.LightCount);
        o.U8(l.LightStart);
        o.U8(l.Kind);
    }
    o.I32(int32_t(p.Dynamic.size()));
    for (const DynamicEntry& d : p.Dynamic)
    {
        o.U8(d.Type);
        o.U8(d.Count);
        o.U8(d.Register);
        o.U8(d.Swizzle);
        // With the four bytes before it, an entry takes 4 + 4 + 16 + 8 = 32 bytes.
        for (uint8_t t : d.ParamType)
            o.U8(t);
        for (uint32_t v : d.Param)
            o.U32(v);
        for (uint16_t v : d.Offset)
            o.U16(v);
    }
    o.I32(p.PixelShaderVersion);
    o.I32(p.VertexShaderVersion);
    o.String(p.PixelShaderName);
    o.String(p.VertexShaderName);
    o.U32(p.VertexFlags);
    o.U16(p.VertexPointLights);
    o.U16(p.VertexDirLights);
    o.U32(p.VertexPacked);
    o.U32(p.PixelKey);
    o.U32(TAG_MARK);
    // The group ends are not derived from the Dynamic list; the caller has to group the entries
    // and set the ends to match.
    o.U16(p.DynamicGlobalEnd);
    o.U16(p.DynamicObjectEnd);
    o.U16(p.DynamicMaterialEnd);
    o.U16(p.SkipLights);
    for (uint8_t e : p.LightEnds)
        o.U8(e);
    // This count has 16 bits, unlike the 32-bit counts of the other lists, so a pass can hold at
    // most 65535 textures.
    o.U16(uint16_t(p.Textures.size()));
    o.U16(p.TextureGlobalEnd);
    // The material end comes before the object end here, the reverse of the dynamic ends above.
    o.U16(p.TextureMaterialEnd);
    o.U16(p.TextureObjectEnd);
    for (const TextureEntry& t : p.Textures)
    {
        o.U16(t.Sampler);
        o.U16(t.SamplerHandle);
    }
}

} // namespace

std::string Write(const Arena& arena)
{
    Out o;
    o.U32(TAG_ARENA);
    o.U32(arena.Version);
    o.I32(int32_t(arena.Aliases.size()));
    for (const auto& a : arena.Aliases)
    {
        o.String(a.first);
        o.String(a.second);
    }

    const ParamsRecord& params = arena.Params;
    o.U32(TAG_PARAMS);
    // The parameter block takes the format's constant, so a caller who changes arena.Version
    // changes only the file header.
    o.U32(VERSION);
    // Five counts stand together ahead of the tagged lists; the constant textures are not among
    // them and carry their count after their own tag.
    o.I32(int32_t(params.Floats.size()));
    o.I32(int32_t(params.Float4s.size()));
    o.I32(int32_t(params.Ints.size()));
    o.I32(int32_t(params.Arrays.size()));
    o.I32(int32_t(params.Samplers.size()));
    o.U32(TAG_FLOATS);
    for (const auto& f : params.Floats)
    {
        o.String(f.first);
        o.F32(f.second);
    }
    o.U32(TAG_FLOAT4S);
    for (const auto& f : params.Float4s)
    {
        o.String(f.first);
        for (float v : f.second)
            o.F32(v);
    }
    o.U32(TAG_INTS);
    for (const auto& i : params.Ints)
    {
        o.String(i.first);
        o.I32(i.second);
    }
    o.U32(TAG_ARRAYS);
    for (const std::string& a : params.Arrays)
        o.String(a);
    o.U32(TAG_SAMPLERS);
    for (const SamplerRecord& s : params.Samplers)
    {
        o.String(s.Name);
        o.U16(s.Slot);
        o.U16(s.Index);
        for (uint8_t b : s.States)
            o.U8(b);
        // Brings the fixed part after the name to 12 bytes: two 16-bit fields, six state bytes and
        // these two.
        o.U16(0);
    }
    o.U32(TAG_CONST_TEXTURES);
    o.I32(int32_t(params.ConstTextures.size()));
    for (const std::string& t : params.ConstTextures)
        o.String(t);

    // First walk over the render states, for totals that have to be written before them. A restore
    // pass counts like any other: two states with 2 and 1 passes, one of them with a restore, give
    // 4.
    int32_t passes = 0;
    size_t bytes = 0;
    for (const RenderStateRecord& rs : arena.RenderStates)
    {
        for (const PassRecord& p : rs.Passes)
            bytes += ParamBytes(p);
        passes += int32_t(rs.Passes.size());
        if (rs.HasRestore)
        {
            bytes += ParamBytes(rs.Restore);
            ++passes;
        }
    }
    o.I32(int32_t(arena.RenderStates.size()));
    // The extras are added to the finished sums, so with their default of 0 the totals match the
    // records.
    o.I32(passes + arena.ExtraPasses);
    o.I32(int32_t(bytes) + arena.ExtraParamBytes);
    // Both slot numbers are written as given and don't follow from the effects' Lods or Special
    // arrays.
    o.I32(arena.LodSlots);
    o.I32(arena.SpecialSlots);
    for (const RenderStateRecord& rs : arena.RenderStates)
    {
        o.U32(TAG_RENDERSTATE);
        o.String(rs.Name);
        o.U16(rs.Flags);
        // A zero field that fills the 16-bit flags up to four bytes.
        o.U16(0);
        o.U32(rs.MacroKey);
        o.U32(rs.ConditionKey);
        o.I32(int32_t(rs.Passes.size()));
        for (const PassRecord& p : rs.Passes)
            WritePass(o, p);
        // Tells whether one more pass record follows. Without HasRestore the Restore record is
        // ignored here and in the totals alike.
        o.I32(rs.HasRestore ? 1 : 0);
        if (rs.HasRestore)
            WritePass(o, rs.Restore);
        for (int32_t b : rs.Blend)
            o.I32(b);
    }

    o.I32(int32_t(arena.Effects.size()));
    for (const EffectRecord& e : arena.Effects)
    {
        o.U32(TAG_EFFECT);
        o.String(e.Name);
        o.I32(e.AliasIndex);
        o.U32(e.Key);
        o.U16(e.Flags);
        o.U16(0);
        o.I32(e.Default);
        o.I32(int32_t(e.States.size()));
        for (int32_t s : e.States)
            o.I32(s);
        // Special has a fixed length of eight, so no count is written, unlike the lists around it.
        for (int32_t s : e.Special)
            o.I32(s);
        o.I32(int32_t(e.Lods.size()));
        for (int32_t l : e.Lods)
            o.I32(l);
        o.I32(int32_t(e.Conditions.size()));
        for (const auto& c : e.Conditions)
        {
            o.U32(c.first);
            o.I32(c.second);
        }
    }
    // Bytes() returns a reference, so the explicit move is what hands the buffer over without
    // copying it; the local writer is not used afterwards.
    return std::move(o.Bytes());
}

} // namespace Vesk::ShaderArenaWriter
