// From the dataflow graph to a token stream: what the outputs need is scheduled operands
// first, registers are given component by component as values are made (so that scalars
// share registers and results land in the output registers they are written to), literal
// constants are packed into definitions, and the constant table describes the uniforms the
// code reads.
#include "Platform/d3dx/HlslCompiler.h"
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderTokens.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace Vesk::D3dx::Hlsl
{

namespace
{
using namespace Vesk::Gpu::Sh;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Results that may go to any components: component-wise ones, and single values.
bool FreePlacement(Op op)
{
    switch (op)
    {
    case Op::Dp2Add:
    case Op::Dp3:
    case Op::Dp4:
    case Op::Rcp:
    case Op::Rsq:
    case Op::Exp:
    case Op::Log:
    case Op::Pow:
        return true;
    default:
        return Componentwise(op);
    }
}

bool Resident(Op op)
{
    return op == Op::Const || op == Op::Input || op == Op::Uniform || op == Op::UniformRel;
}

uint16_t Opcode(Op op)
{
    switch (op)
    {
    case Op::Mov:
        return OP_MOV;
    case Op::Add:
        return OP_ADD;
    case Op::Mul:
        return OP_MUL;
    case Op::Mad:
        return OP_MAD;
    case Op::Dp2Add:
        return OP_DP2ADD;
    case Op::Dp3:
        return OP_DP3;
    case Op::Dp4:
        return OP_DP4;
    case Op::Rcp:
        return OP_RCP;
    case Op::Rsq:
        return OP_RSQ;
    case Op::Exp:
        return OP_EXP;
    case Op::Log:
        return OP_LOG;
    case Op::Pow:
        return OP_POW;
    case Op::Min:
        return OP_MIN;
    case Op::Max:
        return OP_MAX;
    case Op::Slt:
        return OP_SLT;
    case Op::Sge:
        return OP_SGE;
    case Op::Frc:
        return OP_FRC;
    case Op::Abs:
        return OP_ABS;
    case Op::Sgn:
        return OP_SGN;
    case Op::Cmp:
        return OP_CMP;
    case Op::Lrp:
        return OP_LRP;
    case Op::Nrm:
        return OP_NRM;
    case Op::SinCos:
        return OP_SINCOS;
    case Op::Crs:
        return OP_CRS;
    case Op::Lit:
        return OP_LIT;
    case Op::Dst:
        return OP_DST;
    case Op::Dsx:
        return OP_DSX;
    case Op::Dsy:
        return OP_DSY;
    default:
        return OP_NOP;
    }
}

// Instruction slots an instruction takes against the model's limit.
uint32_t Slots(Op op)
{
    switch (op)
    {
    case Op::Nrm:
    case Op::Pow:
    case Op::Lit:
        return 3;
    case Op::SinCos:
        return 8;
    case Op::Crs:
        return 2;
    default:
        return 1;
    }
}

struct Place
{
    uint8_t type = REG_TEMP;
    uint32_t index = 0;
    std::array<uint8_t, 4> phys{0, 1, 2, 3};
    bool placed = false;
};

class Generator
{
public:
    Generator(const Graph& g, const Lowered& l, Diagnostics& d, Loc at)
        : m_G(g), m_L(l), m_D(d), m_At(at), m_Prof(g.profile()), m_Place(g.nodes.size()),
          m_Used(g.nodes.size(), 0), m_Last(g.nodes.size(), -1), m_Coalesce(g.nodes.size(), -1)
    {
    }

    bool Run(std::vector<uint32_t>& out)
    {
        Schedule();
        UsedComponents();
        if (!AllocateUniforms())
            return false;
        AllocateConstants();
        if (!Coalesce())
            return false;
        if (!Emit())
            return false;
        out.clear();
        out.push_back((m_Prof.pixel ? 0xFFFF0000u : 0xFFFE0000u) | (m_Prof.version == 0x201 ? 0x201u : m_Prof.version));
        if (!ConstantTable(out))
            return Fail("the constant table is too large for one comment block");
        for (uint32_t t : m_Head)
            out.push_back(t);
        for (uint32_t t : m_Code)
            out.push_back(t);
        out.push_back(kEndToken);
        return true;
    }

private:
    bool Fail(const std::string& what)
    {
        m_D.Error(m_At, what);
        return false;
    }

    // ------------------------------------------------------------------ order
    void Visit(uint32_t n, std::vector<uint8_t>& state)
    {
        // Iterative post-order: operands before the node.
        std::vector<std::pair<uint32_t, int>> stack{{n, 0}};
        while (!stack.empty())
        {
            auto& [id, k] = stack.back();
            if (k == 0)
            {
                if (state[id])
                {
                    stack.pop_back();
                    continue;
                }
                state[id] = 1;
            }
            const Node& node = m_G.nodes[id];
            if (k < node.nargs)
            {
                uint32_t child = node.a[size_t(k)].node;
                ++k;
                if (!state[child])
                    stack.push_back({child, 0});
                continue;
            }
            m_Order.push_back(id);
            stack.pop_back();
        }
    }

    void Schedule()
    {
        std::vector<uint8_t> state(m_G.nodes.size(), 0);
        for (const OutputBinding& o : m_L.outputs)
            for (const Comp& c : o.value)
                Visit(c.node, state);
        for (const Val& k : m_L.kills)
            for (const Comp& c : k)
                Visit(c.node, state);
        for (size_t i = 0; i < m_Order.size(); ++i)
            if (!Resident(m_G.nodes[m_Order[i]].op))
                m_Step.push_back(m_Order[i]);
        m_StepOf.assign(m_G.nodes.size(), -1);
        for (size_t i = 0; i < m_Step.size(); ++i)
            m_StepOf[m_Step[i]] = int(i);
        // Last use of every value: the step of its last reader; outputs and kills read at the end.
        const int end = int(m_Step.size());
        for (size_t i = 0; i < m_Step.size(); ++i)
        {
            const Node& n = m_G.nodes[m_Step[i]];
            for (int k = 0; k < n.nargs; ++k)
            {
                uint32_t src = n.a[size_t(k)].node;
                m_Last[src] = std::max(m_Last[src], int(i));
                if (m_G.nodes[src].op == Op::UniformRel)
                {
                    uint32_t idx = m_G.nodes[src].a[0].node;
                    m_Last[idx] = std::max(m_Last[idx], int(i));
                }
            }
        }
        for (const OutputBinding& o : m_L.outputs)
            for (const Comp& c : o.value)
                m_Last[c.node] = end;
        for (const Val& k : m_L.kills)
            for (const Comp& c : k)
                m_Last[c.node] = end;
    }

    // Positions of operand k that node n reads, given the components of n in use.
    uint8_t ReadMask(const Node& n, int k, uint8_t used) const
    {
        switch (n.op)
        {
        case Op::Construct:
            return (used >> k) & 1 ? 1 : 0;
        case Op::Dp2Add:
            return k < 2 ? 0x3 : 0x1;
        case Op::Dp3:
        case Op::Nrm:
        case Op::Crs:
            return 0x7;
        case Op::Dp4:
            return 0xF;
        case Op::Lit:
            return 0xB;
        case Op::Rcp:
        case Op::Rsq:
        case Op::Exp:
        case Op::Log:
        case Op::Pow:
        case Op::SinCos:
        case Op::UniformRel:
            return 0x1;
        case Op::Tex:
        {
            uint8_t kind = uint8_t(n.offset);
            uint8_t m = kind == uint8_t(SamplerKind::Tex1D) ? 0x1 : kind == uint8_t(SamplerKind::Tex2D) ? 0x3 : 0x7;
            if (k == 0 && (n.variant == TexVariant::Project || n.variant == TexVariant::Bias ||
                           n.variant == TexVariant::Lod))
                m |= 0x8;
            return m;
        }
        default:
            return used;
        }
    }

    void UsedComponents()
    {
        for (const OutputBinding& o : m_L.outputs)
            for (const Comp& c : o.value)
                m_Used[c.node] |= uint8_t(1u << c.c);
        for (const Val& k : m_L.kills)
            for (const Comp& c : k)
                m_Used[c.node] |= uint8_t(1u << c.c);
        for (size_t i = m_Order.size(); i-- > 0;)
        {
            uint32_t id = m_Order[i];
            const Node& n = m_G.nodes[id];
            for (int k = 0; k < n.nargs; ++k)
            {
                uint8_t read = ReadMask(n, k, m_Used[id]);
                const Operand& o = n.a[size_t(k)];
                for (int p = 0; p < 4; ++p)
                    if (read & (1u << p))
                        m_Used[o.node] |= uint8_t(1u << o.swz[size_t(p)]);
            }
        }
    }

    // ------------------------------------------------------------------ uniforms and constants
    bool AllocateUniforms()
    {
        std::vector<bool> used(m_L.uniforms.size(), false);
        for (uint32_t id : m_Order)
        {
            const Node& n = m_G.nodes[id];
            if (n.op == Op::Uniform || n.op == Op::UniformRel || n.op == Op::Tex)
                used[n.extra] = true;
        }
        m_UniformReg.assign(m_L.uniforms.size(), kNone);
        std::vector<bool> floats(std::max<uint32_t>(m_Prof.consts, 1), false), samplers(16, false);
        uint32_t samplerLimit = m_Prof.pixel ? 16 : m_Prof.samplers;
        // Registers given in the text first, then the others in the order they were declared.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < m_L.uniforms.size(); ++i)
            {
                const UniformInfo& u = m_L.uniforms[i];
                if (!used[i] || (pass == 0) != (u.given.set != 0))
                    continue;
                std::vector<bool>& file = u.sampler ? samplers : floats;
                uint32_t limit = u.sampler ? samplerLimit : m_Prof.consts;
                uint32_t count = u.registers;
                uint32_t at = kNone;
                if (pass == 0)
                {
                    at = u.given.index;
                    if (uint64_t(at) + count > limit)
                        return Fail("'" + u.name + "' does not fit in the registers of " + m_Prof.name);
                    for (uint32_t r = at; r < at + count; ++r)
                        if (file[r])
                            return Fail("'" + u.name + "' overlaps another constant's registers");
                }
                else
                {
                    for (uint32_t r = 0; r + count <= limit && at == kNone; ++r)
                    {
                        bool free = true;
                        for (uint32_t k = r; k < r + count && free; ++k)
                            free = !file[k];
                        if (free)
                            at = r;
                    }
                    if (at == kNone)
                        return Fail(u.sampler ? "too many samplers for " + m_Prof.name
                                              : "too many constants for " + m_Prof.name);
                }
                for (uint32_t r = at; r < at + count; ++r)
                    file[r] = true;
                m_UniformReg[i] = at;
            }
        m_FloatUsed = floats;
        for (size_t i = 0; i < m_L.uniforms.size(); ++i)
            if (used[i])
                m_UsedUniforms.push_back(uint32_t(i));
        return true;
    }

    // Literal constants go into 'def' registers, four values each, shared where they repeat.
    uint32_t FreeFloat()
    {
        for (uint32_t r = 0; r < m_FloatUsed.size(); ++r)
            if (!m_FloatUsed[r])
            {
                m_FloatUsed[r] = true;
                return r;
            }
        m_ConstOverflow = true;
        return 0;
    }

    void PlaceConst(uint32_t id)
    {
        const Node& n = m_G.nodes[id];
        uint8_t used = m_Used[id];
        Place& p = m_Place[id];
        p.type = REG_CONST;
        p.placed = true;
        std::vector<int> comps;
        for (int k = 0; k < n.width; ++k)
            if (used & (1u << k))
                comps.push_back(k);
        bool identity = m_Prof.LimitedSwizzles() && comps.size() > 1;
        // A definition that already holds every value.
        for (size_t d = 0; d < m_Defs.size(); ++d)
        {
            auto& def = m_Defs[d];
            bool all = true;
            std::array<uint8_t, 4> phys = p.phys;
            for (int k : comps)
            {
                int found = -1;
                for (int s = 0; s < def.count && found < 0; ++s)
                    if (std::bit_cast<uint32_t>(def.values[size_t(s)]) == std::bit_cast<uint32_t>(n.value[size_t(k)]) &&
                        (!identity || s == k))
                        found = s;
                if (found < 0)
                    all = false;
                else
                    phys[size_t(k)] = uint8_t(found);
            }
            if (all)
            {
                p.index = def.reg;
                p.phys = phys;
                return;
            }
        }
        // Room at the end of a definition, else a new one.
        for (size_t d = 0; d < m_Defs.size() && !identity; ++d)
        {
            auto& def = m_Defs[d];
            int missing = 0;
            for (int k : comps)
            {
                bool have = false;
                for (int s = 0; s < def.count; ++s)
                    have = have || std::bit_cast<uint32_t>(def.values[size_t(s)]) == std::bit_cast<uint32_t>(n.value[size_t(k)]);
                missing += have ? 0 : 1;
            }
            if (def.count + missing <= 4)
            {
                for (int k : comps)
                {
                    int found = -1;
                    for (int s = 0; s < def.count && found < 0; ++s)
                        if (std::bit_cast<uint32_t>(def.values[size_t(s)]) == std::bit_cast<uint32_t>(n.value[size_t(k)]))
                            found = s;
                    if (found < 0)
                    {
                        found = def.count++;
                        def.values[size_t(found)] = n.value[size_t(k)];
                    }
                    p.phys[size_t(k)] = uint8_t(found);
                }
                p.index = def.reg;
                return;
            }
        }
        Def def;
        def.reg = FreeFloat();
        for (int k : comps)
        {
            int slot = identity ? k : def.count;
            def.values[size_t(slot)] = n.value[size_t(k)];
            def.count = std::max(def.count, slot + 1);
            p.phys[size_t(k)] = uint8_t(slot);
        }
        if (identity)
            def.count = 4;
        m_Defs.push_back(def);
        p.index = def.reg;
    }

    void AllocateConstants()
    {
        // Vectors first, so that scalars find their values in them.
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t id : m_Order)
            {
                const Node& n = m_G.nodes[id];
                if (n.op != Op::Const || !m_Used[id])
                    continue;
                if ((pass == 0) != (std::popcount(unsigned(m_Used[id])) > 1))
                    continue;
                PlaceConst(id);
            }
        for (uint32_t id : m_Order)
        {
            const Node& n = m_G.nodes[id];
            if (n.op == Op::SinCos && m_Prof.version < 0x300 && m_SinCosConst == kNone)
            {
                // The two constant operands model 2 programs give sincos.
                Def a, b;
                a.reg = FreeFloat();
                a.values = {-1.0f / 6.0f, 1.0f / 120.0f, -1.0f / 5040.0f, 1.0f / 362880.0f};
                a.count = 4;
                b.reg = FreeFloat();
                b.values = {1.0f, -0.5f, 1.0f / 24.0f, -1.0f / 720.0f};
                b.count = 4;
                m_Defs.push_back(a);
                m_Defs.push_back(b);
                m_SinCosConst = a.reg;
                m_SinCosConst2 = b.reg;
            }
            if (n.op == Op::Input)
            {
                const InputBinding& b = m_L.inputs[n.extra];
                m_Place[id] = {b.regType, b.index, {0, 1, 2, 3}, true};
            }
            else if (n.op == Op::Uniform)
                m_Place[id] = {REG_CONST, m_UniformReg[n.extra] + n.offset, {0, 1, 2, 3}, true};
            else if (n.op == Op::UniformRel)
                m_Place[id] = {REG_CONST, m_UniformReg[n.extra] + n.offset, {0, 1, 2, 3}, true};
        }
    }

    // ------------------------------------------------------------------ outputs
    // A value read only by one output register is computed straight into it.
    bool Coalesce()
    {
        m_OutDirect.assign(m_L.outputs.size(), 0);
        m_AbsorbMap.assign(m_G.nodes.size(), {-1, -1, -1, -1});
        // Readers among every node in use: an index of a constant array is read by the move
        // into the address register too.
        std::vector<int> readers(m_G.nodes.size(), 0);
        for (uint32_t id : m_Order)
        {
            const Node& n = m_G.nodes[id];
            for (int k = 0; k < n.nargs; ++k)
                readers[n.a[size_t(k)].node]++;
        }
        for (const Val& k : m_L.kills)
            for (const Comp& c : k)
                readers[c.node]++;
        std::vector<int> outputOf(m_G.nodes.size(), -1);
        std::vector<bool> blocked(m_G.nodes.size(), false);
        for (size_t o = 0; o < m_L.outputs.size(); ++o)
            for (const Comp& c : m_L.outputs[o].value)
            {
                if (outputOf[c.node] >= 0 && outputOf[c.node] != int(o))
                    blocked[c.node] = true;
                outputOf[c.node] = int(o);
                if (c.neg)
                    blocked[c.node] = true;
            }
        // Values read only by one gather are computed straight into its register, each of
        // their components at the gathered place it goes to.
        m_Absorbed.assign(m_G.nodes.size(), kNone);
        for (uint32_t id : m_Step)
        {
            const Node& c = m_G.nodes[id];
            if (c.op != Op::Construct)
                continue;
            for (int j = 0; j < c.nargs; ++j)
            {
                const Operand& o = c.a[size_t(j)];
                const Node& src = m_G.nodes[o.node];
                if (Resident(src.op) || !FreePlacement(src.op) || readers[o.node] == 0 || outputOf[o.node] >= 0 ||
                    m_Absorbed[o.node] != kNone)
                    continue;
                std::array<int8_t, 4> map{-1, -1, -1, -1};
                int refs = 0;
                bool ok = true;
                for (int k = 0; k < c.nargs; ++k)
                {
                    const Operand& ok2 = c.a[size_t(k)];
                    if (ok2.node != o.node)
                        continue;
                    ++refs;
                    uint8_t sc = ok2.swz[0];
                    if (ok2.neg || map[sc] >= 0 || !(m_Used[id] & (1u << k)))
                        ok = false;
                    else
                        map[sc] = int8_t(k);
                }
                for (int sc = 0; sc < 4; ++sc)
                    if ((m_Used[o.node] & (1u << sc)) && map[size_t(sc)] < 0)
                        ok = false;
                if (!ok || refs != readers[o.node])
                    continue;
                m_Absorbed[o.node] = id;
                m_AbsorbMap[o.node] = map;
            }
        }
        if (m_Prof.pixel)
            return true; // colour and depth outputs are written by one move
        for (size_t o = 0; o < m_L.outputs.size(); ++o)
        {
            const OutputBinding& out = m_L.outputs[o];
            std::vector<uint32_t> nodes;
            for (const Comp& c : out.value)
                if (std::find(nodes.begin(), nodes.end(), c.node) == nodes.end())
                    nodes.push_back(c.node);
            for (uint32_t id : nodes)
            {
                const Node& n = m_G.nodes[id];
                if (Resident(n.op) || blocked[id] || readers[id] > 0)
                    continue;
                std::array<int, 4> phys{-1, -1, -1, -1};
                bool ok = true;
                for (size_t j = 0; j < out.value.size(); ++j)
                    if (out.value[j].node == id)
                    {
                        uint8_t c = out.value[j].c;
                        if (phys[c] >= 0 && phys[c] != int(j))
                            ok = false;
                        phys[c] = int(j);
                    }
                for (int k = 0; k < 4 && ok; ++k)
                {
                    if (phys[size_t(k)] < 0)
                        continue;
                    if (!FreePlacement(n.op) && phys[size_t(k)] != k)
                        ok = false;
                    if ((n.op == Op::Dp3 || n.op == Op::Dp4 || n.op == Op::Dp2Add || n.op == Op::Rcp ||
                         n.op == Op::Rsq || n.op == Op::Exp || n.op == Op::Log || n.op == Op::Pow) &&
                        k > 0)
                        ok = false;
                }
                if (n.op == Op::Tex || n.op == Op::SinCos)
                    ok = false;
                // Components computed but not written would be lost.
                if ((m_Used[id] & ~[&] {
                        uint8_t m = 0;
                        for (int k = 0; k < 4; ++k)
                            if (phys[size_t(k)] >= 0)
                                m |= uint8_t(1u << k);
                        return m;
                    }()) != 0)
                    ok = false;
                if (!ok)
                    continue;
                Place& p = m_Place[id];
                p.type = out.regType;
                p.index = out.index;
                for (int k = 0; k < 4; ++k)
                    if (phys[size_t(k)] >= 0)
                        p.phys[size_t(k)] = uint8_t(phys[size_t(k)]);
                p.placed = true;
                m_Coalesce[id] = int(o);
                m_OutDirect[o] = 1;
            }
        }
        return true;
    }

    // ------------------------------------------------------------------ registers
    struct Def
    {
        uint32_t reg = 0;
        std::array<float, 4> values{};
        int count = 0;
    };

    // Occupants of the temporary registers, per component.
    std::vector<std::array<uint32_t, 4>> m_Temps;

    int FindTemp(uint8_t need, bool anyComps, int width, std::array<uint8_t, 4>& phys, bool preferShared)
    {
        int best = -1, bestScore = -1;
        std::array<uint8_t, 4> bestPhys{};
        for (size_t r = 0; r <= m_Temps.size(); ++r)
        {
            if (r == m_Temps.size())
            {
                if (best >= 0)
                    break;
                m_Temps.push_back({kNone, kNone, kNone, kNone});
            }
            auto& t = m_Temps[r];
            int freeCount = 0;
            for (int k = 0; k < 4; ++k)
                freeCount += t[size_t(k)] == kNone;
            std::array<uint8_t, 4> ph{};
            int score = 0;
            if (!anyComps)
            {
                bool ok = true;
                for (int k = 0; k < 4; ++k)
                    if ((need & (1u << k)) && t[size_t(k)] != kNone)
                        ok = false;
                if (!ok)
                    continue;
                for (int k = 0; k < 4; ++k)
                    ph[size_t(k)] = uint8_t(k);
                score = 4 + (freeCount < 4 ? 1 : 0);
            }
            else
            {
                if (freeCount < width)
                    continue;
                bool identity = true;
                for (int k = 0; k < 4; ++k)
                    if ((need & (1u << k)) && t[size_t(k)] != kNone)
                        identity = false;
                if (identity)
                {
                    for (int k = 0; k < 4; ++k)
                        ph[size_t(k)] = uint8_t(k);
                    score = 4;
                }
                else
                {
                    int slot = 0;
                    for (int k = 0; k < 4; ++k)
                        if (need & (1u << k))
                        {
                            while (t[size_t(slot)] != kNone)
                                ++slot;
                            ph[size_t(k)] = uint8_t(slot++);
                        }
                    score = 2;
                }
                if (preferShared && freeCount < 4)
                    score += 2;
            }
            if (score > bestScore)
            {
                bestScore = score;
                best = int(r);
                bestPhys = ph;
            }
        }
        phys = bestPhys;
        return best;
    }

    void Occupy(uint32_t id, uint8_t mask)
    {
        Place& p = m_Place[id];
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k))
                m_Temps[p.index][p.phys[size_t(k)]] = id;
        m_MaxTemp = std::max(m_MaxTemp, p.index + 1);
    }

    void Release(uint32_t id)
    {
        const Place& p = m_Place[id];
        if (p.type != REG_TEMP || !p.placed || p.index >= m_Temps.size())
            return;
        for (auto& c : m_Temps[p.index])
            if (c == id)
                c = kNone;
    }

    bool Allocate(uint32_t id)
    {
        const Node& n = m_G.nodes[id];
        Place& p = m_Place[id];
        if (p.placed)
            return true;
        if (m_Absorbed[id] != kNone)
        {
            uint32_t into = m_Absorbed[id];
            Allocate(into);
            const Place& c = m_Place[into];
            Place p2{c.type, c.index, {0, 0, 0, 0}, true};
            for (int k = 0; k < 4; ++k)
                if (m_AbsorbMap[id][size_t(k)] >= 0)
                    p2.phys[size_t(k)] = c.phys[size_t(m_AbsorbMap[id][size_t(k)])];
            m_Place[id] = p2;
            return true;
        }
        uint8_t used = m_Used[id];
        if (n.op == Op::Tex)
            used = 0xF;
        if (!used)
            used = 1;
        bool free = FreePlacement(n.op);
        int width = std::popcount(unsigned(used));
        std::array<uint8_t, 4> phys;
        int r = FindTemp(used, free, width, phys, free && width < 4);
        p.type = REG_TEMP;
        p.index = uint32_t(r);
        p.phys = phys;
        p.placed = true;
        Occupy(id, used);
        return true;
    }

    // ------------------------------------------------------------------ operands
    uint32_t Swizzle(const std::array<uint8_t, 4>& s) const
    {
        return uint32_t(s[0] | (s[1] << 2) | (s[2] << 4) | (s[3] << 6));
    }

    // Fills the positions an instruction does not read so that the swizzle is one the model
    // accepts when one fits.
    bool Complete(std::array<int, 4>& want) const
    {
        if (!m_Prof.LimitedSwizzles())
        {
            int last = 0;
            for (int p = 0; p < 4; ++p)
                if (want[size_t(p)] >= 0)
                    last = want[size_t(p)];
            for (int p = 0; p < 4; ++p)
                if (want[size_t(p)] < 0)
                    want[size_t(p)] = last;
                else
                    last = want[size_t(p)];
            return true;
        }
        static const std::array<int, 4> kAllowed[] = {{0, 1, 2, 3}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2},
                                                       {3, 3, 3, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {3, 2, 1, 0}};
        for (const auto& a : kAllowed)
        {
            bool fits = true;
            for (int p = 0; p < 4; ++p)
                fits = fits && (want[size_t(p)] < 0 || want[size_t(p)] == a[size_t(p)]);
            if (fits)
            {
                want = a;
                return true;
            }
        }
        return false;
    }

    struct Src
    {
        uint8_t type;
        uint32_t index;
        std::array<int, 4> swz;
        bool neg;
        bool relative = false;
        uint8_t relComp = 0;
    };

    // The source for operand o where position p reads o's component at position `from[p]`
    // (-1: not read).
    Src Source(const Operand& o, const std::array<int, 4>& from)
    {
        const Place& pl = m_Place[o.node];
        Src s{pl.type, pl.index, {-1, -1, -1, -1}, o.neg};
        for (int p = 0; p < 4; ++p)
            if (from[size_t(p)] >= 0)
                s.swz[size_t(p)] = pl.phys[o.swz[size_t(from[size_t(p)])]];
        if (m_G.nodes[o.node].op == Op::UniformRel)
        {
            s.relative = true;
            s.relComp = m_RelComp[o.node];
        }
        return s;
    }

    void PutSource(std::vector<uint32_t>& t, Src s)
    {
        std::array<int, 4> w = s.swz;
        for (int& v : w)
            if (v < 0)
                v = 0;
        std::array<uint8_t, 4> sw{uint8_t(w[0]), uint8_t(w[1]), uint8_t(w[2]), uint8_t(w[3])};
        uint32_t tok = SourceToken(s.type, s.index, uint8_t(Swizzle(sw)), s.neg ? SRC_NEG : SRC_NONE);
        if (s.relative)
            tok |= kRelativeBit;
        t.push_back(tok);
        if (s.relative && m_Prof.version >= 0x200)
            t.push_back(SourceToken(REG_ADDR, 0, uint8_t(s.relComp * 0x55), 0));
    }

    void Instr(uint16_t op, uint8_t control, const std::vector<uint32_t>& params, uint32_t slots = 1)
    {
        uint32_t len = m_Prof.version >= 0x200 ? uint32_t(params.size()) : 0;
        m_Code.push_back(InstructionToken(op, control, len));
        m_Code.insert(m_Code.end(), params.begin(), params.end());
        if (op == OP_TEX || op == OP_TEXLDL || op == OP_TEXLDD)
            m_TexSlots += 1;
        else
            m_ArithSlots += slots;
    }

    uint32_t DestTok(uint8_t type, uint32_t index, uint8_t mask, bool sat) const
    {
        return DestToken(type, index, mask, sat ? DST_SATURATE : 0, 0);
    }

    // A scratch temporary for one instruction, away from the registers its sources are in.
    uint32_t Scratch()
    {
        size_t r = 0;
        for (;; ++r)
        {
            if (r == m_Temps.size())
                m_Temps.push_back({kNone, kNone, kNone, kNone});
            bool free = std::find(m_Avoid.begin(), m_Avoid.end(), uint32_t(r)) == m_Avoid.end();
            for (uint32_t c : m_Temps[r])
                free = free && c == kNone;
            if (free)
                break;
        }
        m_Temps[r] = {kNone - 1, kNone - 1, kNone - 1, kNone - 1};
        m_MaxTemp = std::max(m_MaxTemp, uint32_t(r) + 1);
        m_Scratch.push_back(uint32_t(r));
        return uint32_t(r);
    }

    void DropScratch()
    {
        for (uint32_t r : m_Scratch)
            m_Temps[r] = {kNone, kNone, kNone, kNone};
        m_Scratch.clear();
        m_Avoid.clear();
    }

    // A source the model can read as it is: limited swizzles are rebuilt by moves, and
    // texture coordinates of model 2 pixel programs come from a plain register.
    Src Legal(Src s, bool plainCoordinate)
    {
        std::array<int, 4> w = s.swz;
        bool ok = Complete(w);
        if (plainCoordinate && m_Prof.pixel && m_Prof.version < 0x300)
        {
            bool identity = true;
            for (int p = 0; p < 4; ++p)
                identity = identity && (s.swz[size_t(p)] < 0 || s.swz[size_t(p)] == p);
            ok = ok && identity && !s.neg && (s.type == REG_TEMP || s.type == REG_TEXTURE);
            if (ok)
                w = {0, 1, 2, 3};
        }
        if (ok)
        {
            s.swz = w;
            return s;
        }
        uint32_t r = Scratch();
        uint8_t mask = 0;
        for (int p = 0; p < 4; ++p)
            if (s.swz[size_t(p)] >= 0)
                mask |= uint8_t(1u << p);
        if (m_Prof.LimitedSwizzles())
        {
            for (int p = 0; p < 4; ++p)
                if (s.swz[size_t(p)] >= 0)
                {
                    Src one = s;
                    one.swz = {s.swz[size_t(p)], s.swz[size_t(p)], s.swz[size_t(p)], s.swz[size_t(p)]};
                    std::vector<uint32_t> params{DestTok(REG_TEMP, r, uint8_t(1u << p), false)};
                    PutSource(params, one);
                    Instr(OP_MOV, 0, params);
                }
        }
        else
        {
            Src all = s;
            std::array<int, 4> fill = s.swz;
            Complete(fill);
            all.swz = fill;
            std::vector<uint32_t> params{DestTok(REG_TEMP, r, mask, false)};
            PutSource(params, all);
            Instr(OP_MOV, 0, params);
        }
        Src out{REG_TEMP, r, {0, 1, 2, 3}, false};
        return out;
    }

    // ------------------------------------------------------------------ address register
    // Loads a0 with the indices the operands of node n need.
    bool LoadAddresses(const Node& n)
    {
        std::vector<uint32_t> sources;
        for (int k = 0; k < n.nargs; ++k)
            sources.push_back(n.a[size_t(k)].node);
        return LoadAddresses(sources);
    }

    // Loads a0 with the indices one instruction's sources need.
    bool LoadAddresses(const std::vector<uint32_t>& sources)
    {
        std::vector<int> taken;
        for (uint32_t src : sources)
        {
            const Node& rel = m_G.nodes[src];
            if (rel.op != Op::UniformRel)
                continue;
            const Operand& idx = rel.a[0];
            uint64_t key = (uint64_t(idx.node) << 8) | (uint64_t(idx.swz[0]) << 1) | (idx.neg ? 1 : 0);
            int slot = -1;
            for (int s = 0; s < 4; ++s)
                if (m_A0[size_t(s)] == key)
                    slot = s;
            int slots = m_Prof.Vs11() ? 1 : 4;
            if (slot < 0)
            {
                for (int s = 0; s < slots && slot < 0; ++s)
                {
                    int cand = (m_A0Next + s) % slots;
                    if (std::find(taken.begin(), taken.end(), cand) == taken.end())
                        slot = cand;
                }
                if (slot < 0)
                    return Fail(m_Prof.name + " cannot address this many constant arrays in one operation");
                m_A0Next = (slot + 1) % slots;
                m_A0[size_t(slot)] = key;
                const Place& ip = m_Place[idx.node];
                Src s{ip.type, ip.index, {-1, -1, -1, -1}, idx.neg};
                int c = ip.phys[idx.swz[0]];
                s.swz = {c, c, c, c};
                std::vector<uint32_t> params{DestToken(REG_ADDR, 0, uint8_t(1u << slot), 0, 0)};
                PutSource(params, s);
                Instr(m_Prof.Vs11() ? OP_MOV : OP_MOVA, 0, params);
            }
            taken.push_back(slot);
            m_RelComp[src] = uint8_t(slot);
        }
        return true;
    }

    // ------------------------------------------------------------------ emission
    bool Emit()
    {
        m_RelComp.assign(m_G.nodes.size(), 0);
        m_A0.fill(~uint64_t(0));
        for (size_t i = 0; i < m_Step.size(); ++i)
        {
            uint32_t id = m_Step[i];
            const Node& n = m_G.nodes[id];
            if (n.op != Op::Construct && !LoadAddresses(n))
                return false;
            if (!EmitNode(id, int(i)))
                return false;
        }
        if (!Outputs())
            return false;
        if (!Kills())
            return false;
        if (m_ConstOverflow)
            return Fail("too many constants for " + m_Prof.name);
        if (m_MaxTemp > m_Prof.temps)
            return Fail("the program needs " + std::to_string(m_MaxTemp) + " temporary registers, " + m_Prof.name +
                        " has " + std::to_string(m_Prof.temps));
        if (m_Prof.texSlots)
        {
            if (m_ArithSlots > m_Prof.slots)
                return Fail("the program needs " + std::to_string(m_ArithSlots) + " arithmetic instruction slots, " +
                            m_Prof.name + " has " + std::to_string(m_Prof.slots));
            if (m_TexSlots > m_Prof.texSlots)
                return Fail("the program needs " + std::to_string(m_TexSlots) + " texture instruction slots, " +
                            m_Prof.name + " has " + std::to_string(m_Prof.texSlots));
        }
        else if (m_ArithSlots + m_TexSlots > m_Prof.slots)
            return Fail("the program needs " + std::to_string(m_ArithSlots + m_TexSlots) + " instruction slots, " +
                        m_Prof.name + " has " + std::to_string(m_Prof.slots));
        Declarations();
        return true;
    }

    void FreeDead(const Node& n, int step)
    {
        for (int k = 0; k < n.nargs; ++k)
        {
            uint32_t src = n.a[size_t(k)].node;
            if (m_Last[src] <= step)
                Release(src);
            if (m_G.nodes[src].op == Op::UniformRel)
            {
                uint32_t idx = m_G.nodes[src].a[0].node;
                if (m_Last[idx] <= step)
                    Release(idx);
            }
        }
    }

    bool EmitNode(uint32_t id, int step)
    {
        const Node& n = m_G.nodes[id];
        // Sources are rebuilt first where the model needs it; those that die here may then
        // give their registers to the result (read before written), except for gathers, whose
        // moves write one part at a time.
        std::vector<Src> srcs;
        const Place* dst = nullptr;
        auto positionsFor = [&](int k, std::array<int, 4>& from)
        {
            from = {-1, -1, -1, -1};
            uint8_t used = m_Used[id] ? m_Used[id] : 1;
            switch (n.op)
            {
            case Op::Dp2Add:
                if (k < 2)
                    from = {0, 1, -1, -1};
                else
                    from = {0, 0, 0, 0};
                break;
            case Op::Dp3:
            case Op::Nrm:
            case Op::Crs:
                from = {0, 1, 2, -1};
                break;
            case Op::Dp4:
                from = {0, 1, 2, 3};
                break;
            case Op::Lit:
                from = {0, 1, -1, 3};
                break;
            case Op::Rcp:
            case Op::Rsq:
            case Op::Exp:
            case Op::Log:
            case Op::Pow:
            case Op::SinCos:
                from = {0, 0, 0, 0};
                break;
            case Op::Tex:
            {
                uint8_t m = ReadMask(n, k, 0xF);
                for (int p = 0; p < 4; ++p)
                    if (m & (1u << p))
                        from[size_t(p)] = p;
                break;
            }
            default:
                // Componentwise: the destination's placement decides the positions.
                for (int c = 0; c < 4; ++c)
                    if (used & (1u << c))
                        from[size_t(dst->phys[size_t(c)])] = c;
                break;
            }
        };
        bool componentwise = Componentwise(n.op);
        if (componentwise && n.op != Op::Construct)
        {
            // The placement must be known before the sources are read; dying sources first
            // give back their registers so that the result can take them.
            FreeDead(n, step);
            Allocate(id);
            dst = &m_Place[id];
            for (int k = 0; k < n.nargs; ++k)
            {
                std::array<int, 4> from;
                positionsFor(k, from);
                Src s = Source(n.a[size_t(k)], from);
                if (s.type == REG_TEMP)
                    m_Avoid.push_back(s.index);
                srcs.push_back(s);
            }
            // Rebuilt sources need their own registers; the result keeps its place.
            for (Src& s : srcs)
                s = Legal(s, false);
        }
        else if (n.op == Op::Construct)
        {
            Allocate(id);
            dst = &m_Place[id];
        }
        else
        {
            for (int k = 0; k < n.nargs; ++k)
            {
                std::array<int, 4> from;
                positionsFor(k, from);
                srcs.push_back(Legal(Source(n.a[size_t(k)], from), n.op == Op::Tex && k == 0));
            }
            FreeDead(n, step);
            Allocate(id);
            dst = &m_Place[id];
        }
        uint8_t used = m_Used[id] ? m_Used[id] : 1;
        uint8_t mask = 0;
        for (int c = 0; c < 4; ++c)
            if (used & (1u << c))
                mask |= uint8_t(1u << dst->phys[size_t(c)]);
        std::vector<uint32_t> params;
        switch (n.op)
        {
        case Op::Construct:
        {
            // One move per source value.
            std::vector<bool> done(n.width, false);
            for (int c = 0; c < n.width; ++c)
            {
                if (done[size_t(c)] || !(used & (1u << c)))
                    continue;
                const Operand& o = n.a[size_t(c)];
                if (m_Absorbed[o.node] == id)
                    continue; // already written in place
                uint8_t m = 0;
                std::array<int, 4> from{-1, -1, -1, -1};
                Operand merged = o;
                for (int d = c; d < n.width; ++d)
                {
                    const Operand& od = n.a[size_t(d)];
                    if (done[size_t(d)] || !(used & (1u << d)) || od.node != o.node || od.neg != o.neg ||
                        m_Absorbed[od.node] == id)
                        continue;
                    done[size_t(d)] = true;
                    int pos = dst->phys[size_t(d)];
                    m |= uint8_t(1u << pos);
                    merged.swz[size_t(d)] = od.swz[0];
                    from[size_t(pos)] = d;
                }
                if (!LoadAddresses(std::vector<uint32_t>{o.node}))
                    return false;
                Src s = Legal(Source(merged, from), false);
                params = {DestTok(dst->type, dst->index, m, false)};
                PutSource(params, s);
                Instr(OP_MOV, 0, params);
            }
            FreeDead(n, step);
            DropScratch();
            return true;
        }
        case Op::Tex:
        {
            uint16_t op = OP_TEX;
            uint8_t control = 0;
            if (n.variant == TexVariant::Project)
                control = TEXLD_PROJECT;
            else if (n.variant == TexVariant::Bias)
                control = TEXLD_BIAS;
            else if (n.variant == TexVariant::Lod)
                op = OP_TEXLDL;
            else if (n.variant == TexVariant::Grad)
                op = OP_TEXLDD;
            params = {DestTok(REG_TEMP, dst->index, 0xF, n.sat)};
            PutSource(params, srcs[0]);
            params.push_back(SourceToken(REG_SAMPLER, m_UniformReg[n.extra], 0xE4, 0));
            if (op == OP_TEXLDD)
            {
                PutSource(params, srcs[1]);
                PutSource(params, srcs[2]);
            }
            Instr(op, control, params);
            // Components nobody reads are free again.
            for (int c = 0; c < 4; ++c)
                if (!(m_Used[id] & (1u << c)))
                    m_Temps[dst->index][size_t(c)] = kNone;
            DropScratch();
            return true;
        }
        case Op::SinCos:
        {
            params = {DestTok(dst->type, dst->index, mask, n.sat)};
            PutSource(params, srcs[0]);
            if (m_Prof.version < 0x300)
            {
                params.push_back(SourceToken(REG_CONST, m_SinCosConst, 0xE4, 0));
                params.push_back(SourceToken(REG_CONST, m_SinCosConst2, 0xE4, 0));
            }
            Instr(OP_SINCOS, 0, params, Slots(n.op));
            DropScratch();
            return true;
        }
        default:
        {
            params = {DestTok(dst->type, dst->index, mask, n.sat)};
            for (const Src& s : srcs)
                PutSource(params, s);
            Instr(Opcode(n.op), 0, params, Slots(n.op));
            if (!componentwise)
            {
                // Fixed placements wrote components nobody reads only when the mask says so.
            }
            DropScratch();
            return true;
        }
        }
    }

    bool Outputs()
    {
        for (size_t o = 0; o < m_L.outputs.size(); ++o)
        {
            const OutputBinding& out = m_L.outputs[o];
            if (m_Prof.pixel)
            {
                // One full move into the colour or depth register, from one register.
                bool depth = out.regType == REG_DEPTHOUT;
                Val v = out.value;
                if (depth)
                    v.resize(1);
                while (v.size() < 4)
                    v.push_back(v.back());
                bool single = true;
                for (const Comp& c : v)
                    single = single && c.node == v[0].node && c.neg == v[0].neg;
                Src s;
                if (single)
                {
                    Operand op{v[0].node, {v[0].c, v[1].c, v[2].c, v[3].c}, v[0].neg};
                    s = Legal(Source(op, {0, 1, 2, 3}), false);
                }
                else
                {
                    uint32_t r = Scratch();
                    std::vector<bool> done(4, false);
                    for (size_t j = 0; j < 4; ++j)
                    {
                        if (done[j])
                            continue;
                        uint8_t m = 0;
                        Operand op{v[j].node, {0, 0, 0, 0}, v[j].neg};
                        std::array<int, 4> from{-1, -1, -1, -1};
                        for (size_t k = j; k < 4; ++k)
                            if (!done[k] && v[k].node == v[j].node && v[k].neg == v[j].neg)
                            {
                                done[k] = true;
                                m |= uint8_t(1u << k);
                                op.swz[k] = v[k].c;
                                from[k] = int(k);
                            }
                        Src part = Legal(Source(op, from), false);
                        std::vector<uint32_t> params{DestTok(REG_TEMP, r, m, false)};
                        PutSource(params, part);
                        Instr(OP_MOV, 0, params);
                    }
                    s = Src{REG_TEMP, r, {0, 1, 2, 3}, false};
                }
                std::vector<uint32_t> params{DestTok(out.regType, out.index, 0xF, false)};
                PutSource(params, s);
                Instr(OP_MOV, 0, params);
                DropScratch();
                continue;
            }
            // Vertex outputs: one masked move per source value not computed in place.
            std::vector<bool> done(out.value.size(), false);
            for (size_t j = 0; j < out.value.size(); ++j)
            {
                const Comp& c = out.value[j];
                if (done[j])
                    continue;
                if (m_Coalesce[c.node] == int(o))
                {
                    done[j] = true;
                    continue;
                }
                uint8_t m = 0;
                Operand op{c.node, {0, 0, 0, 0}, c.neg};
                std::array<int, 4> from{-1, -1, -1, -1};
                for (size_t k = j; k < out.value.size(); ++k)
                    if (!done[k] && out.value[k].node == c.node && out.value[k].neg == c.neg)
                    {
                        done[k] = true;
                        m |= uint8_t(1u << k);
                        op.swz[k] = out.value[k].c;
                        from[k] = int(k);
                    }
                if (!LoadAddresses(std::vector<uint32_t>{c.node}))
                    return false;
                Src s = Legal(Source(op, from), false);
                std::vector<uint32_t> params{DestTok(out.regType, out.index, m, false)};
                PutSource(params, s);
                Instr(OP_MOV, 0, params);
                DropScratch();
            }
        }
        return true;
    }

    bool Kills()
    {
        for (const Val& k : m_L.kills)
        {
            // texkill tests a temporary (or texture) register's components.
            const Comp& first = k[0];
            const Place& pl = m_Place[first.node];
            bool plain = !first.neg && (pl.type == REG_TEMP || pl.type == REG_TEXTURE);
            uint8_t mask = 0;
            for (const Comp& c : k)
            {
                plain = plain && c.node == first.node && !c.neg;
                mask |= uint8_t(1u << pl.phys[c.c]);
            }
            uint32_t reg = pl.index;
            uint8_t type = pl.type;
            if (!plain)
            {
                reg = Scratch();
                type = REG_TEMP;
                mask = 0;
                for (size_t j = 0; j < k.size() && j < 4; ++j)
                {
                    const Comp& c = k[j];
                    Src src = Source(Operand{c.node, {c.c, c.c, c.c, c.c}, c.neg}, {0, 0, 0, 0});
                    src.swz = {src.swz[0], src.swz[0], src.swz[0], src.swz[0]};
                    std::vector<uint32_t> params{DestTok(REG_TEMP, reg, uint8_t(1u << j), false)};
                    PutSource(params, src);
                    Instr(OP_MOV, 0, params);
                    mask |= uint8_t(1u << j);
                }
            }
            m_Code.push_back(InstructionToken(OP_TEXKILL, 0, m_Prof.version >= 0x200 ? 1 : 0));
            m_Code.push_back(DestToken(type, reg, mask, 0, 0));
            m_TexSlots += 1;
            DropScratch();
        }
        return true;
    }

    uint8_t SamplerKindOf(uint32_t uniform) const
    {
        const UniformInfo& u = m_L.uniforms[uniform];
        SamplerKind k = u.type.sampler;
        if (k == SamplerKind::Any)
            for (uint32_t id : m_Order)
            {
                const Node& n = m_G.nodes[id];
                if (n.op == Op::Tex && n.extra == uniform)
                {
                    k = SamplerKind(n.offset);
                    break;
                }
            }
        return k == SamplerKind::Tex3D ? TEX_VOLUME : k == SamplerKind::Cube ? TEX_CUBE : TEX_2D;
    }

    void Declarations()
    {
        auto dcl = [&](uint32_t usageTok, uint32_t destTok)
        {
            m_Head.push_back(InstructionToken(OP_DCL, 0, m_Prof.version >= 0x200 ? 2 : 0));
            m_Head.push_back(usageTok);
            m_Head.push_back(destTok);
        };
        for (const Def& d : m_Defs)
        {
            m_Head.push_back(InstructionToken(OP_DEF, 0, m_Prof.version >= 0x200 ? 5 : 0));
            m_Head.push_back(DestToken(REG_CONST, d.reg, 0xF, 0, 0));
            for (float v : d.values)
                m_Head.push_back(std::bit_cast<uint32_t>(v));
        }
        // Inputs in register order.
        std::vector<const InputBinding*> inputs;
        for (const InputBinding& b : m_L.inputs)
            inputs.push_back(&b);
        std::stable_sort(inputs.begin(), inputs.end(), [](const InputBinding* a, const InputBinding* b)
                         { return a->regType != b->regType ? a->regType < b->regType : a->index < b->index; });
        for (const InputBinding* b : inputs)
        {
            bool semantic = !m_Prof.pixel || (m_Prof.Model3() && b->regType == REG_INPUT);
            uint8_t mask = m_Prof.pixel ? b->mask : 0xF;
            dcl(semantic ? DeclToken(b->usage, b->usageIndex) : DeclToken(0, 0), DestToken(b->regType, b->index, mask, 0, 0));
        }
        if (!m_Prof.pixel && m_Prof.Model3())
            for (const OutputBinding& o : m_L.outputs)
            {
                uint8_t mask = uint8_t((1u << o.value.size()) - 1);
                if (o.usage == D3DDECLUSAGE_POSITION)
                    mask = 0xF;
                dcl(DeclToken(o.usage, o.usageIndex), DestToken(REG_OUTPUT, o.index, mask, 0, 0));
            }
        for (uint32_t u : m_UsedUniforms)
            if (m_L.uniforms[u].sampler)
                dcl(SamplerDeclToken(SamplerKindOf(u)), DestToken(REG_SAMPLER, m_UniformReg[u], 0xF, 0, 0));
    }

    // ------------------------------------------------------------------ constant table
    bool ConstantTable(std::vector<uint32_t>& out)
    {
        // The header's 28 bytes, in a buffer reserved for the usual table: grown from a vector of
        // exactly 28 bytes, g++ 12's optimiser misreads the first reallocation as a copy out of bounds.
        std::vector<uint8_t> blob;
        blob.reserve(28 + m_UsedUniforms.size() * 64 + 64);
        blob.resize(28, 0);
        auto put32 = [&](size_t at, uint32_t v)
        {
            for (int b = 0; b < 4; ++b)
                blob[at + size_t(b)] = uint8_t(v >> (8 * b));
        };
        auto put16 = [&](size_t at, uint16_t v)
        {
            blob[at] = uint8_t(v);
            blob[at + 1] = uint8_t(v >> 8);
        };
        auto align = [&] { blob.resize((blob.size() + 3) & ~size_t(3), 0); };
        auto string = [&](const std::string& s)
        {
            uint32_t at = uint32_t(blob.size());
            blob.insert(blob.end(), s.begin(), s.end());
            blob.push_back(0);
            align();
            return at;
        };
        const uint32_t n = uint32_t(m_UsedUniforms.size());
        size_t info = blob.size();
        blob.resize(info + size_t(n) * 20, 0);
        std::vector<uint32_t> typeAt(n), nameAt(n), defaultAt(n, 0);
        for (uint32_t i = 0; i < n; ++i)
        {
            const UniformInfo& u = m_L.uniforms[m_UsedUniforms[i]];
            const Type& t = u.type;
            typeAt[i] = uint32_t(blob.size());
            blob.resize(blob.size() + 16, 0);
            uint16_t cls = 0, type = 0, rows = 1, cols = 1;
            switch (t.kind)
            {
            case Kind::Scalar:
                cls = D3DXPC_SCALAR;
                break;
            case Kind::Vector:
                cls = D3DXPC_VECTOR;
                cols = t.cols;
                break;
            case Kind::Matrix:
                cls = t.rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
                rows = t.rows;
                cols = t.cols;
                break;
            case Kind::Struct:
                cls = D3DXPC_STRUCT;
                break;
            case Kind::Sampler:
                cls = D3DXPC_OBJECT;
                break;
            default:
                break;
            }
            if (t.kind == Kind::Sampler)
                type = t.sampler == SamplerKind::Tex1D   ? D3DXPT_SAMPLER1D
                       : t.sampler == SamplerKind::Tex2D ? D3DXPT_SAMPLER2D
                       : t.sampler == SamplerKind::Tex3D ? D3DXPT_SAMPLER3D
                       : t.sampler == SamplerKind::Cube  ? D3DXPT_SAMPLERCUBE
                                                         : D3DXPT_SAMPLER;
            else if (t.kind != Kind::Struct)
                type = t.base == Base::Float ? D3DXPT_FLOAT : t.base == Base::Int ? D3DXPT_INT : D3DXPT_BOOL;
            size_t ti = typeAt[i];
            put16(ti, cls);
            put16(ti + 2, type);
            put16(ti + 4, rows);
            put16(ti + 6, cols);
            put16(ti + 8, uint16_t(std::max<uint32_t>(1, t.arrayLen)));
            put16(ti + 10, uint16_t(t.kind == Kind::Struct ? 1 : 0));
            nameAt[i] = string(u.name);
            if (!u.defaults.empty())
            {
                defaultAt[i] = uint32_t(blob.size());
                // Defaults as the registers hold them.
                for (float v : u.defaults)
                {
                    uint32_t b = std::bit_cast<uint32_t>(v);
                    for (int k = 0; k < 4; ++k)
                        blob.push_back(uint8_t(b >> (8 * k)));
                }
            }
        }
        uint32_t creator = string(std::string("Vesk HLSL compiler ") + kVeskHlslCompilerVersionText);
        uint32_t target = string(m_Prof.name);
        for (uint32_t i = 0; i < n; ++i)
        {
            const UniformInfo& u = m_L.uniforms[m_UsedUniforms[i]];
            size_t e = info + size_t(i) * 20;
            put32(e, nameAt[i]);
            put16(e + 4, uint16_t(u.sampler ? D3DXRS_SAMPLER : D3DXRS_FLOAT4));
            put16(e + 6, uint16_t(m_UniformReg[m_UsedUniforms[i]]));
            put16(e + 8, uint16_t(u.registers));
            put32(e + 12, typeAt[i]);
            put32(e + 16, defaultAt[i]);
        }
        put32(0, 28);
        put32(4, creator);
        put32(8, (m_Prof.pixel ? 0xFFFF0000u : 0xFFFE0000u) | m_Prof.version);
        put32(12, n);
        put32(16, uint32_t(info));
        put32(20, 0);
        put32(24, target);
        align();
        if (1 + blob.size() / 4 > 0x7FFF)
            return false;
        out.push_back(CommentToken(uint32_t(1 + blob.size() / 4)));
        out.push_back(0x42415443u); // "CTAB"
        for (size_t i = 0; i < blob.size(); i += 4)
            out.push_back(uint32_t(blob[i]) | (uint32_t(blob[i + 1]) << 8) | (uint32_t(blob[i + 2]) << 16) |
                          (uint32_t(blob[i + 3]) << 24));
        return true;
    }

    const Graph& m_G;
    const Lowered& m_L;
    Diagnostics& m_D;
    Loc m_At;
    const Profile& m_Prof;
    std::vector<Place> m_Place;
    std::vector<uint8_t> m_Used;
    std::vector<int> m_Last;
    std::vector<int> m_Coalesce;
    std::vector<uint32_t> m_Order, m_Step;
    std::vector<int> m_StepOf;
    std::vector<uint32_t> m_UniformReg, m_UsedUniforms;
    std::vector<bool> m_FloatUsed;
    std::vector<Def> m_Defs;
    bool m_ConstOverflow = false;
    uint32_t m_SinCosConst = kNone, m_SinCosConst2 = kNone;
    std::vector<uint8_t> m_OutDirect;
    std::vector<uint32_t> m_Absorbed;
    std::vector<std::array<int8_t, 4>> m_AbsorbMap; // component of the value -> component of the gather
    std::vector<uint8_t> m_RelComp;
    std::array<uint64_t, 4> m_A0{};
    int m_A0Next = 0;
    std::vector<uint32_t> m_Scratch, m_Avoid;
    uint32_t m_MaxTemp = 0;
    uint32_t m_ArithSlots = 0, m_TexSlots = 0;
    std::vector<uint32_t> m_Head, m_Code;
};

} // namespace

