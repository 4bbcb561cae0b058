// The interpreter of vertex and pixel programs.
#include "Platform/gpu/ShaderMachine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Vesk::Gpu
{
using namespace Sh;

namespace
{
// A program stops after this many executed instructions (a runaway loop cannot hang a draw).
constexpr uint32_t kInstructionBudget = 1u << 18;
// Bounds a single loop only. Three nested loops at full count would still make 255 * 255 * 255 =
// 16581375 passes, so the instruction budget is needed as well.
constexpr int kMaxLoopCount = 255;

inline float Sat(float v)
{
    // A NaN fails both comparisons and comes out unchanged.
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

inline float Dot3(const Vec4& a, const Vec4& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float Dot4(const Vec4& a, const Vec4& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

float Rcp(float x)
{
    if (x == 1.0f)
        return 1.0f;
    // Zero of either sign gives positive infinity, where a plain division would give negative
    // infinity for -0.
    return x == 0.0f ? INFINITY : 1.0f / x;
}
float Rsq(float x)
{
    // The magnitude is taken first, so a negative input gives a number and not NaN: Rsq(-4) is
    // 0.5.
    x = std::fabs(x);
    if (x == 1.0f)
        return 1.0f;
    return x == 0.0f ? INFINITY : 1.0f / std::sqrt(x);
}
float Log2Abs(float x)
{
    x = std::fabs(x);
    return x == 0.0f ? -INFINITY : std::log2(x);
}
bool CompareValues(uint8_t cmp, float a, float b)
{
    // With a NaN operand CMP_NE holds and the other comparisons fail. An unknown code compares as
    // false.
    switch (cmp)
    {
    case CMP_GT:
        return a > b;
    case CMP_EQ:
        return a == b;
    case CMP_GE:
        return a >= b;
    case CMP_LT:
        return a < b;
    case CMP_NE:
        return a != b;
    case CMP_LE:
        return a <= b;
    default:
        return false;
    }
}

} // namespace

// Computes the instructions that need nothing but one lane's source values. It returns false with
// r untouched for the others, so Execute can try it first and then go on to its own cases. Scalar
// operations read component 3: Read has already applied the swizzle, so a replicated component is
// found there too. All four components of r are set, and Write applies the mask later.
bool LaneArithmetic(const ShaderInstruction& in, uint8_t major, uint8_t minor, const std::array<Vec4, 4>& s,
                    Vec4& r)
{
    switch (in.op)
    {
    case OP_MOV:
    case OP_MOVA:
        r = s[0];
        break;
    case OP_ADD:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] + s[1][k];
        break;
    case OP_SUB:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] - s[1][k];
        break;
    case OP_MUL:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] * s[1][k];
        break;
    case OP_MAD:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] * s[1][k] + s[2][k];
        break;
    case OP_RCP:
        r.fill(Rcp(s[0][3]));
        break;
    case OP_RSQ:
        r.fill(Rsq(s[0][3]));
        break;
    case OP_DP3:
        r.fill(Dot3(s[0], s[1]));
        break;
    case OP_DP4:
        r.fill(Dot4(s[0], s[1]));
        break;
    case OP_MIN:
        // A failed comparison picks the second source, here and in OP_MAX, so a NaN in either
        // operand yields s[1].
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] < s[1][k] ? s[0][k] : s[1][k];
        break;
    case OP_MAX:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] >= s[1][k] ? s[0][k] : s[1][k];
        break;
    case OP_SLT:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] < s[1][k] ? 1.0f : 0.0f;
        break;
    case OP_SGE:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] >= s[1][k] ? 1.0f : 0.0f;
        break;
    case OP_EXP:
        r.fill(std::exp2(s[0][3]));
        break;
    case OP_LOG:
        r.fill(Log2Abs(s[0][3]));
        break;
    case OP_EXPP:
    {
        float x = s[0][3];
        // Models 1.x return the parts side by side: for x = 2.5 that is (4, 0.5, 5.657, 1), the
        // power of the whole part, the fraction, the full power and 1. Later models put the full
        // power in every component.
        if (major < 2)
        {
            float fl = std::floor(x);
            r = {std::exp2(fl), x - fl, std::exp2(x), 1.0f};
        }
        else
            r.fill(std::exp2(x));
        break;
    }
    case OP_LOGP:
    {
        float x = std::fabs(s[0][3]);
        // frexp gives a mantissa in 0.5..1, while the result wants 1..2, hence the doubling and
        // the exponent less one. For x = 12 it returns 0.75 and 4, so r is (3, 1.5, 3.585, 1).
        // Zero has no such split and takes the branch below, which yields negative infinity.
        if (major < 2 && x != 0.0f)
        {
            int e;
            float m = std::frexp(x, &e);
            r = {float(e - 1), m * 2.0f, std::log2(x), 1.0f};
        }
        else
            r.fill(Log2Abs(x));
        break;
    }
    case OP_LIT:
    {
        // x holds the diffuse term, y the specular term and w the power. (0.5, 0.5, 0, 2) gives
        // (1, 0.5, 0.25, 1). When x is not positive the specular result stays 0 too, whatever y
        // holds.
        float dx = s[0][0], dy = s[0][1], pw = std::clamp(s[0][3], -128.0f, 128.0f);
        r = {1.0f, 0.0f, 0.0f, 1.0f};
        if (dx > 0.0f)
        {
            r[1] = dx;
            if (dy > 0.0f)
                r[2] = std::pow(dy, pw);
        }
        break;
    }
    case OP_DST:
        // Given (-, d*d, d*d, -) and (-, 1/d, -, 1/d), the result is (1, d, d*d, 1/d), the terms
        // of a distance attenuation.
        r = {1.0f, s[0][1] * s[1][1], s[0][2], s[1][3]};
        break;
    case OP_LRP:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] * (s[1][k] - s[2][k]) + s[2][k];
        break;
    case OP_FRC:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] - std::floor(s[0][k]);
        break;
    case OP_POW:
        r.fill(std::pow(std::fabs(s[0][3]), s[1][3]));
        break;
    case OP_CRS:
        r = {s[0][1] * s[1][2] - s[0][2] * s[1][1], s[0][2] * s[1][0] - s[0][0] * s[1][2],
             s[0][0] * s[1][1] - s[0][1] * s[1][0], 0.0f};
        break;
    case OP_SGN:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] > 0.0f ? 1.0f : (s[0][k] < 0.0f ? -1.0f : 0.0f);
        break;
    case OP_ABS:
        for (int k = 0; k < 4; ++k)
            r[k] = std::fabs(s[0][k]);
        break;
    case OP_NRM:
    {
        // The length comes from x, y and z alone, but w is scaled with them: (3, 0, 4, 10) has a
        // squared length of 25, f is 0.2 and the result is (0.6, 0, 0.8, 2).
        float f = Rsq(Dot3(s[0], s[0]));
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] * f;
        break;
    }
    case OP_SINCOS:
    {
        float a = s[0][3];
        r = {std::cos(a), std::sin(a), 0.0f, 0.0f};
        break;
    }
    case OP_CND:
        for (int k = 0; k < 4; ++k)
        {
            // Model 1.4 tests each component; earlier models the alpha of r0 only.
            float c = minor >= 4 ? s[0][k] : s[0][3];
            r[k] = c > 0.5f ? s[1][k] : s[2][k];
        }
        break;
    case OP_CMP:
        for (int k = 0; k < 4; ++k)
            r[k] = s[0][k] >= 0.0f ? s[1][k] : s[2][k];
        break;
    case OP_DP2ADD:
        r.fill(s[0][0] * s[1][0] + s[0][1] * s[1][1] + s[2][3]);
        break;
    case OP_SETP:
        // The results are the numbers 1 and 0. Write turns them into flags when the destination is
        // the predicate register.
        for (int k = 0; k < 4; ++k)
            r[k] = CompareValues(in.control, s[0][k], s[1][k]) ? 1.0f : 0.0f;
        break;
    default:
        return false;
    }
    return true;
}

