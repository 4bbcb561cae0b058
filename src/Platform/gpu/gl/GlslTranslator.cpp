// The program translator: one pass over the decoded instructions, each written as a small
// block of GLSL on register arrays that mirror the shader machine's lanes, so that the special
// cases of the machine (reciprocals of zero, comparisons with NaN, the 1.x modifiers and
// texture-address forms) come out the same on the driver.
#include "Platform/gpu/gl/GlslTranslator.h"

#include "Platform/gpu/ShaderMachine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace Vesk::Gpu
{
using namespace Sh;

// The table follows the numeric order of the usage byte, so an entry can't be moved. The result
// goes into the names that join the two stages (see Varying), and both stages must spell it alike.
// A usage of 14 or more gets the shared word "USAGE".
const char* GlslUsageName(uint8_t usage)
{
    static const char* const kNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                         "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                         "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    return usage < std::size(kNames) ? kNames[usage] : "USAGE";
}

namespace
{

// The machine's special cases, written once at the top of every program.
// The device's steps after a pixel program, in the pixel stage only (they read its uniforms).
const char* const kPixelFinish = R"(bool vk_AlphaPasses(float alpha)
{
    float a = floor(vk_Sat1(alpha) * 255.0 + 0.5);
    switch (pk_AlphaFunc)
    {
    case 1: return false;
    case 2: return a < pk_AlphaRef;
    case 3: return a == pk_AlphaRef;
    case 4: return a <= pk_AlphaRef;
    case 5: return a > pk_AlphaRef;
    case 6: return a != pk_AlphaRef;
    case 7: return a >= pk_AlphaRef;
    default: return true;
    }
}
float vk_FogFactor(float vertexFog, float z)
{
    vec3 f = pk_FogParams; // start, end, density
    switch (pk_FogMode)
    {
    case 1: return vk_Sat1(vertexFog);
    case 3: return vk_Sat1(exp(-f.z * z));
    case 4: return vk_Sat1(exp(-(f.z * z) * (f.z * z)));
    case 5: return f.y == f.x ? 1.0 : vk_Sat1((f.y - z) / (f.y - f.x));
    default: return 1.0;
    }
}
)";

// This goes into both stages' programs, so it may use no uniform and no pk_ name. mix with a
// boolean selector picks components and doesn't blend. Because -0.0 == 0.0, vk_Rcp gives plus
// infinity for either zero. vk_LogP takes exponent and mantissa from the bits: 10.0 is 1.25 * 2^3,
// so x is 3.0, y is 1.25 and z is log2(10). vk_Pow stands before vk_Lit because GLSL wants a
// function declared before it is called.
const char* const kHelpers =
    R"(float vk_Rcp(float x) { return x == 1.0 ? 1.0 : (x == 0.0 ? uintBitsToFloat(0x7f800000u) : 1.0 / x); }
float vk_Rsq(float x) { x = abs(x); return x == 1.0 ? 1.0 : (x == 0.0 ? uintBitsToFloat(0x7f800000u) : 1.0 / sqrt(x)); }
float vk_Log(float x) { x = abs(x); return x == 0.0 ? uintBitsToFloat(0xff800000u) : log2(x); }
float vk_Pow(float a, float b)
{
    a = abs(a);
    if (b == 0.0) return 1.0;
    if (a == 0.0) return b > 0.0 ? 0.0 : uintBitsToFloat(0x7f800000u);
    return pow(a, b);
}
vec4 vk_ExpP(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }
vec4 vk_LogP(float x)
{
    x = abs(x);
    if (x == 0.0) return vec4(uintBitsToFloat(0xff800000u));
    int bits = floatBitsToInt(x);
    float e = float(((bits >> 23) & 255) - 127);
    float m = intBitsToFloat((bits & 0x007fffff) | 0x3f800000);
    return vec4(e, m, log2(x), 1.0);
}
vec4 vk_Lit(vec4 s)
{
    vec4 r = vec4(1.0, 0.0, 0.0, 1.0);
    if (s.x > 0.0)
    {
        r.y = s.x;
        if (s.y > 0.0) r.z = vk_Pow(s.y, clamp(s.w, -128.0, 128.0));
    }
    return r;
}
vec4 vk_Sat(vec4 v) { return mix(mix(v, vec4(1.0), greaterThan(v, vec4(1.0))), vec4(0.0), lessThan(v, vec4(0.0))); }
float vk_Sat1(float v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
vec4 vk_Sgn(vec4 v) { return vec4(greaterThan(v, vec4(0.0))) - vec4(lessThan(v, vec4(0.0))); }
vec4 vk_Dz(vec4 v) { float d = v.z != 0.0 ? 1.0 / v.z : 0.0; return vec4(v.xy * d, v.zw); }
vec4 vk_Dw(vec4 v) { float d = v.w != 0.0 ? 1.0 / v.w : 0.0; return vec4(v.xy * d, v.zw); }
vec4 vk_Proj(vec4 v) { return v.w != 0.0 ? vec4(v.xyz / v.w, v.w) : v; }
// v turned over on a texture of `rows` rows stored bottom first (0: as it is). A place on the
// edge between two rows reads the lower one, as it does the right way up: 1 - v alone would
// read the upper one there.
vec2 vk_FlipV(int rows, vec2 c) { return rows != 0 ? vec2(c.x, 1.0 - c.y - 1.0 / (1024.0 * float(rows))) : c; }
)";

// Executed loop steps (each weighed by its body's length) after which every loop is left, as
// the machine stops a runaway program.
constexpr uint32_t kStepBudget = 1u << 18;

std::string Float(float f)
{
    char buf[64];
    if (std::isfinite(f))
        std::snprintf(buf, sizeof buf, "%.9e", double(f));
    else
        std::snprintf(buf, sizeof buf, "uintBitsToFloat(0x%08xu)", std::bit_cast<uint32_t>(f));
    return buf;
}

const char kComp[] = "xyzw";

// Mask bits 0 to 3 stand for x, y, z and w, so mask 11 (binary 1011) gives "xyw". Mask 0 gives an
// empty string, which would leave a bare dot in the GLSL; Store tests for it before it calls this.
std::string MaskLetters(uint8_t mask)
{
    std::string s;
    for (int k = 0; k < 4; ++k)
        if (mask & (1u << k))
            s += kComp[k];
    return s;
}

// The component-wise form, for setp. A code not listed falls to lessThanEqual, just as
// CompareOperator falls to <=, so a change to one switch belongs in the other too.
const char* CompareFunction(uint8_t cmp)
{
    switch (cmp)
    {
    case CMP_GT:
        return "greaterThan";
    case CMP_EQ:
        return "equal";
    case CMP_GE:
        return "greaterThanEqual";
    case CMP_LT:
        return "lessThan";
    case CMP_NE:
        return "notEqual";
    default:
        return "lessThanEqual";
    }
}

// The scalar form, for the conditions of ifc and breakc that Compare writes.
const char* CompareOperator(uint8_t cmp)
{
    switch (cmp)
    {
    case CMP_GT:
        return ">";
    case CMP_EQ:
        return "==";
    case CMP_GE:
        return ">=";
    case CMP_LT:
        return "<";
    case CMP_NE:
        return "!=";
    default:
        return "<=";
    }
}

// Writes one program, then is done: what it notes about registers and samplers piles up and isn't
// cleared, so a second program needs a new object. The routines come first, because writing them
// finds out which samplers, inputs and outputs are used; Interface turns those notes into
// declarations and into the code around the program, and Main puts it together. It keeps a
// reference to the decoded program, which must outlive it.
class Translator
{
public:
    // Collects what the program defines for itself before any instruction is written, as Fetch
    // puts these values into the text as literals. If a register is defined twice, the later
    // definition wins.
    explicit Translator(const ShaderProgram& p)
        : m_P(p), m_Pixel(p.pixel), m_Lim(LimitsFor(p.pixel, p.major, p.minor)),
          m_Pre(p.pixel ? "pk_" : "vk_")
    {
        // A definition at or past the model's constant limit is dropped, which agrees with the
        // reads: Fetch and vk_ReadC both give zero from that limit on.
        for (const auto& d : p.floatDefs)
            if (d.first < m_Lim.consts)
                m_FloatDefs[d.first] = d.second;
        // Integer and boolean registers are taken modulo 16, here and in IntConst and BoolConst
        // alike; the two sides must keep the same mask or a definition would be missed.
        for (const auto& d : p.intDefs)
            m_IntDefs[d.first & 15] = d.second;
        for (const auto& d : p.boolDefs)
            m_BoolDefs[d.first & 15] = d.second;
        // A declared kind that is neither cube nor volume counts as 2D, so that the maps hold just
        // the three kinds Run can name a GLSL sampler type for.
        for (const ShaderDecl& d : p.decls)
            if (d.type == REG_SAMPLER)
                m_SamplerKinds[d.index] = d.texKind == TEX_CUBE     ? TEX_CUBE
                                          : d.texKind == TEX_VOLUME ? TEX_VOLUME
                                                                    : TEX_2D;
    }

    // Writes the bodies into a string of their own and then the final text, with each name
    // declared before it is used. On a failure the result carries an error and no text.
    GlslProgram Run()
    {
        GlslProgram out;
        out.pixel = m_Pixel;
        // From model 2 on, Operation writes the sampler's name without noting its use, so this
        // scan is what gets its uniform declared. Pixel programs of models 1.x are left out
        // because their texture instructions call UseSampler as they are written.
        if (m_P.major >= 2 || !m_Pixel)
            for (const ShaderInstruction& in : m_P.code)
                if (in.op == OP_TEX || in.op == OP_TEXLDL || in.op == OP_TEXLDD)
                    UseSampler(m_P.major >= 2 ? in.src[1].index : in.dst.index, TEX_2D);
        // Must come before the bodies: GLSL doesn't allow recursion, and this way the reason names
        // the call and isn't left to the driver's compiler.
        if (!CheckCalls())
        {
            out.error = m_Error;
            return out;
        }
        // Routines: the main one, then each label's up to the next label.
        std::string bodies;
        // Emit writes through this pointer to a local string, so Emit can only be used from here
        // until Run returns.
        m_Out = &bodies;
        bodies += "void vk_Main()\n{\n";
        if (!Routine(0, m_P.mainEnd))
        {
            out.error = m_Error;
            return out;
        }
        bodies += "}\n";
        // Routines call one another in any order, while GLSL needs a declaration ahead of each
        // call; prototypes for all of them make the order of the bodies free.
        std::string protos = "void vk_Main();\n";
        for (const auto& l : m_P.labels)
        {
            // A label's entry is its routine's first instruction, past the label instruction
            // itself. With an entry on the label the search would stop at once and the body would
            // be empty. A routine runs to the next label or to the end of the code.
            uint32_t end = l.second;
            while (end < m_P.code.size() && m_P.code[end].op != OP_LABEL)
                ++end;
            protos += "void vk_L" + std::to_string(l.first) + "();\n";
            bodies += "void vk_L" + std::to_string(l.first) + "()\n{\n";
            if (!Routine(l.second, end))
            {
                out.error = m_Error;
                return out;
            }
            bodies += "}\n";
        }

        std::string& t = out.text;
        t = "#version 330 core\n";
        // With this layout the first pixel at the top left has position (0, 0), not (0.5, 0.5)
        // counted from the bottom. vk_VPos takes its value from it. GLSL wants the redeclaration
        // ahead of any use of gl_FragCoord.
        if (m_Pixel)
            t += "layout(origin_upper_left, pixel_center_integer) in vec4 gl_FragCoord;\n";
        t += m_Pixel ? "uniform vec4 pk_C[224];\nuniform ivec4 pk_I[16];\nuniform int pk_B[16];\n"
                     : "uniform vec4 vk_C[256];\nuniform ivec4 vk_I[16];\nuniform int vk_B[16];\nuniform "
                       "vec4 vk_PosFix;\nuniform vec4 vk_ClipPlane[6];\nout float gl_ClipDistance[6];\n";
        // One entry for each sampler: 0 for rows stored top first, else the number of rows, which
        // vk_FlipV needs to work out its small step.
        t += "uniform int " + m_Pre + "TexFlip[16];\n";
        if (m_Pixel)
            t += "uniform int pk_AlphaFunc;\nuniform float pk_AlphaRef;\nuniform int pk_FogMode;\n"
                 "uniform vec4 pk_FogColor;\nuniform vec3 pk_FogParams;\n";
        if (m_Pixel && m_P.major < 2)
            t += "uniform vec4 pk_BumpMat[8];\nuniform vec4 pk_BumpLum[8];\nuniform int pk_TexProj[8];\n";
        // Samplers that are declared but not read get no uniform and no entry in out.samplers, so
        // the caller sees just those the text has. The map keeps them in rising order of index.
        for (const auto& [index, kind] : m_SamplerKinds)
        {
            if (!m_UsedSamplers.count(index))
                continue;
            const char* type = kind == TEX_CUBE     ? "samplerCube"
                               : kind == TEX_VOLUME ? "sampler3D"
                                                    : "sampler2D";
            t += std::string("uniform ") + type + " " + m_Pre + "S" + std::to_string(index) + ";\n";
            out.samplers.push_back({int(index), kind});
        }
        t += kHelpers;
        // Interface has to follow the bodies, whose notes it reads, and come before Main, whose
        // prologue and epilogue it fills. It also adds the vertex inputs to the result.
        t += Interface(out);
        // The registers are globals so that the routines can share them without parameters, as the
        // machine's subroutines do. GLSL gives globals no starting value; Main clears them.
        t += "vec4 R[32];\nvec4 V[16];\nvec4 T[8];\nvec4 TC[8];\nvec4 O[12];\nvec4 OPOS;\nvec4 OC[4];\n"
             "ivec4 A0;\nbvec4 P;\nint vk_aL;\nfloat vk_Depth;\nbool vk_Killed;\nuint vk_Steps;\n"
             "float vk_PadU;\nfloat vk_PadV;\nvec4 vk_VPos;\nfloat vk_Face;\n";
        t += ConstReader();
        t += protos;
        t += bodies;
        t += Main();
        return out;
    }

private:
    // Returns false in every case, so that a caller can note the reason and give up in one
    // statement.
    bool Fail(const ShaderInstruction& in, const std::string& what)
    {
        m_Error =
            "instruction " + std::to_string(in.line) + " (opcode " + std::to_string(in.op) + "): " + what;
        return false;
    }

    // Notes that a sampler is read. The fallback counts only where no kind is known yet: a
    // declaration comes before it, and of several uses without one the first decides.
    void UseSampler(uint16_t index, uint8_t fallback)
    {
        m_UsedSamplers.insert(index);
        if (!m_SamplerKinds.count(index))
            m_SamplerKinds[index] = fallback;
    }

    // Calls form a tree in GLSL: a routine that reaches itself is refused.
    bool CheckCalls()
    {
        // For each label, the labels it calls and the instruction that does so, kept for the error
        // text. Calls from the main part are left out: nothing can call the main part, so it can't
        // be in a cycle.
        std::map<uint16_t, std::vector<std::pair<uint16_t, const ShaderInstruction*>>> calls;
        auto routineOf = [&](uint32_t pc) -> int
        {
            // Finds the label with the highest entry at or before pc. With mainEnd 10 and labels
            // entered at 12 and 20, pc 15 belongs to the first, pc 25 to the second, and pc 5 to
            // the main part, which is -1.
            int label = -1;
            uint32_t best = 0;
            for (const auto& l : m_P.labels)
                if (l.second <= pc && l.second >= best)
                {
                    best = l.second;
                    label = l.first;
                }
            return pc < m_P.mainEnd ? -1 : label;
        };
        for (const ShaderInstruction& in : m_P.code)
            if (in.op == OP_CALL || in.op == OP_CALLNZ)
            {
                // in.line is used as the instruction's place in the code, on the same count as
                // mainEnd and the label entries.
                int from = routineOf(in.line);
                if (from >= 0)
                    calls[uint16_t(from)].push_back({in.src[0].index, &in});
            }
        // A label not met yet reads as 0, as the map creates it so.
        std::map<uint16_t, int> state; // 1 visiting, 2 done
        // Walks the calls depth first. Meeting a label that is still being visited means that the
        // path has come back to itself: if label 1 calls 2 and 2 calls 1, the walk goes 1, 2,
        // finds 1 in state 1 and refuses. A label in state 2 is skipped, so two routines may share
        // a third.
        std::function<bool(uint16_t)> visit = [&](uint16_t label) -> bool
        {
            state[label] = 1;
            // The nested visit may add entries to calls while this loop runs over one of them.
            // That works because a std::map leaves its existing elements in place on insertion; a
            // container that moves them would break the loop.
            for (const auto& [to, in] : calls[label])
            {
                if (state[to] == 1)
                    return Fail(*in, "recursive call of label " + std::to_string(to));
                if (state[to] == 0 && !visit(to))
                    return false;
            }
            state[label] = 2;
            return true;
        };
        for (const auto& l : m_P.labels)
            if (state[l.first] == 0 && !visit(l.first))
                return false;
        return true;
    }

    std::string Line(const std::string& s) { return std::string(size_t(m_Indent) * 4, ' ') + s + "\n"; }
    void Emit(const std::string& s) { *m_Out += Line(s); }

    // The program's own definition becomes a literal, which the driver can fold; without one the
    // device's uniform is read.
    std::string IntConst(uint16_t n) const
    {
        auto it = m_IntDefs.find(n & 15);
        if (it == m_IntDefs.end())
            return m_Pre + "I[" + std::to_string(n & 15) + "]";
        const auto& v = it->second;
        return "ivec4(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) +
               ", " + std::to_string(v[3]) + ")";
    }

    // The uniform form is in brackets because Condition may put a "!" in front, which has to
    // negate the whole comparison and not the integer.
    std::string BoolConst(uint16_t n) const
    {
        auto it = m_BoolDefs.find(n & 15);
        if (it == m_BoolDefs.end())
            return "(" + m_Pre + "B[" + std::to_string(n & 15) + "] != 0)";
        return it->second ? "true" : "false";
    }

    std::string Vec(const std::array<float, 4>& v) const
    {
        return "vec4(" + Float(v[0]) + ", " + Float(v[1]) + ", " + Float(v[2]) + ", " + Float(v[3]) + ")";
    }

    // The float constants through an index computed at run time: out of range reads zero, the
    // program's own definitions win.
    std::string ConstReader() const
    {
        // The range test is written first because GLSL leaves a uniform array read outside its
        // bounds undefined. Definitions are tested one by one, since the uniform array isn't where
        // their values are.
        std::string s = "vec4 vk_ReadC(int i)\n{\n    if (i < 0 || i >= " + std::to_string(m_Lim.consts) +
                        ") return vec4(0.0);\n";
        for (const auto& [index, v] : m_FloatDefs)
            s += "    if (i == " + std::to_string(index) + ") return " + Vec(v) + ";\n";
        return s + "    return " + m_Pre + "C[i];\n}\n";
    }

    // Gives the index as text, with the offset already added to the fixed part: register 10 with
    // offset 2 is "12", or "(12 + A0.x)" when relative to the address register. The loop counter
    // is the other base.
    std::string RelIndex(uint16_t index, bool relative, uint8_t relType, uint8_t relComponent,
                         int offset) const
    {
        std::string base = std::to_string(int(index) + offset);
        if (!relative)
            return base;
        return "(" + base + " + " +
               (relType == REG_LOOP ? std::string("vk_aL")
                                    : "A0." + std::string(1, kComp[relComponent & 3])) +
               ")";
    }

    // Wraps an array read so that an index outside it gives zero. The index text appears three
    // times in the result, so it must have no side effects; ?: evaluates only the side it picks,
    // so the array isn't touched when the test fails.
    static std::string Bounded(const char* array, const std::string& index, int size)
    {
        return "((" + index + ") >= 0 && (" + index + ") < " + std::to_string(size) + " ? " + array + "[" +
               index + "] : vec4(0.0))";
    }

    // The raw value of a register (`offset` registers after the one named, for the matrix forms).
    std::string Fetch(const ShaderSource& s, int offset = 0)
    {
        // Besides returning text, Fetch notes which inputs, colours and coordinates are read, and
        // Interface declares them from those notes. A relative index names no single register
        // while translating, so nothing is noted for it.
        const bool rel = s.relative;
        const std::string idx = RelIndex(s.index, rel, s.relType, s.relComponent, offset);
        const int stat = int(s.index) + offset;
        switch (s.type)
        {
        case REG_TEMP:
            return rel || stat >= 32 ? Bounded("R", idx, 32) : "R[" + idx + "]";
        case REG_INPUT:
            // Below model 3 the two pixel inputs are the two colours, and just the ones that are
            // read get a varying. From model 3 on the declarations say what each input is.
            if (m_Pixel && m_P.major < 3 && !rel && stat < 2)
                m_UsedColors |= 1u << stat;
            // Lets Interface supply an input for a register that is read without having been
            // declared.
            if (!m_Pixel && !rel)
                m_ReadInputs.insert(uint16_t(stat));
            return rel || stat >= 16 ? Bounded("V", idx, 16) : "V[" + idx + "]";
        case REG_CONST:
            if (!rel)
            {
                // A constant with a fixed index is settled while translating: zero past the limit,
                // then the program's own definition as a literal, and only then the uniform.
                if (stat >= int(m_Lim.consts))
                    return "vec4(0.0)";
                auto it = m_FloatDefs.find(uint16_t(stat));
                return it != m_FloatDefs.end() ? Vec(it->second) : m_Pre + "C[" + idx + "]";
            }
            return "vk_ReadC(" + idx + ")";
        case REG_ADDR:
            // In the pixel stage this register type is the texture register, in the vertex stage
            // the address register.
            if (m_Pixel)
            {
                if (!rel && stat < 8)
                    m_UsedTexcoords.insert(stat);
                // Model 1.4 reads the interpolated coordinates, held in TC. The earlier models
                // read T, which starts with the same values but is overwritten with the texel once
                // the stage has been sampled.
                const char* arr = (m_P.major == 1 && m_P.minor == 4) ? "TC" : "T";
                return rel || stat >= 8 ? Bounded(arr, idx, 8) : std::string(arr) + "[" + idx + "]";
            }
            return "vec4(A0)";
        case REG_CONSTINT:
            return "vec4(" + IntConst(uint16_t(stat)) + ")";
        case REG_CONSTBOOL:
            return "vec4(" + BoolConst(uint16_t(stat)) + " ? 1.0 : 0.0)";
        case REG_LOOP:
            return "vec4(float(vk_aL))";
        case REG_PREDICATE:
            return "vec4(P)";
        case REG_MISCTYPE:
            return s.index == 0 ? "vk_VPos" : "vec4(vk_Face)";
        default:
            return "vec4(0.0)";
        }
    }

    // Applies the swizzle first and the modifier second, so that dz and dw divide by the z or w
    // that the swizzle put there. With swizzle wwww and the complement, R[0] becomes (1.0 -
    // (R[0]).wwww). Each modified form is in brackets or a call, so it can stand inside a larger
    // expression.
    std::string Read(const ShaderSource& s, int offset = 0)
    {
        std::string v = Fetch(s, offset);
        if (!(s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2 && s.swizzle[3] == 3))
        {
            v = "(" + v + ").";
            for (int k = 0; k < 4; ++k)
                v += kComp[s.swizzle[k] & 3];
        }
        switch (s.mod)
        {
        case SRC_NEG:
            return "(-" + v + ")";
        case SRC_BIAS:
            return "(" + v + " - 0.5)";
        case SRC_BIASNEG:
            return "(-(" + v + " - 0.5))";
        case SRC_SIGN:
            return "(2.0 * " + v + " - 1.0)";
        case SRC_SIGNNEG:
            return "(-(2.0 * " + v + " - 1.0))";
        case SRC_COMP:
            return "(1.0 - " + v + ")";
        case SRC_X2:
            return "(2.0 * " + v + ")";
        case SRC_X2NEG:
            return "(-2.0 * " + v + ")";
        case SRC_ABS:
            return "abs(" + v + ")";
        case SRC_ABSNEG:
            return "(-abs(" + v + "))";
        case SRC_DZ:
            return "vk_Dz(" + v + ")";
        case SRC_DW:
            return "vk_Dw(" + v + ")";
        default:
            return v;
        }
    }

    // A boolean operand: a boolean constant or a component of the predicate.
    std::string Condition(const ShaderSource& s)
    {
        // A condition is a single truth value, so only the first letter of the swizzle counts.
        std::string c =
            s.type == REG_CONSTBOOL ? BoolConst(s.index) : "P." + std::string(1, kComp[s.swizzle[0] & 3]);
        return s.mod == SRC_NOT ? "!" + c : c;
    }

    // Gives the test for component k of a write, picked through the predicate's swizzle: with yyyy
    // all four components depend on P.y, with xyzw each has its own test.
    std::string PredicateOf(const ShaderInstruction& in, int k) const
    {
        std::string c = "P." + std::string(1, kComp[in.pred.swizzle[k] & 3]);
        return in.pred.mod == SRC_NOT ? "!" + c : c;
    }

    // Stores r_ (scaled, saturated) into the destination, through the mask and the predicate.
    void Store(const ShaderInstruction& in)
    {
        // Relies on Operation having declared r_ in the same block.
        const ShaderDest& d = in.dst;
        // The scale comes before the clamp, and the order shows: 0.7 with a shift of 1 becomes 1.4
        // and then 1.0, while clamping first would leave 1.4. A negative shift divides, so -1
        // multiplies by 0.5.
        if (d.shift)
            Emit("r_ *= " + Float(d.shift > 0 ? float(1 << d.shift) : 1.0f / float(1 << -d.shift)) + ";");
        if (d.saturate)
            Emit("r_ = vk_Sat(r_);");
        // Writes one line for each component in the mask, as each may have its own predicate test.
        auto each = [&](const std::function<std::string(int)>& line)
        {
            for (int k = 0; k < 4; ++k)
                if (d.mask & (1u << k))
                    Emit(in.predicated ? "if (" + PredicateOf(in, k) + ") " + line(k) : line(k));
        };
        auto comp = [](int k) { return std::string(1, kComp[k]); };
        std::string reg;
        std::string idx = RelIndex(d.index, d.relative, d.relType, d.relComponent, 0);
        int size = 0;
        switch (d.type)
        {
        case REG_TEMP:
            reg = "R";
            size = 32;
            break;
        case REG_ADDR:
            if (m_Pixel)
            {
                reg = "T";
                size = 8;
                break;
            }
            // Model 1.1's mov truncates towards minus infinity; mova rounds to nearest.
            each(
                [&](int k)
                {
                    // For -1.5 mov gives floor(-1.5) = -2 and mova floor(-1.0) = -1; for 2.5 mova
                    // gives 3. The clamp is done on the float, so a huge value is brought into
                    // range before it is turned into an int, where it could overflow.
                    std::string v = "r_." + comp(k) + (in.op == OP_MOVA ? " + 0.5" : "");
                    return "A0." + comp(k) + " = int(clamp(floor(" + v + "), -1024.0, 1024.0));";
                });
            return;
        case REG_RASTOUT:
            // The position has a variable of its own, so its index is emptied and no brackets are
            // written. Fog and point size have fixed places in O, from which Interface copies them
            // out.
            if (d.index == 0)
                reg = "OPOS", idx.clear();
            else
            {
                reg = "O";
                idx = d.index == 1 ? std::to_string(kOutFog) : std::to_string(kOutPointSize);
                // Noted so that gl_PointSize is written only by a program that sets a size.
                m_WritesPointSize |= d.index == 2;
            }
            break;
        case REG_ATTROUT:
            reg = "O";
            size = 12;
            break;
        case REG_OUTPUT:
            reg = "O";
            size = 12;
            // Below model 3 these are the texture coordinates, which come after the two colours in
            // O: the first goes to O[2], the eighth to O[9]. Interface reads them back with the
            // same 2 + t.
            if (m_P.major < 3)
                idx = std::to_string(2 + d.index);
            break;
        case REG_COLOROUT:
            reg = "OC";
            size = 4;
            // One bit for each colour output written; Interface declares a fragment output for
            // each bit.
            m_ColorOuts |= 1u << (d.index & 3);
            break;
        case REG_DEPTHOUT:
            // Depth is one number, so only x counts, and with it the predicate test of component
            // 0.
            if (d.mask & 1)
                Emit(in.predicated ? "if (" + PredicateOf(in, 0) + ") vk_Depth = r_.x;" : "vk_Depth = r_.x;");
            return;
        case REG_PREDICATE:
            // Comparison results arrive in r_ as 1.0 or 0.0 and become booleans again here.
            each([&](int k) { return "P." + comp(k) + " = r_." + comp(k) + " != 0.0;"; });
            return;
        default:
            return;
        }
        std::string lv = idx.empty() ? reg : reg + "[" + idx + "]";
        // A relative write outside the array is dropped, the counterpart of the zero that Bounded
        // gives for a read. GLSL leaves such a write undefined, and it could land in another
        // register.
        if (d.relative)
        {
            Emit("if (" + idx + " >= 0 && " + idx + " < " + std::to_string(size) + ")");
            Emit("{");
            ++m_Indent;
        }
        // With a predicate each component is written alone; without one, a single assignment does.
        // An empty mask writes nothing.
        if (in.predicated)
            each([&](int k) { return lv + "." + comp(k) + " = r_." + comp(k) + ";"; });
        else if (d.mask == 0xF)
            Emit(lv + " = r_;");
        else if (d.mask)
            Emit(lv + "." + MaskLetters(d.mask) + " = r_." + MaskLetters(d.mask) + ";");
        if (d.relative)
        {
            --m_Indent;
            Emit("}");
        }
    }

    std::string SamplerName(uint32_t index) const { return m_Pre + "S" + std::to_string(index); }

    // The coordinate a sampler of its kind takes from a vec4. A 2D texture whose rows the
    // device keeps bottom first (TexFlip) is read with v turned over; gradients are not places
    // and keep their sign (`gradient`).
    std::string Coord(uint32_t sampler, const std::string& v, bool gradient = false) const
    {
        // Cube and volume textures take three coordinates and aren't turned over. A sampler of
        // unknown kind is treated as 2D, the same fallback UseSampler is given for plain reads.
        auto it = m_SamplerKinds.find(uint16_t(sampler));
        bool three = it != m_SamplerKinds.end() && it->second != TEX_2D;
        if (three || gradient)
            return "(" + v + (three ? ").xyz" : ").xy");
        // On a texture of 4 rows, v = 0.25 is the upper edge of row 1, which is stored as row 2. 1
        // - v is 0.75, the start of stored row 3; less 1/4096 it falls in row 2, as wanted.
        return "vk_FlipV(" + m_Pre + "TexFlip[" + std::to_string(sampler & 15) + "], (" + v + ").xy)";
    }

    // A read of the texture-address forms of models 1.x: level 0, no gradients.
    std::string AddressSample(uint32_t stage, const std::string& u, const std::string& v,
                              const std::string& w, uint8_t kind)
    {
        // The kind must be known before Coord is called, which picks two or three components by
        // it; w is dropped on a 2D texture.
        UseSampler(uint16_t(stage), kind);
        return "textureLod(" + SamplerName(stage) + ", " +
               Coord(stage, "vec4(" + u + ", " + v + ", " + w + ", 1.0)") + ", 0.0)";
    }

    // Gives the expression for an instruction that works on its sources s0 to s2 alone, or false,
    // which sends Operation to its own switch. Scalar instructions read w, after the swizzle: a
    // source written with .x has x in all four places, so w holds it too.
    bool Arithmetic(const ShaderInstruction& in, std::string& e)
    {
        const bool old = m_P.major < 2;
        switch (in.op)
        {
        case OP_MOV:
        case OP_MOVA:
            e = "s0";
            return true;
        case OP_ADD:
            e = "s0 + s1";
            return true;
        case OP_SUB:
            e = "s0 - s1";
            return true;
        case OP_MUL:
            e = "s0 * s1";
            return true;
        case OP_MAD:
            e = "s0 * s1 + s2";
            return true;
        case OP_RCP:
            e = "vec4(vk_Rcp(s0.w))";
            return true;
        case OP_RSQ:
            e = "vec4(vk_Rsq(s0.w))";
            return true;
        case OP_DP3:
            e = "vec4(s0.x * s1.x + s0.y * s1.y + s0.z * s1.z)";
            return true;
        case OP_DP4:
            e = "vec4(s0.x * s1.x + s0.y * s1.y + s0.z * s1.z + s0.w * s1.w)";
            return true;
        case OP_MIN:
            // Written as a choice because GLSL's min and max don't settle what a NaN gives. A
            // comparison with NaN is false, so the second source is taken: NaN and 2.0 give 2.0,
            // while 2.0 and NaN give NaN. max below follows the same rule.
            e = "mix(s1, s0, lessThan(s0, s1))";
            return true;
        case OP_MAX:
            e = "mix(s1, s0, greaterThanEqual(s0, s1))";
            return true;
        case OP_SLT:
            e = "vec4(lessThan(s0, s1))";
            return true;
        case OP_SGE:
            e = "vec4(greaterThanEqual(s0, s1))";
            return true;
        case OP_EXP:
            e = "vec4(exp2(s0.w))";
            return true;
        case OP_LOG:
            e = "vec4(vk_Log(s0.w))";
            return true;
        case OP_EXPP:
            // In models 1.x this gives four different values: for 2.5 it is (4.0, 0.5, 5.657,
            // 1.0), the power of the whole part, the fraction, the full power and one. Later
            // models put the full power in all components. logp splits in the same way.
            e = old ? "vk_ExpP(s0.w)" : "vec4(exp2(s0.w))";
            return true;
        case OP_LOGP:
            e = old ? "vk_LogP(s0.w)" : "vec4(vk_Log(s0.w))";
            return true;
        case OP_LIT:
            e = "vk_Lit(s0)";
            return true;
        case OP_DST:
            e = "vec4(1.0, s0.y * s1.y, s0.z, s1.w)";
            return true;
        case OP_LRP:
            // s0 weighs the first of the two: s0 = 0.25 with 8 and 4 gives 0.25 * 4 + 4 = 5.
            e = "s0 * (s1 - s2) + s2";
            return true;
        case OP_FRC:
            e = "s0 - floor(s0)";
            return true;
        case OP_POW:
            e = "vec4(vk_Pow(s0.w, s1.w))";
            return true;
        case OP_CRS:
            e = "vec4(s0.y * s1.z - s0.z * s1.y, s0.z * s1.x - s0.x * s1.z, s0.x * s1.y - s0.y * s1.x, 0.0)";
            return true;
        case OP_SGN:
            e = "vk_Sgn(s0)";
            return true;
        case OP_ABS:
            e = "abs(s0)";
            return true;
        case OP_NRM:
            // The length is taken from x, y and z, but w is scaled by it as well.
            e = "s0 * vk_Rsq(s0.x * s0.x + s0.y * s0.y + s0.z * s0.z)";
            return true;
        case OP_SINCOS:
            // Cosine in x and sine in y; the destination's mask decides which of them are kept.
            e = "vec4(cos(s0.w), sin(s0.w), 0.0, 0.0)";
            return true;
        case OP_CND:
            // Model 1.4 tests each component; earlier models the alpha of the first source.
            e = m_P.minor >= 4 ? "mix(s2, s1, greaterThan(s0, vec4(0.5)))" : "(s0.w > 0.5 ? s1 : s2)";
            return true;
        case OP_CMP:
            e = "mix(s2, s1, greaterThanEqual(s0, vec4(0.0)))";
            return true;
        case OP_DP2ADD:
            e = "vec4(s0.x * s1.x + s0.y * s1.y + s2.w)";
            return true;
        case OP_SETP:
            e = std::string("vec4(") + CompareFunction(in.control) + "(s0, s1))";
            return true;
        case OP_DSX:
            e = "dFdx(s0)";
            return true;
        case OP_DSY:
            // Window rows run upwards on the driver, downwards in the device's picture.
            e = "-dFdy(s0)";
            return true;
        default:
            return false;
        }
    }

    // Instructions that read and write registers; flow control is apart.
    bool Operation(const ShaderInstruction& in)
    {
        // The braces give each instruction its own scope, so the names s0, c, t_ and r_ can be
        // used again by the next.
        Emit("{");
        ++m_Indent;
        // The second source of this form is read further down, as e_. Sampler operands are passed
        // over because they hold no value to copy.
        const int reads = in.op == OP_TEXM3x3SPEC ? 1 : in.srcCount;
        for (int k = 0; k < reads; ++k)
            if (in.src[k].type != REG_SAMPLER)
                Emit("vec4 s" + std::to_string(k) + " = " + Read(in.src[k]) + ";");
        std::string e;
        bool store = in.hasDest;
        // The destination's number is also the texture stage in models 1.x. The mask keeps it
        // within the eight entries of TC and of the bump uniforms.
        const uint32_t m = in.dst.index & 7;
        const std::string tc = "TC[" + std::to_string(m) + "]";
        auto dot3 = [](const std::string& a, const std::string& b)
        { return a + ".x * " + b + ".x + " + a + ".y * " + b + ".y + " + a + ".z * " + b + ".z"; };
        auto usesTc = [&](uint32_t n) { m_UsedTexcoords.insert(int(n & 7)); };
        if (!Arithmetic(in, e))
        {
            switch (in.op)
            {
            case OP_M4x4:
            case OP_M4x3:
            case OP_M3x4:
            case OP_M3x3:
            case OP_M3x2:
            {
                // A matrix lies in consecutive registers: with src[1] at c4, m3x2 takes its rows
                // from c4 and c5. Each row gives one component by a dot product, of four terms for
                // the 4x forms and three for the others; components without a row are 0.0.
                int rows = in.op == OP_M4x4 || in.op == OP_M3x4 ? 4 : in.op == OP_M3x2 ? 2 : 3;
                bool four = in.op == OP_M4x4 || in.op == OP_M4x3;
                std::string parts[4] = {"0.0", "0.0", "0.0", "0.0"};
                for (int k = 0; k < rows; ++k)
                {
                    std::string row = "m" + std::to_string(k);
                    Emit("vec4 " + row + " = " + Read(in.src[1], k) + ";");
                    parts[k] = dot3("s0", row) + (four ? " + s0.w * " + row + ".w" : "");
                }
                e = "vec4(" + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + parts[3] + ")";
                break;
            }
            case OP_TEXKILL:
            {
                // The tested register is in the destination field, and the read goes through
                // Fetch, as there is no swizzle or modifier. Below model 2 x, y and z are tested;
                // later the mask says which. This only raises a flag, and the pixel is discarded
                // in the epilogue after the program has run.
                uint8_t mask = m_P.major < 2 ? 7 : in.dst.mask;
                ShaderSource reg;
                reg.type = in.dst.type;
                reg.index = in.dst.index;
                std::string v = Fetch(reg);
                for (int k = 0; k < 4; ++k)
                    if (mask & (1u << k))
                        Emit("if ((" + v + ")." + kComp[k] + " < 0.0) vk_Killed = true;");
                store = false;
                break;
            }
            case OP_TEX:
                if (m_P.major >= 2)
                {
                    // From model 2 on the sampler is an operand of its own. The projected form
                    // divides by w before the read; the biased form hands w to the driver as the
                    // level bias.
                    uint32_t s = in.src[1].index;
                    std::string c = in.control == TEXLD_PROJECT ? "vk_Proj(s0)" : "s0";
                    e = "texture(" + SamplerName(s) + ", " + Coord(s, c) +
                        (in.control == TEXLD_BIAS ? ", s0.w)" : ")");
                }
                else if (m_P.minor >= 4)
                {
                    // Model 1.4 takes the coordinates from its source and the sampler from the
                    // destination's number.
                    UseSampler(uint16_t(in.dst.index), TEX_2D);
                    e = "texture(" + SamplerName(in.dst.index) + ", " + Coord(in.dst.index, "s0") + ")";
                }
                else
                {
                    // Before model 1.4 the instruction has no source: the stage's own coordinates
                    // are read from TC, and the texel goes to the texture register of the same
                    // number.
                    UseSampler(uint16_t(m), TEX_2D);
                    usesTc(m);
                    // The stage's coordinates, divided by their w where the stage projects them.
                    Emit("vec4 c = " + tc + ";");
                    // Whether a stage projects is a state of the device, not part of the program,
                    // so it is a uniform tested at run time. With w at zero the coordinates stay
                    // undivided.
                    Emit("if (pk_TexProj[" + std::to_string(m) + "] != 0 && c.w != 0.0) c.xyz /= c.w;");
                    e = "texture(" + SamplerName(m) + ", " + Coord(m, "c") + ")";
                }
                break;
            case OP_TEXLDL:
                e = "textureLod(" + SamplerName(in.src[1].index) + ", " + Coord(in.src[1].index, "s0") +
                    ", s0.w)";
                break;
            case OP_TEXLDD:
            {
                uint32_t s = in.src[1].index;
                e = "textureGrad(" + SamplerName(s) + ", " + Coord(s, "s0") + ", " + Coord(s, "s2", true) +
                    ", " + Coord(s, "s3", true) + ")";
                break;
            }
            case OP_TEXCOORD:
                // Model 1.4 passes its source on unchanged; the earlier models clamp the stage's
                // coordinates to 0..1 and set w to 1.0.
                if (m_P.minor >= 4)
                    e = "s0";
                else
                {
                    usesTc(m);
                    e = "vec4(vk_Sat(" + tc + ").xyz, 1.0)";
                }
                break;
            case OP_BEM:
            {
                // The bump matrix is packed as x, y for the first offset and z, w for the second:
                // u gains x * du + z * dv, v gains y * du + w * dv. With (0.5, 0, 0, 0.5) an
                // offset of (0.2, 0.4) adds (0.1, 0.2). OP_TEXBEM uses the same packing.
                std::string bm = "pk_BumpMat[" + std::to_string(m) + "]";
                e = "vec4(s0.x + " + bm + ".x * s1.x + " + bm + ".z * s1.y, s0.y + " + bm + ".y * s1.x + " +
                    bm + ".w * s1.y, s0.zw)";
                break;
            }
            case OP_TEXDEPTH:
            {
                std::string r = "R[" + std::to_string(in.dst.index) + "]";
                // Depth is x divided by y, clamped to 0..1; a zero y gives the far value 1.0 in
                // place of a division by zero.
                Emit("vk_Depth = " + r + ".y == 0.0 ? 1.0 : vk_Sat1(" + r + ".x / " + r + ".y);");
                store = false;
                break;
            }
            case OP_TEXBEM:
            case OP_TEXBEML:
            {
                // s0 is the bump texel that an earlier stage read; it shifts this stage's own
                // coordinates before the sample.
                usesTc(m);
                std::string bm = "pk_BumpMat[" + std::to_string(m) + "]";
                e = AddressSample(m, tc + ".x + " + bm + ".x * s0.x + " + bm + ".z * s0.y",
                                  tc + ".y + " + bm + ".y * s0.x + " + bm + ".w * s0.y", "0.0", TEX_2D);
                if (in.op == OP_TEXBEML)
                {
                    // The luminance form also scales the colour by the texel's z, with a scale and
                    // an offset: z = 0.5 with (2.0, 0.25) gives 1.25, clamped to 1.0. Alpha isn't
                    // scaled.
                    std::string bl = "pk_BumpLum[" + std::to_string(m) + "]";
                    Emit("vec4 t_ = " + e + ";");
                    e = "vec4(t_.xyz * vk_Sat1(s0.z * " + bl + ".x + " + bl + ".y), t_.w)";
                }
                break;
            }
            case OP_TEXREG2AR:
                e = AddressSample(m, "s0.w", "s0.x", "0.0", TEX_2D);
                break;
            case OP_TEXREG2GB:
                e = AddressSample(m, "s0.y", "s0.z", "0.0", TEX_2D);
                break;
            case OP_TEXREG2RGB:
                e = AddressSample(m, "s0.x", "s0.y", "s0.z", TEX_VOLUME);
                break;
            case OP_TEXM3x2PAD:
                usesTc(m);
                // A pad instruction has no result of its own. Its product waits in a global until
                // the instruction that ends the group reads it, since locals end with the block.
                Emit("vk_PadU = " + dot3(tc, "s0") + ";");
                store = false;
                break;
            case OP_TEXM3x3PAD:
                // The first pad gives u, the second v.
                usesTc(m);
                Emit(std::string(m_PadStep == 0 ? "vk_PadU" : "vk_PadV") + " = " + dot3(tc, "s0") + ";");
                // The step is counted while translating, not at run time, so the pads are told
                // apart by their order in the code.
                m_PadStep ^= 1;
                store = false;
                break;
            case OP_TEXM3x2TEX:
                usesTc(m);
                e = AddressSample(m, "vk_PadU", dot3(tc, "s0"), "0.0", TEX_2D);
                break;
            case OP_TEXM3x2DEPTH:
                usesTc(m);
                Emit("float w_ = " + dot3(tc, "s0") + ";");
                // The pad's product is divided by this one to give the depth, with the same 1.0
                // for a zero divisor as OP_TEXDEPTH.
                Emit("vk_Depth = w_ == 0.0 ? 1.0 : vk_Sat1(vk_PadU / w_);");
                store = false;
                break;
            case OP_TEXM3x3TEX:
            case OP_TEXM3x3:
            case OP_TEXM3x3SPEC:
            case OP_TEXM3x3VSPEC:
            {
                // Ends the group, so that the next one starts with u again.
                m_PadStep = 0;
                usesTc(m);
                Emit("vec4 n_ = vec4(vk_PadU, vk_PadV, " + dot3(tc, "s0") + ", 1.0);");
                if (in.op == OP_TEXM3x3)
                    e = "n_";
                else if (in.op == OP_TEXM3x3TEX)
                    e = AddressSample(m, "n_.x", "n_.y", "n_.z", TEX_CUBE);
                else
                {
                    if (in.op == OP_TEXM3x3SPEC)
                        Emit("vec4 e_ = " + Read(in.src[1]) + ";");
                    else
                    {
                        // The eye vector comes from the w of three stages' coordinates: the two
                        // before this one and this one. Adding 6 or 7 modulo 8 steps back by 2 or
                        // 1: for stage 3 they are stages 1 and 2.
                        usesTc(m + 6);
                        usesTc(m + 7);
                        Emit("vec4 e_ = vec4(TC[" + std::to_string((m + 6) & 7) + "].w, TC[" +
                             std::to_string((m + 7) & 7) + "].w, " + tc + ".w, 0.0);");
                    }
                    // Reflects e_ about n_ as 2 (n.e) / (n.n) * n - e, where dividing by n.n makes
                    // up for a normal that isn't of unit length. With n = (0, 0, 2) and e = (0, 1,
                    // 1), f_ is 2 * 2 / 4 = 1 and the result (0, -1, 1). A zero normal gives f_ =
                    // 0 and so -e.
                    Emit("float nn_ = " + dot3("n_", "n_") + ";");
                    Emit("float f_ = nn_ != 0.0 ? 2.0 * (" + dot3("n_", "e_") + ") / nn_ : 0.0;");
                    e = AddressSample(m, "n_.x * f_ - e_.x", "n_.y * f_ - e_.y", "n_.z * f_ - e_.z",
                                      TEX_CUBE);
                }
                break;
            }
            case OP_TEXDP3TEX:
                usesTc(m);
                e = AddressSample(m, dot3(tc, "s0"), "0.0", "0.0", TEX_2D);
                break;
            case OP_TEXDP3:
                usesTc(m);
                e = "vec4(" + dot3(tc, "s0") + ")";
                break;
            default:
                return Fail(in, "no translation for this instruction");
            }
        }
        // The cases that write a global themselves, such as the pads, the kill and the depth
        // forms, clear store and end here.
        if (store && !e.empty())
        {
            Emit("vec4 r_ = " + e + ";");
            Store(in);
        }
        --m_Indent;
        Emit("}");
        return true;
    }

    // Both sides are brought down to x after their swizzle and modifier, so the result is a scalar
    // test that fits an if.
    std::string Compare(const ShaderInstruction& in)
    {
        // Appended piece by piece: the optimiser of the compiler the build uses warns of overlapping
        // copies in a chain that starts with a literal.
        std::string text = "(";
        text += Read(in.src[0]);
        text += ").x ";
        text += CompareOperator(in.control);
        text += " (";
        text += Read(in.src[1]);
        text += ").x";
        return text;
    }

    // Writes the instructions from begin up to, but not including, end. Flow control becomes
    // GLSL's own if, for and call, and the rest goes to Operation. Stops with false at the first
    // instruction that can't be translated, leaving the reason in m_Error.
    bool Routine(uint32_t begin, uint32_t end)
    {
        m_Indent = 1;
        m_PadStep = 0;
        // The places of the loops still open, innermost last. The end of a loop needs the place of
        // its start, since the loop's variables are named after it; that naming also keeps nested
        // loops apart.
        std::vector<uint32_t> loopIds;
        for (uint32_t pc = begin; pc < end && pc < m_P.code.size(); ++pc)
        {
            const ShaderInstruction& in = m_P.code[pc];
            const std::string id = std::to_string(pc);
            switch (in.op)
            {
            case OP_NOP:
            case OP_PHASE:
            case OP_LABEL:
                break;
            case OP_IF:
                Emit("if (" + Condition(in.src[0]) + ")");
                Emit("{");
                ++m_Indent;
                break;
            case OP_IFC:
                Emit("if (" + Compare(in) + ")");
                Emit("{");
                ++m_Indent;
                break;
            case OP_ELSE:
                --m_Indent;
                Emit("}");
                Emit("else");
                Emit("{");
                ++m_Indent;
                break;
            case OP_ENDIF:
                --m_Indent;
                Emit("}");
                break;
            case OP_LOOP:
            case OP_REP:
            {
                // A loop names the counter register first and its integer constant second; a rep
                // has the constant alone.
                const bool loop = in.op == OP_LOOP;
                // The weight of one trip is the distance to the jump target: a loop at 10 that
                // jumps to 18 adds 8 a trip. A target that isn't ahead counts as 1, so each trip
                // still adds something.
                uint32_t bodyLength = in.jump > pc ? in.jump - pc : 1;
                // An extra block around the for holds the loop's variables, so that the saved
                // counter can still be reached after the for has ended.
                Emit("{");
                ++m_Indent;
                Emit("ivec4 li" + id + " = " + IntConst(in.src[loop ? 1 : 0].index) + ";");
                // One loop makes at most 255 trips, so it takes nesting, or loops in called
                // routines, to use up the step budget.
                Emit("int n" + id + " = clamp(li" + id + ".x, 0, 255);");
                // The counter starts within 0..255 and steps by -128..127.
                if (loop)
                {
                    // Inner loops use the same vk_aL; the outer loop's value is kept here and put
                    // back at the end.
                    Emit("int saved" + id + " = vk_aL;");
                    Emit("int first" + id + " = clamp(li" + id + ".y, 0, 255);");
                    Emit("int step" + id + " = clamp(li" + id + ".z, -128, 127);");
                }
                Emit("for (int i" + id + " = 0; i" + id + " < n" + id + "; ++i" + id + ")");
                Emit("{");
                ++m_Indent;
                // The count is shared by the whole run and only cleared in main. Once it is over
                // the budget, each later loop breaks on its first trip, which is how nested loops
                // are all left.
                Emit("vk_Steps += " + std::to_string(bodyLength) + "u;");
                Emit("if (vk_Steps > " + std::to_string(kStepBudget) + "u) break;");
                // Worked out afresh from the trip number: a start of 4 and a step of 2 give 10 on
                // the fourth trip.
                if (loop)
                    Emit("vk_aL = first" + id + " + i" + id + " * step" + id + ";");
                loopIds.push_back(pc);
                break;
            }
            case OP_ENDLOOP:
            case OP_ENDREP:
            {
                // Closes the for, puts the counter back, then closes the outer block. The
                // restoring line stands after the for, so a break reaches it too.
                --m_Indent;
                Emit("}");
                if (in.op == OP_ENDLOOP && !loopIds.empty())
                    Emit("vk_aL = saved" + std::to_string(loopIds.back()) + ";");
                if (!loopIds.empty())
                    loopIds.pop_back();
                --m_Indent;
                Emit("}");
                break;
            }
            case OP_BREAK:
                Emit("break;");
                break;
            case OP_BREAKC:
                Emit("if (" + Compare(in) + ") break;");
                break;
            case OP_BREAKP:
                Emit("if (" + Condition(in.src[0]) + ") break;");
                break;
            case OP_CALL:
                Emit("vk_L" + std::to_string(in.src[0].index) + "();");
                break;
            case OP_CALLNZ:
                // The label is the first operand and the condition the second.
                Emit("if (" + Condition(in.src[1]) + ") vk_L" + std::to_string(in.src[0].index) + "();");
                break;
            case OP_RET:
                // Leaves only the vk_ function it stands in. After a return from vk_Main, main
                // still runs the epilogue, so the outputs are written.
                Emit("return;");
                break;
            default:
                if (!Operation(in))
                    return false;
                break;
            }
        }
        return true;
    }

    // Names a value passed between the stages by its meaning and not its register, for example
    // vk_V_TEXCOORD_3. The driver joins the stages by name, so a vertex and a pixel program meet
    // without knowing each other's registers.
    static std::string Varying(uint8_t usage, uint8_t index)
    {
        return std::string("vk_V_") + GlslUsageName(usage) + "_" + std::to_string(index);
    }

    // Inputs and outputs of the stage (known once the routines are written).
    std::string Interface(GlslProgram& out)
    {
        // Collects the declarations in s and, on the way, the copying code: the prologue loads
        // registers from the inputs, the epilogue hands registers on to the outputs.
        std::string s;
        m_Prologue.clear();
        m_Epilogue.clear();
        auto pro = [&](const std::string& l) { m_Prologue += "    " + l + "\n"; };
        auto epi = [&](const std::string& l) { m_Epilogue += "    " + l + "\n"; };
        if (!m_Pixel)
        {
            // Each register gets one input at most, as two at the same location would clash; the
            // first declaration is kept.
            std::set<uint16_t> declared;
            for (const ShaderDecl& d : m_P.decls)
                if (d.type == REG_INPUT && d.index < 16 && declared.insert(d.index).second)
                    out.inputs.push_back({d.usage, d.usageIndex, true, int(d.index)});
            // Registers that are read but not declared get an input marked false, with no usage of
            // their own, so the caller can tell them from declared ones.
            for (uint16_t r : m_ReadInputs)
                if (r < 16 && declared.insert(r).second)
                    out.inputs.push_back({0, 0, false, int(r)});
            std::sort(out.inputs.begin(), out.inputs.end(),
                      [](const GlslVertexInput& a, const GlslVertexInput& b)
                      { return a.location < b.location; });
            for (const GlslVertexInput& i : out.inputs)
            {
                // The attribute's location is the register's number, so the caller can set up its
                // vertex layout from out.inputs.
                std::string n = std::to_string(i.location);
                s += "layout(location = " + n + ") in vec4 vk_In" + n + ";\n";
                pro("V[" + n + "] = vk_In" + n + ";");
            }
            std::string pos = "OPOS";
            if (m_P.major < 3)
            {
                // Main clears O to zero first, so this has to be in the prologue. A program that
                // writes no fog then passes on 1.0, which leaves the colour unfogged in the vertex
                // fog mode.
                pro("O[" + std::to_string(kOutFog) + "] = vec4(1.0);");
                const std::pair<uint8_t, uint8_t> fixed[] = {{D3DDECLUSAGE_COLOR, 0},
                                                             {D3DDECLUSAGE_COLOR, 1}};
                // Below model 3 both colours, all eight coordinates and the fog are passed on
                // whether written or not, so a pixel program of those models finds a partner for
                // each one it reads. Unwritten ones are zero, apart from fog.
                for (int r = 0; r < 2; ++r)
                {
                    s += "out vec4 " + Varying(fixed[r].first, fixed[r].second) + ";\n";
                    epi(Varying(fixed[r].first, fixed[r].second) + " = O[" + std::to_string(r) + "];");
                }
                for (int t = 0; t < 8; ++t)
                {
                    s += "out vec4 " + Varying(D3DDECLUSAGE_TEXCOORD, uint8_t(t)) + ";\n";
                    epi(Varying(D3DDECLUSAGE_TEXCOORD, uint8_t(t)) + " = O[" + std::to_string(2 + t) + "];");
                }
                s += "out vec4 " + Varying(D3DDECLUSAGE_FOG, 0) + ";\n";
                epi(Varying(D3DDECLUSAGE_FOG, 0) + " = O[" + std::to_string(kOutFog) + "];");
                if (m_WritesPointSize)
                    epi("gl_PointSize = O[" + std::to_string(kOutPointSize) + "].x;");
            }
            else
            {
                // From model 3 on the declarations say which output is the position. If there is
                // none, a fixed point stands in.
                int reg = PositionOutput(m_P);
                pos = reg >= 0 ? "O[" + std::to_string(reg) + "]" : "vec4(0.0, 0.0, 0.0, 1.0)";
                std::set<std::pair<uint8_t, uint8_t>> seen;
                for (const ShaderDecl& d : m_P.decls)
                {
                    // The position goes out through gl_Position and the point size through
                    // gl_PointSize, so neither gets a varying.
                    if (d.type != REG_OUTPUT || d.index >= 12 || int(d.index) == reg)
                        continue;
                    if (d.usage == D3DDECLUSAGE_PSIZE && d.usageIndex == 0)
                    {
                        epi("gl_PointSize = O[" + std::to_string(d.index) + "].x;");
                        continue;
                    }
                    // A second output with the same usage and index is skipped, as GLSL can't
                    // declare one name twice.
                    if (!seen.insert({d.usage, d.usageIndex}).second)
                        continue;
                    s += "out vec4 " + Varying(d.usage, d.usageIndex) + ";\n";
                    epi(Varying(d.usage, d.usageIndex) + " = O[" + std::to_string(d.index) + "];");
                }
            }
            // The device's clip space to the driver's: the half-pixel offset, depth 0..1 to -1..1.
            epi("vec4 p = " + pos + ";");
            // The offset is multiplied by w so that it is the same on the screen at any depth once
            // the driver has divided by w. Depth goes from 0..w to -w..w: z = 0.25 with w = 1
            // becomes -0.5.
            epi("gl_Position = vec4(p.x + vk_PosFix.x * p.w, p.y + vk_PosFix.y * p.w, p.z * 2.0 - p.w, "
                "p.w);");
            // User clip planes of a vertex program are in its clip space (the device enables
            // those that are on).
            epi("for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(vk_ClipPlane[i], p);");
            return s;
        }

        pro("vk_VPos = vec4(gl_FragCoord.xy, 0.0, 0.0);");
        pro("vk_Face = gl_FrontFacing ? 1.0 : -1.0;");
        // Starting from the pixel's own depth means that a program that writes none, or only on
        // some paths, still has the right value for fog and for gl_FragDepth.
        pro("vk_Depth = gl_FragCoord.z;");
        if (m_P.major < 3)
        {
            for (int c = 0; c < 2; ++c)
                if (m_UsedColors & (1u << c))
                {
                    std::string v = Varying(D3DDECLUSAGE_COLOR, uint8_t(c));
                    s += "in vec4 " + v + ";\n";
                    // Colours are clamped on the way in below model 3; the inputs of model 3
                    // aren't.
                    pro("V[" + std::to_string(c) + "] = vk_Sat(" + v + ");");
                }
            for (int t : m_UsedTexcoords)
            {
                std::string v = Varying(D3DDECLUSAGE_TEXCOORD, uint8_t(t));
                s += "in vec4 " + v + ";\n";
                // TC keeps the interpolated coordinates for the texture instructions, while T may
                // be overwritten with texels, so both get a copy.
                pro("TC[" + std::to_string(t) + "] = " + v + ";");
                pro("T[" + std::to_string(t) + "] = " + v + ";");
            }
        }
        else
        {
            std::set<std::pair<uint8_t, uint8_t>> seen;
            for (const ShaderDecl& d : m_P.decls)
            {
                if (d.type != REG_INPUT || d.index >= 16)
                    continue;
                std::string v = Varying(d.usage, d.usageIndex);
                // Two registers may share a usage and index: the varying is declared once, but
                // each register is filled from it.
                if (seen.insert({d.usage, d.usageIndex}).second)
                    s += "in vec4 " + v + ";\n";
                bool fog = d.usage == D3DDECLUSAGE_FOG && d.usageIndex == 0;
                pro("V[" + std::to_string(d.index) + "] = " + (fog ? "vec4(" + v + ".x, 0.0, 0.0, 0.0)" : v) +
                    ";");
            }
        }
        // Output 0 is there in any case, since the alpha test and the fog below work on it. Models
        // 1.x have no colour register, and their result is R[0].
        uint32_t outs = m_P.major < 2 ? 1u : (m_ColorOuts | 1u);
        epi("if (vk_Killed) discard;");
        for (int k = 0; k < 4; ++k)
            if (outs & (1u << k))
            {
                std::string n = std::to_string(k);
                s += "layout(location = " + n + ") out vec4 pk_Out" + n + ";\n";
                epi("pk_Out" + n + " = " + (m_P.major < 2 ? std::string("R[0]") : "OC[" + n + "]") + ";");
            }
        // Written only where the program sets depth, as a shader that writes gl_FragDepth
        // generally costs the driver its early depth test.
        if (m_P.writesDepth)
            epi("gl_FragDepth = vk_Depth;");
        // What the device does with the colour after the program: the alpha test (pk_AlphaFunc
        // is the comparison, 0 for none) and, below model 3.0, fog (pk_FogMode: 0 none, 1 the
        // vertex fog, 2 + the table mode for fog by depth).
        epi("if (pk_AlphaFunc != 0 && !vk_AlphaPasses(pk_Out0.a)) discard;");
        if (m_P.major < 3)
        {
            const std::string fog = Varying(D3DDECLUSAGE_FOG, 0);
            s += "in vec4 " + fog + ";\n";
            // Follows the alpha test and changes neither alpha nor the other outputs. A factor of
            // 1 keeps the program's colour, 0 gives the fog colour. The depth used is vk_Depth, so
            // one written by the program counts here.
            epi("if (pk_FogMode != 0) pk_Out0.rgb = mix(pk_FogColor.rgb, pk_Out0.rgb, vk_FogFactor(" + fog +
                ".x, vk_Sat1(vk_Depth)));");
        }
        s += kPixelFinish;
        return s;
    }

    std::string Main() const
    {
        // The order is fixed: clear the registers, load the inputs, run the program, write the
        // outputs. The clearing also makes a register read before it is written give zero.
        std::string s = "void main()\n{\n";
        s += "    for (int i = 0; i < 32; ++i) R[i] = vec4(0.0);\n"
             "    for (int i = 0; i < 16; ++i) V[i] = vec4(0.0);\n"
             "    for (int i = 0; i < 8; ++i) { T[i] = vec4(0.0); TC[i] = vec4(0.0); }\n"
             "    for (int i = 0; i < 12; ++i) O[i] = vec4(0.0);\n"
             "    for (int i = 0; i < 4; ++i) OC[i] = vec4(0.0);\n"
             "    OPOS = vec4(0.0);\n    A0 = ivec4(0);\n    P = bvec4(false);\n    vk_aL = 0;\n"
             "    vk_Depth = 0.0;\n    vk_Killed = false;\n    vk_Steps = 0u;\n    vk_PadU = 0.0;\n    "
             "vk_PadV = 0.0;\n"
             "    vk_VPos = vec4(0.0);\n    vk_Face = 1.0;\n";
        s += m_Prologue;
        s += "    vk_Main();\n";
        s += m_Epilogue;
        return s + "}\n";
    }

    const ShaderProgram& m_P;
    bool m_Pixel;
    ShaderLimits m_Lim;
    std::string m_Pre;
    // Values the program defines itself; they take the place of the device's uniforms.
    std::map<uint16_t, std::array<float, 4>> m_FloatDefs;
    std::map<uint16_t, std::array<int32_t, 4>> m_IntDefs;
    std::map<uint16_t, bool> m_BoolDefs;
    std::map<uint16_t, uint8_t> m_SamplerKinds;
    // Filled while the bodies are written and read afterwards by Run and Interface.
    std::set<uint16_t> m_UsedSamplers;
    std::set<int> m_UsedTexcoords;
    std::set<uint16_t> m_ReadInputs;
    uint32_t m_UsedColors = 0;
    uint32_t m_ColorOuts = 0;
    bool m_WritesPointSize = false;
    // 0 while the next pad of a three-row group gives u, 1 while it gives v.
    int m_PadStep = 0;
    int m_Indent = 1;
    std::string* m_Out = nullptr;
    std::string m_Prologue, m_Epilogue;
    std::string m_Error;
};

} // namespace

