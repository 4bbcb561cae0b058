// The HLSL compiler's dataflow graph: nodes are shared when equal, constants fold as they are
// made, and a few patterns become single instructions (multiply-add, saturated results,
// compare-and-select).
#include "Platform/d3dx/HlslCompiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Vesk::D3dx::Hlsl
{

// Looks a target up by its exact, case-sensitive name and copies its limits into `p`. An unknown
// name returns false and leaves `p` as it was, so the result has to be tested before `p` is used.
bool ProfileFor(const std::string& name, Profile& p)
{
    struct Row
    {
        const char* name;
        bool pixel;
        uint32_t version, temps, consts, slots, texSlots, samplers;
    };
    // The columns follow the order of Row's fields. The version also drives the tests in Profile:
    // 0x201 makes ps_2_a pass HasGradients and fail LimitedSwizzles, while ps_2_0 with 0x200 gets
    // the opposite answers.
    static const Row kRows[] = {
        {"vs_1_1", false, 0x101, 12, 256, 128, 0, 0},  {"vs_2_0", false, 0x200, 12, 256, 256, 0, 0},
        {"vs_3_0", false, 0x300, 32, 256, 512, 0, 4}, {"ps_2_0", true, 0x200, 12, 32, 64, 32, 16},
        {"ps_2_a", true, 0x201, 32, 32, 512, 0, 16},  {"ps_3_0", true, 0x300, 32, 224, 512, 0, 16},
    };
    for (const Row& r : kRows)
        if (name == r.name)
        {
            p.pixel = r.pixel;
            p.version = r.version;
            p.name = r.name;
            p.temps = r.temps;
            p.consts = r.consts;
            p.slots = r.slots;
            p.texSlots = r.texSlots;
            p.samplers = r.samplers;
            return true;
        }
    return false;
}

// Add and Graph::Sat both rely on this list. Add overwrites the swizzle positions past a listed
// node's width, so listing an op that mixes components would corrupt it: a Dp3 node has width 1
// but reads three positions, and would end up reading one component three times.
bool Componentwise(Op op)
{
    switch (op)
    {
    // Gather repeats the source component across the whole swizzle of operand k, so position k of
    // that operand holds the right one and Add's trimming does no harm.
    case Op::Construct:
    case Op::Mov:
    case Op::Add:
    case Op::Mul:
    case Op::Mad:
    case Op::Min:
    case Op::Max:
    case Op::Slt:
    case Op::Sge:
    case Op::Frc:
    case Op::Abs:
    case Op::Sgn:
    case Op::Cmp:
    case Op::Lrp:
    case Op::Dsx:
    case Op::Dsy:
        return true;
    default:
        return false;
    }
}

namespace
{
// Zero of either sign gives plus infinity, because -0.0f compares equal to 0.0f.
float Rcp(float x)
{
    if (x == 1.0f)
        return 1.0f;
    return x == 0.0f ? INFINITY : 1.0f / x;
}
// The sign is dropped before the root, so -4 gives 0.5 and not a NaN. NonNegative counts on Rsq
// never being below zero.
float Rsq(float x)
{
    x = std::fabs(x);
    if (x == 1.0f)
        return 1.0f;
    return x == 0.0f ? INFINITY : 1.0f / std::sqrt(x);
}

// Computes one component of an operation on constants. Callers pass 0 for operands the op does not
// have.
float Apply(Op op, float a, float b, float c)
{
    switch (op)
    {
    case Op::Mov:
        return a;
    case Op::Add:
        return a + b;
    case Op::Mul:
        return a * b;
    case Op::Mad:
        return a * b + c;
    case Op::Min:
        // A NaN on either side makes the comparison false, so Min and Max both return `b` then.
        return a < b ? a : b;
    case Op::Max:
        return a >= b ? a : b;
    case Op::Slt:
        return a < b ? 1.0f : 0.0f;
    case Op::Sge:
        return a >= b ? 1.0f : 0.0f;
    case Op::Frc:
        // The floor rounds down, so the result is not negative for negative input either: -0.25
        // gives -0.25 - (-1) = 0.75.
        return a - std::floor(a);
    case Op::Abs:
        return std::fabs(a);
    case Op::Sgn:
        return a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f);
    case Op::Cmp:
        return a >= 0.0f ? b : c;
    case Op::Lrp:
        return a * (b - c) + c;
    case Op::Rcp:
        return Rcp(a);
    case Op::Rsq:
        return Rsq(a);
    case Op::Exp:
        return std::exp2(a);
    case Op::Log:
        // The logarithm is taken of the magnitude: -8 gives 3, and zero gives minus infinity.
        a = std::fabs(a);
        return a == 0.0f ? -INFINITY : std::log2(a);
    case Op::Pow:
        // Uses the magnitude of the base, which agrees with the Log, Mul, Exp sequence PowS builds
        // when the profile has no Pow.
        return std::pow(std::fabs(a), b);
    // An op without a case folds to 0, so an op newly passed to Map or Scalar1 with constant
    // operands needs its formula here.
    default:
        return 0.0f;
    }
}

float Sat(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

// Returns the id of an equal node if there is one, otherwise appends a new one. The node is first
// brought to one normal form, then all its fields are packed into a byte string that serves as the
// lookup key. A field added to Node must go into that key too, or nodes that differ only in it
// would be merged.
uint32_t Graph::Add(const Node& in)
{
    Node n = in;
    // Positions an operand does not read are made equal, so that equal nodes have one key.
    if (Componentwise(n.op))
        for (int k = 0; k < n.nargs; ++k)
            for (int p = n.width; p < 4; ++p)
                n.a[size_t(k)].swz[size_t(p)] = n.a[size_t(k)].swz[size_t(n.width - 1)];
    // Values past the width are cleared, since the key holds all four floats: a width-1 constant 2
    // is always stored as {2, 0, 0, 0}.
    if (n.op == Op::Const)
        for (int p = n.width; p < 4; ++p)
            n.value[size_t(p)] = 0.0f;
    std::string key;
    key.reserve(64);
    key += char(n.op);
    key += char(n.width);
    key += char(n.sat);
    // The operand count comes before the operands, so keys with different numbers of operands
    // cannot run into each other.
    key += char(n.nargs);
    key += char(n.variant);
    for (int k = 0; k < n.nargs; ++k)
    {
        const Operand& o = n.a[size_t(k)];
        key.append(reinterpret_cast<const char*>(&o.node), 4);
        key.append(reinterpret_cast<const char*>(o.swz.data()), 4);
        key += char(o.neg);
    }
    if (n.op == Op::Const)
        key.append(reinterpret_cast<const char*>(n.value.data()), 16);
    key.append(reinterpret_cast<const char*>(&n.extra), 4);
    key.append(reinterpret_cast<const char*>(&n.offset), 4);
    auto it = m_Index.find(key);
    if (it != m_Index.end())
        return it->second;
    // Growing the list may move it, which ends references and pointers into `nodes`; ids stay
    // valid because nothing here removes or reorders nodes. A node's operands are added before it,
    // so their ids are lower than its own.
    nodes.push_back(n);
    uint32_t id = uint32_t(nodes.size() - 1);
    m_Index.emplace(std::move(key), id);
    return id;
}

Comp Graph::Const(float v)
{
    // -0.0f passes this test as well and becomes +0.0f. The key compares bytes, so the two zeros
    // would otherwise become two nodes.
    if (v == 0.0f)
        v = 0.0f; // one zero
    Node n;
    n.op = Op::Const;
    n.width = 1;
    n.value[0] = v;
    return {Add(n), 0, false};
}

Val Graph::Consts(const std::vector<float>& v)
{
    Val out;
    for (float f : v)
        out.push_back(Const(f));
    return out;
}

// Tells whether a component is a literal and, if `v` is given, stores its value with the
// component's sign applied. `v` is left alone when the answer is false.
bool Graph::IsConst(const Comp& c, float* v) const
{
    const Node& n = nodes[c.node];
    if (n.op != Op::Const)
        return false;
    if (v)
        *v = c.neg ? -n.value[c.c] : n.value[c.c];
    return true;
}

// Gives 0 for a component that is not constant, so callers check IsConst or AllConst first.
float Graph::ConstOf(const Comp& c) const
{
    float v = 0;
    IsConst(c, &v);
    return v;
}

bool Graph::AllConst(const Val& v) const
{
    for (const Comp& c : v)
        if (!IsConst(c))
            return false;
    return true;
}

Val Graph::NodeVal(uint32_t node, int width) const
{
    Val v;
    for (int k = 0; k < width; ++k)
        v.push_back({node, uint8_t(k), false});
    return v;
}

// Negation costs no node for computed values, as it only flips the flag on each component. For
// constants the sign goes into the value, so that equal constants share one node.
Val Graph::Neg(const Val& a) const
{
    Val out = a;
    for (Comp& c : out)
    {
        float v;
        // Const may append a node, which this const method could not do without the cast.
        if (IsConst(c, &v))
            c = const_cast<Graph*>(this)->Const(-v);
        else
            c.neg = !c.neg;
    }
    return out;
}

// Evaluates an operation whose operands are all constant, component by component. `args[0]` sets
// the length, and at most three operands are read, as many as Apply takes.
Val Graph::Fold(Op op, const std::vector<Val>& args, bool sat)
{
    Val out;
    size_t n = args[0].size();
    for (size_t i = 0; i < n; ++i)
    {
        float v[3] = {0, 0, 0};
        for (size_t k = 0; k < args.size() && k < 3; ++k)
            v[k] = ConstOf(args[k][i]);
        float r = Apply(op, v[0], v[1], v[2]);
        // The qualified name is needed because inside the class the plain name finds the member
        // Graph::Sat.
        out.push_back(Const(sat ? Hlsl::Sat(r) : r));
    }
    return out;
}

namespace
{
// Operand `outer` reads node `inner`'s result; the operand that reads `inner`'s own operand
// through it.
Operand Compose(Graph& g, const Operand& inner, const Operand& outer)
{
    Operand r;
    const Node& src = g.nodes[inner.node];
    // Two negations cancel, so the result is negative only when exactly one of the two operands
    // is.
    r.neg = inner.neg != outer.neg;
    if (src.op == Op::Const)
    {
        // For a constant source, swizzle and sign are worked into a new four-wide constant, which
        // is then read with the identity swizzle and no negation. Constants therefore change node
        // here, which is why Integral compares them by value.
        Node c;
        c.op = Op::Const;
        c.width = 4;
        for (int p = 0; p < 4; ++p)
        {
            float v = src.value[inner.swz[outer.swz[size_t(p)]]];
            c.value[size_t(p)] = r.neg ? -v : v;
        }
        r.neg = false;
        r.node = g.Add(c);
        return r;
    }
    r.node = inner.node;
    for (int p = 0; p < 4; ++p)
        r.swz[size_t(p)] = inner.swz[outer.swz[size_t(p)]];
    return r;
}
} // namespace

// Builds one operation over vectors of equal length with as few nodes as it can. It folds when
// every operand is constant, gathers separate scalars into one vector, groups the components that
// one instruction can compute, and turns an Add of a Mul into a Mad. The results go back to the
// positions their inputs had.
Val Graph::Map(Op op, const std::vector<Val>& args, bool sat)
{
    // An empty vector gives an empty result. AddV, MulV and FrcV depend on this when they have
    // resolved every component themselves and pass on nothing.
    size_t n = args[0].size();
    if (n == 0)
        return {};
    bool allConst = true;
    for (const Val& a : args)
        allConst = allConst && AllConst(a);
    if (allConst && op != Op::Dsx && op != Op::Dsy)
        return Fold(op, args, sat);
    if (op == Op::Dsx || op == Op::Dsy)
    {
        // Gradients of constants are zero.
        if (allConst)
            return Consts(std::vector<float>(n, 0.0f));
    }
    // Scalars made one by one (reciprocals, dot products, ...) are gathered into one vector
    // first, so that the operation stays one instruction; the code generator writes them
    // straight into the gathered register.
    std::vector<Val> gathered;
    const std::vector<Val>* use = &args;
    for (size_t k = 0; k < args.size(); ++k)
    {
        std::vector<std::pair<uint32_t, bool>> seen;
        bool scalars = true;
        for (const Comp& c : args[k])
        {
            if (IsConst(c))
                continue;
            if (nodes[c.node].width != 1)
                scalars = false;
            // The sign counts as part of the source, because an operand has a single negate flag
            // for all its components.
            if (std::find(seen.begin(), seen.end(), std::make_pair(c.node, c.neg)) == seen.end())
                seen.emplace_back(c.node, c.neg);
        }
        // One scalar used several times needs no gathering, since a swizzle can repeat it. For
        // (rcp(x), rcp(y)) * v the two scalars are different nodes and would otherwise split the
        // product into two Mul nodes. More than four components do not fit one gathered register.
        if (scalars && seen.size() > 1 && n <= 4)
        {
            if (gathered.empty())
                gathered = args;
            gathered[k] = NodeVal(Gather(args[k]), int(n));
            use = &gathered;
        }
    }
    // This recursion ends: a gathered operand is one node at least two wide, so it no longer
    // counts as a set of scalars.
    if (use != &args)
        return Map(op, *use, sat);
    // Components whose operands come from the same nodes are computed by one instruction.
    constexpr uint32_t kConstGroup = 0xFFFFFFFFu;
    std::vector<int> group(n, -1);
    std::vector<std::vector<std::pair<uint32_t, bool>>> keys;
    for (size_t i = 0; i < n; ++i)
    {
        std::vector<std::pair<uint32_t, bool>> key;
        // Constants share one marker instead of their node id, because a fresh constant vector is
        // built for each group and so they never force a split. For (a.x, a.y, b.x) + (c.x, c.y,
        // c.z) the keys are (a, c), (a, c) and (b, c), which gives one Add of width 2 and one of
        // width 1.
        for (const Val& a : args)
            key.push_back(IsConst(a[i]) ? std::make_pair(kConstGroup, false) : std::make_pair(a[i].node, a[i].neg));
        for (size_t g = 0; g < keys.size(); ++g)
        {
            // A group takes at most four components (one register).
            size_t members = size_t(std::count(group.begin(), group.end(), int(g)));
            if (keys[g] == key && members < 4)
            {
                group[i] = int(g);
                break;
            }
        }
        // Reached for a new combination of sources, and also when the groups with this key are
        // full: six components of the same sources become a group of four and one of two.
        if (group[i] < 0)
        {
            group[i] = int(keys.size());
            keys.push_back(key);
        }
    }
    Val out(n);
    for (size_t g = 0; g < keys.size(); ++g)
    {
        std::vector<size_t> pos;
        for (size_t i = 0; i < n; ++i)
            if (group[i] == int(g))
                pos.push_back(i);
        Node node;
        node.op = op;
        node.width = uint8_t(pos.size());
        node.sat = sat;
        node.nargs = uint8_t(args.size());
        for (size_t k = 0; k < args.size(); ++k)
        {
            Operand& o = node.a[k];
            if (keys[g][k].first == kConstGroup)
            {
                Node c;
                c.op = Op::Const;
                c.width = uint8_t(pos.size());
                for (size_t j = 0; j < pos.size(); ++j)
                    c.value[j] = ConstOf(args[k][pos[j]]);
                o.node = Add(c);
                o.swz = {0, 1, 2, 3};
            }
            else
            {
                o.node = args[k][pos[0]].node;
                o.neg = args[k][pos[0]].neg;
                for (size_t j = 0; j < pos.size(); ++j)
                    o.swz[j] = args[k][pos[j]].c;
            }
        }
        // mul then add: one multiply-add.
        if (op == Op::Add && !sat)
            for (int k = 0; k < 2; ++k)
            {
                const Node& m = nodes[node.a[size_t(k)].node];
                // A saturated product is clamped before the addition, which a Mad cannot express,
                // so it stays a Mul of its own.
                if (m.op == Op::Mul && !m.sat)
                {
                    Node mad;
                    mad.op = Op::Mad;
                    mad.width = node.width;
                    mad.nargs = 3;
                    Operand outer = node.a[size_t(k)];
                    Operand a0 = Compose(*this, m.a[0], outer);
                    Operand nonNeg = outer;
                    nonNeg.neg = false;
                    Operand a1 = Compose(*this, m.a[1], nonNeg);
                    mad.a[0] = a0;
                    mad.a[1] = a1;
                    mad.a[2] = node.a[size_t(1 - k)];
                    node = mad;
                    break;
                }
            }
        uint32_t id = Add(node);
        // Component j of the node belongs to the j-th member of the group, so it goes back to that
        // member's place in the result.
        for (size_t j = 0; j < pos.size(); ++j)
            out[pos[j]] = {id, uint8_t(j), false};
    }
    return out;
}

// Adds component by component after simplifying: chained constants are merged, additions of zero
// disappear, and what remains goes to Map in one call so that it can still share instructions.
Val Graph::AddV(const Val& a0, const Val& b0)
{
    Val a = a0, b = b0;
    // (x + c1) + c2 is x + (c1 + c2).
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Moves a lone constant to the right, so the checks below have to look at one side only.
        if (IsConst(a[i]) && !IsConst(b[i]))
            std::swap(a[i], b[i]);
        float c2;
        // A negated sum is left alone, since -(x + c1) + c2 would need the signs of both x and c1
        // changed.
        if (!IsConst(b[i], &c2) || IsConst(a[i]) || a[i].neg)
            continue;
        const Node& n = nodes[a[i].node];
        if (n.op != Op::Add || n.sat)
            continue;
        for (int k = 0; k < 2; ++k)
        {
            const Operand& c = n.a[size_t(k)];
            const Operand& x = n.a[size_t(1 - k)];
            if (nodes[c.node].op != Op::Const)
                continue;
            float c1 = nodes[c.node].value[c.swz[a[i].c]];
            if (c.neg)
                c1 = -c1;
            // `x` refers into `nodes`, so it is read before Const below, which may grow the list.
            // With (x + 2) + 3 this leaves x and 5; with (x + 2) + (-2) it leaves x and 0, which
            // the next loop reduces to x.
            a[i] = {x.node, x.swz[a[i].c], x.neg};
            b[i] = Const(c1 + c2);
            break;
        }
    }
    Val out(a.size());
    Val ra, rb;
    std::vector<size_t> rest;
    for (size_t i = 0; i < a.size(); ++i)
    {
        float v;
        if (IsConst(b[i], &v) && v == 0.0f && !IsConst(a[i]))
            out[i] = a[i];
        else if (IsConst(a[i], &v) && v == 0.0f && !IsConst(b[i]))
            out[i] = b[i];
        else
        {
            rest.push_back(i);
            ra.push_back(a[i]);
            rb.push_back(b[i]);
        }
    }
    Val r = Map(Op::Add, {ra, rb});
    for (size_t j = 0; j < rest.size(); ++j)
        out[rest[j]] = r[j];
    return out;
}

// Factors of 1, -1 and 0 are resolved without an instruction, and a zero factor gives 0 whatever
// the other one holds. (x, y, z) * (1, -1, 0.5) yields x, -y and a single Mul for z.
Val Graph::MulV(const Val& a, const Val& b)
{
    Val out(a.size());
    Val ra, rb;
    std::vector<size_t> rest;
    for (size_t i = 0; i < a.size(); ++i)
    {
        float v;
        const Comp* other = nullptr;
        if (IsConst(b[i], &v) && !IsConst(a[i]))
            other = &a[i];
        else if (IsConst(a[i], &v) && !IsConst(b[i]))
            other = &b[i];
        if (other && v == 1.0f)
            out[i] = *other;
        else if (other && v == -1.0f)
            out[i] = Neg({*other})[0];
        else if (other && v == 0.0f)
            out[i] = Const(0.0f);
        else
        {
            rest.push_back(i);
            ra.push_back(a[i]);
            rb.push_back(b[i]);
        }
    }
    Val r = Map(Op::Mul, {ra, rb});
    for (size_t j = 0; j < rest.size(); ++j)
        out[rest[j]] = r[j];
    return out;
}

Val Graph::MadV(const Val& a, const Val& b, const Val& c)
{
    // A single component that MulV or AddV could simplify sends the whole vector through them.
    // Nothing is lost for the others, as Map can fuse their Mul and Add into a Mad again.
    bool simple = true;
    for (size_t i = 0; i < a.size(); ++i)
    {
        float v;
        if ((IsConst(a[i], &v) && (v == 0.0f || v == 1.0f || v == -1.0f)) ||
            (IsConst(b[i], &v) && (v == 0.0f || v == 1.0f || v == -1.0f)) ||
            (IsConst(c[i], &v) && v == 0.0f))
            simple = false;
    }
    if (!simple)
        return AddV(MulV(a, b), c);
    return Map(Op::Mad, {a, b, c});
}

// Clamps to 0..1, preferably by marking the instruction that computes the value instead of adding
// one. Without a saturate modifier in the profile it becomes a Max with 0 followed by a Min with
// 1.
Val Graph::Sat(const Val& a)
{
    if (!m_Profile.HasSat())
        return MinV(MaxV(a, Consts(std::vector<float>(a.size(), 0.0f))), Consts(std::vector<float>(a.size(), 1.0f)));
    Val out(a.size());
    Val rest;
    std::vector<size_t> at;
    for (size_t i = 0; i < a.size(); ++i)
    {
        float v;
        if (IsConst(a[i], &v))
        {
            out[i] = Const(Vesk::D3dx::Hlsl::Sat(v));
            continue;
        }
        const Node& n = nodes[a[i].node];
        if (n.sat && !a[i].neg)
        {
            out[i] = a[i];
            continue;
        }
        // The modifier acts on the instruction's result before a reader negates it, and sat(-x) is
        // not -sat(x), so negated components need the separate Mov below. So do values not
        // computed by one of these ops, such as inputs, texture reads and gathered vectors.
        bool canCarry = !a[i].neg && ((Componentwise(n.op) && n.op != Op::Construct) || n.op == Op::Dp3 || n.op == Op::Dp4 ||
                                       n.op == Op::Dp2Add || n.op == Op::Rcp || n.op == Op::Rsq ||
                                       n.op == Op::Exp || n.op == Op::Log || n.op == Op::Pow || n.op == Op::Nrm);
        if (canCarry)
        {
            // Works on a copy because other readers may still need the unclamped result, and
            // because changing the node in place would no longer match its key in the index.
            Node copy = n;
            copy.sat = true;
            uint32_t id = Add(copy);
            out[i] = {id, a[i].c, false};
            continue;
        }
        at.push_back(i);
        rest.push_back(a[i]);
    }
    if (!rest.empty())
    {
        Val r = Map(Op::Mov, {rest}, true);
        for (size_t j = 0; j < at.size(); ++j)
            out[at[j]] = r[j];
    }
    return out;
}

Val Graph::MinV(const Val& a, const Val& b)
{
    return Map(Op::Min, {a, b});
}
Val Graph::MaxV(const Val& a, const Val& b)
{
    return Map(Op::Max, {a, b});
}
// Whole numbers have no fraction, so they become 0 without an instruction; the others share one
// Map call.
Val Graph::FrcV(const Val& a)
{
    Val out(a.size());
    Val rest;
    std::vector<size_t> at;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (Integral(a[i]))
            out[i] = Const(0.0f);
        else
        {
            at.push_back(i);
            rest.push_back(a[i]);
        }
    }
    Val r = Map(Op::Frc, {rest});
    for (size_t j = 0; j < at.size(); ++j)
        out[at[j]] = r[j];
    return out;
}
// The sign of the operand does not matter to a magnitude, so it is dropped and |x| and |-x| become
// the same node. Profiles without Abs use max(x, -x).
Val Graph::AbsV(const Val& a)
{
    Val plain = a;
    for (Comp& c : plain)
        if (!IsConst(c))
            c.neg = false;
    if (!m_Profile.HasAbs())
        return MaxV(plain, Neg(plain));
    return Map(Op::Abs, {plain});
}