float QuadLod(const Vec4* coords, int lane, uint32_t width, uint32_t height)
{
    // Lanes form a 2x2 block: bit 0 of the lane number is the column and bit 1 the row, so
    // flipping a bit finds the neighbour. The sign keeps each difference running from the lower to
    // the higher position. For lane 3 the x difference is (lane 2 - lane 3) * -1, which is lane 3
    // - lane 2.
    int lx = lane ^ 1, ly = lane ^ 2;
    float sx = (lane & 1) ? -1.0f : 1.0f, sy = (lane & 2) ? -1.0f : 1.0f;
    return ComputeLod((coords[lx][0] - coords[lane][0]) * sx, (coords[lx][1] - coords[lane][1]) * sx,
                      (coords[ly][0] - coords[lane][0]) * sy, (coords[ly][1] - coords[lane][1]) * sy, width,
                      height);
}

namespace
{

// Register state of one lane.
struct Lane
{
    std::array<Vec4, 32> r{};
    std::array<Vec4, 16> v{}; // inputs
    std::array<Vec4, 8> t{};  // texture registers (pixel models below 3.0)
    std::array<Vec4, 8> tc{}; // interpolated texture coordinates (pixel models below 3.0)
    // Below model 3.0, slots 0 and 1 hold the colours and 2 to 9 the texture coordinates, followed
    // by fog and point size. Model 3.0 uses the output register number as the slot.
    std::array<Vec4, 12> o{}; // vertex outputs
    Vec4 pos{};               // oPos
    std::array<Vec4, 4> oc{}; // colour outputs
    float depth = 0;
    bool depthWritten = false;
    std::array<int32_t, 4> a0{};
    std::array<bool, 4> p{};
    Vec4 vpos{};
    float face = 1;
    bool killed = false;
    // Results kept between the steps of the texture-matrix instructions of models 1.x.
    float padU = 0, padV = 0;
};

// One open if, loop or rep. The if family uses cond, the loops use broken, remaining, aL and step,
// and both restore the active lanes from saved at their end.
struct Block
{
    uint16_t op;
    uint32_t start;
    uint32_t saved;  // lanes active when the block began
    uint32_t cond;   // lanes that took the if branch
    uint32_t broken; // lanes that left the loop
    int32_t remaining;
    int32_t aL, step, savedAL;
};

// Runs one program over N lanes in lockstep, with one program counter and a bit per lane in
// m_Active. Lanes that disagree on a branch do not split: both sides run in turn, each with the
// other lanes masked off. The caller fills the lanes, calls Run and reads the results back from
// them. Four lanes form a pixel quad and supply gradients; with one lane there is no neighbour,
// and gradients are zero. The environment and its program are held by reference and must outlive
// the machine.
template <int N> class Machine
{
public:
    Machine(const ShaderEnv& env) : m_Env(env), m_P(*env.program) {}

    std::array<Lane, N> lanes;
    uint32_t laneMask = (1u << N) - 1;

    void Run()
    {
        m_Active = laneMask;
        uint32_t pc = 0;
        uint32_t end = m_P.mainEnd;
        uint32_t budget = kInstructionBudget;
        struct Call
        {
            uint32_t ret;
            uint32_t saved;
            size_t blocks;
        };
        Call calls[8];
        int callDepth = 0;
        // The end of the main routine stops the run only outside a call, since a subroutine's code
        // may lie beyond mainEnd.
        while (pc < m_P.code.size() && (callDepth > 0 || pc < end))
        {
            if (--budget == 0)
                break;
            const ShaderInstruction& in = m_P.code[pc];
            uint32_t next = pc + 1;
            switch (in.op)
            {
            case OP_NOP:
            case OP_PHASE:
                break;
            case OP_IF:
            case OP_IFC:
            {
                uint32_t cond = 0;
                // The condition is worked out for inactive lanes as well, so cond is meaningful
                // only when combined with the active or saved mask. With lanes 0111 active and
                // cond 1011, the if side runs lanes 0011 and the else side 0100.
                for (int l = 0; l < N; ++l)
                    if (Condition(in, l))
                        cond |= 1u << l;
                Block b{in.op, pc, m_Active, cond, 0, 0, 0, 0, 0};
                // Pushed even when no lane takes the branch, because the else or endif reached
                // next reads this block through back().
                m_Blocks.push_back(b);
                m_Active &= cond;
                if (!m_Active)
                    next = in.jump;
                break;
            }
            case OP_ELSE:
            {
                Block& b = m_Blocks.back();
                m_Active = b.saved & ~b.cond;
                if (!m_Active)
                    next = in.jump;
                break;
            }
            case OP_ENDIF:
                // Not necessarily the mask from the start of the if: Break takes lanes that left
                // an enclosing loop out of saved, so they stay off here.
                m_Active = m_Blocks.back().saved;
                m_Blocks.pop_back();
                break;
            case OP_LOOP:
            case OP_REP:
            {
                // The loop instruction names its counter register first and the integer constant
                // second; rep has only the constant. The constant holds the pass count, the first
                // counter value and the step: (3, 4, 2) makes three passes that see 4, 6 and 8.
                const auto& iv = m_Env.ints[in.src[in.op == OP_LOOP ? 1 : 0].index];
                int32_t count = std::clamp(iv[0], 0, kMaxLoopCount);
                // The loop counter starts within 0..255 and steps by -128..127, as the model defines.
                Block b{
                    in.op, pc, m_Active, 0, 0, count, std::clamp(iv[1], 0, 255), std::clamp(iv[2], -128, 127),
                    m_AL};
                // No block has been pushed yet, so the jump has to go past the end instruction,
                // which would otherwise pop a block belonging to someone else.
                if (count == 0 || !m_Active)
                {
                    next = in.jump + 1;
                    break;
                }
                // rep leaves the counter alone, so its body still sees that of an enclosing loop.
                if (in.op == OP_LOOP)
                    m_AL = b.aL;
                m_Blocks.push_back(b);
                break;
            }
            case OP_ENDLOOP:
            case OP_ENDREP:
            {
                Block& b = m_Blocks.back();
                --b.remaining;
                if (in.op == OP_ENDLOOP)
                {
                    b.aL += b.step;
                    m_AL = b.aL;
                }
                // Lanes that broke out sit out the remaining passes. Once none is left the loop
                // ends early, even with passes remaining.
                uint32_t live = b.saved & ~b.broken;
                if (b.remaining > 0 && live)
                {
                    m_Active = live;
                    next = b.start + 1;
                }
                else
                {
                    // Lanes that broke out rejoin here, as they only left the loop. Restoring the
                    // counter gives an enclosing loop its own value back.
                    m_Active = b.saved;
                    if (in.op == OP_ENDLOOP)
                        m_AL = b.savedAL;
                    m_Blocks.pop_back();
                }
                break;
            }
            case OP_BREAK:
            case OP_BREAKC:
            case OP_BREAKP:
            {
                uint32_t leave = 0;
                for (int l = 0; l < N; ++l)
                    if ((m_Active >> l) & 1)
                        if (in.op == OP_BREAK || Condition(in, l))
                            leave |= 1u << l;
                Break(leave);
                break;
            }
            case OP_CALL:
            case OP_CALLNZ:
            {
                uint32_t cond = m_Active;
                if (in.op == OP_CALLNZ)
                {
                    cond = 0;
                    for (int l = 0; l < N; ++l)
                        if (((m_Active >> l) & 1) && Condition(in, l))
                            cond |= 1u << l;
                }
                // A call nested deeper than the calls array can hold is skipped, just like one
                // that no lane takes.
                if (!cond || callDepth >= 8)
                    break;
                // Saves the mask from before the condition, so lanes that did not take a callnz
                // resume after it. The block count lets the return drop whatever blocks the
                // subroutine still has open.
                calls[callDepth++] = {pc + 1, m_Active, m_Blocks.size()};
                m_Active = cond;
                next = LabelTarget(in.src[0].index);
                break;
            }
            case OP_RET:
                if (callDepth == 0)
                {
                    // Outside a call the counter is moved past the last instruction, which ends
                    // the loop in Run.
                    next = uint32_t(m_P.code.size());
                    break;
                }
                --callDepth;
                next = calls[callDepth].ret;
                m_Active = calls[callDepth].saved;
                m_Blocks.resize(calls[callDepth].blocks);
                break;
            case OP_LABEL:
                // Falling into a subroutine ends it like ret.
                if (callDepth == 0)
                    next = uint32_t(m_P.code.size());
                else
                {
                    --callDepth;
                    next = calls[callDepth].ret;
                    m_Active = calls[callDepth].saved;
                    m_Blocks.resize(calls[callDepth].blocks);
                }
                break;
            default:
                // With no lane active the work is skipped, but flow control above still runs,
                // which keeps the block stack in step with the code.
                if (m_Active)
                    Execute(in);
                break;
            }
            pc = next;
        }
    }

private:
    void Break(uint32_t leave)
    {
        if (!leave)
            return;
        // Walks outwards to the innermost loop or rep, taking the leaving lanes out of every if on
        // the way so that its endif cannot switch them on again. If lane 1 breaks inside an if
        // within a loop, and all four lanes were saved in both, the if keeps 1101 and the loop
        // records 0010 as broken.
        for (size_t i = m_Blocks.size(); i-- > 0;)
        {
            Block& b = m_Blocks[i];
            if (b.op == OP_LOOP || b.op == OP_REP)
            {
                b.broken |= leave;
                break;
            }
            b.saved &= ~leave;
        }
        m_Active &= ~leave;
    }

    uint32_t LabelTarget(uint16_t label) const
    {
        for (const auto& l : m_P.labels)
            if (l.first == label)
                return l.second;
        // An unknown label yields the end of the code, so calling it ends the run.
        return uint32_t(m_P.code.size());
    }

    bool Condition(const ShaderInstruction& in, int l)
    {
        if (in.op == OP_IFC || in.op == OP_BREAKC)
        {
            // Only the first component counts, after swizzle and modifier.
            Vec4 a = Read(in.src[0], l), b = Read(in.src[1], l);
            return CompareValues(in.control, a[0], b[0]);
        }
        // callnz carries its label in the first source, which moves the condition to the second.
        // The flag is a boolean constant shared by all lanes or a predicate component of the
        // lane's own, and SRC_NOT inverts either.
        const ShaderSource& s = in.op == OP_CALLNZ ? in.src[1] : in.src[0];
        bool v;
        if (s.type == REG_CONSTBOOL)
            v = m_Env.bools[s.index];
        else
            v = lanes[l].p[s.swizzle[0]];
        return s.mod == SRC_NOT ? !v : v;
    }

    Vec4 Fetch(const ShaderSource& s, int l) const
    {
        const Lane& ln = lanes[l];
        int32_t idx = s.index;
        // Relative addressing adds the loop counter, which is shared by the lanes, or an address
        // register component, which can differ from lane to lane.
        if (s.relative)
            idx += s.relType == REG_LOOP ? m_AL : ln.a0[s.relComponent];
        // The matrix instructions read the registers after the one named, so every index is
        // checked here; registers past the end read as zero.
        auto in = [&](size_t size) { return idx >= 0 && size_t(idx) < size; };
        switch (s.type)
        {
        case REG_TEMP:
            return in(ln.r.size()) ? ln.r[size_t(idx)] : Vec4{0, 0, 0, 0};
        case REG_INPUT:
            return in(ln.v.size()) ? ln.v[size_t(idx)] : Vec4{0, 0, 0, 0};
        case REG_CONST:
            return in(m_Env.floats.size()) ? m_Env.floats[size_t(idx)] : Vec4{0, 0, 0, 0};
        case REG_ADDR:
            if (m_P.pixel)
            {
                if (!in(ln.t.size()))
                    return {0, 0, 0, 0};
                // Model 1.4 reads the interpolated coordinates. The earlier 1.x models read the
                // texture register, which starts out as the same coordinates but holds the result
                // once a texture instruction has written it.
                return (m_P.major == 1 && m_P.minor == 4) ? ln.tc[size_t(idx)] : ln.t[size_t(idx)];
            }
            return {float(ln.a0[0]), float(ln.a0[1]), float(ln.a0[2]), float(ln.a0[3])};
        case REG_CONSTINT:
        {
            if (!in(m_Env.ints.size()))
                return {0, 0, 0, 0};
            const auto& iv = m_Env.ints[size_t(idx)];
            return {float(iv[0]), float(iv[1]), float(iv[2]), float(iv[3])};
        }
        case REG_CONSTBOOL:
        {
            float b = in(m_Env.bools.size()) && m_Env.bools[size_t(idx)] ? 1.0f : 0.0f;
            return {b, b, b, b};
        }
        case REG_LOOP:
            return {float(m_AL), float(m_AL), float(m_AL), float(m_AL)};
        case REG_PREDICATE:
            return {ln.p[0] ? 1.0f : 0.0f, ln.p[1] ? 1.0f : 0.0f, ln.p[2] ? 1.0f : 0.0f,
                    ln.p[3] ? 1.0f : 0.0f};
        case REG_MISCTYPE:
            if (idx == 0)
                return ln.vpos;
            return {ln.face, ln.face, ln.face, ln.face};
        default:
            return {0, 0, 0, 0};
        }
    }

    // Applies the swizzle first and the modifier second, so a modifier acts on the components
    // already selected. SRC_SIGN, for instance, maps 0..1 to -1..1, turning 0.75 into 0.5.
    Vec4 Read(const ShaderSource& s, int l) const
    {
        Vec4 raw = Fetch(s, l);
        Vec4 v = {raw[s.swizzle[0]], raw[s.swizzle[1]], raw[s.swizzle[2]], raw[s.swizzle[3]]};
        for (float& x : v)
        {
            switch (s.mod)
            {
            case SRC_NEG:
                x = -x;
                break;
            case SRC_BIAS:
                x = x - 0.5f;
                break;
            case SRC_BIASNEG:
                x = -(x - 0.5f);
                break;
            case SRC_SIGN:
                x = 2.0f * x - 1.0f;
                break;
            case SRC_SIGNNEG:
                x = -(2.0f * x - 1.0f);
                break;
            case SRC_COMP:
                x = 1.0f - x;
                break;
            case SRC_X2:
                x = 2.0f * x;
                break;
            case SRC_X2NEG:
                x = -2.0f * x;
                break;
            case SRC_ABS:
                x = std::fabs(x);
                break;
            case SRC_ABSNEG:
                x = -std::fabs(x);
                break;
            default:
                break;
            }
        }
        // These two divide x and y by the swizzled z or w. A zero divisor gives zeros instead of
        // infinities.
        if (s.mod == SRC_DZ || s.mod == SRC_DW)
        {
            float d = s.mod == SRC_DZ ? v[2] : v[3];
            float inv = d != 0.0f ? 1.0f / d : 0.0f;
            v[0] *= inv;
            v[1] *= inv;
        }
        return v;
    }

    // The order matters: the predicate narrows the mask, the shift scales, saturation clamps the
    // scaled value, and only then are the masked components stored. With a shift of 1 and
    // saturation, 0.4 becomes 0.8, while 0.75 becomes 1.5 and is stored as 1.
    void Write(const ShaderInstruction& in, int l, Vec4 val)
    {
        Lane& ln = lanes[l];
        const ShaderDest& d = in.dst;
        uint8_t mask = d.mask;
        if (in.predicated)
        {
            for (int k = 0; k < 4; ++k)
            {
                bool p = ln.p[in.pred.swizzle[k]];
                if (in.pred.mod == SRC_NOT)
                    p = !p;
                if (!p)
                    mask &= uint8_t(~(1u << k));
            }
        }
        if (d.shift)
        {
            // Positive shifts multiply and negative ones divide: 2 gives a factor of 4, and -1
            // gives 0.5.
            float scale = d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift);
            for (float& x : val)
                x *= scale;
        }
        if (d.saturate)
            for (float& x : val)
                x = Sat(x);
        Vec4* reg = nullptr;
        int32_t idx = d.index;
        if (d.relative)
            idx += d.relType == REG_LOOP ? m_AL : ln.a0[d.relComponent];
        switch (d.type)
        {
        case REG_TEMP:
            reg = &ln.r[size_t(idx)];
            break;
        case REG_ADDR:
            if (m_P.pixel)
            {
                reg = &ln.t[size_t(idx)];
                break;
            }
            for (int k = 0; k < 4; ++k)
                if (mask & (1u << k))
                {
                    // Model 1.1 truncates towards minus infinity; mova rounds to nearest.
                    float f = in.op == OP_MOVA ? std::floor(val[k] + 0.5f) : std::floor(val[k]);
                    // For -1.5, mova gives floor(-1.0) = -1 and mov gives -2. The clamp keeps huge
                    // values within what the integer conversion can represent.
                    ln.a0[k] = int32_t(std::clamp(f, -1024.0f, 1024.0f));
                }
            return;
        case REG_RASTOUT:
            reg = idx == 0 ? &ln.pos : &ln.o[size_t(idx == 1 ? kOutFog : kOutPointSize)];
            break;
        case REG_ATTROUT:
            reg = &ln.o[size_t(idx)];
            break;
        case REG_OUTPUT:
            if (m_P.major >= 3)
            {
                if (idx < 0 || idx >= 12)
                    return;
                reg = &ln.o[size_t(idx)];
            }
            else
                reg = &ln.o[size_t(2 + idx)];
            // oT0 and the registers after it follow the two colour slots, so index 3 lands in slot
            // 5.
            break;
        case REG_COLOROUT:
            reg = &ln.oc[size_t(idx)];
            break;
        case REG_DEPTHOUT:
            if (mask & 1)
            {
                ln.depth = val[0];
                ln.depthWritten = true;
            }
            return;
        case REG_PREDICATE:
            for (int k = 0; k < 4; ++k)
                if (mask & (1u << k))
                    ln.p[size_t(k)] = val[k] != 0.0f;
            return;
        default:
            return;
        }
        for (int k = 0; k < 4; ++k)
            if (mask & (1u << k))
                (*reg)[size_t(k)] = val[size_t(k)];
    }

