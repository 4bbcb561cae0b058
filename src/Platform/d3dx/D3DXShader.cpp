// The shader assembler, constant tables and the HLSL entry point.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/d3dx/ShaderPreprocessor.h"
#include "Platform/d3dx/HlslCompiler.h"
#include "Platform/gpu/ShaderProgram.h"
#include "Platform/gpu/ShaderTokens.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace Vesk::Gpu::Sh;

// The bytes start as zeros, so a null data pointer yields a zero-filled buffer of the asked size
// instead of a failed copy, and a size of 0 yields an empty one. The buffer is made with new and
// handed to the caller.
ID3DXBuffer* D3DXCreateBufferFrom(const void* data, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    if (data && size)
        std::memcpy(bytes.data(), data, size);
    return new ID3DXBuffer(std::move(bytes));
}

namespace
{

// The extra byte takes in the string's terminating zero, so whoever receives the buffer can read
// it as a C string. For "abc" the buffer holds 4 bytes.
ID3DXBuffer* TextBuffer(const std::string& text)
{
    return D3DXCreateBufferFrom(text.c_str(), text.size() + 1);
}

using Vesk::D3dx::SourceLine;

// Works on its own copy and goes through uint8_t because std::tolower is undefined for negative
// char values, which bytes above 127 become where char is signed.
std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    return Vesk::D3dx::TrimSpaces(s);
}

struct OpName
{
    const char* name;
    uint16_t op;
};

// The part of a mnemonic before its first underscore is looked up here, so no name may contain
// one. Several spellings share an opcode: tex, texld, texldp and texldb all give OP_TEX, and
// Instruction then tells them apart by the spelling. The forms of if and break with a comparison,
// and dcl, have no entry because Instruction derives or handles them separately.
const OpName kOps[] = {
    {"nop", OP_NOP},
    {"mov", OP_MOV},
    {"add", OP_ADD},
    {"sub", OP_SUB},
    {"mad", OP_MAD},
    {"mul", OP_MUL},
    {"rcp", OP_RCP},
    {"rsq", OP_RSQ},
    {"dp3", OP_DP3},
    {"dp4", OP_DP4},
    {"min", OP_MIN},
    {"max", OP_MAX},
    {"slt", OP_SLT},
    {"sge", OP_SGE},
    {"exp", OP_EXP},
    {"log", OP_LOG},
    {"lit", OP_LIT},
    {"dst", OP_DST},
    {"lrp", OP_LRP},
    {"frc", OP_FRC},
    {"m4x4", OP_M4x4},
    {"m4x3", OP_M4x3},
    {"m3x4", OP_M3x4},
    {"m3x3", OP_M3x3},
    {"m3x2", OP_M3x2},
    {"call", OP_CALL},
    {"callnz", OP_CALLNZ},
    {"loop", OP_LOOP},
    {"ret", OP_RET},
    {"endloop", OP_ENDLOOP},
    {"label", OP_LABEL},
    {"pow", OP_POW},
    {"crs", OP_CRS},
    {"sgn", OP_SGN},
    {"abs", OP_ABS},
    {"nrm", OP_NRM},
    {"sincos", OP_SINCOS},
    {"rep", OP_REP},
    {"endrep", OP_ENDREP},
    {"if", OP_IF},
    {"else", OP_ELSE},
    {"endif", OP_ENDIF},
    {"break", OP_BREAK},
    {"breakp", OP_BREAKP},
    {"mova", OP_MOVA},
    {"defb", OP_DEFB},
    {"defi", OP_DEFI},
    {"def", OP_DEF},
    {"texcoord", OP_TEXCOORD},
    {"texcrd", OP_TEXCOORD},
    {"texkill", OP_TEXKILL},
    {"tex", OP_TEX},
    {"texld", OP_TEX},
    {"texldp", OP_TEX},
    {"texldb", OP_TEX},
    {"texldl", OP_TEXLDL},
    {"texldd", OP_TEXLDD},
    {"texbem", OP_TEXBEM},
    {"texbeml", OP_TEXBEML},
    {"texreg2ar", OP_TEXREG2AR},
    {"texreg2gb", OP_TEXREG2GB},
    {"texreg2rgb", OP_TEXREG2RGB},
    {"texm3x2pad", OP_TEXM3x2PAD},
    {"texm3x2tex", OP_TEXM3x2TEX},
    {"texm3x3pad", OP_TEXM3x3PAD},
    {"texm3x3tex", OP_TEXM3x3TEX},
    {"texm3x3spec", OP_TEXM3x3SPEC},
    {"texm3x3vspec", OP_TEXM3x3VSPEC},
    {"texm3x2depth", OP_TEXM3x2DEPTH},
    {"texdp3tex", OP_TEXDP3TEX},
    {"texdp3", OP_TEXDP3},
    {"texm3x3", OP_TEXM3x3},
    {"texdepth", OP_TEXDEPTH},
    {"expp", OP_EXPP},
    {"logp", OP_LOGP},
    {"cnd", OP_CND},
    {"cmp", OP_CMP},
    {"bem", OP_BEM},
    {"dp2add", OP_DP2ADD},
    {"dsx", OP_DSX},
    {"dsy", OP_DSY},
    {"setp", OP_SETP},
    {"phase", OP_PHASE},
};

// Maps the name in a dcl_ mnemonic to the usage number stored in the declaration token.
// Declaration strips the trailing index before it searches, so texcoord3 is found as "texcoord".
struct UsageName
{
    const char* name;
    uint8_t usage;
};
const UsageName kUsages[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},     {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},
};

// The position in this array is the control value written into the instruction token: gt is 1 and
// le is 6. Entry 0 is null because control 0 means no comparison, so searches have to start at 1.
const char* const kCompares[] = {nullptr, "gt", "eq", "ge", "lt", "ne", "le"};

struct AsmError
{
    std::string text;
};

// Turns preprocessed source lines into shader tokens. Run reads the version line first, because
// nearly all later checks depend on m_Pixel and m_Ver. The parsing helpers put a message in err
// and return false; Run adds the line number and appends it to the shared error text. Run also
// remembers which line produced which token, so that the caller can place errors found later in
// the finished program.
class Assembler
{
public:
    explicit Assembler(std::string& errors) : m_Errors(errors) {}

    // The first line that is not blank must be the version, and a bad one ends the run because
    // nothing after it could be judged. A bad instruction is reported and skipped instead, so one
    // run can list several errors; the result is still false.
    bool Run(const std::vector<SourceLine>& lines, std::vector<uint32_t>& out)
    {
        bool ok = true;
        bool haveVersion = false;
        for (const SourceLine& l : lines)
        {
            std::string text = Trim(l.text);
            if (text.empty())
                continue;
            // Set before anything can fail, since Report falls back to this line for its number
            // and file.
            m_Line = &l;
            if (!haveVersion)
            {
                if (!Version(Lower(text)))
                {
                    Report("shader version expected (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0)");
                    return false;
                }
                haveVersion = true;
                out.push_back(m_VersionToken);
                continue;
            }
            std::string err;
            size_t before = out.size();
            if (!Instruction(text, out, err))
            {
                // Instruction may already have written its placeholder and some operands when it
                // fails. Cutting back to the old size keeps half an instruction out of the stream
                // and keeps the token offsets of later lines right.
                out.resize(before);
                Report(err);
                ok = false;
                continue;
            }
            // The version token sits at offset 0, so the first instruction is recorded at offset
            // 1. LineAtToken relies on these offsets.
            if (out.size() > before)
                m_InstrLines.push_back({before, &l});
        }
        if (!haveVersion)
        {
            static const SourceLine none{"", 1, ""};
            m_Line = &none;
            Report("shader version expected (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0)");
            return false;
        }
        // The end token is added even when an instruction failed, so the return value, not the
        // token list, tells whether the program can be used.
        out.push_back(kEndToken);
        return ok;
    }