Comp Graph::Scalar1(Op op, const Comp& a)
{
    float v;
    if (IsConst(a, &v))
        return Const(Apply(op, v, 0, 0));
    Node n;
    n.op = op;
    n.width = 1;
    n.nargs = 1;
    n.a[0].node = a.node;
    n.a[0].neg = a.neg;
    // Repeating the component fills the positions a scalar op does not need. Add does not trim
    // swizzles of ops such as Rcp, so this is also what lets two equal requests find the same
    // node.
    n.a[0].swz = {a.c, a.c, a.c, a.c};
    return {Add(n), 0, false};
}

Val Graph::Scalar(Op op, const Val& a)
{
    Val out;
    for (const Comp& c : a)
        out.push_back(Scalar1(op, c));
    return out;
}

Comp Graph::PowS(const Comp& a, const Comp& b)
{
    float x, y;
    if (IsConst(a, &x) && IsConst(b, &y))
        return Const(Apply(Op::Pow, x, y, 0));
    // Without Pow the result is exp(log(a) * b). MulV still simplifies the exponent: with b = 0
    // the product is the constant 0 and Exp folds to 1.
    if (!m_Profile.HasPow())
    {
        Comp l = Scalar1(Op::Log, a);
        return Scalar1(Op::Exp, MulV({l}, {b})[0]);
    }
    Node n;
    n.op = Op::Pow;
    n.width = 1;
    n.nargs = 2;
    n.a[0].node = a.node;
    n.a[0].neg = a.neg;
    n.a[0].swz = {a.c, a.c, a.c, a.c};
    if (IsConst(b, &y))
    {
        Node c;
        c.op = Op::Const;
        c.width = 1;
        c.value[0] = y;
        n.a[1].node = Add(c);
        n.a[1].swz = {0, 0, 0, 0};
    }
    else
    {
        n.a[1].node = b.node;
        n.a[1].neg = b.neg;
        n.a[1].swz = {b.c, b.c, b.c, b.c};
    }
    // `x` already has the sign applied, so the operand is replaced as a whole and its negate flag
    // cleared.
    if (IsConst(a, &x))
    {
        Node c;
        c.op = Op::Const;
        c.width = 1;
        c.value[0] = x;
        n.a[0] = Operand{Add(c), {0, 0, 0, 0}, false};
    }
    return {Add(n), 0, false};
}