bool Generate(const Graph& graph, const Lowered& lowered, const std::string& target, Diagnostics& diag, Loc at,
              std::vector<uint32_t>& tokens)
{
    (void)target;
    Generator g(graph, lowered, diag, at);
    return g.Run(tokens);
}

} // namespace Vesk::D3dx::Hlsl

#include "Platform/gpu/ShaderProgram.h"

namespace Vesk::D3dx::Hlsl
{

bool Compile(const char* text, size_t length, const D3DXMACRO* defines, ID3DXInclude* include,
             const std::string& entry, const std::string& profile, std::vector<uint32_t>& tokens,
             std::string& errors)
{
    std::vector<SourceLine> lines;
    ShaderPreprocessor pre(include, errors, CommentStyle::Hlsl);
    for (int i = 0; defines && defines[i].Name && i < 1024; ++i)
        pre.Define(defines[i].Name, defines[i].Definition ? defines[i].Definition : "");
    if (!pre.Run(text, length, lines))
        return false;
    Diagnostics diag(lines, errors);
    Profile prof;
    if (!ProfileFor(profile, prof))
    {
        diag.Error(0, "unknown target '" + profile + "' (vs_1_1, vs_2_0, vs_3_0, ps_2_0, ps_2_a or ps_3_0)");
        return false;
    }
    Program program;
    if (!Parse(lines, diag, program))
        return false;
    Graph graph(prof);
    Lowered lowered;
    Loc at = 0;
    if (!Lower(program, entry, graph, diag, lowered, at))
        return false;
    if (!Generate(graph, lowered, profile, diag, at, tokens))
        return false;
    // What the device would refuse is the compiler's own fault; it is reported, never handed out.
    std::string why;
    if (!Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), &why))
    {
        diag.Error(at, "internal error: the compiled code is not valid " + profile + " (" + why + ")");
        tokens.clear();
        return false;
    }
    return true;
}

} // namespace Vesk::D3dx::Hlsl