    // Null when no instruction was assembled, for example when the source holds a version line
    // alone.
    const SourceLine* LastLine() const { return m_InstrLines.empty() ? nullptr : m_InstrLines.back().second; }

    // Source line of the instruction that starts at token `offset`.
    const SourceLine* LineAtToken(size_t offset) const
    {
        // Only an offset where an instruction begins matches. An offset that falls on an operand
        // gives null, and the caller has to choose another line.
        for (const auto& e : m_InstrLines)
            if (e.first == offset)
                return e.second;
        return nullptr;
    }

    // Appends one message such as "12 (a.vsh): error: text" and a newline; the bracketed file part
    // is left out when the line has no file name. The optional second argument replaces the
    // current line, for errors that are found after Run has moved on.
    void Report(const std::string& what, const SourceLine* at = nullptr)
    {
        const SourceLine* l = at ? at : m_Line;
        m_Errors += std::to_string(l ? l->line : 0);
        if (l && !l->file.empty())
            m_Errors += " (" + l->file + ")";
        m_Errors += ": error: " + what + "\n";
    }

private:
    // Expects lower-case text. Dots become underscores first, so "vs.1.1" and "vs_1_1" match the
    // same entry. A match sets the three version fields together; a miss leaves them untouched.
    bool Version(const std::string& t)
    {
        std::string s = t;
        std::replace(s.begin(), s.end(), '.', '_');
        struct V
        {
            const char* name;
            uint32_t token;
        };
        static const V versions[] = {
            {"vs_1_1", D3DVS_VERSION(1, 1)},
            {"vs_2_0", D3DVS_VERSION(2, 0)},
            {"vs_2_x", D3DVS_VERSION(2, 1)},
            {"vs_3_0", D3DVS_VERSION(3, 0)},
            {"ps_1_0", D3DPS_VERSION(1, 0)},
            {"ps_1_1", D3DPS_VERSION(1, 1)},
            {"ps_1_2", D3DPS_VERSION(1, 2)},
            {"ps_1_3", D3DPS_VERSION(1, 3)},
            {"ps_1_4", D3DPS_VERSION(1, 4)},
            {"ps_2_0", D3DPS_VERSION(2, 0)},
            {"ps_2_x", D3DPS_VERSION(2, 1)},
            {"ps_3_0", D3DPS_VERSION(3, 0)},
            // The extended profiles of model 2 assemble as 2_x.
            {"ps_2_a", D3DPS_VERSION(2, 1)},
            {"ps_2_b", D3DPS_VERSION(2, 1)},
            {"vs_2_a", D3DVS_VERSION(2, 1)},
        };
        for (const V& v : versions)
            if (s == v.name)
            {
                m_VersionToken = v.token;
                // The high word tells the program kind: 0xFFFF for pixel, 0xFFFE for vertex.
                // ps_1_4 has the token 0xFFFF0104, which gives m_Pixel true and m_Ver 0x104.
                m_Pixel = (v.token & 0xFFFF0000u) == 0xFFFF0000u;
                m_Ver = v.token & 0xFFFF;
                return true;
            }
        return false;
    }

    // Cuts at commas outside brackets, so "r0, c[a0.x + 3]" gives two trimmed operands. Empty text
    // gives none, while a trailing comma gives an extra empty operand: "r0," yields "r0" and "",
    // which the callers' operand count then catches.
    static std::vector<std::string> SplitOperands(const std::string& s)
    {
        std::vector<std::string> out;
        std::string cur;
        int depth = 0;
        for (char c : s)
        {
            if (c == '[' || c == '(')
                ++depth;
            if (c == ']' || c == ')')
                --depth;
            if (c == ',' && depth == 0)
            {
                out.push_back(Trim(cur));
                cur.clear();
            }
            else
                cur += c;
        }
        if (!Trim(cur).empty() || !out.empty())
            out.push_back(Trim(cur));
        return out;
    }

    // Register name and number: returns false when the text names no register.
    bool RegisterName(const std::string& lowered, uint8_t& type, uint32_t& index, size_t& used,
                      bool dest) const
    {
        // A numbered entry is a prefix followed by digits. The others are complete names that
        // carry a fixed index, such as ofog, which is index 1 of the REG_RASTOUT group.
        struct R
        {
            const char* prefix;
            uint8_t type;
            bool numbered;
            uint32_t fixed;
        };
        // Longest names first.
        static const R regs[] = {
            {"opos", REG_RASTOUT, false, 0},  {"ofog", REG_RASTOUT, false, 1},
            {"opts", REG_RASTOUT, false, 2},  {"odepth", REG_DEPTHOUT, false, 0},
            {"vpos", REG_MISCTYPE, false, 0}, {"vface", REG_MISCTYPE, false, 1},
            {"od", REG_ATTROUT, true, 0},     {"ot", REG_TEXCRDOUT, true, 0},
            {"oc", REG_COLOROUT, true, 0},    {"al", REG_LOOP, false, 0},
            {"a", REG_ADDR, true, 0},         {"o", REG_OUTPUT, true, 0},
            {"r", REG_TEMP, true, 0},         {"v", REG_INPUT, true, 0},
            {"c", REG_CONST, true, 0},        {"t", REG_TEXTURE, true, 0},
            {"s", REG_SAMPLER, true, 0},      {"i", REG_CONSTINT, true, 0},
            {"b", REG_CONSTBOOL, true, 0},    {"p", REG_PREDICATE, true, 0},
            {"l", REG_LABEL, true, 0},
        };
        (void)dest;
        // Takes the first entry that fits; the text must already be lower case. On success, used
        // is the number of characters consumed: "r12.xy" gives REG_TEMP, index 12 and used 3, and
        // the caller goes on from the dot.
        for (const R& r : regs)
        {
            size_t n = std::strlen(r.prefix);
            if (lowered.compare(0, n, r.prefix) != 0)
                continue;
            if (!r.numbered)
            {
                // A complete name must end here. Without this test a longer word that merely
                // begins with such a name would be taken for it.
                if (lowered.size() > n && std::isalnum(uint8_t(lowered[n])))
                    continue;
                type = r.type;
                index = r.fixed;
                used = n;
                return true;
            }
            size_t k = n;
            while (k < lowered.size() && std::isdigit(uint8_t(lowered[k])))
                ++k;
            // The prefix matched but no digit follows. Either a bracket supplies the index, or a
            // later entry with a shorter prefix may still fit, so the search goes on.
            if (k == n)
            {
                // c[a0.x + 3] and o[aL]: the index comes in brackets.
                if (k < lowered.size() && lowered[k] == '[' &&
                    (r.type == REG_CONST || r.type == REG_INPUT || r.type == REG_OUTPUT))
                {
                    // used stops in front of the bracket, because Relative expects to start on it
                    // and adds its offset to this 0.
                    type = r.type;
                    index = 0;
                    used = n;
                    return true;
                }
                continue;
            }
            // At most five digits are converted, so the number cannot overflow 32 bits. The
            // tighter limit of 0x7FF is applied by Dest and Source after any bracket offset has
            // been added.
            if (k - n > 5)
                return false;
            type = r.type;
            index = uint32_t(std::strtoul(lowered.c_str() + n, nullptr, 10));
            used = k;
            // In vertex programs before 3.0, t# is not a register; a# is the address register.
            return true;
        }
        return false;
    }