// Collects components from different nodes into one Construct node, where operand k supplies
// component k. A node has four operands, so `v` may hold at most four components. (p.x, 0.5, q.y,
// 2) becomes p.xxxx, k.xxxx, q.yyyy, k.yyyy with the constant vector k = {0.5, 2}.
uint32_t Graph::Gather(const Val& v)
{
    Node n;
    n.op = Op::Construct;
    n.width = uint8_t(v.size());
    n.nargs = uint8_t(v.size());
    // Constant components come from one vector of constants.
    Node c;
    c.op = Op::Const;
    std::vector<size_t> constPos;
    for (size_t i = 0; i < v.size(); ++i)
        if (IsConst(v[i]))
        {
            c.value[c.width == 0 ? 0 : constPos.size()] = ConstOf(v[i]);
            constPos.push_back(i);
        }
    c.width = uint8_t(constPos.size());
    for (size_t j = 0; j < constPos.size(); ++j)
        c.value[j] = ConstOf(v[constPos[j]]);
    // The 0 is only a placeholder; without constants no operand below reads it.
    uint32_t constNode = constPos.empty() ? 0 : Add(c);
    size_t cj = 0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        Operand& o = n.a[i];
        if (IsConst(v[i]))
        {
            o.node = constNode;
            uint8_t p = uint8_t(cj++);
            o.swz = {p, p, p, p};
        }
        else
        {
            o.node = v[i].node;
            o.neg = v[i].neg;
            o.swz = {v[i].c, v[i].c, v[i].c, v[i].c};
        }
    }
    return Add(n);
}