    // Sampling with gradients from the quad: lane l's neighbours across x and y.
    Vec4 Sample(uint32_t sampler, const Vec4& coord, int l, const Vec4* all, int mode, float lodArg,
                const Vec4* ddx = nullptr, const Vec4* ddy = nullptr) const
    {
        const ShaderSampler& s = m_Env.samplers[sampler & 15];
        float lod = 0.0f;
        // Mode 3 takes lodArg as the level of detail itself, and mode 2 adds it to the one derived
        // from gradients. Explicit gradients win over those of the quad. With neither, as in a
        // vertex program, the level of detail is 0 before any bias.
        if (mode == 3)
            lod = lodArg;
        else if (ddx && ddy)
            lod = ComputeLod((*ddx)[0], (*ddx)[1], (*ddy)[0], (*ddy)[1], s.width, s.height);
        else if (N == 4 && all)
            lod = QuadLod(all, l, s.width, s.height);
        if (mode == 2)
            lod += lodArg;
        Color4 c = SampleTexture(s.texture, s.state, coord[0], coord[1], coord[2], lod);
        return {c.r, c.g, c.b, c.a};
    }

    float StageFloat(uint32_t stage, uint32_t state) const
    {
        // Without stage states, or past the eighth stage, a value of zero makes the bump matrix
        // terms vanish.
        if (!m_Env.states || stage >= 8)
            return 0.0f;
        return std::bit_cast<float>(m_Env.states->stage[stage][state]);
    }