    // Parses "[a0.x + 3]" (or "[aL]") after a register; adds the offset to index.
    bool Relative(const std::string& s, size_t& p, uint32_t& index, uint32_t& relToken, bool& relative,
                  std::string& err)
    {
        // No bracket is a success that changes nothing: relative stays as the caller set it, and p
        // still points at the mask or swizzle, if there is one.
        if (p >= s.size() || s[p] != '[')
            return true;
        size_t close = s.find(']', p);
        if (close == std::string::npos)
        {
            err = "missing ']'";
            return false;
        }
        // From here p is already past the closing bracket, and the blanks are dropped from the
        // copy so the term loop need not skip them: "a0.x + 3" becomes "a0.x+3".
        std::string inner = s.substr(p + 1, close - p - 1);
        p = close + 1;
        inner.erase(std::remove_if(inner.begin(), inner.end(), [](char c) { return c == ' ' || c == '\t'; }),
                    inner.end());
        // Terms: a0.<c>, aL, numbers, joined by '+' (a leading number is fine too).
        bool haveReg = false;
        // The numeric terms are summed wherever they stand, so "2+a0.x-1" leaves an offset of 1.
        long offset = 0;
        size_t k = 0;
        while (k < inner.size())
        {
            // A sign belongs to the term after it. If the text ends on a sign, k equals the size,
            // which compare still accepts as a position; no branch matches and the loop ends in
            // the "bad relative address" error.
            bool neg = false;
            if (inner[k] == '+' || inner[k] == '-')
            {
                neg = inner[k] == '-';
                ++k;
            }
            if (k < inner.size() && std::isdigit(uint8_t(inner[k])))
            {
                char* end = nullptr;
                long v = std::strtol(inner.c_str() + k, &end, 10);
                k = size_t(end - inner.c_str());
                offset += neg ? -v : v;
                continue;
            }
            if (inner.compare(k, 2, "al") == 0)
            {
                // The token can name one address register and has no way to subtract it, so a
                // second register or a minus sign in front is refused. The same holds for a0
                // below.
                if (neg || haveReg)
                {
                    err = "bad relative address";
                    return false;
                }
                relToken = SourceToken(REG_LOOP, 0, kSwizzleIdentity, 0);
                haveReg = true;
                k += 2;
                continue;
            }
            if (inner.compare(k, 2, "a0") == 0)
            {
                if (neg || haveReg)
                {
                    err = "bad relative address";
                    return false;
                }
                k += 2;
                // Component x is assumed when a0 stands without one, so "[a0]" and "[a0.x]" give
                // the same token.
                uint8_t comp = 0;
                if (k < inner.size() && inner[k] == '.')
                {
                    if (k + 1 >= inner.size())
                    {
                        err = "bad relative address";
                        return false;
                    }
                    const char* comps = "xyzw";
                    const char* f = std::strchr(comps, inner[k + 1]);
                    // strchr also finds the terminating zero of "xyzw" when asked for a zero
                    // character, so the pointer alone is not proof of a match.
                    if (!f || !*f)
                    {
                        err = "bad relative address component";
                        return false;
                    }
                    comp = uint8_t(f - comps);
                    k += 2;
                }
                // Multiplying by 0x55 copies the two-bit component into all four swizzle places: y
                // is 1 and gives 0x55, z is 2 and gives 0xAA, w is 3 and gives 0xFF.
                relToken = SourceToken(REG_ADDR, 0, uint8_t(comp * 0x55), 0);
                haveReg = true;
                continue;
            }
            err = "bad relative address";
            return false;
        }
        if (!haveReg)
        {
            // c[5] is just c5.
            if (offset < 0)
            {
                err = "negative register index";
                return false;
            }
            // Adds to the number written before the bracket, so c2[3] is c5. relative stays false,
            // and no address token will be written.
            index += uint32_t(offset);
            return true;
        }
        // Signed arithmetic lets a negative offset reduce the base: c10[a0.x-3] becomes base 7,
        // while c2[a0.x-3] would be -1 and is refused. The upper bound is 0x7FF, the same one Dest
        // and Source use.
        if (long(index) + offset < 0 || long(index) + offset > 2047)
        {
            err = "register index out of range";
            return false;
        }
        index = uint32_t(long(index) + offset);
        relative = true;
        return true;
    }

    // Turns letters into numbers 0 to 3 for both write masks and swizzles. The xyzw and rgba names
    // are equal and may be mixed. Empty text, an unknown letter or a fifth one fails, so after
    // success n is 1 to 4. Order and repeats are left to the caller, since swizzles allow what
    // masks do not.
    static bool Components(const std::string& s, uint8_t out[4], size_t& n)
    {
        n = 0;
        for (char c : s)
        {
            int v;
            switch (c)
            {
            case 'x':
            case 'r':
                v = 0;
                break;
            case 'y':
            case 'g':
                v = 1;
                break;
            case 'z':
            case 'b':
                v = 2;
                break;
            case 'w':
            case 'a':
                v = 3;
                break;
            default:
                return false;
            }
            if (n >= 4)
                return false;
            out[n++] = uint8_t(v);
        }
        return n > 0;
    }

