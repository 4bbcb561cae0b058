// From the syntax tree to the dataflow graph: the entry function runs symbolically. Every
// value is a list of components of graph nodes; branches execute under a predicate and their
// assignments select between the old and the new value, loops with bounds known when
// compiling unroll, and user functions inline.
#include "Platform/d3dx/HlslCompiler.h"
#include "Platform/gpu/GpuTypes.h"
#include "Platform/gpu/ShaderTokens.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

namespace Vesk::D3dx::Hlsl
{

namespace
{
using namespace Vesk::Gpu::Sh;

// The count restarts each time a loop statement runs, while the next limit goes on counting over
// the whole program. Two nested loops of 200 and 100 passes keep well under this one but need more
// than 16384 passes together and stop at the next.
constexpr uint32_t kMaxIterations = 1024;
constexpr uint32_t kMaxUnrolledIterations = 1u << 14; // all loops of a program together
// TooBig compares the graph with this at the start of a statement, so one statement can still
// carry the graph past the mark before the next one notices.
constexpr size_t kMaxNodes = size_t(1) << 19;
// Compared with m_Calls, which holds the entry function as well.
constexpr int kMaxCallDepth = 32;
constexpr float kPi = 3.14159265358979f;

// What an expression yields. comps lists scalars in a fixed order: matrices row by row whatever
// their register layout, arrays element after element, structs member after member. Indexing,
// swizzles and stores compute positions from that order, so code that builds a Value has to keep
// it. A float2x3 is _m00 _m01 _m02 _m10 _m11 _m12.
struct Value
{
    Type type;
    Val comps;
    int sampler = -1;  // sampler uniform
    // Has to go back to -1 as soon as the components may differ from the registers. Store,
    // declarations of locals and Convert see to that; with a stale link IndexOp would read the
    // registers instead of the assigned value.
    int uniform = -1;  // the whole of a uniform (for indexing by a value)
    // Registers from the start of the uniform to the part this value stands for. In struct {
    // float4 a; float4 b[8]; } the member b has offset 1 and b[2] has offset 3. It has no meaning
    // while uniform is -1.
    uint32_t regOffset = 0;
};

// A named variable during the symbolic run. type is the declared type, and value is what the
// variable holds at this point of the walk; Store replaces its components. Uniforms are marked
// isConst too, which is how Place refuses to write them.
struct Var
{
    Type type;
    Value value;
    bool isConst = false;
};

// A place that can be written: components of a variable.
struct LRef
{
    // Points into one of the maps of m_Scopes, so a place is good only while that scope is open.
    // idx holds positions in the variable's comps: for m[1].yz of a float3x3 they are 4 and 5.
    Var* var = nullptr;
    std::vector<size_t> idx;
    Type type;
};

// Counts scalars, not registers: float3 a[4] has 12. Samplers and void count as 0, so Zeros gives
// an empty list for them and the return value of a void function needs no special case.
uint32_t Components(const Type& t, const Program& p)
{
    if (t.IsArray())
        return t.arrayLen * Components(t.Element(), p);
    switch (t.kind)
    {
    case Kind::Scalar:
        return 1;
    case Kind::Vector:
        return t.cols;
    case Kind::Matrix:
        return uint32_t(t.rows) * t.cols;
    case Kind::Struct:
    {
        uint32_t n = 0;
        for (const VarDecl& m : p.structs[size_t(t.structId)].members)
            n += Components(m.type, p);
        return n;
    }
    default:
        return 0;
    }
}

// Registers a uniform of this type takes; every element and member starts a register.
uint32_t Registers(const Type& t, const Program& p)
{
    // Vectors are not packed together: float3 a[4] takes 4 registers for its 12 components.
    if (t.IsArray())
        return t.arrayLen * Registers(t.Element(), p);
    switch (t.kind)
    {
    case Kind::Scalar:
    case Kind::Vector:
        return 1;
    case Kind::Matrix:
        // A register holds one row of a row-major matrix and one column of the other kind, so a
        // float4x3 takes 4 registers when rowMajor is set and 3 when it is not.
        return t.rowMajor ? t.rows : t.cols;
    case Kind::Struct:
    {
        uint32_t n = 0;
        for (const VarDecl& m : p.structs[size_t(t.structId)].members)
            n += Registers(m.type, p);
        return n;
    }
    case Kind::Sampler:
        return 1;
    default:
        return 0;
    }
}

// Register and component of each component of a uniform.
void Layout(const Type& t, const Program& p, uint32_t base, std::vector<std::pair<uint32_t, uint8_t>>& out)
{
    // Appends one entry per component, in the order of Value::comps, with base as the first
    // register. Uniform and IndexOp pair the entries with components by position, so the two
    // orders must stay the same.
    if (t.IsArray())
    {
        Type e = t.Element();
        uint32_t stride = Registers(e, p);
        for (uint32_t i = 0; i < t.arrayLen; ++i)
            Layout(e, p, base + i * stride, out);
        return;
    }
    switch (t.kind)
    {
    case Kind::Scalar:
        out.push_back({base, 0});
        break;
    case Kind::Vector:
        for (uint8_t c = 0; c < t.cols; ++c)
            out.push_back({base, c});
        break;
    case Kind::Matrix:
        // The loops run row by row to match Value::comps, while the register follows the matrix's
        // own layout. In a column-major float4x3 the component _m21 is entry 2 * 3 + 1 = 7 and
        // lies in register base + 1, component 2.
        for (uint8_t r = 0; r < t.rows; ++r)
            for (uint8_t c = 0; c < t.cols; ++c)
                out.push_back(t.rowMajor ? std::make_pair(base + r, c) : std::make_pair(base + c, r));
        break;
    case Kind::Struct:
        for (const VarDecl& m : p.structs[size_t(t.structId)].members)
        {
            // Members move on by whole registers. In struct { float a; float3 b; } a is register
            // 0, component 0, and b begins at register 1 instead of filling the rest of register
            // 0.
            Layout(m.type, p, base, out);
            base += Registers(m.type, p);
        }
        break;
    default:
        break;
    }
}

// Looks through nested structs. The array length is not examined, so an array of samplers, or of
// structs with a sampler in them, answers true as well.
bool HasSampler(const Type& t, const Program& p)
{
    if (t.kind == Kind::Sampler)
        return true;
    if (t.kind == Kind::Struct)
        for (const VarDecl& m : p.structs[size_t(t.structId)].members)
            if (HasSampler(m.type, p))
                return true;
    return false;
}

// rowMajor is left out on purpose of the comparison: it changes the registers a uniform takes, not
// the order of the components. Convert looks at it separately to decide whether the link to the
// uniform may stay.
bool SameType(const Type& a, const Type& b)
{
    return a.kind == b.kind && a.base == b.base && a.rows == b.rows && a.cols == b.cols &&
           a.structId == b.structId && a.arrayLen == b.arrayLen && a.sampler == b.sampler;
}

// Splits a semantic into an upper-case name and the number at its end, 0 if there is none, and
// maps the SV_ names to the older ones. "sv_target1" becomes COLOR with index 1, "TEXCOORD"
// becomes TEXCOORD with index 0.
bool ParseSemantic(const std::string& text, std::string& name, uint8_t& index)
{
    std::string s;
    for (char c : text)
        s += char(std::toupper(uint8_t(c)));
    size_t d = s.size();
    while (d > 0 && std::isdigit(uint8_t(s[d - 1])))
        --d;
    name = s.substr(0, d);
    index = 0;
    if (d < s.size())
    {
        // At most two digits, which keeps the number within a uint8_t and std::stoi within its
        // range.
        if (s.size() - d > 2)
            return false;
        index = uint8_t(std::stoi(s.substr(d)));
    }
    if (name == "SV_POSITION")
        name = "POSITION";
    else if (name == "SV_TARGET")
        name = "COLOR";
    else if (name == "SV_DEPTH")
        name = "DEPTH";
    return true;
}

int UsageOf(const std::string& name)
{
    // The position in this table is returned as the usage and compared with the D3DDECLUSAGE
    // constants, so the names have to stay in the order of that enumeration: TEXCOORD is 5, COLOR
    // is 10.
    static const char* const kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",    "PSIZE",
                                         "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                         "COLOR",    "FOG",         "DEPTH"};
    for (int i = 0; i < 13; ++i)
        if (name == kNames[i])
            return i;
    return -1;
}

// Walks one program and writes nodes to the graph and bindings to the Lowered result. Its bool
// functions return false once an error has been reported and their callers hand that straight up,
// so one false ends the lowering. The counters, scopes and frames are not reset, so an object
// serves a single Run.
class Lowerer
{
public:
    Lowerer(const Program& p, Graph& g, Diagnostics& d, Lowered& out)
        : m_P(p), m_G(g), m_D(d), m_Out(out), m_Prof(g.profile())
    {
    }

    // Finds the entry function, then lowers the globals and then the function itself. Declarations
    // without a body are passed over, and two definitions of the name are an error even if their
    // parameters differ, because nothing here could choose between them. entryLoc is written as
    // soon as the function is found, before the lowering can fail.
    bool Run(const std::string& entryName, Loc& entryLoc)
    {
        const Function* entry = nullptr;
        for (const Function& f : m_P.functions)
            if (f.name == entryName && f.body)
            {
                if (entry)
                {
                    m_D.Error(f.loc, "the entry point '" + entryName + "' is defined more than once");
                    return false;
                }
                entry = &f;
            }
        if (!entry)
        {
            m_D.Error(m_P.functions.empty() ? 0 : m_P.functions.back().loc,
                      "entry point '" + entryName + "' not found");
            return false;
        }
        entryLoc = entry->loc;
        // The predicate and the global scope have to exist before Globals runs: initialisers are
        // evaluated there, and they can call user functions whose stores ask for Pred.
        m_Pred = One();
        m_Scopes.emplace_back();
        if (!Globals())
            return false;
        return Entry(*entry);
    }

private:
    // ------------------------------------------------------------------ helpers
    Comp One() { return m_G.Const(1.0f); }
    Comp Zero() { return m_G.Const(0.0f); }
    Val Splat(Comp c, size_t n) { return Val(n, c); }
    bool Fail(Loc loc, const std::string& what)
    {
        // Reports only while nothing has failed yet, so the first error is the one that is kept.
        // The fixed result lets callers write return Fail(...).
        if (!m_D.Failed())
            m_D.Error(loc, what);
        return false;
    }
    std::string Name(const Type& t) const { return TypeName(t, m_P); }
    // The type's name in quotes, for messages. Built by appending: "'" + a returned string inserts
    // at the front of the temporary, which g++ 12's optimiser misreads as an overlapping copy.
    std::string Quoted(const Type& t) const
    {
        std::string q(1, '\'');
        q += Name(t);
        q += '\'';
        return q;
    }
    // True means stop. Fail returns false, hence the negation.
    bool TooBig(Loc loc)
    {
        if (m_G.nodes.size() > kMaxNodes)
            return !Fail(loc, "program too large after unrolling and inlining");
        return false;
    }

    Val Zeros(size_t n) { return Val(n, Zero()); }

    // The flags Pred can leave out, one bit each so that they can be combined.
    enum : int
    {
        kReturned = 1,
        kBroken = 2,
        kContinued = 4,
    };

    // The predicate under which the current statement runs; setting a flag uses the predicate
    // without that flag (flag or (p and not flag) is flag or p).
    Comp Pred(int exclude = 0)
    {
        // m_Pred holds the conditions of the enclosing branches. The flags are joined in here, at
        // the moment of use, because a break or return earlier in the same block changes them
        // without touching m_Pred. Of the loops only the innermost is asked; LoopStmt has already
        // folded the state outside it into m_Pred.
        Val p = {m_Pred};
        if (!m_Frames.empty() && !(exclude & kReturned))
            p = m_G.AndV(p, m_G.NotV({m_Frames.back().returned}));
        // Within an inlined function the innermost loop may be the caller's. Its depth is then
        // smaller than the number of frames and it is skipped, since its flags went into m_Pred
        // when UserCall set up the call.
        if (!m_Loops.empty() && m_Loops.back().depth == m_Frames.size())
        {
            if (!(exclude & kBroken))
                p = m_G.AndV(p, m_G.NotV({m_Loops.back().flags.broken}));
            if (!(exclude & kContinued))
                p = m_G.AndV(p, m_G.NotV({m_Loops.back().flags.continued}));
        }
        return p[0];
    }

    // Names of the running function's scopes, then the globals.
    Var* Find(const std::string& name)
    {
        // The innermost scope comes first, so a local hides an outer name. The walk stops at
        // m_ScopeBase, which keeps the caller's locals out of an inlined body. While Globals
        // evaluates a plain initialiser there is just the global scope, the loop makes no turn and
        // the lookup below finds the name.
        for (size_t i = m_Scopes.size(); i-- > m_ScopeBase;)
        {
            auto it = m_Scopes[i].find(name);
            if (it != m_Scopes[i].end())
                return &it->second;
        }
        auto it = m_Scopes[0].find(name);
        return it != m_Scopes[0].end() ? &it->second : nullptr;
    }

    // ------------------------------------------------------------------ conversions
    Val ToBase(const Val& v, Base from, Base to)
    {
        // Values of every base are kept as floats, bools as 0 and 1 and ints as whole numbers, so
        // bool to int and anything to float cost no node. Float to int cuts the fraction, -1.7 to
        // -1. To bool, 2.5 gives 0 for "equals zero" and 1 after the negation.
        if (from == to || to == Base::Float || (from == Base::Bool && to == Base::Int))
            return v;
        if (to == Base::Int)
            return m_G.Trunc(v);
        // To bool: not equal to zero.
        return m_G.NotV(m_G.Equal(v, Zeros(v.size())));
    }