// Expresses a vector as a single operand. That works directly when all components share one node
// and one sign; constants are packed into a new vector, and other mixtures are gathered first and
// then go through here once more.
Operand Graph::OperandOf(const Val& v, int positions)
{
    Operand o;
    if (v.empty())
        return o;
    if (AllConst(v))
    {
        Node c;
        c.op = Op::Const;
        c.width = uint8_t(std::min<size_t>(v.size(), 4));
        for (size_t i = 0; i < c.width; ++i)
            c.value[i] = ConstOf(v[i]);
        o.node = Add(c);
        for (int p = 0; p < 4; ++p)
            o.swz[size_t(p)] = uint8_t(std::min(p, int(c.width) - 1));
        return o;
    }
    bool single = true;
    for (const Comp& c : v)
        single = single && c.node == v[0].node && c.neg == v[0].neg;
    if (!single)
        return OperandOf(NodeVal(Gather(v), int(v.size())), positions);
    o.node = v[0].node;
    o.neg = v[0].neg;
    // Positions past the end repeat the last component, so a three-component value read as .xyz
    // gets the swizzle .xyzz.
    for (int p = 0; p < 4; ++p)
        o.swz[size_t(p)] = v[size_t(std::min(p, int(v.size()) - 1))].c;
    (void)positions;
    return o;
}