    // Parses register, optional bracket and optional write mask, in that order, and appends tokens
    // only after all checks have passed. A failure therefore adds nothing to out, and typeOut is
    // set only on success.
    bool Dest(const std::string& text, uint8_t resultMod, int shift, std::vector<uint32_t>& out,
              std::string& err, uint8_t* typeOut = nullptr)
    {
        std::string s = Lower(text);
        uint8_t type;
        uint32_t index;
        size_t used;
        if (!RegisterName(s, type, index, used, true))
        {
            err = "bad destination register '" + text + "'";
            return false;
        }
        if (!m_Pixel && type == REG_TEXTURE)
            type = REG_ADDR;
        // The written name is kept apart from the type, so the two tests that follow can tell oT#
        // from o# by spelling: oT# stops at model 3.0 and o# begins there.
        bool namedOT = s.rfind("ot", 0) == 0;
        if (!m_Pixel && m_Ver >= 0x300 && namedOT)
        {
            err = "oT# is not a register of model 3.0; use o#";
            return false;
        }
        // The second character decides: it is a digit in "o1" but a letter in "oT1" and "oD1".
        if (!m_Pixel && m_Ver < 0x300 && type == REG_OUTPUT && s[0] == 'o' && s.size() > 1 &&
            std::isdigit(uint8_t(s[1])))
        {
            err = "o# is a register of model 3.0 only";
            return false;
        }
        size_t p = used;
        uint32_t rel = 0;
        bool relative = false;
        if (!Relative(s, p, index, rel, relative, err))
            return false;
        // A destination without a mask writes all four components.
        uint8_t mask = 0xF;
        if (p < s.size() && s[p] == '.')
        {
            uint8_t comps[4];
            size_t n;
            if (!Components(s.substr(p + 1), comps, n))
            {
                err = "bad write mask '" + text + "'";
                return false;
            }
            mask = 0;
            for (size_t k = 0; k < n; ++k)
            {
                // Components must rise strictly, which rules out both a wrong order and a repeat:
                // ".xz" gives 1 | 4 = 5, while ".zx" and ".xx" are errors.
                if (k > 0 && comps[k] <= comps[k - 1])
                {
                    err = "write mask components out of order '" + text + "'";
                    return false;
                }
                mask |= uint8_t(1u << comps[k]);
            }
            // Components has accepted the whole rest of the text, so nothing is left for the test
            // below to object to.
            p = s.size();
        }
        if (p != s.size())
        {
            err = "unexpected text in destination '" + text + "'";
            return false;
        }
        if (index > 0x7FF)
        {
            err = "register index out of range";
            return false;
        }
        out.push_back(DestToken(type, index, mask, resultMod, shift) | (relative ? kRelativeBit : 0));
        // From model 2.0 on the address register follows as a token of its own. In models 1.x only
        // the relative bit is set, and adding a token there would shift the operands behind it.
        if (relative && m_Ver >= 0x200)
            out.push_back(rel);
        if (typeOut)
            *typeOut = type;
        return true;
    }

    // Peels the operand from the outside in: prefix (-, ! or 1-), underscore modifier, register,
    // bracket, swizzle. The token has room for a single modifier code, so prefix and suffix have
    // to be merged into one or refused. As in Dest, tokens are appended only once everything has
    // been checked.
    bool Source(const std::string& text, std::vector<uint32_t>& out, std::string& err,
                uint8_t* typeOut = nullptr, uint32_t* indexOut = nullptr)
    {
        std::string s = Lower(Trim(text));
        uint8_t mod = SRC_NONE;
        bool neg = false, comp = false, notMod = false;
        if (!s.empty() && s[0] == '-')
        {
            neg = true;
            s = Trim(s.substr(1));
        }
        else if (!s.empty() && s[0] == '!')
        {
            notMod = true;
            // Trimming again allows blanks after the prefix, as in "! p0.x".
            s = Trim(s.substr(1));
        }
        else if (s.size() > 1 && s[0] == '1' && Trim(s.substr(1)).rfind('-', 0) == 0)
        {
            // The complement form may contain blanks: "1 - r0" loses the 1, is trimmed to "- r0",
            // loses the minus and ends as "r0".
            comp = true;
            s = Trim(Trim(s.substr(1)).substr(1));
        }
        // Suffix modifiers: _bias, _bx2, _x2, _dz, _db, _dw, _da, _abs.
        std::string suffix;
        size_t us = s.find('_');
        std::string swz;
        size_t dot = s.find('.');
        // The modifier may stand on either side of the swizzle. "r0_bx2.x" takes this branch and
        // "r0.x_bx2" the next one; both end with the suffix "bx2" and the text "r0.x".
        if (us != std::string::npos && (dot == std::string::npos || us < dot))
        {
            size_t end = dot == std::string::npos ? s.size() : dot;
            suffix = s.substr(us + 1, end - us - 1);
            s = s.substr(0, us) + s.substr(end);
        }
        else if (us != std::string::npos)
        {
            suffix = s.substr(us + 1);
            s = s.substr(0, us);
        }
        if (!suffix.empty())
        {
            // A leading minus has no code of its own once a suffix is present, so the negated
            // variant of the modifier is chosen: "-r0_bx2" becomes SRC_SIGNNEG.
            if (suffix == "bias")
                mod = neg ? SRC_BIASNEG : SRC_BIAS;
            else if (suffix == "bx2")
                mod = neg ? SRC_SIGNNEG : SRC_SIGN;
            else if (suffix == "x2")
                mod = neg ? SRC_X2NEG : SRC_X2;
            else if (suffix == "dz" || suffix == "db")
                mod = SRC_DZ;
            else if (suffix == "dw" || suffix == "da")
                mod = SRC_DW;
            else if (suffix == "abs")
                mod = neg ? SRC_ABSNEG : SRC_ABS;
            else
            {
                err = "unknown source modifier '_" + suffix + "'";
                return false;
            }
            // The two divide modifiers have no negated variant here, and neither 1- nor ! can be
            // joined with a suffix. Letting them pass would silently lose one of the two
            // modifiers.
            if (comp || notMod || (neg && (mod == SRC_DZ || mod == SRC_DW)))
            {
                err = "modifiers cannot be combined in '" + text + "'";
                return false;
            }
        }
        else if (neg)
            mod = SRC_NEG;
        else if (comp)
            mod = SRC_COMP;
        else if (notMod)
            mod = SRC_NOT;

        uint8_t type;
        uint32_t index;
        size_t used;
        if (!RegisterName(s, type, index, used, false))
        {
            err = "bad source register '" + text + "'";
            return false;
        }
        if (!m_Pixel && type == REG_TEXTURE)
            type = REG_ADDR;
        size_t p = used;
        uint32_t rel = 0;
        bool relative = false;
        if (!Relative(s, p, index, rel, relative, err))
            return false;
        uint8_t swizzle = kSwizzleIdentity;
        if (p < s.size() && s[p] == '.')
        {
            uint8_t comps[4];
            size_t n;
            if (!Components(s.substr(p + 1), comps, n))
            {
                err = "bad swizzle '" + text + "'";
                return false;
            }
            // A short swizzle repeats its last component, so ".xy" means x, y, y, y. Components
            // guarantees at least one entry, which keeps n - 1 valid.
            for (size_t k = n; k < 4; ++k)
                comps[k] = comps[n - 1];
            // Two bits per component, the first in the lowest bits: ".xy" filled up to 0, 1, 1, 1
            // gives 4 + 16 + 64 = 0x54, and ".wzyx" gives 3 + 8 + 16 = 0x1B.
            swizzle = uint8_t(comps[0] | (comps[1] << 2) | (comps[2] << 4) | (comps[3] << 6));
            p = s.size();
        }
        if (p != s.size())
        {
            err = "unexpected text in source '" + text + "'";
            return false;
        }
        if (index > 0x7FF)
        {
            err = "register index out of range";
            return false;
        }
        // Models 1.x store no token for the address register, so anything other than a0.x would be
        // lost. The comparison uses the exact token that Relative builds for component x, whose
        // swizzle is 0.
        if (relative && m_Ver < 0x200 && rel != SourceToken(REG_ADDR, 0, 0, 0))
        {
            err = "models 1.x address constants through a0.x only";
            return false;
        }
        out.push_back(SourceToken(type, index, swizzle, mod) | (relative ? kRelativeBit : 0));
        if (relative && m_Ver >= 0x200)
            out.push_back(rel);
        if (typeOut)
            *typeOut = type;
        // This is the final index, after any offset from the bracket has been added.
        if (indexOut)
            *indexOut = index;
        return true;
    }