    // Texture coordinates of stage s, projected when the stage asks for it (models 1.x).
    Vec4 StageCoord(const Lane& ln, uint32_t s) const
    {
        Vec4 c = ln.tc[s & 7];
        // A zero w leaves the coordinates undivided.
        if (m_Env.states && (m_Env.states->stage[s & 7][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) &&
            c[3] != 0.0f)
        {
            c[0] /= c[3];
            c[1] /= c[3];
            c[2] /= c[3];
        }
        return c;
    }

    void Execute(const ShaderInstruction& in)
    {
        // Sources of every lane first: lanes see each other's values for gradients.
        std::array<std::array<Vec4, 4>, N> src;
        // Inactive lanes are read as well, because an active neighbour may need their values for
        // its derivatives or level of detail.
        for (int l = 0; l < N; ++l)
            for (int k = 0; k < in.srcCount; ++k)
                src[l][k] = Read(in.src[k], l);
        std::array<Vec4, N> res;
        std::array<bool, N> write;
        write.fill(true);
        for (int l = 0; l < N; ++l)
        {
            if (!((m_Active >> l) & 1))
            {
                write[l] = false;
                continue;
            }
            const auto& s = src[l];
            Vec4& r = res[l];
            Lane& ln = lanes[l];
            // Tried first; what follows handles instructions that also need registers,
            // neighbouring lanes, textures or stage states.
            if (LaneArithmetic(in, m_P.major, m_P.minor, s, r))
                continue;
            switch (in.op)
            {
            case OP_M4x4:
            case OP_M4x3:
            case OP_M3x4:
            case OP_M3x3:
            case OP_M3x2:
            {
                // Each result component is the product of the vector with one matrix row, and the
                // rows come from consecutive registers: m4x3 with c4 reads c4, c5 and c6.
                // Components beyond the row count are set to 0.
                int rows = in.op == OP_M4x4 || in.op == OP_M3x4 ? 4 : in.op == OP_M3x2 ? 2 : 3;
                bool four = in.op == OP_M4x4 || in.op == OP_M4x3;
                r = {0, 0, 0, 0};
                ShaderSource row = in.src[1];
                for (int k = 0; k < rows; ++k)
                {
                    Vec4 m = Read(row, l);
                    r[k] = four ? Dot4(s[0], m) : Dot3(s[0], m);
                    ++row.index;
                }
                break;
            }
            case OP_DSX:
            case OP_DSY:
                if (N == 4)
                {
                    // The neighbour is in the same row for dsx and the same column for dsy. Both
                    // lanes of a pair get the same difference, since the sign makes up for which
                    // of them is asking.
                    int o = in.op == OP_DSX ? (l ^ 1) : (l ^ 2);
                    float sign = in.op == OP_DSX ? ((l & 1) ? -1.0f : 1.0f) : ((l & 2) ? -1.0f : 1.0f);
                    for (int k = 0; k < 4; ++k)
                        r[k] = (src[o][0][k] - s[0][k]) * sign;
                }
                else
                    r.fill(0.0f);
                break;
            case OP_TEXKILL:
            {
                // The destination field names the register to test, so it is read here and never
                // written. Models 1.x test x, y and z whatever the mask. One negative component
                // kills the lane, which still runs on, so its neighbours keep valid gradients.
                Vec4 v = Fetch({in.dst.type, in.dst.index}, l);
                uint8_t m = m_P.major < 2 ? 7 : in.dst.mask;
                for (int k = 0; k < 4; ++k)
                    if ((m & (1u << k)) && v[k] < 0.0f)
                        ln.killed = true;
                write[l] = false;
                break;
            }
            case OP_TEX:
                if (m_P.major >= 2)
                {
                    Vec4 c = s[0];
                    int mode = 0;
                    if (in.control == TEXLD_PROJECT && c[3] != 0.0f)
                    {
                        c[0] /= c[3];
                        c[1] /= c[3];
                        c[2] /= c[3];
                    }
                    if (in.control == TEXLD_BIAS)
                        mode = 2;
                    std::array<Vec4, 4> coords;
                    for (int q = 0; q < N; ++q)
                    {
                        // Each lane is projected by its own w, so that the differences are taken
                        // between the coordinates really sampled.
                        coords[q] = src[q][0];
                        if (in.control == TEXLD_PROJECT && coords[q][3] != 0.0f)
                            for (int k = 0; k < 3; ++k)
                                coords[q][k] /= coords[q][3];
                    }
                    r = Sample(in.src[1].index, c, l, coords.data(), mode, s[0][3]);
                }
                else if (m_P.minor >= 4)
                {
                    std::array<Vec4, 4> coords;
                    for (int q = 0; q < N; ++q)
                        coords[q] = src[q][0];
                    r = Sample(in.dst.index, s[0], l, coords.data(), 0, 0);
                }
                else
                {
                    std::array<Vec4, 4> coords;
                    // Models 1.1 to 1.3 take the coordinates from the stage with the destination's
                    // number, not from a source register, and that number selects the sampler too.
                    for (int q = 0; q < N; ++q)
                        coords[q] = StageCoord(lanes[q], in.dst.index);
                    r = Sample(in.dst.index, coords[l], l, coords.data(), 0, 0);
                }
                break;
            case OP_TEXLDL:
                r = Sample(in.src[1].index, s[0], l, nullptr, 3, s[0][3]);
                break;
            case OP_TEXLDD:
                r = Sample(in.src[1].index, s[0], l, nullptr, 0, 0, &s[2], &s[3]);
                break;
            case OP_TEXCOORD:
                if (m_P.minor >= 4)
                    r = s[0];
                else
                {
                    // The older models clamp the coordinates to 0..1 and set the fourth component
                    // to 1.
                    const Vec4& c = ln.tc[in.dst.index & 7];
                    r = {Sat(c[0]), Sat(c[1]), Sat(c[2]), 1.0f};
                }
                break;
            case OP_BEM:
            {
                uint32_t st = in.dst.index;
                r = s[0];
                // Adds the second source's x and y, transformed by the stage's 2x2 bump matrix, to
                // the first. With 00 at 0.5, 10 at 0 and an x offset of 0.2, x moves by 0.1.
                r[0] = s[0][0] + StageFloat(st, D3DTSS_BUMPENVMAT00) * s[1][0] +
                       StageFloat(st, D3DTSS_BUMPENVMAT10) * s[1][1];
                r[1] = s[0][1] + StageFloat(st, D3DTSS_BUMPENVMAT01) * s[1][0] +
                       StageFloat(st, D3DTSS_BUMPENVMAT11) * s[1][1];
                break;
            }
            case OP_TEXDEPTH:
            {
                Vec4 v = ln.r[in.dst.index];
                // Depth is r divided by g, clamped to 0..1, with 1 standing in when g is zero.
                ln.depth = v[1] == 0.0f ? 1.0f : Sat(v[0] / v[1]);
                ln.depthWritten = true;
                write[l] = false;
                break;
            }
            default:
                TexAddress(in, l, s[0], r, write[l]);
                break;
            }
        }
        // write[l] is off for inactive lanes and for instructions whose effect has already gone to
        // the depth, the kill flag or the pad values.
        for (int l = 0; l < N; ++l)
            if (write[l] && in.hasDest)
                Write(in, l, res[l]);
    }

    // The texture-address instructions of pixel models 1.1 to 1.3.
    void TexAddress(const ShaderInstruction& in, int l, const Vec4& s, Vec4& r, bool& write)
    {
        Lane& ln = lanes[l];
        uint32_t m = in.dst.index & 7;
        Vec4 tc = ln.tc[m];
        // Passes no quad, so these reads start from a level of detail of 0 instead of one taken
        // from gradients.
        auto sample = [&](float u, float v, float w) { return Sample(m, {u, v, w, 1.0f}, l, nullptr, 0, 0); };
        switch (in.op)
        {
        case OP_TEXBEM:
        case OP_TEXBEML:
        {
            float u =
                tc[0] + StageFloat(m, D3DTSS_BUMPENVMAT00) * s[0] + StageFloat(m, D3DTSS_BUMPENVMAT10) * s[1];
            float v =
                tc[1] + StageFloat(m, D3DTSS_BUMPENVMAT01) * s[0] + StageFloat(m, D3DTSS_BUMPENVMAT11) * s[1];
            r = sample(u, v, 0);
            if (in.op == OP_TEXBEML)
            {
                float lum =
                    Sat(s[2] * StageFloat(m, D3DTSS_BUMPENVLSCALE) + StageFloat(m, D3DTSS_BUMPENVLOFFSET));
                for (int k = 0; k < 3; ++k)
                    r[k] *= lum;
            }
            break;
        }
        case OP_TEXREG2AR:
            r = sample(s[3], s[0], 0);
            break;
        case OP_TEXREG2GB:
            r = sample(s[1], s[2], 0);
            break;
        case OP_TEXREG2RGB:
            r = sample(s[0], s[1], s[2]);
            break;
        case OP_TEXM3x2PAD:
            ln.padU = Dot3(tc, s);
            write = false;
            break;
        case OP_TEXM3x3PAD:
            // The first pad gives u, the second v.
            if (m_PadStep[l] == 0)
                ln.padU = Dot3(tc, s);
            else
                ln.padV = Dot3(tc, s);
            // Flips between the two pads of a matrix, per lane. The third row resets it to 0
            // below, so the next matrix starts with u again.
            m_PadStep[l] ^= 1;
            write = false;
            break;
        case OP_TEXM3x2TEX:
            r = sample(ln.padU, Dot3(tc, s), 0);
            break;
        case OP_TEXM3x2DEPTH:
        {
            float w = Dot3(tc, s);
            ln.depth = w == 0.0f ? 1.0f : Sat(ln.padU / w);
            ln.depthWritten = true;
            write = false;
            break;
        }
        case OP_TEXM3x3TEX:
        case OP_TEXM3x3:
        case OP_TEXM3x3SPEC:
        case OP_TEXM3x3VSPEC:
        {
            m_PadStep[l] = 0;
            // The third row completes the vector: the pads left u and v, and this stage's
            // coordinates give the last component.
            Vec4 n = {ln.padU, ln.padV, Dot3(tc, s), 1.0f};
            if (in.op == OP_TEXM3x3)
            {
                r = n;
                break;
            }
            if (in.op == OP_TEXM3x3TEX)
            {
                r = sample(n[0], n[1], n[2]);
                break;
            }
            Vec4 e;
            // The eye vector is a source register for the first form. The other gathers it from
            // the w of the coordinates two stages back, one stage back and here; adding 6 or 7
            // modulo 8 is stepping back by 2 or 1.
            if (in.op == OP_TEXM3x3SPEC)
                e = Read(in.src[1], l);
            else
                e = {ln.tc[(m + 6) & 7][3], ln.tc[(m + 7) & 7][3], tc[3], 0.0f};
            float nn = Dot3(n, n), ne = Dot3(n, e);
            // Reflects the eye vector about the normal: 2 * (n.e) / (n.n) * n - e, which needs no
            // normalised n. For n = (0, 0, 2) and e = (1, 0, 1), nn is 4, ne is 2, f is 1 and the
            // lookup uses (-1, 0, 1).
            float f = nn != 0.0f ? 2.0f * ne / nn : 0.0f;
            r = sample(n[0] * f - e[0], n[1] * f - e[1], n[2] * f - e[2]);
            break;
        }
        case OP_TEXDP3TEX:
            r = sample(Dot3(tc, s), 0, 0);
            break;
        case OP_TEXDP3:
            r.fill(Dot3(tc, s));
            break;
        default:
            write = false;
            break;
        }
    }

    const ShaderEnv& m_Env;
    const ShaderProgram& m_P;
    uint32_t m_Active = 0;
    int32_t m_AL = 0;
    // Open blocks: at most 24 per routine (checked when decoding) and 8 nested calls.
    struct BlockStack
    {
        // Nine routines, the main one and eight nested calls, give 216 entries. push_back does not
        // check the count, so raising the call depth in Run or the nesting limit of the decoder
        // means enlarging this too.
        std::array<Block, 9 * 24> items;
        size_t count = 0;
        void push_back(const Block& b) { items[count++] = b; }
        void pop_back() { --count; }
        Block& back() { return items[count - 1]; }
        size_t size() const { return count; }
        void resize(size_t n) { count = n; }
        Block& operator[](size_t i) { return items[i]; }
    } m_Blocks;
    std::array<int, N> m_PadStep{};
};

} // namespace