// Expects two vectors of equal length, one to four components long, and returns their dot product
// as a single component.
Comp Graph::Dot(const Val& a, const Val& b)
{
    size_t n = a.size();
    if (n == 1)
        return MulV(a, b)[0];
    if (AllConst(a) && AllConst(b))
    {
        float s = 0;
        for (size_t i = 0; i < n; ++i)
            s += ConstOf(a[i]) * ConstOf(b[i]);
        return Const(s);
    }
    // Vertex profiles take a Mul and an Add here. Map then fuses them, so the sum becomes mad(a.x,
    // b.x, p.y), where p is the product.
    if (n == 2 && !m_Profile.pixel)
    {
        Val p = MulV(a, b);
        return AddV({p[0]}, {p[1]})[0];
    }
    Node d;
    d.width = 1;
    d.op = n == 2 ? Op::Dp2Add : n == 3 ? Op::Dp3 : Op::Dp4;
    d.a[0] = OperandOf(a, int(n));
    d.a[1] = OperandOf(b, int(n));
    d.nargs = 2;
    // Dp2Add adds a third operand to the two-component dot product, so it is given the constant 0.
    if (n == 2)
    {
        d.nargs = 3;
        Node z;
        z.op = Op::Const;
        z.width = 1;
        d.a[2].node = Add(z);
        d.a[2].swz = {0, 0, 0, 0};
    }
    return {Add(d), 0, false};
}