    // Accepts a trailing f or F, as in "1.5f", and demands that the rest is used up completely. A
    // lone "f" leaves an empty string, for which strtof consumes nothing, and fails.
    static bool ParseFloat(const std::string& t, float& v)
    {
        std::string s = Trim(t);
        if (s.empty())
            return false;
        if (!s.empty() && (s.back() == 'f' || s.back() == 'F'))
            s.pop_back();
        char* end = nullptr;
        errno = 0;
        v = std::strtof(s.c_str(), &end);
        return end && *end == '\0' && end != s.c_str();
    }

    // Base 0 lets the prefix choose the number system: "0x10" is 16 and "010" is 8. The limits
    // matter where long is wider than 32 bits, because the value is narrowed afterwards.
    static bool ParseInt(const std::string& t, int32_t& v)
    {
        std::string s = Trim(t);
        char* end = nullptr;
        long x = std::strtol(s.c_str(), &end, 0);
        if (s.empty() || !end || *end != '\0' || x < INT32_MIN || x > INT32_MAX)
            return false;
        v = int32_t(x);
        return true;
    }

    // Works from left to right: co-issue sign, predicate, mnemonic with suffixes, operands. The
    // tokens come out as instruction, destination, predicate, sources. The model-specific spelling
    // and operand rules are checked before the operands are parsed. A false return may leave
    // partial tokens in out, which Run removes.
    bool Instruction(const std::string& textIn, std::vector<uint32_t>& out, std::string& err)
    {
        std::string text = textIn;
        bool coissue = false;
        // A leading plus asks for the instruction to be paired with the one before it; it ends up
        // as a single bit in the instruction token.
        if (text[0] == '+')
        {
            coissue = true;
            text = Trim(text.substr(1));
        }
        // Predicate: (p0.x) or (!p0.x) in front.
        std::string predText;
        if (!text.empty() && text[0] == '(')
        {
            size_t close = text.find(')');
            if (close == std::string::npos)
            {
                err = "missing ')' after the predicate";
                return false;
            }
            // The parentheses are dropped, but a leading ! stays, since Source turns it into
            // SRC_NOT when the predicate is parsed as an operand.
            predText = Trim(text.substr(1, close - 1));
            text = Trim(text.substr(close + 1));
        }
        size_t sp = text.find_first_of(" \t");
        std::string mnemonic = Lower(text.substr(0, sp));
        std::string rest = sp == std::string::npos ? std::string() : Trim(text.substr(sp));
        std::vector<std::string> ops = SplitOperands(rest);

        // Declarations leave here because the parts after their underscores name a usage or
        // sampler kind, which the modifier loop below would reject.
        if (mnemonic.rfind("dcl", 0) == 0)
            return Declaration(mnemonic, ops, out, err);

        // Split the mnemonic into the base name and its suffixes.
        std::vector<std::string> parts;
        {
            size_t a = 0;
            for (;;)
            {
                // "mul_x2_sat" becomes "mul", "x2" and "sat". The first part picks the opcode and
                // the others modify it.
                size_t b = mnemonic.find('_', a);
                parts.push_back(mnemonic.substr(a, b == std::string::npos ? std::string::npos : b - a));
                if (b == std::string::npos)
                    break;
                a = b + 1;
            }
        }
        std::string base = parts[0];
        uint16_t op = 0xFFFF;
        for (const OpName& o : kOps)
            if (base == o.name)
                op = o.op;
        if (op == 0xFFFF)
        {
            err = "unknown instruction '" + base + "'";
            return false;
        }
        uint8_t resultMod = 0;
        int shift = 0;
        uint8_t control = 0;
        for (size_t k = 1; k < parts.size(); ++k)
        {
            const std::string& m = parts[k];
            bool isCompare = false;
            // A comparison suffix counts only for if, break and setp. With another opcode it falls
            // through to the "unknown instruction modifier" error.
            for (uint8_t c = 1; c <= 6; ++c)
                if (m == kCompares[c] && (op == OP_IF || op == OP_BREAK || op == OP_SETP))
                {
                    control = c;
                    isCompare = true;
                }
            if (isCompare)
                continue;
            if (m == "sat")
                resultMod |= DST_SATURATE;
            else if (m == "pp")
                resultMod |= DST_PARTIALPRECISION;
            else if (m == "centroid")
                resultMod |= DST_CENTROID;
            else if (m == "x2" || m == "x4" || m == "x8" || m == "d2" || m == "d4" || m == "d8")
            {
                int amount = m[1] - '0';
                // The shift is a power of two with a sign: _x4 gives 2 and _d8 gives -3.
                int sh = amount == 2 ? 1 : amount == 4 ? 2 : 3;
                shift = m[0] == 'x' ? sh : -sh;
                if (!(m_Pixel && m_Ver < 0x200))
                {
                    err = "result shift '_" + m + "' is only for pixel models 1.x";
                    return false;
                }
            }
            else
            {
                err = "unknown instruction modifier '_" + m + "'";
                return false;
            }
        }
        // The comparing forms have opcodes of their own and take different operands, so the switch
        // must happen before the operand shape is looked up. The control value keeps which
        // comparison was asked for.
        if (op == OP_IF && control)
            op = OP_IFC;
        if (op == OP_BREAK && control)
            op = OP_BREAKC;
        if (op == OP_SETP && !control)
        {
            err = "setp needs a comparison (setp_gt, ...)";
            return false;
        }
        // texldp and texldb have the same opcode as texld, so the control field is the only thing
        // that sets them apart in the token stream.
        if (base == "texldp")
            control = TEXLD_PROJECT;
        if (base == "texldb")
            control = TEXLD_BIAS;
        // Both spellings map to the same opcode, so the lookup cannot notice the wrong one. In
        // pixel models tex is valid up to 1.3 and texld from 1.4, where m_Ver is 0x104.
        if ((base == "tex" && m_Pixel && m_Ver >= 0x104) || (base == "texld" && m_Pixel && m_Ver < 0x104))
        {
            err = base == "tex" ? "use texld in this model" : "use tex in this model";
            return false;
        }
        if ((base == "texcrd" && m_Ver != 0x104) || (base == "texcoord" && m_Ver >= 0x104))
        {
            err = base == "texcrd" ? "texcrd is for ps_1_4 only" : "use texcrd in ps_1_4";
            return false;
        }

        // The instruction token needs the number of operand tokens, which is known only at the
        // end, so its place is reserved here and Finish fills it through start.
        size_t start = out.size();
        out.push_back(0); // instruction token, filled below

        if (op == OP_DEF || op == OP_DEFI || op == OP_DEFB)
        {
            // Counts the register too: def and defi take four values after it, defb takes one.
            size_t want = op == OP_DEFB ? 2 : 5;
            if (ops.size() != want)
            {
                err = base + " needs a register and " + std::to_string(want - 1) + " value(s)";
                return false;
            }
            if (!Dest(ops[0], 0, 0, out, err))
                return false;
            for (size_t k = 1; k < want; ++k)
            {
                if (op == OP_DEF)
                {
                    float f;
                    if (!ParseFloat(ops[k], f))
                    {
                        err = "bad number '" + ops[k] + "'";
                        return false;
                    }
                    // The constant is stored as its raw bit pattern, not converted to an integer:
                    // 1.0 is written as 0x3F800000.
                    out.push_back(std::bit_cast<uint32_t>(f));
                }
                else if (op == OP_DEFI)
                {
                    int32_t v;
                    if (!ParseInt(ops[k], v))
                    {
                        err = "bad integer '" + ops[k] + "'";
                        return false;
                    }
                    out.push_back(uint32_t(v));
                }
                else
                {
                    std::string b = Lower(ops[k]);
                    if (b != "true" && b != "false" && b != "1" && b != "0")
                    {
                        err = "bad boolean '" + ops[k] + "'";
                        return false;
                    }
                    out.push_back(b == "true" || b == "1" ? 1u : 0u);
                }
            }
            return Finish(op, control, start, out, false, coissue);
        }

        // Operand shape: destination and number of sources for this model.
        Vesk::Gpu::OperandShape shape;
        // The same mnemonic can take different operands in different models, so the shape is asked
        // for with program kind and version. This is also where an instruction the model lacks is
        // refused.
        if (!Vesk::Gpu::OperandShapeOf(op, m_Pixel, m_Ver, shape))
        {
            err = "'" + mnemonic + "' is not an instruction of this model";
            return false;
        }
        const bool hasDest = shape.hasDest;
        const int sources = shape.sources;
        // Operands as written in the source, without the predicate: a destination and two sources
        // make 3.
        size_t want = size_t(sources) + (hasDest ? 1 : 0);
        if (ops.size() != want)
        {
            err = "'" + mnemonic + "' takes " + std::to_string(want) + " operand(s), " +
                  std::to_string(ops.size()) + " given";
            return false;
        }
        // Saturation, precision, centroid and shift are all stored in the destination token, so
        // without one they would vanish unnoticed.
        if (!hasDest && (resultMod || shift))
        {
            err = "'" + mnemonic + "' has no destination to modify";
            return false;
        }
        size_t k = 0;
        if (hasDest)
        {
            if (!Dest(ops[0], resultMod, shift, out, err))
                return false;
            k = 1;
        }
        // The predicate register is written after the destination and before the sources, whatever
        // its place in the source text.
        bool predicated = !predText.empty();
        if (predicated && !Source(predText, out, err))
            return false;
        for (; k < ops.size(); ++k)
            if (!Source(ops[k], out, err))
                return false;
        return Finish(op, control, start, out, predicated, coissue);
    }