// Gives the first float of a varying in the flat array RunPixel reads: colours at 0 and 4, the
// single fog value at 8, then four floats per texture coordinate from 9, so coordinate 2 starts at
// 17. Other usages give -1.
int FixedVaryingSlot(uint8_t usage, uint8_t usageIndex)
{
    if (usage == D3DDECLUSAGE_COLOR && usageIndex < 2)
        return 4 * usageIndex;
    if (usage == D3DDECLUSAGE_FOG && usageIndex == 0)
        return 8;
    if (usage == D3DDECLUSAGE_TEXCOORD && usageIndex < 8)
        return 9 + 4 * usageIndex;
    return -1;
}

// Builds the constants a run sees. Values defined in the program are copied last, so they override
// those set from outside. The environment keeps a pointer to the program, which must therefore
// outlive it.
void PrepareEnv(ShaderEnv& env, const ShaderProgram& program, const std::vector<std::array<float, 4>>& floats,
                const std::array<std::array<int32_t, 4>, 16>& ints, const std::array<bool, 16>& bools)
{
    env.program = &program;
    ShaderLimits lim = LimitsFor(program.pixel, program.major, program.minor);
    env.floats.assign(floats.begin(), floats.begin() + std::ptrdiff_t(std::min<size_t>(lim.consts, floats.size())));
    for (const auto& d : program.floatDefs)
        if (d.first < env.floats.size())
            env.floats[d.first] = d.second;
    env.ints = ints;
    for (const auto& d : program.intDefs)
        env.ints[d.first & 15] = d.second;
    env.bools = bools;
    for (const auto& d : program.boolDefs)
        env.bools[d.first & 15] = d.second;
}

