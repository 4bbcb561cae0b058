// Test helpers of the HLSL compiler: compile a text, read its constant table, run it on the
// shader machine with uniform values by name.
#pragma once

#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderMachine.h"
#include "Platform/gpu/ShaderProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace HlslTest
{

using Vec4 = std::array<float, 4>;

struct Compiled
{
    HRESULT hr = 0;
    std::vector<uint32_t> tokens;
    std::string errors;
    bool Ok() const { return hr == D3D_OK && !tokens.empty(); }
};

inline Compiled Compile(const std::string& text, const char* entry, const char* profile,
                        const D3DXMACRO* macros = nullptr, ID3DXInclude* include = nullptr)
{
    Compiled c;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    c.hr = D3DXCompileShader(text.c_str(), uint32_t(text.size()), macros, include, entry, profile, 0, &code,
                             &errors, nullptr);
    if (code)
    {
        c.tokens.resize(code->GetBufferSize() / 4);
        std::memcpy(c.tokens.data(), code->GetBufferPointer(), c.tokens.size() * 4);
        code->Release();
    }
    if (errors)
    {
        c.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return c;
}

// Instructions of a token stream (declarations, definitions and comments not counted).
inline size_t InstructionCount(const std::vector<uint32_t>& tokens)
{
    auto p = Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), nullptr);
    return p ? p->code.size() : 0;
}

// A plain listing of the decoded instructions (opcode numbers and registers), for messages.
inline std::string Listing(const std::vector<uint32_t>& tokens)
{
    auto p = Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), nullptr);
    if (!p)
        return "(not decodable)";
    std::string out;
    auto reg = [](uint8_t type, uint16_t index) { return "t" + std::to_string(type) + "[" + std::to_string(index) + "]"; };
    for (const auto& d : p->floatDefs)
        out += "def c" + std::to_string(d.first) + " " + std::to_string(d.second[0]) + " " + std::to_string(d.second[1]) +
               " " + std::to_string(d.second[2]) + " " + std::to_string(d.second[3]) + "\n";
    for (const auto& in : p->code)
    {
        out += "op" + std::to_string(in.op);
        if (in.hasDest)
            out += " " + reg(in.dst.type, in.dst.index) + "." + std::to_string(in.dst.mask) + (in.dst.saturate ? "_sat" : "");
        for (int k = 0; k < in.srcCount; ++k)
        {
            const auto& s = in.src[k];
            out += std::string(", ") + (s.mod ? "-" : "") + reg(s.type, s.index) + (s.relative ? "[a]" : "") + ".";
            for (int c = 0; c < 4; ++c)
                out += "xyzw"[s.swizzle[c]];
        }
        out += "\n";
    }
    return out;
}

// A program ready to run, with its constants set by name.
class Runner
{
public:
    explicit Runner(const std::vector<uint32_t>& tokens)
    {
        std::string why;
        m_Program = Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), &why);
        EXPECT_TRUE(m_Program) << why;
        ID3DXConstantTable* t = nullptr;
        if (D3DXGetShaderConstantTable(tokens.data(), &t) == D3D_OK)
            m_Table.reset(t);
        m_Floats.assign(256, Vec4{0, 0, 0, 0});
    }
    ~Runner()
    {
        if (m_Table)
            m_Table.release()->Release();
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    bool Valid() const { return m_Program != nullptr; }
    ID3DXConstantTable* Table() { return m_Table.get(); }
    const Vesk::Gpu::ShaderProgram& Program() const { return *m_Program; }

    // Sets the registers of a named constant (absent names are ignored: unused constants).
    void Set(const char* name, const std::vector<Vec4>& regs)
    {
        if (!m_Table)
            return;
        uint32_t r = m_Table->RegisterOf(name);
        if (r == 0xFFFF)
            return;
        for (size_t i = 0; i < regs.size() && r + i < m_Floats.size(); ++i)
            m_Floats[r + i] = regs[i];
    }
    void SetSampler(size_t stage, const Vesk::Gpu::ShaderSampler& s) { m_Samplers[stage] = s; }

    // Runs a vertex program; outputs by semantic: usage and index -> value.
    std::map<std::pair<int, int>, Vec4> Vertex(const std::array<Vec4, 16>& inputs)
    {
        Vesk::Gpu::ShaderEnv env;
        Prepare(env);
        Vesk::Gpu::VertexOutputs out;
        Vesk::Gpu::RunVertexProgram(env, inputs, out);
        std::map<std::pair<int, int>, Vec4> r;
        r[{0, 0}] = out.pos;
        for (int reg = 0; reg < 12; ++reg)
        {
            uint8_t usage = 0, index = 0;
            if (Vesk::Gpu::VertexOutputSemantic(*m_Program, reg, usage, index))
                r[{usage, index}] = out.o[size_t(reg)];
        }
        return r;
    }

    // Runs a pixel program on one pixel with texture coordinate sets 0..7 and colours 0, 1.
    Vesk::Gpu::PixelOutputs Pixel(const std::array<Vec4, 8>& texcoords, const std::array<Vec4, 2>& colors = {},
                                  float x = 0, float y = 0, bool front = true)
    {
        std::vector<float> lane(64, 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4; ++k)
                lane[size_t(4 * c + k)] = colors[size_t(c)][size_t(k)];
        for (int t = 0; t < 8; ++t)
            for (int k = 0; k < 4; ++k)
                lane[size_t(9 + 4 * t + k)] = texcoords[size_t(t)][size_t(k)];
        std::array<int16_t, 10> slots;
        slots.fill(-1);
        for (const Vesk::Gpu::ShaderDecl& d : m_Program->decls)
            if (d.type == 1 && d.index < 10)
                slots[d.index] = int16_t(Vesk::Gpu::FixedVaryingSlot(d.usage, d.usageIndex));
        Vesk::Gpu::ShaderEnv env;
        Prepare(env);
        Vesk::Gpu::PixelInputs in;
        in.lanes = {lane.data(), lane.data(), lane.data(), lane.data()};
        in.laneCount = 1;
        in.inputSlots = slots.data();
        in.x = x;
        in.y = y;
        in.front = front;
        Vesk::Gpu::PixelOutputs out;
        Vesk::Gpu::RunPixelProgram(env, in, out);
        return out;
    }

private:
    void Prepare(Vesk::Gpu::ShaderEnv& env)
    {
        std::array<std::array<int32_t, 4>, 16> ints{};
        std::array<bool, 16> bools{};
        Vesk::Gpu::PrepareEnv(env, *m_Program, m_Floats, ints, bools);
        env.samplers = m_Samplers;
    }

    struct TableRelease
    {
        void operator()(ID3DXConstantTable*) const {}
    };
    std::shared_ptr<const Vesk::Gpu::ShaderProgram> m_Program;
    std::unique_ptr<ID3DXConstantTable, TableRelease> m_Table;
    std::vector<std::array<float, 4>> m_Floats;
    std::array<Vesk::Gpu::ShaderSampler, 16> m_Samplers{};
};

inline void WriteSeed(const char* target, const std::string& name, const std::string& data)
{
    std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

} // namespace HlslTest