    // Completes the token reserved at start. From model 2.0 on it carries the count of tokens
    // after it; models 1.x store 0. With start 1 and three operand tokens behind it, out has 5
    // entries and the length is 5 - 1 - 1 = 3. It cannot fail and returns true so that callers can
    // return its result directly.
    bool Finish(uint16_t op, uint8_t control, size_t start, std::vector<uint32_t>& out, bool predicated,
                bool coissue)
    {
        uint32_t length = m_Ver >= 0x200 ? uint32_t(out.size() - start - 1) : 0;
        out[start] = InstructionToken(op, control, length) | (predicated ? kPredicatedBit : 0) |
                     (coissue ? kCoissueBit : 0);
        return true;
    }

    // Handles dcl with any mix of usage, sampler kind and result modifiers. It writes three parts:
    // the instruction token, a token with the usage or texture kind, and the register as a
    // destination. The checks that need the register type come after the tokens are written, so a
    // failure here also relies on Run to cut them off.
    bool Declaration(const std::string& mnemonic, const std::vector<std::string>& ops,
                     std::vector<uint32_t>& out, std::string& err)
    {
        if (ops.size() != 1)
        {
            err = "a declaration takes one register";
            return false;
        }
        // "dcl_2d" leaves "2d" and a bare "dcl" leaves nothing. Text glued on without an
        // underscore, as in "dclx", is kept here so that the next test can refuse it.
        std::string what =
            mnemonic.size() > 3 && mnemonic[3] == '_' ? mnemonic.substr(4) : mnemonic.substr(3);
        if (!what.empty() && mnemonic[3] != '_')
        {
            err = "unknown declaration '" + mnemonic + "'";
            return false;
        }
        uint8_t resultMod = 0;
        // Result modifiers may follow: dcl_texcoord0_centroid v0, dcl_centroid t0.
        std::vector<std::string> parts;
        {
            size_t a = 0;
            while (!what.empty())
            {
                size_t b = what.find('_', a);
                parts.push_back(what.substr(a, b == std::string::npos ? std::string::npos : b - a));
                if (b == std::string::npos)
                    break;
                a = b + 1;
            }
        }
        std::string usageText;
        for (const std::string& p : parts)
        {
            if (p == "centroid")
                resultMod |= DST_CENTROID;
            else if (p == "pp")
                resultMod |= DST_PARTIALPRECISION;
            else if (usageText.empty())
                usageText = p;
            else
            {
                err = "unknown declaration '" + mnemonic + "'";
                return false;
            }
        }
        size_t start = out.size();
        out.push_back(0);
        uint32_t declToken;
        if (usageText == "2d" || usageText == "cube" || usageText == "volume")
            declToken = SamplerDeclToken(usageText == "2d"     ? TEX_2D
                                         : usageText == "cube" ? TEX_CUBE
                                                               : TEX_VOLUME);
        else if (usageText.empty())
            declToken = DeclToken(0, 0);
        else
        {
            // The index is read from the end of the name: "texcoord12" splits into "texcoord" and
            // 12, and "color" has no digits and gets index 0. Sampler kinds were handled above, so
            // the 2 of "2d" does not come this way.
            size_t d = usageText.size();
            while (d > 0 && std::isdigit(uint8_t(usageText[d - 1])))
                --d;
            std::string name = usageText.substr(0, d);
            uint32_t index =
                d < usageText.size() ? uint32_t(std::strtoul(usageText.c_str() + d, nullptr, 10)) : 0;
            int usage = -1;
            for (const UsageName& u : kUsages)
                if (name == u.name)
                    usage = u.usage;
            // The usage index must lie in 0 to 15.
            if (usage < 0 || index > 15)
            {
                err = "unknown declaration usage '" + usageText + "'";
                return false;
            }
            declToken = DeclToken(uint8_t(usage), uint8_t(index));
        }
        out.push_back(declToken);
        uint8_t type = 0;
        if (!Dest(ops[0], resultMod, 0, out, err, &type))
            return false;
        bool sampler = type == REG_SAMPLER;
        bool samplerDecl = usageText == "2d" || usageText == "cube" || usageText == "volume";
        // Register and declaration kind must agree in both directions: s0 needs a texture kind,
        // and a texture kind needs a sampler register.
        if (sampler != samplerDecl)
        {
            err = sampler ? "a sampler is declared as dcl_2d, dcl_cube or dcl_volume"
                          : "dcl_2d, dcl_cube and dcl_volume declare samplers";
            return false;
        }
        // A usage may be left out only in pixel models below 3.0, where the register itself tells
        // its meaning, and for vPos and vFace. Vertex inputs and the other model 3.0 registers are
        // identified by usage, so they need one.
        if (!sampler && usageText.empty() && !(m_Pixel && m_Ver < 0x300) && type != REG_MISCTYPE)
        {
            err = "this declaration needs a usage (dcl_position, dcl_texcoord0, ...)";
            return false;
        }
        return Finish(OP_DCL, 0, start, out, false, false);
    }