namespace
{
// A boolean made by Less / GreaterEq in pixel programs: cmp(d, t, f) with constant t and f.
bool CmpBool(const Graph& g, const Comp& c, Operand& d, bool& trueWhenNonNegative)
{
    if (c.neg)
        return false;
    const Node& n = g.nodes[c.node];
    if (n.op != Op::Cmp || n.sat)
        return false;
    const Node& t = g.nodes[n.a[1].node];
    const Node& f = g.nodes[n.a[2].node];
    if (t.op != Op::Const || f.op != Op::Const)
        return false;
    float tv = t.value[n.a[1].swz[c.c]], fv = f.value[n.a[2].swz[c.c]];
    if (n.a[1].neg)
        tv = -tv;
    if (n.a[2].neg)
        fv = -fv;
    if (!((tv == 1.0f && fv == 0.0f) || (tv == 0.0f && fv == 1.0f)))
        return false;
    d = n.a[0];
    // Narrows the operand to the one component that decides this result, which is why the caller
    // can take it from swz[0].
    d.swz = {n.a[0].swz[c.c], n.a[0].swz[c.c], n.a[0].swz[c.c], n.a[0].swz[c.c]};
    trueWhenNonNegative = tv == 1.0f;
    return true;
}
} // namespace

// Chooses a where cond is 1 and b where it is 0; a one-component cond applies to every component.
// Constant conditions and equal arms need no instruction, and the rest takes the cheapest form the
// profile offers. Conditions that are not constant have to be 0 or 1, since several of those forms
// calculate with them.
Val Graph::Select(const Val& cond, const Val& a, const Val& b)
{
    size_t n = a.size();
    Val out(n);
    Val c, x, y;
    std::vector<size_t> at;
    for (size_t i = 0; i < n; ++i)
    {
        float v;
        const Comp& ci = cond[cond.size() == 1 ? 0 : i];
        if (IsConst(ci, &v))
            out[i] = v != 0.0f ? a[i] : b[i];
        else if (a[i] == b[i])
            out[i] = a[i];
        else
        {
            at.push_back(i);
            c.push_back(ci);
            x.push_back(a[i]);
            y.push_back(b[i]);
        }
    }
    if (at.empty())
        return out;
    // c ? y + d : y is y + c * d.
    {
        Val mc, md, my;
        std::vector<size_t> mat, rest;
        for (size_t j = 0; j < at.size(); ++j)
        {
            bool matched = false;
            const Comp& xj = x[j];
            const Node& n = nodes[xj.node];
            if (!xj.neg && n.op == Op::Add && !n.sat)
                for (int k = 0; k < 2 && !matched; ++k)
                {
                    const Operand& same = n.a[size_t(k)];
                    const Operand& d = n.a[size_t(1 - k)];
                    Comp sc{same.node, same.swz[xj.c], same.neg};
                    // The arms match when x is the sum y + d with the same component and sign of
                    // y. `if (c) v += d` is such a case: c = 1 gives v + d and c = 0 gives v, with
                    // one Mad and no comparison.
                    if (nodes[same.node].op != Op::Const && sc == y[j])
                    {
                        Comp dc{d.node, d.swz[xj.c], d.neg};
                        if (nodes[d.node].op == Op::Const)
                            dc = Const(d.neg ? -nodes[d.node].value[d.swz[xj.c]] : nodes[d.node].value[d.swz[xj.c]]);
                        mc.push_back(c[j]);
                        md.push_back(dc);
                        my.push_back(y[j]);
                        mat.push_back(at[j]);
                        matched = true;
                    }
                }
            if (!matched)
                rest.push_back(j);
        }
        if (!mat.empty())
        {
            Val r = MadV(mc, md, my);
            for (size_t j = 0; j < mat.size(); ++j)
                out[mat[j]] = r[j];
            if (rest.empty())
                return out;
            Val c2, x2, y2;
            std::vector<size_t> at2;
            for (size_t j : rest)
            {
                c2.push_back(c[j]);
                x2.push_back(x[j]);
                y2.push_back(y[j]);
                at2.push_back(at[j]);
            }
            c = c2;
            x = x2;
            y = y2;
            at = at2;
        }
    }
    Val r;
    if (m_Profile.HasCmp())
    {
        Val d, p, q;
        for (size_t j = 0; j < at.size(); ++j)
        {
            Operand op;
            bool nonNeg = false;
            if (CmpBool(*this, c[j], op, nonNeg))
            {
                // Less gives cmp(a - b, 0, 1), which is true when a - b is negative, so `nonNeg`
                // is false and the arms are swapped: a - b >= 0 picks y, otherwise x.
                d.push_back({op.node, op.swz[0], op.neg});
                p.push_back(nonNeg ? x[j] : y[j]);
                q.push_back(nonNeg ? y[j] : x[j]);
            }
            else
            {
                // Cmp tests for >= 0, so the boolean is negated: 0 stays at zero and takes y,
                // while 1 becomes -1 and takes x.
                d.push_back(Neg({c[j]})[0]);
                p.push_back(y[j]);
                q.push_back(x[j]);
            }
        }
        r = Map(Op::Cmp, {d, p, q});
    }
    else if (m_Profile.HasLrp())
        r = Map(Op::Lrp, {c, x, y});
    else
        r = MadV(c, SubV(x, y), y);
    for (size_t j = 0; j < at.size(); ++j)
        out[at[j]] = r[j];
    return out;
}