GlslProgram TranslateToGlsl(const ShaderProgram& program)
{
    return Translator(program).Run();
}

// Returns the translation of a token stream, from the cache if the same stream was seen before. A
// failure is kept as well, as a result with its error set, so a bad program isn't decoded again
// while its entry lasts. The caller shares ownership, so a result outlives its removal from the
// cache.
std::shared_ptr<const GlslProgram> GlslCache::Get(const uint32_t* tokens, size_t count)
{
    // The key is the whole stream, byte for byte, so two different programs can't be taken for
    // each other as with a hash alone.
    std::string key(reinterpret_cast<const char*>(tokens), count * sizeof(uint32_t));
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Entries.find(key);
        if (it != m_Entries.end())
            return it->second;
    }
    // The lock isn't held while translating, so other threads can still use the cache. Two threads
    // may then translate the same program at once, and both are counted.
    auto result = std::make_shared<GlslProgram>();
    std::string error;
    std::shared_ptr<const ShaderProgram> program = DecodeShader(tokens, count, &error);
    if (program)
        *result = TranslateToGlsl(*program);
    else
        result->error = error.empty() ? "the program does not decode" : error;
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Translations;
    // Makes room by removing whichever entry the container has first; hits aren't recorded, so
    // recent use plays no part. With a capacity of 0 the newest entry is still kept.
    if (m_Entries.size() >= m_Capacity && !m_Entries.empty())
        m_Entries.erase(m_Entries.begin());
    // If another thread has stored the same program meanwhile, emplace keeps that entry and it is
    // returned, so both callers get the same object.
    return m_Entries.emplace(std::move(key), std::move(result)).first->second;
}

size_t GlslCache::Size() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.size();
}

} // namespace Vesk::Gpu