void RefreshEnvFloats(ShaderEnv& env, const std::vector<std::array<float, 4>>& floats, size_t first, size_t end)
{
    // Updates only the constants from first up to but not including end, cut to what both arrays
    // hold. The program's own definitions in that range are put back afterwards, as the copy has
    // just overwritten them. PrepareEnv must have run before, since it sets the program and the
    // size of the array.
    end = std::min({end, env.floats.size(), floats.size()});
    if (first >= end)
        return;
    std::copy(floats.begin() + std::ptrdiff_t(first), floats.begin() + std::ptrdiff_t(end),
              env.floats.begin() + std::ptrdiff_t(first));
    for (const auto& d : env.program->floatDefs)
        if (d.first >= first && d.first < end)
            env.floats[d.first] = d.second;
}

bool VertexOutputSemantic(const ShaderProgram& p, int reg, uint8_t& usage, uint8_t& usageIndex)
{
    // Model 3.0 outputs mean what their declarations say, and an undeclared one returns false.
    // Earlier models have a fixed layout, so every register gets a meaning there.
    if (p.major >= 3)
    {
        for (const ShaderDecl& d : p.decls)
            if (d.type == REG_OUTPUT && d.index == reg)
            {
                usage = d.usage;
                usageIndex = d.usageIndex;
                return true;
            }
        return false;
    }
    if (reg < 2)
    {
        usage = D3DDECLUSAGE_COLOR;
        usageIndex = uint8_t(reg);
    }
    else if (reg < 10)
    {
        usage = D3DDECLUSAGE_TEXCOORD;
        usageIndex = uint8_t(reg - 2);
    }
    else if (reg == kOutFog)
    {
        usage = D3DDECLUSAGE_FOG;
        usageIndex = 0;
    }
    else
    {
        usage = D3DDECLUSAGE_PSIZE;
        usageIndex = 0;
    }
    return true;
}