// Gives 1 where a < b and 0 elsewhere. Pixel profiles have no Slt, so the sign of a - b decides: 2
// < 5 gives -3, which is below zero and picks the 1.
Val Graph::Less(const Val& a, const Val& b)
{
    if (m_Profile.HasSlt())
        return Map(Op::Slt, {a, b});
    Val d = SubV(a, b);
    if (AllConst(d))
        return Fold(Op::Slt, {a, b}, false);
    return Map(Op::Cmp, {d, Consts(std::vector<float>(a.size(), 0.0f)), Consts(std::vector<float>(a.size(), 1.0f))});
}

Val Graph::GreaterEq(const Val& a, const Val& b)
{
    if (m_Profile.HasSlt())
        return Map(Op::Sge, {a, b});
    Val d = SubV(a, b);
    if (AllConst(d))
        return Fold(Op::Sge, {a, b}, false);
    return Map(Op::Cmp, {d, Consts(std::vector<float>(a.size(), 1.0f)), Consts(std::vector<float>(a.size(), 0.0f))});
}

Val Graph::Equal(const Val& a, const Val& b)
{
    Val d = SubV(a, b);
    if (AllConst(d))
    {
        Val out;
        for (const Comp& c : d)
            out.push_back(Const(ConstOf(c) == 0.0f ? 1.0f : 0.0f));
        return out;
    }
    if (m_Profile.HasSlt())
        return MulV(GreaterEq(a, b), GreaterEq(b, a));
    // A square is never negative, so its negation reaches 0 only when the difference is 0. For 3
    // and 5 the difference is -2, and -4 picks the 0.
    Val sq = MulV(d, d);
    return Map(Op::Cmp, {Neg(sq), Consts(std::vector<float>(a.size(), 1.0f)), Consts(std::vector<float>(a.size(), 0.0f))});
}

Val Graph::NotV(const Val& a)
{
    return AddV(Neg(a), Consts(std::vector<float>(a.size(), 1.0f)));
}

// Computes x - frc(x) for components not known to be whole: -1.25 has the fraction 0.75 and gives
// -2. Integral recognises this shape, so taking the floor of a floor adds nothing.
Val Graph::Floor(const Val& a)
{
    Val out(a.size());
    Val rest;
    std::vector<size_t> at;
    for (size_t i = 0; i < a.size(); ++i)
    {
        float v;
        if (IsConst(a[i], &v))
            out[i] = Const(std::floor(v));
        else if (Integral(a[i]))
            out[i] = a[i];
        else
        {
            at.push_back(i);
            rest.push_back(a[i]);
        }
    }
    if (!rest.empty())
    {
        Val r = SubV(rest, FrcV(rest));
        for (size_t j = 0; j < at.size(); ++j)
            out[at[j]] = r[j];
    }
    return out;
}