    // A reference to the caller's string, which the preprocessor writes to as well, so messages
    // stay in the order of the stages. The string must outlive the assembler.
    std::string& m_Errors;
    // The line now being assembled, used by Report when it is given no other.
    const SourceLine* m_Line = nullptr;
    // Pairs of first token offset and source line, in rising order. The pointers lead into the
    // vector passed to Run, so that vector must stay alive and unchanged while LineAtToken or
    // LastLine is used.
    std::vector<std::pair<size_t, const SourceLine*>> m_InstrLines;
    uint32_t m_VersionToken = 0;
    bool m_Pixel = false;
    // Major version in the high byte and minor in the low one, so plain comparisons follow the
    // model order: 0x104 < 0x200 < 0x201 < 0x300.
    uint32_t m_Ver = 0;
};

// Constant-table comment block ('CTAB'): a header of seven u32 (size, creator offset,
// version, constant count, constant-info offset, flags, target offset) and per constant
// five words (name offset, register set and index as two u16, register count and a reserved
// u16, type-info offset, default-value offset); offsets count from the block's start. Type
// info: class, type, rows, columns, elements, members as u16 each.
constexpr uint32_t kCtab = 0x42415443u; // "CTAB"

// The offset comes from the shader data and may be anything. It must lie inside the block, and the
// terminating zero must be found before the block ends, so a string that runs off the end is
// refused instead of read past.
bool ReadCString(const uint8_t* blob, size_t size, uint32_t offset, std::string& out)
{
    if (offset >= size)
        return false;
    const void* end = std::memchr(blob + offset, 0, size - offset);
    if (!end)
        return false;
    out.assign(reinterpret_cast<const char*>(blob + offset),
               static_cast<const uint8_t*>(end) - (blob + offset));
    return true;
}

// Builds the value byte by byte, lowest first, so the address needs no alignment and the host's
// byte order does not matter.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

} // namespace

// Takes over the data it is given. The list of constants must not change afterwards: handles are
// addresses of name characters, and growing the vector or editing a name could move them.
ID3DXConstantTable::ID3DXConstantTable(std::vector<uint8_t> blob, std::string creator, uint32_t version,
                                       std::vector<Constant> constants)
    : m_Blob(std::move(blob)), m_Creator(std::move(creator)), m_Version(version),
      m_Constants(std::move(constants))
{
}

// Creator points into this object, so the text is valid only as long as the table lives.
HRESULT ID3DXConstantTable::GetDesc(D3DXCONSTANTTABLE_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Creator = m_Creator.c_str();
    desc->Version = m_Version;
    desc->Constants = uint32_t(m_Constants.size());
    return D3D_OK;
}

// Handles are the addresses of the constants' names.
const ID3DXConstantTable::Constant* ID3DXConstantTable::Find(D3DXHANDLE handle) const
{
    // Compares addresses, not text. A caller's own string with the right spelling does not match;
    // it has to go through GetConstantByName first. A null handle matches nothing, since c_str
    // never returns null.
    for (const Constant& c : m_Constants)
        if (c.name.c_str() == handle)
            return &c;
    return nullptr;
}

// Constants form a flat list here, so a parent handle yields null. An index past the end also
// yields null, which lets a caller count upwards until it gets one.
D3DXHANDLE ID3DXConstantTable::GetConstant(D3DXHANDLE parent, uint32_t index) const
{
    if (parent || index >= m_Constants.size())
        return nullptr;
    return m_Constants[index].name.c_str();
}

// Compares the text exactly, including case, and returns the first match as a handle the other
// methods accept.
D3DXHANDLE ID3DXConstantTable::GetConstantByName(D3DXHANDLE parent, const char* name) const
{
    if (parent || !name)
        return nullptr;
    for (const Constant& c : m_Constants)
        if (c.name == name)
            return c.name.c_str();
    return nullptr;
}

// count works both ways: on entry it is the room in desc, on return it is 1, as a handle stands
// for one constant. With desc null or room for 0 entries, only the count is written. The size in
// bytes is 16 per register, four floats each, so 3 registers give 48; the default value is
// reported as null.
HRESULT ID3DXConstantTable::GetConstantDesc(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc,
                                            uint32_t* count) const
{
    const Constant* c = Find(constant);
    if (!c)
        return D3DERR_INVALIDCALL;
    if (count && desc && *count >= 1)
    {
        *desc = {c->name.c_str(), c->set,     c->index,    c->count,   c->cls,        c->type,
                 c->rows,         c->columns, c->elements, c->members, c->count * 16, nullptr};
        *count = 1;
    }
    else if (count)
        *count = 1;
    return D3D_OK;
}

// Gives the first register of the named constant, or 0xFFFF when the name is absent. The handle
// comes from this same table, so Find cannot come back empty.
uint32_t ID3DXConstantTable::RegisterOf(const char* name) const
{
    D3DXHANDLE h = GetConstantByName(nullptr, name);
    if (!h)
        return 0xFFFF;
    return Find(h)->index;
}

// Four bytes per token; the search for the program's length is limited to 1 << 20 tokens.
uint32_t D3DXGetShaderSize(const uint32_t* function)
{
    return uint32_t(Vesk::Gpu::ShaderTokenCount(function, 1u << 20) * 4);
}

uint32_t D3DXGetShaderVersion(const uint32_t* function)
{
    return function ? function[0] : 0;
}

