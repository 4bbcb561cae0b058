// The block interpreter of pixel programs. Lanes are numbered group * 16 + pixel: group 0 holds
// the pixels, groups 1..3 their right, lower and lower-right quad neighbours. Vector types of
// the compiler carry a register component of 16 lanes; every operation on them is the IEEE
// operation the scalar machine does on one lane, so the results agree bit for bit whatever
// width the machine's vectors have.
#include "Platform/gpu/WideShader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

// Vectors pass between this file's own functions only, so how wide ones are passed is no
// concern of any other code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Vesk::Gpu
{
using namespace Sh;

namespace
{
constexpr uint32_t kInstructionBudget = 1u << 18; // as the lane machine's
constexpr int kMaxLoopCount = 255;

namespace Baseline
{
#define VESK_NATIVE_BYTES 16
#include "Platform/gpu/WideMachine.inl"
#include "Platform/gpu/WideRaster.inl"
#undef VESK_NATIVE_BYTES
} // namespace Baseline

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VESK_WIDE_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
namespace Avx2
{
#define VESK_NATIVE_BYTES 32
#include "Platform/gpu/WideMachine.inl"
#include "Platform/gpu/WideRaster.inl"
#undef VESK_NATIVE_BYTES
} // namespace Avx2
#pragma GCC pop_options

// Whole blocks in one register per component. The target brings fused multiply-add with it,
// which nothing here may use: the build keeps products and sums apart (-ffp-contract=off).
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl,popcnt")
namespace Avx512
{
#define VESK_NATIVE_BYTES 64
#include "Platform/gpu/WideMachine.inl"
#include "Platform/gpu/WideRaster.inl"
#undef VESK_NATIVE_BYTES
} // namespace Avx512
#pragma GCC pop_options
#endif

// The vectors the fast path runs on.
enum class Width : uint8_t
{
    Baseline, // every x86-64 processor's
    Avx2,
    Avx512,
};

std::atomic<uint32_t> g_WidestBytes{0}; // a limit set by tests (0: none)

// The widest vectors the processor has, looked up once (every block asks).
Width Supported()
{
#ifdef VESK_WIDE_AVX2
    // Every processor with these vectors counts bits in one instruction; the wide code counts on it.
    if (!__builtin_cpu_supports("popcnt"))
        return Width::Baseline;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return Width::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return Width::Avx2;
#endif
    return Width::Baseline;
}

Width Widest()
{
    static const Width supported = Supported();
    uint32_t limit = g_WidestBytes.load(std::memory_order_relaxed);
    if (limit == 0)
        return supported;
    if (supported == Width::Avx512 && limit >= 64)
        return Width::Avx512;
    if (supported != Width::Baseline && limit >= 32)
        return Width::Avx2;
    return Width::Baseline;
}

Width WidthOf(bool narrow)
{
    return narrow ? Width::Baseline : Widest();
}

#ifndef VESK_WIDE_AVX2
namespace Avx2 = Baseline;
namespace Avx512 = Baseline;
#endif

// Calls the function of the machine of the width chosen.
#define VESK_WIDE_CALL(narrow, call)                                                                         \
    switch (WidthOf(narrow))                                                                                 \
    {                                                                                                        \
    case Width::Avx512:                                                                                      \
        return Avx512::call;                                                                                 \
    case Width::Avx2:                                                                                        \
        return Avx2::call;                                                                                   \
    default:                                                                                                 \
        return Baseline::call;                                                                               \
    }

// ---------------------------------------------------------------------------------------
// Planning

bool LodMatters(const ShaderSampler& s)
{
    const IDirect3DBaseTexture9* tex = s.texture;
    if (!tex || tex->GetLevelCount() == 0)
        return false;
    bool oneLevel = s.state.mipFilter == D3DTEXF_NONE || tex->GetLevelCount() <= 1;
    return !(s.state.magFilter == s.state.minFilter && oneLevel);
}

// Branches, loops and subroutines.
bool FlowControl(uint16_t op)
{
    switch (op)
    {
    case OP_IF:
    case OP_IFC:
    case OP_ELSE:
    case OP_ENDIF:
    case OP_LOOP:
    case OP_REP:
    case OP_ENDLOOP:
    case OP_ENDREP:
    case OP_BREAK:
    case OP_BREAKC:
    case OP_BREAKP:
    case OP_CALL:
    case OP_CALLNZ:
    case OP_RET:
    case OP_LABEL:
        return true;
    default:
        return false;
    }
}

bool Supported(uint16_t op)
{
    if (FlowControl(op))
        return true;
    switch (op)
    {
    case OP_NOP:
    case OP_PHASE:
    case OP_M4x4:
    case OP_M4x3:
    case OP_M3x4:
    case OP_M3x3:
    case OP_M3x2:
    case OP_DSX:
    case OP_DSY:
    case OP_TEX:
    case OP_TEXLDL:
    case OP_TEXLDD:
    case OP_TEXKILL:
        return true;
    default:
    {
        ShaderInstruction probe;
        probe.op = op;
        std::array<Vec4, 4> s{};
        Vec4 r;
        return LaneArithmetic(probe, 2, 0, s, r);
    }
    }
}

// An upper bound of the instructions a run of code[first, last) steps through, every branch
// taken and every loop run to its count; calls nest at most 8 deep as in the machine.
uint64_t StepBound(const ShaderProgram& p, const ShaderEnv& env, uint32_t first, uint32_t last, int depth)
{
    uint64_t steps = 0;
    for (uint32_t pc = first; pc < last && pc < p.code.size() && steps < kInstructionBudget;)
    {
        const ShaderInstruction& in = p.code[pc];
        if (in.op == OP_LOOP || in.op == OP_REP)
        {
            const auto& iv = env.ints[in.src[in.op == OP_LOOP ? 1 : 0].index];
            uint64_t count = uint64_t(std::clamp(iv[0], 0, kMaxLoopCount));
            uint64_t body = StepBound(p, env, pc + 1, in.jump, depth) + 1;
            steps += 1 + count * body;
            pc = in.jump + 1;
            continue;
        }
        steps += 1;
        if ((in.op == OP_CALL || in.op == OP_CALLNZ) && depth < 8)
        {
            uint32_t target = uint32_t(p.code.size());
            for (const auto& l : p.labels)
                if (l.first == in.src[0].index)
                    target = l.second;
            // The routine (from the instruction after its label) runs to its ret or into the
            // next label.
            uint32_t end = target;
            while (end < p.code.size() && p.code[end].op != OP_LABEL)
                ++end;
            steps += StepBound(p, env, target, end + 1, depth + 1);
        }
        ++pc;
    }
    return steps;
}

struct RegisterSet
{
    // One bit per register of each file the slice tracks.
    uint64_t bits[32] = {};
    bool Has(uint8_t type, uint32_t index, bool relative) const
    {
        if (type >= 32)
            return false;
        return relative ? bits[type] != 0 : index < 64 && ((bits[type] >> index) & 1);
    }
    bool Add(uint8_t type, uint32_t index, bool relative)
    {
        if (type >= 32)
            return false;
        uint64_t add = relative ? ~uint64_t(0) : (index < 64 ? uint64_t(1) << index : 0);
        uint64_t old = bits[type];
        bits[type] |= add;
        return bits[type] != old;
    }
};

// The registers source k of an instruction reads from its index on: the matrix rows of a
// matrix instruction's second source, one register otherwise.
uint32_t RowsRead(const ShaderInstruction& in, int k)
{
    if (k != 1)
        return 1;
    return in.op == OP_M4x4 || in.op == OP_M3x4   ? 4
           : in.op == OP_M4x3 || in.op == OP_M3x3 ? 3
           : in.op == OP_M3x2                     ? 2
                                                  : 1;
}

// Registers an instruction reads: its sources (with the matrix rows), its predicate.
bool AddReads(const ShaderInstruction& in, RegisterSet& set)
{
    bool changed = false;
    for (int k = 0; k < in.srcCount; ++k)
    {
        const ShaderSource& s = in.src[k];
        int rows = int(RowsRead(in, k));
        for (int row = 0; row < rows; ++row)
            changed |= set.Add(s.type, uint32_t(s.index) + uint32_t(row), s.relative);
    }
    if (in.predicated)
        changed |= set.Add(REG_PREDICATE, 0, false);
    return changed;
}

bool IsCondition(uint16_t op)
{
    return op == OP_IF || op == OP_IFC || op == OP_BREAKC || op == OP_BREAKP || op == OP_CALLNZ;
}

// Whether an instruction can run straight from the register files: one of the common arithmetic
// operations, neither predicated nor addressed relatively, on registers the files hold. With
// `addressed`, whether it could but for constants it reads through the address register (and it
// reads some).
bool Direct(const ShaderEnv& env, const ShaderInstruction& in, bool addressed = false)
{
    switch (in.op)
    {
    case OP_MOV:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_MAD:
    case OP_DP3:
    case OP_DP4:
    case OP_MIN:
    case OP_MAX:
    case OP_SLT:
    case OP_SGE:
    case OP_CMP:
    case OP_LRP:
    case OP_DP2ADD:
    case OP_ABS:
        break;
    default:
        return false;
    }
    bool pixel = env.program->pixel;
    if (in.predicated || !in.hasDest || in.dst.relative)
        return false;
    const ShaderDest& d = in.dst;
    bool destOk = pixel ? (d.type == REG_TEMP && d.index < 32) || (d.type == REG_COLOROUT && d.index < 4)
                        : (d.type == REG_TEMP && d.index < 32) || d.type == REG_RASTOUT ||
                              (d.type == REG_ATTROUT && d.index < 12) || d.type == REG_OUTPUT;
    if (!destOk)
        return false;
    bool anyAddressed = false;
    for (int k = 0; k < in.srcCount; ++k)
    {
        const ShaderSource& s = in.src[k];
        if (s.mod != SRC_NONE && s.mod != SRC_NEG && s.mod != SRC_ABS && s.mod != SRC_ABSNEG)
            return false;
        if (s.relative)
        {
            if (!addressed || pixel || s.type != REG_CONST || s.relType == REG_LOOP)
                return false;
            anyAddressed = true;
            continue;
        }
        bool ok = (s.type == REG_TEMP && s.index < 32) || (s.type == REG_INPUT && s.index < 16) ||
                  (s.type == REG_CONST && s.index < env.floats.size()) ||
                  (pixel && s.type == REG_ADDR && s.index < 8);
        if (!ok)
            return false;
    }
    return !addressed || anyAddressed;
}

// The temporaries a program without flow control may read before it has written all four of
// their components on every lane (all of them for other programs).
uint32_t ReadBeforeWritten(const ShaderProgram& p)
{
    uint32_t read = 0, written = 0;
    uint8_t parts[32] = {};
    for (const ShaderInstruction& in : p.code)
    {
        if (FlowControl(in.op))
            return ~0u;
        auto reads = [&](uint8_t type, uint16_t index, bool relative, uint32_t rows)
        {
            if (type != REG_TEMP)
                return true;
            if (relative)
                return false;
            // Matrix operations read the rows after the one named.
            for (uint32_t r = index; r < index + rows && r < 32; ++r)
                if (!((written >> r) & 1))
                    read |= 1u << r;
            return true;
        };
        for (int k = 0; k < in.srcCount; ++k)
            if (!reads(in.src[k].type, in.src[k].index, in.src[k].relative, RowsRead(in, k)))
                return ~0u;
        if (in.op == OP_TEXKILL && !reads(in.dst.type, in.dst.index, in.dst.relative, 1))
            return ~0u;
        if (in.hasDest && in.op != OP_TEXKILL && in.dst.type == REG_TEMP)
        {
            if (in.dst.relative)
                return ~0u;
            if (!in.predicated && in.dst.index < 32)
            {
                parts[in.dst.index] |= in.dst.mask & 0xF;
                if (parts[in.dst.index] == 0xF)
                    written |= 1u << in.dst.index;
            }
        }
    }
    return read;
}

void PlanDirect(const ShaderEnv& env, WidePlan& plan)
{
    const ShaderProgram& p = *env.program;
    plan.direct.assign(p.code.size(), 0);
    plan.relativeDirect.assign(p.pixel ? 0 : p.code.size(), 0);
    for (size_t i = 0; i < p.code.size(); ++i)
    {
        plan.direct[i] = Direct(env, p.code[i]);
        if (!p.pixel && !plan.direct[i])
            plan.relativeDirect[i] = Direct(env, p.code[i], true);
    }
    plan.straight = p.mainEnd <= p.code.size() && p.mainEnd < kInstructionBudget;
    for (uint32_t i = 0; i < p.mainEnd && i < p.code.size(); ++i)
        plan.straight &= !FlowControl(p.code[i].op);
    RenumberPlan(plan);
    plan.shape = plan.id;
}

// Starts a plan afresh, keeping the storage of its per-instruction lists.
void ResetPlan(WidePlan& plan)
{
    std::vector<uint8_t> quad = std::move(plan.quad), direct = std::move(plan.direct),
                         relativeDirect = std::move(plan.relativeDirect);
    plan = WidePlan{};
    quad.clear();
    direct.clear();
    relativeDirect.clear();
    plan.quad = std::move(quad);
    plan.direct = std::move(direct);
    plan.relativeDirect = std::move(relativeDirect);
}

} // namespace

void RenumberPlan(WidePlan& plan)
{
    static std::atomic<uint64_t> s_Plans{0};
    plan.id = ++s_Plans;
}

void PlanWideVertices(const ShaderEnv& env, WidePlan& plan)
{
    ResetPlan(plan);
    const ShaderProgram& p = *env.program;
    if (p.pixel)
        return;
    for (const ShaderInstruction& in : p.code)
    {
        if (!Supported(in.op))
            return;
        // The address register may pick constants only; outputs go by aL alone.
        if (in.hasDest && in.dst.relative && in.dst.relType != REG_LOOP)
            return;
        for (int k = 0; k < in.srcCount; ++k)
            if (in.src[k].relative && in.src[k].relType != REG_LOOP && in.src[k].type != REG_CONST)
                return;
        if (in.hasDest && in.dst.type == REG_TEMP)
            plan.temps = std::max<uint32_t>(plan.temps, std::min<uint32_t>(in.dst.index + 1u, 32));
        for (int k = 0; k < in.srcCount; ++k)
        {
            const ShaderSource& s = in.src[k];
            uint32_t rows = RowsRead(in, k);
            if (s.type == REG_TEMP)
                plan.temps =
                    s.relative ? 32 : std::max<uint32_t>(plan.temps, std::min<uint32_t>(s.index + rows, 32));
            else if (s.type == REG_INPUT)
            {
                // (A matrix instruction's rows are counted with the registers after the one named.)
                uint32_t bits = s.relative ? 0xFFFFu : (s.index < 16 ? ((1u << rows) - 1) << s.index : 0);
                plan.inputs |= bits & 0xFFFFu;
            }
        }
    }
    if (StepBound(p, env, 0, uint32_t(p.code.size()), 0) >= kInstructionBudget - 1)
        return;
    plan.quad.assign(p.code.size(), 0);
    PlanDirect(env, plan);
    plan.usable = true;
}

// The components of its register a source reads: those its swizzle names.
uint8_t SwizzleParts(const ShaderSource& s)
{
    uint8_t parts = 0;
    for (int k = 0; k < 4; ++k)
        parts |= uint8_t(1u << (s.swizzle[k] & 3));
    return parts;
}

// The components a texture read takes of its coordinates, for the read and for its level of
// detail: the first two a plain read of a prepared 2D texture takes, else what the swizzle names.
uint8_t CoordinateParts(const ShaderEnv& env, const ShaderInstruction& in)
{
    const ShaderSource& s = in.src[0];
    if (in.control == 0 && env.samplers[in.src[1].index & 15].prepared)
        return uint8_t(1u << (s.swizzle[0] & 3) | 1u << (s.swizzle[1] & 3));
    return SwizzleParts(s);
}

// Adds the components a source reads to the v# and t# registers it names (with a matrix's rows).
void AddParts(const ShaderSource& s, uint32_t rows, uint8_t parts, uint8_t* inputs, uint8_t* textures)
{
    if (s.type != REG_INPUT && s.type != REG_ADDR)
        return;
    uint8_t* to = s.type == REG_INPUT ? inputs : textures;
    uint32_t count = s.type == REG_INPUT ? 16 : 8;
    for (uint32_t r = 0; r < count; ++r)
        if (s.relative || (r >= s.index && r < s.index + rows))
            to[r] |= s.relative ? 15 : parts;
}

// The components of the v# and t# registers that the pixels' own group and the neighbour groups
// read: every source's swizzle, a texture read's coordinates as CoordinateParts has them; the
// neighbours read what the instructions they run and the conditions read, and the coordinates
// of every gradient and texture read.
void PlanParts(const ShaderEnv& env, WidePlan& plan)
{
    const ShaderProgram& p = *env.program;
    std::fill(std::begin(plan.inputParts), std::end(plan.inputParts), 0);
    std::fill(std::begin(plan.textureParts), std::end(plan.textureParts), 0);
    std::fill(std::begin(plan.quadInputParts), std::end(plan.quadInputParts), 0);
    std::fill(std::begin(plan.quadTextureParts), std::end(plan.quadTextureParts), 0);
    for (size_t i = 0; i < p.code.size(); ++i)
    {
        const ShaderInstruction& in = p.code[i];
        bool neighbours = (i < plan.quad.size() && plan.quad[i]) || IsCondition(in.op);
        for (int k = 0; k < in.srcCount; ++k)
        {
            const ShaderSource& s = in.src[k];
            uint32_t rows = RowsRead(in, k);
            bool coordinate = in.op == OP_TEX && k == 0;
            uint8_t parts = coordinate ? CoordinateParts(env, in) : SwizzleParts(s);
            AddParts(s, rows, parts, plan.inputParts, plan.textureParts);
            if (neighbours)
                AddParts(s, rows, SwizzleParts(s), plan.quadInputParts, plan.quadTextureParts);
            else if (coordinate || (k == 0 && (in.op == OP_DSX || in.op == OP_DSY)))
                AddParts(s, rows, parts, plan.quadInputParts, plan.quadTextureParts);
        }
        if (in.op == OP_TEXKILL)
        {
            ShaderSource s;
            s.type = in.dst.type;
            s.index = in.dst.index;
            s.relative = in.dst.relative;
            AddParts(s, 1, 15, plan.inputParts, plan.textureParts);
        }
    }
}

void PlanWidePixels(const ShaderEnv& env, WidePlan& plan)
{
    ResetPlan(plan);
    const ShaderProgram& p = *env.program;
    if (!p.pixel || p.major < 2)
        return;
    for (const ShaderInstruction& in : p.code)
        if (!Supported(in.op))
            return;
    if (StepBound(p, env, 0, uint32_t(p.code.size()), 0) >= kInstructionBudget - 1)
        return;
    size_t n = p.code.size();
    plan.quad.assign(n, 0);
    // Gradient reads: dsx, dsy, and texture reads whose level of detail matters.
    RegisterSet need;
    bool any = false;
    for (const ShaderInstruction& in : p.code)
    {
        bool gradient = in.op == OP_DSX || in.op == OP_DSY ||
                        (in.op == OP_TEX && LodMatters(env.samplers[in.src[1].index & 15]));
        if (gradient)
        {
            need.Add(in.src[0].type, in.src[0].index, in.src[0].relative);
            any = true;
        }
    }
    if (any && p.needsQuad)
    {
        // Neighbour lanes follow the flow control themselves, so its conditions are needed too.
        for (const ShaderInstruction& in : p.code)
            if (IsCondition(in.op))
                AddReads(in, need);
        // What writes a needed register runs on the neighbours, and needs what it reads.
        for (bool changed = true; changed;)
        {
            changed = false;
            for (size_t i = 0; i < n; ++i)
            {
                const ShaderInstruction& in = p.code[i];
                if (plan.quad[i] || !in.hasDest || in.op == OP_TEXKILL)
                    continue;
                if (!need.Has(in.dst.type, in.dst.index, in.dst.relative))
                    continue;
                plan.quad[i] = 1;
                AddReads(in, need);
                changed = true;
            }
        }
        // Inputs the neighbour groups read: those of the instructions and conditions they run,
        // and the coordinates of every texture read (its level of detail is taken from the
        // neighbours whether it matters or not).
        RegisterSet neighbours = need;
        for (const ShaderInstruction& in : p.code)
            if (in.op == OP_TEX)
                neighbours.Add(in.src[0].type, in.src[0].index, in.src[0].relative);
        plan.quadInputs = uint32_t(neighbours.bits[REG_INPUT]);
        plan.quadTextures = uint32_t(neighbours.bits[REG_ADDR]);
        // The lower-right lane is read only by gradients taken on the right and lower lanes.
        plan.groups = 3;
        for (size_t i = 0; i < n; ++i)
        {
            const ShaderInstruction& in = p.code[i];
            bool gradient = in.op == OP_DSX || in.op == OP_DSY || in.op == OP_TEX;
            if (plan.quad[i] && gradient)
                plan.groups = 4;
        }
    }
    for (const ShaderInstruction& in : p.code)
    {
        if (in.hasDest && in.dst.type == REG_TEMP)
            plan.temps = std::max<uint32_t>(plan.temps, std::min<uint32_t>(in.dst.index + 1u, 32));
        for (int k = 0; k < in.srcCount; ++k)
        {
            const ShaderSource& s = in.src[k];
            uint32_t rows = RowsRead(in, k);
            uint32_t bits = s.relative ? 0xFFFFu : (s.index < 16 ? ((1u << rows) - 1) << s.index : 0);
            if (s.type == REG_TEMP)
                plan.temps =
                    s.relative ? 32 : std::max<uint32_t>(plan.temps, std::min<uint32_t>(s.index + rows, 32));
            else if (s.type == REG_INPUT)
                plan.inputs |= bits;
            else if (s.type == REG_ADDR)
                plan.textures |= bits & 0xFF;
            else if (s.type == REG_MISCTYPE)
                plan.position = true;
        }
        if (in.op == OP_TEXKILL && in.dst.type == REG_TEMP)
            plan.temps = std::max<uint32_t>(plan.temps, std::min<uint32_t>(in.dst.index + 1u, 32));
        if (in.op == OP_TEXKILL && in.dst.type == REG_ADDR && in.dst.index < 8)
            plan.textures |= 1u << in.dst.index;
        if (in.op == OP_TEXKILL && in.dst.type == REG_INPUT && in.dst.index < 16)
            plan.inputs |= 1u << in.dst.index;
    }
    plan.unwritten = ReadBeforeWritten(p);
    PlanParts(env, plan);
    PlanDirect(env, plan);
    plan.usable = true;
}

void RunPixelBlock(const ShaderEnv& env, const WidePlan& plan, PixelBlock& block, bool narrow)
{
    VESK_WIDE_CALL(narrow, RunBlock(env, plan, block));
}

namespace
{
void RunVerticesOf(const ShaderEnv& env, const WidePlan& plan, VertexBlock& block, bool narrow)
{
    VESK_WIDE_CALL(narrow, RunVertices(env, plan, block));
}
} // namespace

void RunVertexBlock(const ShaderEnv& env, const WidePlan& plan, VertexBlock& block, bool narrow)
{
    RunVerticesOf(env, plan, block, narrow);
    int reg = PositionOutput(*env.program);
    if (reg == -1)
        return;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < kBlockPixels; ++i)
            block.pos[k][i] = reg >= 0 ? block.out[reg][k][i] : (k == 3 ? 1.0f : 0.0f);
}

uint32_t WritePixelBlock(const PixelBlock& block, const BlockTarget& target, bool narrow)
{
    VESK_WIDE_CALL(narrow, WriteBlock(block, target));
}

bool HasWideVectors()
{
    return Widest() != Width::Baseline;
}

uint32_t WideVectorBytes()
{
    switch (Widest())
    {
    case Width::Avx512:
        return 64;
    case Width::Avx2:
        return 32;
    default:
        return 16;
    }
}

void LimitWideVectors(uint32_t bytes)
{
    g_WidestBytes.store(bytes, std::memory_order_relaxed);
}

uint64_t RasterStamps(const StampTriangle& triangle, const StampDepth& depth, StampSink& sink, bool narrow)
{
    VESK_WIDE_CALL(narrow, RasterStamps(triangle, depth, sink));
}

void InterpolateLanes(PixelBlock& block, const BlockPlanes& planes, uint32_t lanes, bool narrow)
{
    VESK_WIDE_CALL(narrow, InterpolateLanes(block, planes, lanes));
}

void ShadeFixedBlock(const FixedBlockStage& stage, PixelBlock& block, bool narrow)
{
    VESK_WIDE_CALL(narrow, ShadeFixed(stage, block));
}

} // namespace Vesk::Gpu
