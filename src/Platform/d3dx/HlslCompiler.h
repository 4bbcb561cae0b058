// The HLSL compiler's own parts: the syntax tree the parser builds, the types, the dataflow
// graph the lowering builds (control flow is flattened and loops unrolled, so a program is one
// graph from its inputs to its outputs) and the entry points between the stages.
#pragma once

#include "Platform/d3dx/ShaderPreprocessor.h"

struct D3DXMACRO;

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vesk::D3dx::Hlsl
{

// Where something was written: an index into the preprocessed lines.
using Loc = uint32_t;

// ---------------------------------------------------------------------------------------
// Types

enum class Kind : uint8_t
{
    Void,
    Scalar,
    Vector,
    Matrix,
    Struct,
    Sampler,
};

enum class Base : uint8_t
{
    Bool,
    Int,
    Float,
};

enum class SamplerKind : uint8_t
{
    Any, // sampler
    Tex1D,
    Tex2D,
    Tex3D,
    Cube,
};

struct Type
{
    Kind kind = Kind::Void;
    Base base = Base::Float;
    uint8_t rows = 1, cols = 1; // vectors: cols components; matrices: rows x cols
    bool rowMajor = false;      // packing of matrix uniforms
    SamplerKind sampler = SamplerKind::Any;
    int structId = -1;
    uint32_t arrayLen = 0; // 0: not an array

    bool IsArray() const { return arrayLen != 0; }
    bool IsNumeric() const { return !IsArray() && (kind == Kind::Scalar || kind == Kind::Vector || kind == Kind::Matrix); }
    Type Element() const
    {
        Type t = *this;
        t.arrayLen = 0;
        return t;
    }
    static Type Scalar(Base b)
    {
        Type t;
        t.kind = Kind::Scalar;
        t.base = b;
        return t;
    }
    static Type Vector(Base b, int n)
    {
        if (n == 1)
            return Scalar(b);
        Type t;
        t.kind = Kind::Vector;
        t.base = b;
        t.cols = uint8_t(n);
        return t;
    }
    static Type Matrix(Base b, int r, int c)
    {
        Type t;
        t.kind = Kind::Matrix;
        t.base = b;
        t.rows = uint8_t(r);
        t.cols = uint8_t(c);
        return t;
    }
};

struct VarDecl;

struct StructDef
{
    std::string name;
    std::vector<VarDecl> members;
};

// ---------------------------------------------------------------------------------------
// Syntax tree

struct Expr;
struct Stmt;
using ExprP = std::unique_ptr<Expr>;
using StmtP = std::unique_ptr<Stmt>;

struct Expr
{
    enum K : uint8_t
    {
        IntLit,
        FloatLit,
        BoolLit,
        Name,
        Unary,    // text: "-", "+", "!", "~", "++", "--" (prefix)
        Postfix,  // text: "++", "--"
        Binary,   // text: the operator
        Assign,   // text: "=", "+=", ...
        Cond,     // args: condition, then, else
        Call,     // text: function name
        Construct, // type(args)
        Cast,     // (type) arg
        Member,   // args[0].text (member or swizzle)
        Index,    // args[0][args[1]]
        InitList, // { args }
        Comma,
    };
    K k = IntLit;
    Loc loc = 0;
    std::string text;
    double num = 0;
    Type type;
    std::vector<ExprP> args;
};

struct Register
{
    char set = 0; // 'c', 's', 'b', 'i' or 0 when not given
    uint32_t index = 0;
};

struct VarDecl
{
    Loc loc = 0;
    Type type;
    std::string name;
    std::string semantic;
    Register reg;
    ExprP init;
    bool isUniform = false, isStatic = false, isConst = false, isExtern = false;
    bool in = true, out = false; // parameters
};

struct Stmt
{
    enum K : uint8_t
    {
        Block,
        Decl,
        ExprS,
        If,
        For,
        While,
        Do,
        Break,
        Continue,
        Return,
        Discard,
        Empty,
    };
    K k = Empty;
    Loc loc = 0;
    std::vector<StmtP> body; // Block
    std::vector<VarDecl> decls;
    ExprP expr;              // ExprS, Return value, condition of If/For/While/Do
    StmtP init, then, els;   // For init; If branches; loop body in then
    ExprP step;              // For
    std::string attribute;   // [unroll], [loop], [branch], [flatten]
};

struct Function
{
    Loc loc = 0;
    Type ret;
    std::string name;
    std::string semantic;
    std::vector<VarDecl> params;
    StmtP body; // null for a declaration without a body
};

struct Program
{
    std::vector<StructDef> structs;
    std::vector<VarDecl> globals;
    std::vector<Function> functions;
};

// Where problems are reported: "<line>: error: <text>", with the file of include text.
class Diagnostics
{
public:
    Diagnostics(const std::vector<SourceLine>& lines, std::string& errors) : m_Lines(lines), m_Errors(errors) {}
    void Error(Loc loc, const std::string& what);
    bool Failed() const { return m_Count > 0; }
    const SourceLine* Line(Loc loc) const { return loc < m_Lines.size() ? &m_Lines[loc] : nullptr; }

private:
    const std::vector<SourceLine>& m_Lines;
    std::string& m_Errors;
    int m_Count = 0;
};

// Parses the preprocessed text; false after reporting a problem.
bool Parse(const std::vector<SourceLine>& lines, Diagnostics& diag, Program& program);

// Type names as the compiler writes them in messages ("float4", "float4x3", "S", "sampler2D").
std::string TypeName(const Type& t, const Program& p);

// ---------------------------------------------------------------------------------------
// The dataflow graph

enum class Op : uint8_t
{
    Const,      // literal values
    Input,      // an input register (width 4)
    Uniform,    // one register of a uniform (width 4): uniform id, register offset
    UniformRel, // a register of a uniform array addressed by a value: operand 0 is the index
    Construct,  // components gathered from several values (written by moves)
    Mov,
    Add,
    Mul,
    Mad,
    Dp2Add,
    Dp3,
    Dp4,
    Rcp,
    Rsq,
    Exp,
    Log,
    Pow,
    Min,
    Max,
    Slt,
    Sge,
    Frc,
    Abs,
    Sgn,
    Cmp, // a >= 0 ? b : c
    Lrp, // a * (b - c) + c
    Nrm,
    SinCos, // x = cos, y = sin
    Crs,
    Lit,
    Dst,
    Tex, // sampler id in `extra`, variant in `variant`
    Dsx,
    Dsy,
};

enum class TexVariant : uint8_t
{
    Plain,
    Project,
    Bias,
    Lod,
    Grad,
};

// Whether component k of the result reads component k of every operand (and nothing else).
bool Componentwise(Op op);

struct Operand
{
    uint32_t node = 0;
    std::array<uint8_t, 4> swz{0, 1, 2, 3};
    bool neg = false;
};

struct Node
{
    Op op = Op::Const;
    uint8_t width = 1;
    bool sat = false;
    uint8_t nargs = 0;
    TexVariant variant = TexVariant::Plain;
    std::array<Operand, 4> a{};
    std::array<float, 4> value{}; // Const
    uint32_t extra = 0;           // Input: register key; Uniform(Rel): uniform id; Tex: sampler id
    uint32_t offset = 0;          // Uniform(Rel): register offset within the uniform
};

// One component of a value: a component of a node, maybe negated.
struct Comp
{
    uint32_t node = 0;
    uint8_t c = 0;
    bool neg = false;
    bool operator==(const Comp& o) const { return node == o.node && c == o.c && neg == o.neg; }
};
using Val = std::vector<Comp>;

// What the profile offers; the lowering and the code generator both read it.
struct Profile
{
    bool pixel = false;
    uint32_t version = 0x200; // 0xMMmm; ps_2_a is 0x201
    std::string name;
    uint32_t temps = 12, consts = 256, slots = 256, texSlots = 0, samplers = 0;
    bool Vs11() const { return !pixel && version < 0x200; }
    bool Model3() const { return version >= 0x300; }
    bool HasSat() const { return pixel || version >= 0x300; }
    bool HasLrp() const { return pixel || version >= 0x200; }
    bool HasAbs() const { return pixel || version >= 0x200; }
    bool HasSinCos() const { return pixel || version >= 0x200; }
    bool HasPow() const { return pixel || version >= 0x200; }
    bool HasNrm() const { return pixel || version >= 0x200; }
    bool HasCrs() const { return pixel || version >= 0x200; }
    bool HasSgn() const { return !pixel && version >= 0x200; }
    bool HasCmp() const { return pixel; }
    bool HasSlt() const { return !pixel; }
    bool HasGradients() const { return pixel && version >= 0x201; }
    // Model 2.0 pixel programs: only a few source swizzles and placements where every value
    // keeps its components in place.
    bool LimitedSwizzles() const { return pixel && version == 0x200; }
};

bool ProfileFor(const std::string& name, Profile& p);

class Graph
{
public:
    explicit Graph(const Profile& p) : m_Profile(p) {}
    const Profile& profile() const { return m_Profile; }
    std::vector<Node> nodes;

    uint32_t Add(const Node& n); // hash-consed
    Comp Const(float v);
    Val Consts(const std::vector<float>& v);
    bool IsConst(const Comp& c, float* v = nullptr) const;
    bool AllConst(const Val& v) const;
    float ConstOf(const Comp& c) const;
    Val NodeVal(uint32_t node, int width) const;

    // Componentwise operations over values of equal length.
    Val Map(Op op, const std::vector<Val>& args, bool sat = false);
    Val Neg(const Val& a) const;
    Val AddV(const Val& a, const Val& b);
    Val SubV(const Val& a, const Val& b) { return AddV(a, Neg(b)); }
    Val MulV(const Val& a, const Val& b);
    Val MadV(const Val& a, const Val& b, const Val& c);
    Val Sat(const Val& a);
    Val MinV(const Val& a, const Val& b);
    Val MaxV(const Val& a, const Val& b);
    Val FrcV(const Val& a);
    Val AbsV(const Val& a);
    // Scalar operations (one instruction per component).
    Val Scalar(Op op, const Val& a);
    Comp Scalar1(Op op, const Comp& a);
    Comp PowS(const Comp& a, const Comp& b);
    Comp Dot(const Val& a, const Val& b);
    // Selection and comparisons; booleans are 0 and 1.
    Val Select(const Val& cond, const Val& a, const Val& b);
    Val Less(const Val& a, const Val& b);      // a < b
    Val GreaterEq(const Val& a, const Val& b); // a >= b
    Val Equal(const Val& a, const Val& b);
    Val NotV(const Val& a); // 1 - a
    Val AndV(const Val& a, const Val& b) { return MulV(a, b); }
    Val OrV(const Val& a, const Val& b) { return MaxV(a, b); }
    Val Floor(const Val& a);
    Val Trunc(const Val& a);
    // A node whose operand is exactly `v` (a value with all components in one node, or a
    // gathered copy).
    Operand OperandOf(const Val& v, int positions);
    uint32_t Gather(const Val& v);
    // Whether each component is a whole number (after floor, integer constants, ...).
    bool Integral(const Comp& c) const;
    bool NonNegative(const Comp& c) const;

private:
    Val Fold(Op op, const std::vector<Val>& args, bool sat);
    const Profile& m_Profile;
    struct KeyHash
    {
        size_t operator()(const std::string& s) const { return std::hash<std::string>()(s); }
    };
    std::unordered_map<std::string, uint32_t, KeyHash> m_Index;
};

// ---------------------------------------------------------------------------------------
// Between the lowering and the code generator

struct UniformInfo
{
    std::string name;
    Type type;
    uint32_t registers = 0; // float4 registers it takes (samplers: sampler registers)
    Register given;
    bool sampler = false;
    std::vector<float> defaults; // initialiser, when it has one
};

struct InputBinding
{
    uint8_t usage = 0, usageIndex = 0;
    uint8_t regType = 0; // Sh register type
    uint16_t index = 0;
    uint8_t mask = 0xF;
};

struct OutputBinding
{
    uint8_t usage = 0, usageIndex = 0;
    uint8_t regType = 0;
    uint16_t index = 0;
    Val value; // one component per written component, in order from .x
};

struct Lowered
{
    std::vector<UniformInfo> uniforms;     // every global uniform and sampler (used or not)
    std::vector<InputBinding> inputs;      // key = position in this list
    std::vector<OutputBinding> outputs;
    std::vector<Val> kills;                // texkill values
};

// Builds the graph of the entry function; false after reporting a problem.
bool Lower(const Program& program, const std::string& entry, Graph& graph, Diagnostics& diag, Lowered& out,
           Loc& entryLoc);

// The whole compiler: preprocessing, parsing, lowering, code and the checker's verdict.
bool Compile(const char* text, size_t length, const struct ::D3DXMACRO* defines, ::ID3DXInclude* include,
             const std::string& entry, const std::string& profile, std::vector<uint32_t>& tokens,
             std::string& errors);

// Writes the token stream with its constant table; false after reporting a problem at `at`.
bool Generate(const Graph& graph, const Lowered& lowered, const std::string& target, Diagnostics& diag, Loc at,
              std::vector<uint32_t>& tokens);

} // namespace Vesk::D3dx::Hlsl