void RunVertexProgram(const ShaderEnv& env, const std::array<Vec4, 16>& inputs, VertexOutputs& out)
{
    Machine<1> m(env);
    Lane& ln = m.lanes[0];
    ln.v = inputs;
    // Set before the run, so a program that never writes fog leaves it at 1 and not at the 0 the
    // lane starts with.
    if (env.program->major < 3)
        ln.o[kOutFog] = {1, 1, 1, 1};
    m.Run();
    out.o = ln.o;
    out.pos = ln.pos;
    // Model 3.0 has no position register of its own, so the position is copied from the output
    // declared for it.
    int reg = PositionOutput(*env.program);
    if (reg >= 0)
        out.pos = ln.o[size_t(reg)];
    else if (reg == -2)
        out.pos = {0, 0, 0, 1};
}

// Returns the output slot that holds the position, -1 when the dedicated position register is
// used, or -2 when model 3.0 declares no usable slot. RunVertexProgram answers -2 with (0, 0, 0,
// 1).
int PositionOutput(const ShaderProgram& p)
{
    if (p.major < 3)
        return -1;
    for (const ShaderDecl& d : p.decls)
        if (d.type == REG_OUTPUT && d.usage == D3DDECLUSAGE_POSITION && d.usageIndex == 0)
            return d.index < 12 ? int(d.index) : -2;
    return -2;
}