// Walks the tokens to the first constant-table comment, copies its body into a byte block and
// unpacks the entries. All offsets and counts in the block are checked before use, and damaged
// data gives D3DXERR_INVALIDDATA with the table left null.
HRESULT D3DXGetShaderConstantTable(const uint32_t* function, ID3DXConstantTable** table)
{
    if (!function || !table)
        return D3DERR_INVALIDCALL;
    *table = nullptr;
    size_t count = Vesk::Gpu::ShaderTokenCount(function, 1u << 20);
    if (count == 0)
        return D3DXERR_INVALIDDATA;
    uint32_t version = function[0];
    // Looks for the constant-table comment; a program without one has an empty table.
    for (size_t i = 1; i < count;)
    {
        uint32_t t = function[i];
        if ((t & 0xFFFF) != OP_COMMENT)
        {
            // Other tokens are stepped over one at a time, operands included, so the walk does not
            // depend on instruction lengths, which models 1.x leave at 0.
            ++i;
            continue;
        }
        // Bits 16 to 30 hold the comment's length in tokens, not counting the comment token
        // itself: 0x0009FFFE has length 9.
        uint32_t len = (t >> 16) & 0x7FFF;
        if (len >= 1 && i + 1 + len <= count && function[i + 1] == kCtab)
        {
            // The tag word is left out because offsets count from the header behind it. A length
            // of 9 leaves 8 words, or 32 bytes.
            std::vector<uint8_t> blob(size_t(len - 1) * 4);
            for (uint32_t k = 0; k + 1 < len; ++k)
                for (int b = 0; b < 4; ++b)
                    blob[size_t(k) * 4 + size_t(b)] = uint8_t(function[i + 2 + k] >> (8 * b));
            const uint8_t* p = blob.data();
            size_t size = blob.size();
            // The header's seven words take 28 bytes, and the fixed reads below depend on them
            // being there.
            if (size < 28)
                return D3DXERR_INVALIDDATA;
            uint32_t creatorOff = U32(p + 4), tableVersion = U32(p + 8), n = U32(p + 12),
                     infoOff = U32(p + 16);
            // Each entry takes 20 bytes. The sum is made in 64 bits so that a huge count cannot
            // wrap around and pass: offset 28 with 2 entries needs 68 bytes.
            if (uint64_t(infoOff) + uint64_t(n) * 20 > size)
                return D3DXERR_INVALIDDATA;
            std::string creator;
            // Offset 0 means that no creator is given and leaves the name empty; another offset
            // must lead to a complete string.
            if (creatorOff && !ReadCString(p, size, creatorOff, creator))
                return D3DXERR_INVALIDDATA;
            std::vector<ID3DXConstantTable::Constant> constants;
            for (uint32_t c = 0; c < n; ++c)
            {
                const uint8_t* e = p + infoOff + size_t(c) * 20;
                ID3DXConstantTable::Constant k;
                if (!ReadCString(p, size, U32(e), k.name))
                    return D3DXERR_INVALIDDATA;
                uint16_t set = U16(e + 4);
                // Checked before the cast, so that the enum can hold only a known register set.
                if (set > D3DXRS_SAMPLER)
                    return D3DXERR_INVALIDDATA;
                k.set = D3DXREGISTER_SET(set);
                k.index = U16(e + 6);
                k.count = U16(e + 8);
                uint32_t typeOff = U32(e + 12);
                // Type information is optional: with offset 0 the type fields keep their initial
                // values. Otherwise six 16-bit values, 12 bytes, must fit in the block.
                if (typeOff)
                {
                    if (uint64_t(typeOff) + 12 > size)
                        return D3DXERR_INVALIDDATA;
                    const uint8_t* ti = p + typeOff;
                    k.cls = U16(ti);
                    k.type = U16(ti + 2);
                    k.rows = U16(ti + 4);
                    k.columns = U16(ti + 6);
                    k.elements = U16(ti + 8);
                    k.members = U16(ti + 10);
                }
                constants.push_back(std::move(k));
            }
            *table = new ID3DXConstantTable(std::move(blob), std::move(creator), tableVersion,
                                            std::move(constants));
            return D3D_OK;
        }
        // Jumps over the whole comment, so its contents are not mistaken for tokens of the
        // program.
        i += 1 + len;
    }
    *table = new ID3DXConstantTable({}, std::string(), version & 0xFFFF, {});
    return D3D_OK;
}

// Runs three stages that share one error text: preprocessing, assembly, and a trial decode of the
// result. Each stage runs only if the one before it succeeded. A shader buffer is returned only
// when all three pass.
HRESULT D3DXAssembleShader(const char* src, uint32_t srcLength, const D3DXMACRO* defines,
                           ID3DXInclude* include, uint32_t flags, ID3DXBuffer** shader, ID3DXBuffer** errors)
{
    (void)flags;
    // The outputs are cleared before the arguments are checked, so they do not keep old pointers
    // after any kind of failure.
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    if (!src || !shader)
        return D3DERR_INVALIDCALL;
    std::string errorText;
    Vesk::D3dx::ShaderPreprocessor pre(include, errorText, Vesk::D3dx::CommentStyle::Assembly);
    // The list ends at the first entry with a null name, and the limit of 1024 stops a list that
    // lacks one. A null definition defines the macro as empty text.
    for (int i = 0; defines && defines[i].Name && i < 1024; ++i)
        pre.Define(defines[i].Name, defines[i].Definition ? defines[i].Definition : "");
    std::vector<SourceLine> lines;
    bool ok = pre.Run(src, srcLength, lines);
    std::vector<uint32_t> tokens;
    Assembler as(errorText);
    if (ok)
        ok = as.Run(lines, tokens);
    if (ok)
    {
        // What the device would refuse is an error here, at the line that caused it.
        std::string why;
        // The reason may begin with "token N: ". The number is looked up as an instruction start
        // to find the source line, and the prefix is cut off for the message: "token 7: bad mask"
        // is reported as "bad mask" at the line that began at token 7.
        if (!Vesk::Gpu::DecodeShader(tokens.data(), tokens.size(), &why))
        {
            size_t n = 0;
            const SourceLine* at = nullptr;
            if (std::sscanf(why.c_str(), "token %zu", &n) == 1)
                at = as.LineAtToken(n);
            if (!at)
                at = as.LastLine(); // problems found at the end (an open block) belong to the last line
            size_t colon = why.find(": ");
            std::string what = colon == std::string::npos ? why : why.substr(colon + 2);
            static const SourceLine none{"", 0, ""};
            as.Report(what, at ? at : &none);
            ok = false;
        }
    }
    if (!ok)
    {
        if (errors)
            *errors = TextBuffer(errorText);
        return D3DXERR_INVALIDDATA;
    }
    *shader = D3DXCreateBufferFrom(tokens.data(), tokens.size() * 4);
    // Text can be present after a success too, and it is passed on without changing the result.
    if (errors && !errorText.empty())
        *errors = TextBuffer(errorText);
    return D3D_OK;
}

// Clears its outputs, lets the HLSL compiler produce tokens, and copies them into a buffer. Null
// names for the function or profile are passed on as empty strings. The constant table is not
// built separately but read back from the comment inside the finished tokens.
HRESULT D3DXCompileShader(const char* src, uint32_t srcLength, const D3DXMACRO* defines,
                          ID3DXInclude* include, const char* functionName, const char* profile,
                          uint32_t flags, ID3DXBuffer** shader, ID3DXBuffer** errors,
                          ID3DXConstantTable** constantTable)
{
    (void)flags;
    if (shader)
        *shader = nullptr;
    if (constantTable)
        *constantTable = nullptr;
    if (errors)
        *errors = nullptr;
    if (!src || !shader)
        return D3DERR_INVALIDCALL;
    std::string errorText;
    std::vector<uint32_t> tokens;
    bool ok = Vesk::D3dx::Hlsl::Compile(src, srcLength, defines, include, functionName ? functionName : "",
                                        profile ? profile : "", tokens, errorText);
    if (!ok)
    {
        // Makes sure a failed compile comes with some text, so a caller that prints the buffer has
        // something to show.
        if (errorText.empty())
            errorText = "1: error: compilation failed\n";
        if (errors)
            *errors = TextBuffer(errorText);
        return D3DXERR_INVALIDDATA;
    }
    *shader = D3DXCreateBufferFrom(tokens.data(), tokens.size() * 4);
    // An unreadable constant table does not undo a good compile: the shader is still returned with
    // D3D_OK, and the caller must be ready for a null table.
    if (constantTable && FAILED(D3DXGetShaderConstantTable(tokens.data(), constantTable)))
        *constantTable = nullptr;
    return D3D_OK;
}