    // Implicit (explicit = false) or cast conversion.
    bool Convert(const Value& v, const Type& to, Loc loc, Value& out, bool explicitCast = false)
    {
        // out is cleared before the components of v are read, so the two must be different
        // objects. Condition and FloatArgs convert into a local and copy it back for this reason.
        const Type& from = v.type;
        out = Value();
        out.type = to;
        if (SameType(from, to) || (from.kind == Kind::Sampler && to.kind == Kind::Sampler && !to.IsArray() &&
                                   !from.IsArray() &&
                                   (to.sampler == SamplerKind::Any || from.sampler == SamplerKind::Any ||
                                    from.sampler == to.sampler)))
        {
            out = v;
            out.type = to;
            // Of a generic and a specific sampler the specific kind is kept, so that Texture can
            // still check the kind against the function called.
            if (from.kind == Kind::Sampler)
                out.type.sampler = from.sampler == SamplerKind::Any ? to.sampler : from.sampler;
            // A change of layout or sampler kind ends the link to the uniform. The components stay
            // right, but IndexOp would work out registers from the new layout.
            if (!SameType(from, to) || from.rowMajor != to.rowMajor)
                out.uniform = -1;
            return true;
        }
        if (from.kind == Kind::Struct || to.kind == Kind::Struct || from.IsArray() || to.IsArray() ||
            from.kind == Kind::Sampler || to.kind == Kind::Sampler || from.kind == Kind::Void ||
            to.kind == Kind::Void)
        {
            // A cast of a scalar to a struct fills every member with it.
            if (explicitCast && to.kind == Kind::Struct && !to.IsArray() && from.kind == Kind::Scalar &&
                !HasSampler(to, m_P))
            {
                out.comps = Val(Components(to, m_P), v.comps[0]);
                return true;
            }
            return Fail(loc, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
        }
        // Both types are numeric from here on, and the order of the cases matters. A scalar fills
        // the target, a scalar target takes the first component, and vectors and matrices can lose
        // components but not gain any: float4 to float2 works, float2 to float4 is an error.
        Val src = ToBase(v.comps, from.base, to.base);
        size_t want = Components(to, m_P);
        if (from.kind == Kind::Scalar)
        {
            out.comps = Val(want, src[0]);
            return true;
        }
        if (to.kind == Kind::Scalar)
        {
            out.comps = {src[0]};
            return true;
        }
        if (from.kind == Kind::Vector && to.kind == Kind::Vector)
        {
            if (to.cols > from.cols)
                return Fail(loc, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
            out.comps.assign(src.begin(), src.begin() + to.cols);
            return true;
        }
        if (from.kind == Kind::Matrix && to.kind == Kind::Matrix)
        {
            if (to.rows > from.rows || to.cols > from.cols)
                return Fail(loc, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
            // Takes the upper left corner. From float3x3 to float2x2 that is source positions 0,
            // 1, 3 and 4, which is why the source's column count is the stride.
            for (int r = 0; r < to.rows; ++r)
                for (int c = 0; c < to.cols; ++c)
                    out.comps.push_back(src[size_t(r * from.cols + c)]);
            return true;
        }
        // Vectors and matrices with the same number of components.
        if (src.size() == want || (explicitCast && src.size() > want))
        {
            // For equal counts this is a plain copy. Only a cast gets here with more components
            // than wanted, and it keeps the leading ones: (float2)m of a float2x2 gives _m00 and
            // _m01.
            out.comps.assign(src.begin(), src.begin() + long(want));
            return true;
        }
        return Fail(loc, "cannot convert from '" + Name(from) + "' to '" + Name(to) + "'");
    }

    // ------------------------------------------------------------------ globals
    bool Globals()
    {
        std::vector<std::pair<uint32_t, uint32_t>> givenRanges;
        for (const VarDecl& g : m_P.globals)
        {
            // At this point Find sees just the globals entered so far, which makes it the test for
            // duplicates.
            if (Find(g.name))
                return Fail(g.loc, "'" + g.name + "' is declared more than once");
            // Static globals and ordinary const ones become values inside the program; the rest,
            // samplers among them, become uniforms. extern or uniform on a const keeps it a
            // uniform even if it has a value, and the value then serves as the default.
            bool literal = (g.isStatic || (g.isConst && !g.isUniform && !g.isExtern)) && g.type.kind != Kind::Sampler;
            Var var;
            var.type = g.type;
            var.isConst = g.isConst;
            if (g.type.kind == Kind::Void)
                return Fail(g.loc, "a variable cannot be void");
            if (literal)
            {
                if (g.isConst && !g.init && !g.isStatic)
                    literal = false; // a const without a value is set by the application
            }
            if (literal)
            {
                if (g.reg.set)
                    return Fail(g.loc, "static and const variables take no register");
                if (HasSampler(g.type, m_P))
                    return Fail(g.loc, "samplers cannot be static");
                var.value.type = g.type;
                if (g.init)
                {
                    if (!Initialize(g.type, *g.init, var.value))
                        return false;
                }
                else
                    var.value.comps = Zeros(Components(g.type, m_P));
                // The name is entered after its initialiser has been evaluated, so an initialiser
                // can use globals declared earlier but not the variable itself.
                m_Scopes[0][g.name] = std::move(var);
                continue;
            }
            if (!Uniform(g, var))
                return false;
            m_Scopes[0][g.name] = std::move(var);
        }
        return true;
    }

    // Adds a record to m_Out.uniforms and gives the variable components that read its registers.
    // Globals and Entry both come here, so uniform parameters of the entry function are numbered
    // after the global uniforms.
    bool Uniform(const VarDecl& g, Var& var)
    {
        UniformInfo u;
        u.name = g.name;
        u.type = g.type;
        u.given = g.reg;
        bool sampler = g.type.kind == Kind::Sampler;
        if (HasSampler(g.type, m_P) && (!sampler || g.type.IsArray()))
            return Fail(g.loc, "samplers in arrays or structs are not supported");
        u.sampler = sampler;
        u.registers = Registers(g.type, m_P);
        if (g.reg.set == 'b' || g.reg.set == 'i')
            return Fail(g.loc, "boolean and integer registers are not used; bind '" + g.name + "' to a cN register");
        // The register letter and the type have to agree in both directions: a sampler needs an s
        // register, and anything else must not name one.
        if (g.reg.set && (g.reg.set == 's') != sampler)
            return Fail(g.loc, sampler ? "a sampler binds to an sN register" : "'" + g.name + "' binds to a cN register");
        if (g.init && !sampler)
        {
            Value init;
            if (!Initialize(g.type, *g.init, init))
                return false;
            for (const Comp& c : init.comps)
            {
                // Defaults are handed over as plain numbers, one per component in the order of
                // Value::comps and not in register order. An initialiser that does not fold to
                // constants therefore has no way to be stored.
                if (!m_G.IsConst(c))
                    return Fail(g.loc, "the initial value of a uniform must be known when compiling");
                u.defaults.push_back(m_G.ConstOf(c));
            }
        }
        // The id is the record's position in the list. Value::uniform, Value::sampler and the
        // extra field of graph nodes all carry it, so records may be appended while lowering but
        // not moved.
        int id = int(m_Out.uniforms.size());
        m_Out.uniforms.push_back(u);
        var.type = g.type;
        var.isConst = true;
        var.value.type = g.type;
        if (sampler)
        {
            var.value.sampler = id;
            return true;
        }
        var.value.uniform = id;
        var.value.regOffset = 0;
        std::vector<std::pair<uint32_t, uint8_t>> layout;
        // Laid out from register 0: node offsets count from the start of the uniform, and no
        // absolute register is chosen here.
        Layout(g.type, m_P, 0, layout);
        for (const auto& l : layout)
            var.value.comps.push_back({UniformNode(id, l.first), l.second, false});
        return true;
    }

    // Reads one whole register, four wide; the Comp that refers to the node picks the component.
    uint32_t UniformNode(int id, uint32_t offset)
    {
        Node n;
        n.op = Op::Uniform;
        n.width = 4;
        n.extra = uint32_t(id);
        n.offset = offset;
        return m_G.Add(n);
    }

    // Initialiser lists and expressions.
    bool Initialize(const Type& t, const Expr& e, Value& out)
    {
        // An expression goes through the usual implicit conversion. A list is flattened first and
        // then matched by count alone, so the nesting of its braces has no effect: {1, float2(2,
        // 3)} and {{1, 2}, 3} both suit a float3.
        if (e.k != Expr::InitList)
        {
            Value v;
            if (!Eval(e, v))
                return false;
            return Convert(v, t, e.loc, out);
        }
        Val flat;
        // Numbers are gathered as floats, a conversion that changes nothing in them, and get their
        // final base further down, where the target type of each position is known.
        std::function<bool(const Expr&)> gather = [&](const Expr& x) -> bool
        {
            if (x.k == Expr::InitList)
            {
                for (const ExprP& a : x.args)
                    if (!gather(*a))
                        return false;
                return true;
            }
            Value v;
            if (!Eval(x, v))
                return false;
            if (v.type.kind == Kind::Sampler)
                return Fail(x.loc, "a sampler cannot be part of an initialiser list");
            Value f;
            Type ft = v.type;
            if (ft.kind == Kind::Struct || ft.IsArray())
            {
                flat.insert(flat.end(), v.comps.begin(), v.comps.end());
                return true;
            }
            ft.base = Base::Float;
            if (!Convert(v, ft, x.loc, f))
                return false;
            flat.insert(flat.end(), f.comps.begin(), f.comps.end());
            return true;
        };
        if (!gather(e))
            return false;
        size_t want = Components(t, m_P);
        if (flat.size() != want && !(flat.size() == 1 && want > 0))
            return Fail(e.loc, "the initialiser has " + std::to_string(flat.size()) + " values, '" + Name(t) +
                                   "' takes " + std::to_string(want));
        // One value fills the whole target, so {0} clears a float4x4 with 16 zeros. Any other
        // count has to match exactly.
        if (flat.size() == 1)
            flat = Val(want, flat[0]);
        out = Value();
        out.type = t;
        // Converted component by component to the bases of the target.
        std::vector<Base> bases;
        // Lists the base type of each flat position, in the order of Value::comps. With it { 1.7,
        // 1.7 } for struct { int i; float f; } becomes 1 and 1.7.
        std::function<void(const Type&)> walk = [&](const Type& x)
        {
            if (x.IsArray())
            {
                for (uint32_t i = 0; i < x.arrayLen; ++i)
                    walk(x.Element());
                return;
            }
            if (x.kind == Kind::Struct)
            {
                for (const VarDecl& m : m_P.structs[size_t(x.structId)].members)
                    walk(m.type);
                return;
            }
            for (uint32_t i = 0; i < Components(x, m_P); ++i)
                bases.push_back(x.base);
        };
        walk(t);
        for (size_t i = 0; i < flat.size(); ++i)
            out.comps.push_back(ToBase({flat[i]}, Base::Float, bases[i])[0]);
        return true;
    }

    // ------------------------------------------------------------------ the entry point
    struct EntryOut
    {
        LRef ref;
        std::string semantic;
        Loc loc;
    };

    // Turns a parameter or struct member into reads of an input register. A struct is taken apart
    // member by member with the members' own semantics, and a semantic given for the struct as a
    // whole is not looked at. The components are appended in member order, as Value::comps
    // requires.
    bool BindInput(const Type& t, const std::string& semText, Loc loc, Value& out)
    {
        if (t.kind == Kind::Struct)
        {
            out.type = t;
            for (const VarDecl& m : m_P.structs[size_t(t.structId)].members)
            {
                Value mv;
                if (!BindInput(m.type, m.semantic, m.loc, mv))
                    return false;
                out.comps.insert(out.comps.end(), mv.comps.begin(), mv.comps.end());
            }
            return true;
        }
        if (!t.IsNumeric())
            return Fail(loc, "an input of type '" + Name(t) + "' is not supported");
        if (t.kind == Kind::Matrix)
            return Fail(loc, "matrix inputs are not supported");
        if (semText.empty())
            return Fail(loc, "an input of the entry point needs a semantic");
        std::string name;
        uint8_t index = 0;
        if (!ParseSemantic(semText, name, index))
            return Fail(loc, "bad semantic '" + semText + "'");
        InputBinding b;
        uint32_t width = Components(t, m_P);
        // One bit for each component: a float3 gives (1 << 3) - 1 = 7, that is xyz.
        b.mask = uint8_t((1u << width) - 1);
        const Profile& p = m_Prof;
        if (name == "VPOS" || name == "VFACE")
        {
            if (!p.pixel || !p.Model3())
                return Fail(loc, "semantic " + name + " needs ps_3_0");
            // These two live in their own register file at 0 and 1. Their masks are fixed at two
            // components and one, whatever width was declared.
            b.regType = REG_MISCTYPE;
            b.index = name == "VPOS" ? 0 : 1;
            b.mask = name == "VPOS" ? 0x3 : 0x1;
        }
        else
        {
            int usage = UsageOf(name);
            if (usage < 0)
                return Fail(loc, "unknown semantic '" + semText + "'");
            b.usage = uint8_t(usage);
            b.usageIndex = index;
            if (p.pixel && !p.Model3())
            {
                // Before model 3 the register of a pixel input follows from its semantic: COLOR0
                // and COLOR1 are input registers 0 and 1, and TEXCOORD0 to TEXCOORD7 are texture
                // registers with the same numbers.
                if (usage == D3DDECLUSAGE_COLOR && index < 2)
                {
                    b.regType = REG_INPUT;
                    b.index = index;
                }
                else if (usage == D3DDECLUSAGE_TEXCOORD && index < 8)
                {
                    b.regType = REG_TEXTURE;
                    b.index = index;
                }
                else
                    return Fail(loc, "semantic " + semText + " is not an input of " + p.name);
            }
            else
            {
                // Registers are handed out in order of first use here. A semantic seen before gets
                // its register again, a new one gets the number after the highest in use: COLOR0,
                // TEXCOORD0, COLOR0 are given 0, 1, 0.
                b.regType = REG_INPUT;
                uint32_t limit = p.pixel ? 10 : 16;
                bool found = false;
                for (const InputBinding& o : m_Out.inputs)
                    if (o.regType == REG_INPUT && o.usage == b.usage && o.usageIndex == b.usageIndex)
                    {
                        b.index = o.index;
                        found = true;
                    }
                if (!found)
                {
                    uint16_t next = 0;
                    for (const InputBinding& o : m_Out.inputs)
                        if (o.regType == REG_INPUT)
                            next = uint16_t(std::max<uint32_t>(next, o.index + 1u));
                    if (next >= limit)
                        return Fail(loc, "too many inputs for " + p.name);
                    b.index = next;
                }
            }
        }
        // Inputs shared by several parameters take the widest mask.
        size_t key = m_Out.inputs.size();
        for (size_t i = 0; i < m_Out.inputs.size(); ++i)
            if (m_Out.inputs[i].regType == b.regType && m_Out.inputs[i].index == b.index)
            {
                // The existing record is widened rather than repeated. If a float2 and a float4
                // share TEXCOORD0, the mask goes from 3 to 15.
                key = i;
                m_Out.inputs[i].mask |= b.mask;
            }
        if (key == m_Out.inputs.size())
            m_Out.inputs.push_back(b);
        // The node refers to the record by its position in m_Out.inputs and reads the full
        // register; the value then takes the first width components of it.
        Node n;
        n.op = Op::Input;
        n.width = 4;
        n.extra = uint32_t(key);
        uint32_t id = m_G.Add(n);
        out.type = t;
        out.comps = m_G.NodeVal(id, int(width));
        // Registers deliver floats, so an int input is truncated and a bool input is compared with
        // zero.
        if (t.base != Base::Float)
            out.comps = ToBase(out.comps, Base::Float, t.base);
        return true;
    }

    // Records where a result goes. comps is the flat list of the whole return value or out
    // parameter, and at is a cursor into it that the recursion over struct members shares; a leaf
    // takes its components and moves the cursor on.
    bool BindOutput(const Type& t, const std::string& semText, Loc loc, const Val& comps, size_t& at)
    {
        if (t.kind == Kind::Struct)
        {
            for (const VarDecl& m : m_P.structs[size_t(t.structId)].members)
                if (!BindOutput(m.type, m.semantic, m.loc, comps, at))
                    return false;
            return true;
        }
        uint32_t width = Components(t, m_P);
        if (!t.IsNumeric() || t.kind == Kind::Matrix)
            return Fail(loc, "an output of type '" + Name(t) + "' is not supported");
        if (semText.empty())
            return Fail(loc, "an output of the entry point needs a semantic");
        std::string name;
        uint8_t index = 0;
        if (!ParseSemantic(semText, name, index))
            return Fail(loc, "bad semantic '" + semText + "'");
        int usage = UsageOf(name);
        if (usage < 0)
            return Fail(loc, "unknown semantic '" + semText + "'");
        OutputBinding o;
        o.usage = uint8_t(usage);
        o.usageIndex = index;
        const Profile& p = m_Prof;
        if (p.pixel)
        {
            if (usage == D3DDECLUSAGE_COLOR && index < 4)
            {
                o.regType = REG_COLOROUT;
                o.index = index;
            }
            else if (usage == D3DDECLUSAGE_DEPTH && index == 0)
            {
                // Depth, like fog and point size below, is written as one component, so width
                // shrinks while the declared type keeps its size.
                o.regType = REG_DEPTHOUT;
                width = 1;
            }
            else
                return Fail(loc, "semantic " + semText + " is not an output of " + p.name);
        }
        else if (!p.Model3())
        {
            if (usage == D3DDECLUSAGE_POSITION && index == 0)
                o.regType = REG_RASTOUT;
            else if (usage == D3DDECLUSAGE_COLOR && index < 2)
            {
                o.regType = REG_ATTROUT;
                o.index = index;
            }
            else if (usage == D3DDECLUSAGE_TEXCOORD && index < 8)
            {
                o.regType = REG_TEXCRDOUT;
                o.index = index;
            }
            else if ((usage == D3DDECLUSAGE_FOG || usage == D3DDECLUSAGE_PSIZE) && index == 0)
            {
                o.regType = REG_RASTOUT;
                o.index = usage == D3DDECLUSAGE_FOG ? 1 : 2;
                width = 1;
            }
            else
                return Fail(loc, "semantic " + semText + " is not an output of " + p.name);
        }
        else
        {
            o.regType = REG_OUTPUT;
            // The number is the position among the outputs bound so far, so the order of the
            // members and of the BindOutput calls in Entry decides the register.
            o.index = uint16_t(m_Out.outputs.size());
            if (o.index >= 12)
                return Fail(loc, "too many outputs for " + p.name);
            if (usage == D3DDECLUSAGE_FOG || usage == D3DDECLUSAGE_PSIZE)
                width = 1;
        }
        // Unlike inputs, outputs cannot share a semantic. The check also covers a return value and
        // an out parameter that name the same one.
        for (const OutputBinding& e : m_Out.outputs)
            if (e.usage == o.usage && e.usageIndex == o.usageIndex)
                return Fail(loc, "semantic " + semText + " is written twice");
        // The cursor moves by the declared size even where the register takes less. For { float4 p
        // : POSITION; float4 f : FOG; float2 t : TEXCOORD0; } it stands at 0, 4 and 8, and f keeps
        // its first component. Moving by width would make t start inside f.
        uint32_t all = Components(t, m_P);
        Val v(comps.begin() + long(at), comps.begin() + long(at + all));
        at += all;
        if (t.base != Base::Float)
            v = ToBase(v, t.base, Base::Float);
        v.resize(width);
        o.value = v;
        m_Out.outputs.push_back(o);
        return true;
    }

    // Binds the parameters, runs the body and binds the results. The parameters have a scope of
    // their own below that of the body's block, and it stays open after the body because the final
    // values of the out parameters are read from it.
    bool Entry(const Function& f)
    {
        struct OutParam
        {
            const VarDecl* decl;
            std::string name;
        };
        std::vector<OutParam> outs;
        m_Scopes.emplace_back();
        for (const VarDecl& prm : f.params)
        {
            Var var;
            var.type = prm.type;
            var.value.type = prm.type;
            if (prm.isUniform)
            {
                // A uniform parameter is dressed up as a global declaration so that Uniform can
                // treat both alike.
                VarDecl g;
                g.loc = prm.loc;
                g.type = prm.type;
                g.name = prm.name;
                g.reg = prm.reg;
                if (!Uniform(g, var))
                    return false;
            }
            else if (prm.in)
            {
                if (!BindInput(prm.type, prm.semantic, prm.loc, var.value))
                    return false;
            }
            else
                var.value.comps = Zeros(Components(prm.type, m_P));
            // Also reached for inout parameters, which are bound as an input above and as an
            // output after the body.
            if (prm.out)
                outs.push_back({&prm, prm.name});
            m_Scopes.back()[prm.name] = std::move(var);
        }
        // returned starts at 0 and the return value at zeros, so a path that ends without a return
        // statement yields zeros.
        Frame frame;
        frame.ret = f.ret;
        frame.returned = Zero();
        frame.retval.type = f.ret;
        frame.retval.comps = Zeros(Components(f.ret, m_P));
        m_Frames.push_back(frame);
        // The entry function counts as a running call, so a call back to it from within is
        // reported as recursion.
        m_Calls.push_back(&f);
        if (!Exec(*f.body))
            return false;
        Frame done = m_Frames.back();
        m_Frames.pop_back();
        if (f.ret.kind != Kind::Void)
        {
            size_t at = 0;
            if (!BindOutput(f.ret, f.semantic, f.loc, done.retval.comps, at))
                return false;
        }
        // Runs after the return value has been bound, which puts the return value first among the
        // outputs. Find gives the parameter as the body left it.
        for (const OutParam& o : outs)
        {
            Var* v = Find(o.name);
            size_t at = 0;
            if (!BindOutput(o.decl->type, o.decl->semantic, o.decl->loc, v->value.comps, at))
                return false;
        }
        // A colour made of several values is gathered into one register, which the values are
        // then computed into, and moved out whole.
        for (OutputBinding& o : m_Out.outputs)
            if (o.regType == REG_COLOROUT && o.value.size() > 1)
            {
                // Components that come from one node with one sign need no gathering. Constants
                // are left as they are too.
                bool single = true;
                for (const Comp& c : o.value)
                    single = single && c.node == o.value[0].node && c.neg == o.value[0].neg;
                if (!single && !m_G.AllConst(o.value))
                    o.value = m_G.NodeVal(m_G.Gather(o.value), int(o.value.size()));
            }
        if (!m_Prof.pixel)
        {
            // A vertex program without a position is an error, while the other vertex outputs are
            // optional.
            bool pos = false;
            for (const OutputBinding& o : m_Out.outputs)
                pos = pos || (o.usage == D3DDECLUSAGE_POSITION && o.usageIndex == 0);
            if (!pos)
                return Fail(f.loc, "the vertex program writes no POSITION");
        }
        else if (m_Out.outputs.empty())
            return Fail(f.loc, "the pixel program writes no COLOR");
        return !m_D.Failed();
    }

    // ------------------------------------------------------------------ statements
    struct Frame
    {
        Type ret;
        // 1 where the function has returned, 0 elsewhere, as a graph value. Pred takes these lanes
        // out of everything that follows in the function.
        Comp returned;
        Value retval;
    };
    // broken holds for the rest of the loop, continued for the rest of one pass; LoopStmt clears
    // the latter between passes.
    struct Loop
    {
        Comp broken, continued;
    };

    // Runs one statement. Its effect is on the variables in m_Scopes, on the flags of the frame
    // and the loop, and on the kill list; false ends the lowering.
    bool Exec(const Stmt& s)
    {
        if (TooBig(s.loc))
            return false;
        switch (s.k)
        {
        case Stmt::Empty:
            return true;
        case Stmt::Block:
        {
            m_Scopes.emplace_back();
            bool ok = true;
            for (const StmtP& b : s.body)
            {
                ok = Exec(*b);
                if (!ok)
                    break;
            }
            m_Scopes.pop_back();
            return ok;
        }
        case Stmt::Decl:
            for (const VarDecl& d : s.decls)
            {
                // Only the innermost scope is checked, so a local may hide a name from an outer
                // block or a parameter.
                if (m_Scopes.back().count(d.name))
                    return Fail(d.loc, "'" + d.name + "' is declared more than once");
                // A new variable gets its value without a select, since there is no earlier value
                // to keep. Without an initialiser it starts as zeros.
                Var var;
                var.type = d.type;
                var.isConst = d.isConst;
                var.value.type = d.type;
                if (d.type.kind == Kind::Sampler)
                {
                    if (!d.init)
                        return Fail(d.loc, "a local sampler needs a value");
                    Value v;
                    if (!Eval(*d.init, v) || !Convert(v, d.type, d.loc, var.value))
                        return false;
                }
                else if (HasSampler(d.type, m_P))
                    return Fail(d.loc, "samplers in structs are not supported");
                else if (d.init)
                {
                    if (!Initialize(d.type, *d.init, var.value))
                        return false;
                }
                else
                    var.value.comps = Zeros(Components(d.type, m_P));
                // A local that copies a uniform gives up the link to it, so indexing the local by
                // a computed value works on its component list.
                var.value.uniform = -1;
                m_Scopes.back()[d.name] = std::move(var);
            }
            return true;
        case Stmt::ExprS:
        {
            Value v;
            return Eval(*s.expr, v);
        }
        case Stmt::If:
        {
            Value c;
            if (!Eval(*s.expr, c) || !Condition(c, s.expr->loc))
                return false;
            Comp cond = c.comps[0];
            float cv;
            // With a condition known when compiling, only the branch taken is lowered. The other
            // adds no nodes, its stores stay unconditional out of the picture, and errors in it go
            // unreported. In unrolled loops this decides tests such as if (i == 2) pass by pass.
            if (m_G.IsConst(cond, &cv))
            {
                if (cv != 0.0f)
                    return Exec(*s.then);
                return s.els ? Exec(*s.els) : true;
            }
            // Both branches run, one after the other, under opposite predicates. if (c) y = 2;
            // else y = 3; first makes y = c ? 2 : old and then y = !c ? 3 : that. The condition
            // was evaluated before either branch, so a store in the first does not affect the
            // choice of the second.
            Comp saved = m_Pred;
            m_Pred = m_G.AndV({saved}, {cond})[0];
            bool ok = Exec(*s.then);
            if (ok && s.els)
            {
                m_Pred = m_G.AndV({saved}, m_G.NotV({cond}))[0];
                ok = Exec(*s.els);
            }
            // Just the branch condition is undone. Breaks, continues and returns met inside live
            // on in their own flags.
            m_Pred = saved;
            return ok;
        }
        case Stmt::For:
        case Stmt::While:
        case Stmt::Do:
            return LoopStmt(s);
        case Stmt::Break:
        case Stmt::Continue:
        {
            // The depth test keeps a break in a called function from reaching a loop of its
            // caller.
            if (m_Loops.empty() || m_Loops.back().depth != m_Frames.size())
                return Fail(s.loc, s.k == Stmt::Break ? "'break' outside a loop" : "'continue' outside a loop");
            // Lanes already broken are left in p, which does no harm because p is only ORed into
            // the flag.
            Comp p = Pred(s.k == Stmt::Break ? kBroken : kContinued);
            Comp& flag = s.k == Stmt::Break ? m_Loops.back().flags.broken : m_Loops.back().flags.continued;
            flag = m_G.OrV({flag}, {p})[0];
            return true;
        }
        case Stmt::Return:
        {
            if (m_Frames.empty())
                return Fail(s.loc, "'return' outside a function");
            // A copy, because evaluating the expression can inline a call that pushes onto
            // m_Frames and moves its contents.
            const Type ret = m_Frames.back().ret;
            if (s.expr)
            {
                if (ret.kind == Kind::Void)
                    return Fail(s.loc, "a void function returns no value");
                Value v, conv;
                if (!Eval(*s.expr, v) || !Convert(v, ret, s.expr->loc, conv))
                    return false;
                if (conv.type.kind == Kind::Sampler)
                    return Fail(s.loc, "functions cannot return samplers");
                // The value is merged before the flag is set; the other way round Pred would
                // already be 0 in the returning lanes and the value lost. In if (a) return 1;
                // return 2; the first gives a ? 1 : 0 and sets returned to a, and the second then
                // replaces the value only where a is 0.
                Comp p = Pred();
                m_Frames.back().retval.comps = m_G.Select({p}, conv.comps, m_Frames.back().retval.comps);
            }
            else if (ret.kind != Kind::Void)
                return Fail(s.loc, "the function must return a value");
            Comp p = Pred(kReturned);
            m_Frames.back().returned = m_G.OrV({m_Frames.back().returned}, {p})[0];
            return true;
        }
        case Stmt::Discard:
        {
            if (!m_Prof.pixel)
                return Fail(s.loc, "'discard' is for pixel programs");
            // An entry of the kill list kills where it is negative, the rule clip follows too. The
            // predicate is 1 or 0, so its negation is -1 in the lanes to kill and leaves the
            // others alone.
            Comp p = Pred();
            m_Out.kills.push_back(m_G.Neg({p}));
            return true;
        }
        }
        return true;
    }

    // Turns a numeric scalar into a bool in place. Vectors are refused, though Convert would take
    // their first component without complaint.
    bool Condition(Value& c, Loc loc)
    {
        Type bt = Type::Scalar(Base::Bool);
        if (!c.type.IsNumeric())
            return Fail(loc, "a condition must be a scalar, not '" + Name(c.type) + "'");
        if (c.type.kind != Kind::Scalar)
            return Fail(loc, "a condition must be a scalar, not '" + Name(c.type) + "'");
        Value b;
        if (!Convert(c, bt, loc, b))
            return false;
        c = b;
        return true;
    }

    // A running loop together with the number of frames at its start, which ties it to the
    // function it stands in.
    struct LoopState
    {
        Loop flags;
        size_t depth;
    };

    // Runs the body once per pass, with the condition and step evaluated at compile time. Lanes
    // may leave early through the broken flag, which is a graph value; the number of passes itself
    // has to come out as constants. The scope opened here holds the loop variable and closes after
    // the last pass.
    bool LoopStmt(const Stmt& s)
    {
        m_Scopes.emplace_back();
        bool ok = true;
        // The initialiser runs before the predicate is changed and the loop is registered, so it
        // belongs to the code around the loop.
        if (s.k == Stmt::For && s.init)
            ok = Exec(*s.init);
        LoopState st;
        st.flags.broken = Zero();
        st.flags.continued = Zero();
        st.depth = m_Frames.size();
        // The loop runs where the statement runs: outer loops' flags and returns included.
        Comp savedPred = m_Pred;
        // Pred will ask only the innermost loop once this one is pushed, so the outer loop's flags
        // are folded in now. Without this, a lane that had left the outer loop would take part in
        // the inner one again.
        m_Pred = Pred();
        m_Loops.push_back(st);
        for (uint32_t iter = 0; ok; ++iter)
        {
            // Not reset between loops, so an inner loop pays for its passes anew on each pass of
            // the outer one.
            if (++m_Unrolled > kMaxUnrolledIterations)
            {
                ok = Fail(s.loc, "the loops unroll to more than " + std::to_string(kMaxUnrolledIterations) +
                                     " iterations in all");
                break;
            }
            if (iter >= kMaxIterations)
            {
                ok = Fail(s.loc, "the loop runs more than " + std::to_string(kMaxIterations) +
                                     " times when unrolled");
                break;
            }
            // A do loop skips the test on its first pass and so runs its body at least once.
            if (s.k != Stmt::Do || iter > 0)
            {
                if (s.expr)
                {
                    // The loop's own control runs as if no lane had left it: lanes that broke
                    // out take no part in later iterations anyway.
                    Value c;
                    // Take for (i = 0; i < 4; i++) if (x > i) break; with x known only at run
                    // time. If the flag counted here and in the step, i++ would be stored as a
                    // select on it, i would stop being a constant and the bound could not be
                    // decided.
                    Comp broken = m_Loops.back().flags.broken;
                    m_Loops.back().flags.broken = Zero();
                    bool evaluated = Eval(*s.expr, c) && Condition(c, s.expr->loc);
                    // The flag set aside is merged with whatever the evaluation left, so lanes
                    // that had broken out stay out of the body.
                    m_Loops.back().flags.broken = m_G.OrV({broken}, {m_Loops.back().flags.broken})[0];
                    if (!evaluated)
                    {
                        ok = false;
                        break;
                    }
                    float cv;
                    // Each pass needs a definite yes or no, since the loop is written out and not
                    // kept as a loop.
                    if (!m_G.IsConst(c.comps[0], &cv))
                    {
                        ok = Fail(s.expr->loc, "the loop's bound is not known when compiling");
                        break;
                    }
                    if (cv == 0.0f)
                        break;
                }
            }
            // Ends the unrolling once every lane is known to have broken out. The test after it
            // does the same when the predicate folds to 0, for example after an unconditional
            // return in the body; a first pass goes ahead regardless.
            float bv;
            if (m_G.IsConst(m_Loops.back().flags.broken, &bv) && bv != 0.0f)
                break;
            if (m_G.IsConst(Pred(), &bv) && bv == 0.0f && iter > 0)
                break;
            m_Loops.back().flags.continued = Zero();
            // then holds the loop body, the same field an if uses for its first branch.
            ok = Exec(*s.then);
            if (!ok)
                break;
            // A lane that hit continue sits out the rest of the body only; it has to take part in
            // the step again.
            m_Loops.back().flags.continued = Zero();
            if (s.k == Stmt::For && s.step)
            {
                Value v;
                Comp broken = m_Loops.back().flags.broken;
                m_Loops.back().flags.broken = Zero();
                bool stepped = Eval(*s.step, v);
                // Restored even when the step failed, and before the check below reads it.
                m_Loops.back().flags.broken = broken;
                if (!stepped)
                {
                    ok = false;
                    break;
                }
            }
            if (m_G.IsConst(m_Loops.back().flags.broken, &bv) && bv != 0.0f)
                break;
        }
        // Dropping the loop also drops its broken and continued flags, so lanes that left by break
        // run on after the loop. Lanes that returned stay out, as that flag belongs to the frame.
        m_Loops.pop_back();
        m_Pred = savedPred;
        m_Scopes.pop_back();
        return ok;
    }

    // ------------------------------------------------------------------ places
    bool Place(const Expr& e, LRef& out)
    {
        // The recursion goes down to the name at the root, and each level narrows idx and type on
        // its way back. For m[1].yz of a float3x3 the name gives positions 0 to 8, the index
        // leaves 3, 4, 5 and the swizzle leaves 4, 5. out.var stays the root variable throughout.
        switch (e.k)
        {
        case Expr::Name:
        {
            Var* v = Find(e.text);
            if (!v)
                return Fail(e.loc, "unknown name '" + e.text + "'");
            if (v->isConst)
                return Fail(e.loc, "'" + e.text + "' cannot be written");
            if (v->type.kind == Kind::Sampler)
                return Fail(e.loc, "samplers cannot be written");
            out.var = v;
            out.type = v->type;
            out.idx.clear();
            for (size_t i = 0; i < v->value.comps.size(); ++i)
                out.idx.push_back(i);
            return true;
        }
        case Expr::Member:
        {
            if (!Place(*e.args[0], out))
                return false;
            const Type& t = out.type;
            if (t.kind == Kind::Struct && !t.IsArray())
            {
                size_t at = 0;
                for (const VarDecl& m : m_P.structs[size_t(t.structId)].members)
                {
                    size_t n = Components(m.type, m_P);
                    if (m.name == e.text)
                    {
                        // idx may already be a selection, so the member's range is cut out of it
                        // and not counted from the start of the variable.
                        out.idx = std::vector<size_t>(out.idx.begin() + long(at), out.idx.begin() + long(at + n));
                        out.type = m.type;
                        return true;
                    }
                    at += n;
                }
                return Fail(e.loc, Quoted(t) + " has no member '" + e.text + "'");
            }
            std::vector<int> sel;
            Type rt;
            if (!Swizzle(t, e.text, e.loc, sel, rt))
                return false;
            // In v.xx = float2(1, 2) one component would receive two values, so repeats are
            // refused here although reading v.xx is fine.
            for (size_t i = 0; i < sel.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (sel[i] == sel[j])
                        return Fail(e.loc, "the write mask '" + e.text + "' names a component twice");
            std::vector<size_t> idx;
            for (int s : sel)
                idx.push_back(out.idx[size_t(s)]);
            out.idx = idx;
            out.type = rt;
            return true;
        }
        case Expr::Index:
        {
            if (!Place(*e.args[0], out))
                return false;
            Value iv;
            if (!Eval(*e.args[1], iv))
                return false;
            float fi;
            if (!iv.type.IsNumeric() || iv.type.kind != Kind::Scalar)
                return Fail(e.args[1]->loc, "an index must be a scalar");
            // A place is a fixed list of positions, which a run-time index cannot give. Reading
            // with such an index goes through IndexOp.
            if (!m_G.IsConst(iv.comps[0], &fi))
                return Fail(e.args[1]->loc, "an index of a place written to must be known when compiling");
            size_t stride = 0, count = 0;
            Type et;
            if (!Indexed(out.type, e.loc, et, stride, count))
                return false;
            // Comes before the conversion to long, because converting a NaN or a float too large
            // for the type is undefined in C++.
            if (!std::isfinite(fi) || std::fabs(fi) > 1e9f)
                return Fail(e.args[1]->loc, "the index is not a whole number in range");
            // The fraction is cut, so 1.9 names element 1.
            long i = long(std::trunc(fi));
            if (i < 0 || size_t(i) >= count)
                return Fail(e.args[1]->loc, "index " + std::to_string(i) + " is out of range");
            std::vector<size_t> idx;
            for (size_t k = 0; k < stride; ++k)
                idx.push_back(out.idx[size_t(i) * stride + k]);
            out.idx = idx;
            out.type = et;
            return true;
        }
        default:
            return Fail(e.loc, "this expression cannot be written");
        }
    }

    // What indexing a value of type t gives: element type, components per element, count.
    bool Indexed(const Type& t, Loc loc, Type& et, size_t& stride, size_t& count)
    {
        // float4x3 m[5] gives float4x3 with stride 12 and count 5, a float4x3 gives float3 with
        // stride 3 and count 4. Element i begins at position i * stride, which holds for
        // column-major matrices as well because components are listed by rows.
        if (t.IsArray())
        {
            et = t.Element();
            stride = Components(et, m_P);
            count = t.arrayLen;
            return true;
        }
        if (t.kind == Kind::Vector)
        {
            et = Type::Scalar(t.base);
            stride = 1;
            count = t.cols;
            return true;
        }
        if (t.kind == Kind::Matrix)
        {
            et = Type::Vector(t.base, t.cols);
            stride = t.cols;
            count = t.rows;
            return true;
        }
        return Fail(loc, Quoted(t) + " cannot be indexed");
    }

    // The one way a variable changes after its declaration. Lanes in which the current predicate
    // is 0 keep the old components, which is how assignments in branches, after a break and after
    // a return stay without effect there.
    bool Store(const LRef& ref, const Value& v, Loc loc)
    {
        Value conv;
        if (!Convert(v, ref.type, loc, conv))
            return false;
        Val old;
        for (size_t i : ref.idx)
            old.push_back(ref.var->value.comps[i]);
        // With a constant predicate of 1 this amounts to a plain replacement. Pred is asked now
        // and not earlier, so that flags raised while the right side was evaluated count.
        Val merged = m_G.Select({Pred()}, conv.comps, old);
        for (size_t k = 0; k < ref.idx.size(); ++k)
            ref.var->value.comps[ref.idx[k]] = merged[k];
        // The variable no longer mirrors the registers, even if just one component was written.
        ref.var->value.uniform = -1;
        return true;
    }

    // Reads the place as it stands now. The result carries no link to a uniform.
    Value Load(const LRef& ref)
    {
        Value v;
        v.type = ref.type;
        for (size_t i : ref.idx)
            v.comps.push_back(ref.var->value.comps[i]);
        return v;
    }

    // Swizzles: xyzw / rgba on scalars and vectors, _m00 / _11 on matrices.
    bool Swizzle(const Type& t, const std::string& s, Loc loc, std::vector<int>& sel, Type& rt)
    {
        // The matrix form accepts both spellings and mixes of them: _m12 counts from zero and _23
        // from one, and both mean row 1, column 2, which in a float3x3 is position 1 * 3 + 2 = 5.
        // Each step of the loop takes four or three characters, so _11_22 selects two components.
        if (t.kind == Kind::Matrix && !t.IsArray() && !s.empty() && s[0] == '_')
        {
            for (size_t i = 0; i < s.size();)
            {
                int r, c;
                if (s.compare(i, 2, "_m") == 0 && i + 3 < s.size() + 0 && std::isdigit(uint8_t(s[i + 2])) &&
                    std::isdigit(uint8_t(s[i + 3])))
                {
                    r = s[i + 2] - '0';
                    c = s[i + 3] - '0';
                    i += 4;
                }
                else if (s[i] == '_' && i + 2 < s.size() && std::isdigit(uint8_t(s[i + 1])) &&
                         std::isdigit(uint8_t(s[i + 2])))
                {
                    r = s[i + 1] - '1';
                    c = s[i + 2] - '1';
                    i += 3;
                }
                else
                    return Fail(loc, "bad matrix swizzle '" + s + "'");
                if (r < 0 || c < 0 || r >= t.rows || c >= t.cols)
                    return Fail(loc, "matrix swizzle '" + s + "' is out of range");
                sel.push_back(r * t.cols + c);
            }
            if (sel.size() > 4)
                return Fail(loc, "a swizzle has at most four components");
            rt = Type::Vector(t.base, int(sel.size()));
            return true;
        }
        if (!(t.kind == Kind::Scalar || t.kind == Kind::Vector) || t.IsArray())
            return Fail(loc, Quoted(t) + " has no member '" + s + "'");
        // A scalar counts as a vector of one, so f.xxx is a float3.
        int n = t.kind == Kind::Scalar ? 1 : t.cols;
        if (s.size() > 4)
            return Fail(loc, "a swizzle has at most four components");
        int set = -1;
        for (char ch : s)
        {
            const char* xyzw = "xyzw";
            const char* rgba = "rgba";
            const char* p = std::strchr(xyzw, ch);
            int which = 0;
            // strchr also finds the zero that ends the string, hence the second test.
            if (!p || !*p)
            {
                p = std::strchr(rgba, ch);
                which = 1;
            }
            if (!p || !*p)
                return Fail(loc, "bad swizzle '" + s + "'");
            // Letters of the two sets name the same components but cannot be mixed within one
            // swizzle.
            if (set >= 0 && set != which)
                return Fail(loc, "swizzle '" + s + "' mixes xyzw and rgba");
            set = which;
            int c = int(p - (which ? rgba : xyzw));
            if (c >= n)
                return Fail(loc, "swizzle '" + s + "' is out of range for '" + Name(t) + "'");
            sel.push_back(c);
        }
        rt = Type::Vector(t.base, int(sel.size()));
        return true;
    }

    // ------------------------------------------------------------------ expressions
    Value Scalar(Base b, float v)
    {
        Value r;
        r.type = Type::Scalar(b);
        r.comps = {m_G.Const(v)};
        return r;
    }

    bool Eval(const Expr& e, Value& out)
    {
        // The evaluation of an inlined body nests inside the expression that calls it, so this
        // bounds the recursion through calls and expressions together and protects the stack of
        // the compiler. The counter goes down again on the failing path too.
        if (++m_Depth > 400)
        {
            --m_Depth;
            return Fail(e.loc, "expression nested too deeply");
        }
        bool ok = EvalInner(e, out);
        --m_Depth;
        return ok;
    }

    bool EvalInner(const Expr& e, Value& out)
    {
        switch (e.k)
        {
        case Expr::IntLit:
            // Ints are held as floats from the start; above 2^24 not every whole number has an
            // exact float.
            out = Scalar(Base::Int, float(e.num));
            return true;
        case Expr::FloatLit:
            out = Scalar(Base::Float, float(e.num));
            return true;
        case Expr::BoolLit:
            out = Scalar(Base::Bool, float(e.num));
            return true;
        case Expr::Name:
        {
            Var* v = Find(e.text);
            if (!v)
                return Fail(e.loc, "unknown name '" + e.text + "'");
            // The whole Value is copied, with its sampler id or link to a uniform. Its components
            // refer to graph nodes that later stores do not alter, so the copy keeps the value the
            // variable had at this moment.
            out = v->value;
            out.type = v->type;
            return true;
        }
        case Expr::Comma:
        {
            Value a;
            return Eval(*e.args[0], a) && Eval(*e.args[1], out);
        }
        case Expr::Unary:
            return UnaryOp(e, out);
        case Expr::Postfix:
        {
            LRef r;
            if (!Place(*e.args[0], r))
                return false;
            if (!r.type.IsNumeric())
                return Fail(e.loc, "'" + e.text + "' needs a number");
            // The result is taken before the store and so is the old value; the prefix form in
            // UnaryOp loads again afterwards.
            out = Load(r);
            Value nv = out;
            Val one = Splat(One(), out.comps.size());
            nv.comps = e.text == "++" ? m_G.AddV(out.comps, one) : m_G.SubV(out.comps, one);
            return Store(r, nv, e.loc);
        }
        case Expr::Binary:
        {
            Value a, b;
            if (!Eval(*e.args[0], a) || !Eval(*e.args[1], b))
                return false;
            return BinaryOp(e.text, a, b, e.loc, out);
        }
        case Expr::Assign:
        {
            LRef r;
            Value v;
            // The right side is evaluated first, so what it changes is visible to an index on the
            // left and to the old value a compound assignment loads.
            if (!Eval(*e.args[1], v) || !Place(*e.args[0], r))
                return false;
            if (e.text != "=")
            {
                Value old = Load(r);
                // v is both operand and result, which BinaryOp allows. The operator is the text
                // without its last character, "+=" giving "+".
                if (!BinaryOp(e.text.substr(0, e.text.size() - 1), old, v, e.loc, v))
                    return false;
            }
            if (!Store(r, v, e.loc))
                return false;
            // Read back from the variable, so the result has the type of the target and not that
            // of the right side.
            out = Load(r);
            return true;
        }
        case Expr::Cond:
        {
            Value c, a, b;
            // Both arms are evaluated, whatever the condition. An assignment inside an arm
            // therefore takes effect under the predicate of the statement, not under the
            // condition.
            if (!Eval(*e.args[0], c) || !Eval(*e.args[1], a) || !Eval(*e.args[2], b))
                return false;
            if (!c.type.IsNumeric())
                return Fail(e.loc, "a condition must be a number");
            Type t;
            if (!Common(a.type, b.type, e.loc, t, false))
                return false;
            Value ca, cb, cc;
            if (!Convert(a, t, e.loc, ca) || !Convert(b, t, e.loc, cb))
                return false;
            Type ct = t;
            // A scalar condition chooses for the whole value, otherwise each component chooses for
            // itself: with the condition (1, 0) the result is (a.x, b.y).
            ct.base = Base::Bool;
            if (c.type.kind == Kind::Scalar)
                ct = Type::Scalar(Base::Bool);
            if (!Convert(c, ct, e.args[0]->loc, cc))
                return false;
            out.type = t;
            out.comps = m_G.Select(cc.comps, ca.comps, cb.comps);
            return true;
        }
        case Expr::Construct:
            return ConstructOp(e, out);
        case Expr::Cast:
        {
            Value v;
            if (!Eval(*e.args[0], v))
                return false;
            return Convert(v, e.type, e.loc, out, true);
        }
        case Expr::Member:
        {
            Value v;
            if (!Eval(*e.args[0], v))
                return false;
            const Type& t = v.type;
            if (t.kind == Kind::Struct && !t.IsArray())
            {
                size_t at = 0;
                // Registers are counted next to components so that a member of a uniform struct
                // keeps its place among the registers. An array in such a struct can then still be
                // addressed by a computed index.
                uint32_t regs = 0;
                for (const VarDecl& m : m_P.structs[size_t(t.structId)].members)
                {
                    size_t n = Components(m.type, m_P);
                    if (m.name == e.text)
                    {
                        out = Value();
                        out.type = m.type;
                        out.comps.assign(v.comps.begin() + long(at), v.comps.begin() + long(at + n));
                        if (v.uniform >= 0)
                        {
                            out.uniform = v.uniform;
                            out.regOffset = v.regOffset + regs;
                        }
                        return true;
                    }
                    at += n;
                    regs += Registers(m.type, m_P);
                }
                return Fail(e.loc, Quoted(t) + " has no member '" + e.text + "'");
            }
            std::vector<int> sel;
            Type rt;
            if (!Swizzle(t, e.text, e.loc, sel, rt))
                return false;
            out = Value();
            out.type = rt;
            // Repeated components are allowed when reading and simply repeat the reference; no
            // node is made.
            for (int s : sel)
                out.comps.push_back(v.comps[size_t(s)]);
            return true;
        }
        case Expr::Index:
            return IndexOp(e, out);
        case Expr::Call:
            return CallOp(e, out);
        case Expr::InitList:
            return Fail(e.loc, "an initialiser list is only allowed in a declaration");
        }
        return Fail(e.loc, "unsupported expression");
    }

    bool UnaryOp(const Expr& e, Value& out)
    {
        if (e.text == "++" || e.text == "--")
        {
            LRef r;
            if (!Place(*e.args[0], r))
                return false;
            if (!r.type.IsNumeric())
                return Fail(e.loc, "'" + e.text + "' needs a number");
            Value v = Load(r);
            Val one = Splat(One(), v.comps.size());
            v.comps = e.text == "++" ? m_G.AddV(v.comps, one) : m_G.SubV(v.comps, one);
            if (!Store(r, v, e.loc))
                return false;
            out = Load(r);
            return true;
        }
        Value v;
        if (!Eval(*e.args[0], v))
            return false;
        if (!v.type.IsNumeric())
            return Fail(e.loc, "operator '" + e.text + "' needs a number, not '" + Name(v.type) + "'");
        if (e.text == "~")
            return Fail(e.loc, "bit operations are not available in these shader models");
        if (e.text == "!")
        {
            Type bt = v.type;
            bt.base = Base::Bool;
            Value b;
            if (!Convert(v, bt, e.loc, b))
                return false;
            out = b;
            out.comps = m_G.NotV(b.comps);
            return true;
        }
        out = v;
        // The sign operators give a number of their own: the link to the uniform goes, and a bool
        // turns into an int, so -true is -1.
        out.uniform = -1;
        if (out.type.base == Base::Bool)
            out.type.base = Base::Int;
        if (e.text == "-")
            out.comps = m_G.Neg(v.comps);
        return true;
    }

    // The type two operands meet in: bases by bool < int < float, shapes by broadcasting a
    // scalar or cutting the longer vector.
    bool Common(const Type& a, const Type& b, Loc loc, Type& out, bool arithmetic)
    {
        if (!a.IsNumeric() || !b.IsNumeric())
        {
            // Two equal structs or arrays have a common type as long as no arithmetic is asked
            // for, which is what lets the ?: operator choose between them.
            if (SameType(a, b) && !arithmetic)
            {
                out = a;
                return true;
            }
            return Fail(loc, "cannot combine '" + Name(a) + "' and '" + Name(b) + "'");
        }
        Base base = std::max(a.base, b.base);
        // Bools count as ints in arithmetic: true + true is 2 and not true.
        if (arithmetic && base == Base::Bool)
            base = Base::Int;
        // int3 with float gives float3, float4 with float2 gives float2, and float2x2 with float4
        // gives float4. In the first two cases out takes the whole type over and has its base
        // corrected below.
        if (a.kind == Kind::Scalar)
            out = b;
        else if (b.kind == Kind::Scalar)
            out = a;
        else if (a.kind == Kind::Vector && b.kind == Kind::Vector)
            out = Type::Vector(base, std::min(a.cols, b.cols));
        else if (a.kind == Kind::Matrix && b.kind == Kind::Matrix)
            out = Type::Matrix(base, std::min(a.rows, b.rows), std::min(a.cols, b.cols));
        else if (Components(a, m_P) == Components(b, m_P))
            out = a.kind == Kind::Vector ? a : b;
        else
            return Fail(loc, "cannot combine '" + Name(a) + "' and '" + Name(b) + "'; use mul() for products");
        out.base = base;
        // The result is a computed value with no registers behind it, so a layout has no meaning
        // for it.
        out.rowMajor = false;
        if (out.kind == Kind::Vector && out.cols == 1)
            out = Type::Vector(base, 1), out.kind = Kind::Vector, out.cols = 1;
        return true;
    }

    Val Divide(const Val& a, const Val& b)
    {
        // Division is multiplication by the reciprocal. For a divisor known when compiling, the
        // reciprocal is worked out here; a constant zero goes to the Rcp node with the run-time
        // divisors, so the compiler itself does not divide by it.
        Val inv;
        for (const Comp& c : b)
        {
            float v;
            if (m_G.IsConst(c, &v) && v != 0.0f)
                inv.push_back(m_G.Const(1.0f / v));
            else
                inv.push_back(m_G.Scalar1(Op::Rcp, c));
        }
        return m_G.MulV(a, inv);
    }

    Val Modulo(const Val& a, const Val& b)
    {
        // The remainder has the sign of a.
        Val q = m_G.Trunc(Divide(a, b));
        // a - b * trunc(a / b): for -7 and 3 the quotient is cut to -2 and the remainder is -7 + 6
        // = -1.
        return m_G.SubV(a, m_G.MulV(b, q));
    }

    bool BinaryOp(const std::string& op, const Value& a, const Value& b, Loc loc, Value& out)
    {
        if (op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>")
            return Fail(loc, "bit operations are not available in these shader models");
        // Logical and comparing operators are told apart first, because Common turns bools into
        // ints for arithmetic only.
        bool logical = op == "&&" || op == "||";
        bool compare = op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=";
        Type t;
        if (!Common(a.type, b.type, loc, t, !logical && !compare))
            return false;
        if (logical)
            t.base = Base::Bool;
        Value ca, cb;
        if (!Convert(a, t, loc, ca) || !Convert(b, t, loc, cb))
            return false;
        // a and b are not read after this line, so out may be the same object as either; compound
        // assignment depends on it.
        out = Value();
        out.type = t;
        const Val& x = ca.comps;
        const Val& y = cb.comps;
        if (op == "+")
            out.comps = m_G.AddV(x, y);
        else if (op == "-")
            out.comps = m_G.SubV(x, y);
        else if (op == "*")
            out.comps = m_G.MulV(x, y);
        else if (op == "/")
        {
            out.comps = Divide(x, y);
            // An int quotient is cut toward zero: 7 / 2 goes from 3.5 to 3, and -7 / 2 to -3.
            if (t.base == Base::Int)
                out.comps = m_G.Trunc(out.comps);
        }
        else if (op == "%")
            out.comps = Modulo(x, y);
        else if (logical)
            out.comps = op == "&&" ? m_G.AndV(x, y) : m_G.OrV(x, y);
        else if (compare)
        {
            // The operands met in their common type, but the result is a bool of that shape. The
            // six operators are built from Less, GreaterEq and Equal by swapping operands or
            // negating.
            out.type.base = Base::Bool;
            if (op == "<")
                out.comps = m_G.Less(x, y);
            else if (op == ">")
                out.comps = m_G.Less(y, x);
            else if (op == "<=")
                out.comps = m_G.GreaterEq(y, x);
            else if (op == ">=")
                out.comps = m_G.GreaterEq(x, y);
            else if (op == "==")
                out.comps = m_G.Equal(x, y);
            else
                out.comps = m_G.NotV(m_G.Equal(x, y));
        }
        else
            return Fail(loc, "unknown operator '" + op + "'");
        return true;
    }

    // Strings the components of the arguments together and demands the exact count: float4(v.xyz,
    // 1) has 3 + 1. For a matrix the values go in row by row.
    bool ConstructOp(const Expr& e, Value& out)
    {
        const Type& t = e.type;
        if (!t.IsNumeric())
            return Fail(e.loc, Quoted(t) + " has no constructor");
        Val flat;
        for (const ExprP& a : e.args)
        {
            Value v;
            if (!Eval(*a, v))
                return false;
            if (!v.type.IsNumeric())
                return Fail(a->loc, "a '" + Name(v.type) + "' cannot build a '" + Name(t) + "'");
            Val c = ToBase(v.comps, v.type.base, t.base);
            flat.insert(flat.end(), c.begin(), c.end());
        }
        size_t want = Components(t, m_P);
        // A lone scalar fills the whole type, so float3(2) is (2, 2, 2). The count of arguments is
        // tested with the count of components.
        if (flat.size() == 1 && e.args.size() == 1)
            flat = Val(want, flat[0]);
        if (flat.size() != want)
            return Fail(e.loc, Quoted(t) + " takes " + std::to_string(want) + " values, " +
                                   std::to_string(flat.size()) + " given");
        out = Value();
        out.type = t;
        out.type.rowMajor = false;
        out.comps = flat;
        return true;
    }

    // Three ways to index: a constant picks components directly, a uniform array in a vertex
    // program is addressed relative to a register, and for the rest a chain of selects is built
    // over the elements.
    bool IndexOp(const Expr& e, Value& out)
    {
        Value base, iv;
        if (!Eval(*e.args[0], base) || !Eval(*e.args[1], iv))
            return false;
        if (!iv.type.IsNumeric() || iv.type.kind != Kind::Scalar)
            return Fail(e.args[1]->loc, "an index must be a scalar");
        Type et;
        size_t stride = 0, count = 0;
        if (!Indexed(base.type, e.loc, et, stride, count))
            return false;
        // Truncated in the graph, so the constant path and the run-time paths below agree on an
        // index with a fraction.
        Comp idx = m_G.Trunc(iv.comps)[0];
        float fi;
        out = Value();
        out.type = et;
        if (m_G.IsConst(idx, &fi))
        {
            if (!std::isfinite(fi) || std::fabs(fi) > 1e9f)
                return Fail(e.args[1]->loc, "the index is not a whole number in range");
            long i = long(fi);
            if (i < 0 || size_t(i) >= count)
                return Fail(e.args[1]->loc, "index " + std::to_string(i) + " is out of range");
            out.comps.assign(base.comps.begin() + long(size_t(i) * stride),
                             base.comps.begin() + long(size_t(i + 1) * stride));
            // The element of a uniform array stays linked to the uniform at its own offset. That
            // allows a[2][i] to use relative addressing if a[2] is an array itself.
            if (base.uniform >= 0 && base.type.IsArray())
            {
                out.uniform = base.uniform;
                out.regOffset = base.regOffset + uint32_t(i) * Registers(et, m_P);
            }
            return true;
        }
        // A uniform array in a vertex program: constants addressed through a0.
        if (base.uniform >= 0 && base.type.IsArray() && !m_Prof.pixel && et.kind != Kind::Struct)
        {
            // The address counts registers, not elements. For column-major float4x4 bones[32] an
            // element takes 4, so bones[i] uses the address i * 4 with the offsets 0 to 3.
            uint32_t regs = Registers(et, m_P);
            Val scaled = m_G.MulV({idx}, {m_G.Const(float(regs))});
            std::vector<std::pair<uint32_t, uint8_t>> layout;
            Layout(et, m_P, 0, layout);
            const UniformInfo& u = m_Out.uniforms[size_t(base.uniform)];
            (void)u;
            for (const auto& l : layout)
            {
                // The index goes in as an operand with one component repeated over all four. extra
                // names the uniform and offset the register within element 0; the node reads a
                // whole register and l.second selects from it.
                Node n;
                n.op = Op::UniformRel;
                n.width = 4;
                n.nargs = 1;
                n.a[0].node = scaled[0].node;
                n.a[0].neg = scaled[0].neg;
                n.a[0].swz = {scaled[0].c, scaled[0].c, scaled[0].c, scaled[0].c};
                n.extra = uint32_t(base.uniform);
                n.offset = base.regOffset + l.first;
                out.comps.push_back({m_G.Add(n), l.second, false});
            }
            return true;
        }
        // Otherwise every element is tested against the index.
        if (count > 64)
            return Fail(e.args[1]->loc, "an index into '" + Name(base.type) +
                                            "' must be known when compiling in " + m_Prof.name);
        // Starts with element 0 and replaces it wherever the index is at least i. For index 2 of 4
        // elements the tests for 1 and 2 hit and that for 3 misses, leaving element 2. An index
        // below 0 ends at element 0, one past the end at the last element.
        Val acc(base.comps.begin(), base.comps.begin() + long(stride));
        for (size_t i = 1; i < count; ++i)
        {
            Val elem(base.comps.begin() + long(i * stride), base.comps.begin() + long((i + 1) * stride));
            Val hit = m_G.GreaterEq({idx}, {m_G.Const(float(i))});
            acc = m_G.Select(hit, elem, acc);
        }
        out.comps = acc;
        return true;
    }

    // ------------------------------------------------------------------ calls
    bool CallOp(const Expr& e, Value& out)
    {
        // A user function with the name hides the intrinsic altogether, even if none of its
        // overloads fits the arguments.
        std::vector<const Function*> candidates;
        for (const Function& f : m_P.functions)
            if (f.name == e.text)
                candidates.push_back(&f);
        if (!candidates.empty())
            return UserCall(e, candidates, out);
        return Intrinsic(e, out);
    }

    // How far an argument is from a parameter, or -1 if it cannot be passed. Another base adds 1,
    // filling from a scalar 2, another shape of the same size 3, and dropping components 4. An int
    // for a float3 costs 1 + 2 = 3, a float4 for a float3 costs 4.
    int ConversionCost(const Type& from, const Type& to)
    {
        if (SameType(from, to))
            return 0;
        if (from.kind == Kind::Sampler && to.kind == Kind::Sampler)
            return (to.sampler == SamplerKind::Any || from.sampler == SamplerKind::Any) ? 1 : -1;
        if (!from.IsNumeric() || !to.IsNumeric())
            return -1;
        int cost = from.base == to.base ? 0 : 1;
        if (from.kind == to.kind && from.rows == to.rows && from.cols == to.cols)
            return cost;
        if (from.kind == Kind::Scalar)
            return cost + 2;
        uint32_t fc = Components(from, m_P), tc = Components(to, m_P);
        if (to.kind == Kind::Scalar || (from.kind == to.kind && fc > tc &&
                                        (from.kind != Kind::Matrix || (from.rows >= to.rows && from.cols >= to.cols))))
            return cost + 4;
        if (fc == tc)
            return cost + 3;
        return -1;
    }

    // Evaluates the arguments, picks the overload with the lowest total cost and runs its body in
    // place. Parameters are copies: in values are copied before the body, out values are copied
    // back after it, and the result is the return value the frame has gathered.
    bool UserCall(const Expr& e, const std::vector<const Function*>& candidates, Value& out)
    {
        std::vector<Value> args;
        for (const ExprP& a : e.args)
        {
            Value v;
            if (!Eval(*a, v))
                return false;
            args.push_back(v);
        }
        const Function* best = nullptr;
        int bestCost = 1 << 30;
        bool tie = false;
        for (const Function* f : candidates)
        {
            // Parameters with a default may be left out of the call, so a function fits when the
            // number of arguments lies between those without a default and the whole list.
            size_t required = 0;
            for (const VarDecl& p : f->params)
                if (!p.init)
                    ++required;
            if (args.size() < required || args.size() > f->params.size())
                continue;
            int cost = 0;
            for (size_t i = 0; i < args.size() && cost >= 0; ++i)
            {
                int c = ConversionCost(args[i].type, f->params[i].type);
                cost = c < 0 ? -1 : cost + c;
            }
            if (cost < 0)
                continue;
            if (cost < bestCost)
            {
                // A cheaper candidate also cancels a tie found among dearer ones; only a tie at
                // the lowest cost makes the call ambiguous.
                bestCost = cost;
                best = f;
                tie = false;
            }
            else if (cost == bestCost && best && best != f)
                tie = true;
        }
        if (!best)
            return Fail(e.loc, "no overload of '" + e.text + "' takes these arguments");
        if (tie)
            return Fail(e.loc, "the call of '" + e.text + "' is ambiguous");
        const Function* f = best;
        if (!f->body)
        {
            // The overload chosen may be a mere declaration. The body then comes from the
            // definition with the same name and the same parameter types.
            for (const Function& g : m_P.functions)
                if (g.body && g.name == f->name && g.params.size() == f->params.size())
                {
                    bool same = true;
                    for (size_t i = 0; i < g.params.size(); ++i)
                        same = same && SameType(g.params[i].type, f->params[i].type);
                    if (same)
                        f = &g;
                }
            if (!f->body)
                return Fail(e.loc, "'" + e.text + "' is declared but never defined");
        }
        // A body is written out at the point of call, so a function that is already running could
        // be expanded without end. This holds even where the recursion would stop by itself.
        for (const Function* c : m_Calls)
            if (c == f)
                return Fail(e.loc, "recursive call of '" + e.text + "'");
        if (m_Calls.size() >= size_t(kMaxCallDepth))
            return Fail(e.loc, "calls nested too deeply");
        // Parameters, and the caller's places for out parameters, are made in the caller's
        // context; the body then sees its parameters and the globals only.
        std::map<std::string, Var> params;
        // One place per parameter; var stays null for those that are not out, and the loop after
        // the body skips them.
        std::vector<LRef> outs(f->params.size());
        for (size_t i = 0; i < f->params.size(); ++i)
        {
            const VarDecl& p = f->params[i];
            Var var;
            var.type = p.type;
            var.value.type = p.type;
            if (i < args.size())
            {
                if (p.in)
                {
                    if (!Convert(args[i], p.type, e.args[i]->loc, var.value))
                        return false;
                }
                else
                    var.value.comps = Zeros(Components(p.type, m_P));
                // The place is fixed before the body runs. If a call passes i and a[i] as out
                // parameters, the element is the one i named before the call.
                if (p.out && !Place(*e.args[i], outs[i]))
                    return false;
            }
            else if (!Initialize(p.type, *p.init, var.value))
                return false;
            // A uniform handed over unchanged keeps its link, so the body can index the array
            // parameter through the address register. Otherwise the parameter is on its own.
            if (!(var.value.uniform >= 0 && SameType(var.value.type, p.type)))
                var.value.uniform = -1;
            if (params.count(p.name))
                return Fail(p.loc, "parameter '" + p.name + "' is declared twice");
            params[p.name] = std::move(var);
        }
        size_t savedBase = m_ScopeBase;
        Comp savedPred = m_Pred;
        // Asked before the new frame is pushed, while Pred still sees the caller's returned flag
        // and loop. From here on the body needs just m_Pred and its own flags.
        m_Pred = Pred();
        m_Scopes.push_back(std::move(params));
        // Find stops here, which leaves the body its own scopes and the globals.
        m_ScopeBase = m_Scopes.size() - 1;
        Frame frame;
        frame.ret = f->ret;
        frame.returned = Zero();
        frame.retval.type = f->ret;
        frame.retval.comps = Zeros(Components(f->ret, m_P));
        m_Frames.push_back(frame);
        m_Calls.push_back(f);
        bool ok = Exec(*f->body);
        m_Calls.pop_back();
        Frame done = m_Frames.back();
        m_Frames.pop_back();
        // The parameters are moved out before their scope is closed, since the out values are
        // still to be copied back.
        std::map<std::string, Var> finished = std::move(m_Scopes.back());
        m_Scopes.pop_back();
        m_ScopeBase = savedBase;
        // The predicate, the frame and the scopes have to be the caller's again before the stores
        // below. With the callee's frame still in place, its returned flag would suppress the
        // copying of out values.
        m_Pred = savedPred;
        if (!ok)
            return false;
        // Copied back from left to right, each through the implicit conversion to the type of the
        // place. If one variable is passed for two out parameters, the later one remains.
        for (size_t i = 0; i < args.size(); ++i)
            if (f->params[i].out && outs[i].var)
                if (!Store(outs[i], finished[f->params[i].name].value, e.args[i]->loc))
                    return false;
        out = done.retval;
        out.type = f->ret;
        return true;
    }

    // ------------------------------------------------------------------ intrinsics
    bool Args(const Expr& e, std::vector<Value>& args, size_t lo, size_t hi)
    {
        // Checks the count before evaluating anything, then evaluates the arguments from left to
        // right and appends them to args.
        if (e.args.size() < lo || e.args.size() > hi)
        {
            std::string n = lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
            return Fail(e.loc, "'" + e.text + "' takes " + n + " argument(s), " + std::to_string(e.args.size()) +
                                   " given");
        }
        for (const ExprP& a : e.args)
        {
            Value v;
            if (!Eval(*a, v))
                return false;
            args.push_back(v);
        }
        return true;
    }

    // Arguments of a componentwise function, converted to float of one shape.
    bool FloatArgs(const Expr& e, std::vector<Value>& args, size_t n, Type& t)
    {
        if (!Args(e, args, n, n))
            return false;
        // Brings the arguments to one shape by folding Common over them from the left: for
        // lerp(float3, float3, float) t stays float3 and the weight is spread to three components.
        // The base is set to float after that, so ints take part as floats.
        t = args[0].type;
        for (size_t i = 1; i < args.size(); ++i)
            if (!Common(t, args[i].type, e.loc, t, true))
                return false;
        if (!t.IsNumeric())
            return Fail(e.loc, "'" + e.text + "' needs numbers");
        t.base = Base::Float;
        for (Value& v : args)
        {
            Value c;
            if (!Convert(v, t, e.loc, c))
                return false;
            v = c;
        }
        return true;
    }

    // The reciprocal of the reciprocal root: 16 gives 0.25 and then 4.
    Val Sqrt(const Val& x) { return m_G.Scalar(Op::Rcp, m_G.Scalar(Op::Rsq, x)); }

    // Sine for any x: reduced to [-pi, pi], then sincos or a polynomial.
    void SinCos(const Val& x, Val* sinOut, Val* cosOut)
    {
        // Works component by component. Either output pointer may be null; without cosOut the
        // polynomial path saves itself the second series, while the SinCos node delivers both at
        // once.
        Val s, c;
        for (const Comp& xc : x)
        {
            float v;
            if (m_G.IsConst(xc, &v))
            {
                s.push_back(m_G.Const(std::sin(v)));
                c.push_back(m_G.Const(std::cos(v)));
                continue;
            }
            // frc(x / 2pi + 0.5) * 2pi - pi has the same sine and cosine as x.
            Val t = m_G.MadV({xc}, {m_G.Const(1.0f / (2.0f * kPi))}, {m_G.Const(0.5f)});
            Val r = m_G.MadV(m_G.FrcV(t), {m_G.Const(2.0f * kPi)}, {m_G.Const(-kPi)});
            if (m_Prof.HasSinCos())
            {
                Node n;
                n.op = Op::SinCos;
                n.width = 2;
                n.nargs = 1;
                n.a[0] = m_G.OperandOf(r, 1);
                // One component is repeated over the whole operand. Of the result, component 0 is
                // the cosine and component 1 the sine.
                n.a[0].swz = {n.a[0].swz[0], n.a[0].swz[0], n.a[0].swz[0], n.a[0].swz[0]};
                uint32_t id = m_G.Add(n);
                c.push_back({id, 0, false});
                s.push_back({id, 1, false});
                continue;
            }
            // r is within [-pi, pi] here, the range SinPoly is made for.
            s.push_back(SinPoly(r)[0]);
            if (cosOut)
            {
                // cos(r) = sin(r + pi/2), reduced again.
                Val t2 = m_G.MadV(r, {m_G.Const(1.0f / (2.0f * kPi))}, {m_G.Const(0.75f)});
                Val r2 = m_G.MadV(m_G.FrcV(t2), {m_G.Const(2.0f * kPi)}, {m_G.Const(-kPi)});
                c.push_back(SinPoly(r2)[0]);
            }
        }
        if (sinOut)
            *sinOut = s;
        if (cosOut)
            *cosOut = c;
    }

    // Taylor series of the sine on [-pi, pi], to the 15th power.
    Val SinPoly(const Val& r)
    {
        // Horner's scheme in r squared, from the highest power down, with a last multiplication by
        // r that makes the powers odd. The coefficients are 1/15!, 1/13! and so on to 1, with
        // alternating signs.
        Val r2 = m_G.MulV(r, r);
        static const float kCoeff[] = {-1.0f / 1307674368000.0f, 1.0f / 6227020800.0f, -1.0f / 39916800.0f,
                                       1.0f / 362880.0f,         -1.0f / 5040.0f,      1.0f / 120.0f,
                                       -1.0f / 6.0f,             1.0f};
        Val acc = {m_G.Const(kCoeff[0])};
        for (size_t i = 1; i < 8; ++i)
            acc = m_G.MadV(acc, r2, {m_G.Const(kCoeff[i])});
        return m_G.MulV(acc, r);
    }

    // The constant v repeated n times, to go with a value of n components.
    Val K(float v, size_t n) { return Splat(m_G.Const(v), n); }

    // acos on [-1, 1] (a polynomial with error below 7e-5).
    Val Acos(const Val& x)
    {
        // The polynomial is evaluated for the absolute value, and negative arguments use acos(x) =
        // pi - acos(-x). For x = -1 the root is 0, so r is 0 and the result pi.
        size_t n = x.size();
        Val ax = m_G.AbsV(x);
        Val p = K(-0.0187293f, n);
        p = m_G.MadV(p, ax, K(0.0742610f, n));
        p = m_G.MadV(p, ax, K(-0.2121144f, n));
        p = m_G.MadV(p, ax, K(1.5707288f, n));
        Val root = Sqrt(m_G.SubV(K(1.0f, n), ax));
        Val r = m_G.MulV(p, root);
        Val flipped = m_G.SubV(K(kPi, n), r);
        return m_G.Select(m_G.Less(x, Zeros(n)), flipped, r);
    }

    // atan on [-1, 1] (error below 2e-5).
    Val AtanUnit(const Val& x)
    {
        // An odd polynomial: Horner's scheme in x squared, then a factor of x. Atan2 prepares the
        // argument so that it lies in [0, 1].
        size_t n = x.size();
        Val x2 = m_G.MulV(x, x);
        Val p = K(0.0208351f, n);
        p = m_G.MadV(p, x2, K(-0.0851330f, n));
        p = m_G.MadV(p, x2, K(0.1801410f, n));
        p = m_G.MadV(p, x2, K(-0.3302995f, n));
        p = m_G.MadV(p, x2, K(0.9998660f, n));
        return m_G.MulV(p, x);
    }

    Val Atan2(const Val& y, const Val& x)
    {
        // Divides the smaller magnitude by the larger to stay within [0, 1], then undoes the
        // folding: past 45 degrees the angle is pi/2 - r, for negative x it is pi - r, for
        // negative y it is negated. For y = 1, x = -1 the ratio is 1, r is pi/4 and the result 3
        // pi/4. The order of these steps matters.
        size_t n = x.size();
        Val ax = m_G.AbsV(x), ay = m_G.AbsV(y);
        Val hi = m_G.MaxV(ax, ay), lo = m_G.MinV(ax, ay);
        Val a = m_G.MulV(lo, m_G.Scalar(Op::Rcp, hi));
        // With both arguments 0 the ratio would be 0 times the reciprocal of 0; the select puts a
        // 0 in its place.
        a = m_G.Select(m_G.Equal(hi, Zeros(n)), Zeros(n), a);
        Val r = AtanUnit(a);
        r = m_G.Select(m_G.Less(ax, ay), m_G.SubV(K(kPi / 2, n), r), r);
        r = m_G.Select(m_G.Less(x, Zeros(n)), m_G.SubV(K(kPi, n), r), r);
        return m_G.Select(m_G.Less(y, Zeros(n)), m_G.Neg(r), r);
    }

    // e^x as 2^(x * log2(e)).
    Val Exp(const Val& x) { return m_G.Scalar(Op::Exp, m_G.MulV(x, Splat(m_G.Const(1.44269504f), x.size()))); }

    Val Normalize(const Val& v)
    {
        // The Nrm node takes three components only. Other sizes, constants and profiles without it
        // scale by the reciprocal length: (3, 4) has the dot product 25, the factor 0.2 and the
        // result (0.6, 0.8).
        if (v.size() == 3 && m_Prof.HasNrm() && !m_G.AllConst(v))
        {
            Node n;
            n.op = Op::Nrm;
            n.width = 3;
            n.nargs = 1;
            n.a[0] = m_G.OperandOf(v, 3);
            return m_G.NodeVal(m_G.Add(n), 3);
        }
        Comp d = m_G.Dot(v, v);
        Comp r = m_G.Scalar1(Op::Rsq, d);
        return m_G.MulV(v, Splat(r, v.size()));
    }

    // mul(a, b) for every shape HLSL allows.
    bool Mul(const Expr& e, const Value& a, const Value& b, Value& out)
    {
        Type ta = a.type, tb = b.type;
        if (!ta.IsNumeric() || !tb.IsNumeric())
            return Fail(e.loc, "mul needs numbers");
        // The product is float if one side is; ints and bools together give int.
        Base base = std::max(ta.base, tb.base) == Base::Float ? Base::Float : Base::Int;
        auto asFloat = [&](const Value& v)
        { return v.type.base == Base::Float ? v.comps : ToBase(v.comps, v.type.base, Base::Float); };
        Val x = asFloat(a), y = asFloat(b);
        out = Value();
        if (ta.kind == Kind::Scalar || tb.kind == Kind::Scalar)
        {
            out.type = ta.kind == Kind::Scalar ? tb : ta;
            out.type.base = base;
            out.type.rowMajor = false;
            Val s = ta.kind == Kind::Scalar ? x : y;
            Val o = ta.kind == Kind::Scalar ? y : x;
            out.comps = m_G.MulV(o, Splat(s[0], o.size()));
            return true;
        }
        // A vector on the left is a matrix of one row, on the right a matrix of one column. A
        // float4 times a float4x3 is 1x4 by 4x3 and gives three components.
        int ar = ta.kind == Kind::Vector ? 1 : ta.rows, ac = ta.cols;
        int br = tb.kind == Kind::Vector ? tb.cols : tb.rows, bc = tb.kind == Kind::Vector ? 1 : tb.cols;
        if (ta.kind == Kind::Vector && tb.kind == Kind::Vector)
        {
            // Two vectors give their dot product, cut to the shorter one.
            int n = std::min(ac, br);
            out.type = Type::Scalar(base);
            out.comps = {m_G.Dot(Val(x.begin(), x.begin() + n), Val(y.begin(), y.begin() + n))};
            return true;
        }
        // Vectors meet matrices as a row (on the left) or a column (on the right); the inner
        // dimension is cut to the smaller one.
        int inner = std::min(ac, br);
        auto at = [&](const Val& v, int cols, int r, int c) { return v[size_t(r * cols + c)]; };
        int rows = ar, cols = bc;
        Val res;
        if (tb.kind == Kind::Vector && ta.kind == Kind::Matrix && rows > 1)
        {
            // A matrix whose columns are whole registers times a column: multiply-adds over
            // its columns.
            bool columnsSingle = true;
            for (int k = 0; k < inner && columnsSingle; ++k)
                for (int r = 1; r < rows; ++r)
                    if (at(x, ac, r, k).node != at(x, ac, 0, k).node || at(x, ac, r, k).neg != at(x, ac, 0, k).neg)
                        columnsSingle = false;
            if (columnsSingle)
            {
                // Computes column0 * v.x + column1 * v.y + ..., where a column-major uniform has
                // each column in one register. Dot products would need rows, whose components are
                // spread over several registers.
                Val acc;
                for (int k = 0; k < inner; ++k)
                {
                    Val col;
                    for (int r = 0; r < rows; ++r)
                        col.push_back(at(x, ac, r, k));
                    Val s = Splat(y[size_t(k)], size_t(rows));
                    acc = k == 0 ? m_G.MulV(col, s) : m_G.MadV(col, s, acc);
                }
                out.type = Type::Vector(base, rows);
                out.comps = acc;
                return true;
            }
        }
        // One row of the result per turn, by dot products or by multiply-adds depending on how the
        // components of b lie in nodes. The numbers are the same either way; only the operands are
        // cheaper to form.
        for (int r = 0; r < rows; ++r)
        {
            Val row;
            for (int k = 0; k < inner; ++k)
                row.push_back(at(x, ac, r, k));
            // Columns of b that are whole registers make dot products; otherwise multiply-adds
            // over b's rows.
            bool columnsSingle = true;
            for (int c = 0; c < cols && columnsSingle; ++c)
                for (int k = 1; k < inner; ++k)
                    if (at(y, bc, k, c).node != at(y, bc, 0, c).node || at(y, bc, k, c).neg != at(y, bc, 0, c).neg)
                        columnsSingle = false;
            bool rowsSingle = true;
            for (int k = 0; k < inner && rowsSingle; ++k)
                for (int c = 1; c < cols; ++c)
                    if (at(y, bc, k, c).node != at(y, bc, k, 0).node || at(y, bc, k, c).neg != at(y, bc, k, 0).neg)
                        rowsSingle = false;
            // The case of a row-major b: the row of the result is row[0] * brow0 + row[1] * brow1
            // + ..., and each brow is one register. If columns are single as well, dot products
            // are used.
            if (cols > 1 && rowsSingle && !columnsSingle)
            {
                Val acc;
                for (int k = 0; k < inner; ++k)
                {
                    Val brow;
                    for (int c = 0; c < cols; ++c)
                        brow.push_back(at(y, bc, k, c));
                    Val s = Splat(row[size_t(k)], size_t(cols));
                    acc = k == 0 ? m_G.MulV(s, brow) : m_G.MadV(s, brow, acc);
                }
                res.insert(res.end(), acc.begin(), acc.end());
                continue;
            }
            for (int c = 0; c < cols; ++c)
            {
                Val col;
                for (int k = 0; k < inner; ++k)
                    col.push_back(at(y, bc, k, c));
                res.push_back(m_G.Dot(row, col));
            }
        }
        if (ta.kind == Kind::Vector)
            out.type = Type::Vector(base, cols);
        else if (tb.kind == Kind::Vector)
            out.type = Type::Vector(base, rows);
        else
            out.type = Type::Matrix(base, rows, cols);
        // A product of a vector and a matrix stays a vector even if a single component is left.
        if (out.type.kind == Kind::Scalar && (ta.kind == Kind::Vector || tb.kind == Kind::Vector))
            out.type = Type::Vector(base, 1), out.type.kind = Kind::Vector, out.type.cols = 1;
        out.comps = res;
        return true;
    }

    // Builds the node for a texture read. The name of the function gives the shape of the texture
    // and, by its ending, the variant; these and the profile are checked before the node is made.
    bool Texture(const Expr& e, Value& out)
    {
        const std::string& n = e.text;
        std::vector<Value> args;
        // Looked at before the arguments are evaluated, since the gradient form takes four of them
        // instead of two.
        bool grad = n.size() > 4 && n.compare(n.size() - 4, 4, "grad") == 0;
        if (!Args(e, args, grad ? 4 : 2, grad ? 4 : 2))
            return false;
        if (args[0].type.kind != Kind::Sampler || args[0].sampler < 0)
            return Fail(e.args[0]->loc, "the first argument of '" + n + "' must be a sampler");
        SamplerKind want = n.compare(0, 5, "tex1D") == 0   ? SamplerKind::Tex1D
                           : n.compare(0, 5, "tex2D") == 0 ? SamplerKind::Tex2D
                           : n.compare(0, 5, "tex3D") == 0 ? SamplerKind::Tex3D
                                                           : SamplerKind::Cube;
        SamplerKind have = args[0].type.sampler;
        // A generic sampler suits every function, and tex1D may also read a 2D sampler. Any other
        // mismatch is an error.
        if (have != SamplerKind::Any && have != want && !(want == SamplerKind::Tex1D && have == SamplerKind::Tex2D))
            return Fail(e.loc, "'" + n + "' cannot sample a " + Name(args[0].type));
        std::string suffix = n.substr(5);
        if (n.compare(0, 7, "texCUBE") == 0)
            suffix = n.substr(7);
        // 255 marks an ending that is not in the list and is turned into an error right below.
        TexVariant variant = suffix.empty()        ? TexVariant::Plain
                             : suffix == "proj"    ? TexVariant::Project
                             : suffix == "bias"    ? TexVariant::Bias
                             : suffix == "lod"     ? TexVariant::Lod
                             : suffix == "grad"    ? TexVariant::Grad
                                                   : TexVariant(255);
        if (uint8_t(variant) == 255)
            return Fail(e.loc, "unknown function '" + n + "'");
        const Profile& p = m_Prof;
        // Vertex programs have to name the level themselves, so only the lod form is let through,
        // and only in model 3.
        if (!p.pixel && !(p.Model3() && variant == TexVariant::Lod))
            return Fail(e.loc, p.Model3() ? "vertex programs sample with tex2Dlod" : "'" + n + "' needs vs_3_0 and a lod");
        if (variant == TexVariant::Lod && !p.Model3())
            return Fail(e.loc, "'" + n + "' needs ps_3_0");
        if (variant == TexVariant::Grad && !p.HasGradients())
            return Fail(e.loc, "'" + n + "' needs ps_2_a or ps_3_0");
        int coords = want == SamplerKind::Tex1D ? 1 : want == SamplerKind::Tex2D ? 2 : 3;
        // These three carry something in the fourth component, the divisor, the bias or the level,
        // so the coordinate is a float4 whatever the texture's shape.
        bool four = variant == TexVariant::Project || variant == TexVariant::Bias || variant == TexVariant::Lod;
        Type ct = Type::Vector(Base::Float, four ? 4 : coords);
        Value c;
        if (!Convert(args[1], ct, e.args[1]->loc, c))
            return false;
        if (args[1].type.kind != Kind::Scalar && Components(args[1].type, m_P) < Components(ct, m_P))
            return Fail(e.args[1]->loc, "'" + n + "' takes a " + Name(ct) + " coordinate");
        Node t;
        t.op = Op::Tex;
        t.width = 4;
        t.variant = variant;
        // extra carries the id of the sampler uniform and offset the shape of the texture, which
        // comes from the function name and not from the sampler's declared kind.
        t.extra = uint32_t(args[0].sampler);
        t.offset = uint32_t(want);
        t.nargs = 1;
        Val coord = c.comps;
        t.a[0] = m_G.OperandOf(coord, 4);
        if (grad)
        {
            Type gt = Type::Vector(Base::Float, coords);
            Value dx, dy;
            if (!Convert(args[2], gt, e.args[2]->loc, dx) || !Convert(args[3], gt, e.args[3]->loc, dy))
                return false;
            // The two gradients have as many components as the coordinate, two for tex2Dgrad, and
            // follow it as operands 1 and 2.
            t.a[1] = m_G.OperandOf(dx.comps, 4);
            t.a[2] = m_G.OperandOf(dy.comps, 4);
            t.nargs = 3;
        }
        out = Value();
        out.type = Type::Vector(Base::Float, 4);
        out.comps = m_G.NodeVal(m_G.Add(t), 4);
        return true;
    }

    // Matches the name against the built-in functions in turn and builds each from graph
    // operations. a and t are shared by the branches, filled by Args or FloatArgs; a name that
    // reaches the end is unknown.
    bool Intrinsic(const Expr& e, Value& out)
    {
        const std::string& n = e.text;
        std::vector<Value> a;
        Type t;
        auto result = [&](const Type& type, const Val& v)
        {
            out = Value();
            out.type = type;
            out.comps = v;
            return true;
        };
        // The frame for functions of one argument that work component by component: the argument
        // as float, the result in the same shape.
        auto unaryFloat = [&](const std::function<Val(const Val&)>& f)
        {
            if (!FloatArgs(e, a, 1, t))
                return false;
            return result(t, f(a[0].comps));
        };
        if (n.compare(0, 3, "tex") == 0 && n != "texture")
            return Texture(e, out);
        if (n == "abs")
        {
            if (!Args(e, a, 1, 1) || !a[0].type.IsNumeric())
                return Fail(e.loc, "abs needs a number");
            // Keeps the base, so abs of an int is an int; a bool becomes an int.
            Type rt = a[0].type;
            if (rt.base == Base::Bool)
                rt.base = Base::Int;
            return result(rt, m_G.AbsV(a[0].comps));
        }
        if (n == "saturate")
            return unaryFloat([&](const Val& x) { return m_G.Sat(x); });
        if (n == "frac")
            return unaryFloat([&](const Val& x) { return m_G.FrcV(x); });
        if (n == "floor")
            return unaryFloat([&](const Val& x) { return m_G.Floor(x); });
        // -floor(-x): 1.2 gives -floor(-1.2) = 2.
        if (n == "ceil")
            return unaryFloat([&](const Val& x) { return m_G.Neg(m_G.Floor(m_G.Neg(x))); });
        // Halves go up: 2.5 gives 3 and -2.5 gives -2.
        if (n == "round")
            return unaryFloat([&](const Val& x)
                              { return m_G.Floor(m_G.AddV(x, Splat(m_G.Const(0.5f), x.size()))); });
        if (n == "trunc")
            return unaryFloat([&](const Val& x) { return m_G.Trunc(x); });
        if (n == "rsqrt")
            return unaryFloat([&](const Val& x) { return m_G.Scalar(Op::Rsq, x); });
        if (n == "rcp")
            return unaryFloat([&](const Val& x) { return m_G.Scalar(Op::Rcp, x); });
        if (n == "sqrt")
            return unaryFloat([&](const Val& x) { return Sqrt(x); });
        if (n == "exp2")
            return unaryFloat([&](const Val& x) { return m_G.Scalar(Op::Exp, x); });
        if (n == "log2")
            return unaryFloat([&](const Val& x) { return m_G.Scalar(Op::Log, x); });
        if (n == "exp")
            return unaryFloat([&](const Val& x) { return Exp(x); });
        if (n == "log" || n == "log10")
        {
            // The graph has a logarithm to base 2; multiplying by ln 2 or log10 2 changes the
            // base.
            float k = n == "log" ? 0.693147181f : 0.301029996f;
            return unaryFloat([&](const Val& x)
                              { return m_G.MulV(m_G.Scalar(Op::Log, x), Splat(m_G.Const(k), x.size())); });
        }
        if (n == "sin" || n == "cos" || n == "tan")
            return unaryFloat(
                [&](const Val& x)
                {
                    Val s, c;
                    // sin passes no place for the cosine, which saves the second polynomial where
                    // there is no SinCos node. cos and tan need both.
                    SinCos(x, &s, n == "sin" ? nullptr : &c);
                    if (n == "sin")
                        return s;
                    if (n == "cos")
                        return c;
                    return m_G.MulV(s, m_G.Scalar(Op::Rcp, c));
                });
        if (n == "sinh" || n == "cosh" || n == "tanh")
            return unaryFloat(
                [&](const Val& x)
                {
                    Val ep = Exp(x), en = Exp(m_G.Neg(x));
                    Val half = Splat(m_G.Const(0.5f), x.size());
                    if (n == "sinh")
                        return m_G.MulV(m_G.SubV(ep, en), half);
                    if (n == "cosh")
                        return m_G.MulV(m_G.AddV(ep, en), half);
                    return m_G.MulV(m_G.SubV(ep, en), m_G.Scalar(Op::Rcp, m_G.AddV(ep, en)));
                });
        if (n == "acos" || n == "asin")
            return unaryFloat(
                [&](const Val& x)
                {
                    Val ac = Acos(x);
                    // asin(x) = pi/2 - acos(x), so the two share one polynomial.
                    return n == "acos" ? ac : m_G.SubV(K(kPi / 2, x.size()), ac);
                });
        if (n == "atan")
            return unaryFloat(
                [&](const Val& x) { return Atan2(x, K(1.0f, x.size())); });
        if (n == "radians" || n == "degrees")
        {
            float k = n == "radians" ? kPi / 180.0f : 180.0f / kPi;
            return unaryFloat([&](const Val& x) { return m_G.MulV(x, Splat(m_G.Const(k), x.size())); });
        }
        if (n == "sign")
        {
            if (!FloatArgs(e, a, 1, t))
                return false;
            const Val& x = a[0].comps;
            Val z = Zeros(x.size());
            Type it = t;
            it.base = Base::Int;
            // Comparisons give 1 or 0, so the difference is the sign: for -3 it is 0 - 1 = -1, for
            // 0 it is 0 - 0.
            return result(it, m_G.SubV(m_G.Less(z, x), m_G.Less(x, z)));
        }
        if (n == "atan2" || n == "pow" || n == "min" || n == "max" || n == "step" || n == "fmod" || n == "ldexp")
        {
            // Handled before FloatArgs because min and max of ints stay ints.
            if (n == "min" || n == "max")
            {
                if (!Args(e, a, 2, 2))
                    return false;
                if (!Common(a[0].type, a[1].type, e.loc, t, true))
                    return false;
                Value x, y;
                if (!Convert(a[0], t, e.loc, x) || !Convert(a[1], t, e.loc, y))
                    return false;
                return result(t, n == "min" ? m_G.MinV(x.comps, y.comps) : m_G.MaxV(x.comps, y.comps));
            }
            if (!FloatArgs(e, a, 2, t))
                return false;
            const Val& x = a[0].comps;
            const Val& y = a[1].comps;
            // x and y are just the first and second argument here. HLSL passes y first to atan2,
            // and so does the helper.
            if (n == "atan2")
                return result(t, Atan2(x, y));
            // step(edge, v) is 1 where v >= edge, and the edge is the first argument.
            if (n == "step")
                return result(t, m_G.GreaterEq(y, x));
            if (n == "fmod")
                return result(t, Modulo(x, y));
            if (n == "ldexp")
                return result(t, m_G.MulV(x, m_G.Scalar(Op::Exp, y)));
            Val r;
            for (size_t i = 0; i < x.size(); ++i)
            {
                float pv;
                // Small constant exponents are multiplied out, so pow(x, 3) is x * x * x and also
                // works for a negative x: pow(-3, 2) gives 9. The choice is made per component, so
                // pow(v, float2(2, 5)) uses both ways.
                if (m_G.IsConst(y[i], &pv) && (pv == 1.0f || pv == 2.0f || pv == 3.0f || pv == 4.0f || pv == 0.5f))
                {
                    Val xi = {x[i]};
                    Val sq = m_G.MulV(xi, xi);
                    r.push_back(pv == 1.0f   ? x[i]
                                : pv == 2.0f ? sq[0]
                                : pv == 3.0f ? m_G.MulV(sq, xi)[0]
                                : pv == 4.0f ? m_G.MulV(sq, sq)[0]
                                             : Sqrt(xi)[0]);
                }
                else
                    r.push_back(m_G.PowS(x[i], y[i]));
            }
            return result(t, r);
        }
        if (n == "lerp" || n == "clamp" || n == "smoothstep")
        {
            if (!FloatArgs(e, a, 3, t))
                return false;
            const Val& x = a[0].comps;
            const Val& y = a[1].comps;
            const Val& z = a[2].comps;
            // The lower bound is applied first, so if the bounds are crossed the upper one wins.
            if (n == "clamp")
                return result(t, m_G.MinV(m_G.MaxV(x, y), z));
            if (n == "lerp")
            {
                // Lrp takes the weight first, then the value for weight 1, then the one for weight
                // 0. The other form is x + z * (y - x): lerp(2, 6, 0.25) is 2 + 0.25 * 4 = 3.
                if (m_Prof.HasLrp() && !m_G.AllConst(z))
                    return result(t, m_G.Map(Op::Lrp, {z, y, x}));
                return result(t, m_G.MadV(z, m_G.SubV(y, x), x));
            }
            // x and y are the edges and z the position. s is the position between them, held to
            // [0, 1], and the result is s * s * (3 - 2 * s): for edges 0 and 2 and position 1, s
            // is 0.5 and the result 0.25 * 2 = 0.5.
            Val s = m_G.Sat(Divide(m_G.SubV(z, x), m_G.SubV(y, x)));
            Val k = m_G.MadV(s, Splat(m_G.Const(-2.0f), s.size()), Splat(m_G.Const(3.0f), s.size()));
            return result(t, m_G.MulV(m_G.MulV(s, s), k));
        }
        if (n == "dot" || n == "distance" || n == "cross" || n == "reflect")
        {
            if (!FloatArgs(e, a, 2, t))
                return false;
            if (t.kind == Kind::Matrix)
                return Fail(e.loc, "'" + n + "' needs vectors");
            const Val& x = a[0].comps;
            const Val& y = a[1].comps;
            if (n == "dot")
                return result(Type::Scalar(Base::Float), {m_G.Dot(x, y)});
            if (n == "distance")
            {
                Val d = m_G.SubV(x, y);
                return result(Type::Scalar(Base::Float), Sqrt({m_G.Dot(d, d)}));
            }
            if (n == "reflect")
            {
                // i - 2 * dot(i, n) * n, with i in x and n in y; n is expected to have length 1.
                Comp d = m_G.Dot(x, y);
                Val d2 = m_G.AddV({d}, {d});
                return result(t, m_G.MadV(Splat(m_G.Neg(d2)[0], x.size()), y, x));
            }
            if (x.size() != 3)
                return Fail(e.loc, "cross needs float3 vectors");
            // Constant operands take the written-out form below, as do profiles without the Crs
            // node.
            if (m_Prof.HasCrs() && !(m_G.AllConst(x) && m_G.AllConst(y)))
            {
                Node c;
                c.op = Op::Crs;
                c.width = 3;
                c.nargs = 2;
                c.a[0] = m_G.OperandOf(x, 3);
                c.a[1] = m_G.OperandOf(y, 3);
                return result(t, m_G.NodeVal(m_G.Add(c), 3));
            }
            // The written-out cross product x.yzx * y.zxy - x.zxy * y.yzx.
            Val xa = {x[1], x[2], x[0]}, yb = {y[2], y[0], y[1]}, xb = {x[2], x[0], x[1]}, ya = {y[1], y[2], y[0]};
            return result(t, m_G.SubV(m_G.MulV(xa, yb), m_G.MulV(xb, ya)));
        }
        if (n == "length" || n == "normalize")
        {
            if (!FloatArgs(e, a, 1, t))
                return false;
            const Val& x = a[0].comps;
            if (n == "length")
                return result(Type::Scalar(Base::Float), Sqrt({m_G.Dot(x, x)}));
            return result(t, Normalize(x));
        }
        if (n == "refract")
        {
            if (!Args(e, a, 3, 3))
                return false;
            // The third argument is a scalar, so FloatArgs is not used; the shape comes from the
            // first argument alone.
            Type vt = a[0].type;
            vt.base = Base::Float;
            Value i, nn, eta;
            if (!Convert(a[0], vt, e.loc, i) || !Convert(a[1], vt, e.loc, nn) ||
                !Convert(a[2], Type::Scalar(Base::Float), e.loc, eta))
                return false;
            Comp d = m_G.Dot(nn.comps, i.comps);
            Val et = eta.comps;
            // k = 1 - eta^2 * (1 - d^2). Where it is negative no refracted ray exists, and the
            // select at the end puts a zero vector in place of the result computed from its root.
            Val k = m_G.SubV({One()}, m_G.MulV(m_G.MulV(et, et), m_G.SubV({One()}, m_G.MulV({d}, {d}))));
            Val f = m_G.AddV(m_G.MulV(et, {d}), Sqrt(k));
            size_t sz = i.comps.size();
            Val r = m_G.SubV(m_G.MulV(i.comps, Splat(et[0], sz)), m_G.MulV(nn.comps, Splat(f[0], sz)));
            return result(vt, m_G.Select(m_G.Less(k, {Zero()}), Zeros(sz), r));
        }
        if (n == "faceforward")
        {
            if (!FloatArgs(e, a, 3, t))
                return false;
            // faceforward(n, i, ng) gives n where dot(ng, i) is negative and -n elsewhere.
            Comp d = m_G.Dot(a[2].comps, a[1].comps);
            return result(t, m_G.Select(m_G.Less({d}, {Zero()}), a[0].comps, m_G.Neg(a[0].comps)));
        }
        if (n == "lit")
        {
            if (!Args(e, a, 3, 3))
                return false;
            Value l, h, m;
            Type ft = Type::Scalar(Base::Float);
            if (!Convert(a[0], ft, e.loc, l) || !Convert(a[1], ft, e.loc, h) || !Convert(a[2], ft, e.loc, m))
                return false;
            // The Lit node reads the diffuse term from x, the specular one from y and the power
            // from w; z is not used and gets a zero. Pixel programs build the same four values by
            // hand: 1, the diffuse part, the specular part, 1.
            if (!m_Prof.pixel)
            {
                Node n2;
                n2.op = Op::Lit;
                n2.width = 4;
                n2.nargs = 1;
                n2.a[0] = m_G.OperandOf({l.comps[0], h.comps[0], Zero(), m.comps[0]}, 4);
                return result(Type::Vector(Base::Float, 4), m_G.NodeVal(m_G.Add(n2), 4));
            }
            Val diffuse = m_G.MaxV(l.comps, {Zero()});
            Val spec = {m_G.PowS(h.comps[0], m.comps[0])};
            // Without light from the front there is no highlight either, so the specular part is 0
            // if either product is negative.
            Val off = m_G.OrV(m_G.Less(l.comps, {Zero()}), m_G.Less(h.comps, {Zero()}));
            spec = m_G.Select(off, {Zero()}, spec);
            return result(Type::Vector(Base::Float, 4), {One(), diffuse[0], spec[0], One()});
        }
        if (n == "mul")
        {
            if (!Args(e, a, 2, 2))
                return false;
            return Mul(e, a[0], a[1], out);
        }
        if (n == "transpose")
        {
            if (!Args(e, a, 1, 1) || a[0].type.kind != Kind::Matrix || a[0].type.IsArray())
                return Fail(e.loc, "transpose needs a matrix");
            const Type& mt = a[0].type;
            Val r;
            // Column c of the source becomes row c of the result. Only references are reordered,
            // so no node is made.
            for (int c = 0; c < mt.cols; ++c)
                for (int row = 0; row < mt.rows; ++row)
                    r.push_back(a[0].comps[size_t(row * mt.cols + c)]);
            return result(Type::Matrix(mt.base, mt.cols, mt.rows), r);
        }
        if (n == "determinant")
        {
            if (!Args(e, a, 1, 1) || a[0].type.kind != Kind::Matrix || a[0].type.rows != a[0].type.cols)
                return Fail(e.loc, "determinant needs a square matrix");
            // Expands along the first row with alternating signs, the minor leaving out row 0 and
            // column c. For size 2 that is m[0] * m[3] - m[1] * m[2]; a 4x4 matrix goes through
            // four 3x3 minors.
            std::function<Comp(const Val&, int)> det = [&](const Val& m, int size) -> Comp
            {
                if (size == 1)
                    return m[0];
                Val acc = {Zero()};
                for (int c = 0; c < size; ++c)
                {
                    Val minor;
                    for (int r = 1; r < size; ++r)
                        for (int k = 0; k < size; ++k)
                            if (k != c)
                                minor.push_back(m[size_t(r * size + k)]);
                    Val term = m_G.MulV({m[size_t(c)]}, {det(minor, size - 1)});
                    acc = (c & 1) ? m_G.SubV(acc, term) : m_G.AddV(acc, term);
                }
                return acc[0];
            };
            Val m = ToBase(a[0].comps, a[0].type.base, Base::Float);
            return result(Type::Scalar(Base::Float), {det(m, a[0].type.rows)});
        }
        if (n == "all" || n == "any")
        {
            if (!Args(e, a, 1, 1) || !a[0].type.IsNumeric())
                return Fail(e.loc, "'" + n + "' needs a number");
            // Components become 0 or 1 first and are then joined one after the other.
            Val b = ToBase(a[0].comps, a[0].type.base, Base::Bool);
            Val acc = {b[0]};
            for (size_t i = 1; i < b.size(); ++i)
                acc = n == "all" ? m_G.AndV(acc, {b[i]}) : m_G.OrV(acc, {b[i]});
            return result(Type::Scalar(Base::Bool), acc);
        }
        if (n == "ddx" || n == "ddy" || n == "fwidth")
        {
            if (!m_Prof.HasGradients())
                return Fail(e.loc, "'" + n + "' needs ps_2_a or ps_3_0");
            if (!FloatArgs(e, a, 1, t))
                return false;
            const Val& x = a[0].comps;
            if (n == "ddx")
                return result(t, m_G.Map(Op::Dsx, {x}));
            if (n == "ddy")
                return result(t, m_G.Map(Op::Dsy, {x}));
            // The sum of both absolute derivatives, |ddx| + |ddy|.
            return result(t, m_G.AddV(m_G.AbsV(m_G.Map(Op::Dsx, {x})), m_G.AbsV(m_G.Map(Op::Dsy, {x}))));
        }
        if (n == "D3DCOLORtoUBYTE4")
        {
            if (!Args(e, a, 1, 1))
                return false;
            Value c;
            if (!Convert(a[0], Type::Vector(Base::Float, 4), e.loc, c))
                return false;
            // Swaps the first and third component and leaves the second and fourth in place. The
            // factor lies slightly above 255, so that 1.0 comes to 255 after the floor even with a
            // small loss on the way; 0.5 gives 127.
            Val swapped = {c.comps[2], c.comps[1], c.comps[0], c.comps[3]};
            Val scaled = m_G.MulV(swapped, Splat(m_G.Const(255.001953f), 4));
            return result(Type::Vector(Base::Int, 4), m_G.Floor(scaled));
        }
        if (n == "clip")
        {
            if (!m_Prof.pixel)
                return Fail(e.loc, "clip is for pixel programs");
            if (!FloatArgs(e, a, 1, t))
                return false;
            // Lanes that do not run this statement put in 0, which does not kill, since clip acts
            // on values below 0.
            Val v = m_G.Select({Pred()}, a[0].comps, Zeros(a[0].comps.size()));
            m_Out.kills.push_back(v);
            return result(Type(), {});
        }
        if (n == "sincos" || n == "modf" || n == "frexp")
        {
            if (n == "frexp")
                return Fail(e.loc, "frexp is not supported");
            // These write to their later arguments, so the arguments are not evaluated by Args:
            // the first is a value, the others are places.
            if (e.args.size() != (n == "sincos" ? 3u : 2u))
                return Fail(e.loc, "'" + n + "' takes " + std::string(n == "sincos" ? "3" : "2") + " arguments");
            Value x;
            if (!Eval(*e.args[0], x))
                return false;
            Type ft = x.type;
            if (!ft.IsNumeric())
                return Fail(e.loc, "'" + n + "' needs a number");
            ft.base = Base::Float;
            Value fx;
            if (!Convert(x, ft, e.loc, fx))
                return false;
            if (n == "modf")
            {
                // The whole part is cut toward zero and the rest keeps the sign: -1.25 splits into
                // -1 and -0.25.
                Val ip = m_G.Trunc(fx.comps);
                LRef r;
                Value iv;
                iv.type = ft;
                iv.comps = ip;
                if (!Place(*e.args[1], r) || !Store(r, iv, e.args[1]->loc))
                    return false;
                return result(ft, m_G.SubV(fx.comps, ip));
            }
            // Both results are computed before either is stored, so sincos(x, x, y) still uses the
            // old x for the cosine.
            Val s, c;
            SinCos(fx.comps, &s, &c);
            LRef rs, rc;
            Value sv, cv;
            sv.type = cv.type = ft;
            sv.comps = s;
            cv.comps = c;
            if (!Place(*e.args[1], rs) || !Store(rs, sv, e.args[1]->loc) || !Place(*e.args[2], rc) ||
                !Store(rc, cv, e.args[2]->loc))
                return false;
            return result(Type(), {});
        }
        if (n == "noise" || n == "isnan" || n == "isinf" || n == "isfinite" || n == "asfloat" || n == "asint")
            return Fail(e.loc, "'" + n + "' is not available in these shader models");
        return Fail(e.loc, "unknown function '" + n + "'");
    }

    const Program& m_P;
    Graph& m_G;
    Diagnostics& m_D;
    Lowered& m_Out;
    const Profile& m_Prof;
    // Entry 0 holds the globals; the entry function's parameters, blocks, loops and inlined calls
    // stack their scopes above it.
    std::vector<std::map<std::string, Var>> m_Scopes;
    std::vector<Frame> m_Frames;
    // Spans calls: loops of the callers stay on the stack while a callee runs and are told apart
    // by their depth.
    std::vector<LoopState> m_Loops;
    // The functions being inlined at the moment, outermost first; used to find recursion and to
    // limit the nesting.
    std::vector<const Function*> m_Calls;
    // The branch conditions, with the flags outside the current loop and call folded in. Code that
    // guards an effect should ask Pred(), which adds the flags that are still changing.
    Comp m_Pred;
    // The lowest scope the running function can see apart from the globals. It starts at 1 so that
    // the entry function's scopes are visible.
    size_t m_ScopeBase = 1;
    uint32_t m_Unrolled = 0;
    int m_Depth = 0;
};

} // namespace

// Lowers one entry point with a fresh Lowerer. On false, diag holds the error, and graph and out
// may be partly filled.
bool Lower(const Program& program, const std::string& entry, Graph& graph, Diagnostics& diag, Lowered& out,
           Loc& entryLoc)
{
    Lowerer l(program, graph, diag, out);
    return l.Run(entry, entryLoc);
}

} // namespace Vesk::D3dx::Hlsl