Val Graph::Trunc(const Val& a)
{
    Val out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        float v;
        if (IsConst(a[i], &v))
            out[i] = Const(std::trunc(v));
        else if (Integral(a[i]))
            out[i] = a[i];
        else if (NonNegative(a[i]))
            out[i] = Floor({a[i]})[0];
        else
        {
            // Towards zero: the floor of the magnitude with the sign put back.
            Val x = {a[i]};
            // For -1.5 this is -(floor(1.5)) = -1, while the plain floor would give -2.
            Val up = Neg(Floor(Neg(x)));
            out[i] = Select(Less(x, {Const(0.0f)}), up, Floor(x))[0];
        }
    }
    return out;
}

// Answers true only when the graph proves it; false means unknown. A wrong true would make FrcV
// and Floor drop instructions that are needed, whereas a false merely costs some. The sign of `c`
// is ignored, as negation keeps a number whole.
bool Graph::Integral(const Comp& c) const
{
    // Depth-limited: a whole number, or an operation of whole numbers that stays one.
    struct Walk
    {
        const Graph& g;
        // Counts all nodes visited in one query, across every branch. Shared nodes are visited
        // again for each path that leads to them, so without the limit a large graph could take
        // very long.
        int budget = 64;
        bool Is(uint32_t node, uint8_t comp)
        {
            if (--budget < 0)
                return false;
            const Node& n = g.nodes[node];
            // Follows an operand through its swizzle to the component that feeds `comp`, again
            // without regard to its sign.
            auto arg = [&](int k) { return Is(n.a[size_t(k)].node, n.a[size_t(k)].swz[comp]); };
            switch (n.op)
            {
            case Op::Const:
                return n.value[comp] == std::floor(n.value[comp]);
            case Op::Slt:
            case Op::Sge:
            case Op::Sgn:
                return true;
            case Op::Mov:
            case Op::Abs:
                return arg(0);
            case Op::Add:
            {
                // x - frc(x) is a whole number.
                for (int k = 0; k < 2; ++k)
                {
                    const Operand& f = n.a[size_t(k)];
                    const Operand& x = n.a[size_t(1 - k)];
                    const Node& fn = g.nodes[f.node];
                    // The fraction must be the one being subtracted, and it must come from the
                    // very component it is subtracted from, with no negation on either.
                    if (fn.op == Op::Frc && f.neg && !x.neg && fn.a[0].node == x.node && !fn.a[0].neg &&
                        fn.a[0].swz[f.swz[comp]] == x.swz[comp])
                        return true;
                }
                return arg(0) && arg(1);
            }
            case Op::Mul:
            case Op::Min:
            case Op::Max:
                return arg(0) && arg(1);
            case Op::Mad:
            {
                // a * b - frc(a * b), the floor of a product after multiply-add fusion.
                const Operand& f = n.a[2];
                // Floor of x * 2 arrives here as mad(x, 2, -frc(m)) with m = x * 2, because Map
                // has fused the subtraction with the product. The factors of m are compared with
                // those of the Mad in either order.
                const Node& fn = g.nodes[f.node];
                if (f.neg && fn.op == Op::Frc && !fn.a[0].neg)
                {
                    const Node& m = g.nodes[fn.a[0].node];
                    uint8_t mc = fn.a[0].swz[f.swz[comp]];
                    auto same = [&](const Operand& x, const Operand& y)
                    {
                        const Node& xn = g.nodes[x.node];
                        const Node& yn = g.nodes[y.node];
                        // Compose gave the Mad's constants new nodes, so constants are compared by
                        // value and everything else by node, component and sign.
                        if (xn.op == Op::Const && yn.op == Op::Const)
                            return (x.neg ? -1.0f : 1.0f) * xn.value[x.swz[mc]] ==
                                   (y.neg ? -1.0f : 1.0f) * yn.value[y.swz[comp]];
                        return x.node == y.node && x.neg == y.neg && x.swz[mc] == y.swz[comp];
                    };
                    if (m.op == Op::Mul && !m.sat &&
                        ((same(m.a[0], n.a[0]) && same(m.a[1], n.a[1])) || (same(m.a[0], n.a[1]) && same(m.a[1], n.a[0]))))
                        return true;
                }
                return arg(0) && arg(1) && arg(2);
            }
            case Op::Cmp:
                // The result is one of the two arms, so only they have to be whole; the tested
                // operand does not matter.
                return arg(1) && arg(2);
            default:
                return false;
            }
        }
    } w{*this};
    return w.Is(c.node, c.c);
}

// Like Integral, true is a proof and false means unknown. Trunc uses it to choose the shorter
// form.
bool Graph::NonNegative(const Comp& c) const
{
    float v;
    if (IsConst(c, &v))
        return v >= 0.0f;
    // The negation of a computed value is not examined further, even where that value might be
    // known to be negative.
    if (c.neg)
        return false;
    const Node& n = nodes[c.node];
    if (n.sat)
        return true;
    switch (n.op)
    {
    case Op::Slt:
    case Op::Sge:
    case Op::Frc:
    case Op::Abs:
    case Op::Rsq:
    case Op::Exp:
        return true;
    case Op::Mul:
    case Op::Add:
    case Op::Max:
    {
        Comp a{n.a[0].node, n.a[0].swz[c.c], n.a[0].neg}, b{n.a[1].node, n.a[1].swz[c.c], n.a[1].neg};
        // One operand that is not negative is enough for a maximum, while sums and products need
        // both. x * x is therefore not recognised when the sign of x is unknown, as each factor is
        // judged alone.
        if (n.op == Op::Max)
            return NonNegative(a) || NonNegative(b);
        return NonNegative(a) && NonNegative(b);
    }
    default:
        return false;
    }
}

} // namespace Vesk::D3dx::Hlsl