namespace
{
// Loads the interpolated varyings into each lane, runs the program and returns the result of lane
// 0 alone. In a quad the other three lanes exist to give lane 0 its gradients.
template <int N> void RunPixel(const ShaderEnv& env, const PixelInputs& in, PixelOutputs& out)
{
    Machine<N> m(env);
    const ShaderProgram& p = *env.program;
    for (int l = 0; l < N; ++l)
    {
        Lane& ln = m.lanes[l];
        const float* v = in.lanes[size_t(l)];
        if (p.major < 3)
        {
            // Colours are clamped to 0..1 before these models see them; texture coordinates are
            // passed on as they are.
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 4; ++k)
                    ln.v[size_t(c)][size_t(k)] = Sat(v[4 * c + k]);
            for (int t = 0; t < 8; ++t)
                for (int k = 0; k < 4; ++k)
                    ln.tc[size_t(t)][size_t(k)] = v[9 + 4 * t + k];
            ln.t = ln.tc;
        }
        else
        {
            for (int r = 0; r < 10; ++r)
            {
                int16_t slot = in.inputSlots ? in.inputSlots[r] : int16_t(-1);
                // An input without a varying keeps the zeros it was created with.
                if (slot < 0)
                    continue;
                // Slot 8 is fog, a single float. Reading four there would run into the first
                // texture coordinate.
                int width = slot == 8 ? 1 : 4;
                Vec4 val{0, 0, 0, 0};
                if (width == 1)
                    val = {v[8], 0, 0, 0};
                else
                    for (int k = 0; k < 4; ++k)
                        val[size_t(k)] = v[slot + k];
                ln.v[size_t(r)] = val;
            }
        }
        // Lane 0 is the pixel asked for, lane 1 the one at x + 1, lane 2 the one at y + 1 and lane
        // 3 both, matching the neighbours QuadLod picks.
        ln.vpos = {in.x + float(l & 1), in.y + float(l >> 1), 0, 0};
        ln.face = in.front ? 1.0f : -1.0f;
    }
    m.Run();
    const Lane& ln = m.lanes[0];
    // Models 1.x have no colour output register; their result is whatever r0 holds at the end.
    if (p.major < 2)
        out.color[0] = ln.r[0];
    else
        out.color = ln.oc;
    out.depth = ln.depth;
    out.depthWritten = ln.depthWritten;
    out.killed = ln.killed;
}
} // namespace

void RunPixelProgram(const ShaderEnv& env, const PixelInputs& in, PixelOutputs& out)
{
    if (in.laneCount == 4)
        RunPixel<4>(env, in, out);
    else
        RunPixel<1>(env, in, out);
}

} // namespace Vesk::Gpu
