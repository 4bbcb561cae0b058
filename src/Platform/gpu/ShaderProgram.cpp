// Decoding and checking of shader token streams.
#include "Platform/gpu/ShaderProgram.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace Vesk::Gpu
{
using namespace Sh;

// Gives the register counts that Readable and Writable test indices against. Each count is an
// exclusive bound: 8 constants in pixel 1.x means c0 to c7, and 0 bars the register type
// altogether. The brace lists fill ShaderLimits by position, so a field inserted or moved in that
// struct shifts these values. The model itself is not checked here; Decode rejects unknown models
// before calling.
ShaderLimits LimitsFor(bool pixel, uint8_t major, uint8_t minor)
{
    if (!pixel)
    {
        if (major < 2)
            return {12, 16, 256, 0, 8, 0, 0, 0, 0};
        if (major == 2)
            return {minor ? 32u : 12u, 16, 256, 0, 8, 0, 0, 16, 16};
        return {32, 16, 256, 0, 12, 0, 4, 16, 16};
    }
    // Pixel 1.4 has a larger register set than 1.0 to 1.3, hence the tests on the minor version.
    // Colour outputs stay at 0 for all of 1.x, which makes Writable refuse colour output registers
    // there.
    if (major < 2)
        return {minor >= 4 ? 6u : 2u, 2, 8, minor >= 4 ? 6u : 4u, 0, 0, minor >= 4 ? 6u : 4u, 0, 0};
    if (major == 2)
        return {minor ? 32u : 12u, 2, 32, 8, 0, 4, 16, minor ? 16u : 0u, minor ? 16u : 0u};
    return {32, 10, 224, 0, 0, 4, 16, 16, 16};
}

// Measures a stream of unknown length within a buffer of max words. The result counts the version
// word and the end token, as Decode needs to see the end token too; 0 means null, empty,
// unterminated or badly framed input.
size_t ShaderTokenCount(const uint32_t* tokens, size_t max)
{
    if (!tokens || max == 0)
        return 0;
    // The stream ends at its first end-token word: nothing after it is read, so that a comment
    // whose length runs past the end cannot lead the count out of the buffer.
    size_t end = 1;
    while (end < max && tokens[end] != kEndToken)
        ++end;
    if (end >= max)
        return 0;
    // The instructions and comments up to it must end there, not inside a comment.
    size_t i = 1;
    while (i < end)
    {
        uint32_t t = tokens[i];
        if ((t & 0xFFFF) == OP_COMMENT)
        {
            size_t length = (t >> 16) & 0x7FFF;
            // The comment's own word and its payload must fit before the end token. With the
            // comment at 1 and the end at 4, a length of 2 passes and moves i to 4, while a length
            // of 3 would swallow the end token and gives 0. A payload word equal to the end token
            // also lands here, since the search above stopped inside the comment.
            if (length >= end - i)
                return 0;
            i += 1 + length;
        }
        else
            ++i;
    }
    return end + 1;
}

namespace
{

// Operand counts of one opcode as Info tabulates them. A dest of -1 marks an opcode the table does
// not know, which OperandShapeOf turns into false; a sources of -1 is resolved there from the
// version.
struct OpInfo
{
    int8_t dest;    // 1 has a destination
    int8_t sources; // -1: depends on the model
};

OpInfo Info(uint16_t op)
{
    switch (op)
    {
    case OP_NOP:
    case OP_RET:
    case OP_ENDLOOP:
    case OP_ENDREP:
    case OP_ELSE:
    case OP_ENDIF:
    case OP_BREAK:
    case OP_PHASE:
        return {0, 0};
    case OP_MOV:
    case OP_RCP:
    case OP_RSQ:
    case OP_EXP:
    case OP_LOG:
    case OP_LIT:
    case OP_FRC:
    case OP_ABS:
    case OP_NRM:
    case OP_MOVA:
    case OP_EXPP:
    case OP_LOGP:
    case OP_DSX:
    case OP_DSY:
    case OP_TEXBEM:
    case OP_TEXBEML:
    case OP_TEXREG2AR:
    case OP_TEXREG2GB:
    case OP_TEXREG2RGB:
    case OP_TEXM3x2PAD:
    case OP_TEXM3x2TEX:
    case OP_TEXM3x3PAD:
    case OP_TEXM3x3TEX:
    case OP_TEXM3x3VSPEC:
    case OP_TEXDP3TEX:
    case OP_TEXM3x2DEPTH:
    case OP_TEXDP3:
    case OP_TEXM3x3:
        return {1, 1};
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DP3:
    case OP_DP4:
    case OP_MIN:
    case OP_MAX:
    case OP_SLT:
    case OP_SGE:
    case OP_DST:
    // The matrix forms carry two operand tokens whatever their size: the second names the first
    // matrix row and the other rows are the registers after it.
    case OP_M4x4:
    case OP_M4x3:
    case OP_M3x4:
    case OP_M3x3:
    case OP_M3x2:
    case OP_POW:
    case OP_CRS:
    case OP_SETP:
    case OP_TEXLDL:
    case OP_TEXM3x3SPEC:
    case OP_BEM:
        return {1, 2};
    case OP_MAD:
    case OP_LRP:
    case OP_CND:
    case OP_CMP:
    case OP_DP2ADD:
        return {1, 3};
    case OP_TEXLDD:
        return {1, 4};
    case OP_SGN:
    case OP_SINCOS:
    case OP_TEX:
    case OP_TEXCOORD:
        return {1, -1};
    // The register these two work on sits in the destination slot of the token stream, so they
    // count as having a destination and no source.
    case OP_TEXKILL:
    case OP_TEXDEPTH:
        return {1, 0};
    case OP_CALL:
    case OP_LABEL:
    case OP_REP:
    case OP_IF:
    case OP_BREAKP:
        return {0, 1};
    case OP_CALLNZ:
    case OP_LOOP:
    case OP_IFC:
    case OP_BREAKC:
        return {0, 2};
    // Declarations and definitions end up here as well. Decode consumes them before it asks for an
    // operand shape, because their tokens after the opcode are not ordinary operands.
    default:
        return {-1, 0};
    }
}

// Whether the model has the instruction at all.
bool Allowed(uint16_t op, bool ps, uint32_t ver)
{
    // The flags are cumulative: pixel 3.0 (0x300) sets ps2x as well as ps3, and vertex 3.0 sets
    // vs2, vs2x and vs3. Only ps1 has an upper bound, so a case that returns ps2x covers 2.1 and
    // everything above it.
    bool ps1 = ps && ver < 0x200, ps2x = ps && ver >= 0x201, ps3 = ps && ver >= 0x300;
    bool vs2 = !ps && ver >= 0x200, vs2x = !ps && ver >= 0x201, vs3 = !ps && ver >= 0x300;
    switch (op)
    {
    case OP_NOP:
    case OP_MOV:
    case OP_ADD:
    case OP_SUB:
    case OP_MAD:
    case OP_MUL:
    case OP_DP3:
    case OP_DEF:
    case OP_DCL:
        return true;
    case OP_LRP:
        return ps || vs2;
    case OP_DP4:
        return !ps || ver >= 0x102;
    case OP_RCP:
    case OP_RSQ:
    case OP_EXP:
    case OP_LOG:
    case OP_FRC:
    case OP_MIN:
    case OP_MAX:
    case OP_M4x4:
    case OP_M4x3:
    case OP_M3x4:
    case OP_M3x3:
    case OP_M3x2:
        return !ps || !ps1;
    case OP_SLT:
    case OP_SGE:
    case OP_LIT:
    case OP_DST:
    case OP_EXPP:
    case OP_LOGP:
        return !ps;
    case OP_POW:
    case OP_CRS:
    case OP_ABS:
    case OP_NRM:
    case OP_SINCOS:
        return vs2 || (ps && !ps1);
    case OP_SGN:
    case OP_MOVA:
        return vs2;
    case OP_CALL:
    case OP_CALLNZ:
    case OP_LOOP:
    case OP_RET:
    case OP_ENDLOOP:
    case OP_LABEL:
    case OP_REP:
    case OP_ENDREP:
    case OP_IF:
    case OP_ELSE:
    case OP_ENDIF:
    case OP_DEFB:
    case OP_DEFI:
        // Vertex programs get flow control from 2.0, pixel programs only from 2.1. This is not the
        // last word for loop: its aL operand must also pass Readable, which refuses it to pixel
        // programs below 3.0.
        return vs2 || ps2x;
    case OP_IFC:
    case OP_BREAK:
    case OP_BREAKC:
    case OP_BREAKP:
    case OP_SETP:
        return vs2x || ps2x;
    case OP_DSX:
    case OP_DSY:
    case OP_TEXLDD:
        return ps2x;
    case OP_TEXLDL:
        return vs3 || ps3;
    case OP_TEXCOORD:
    case OP_TEX:
    case OP_TEXKILL:
        return ps;
    case OP_CND:
        return ps1;
    case OP_CMP:
        return ps && ver >= 0x102;
    case OP_DP2ADD:
        return ps && !ps1;
    case OP_TEXBEM:
    case OP_TEXBEML:
    case OP_TEXREG2AR:
    case OP_TEXREG2GB:
    case OP_TEXM3x2PAD:
    case OP_TEXM3x2TEX:
    case OP_TEXM3x3PAD:
    case OP_TEXM3x3TEX:
    case OP_TEXM3x3SPEC:
    case OP_TEXM3x3VSPEC:
        return ps1 && ver <= 0x103;
    case OP_TEXREG2RGB:
    case OP_TEXDP3TEX:
    case OP_TEXM3x2DEPTH:
    case OP_TEXDP3:
    case OP_TEXM3x3:
        return ps1 && ver >= 0x102 && ver <= 0x103;
    case OP_TEXDEPTH:
    case OP_BEM:
    case OP_PHASE:
        return ps1 && ver == 0x104;
    default:
        (void)ps3;
        return false;
    }
}

// Bounded cursor over the tokens. Once a read runs past the end, ok stays false, so a caller may
// do several reads and test ok once afterwards.
struct Reader
{
    const uint32_t* t;
    size_t n;
    size_t pos;
    bool ok = true;
    uint32_t Next()
    {
        if (pos >= n)
        {
            // The 0 returned here is only a filler and a legal literal value, so callers have to
            // look at ok and not at the word.
            ok = false;
            return 0;
        }
        return t[pos++];
    }
};

// Decodes one stream in a single pass. Decode reads each instruction, ReadDest and ReadSource take
// its operands and check them against m_L, and the results gather in m_P. An instance serves for
// one Run, as a successful Run moves m_P out.
class Decoder
{
public:
    Decoder(const uint32_t* tokens, size_t count) : m_R{tokens, count, 0} {}

    // On failure the partly filled program is dropped and the caller gets null plus the message.
    // On success the error string is left untouched, so it cannot be used to tell the two apart.
    std::shared_ptr<const ShaderProgram> Run(std::string* error)
    {
        bool good = Decode();
        if (!good)
        {
            if (error)
                *error = m_Error;
            return nullptr;
        }
        return std::make_shared<const ShaderProgram>(std::move(m_P));
    }

private:
    // Keeps the first message only. Callers may call Fail again after a helper has already failed,
    // as the declaration branch does with ReadDest, and the more exact inner reason survives. The
    // token number counts from the version word, which is token 0. The constant false result
    // allows return Fail(...) in every checker.
    bool Fail(const char* what)
    {
        if (m_Error.empty())
        {
            char buf[160];
            std::snprintf(buf, sizeof(buf), "token %u: %s", unsigned(m_InstrStart), what);
            m_Error = buf;
        }
        return false;
    }

    // Tells whether a register may be a source in this model. For a relative operand the index is
    // just the base; the sum with the address register is known only at run time, so whoever
    // resolves it has to bound it there.
    bool Readable(uint8_t type, uint32_t index) const
    {
        const ShaderLimits& l = m_L;
        bool ps = m_P.pixel;
        uint32_t ver = m_P.Version();
        switch (type)
        {
        case REG_TEMP:
            return index < l.temps;
        case REG_INPUT:
            return index < l.inputs;
        case REG_CONST:
            return index < l.consts;
        // The same type number means the address register in vertex programs and a texture
        // register in pixel programs. Every test on REG_ADDR or REG_TEXTURE therefore needs the
        // program kind beside it.
        case REG_ADDR:
            return ps ? index < l.textures : (index == 0);
        case REG_CONSTINT:
            return index < l.ints;
        case REG_CONSTBOOL:
            return index < l.bools;
        case REG_LOOP:
            return index == 0 && (ps ? ver >= 0x300 : ver >= 0x200);
        case REG_SAMPLER:
            return index < l.samplers && (ps ? ver >= 0x200 : ver >= 0x300);
        case REG_PREDICATE:
            return index == 0 && ver >= 0x201;
        case REG_MISCTYPE:
            return ps && ver >= 0x300 && index < 2;
        case REG_LABEL:
            return ver >= 0x200 && index < 2048;
        default:
            return false;
        }
    }

    // Tells whether an instruction may write a register. Constants, inputs and samplers fall to
    // the default and are refused, which is why declarations and definitions call ReadDest with
    // the check turned off.
    bool Writable(uint8_t type, uint32_t index) const
    {
        const ShaderLimits& l = m_L;
        bool ps = m_P.pixel;
        uint32_t ver = m_P.Version();
        switch (type)
        {
        case REG_TEMP:
            return index < l.temps;
        case REG_ADDR:
            return ps ? (ver < 0x200 && index < l.textures) : index == 0;
        case REG_RASTOUT:
            return !ps && ver < 0x300 && index < 3;
        case REG_ATTROUT:
            return !ps && ver < 0x300 && index < 2;
        // In vertex programs below 3.0 this type holds the 8 texture coordinate outputs, in 3.0
        // all 12 general outputs; the count in m_L covers both.
        case REG_OUTPUT:
            return !ps && index < l.outputs;
        case REG_COLOROUT:
            return ps && index < l.colorOuts;
        case REG_DEPTHOUT:
            return ps && ver >= 0x200 && index == 0;
        case REG_PREDICATE:
            return index == 0 && ver >= 0x201;
        default:
            return false;
        }
    }

    // Reads the address register of a relative operand. From 2.0 on it is a token of its own
    // directly behind the operand, so this has to run before any further operand is read or the
    // stream goes out of step.
    bool ReadRelative(uint32_t tok, uint8_t& relType, uint8_t& relComp)
    {
        if (m_P.Version() < 0x200)
        {
            // Models 1.x address constants through a0.x only, without an extra token.
            relType = REG_ADDR;
            relComp = 0;
            return true;
        }
        uint32_t rel = m_R.Next();
        if (!m_R.ok || !(rel & kParamBit))
            return Fail("broken relative address");
        relType = TokenRegType(rel);
        // Takes the lowest two swizzle bits, which select the first component. An address token
        // with swizzle .yyyy gives 1, so y is used.
        relComp = uint8_t((rel >> 16) & 3);
        // Vertex programs may address through a0 or aL, pixel programs only through aL. The pixel
        // test matters because a texture register would show the same type number as a0.
        if (!(relType == REG_ADDR && !m_P.pixel && TokenRegIndex(rel) == 0) &&
            !(relType == REG_LOOP && TokenRegIndex(rel) == 0))
            return Fail("relative address through a register that cannot address");
        (void)tok;
        return true;
    }

    bool ReadSource(ShaderSource& s)
    {
        uint32_t tok = m_R.Next();
        if (!m_R.ok || !(tok & kParamBit))
            return Fail("missing source operand");
        s.type = TokenRegType(tok);
        s.index = uint16_t(TokenRegIndex(tok));
        // Two bits per component with x lowest: 0xE4 unpacks to 0, 1, 2, 3, the unchanged .xyzw,
        // and 0x00 repeats x four times.
        uint8_t sw = uint8_t(tok >> 16);
        for (int k = 0; k < 4; ++k)
            s.swizzle[k] = (sw >> (2 * k)) & 3;
        s.mod = uint8_t((tok >> 24) & 0xF);
        if (s.mod > SRC_NOT)
            return Fail("unknown source modifier");
        s.relative = (tok & kRelativeBit) != 0;
        // ReadRelative has already recorded its message, so a bare false is enough here.
        if (s.relative && !ReadRelative(tok, s.relType, s.relComponent))
            return false;
        if (s.relative && !(s.type == REG_CONST || (s.type == REG_INPUT && m_P.Version() >= 0x300)))
            return Fail("relative addressing of a register that cannot be addressed");
        if (!Readable(s.type, s.index))
            return Fail("source register out of range or not readable in this model");
        return true;
    }

    // Reads a destination token. With writeCheck false only the encoding is checked, not whether
    // the register may be written; the caller then has to test type and index itself. Of the
    // result modifiers only saturate is kept.
    bool ReadDest(ShaderDest& d, bool writeCheck = true)
    {
        uint32_t tok = m_R.Next();
        if (!m_R.ok || !(tok & kParamBit))
            return Fail("missing destination operand");
        d.type = TokenRegType(tok);
        d.index = uint16_t(TokenRegIndex(tok));
        d.mask = uint8_t((tok >> 16) & 0xF);
        uint8_t rm = uint8_t((tok >> 20) & 0xF);
        d.saturate = (rm & DST_SATURATE) != 0;
        int sh = int((tok >> 24) & 0xF);
        // The shift is a 4-bit two's complement number: 1 stays 1 (times two), while 15 becomes -1
        // (half). Encodings 4 to 12 come out as 4 to 7 or -8 to -4 and fail the range test below.
        d.shift = int8_t(sh >= 8 ? sh - 16 : sh);
        if (d.shift != 0 && !(m_P.pixel && m_P.major < 2))
            return Fail("result shift outside pixel models 1.x");
        if (d.shift > 3 || d.shift < -3)
            return Fail("result shift out of range");
        d.relative = (tok & kRelativeBit) != 0;
        if (d.relative)
        {
            if (!ReadRelative(tok, d.relType, d.relComponent))
                return false;
            if (!(d.type == REG_OUTPUT && !m_P.pixel && m_P.major >= 3))
                return Fail("relative addressing of a destination that cannot be addressed");
        }
        if (d.mask == 0)
            return Fail("empty write mask");
        if (writeCheck && !Writable(d.type, d.index))
            return Fail("destination register out of range or not writable in this model");
        return true;
    }

    // Fills m_P from the whole stream. Instructions are appended to code and jumps are stored as
    // indices into it, patched in once the closing instruction is met. Checks that need the
    // complete program, such as called labels and declared outputs, wait until after the loop.
    bool Decode()
    {
        uint32_t ver = m_R.Next();
        if (!m_R.ok)
            return Fail("empty stream");
        uint32_t kind = ver & 0xFFFF0000u;
        if (kind != 0xFFFF0000u && kind != 0xFFFE0000u)
            return Fail("not a shader version token");
        m_P.pixel = kind == 0xFFFF0000u;
        m_P.major = uint8_t(ver >> 8);
        m_P.minor = uint8_t(ver);
        uint32_t v = m_P.Version();
        // Version() packs major and minor as 0x104 for 1.4. Refusing other values here lets the
        // later code use plain range comparisons on v without meeting a model in between.
        bool known = m_P.pixel ? (v >= 0x100 && v <= 0x104) || v == 0x200 || v == 0x201 || v == 0x300
                               : v == 0x101 || v == 0x200 || v == 0x201 || v == 0x300;
        if (!known)
            return Fail("unsupported shader model");
        m_L = LimitsFor(m_P.pixel, m_P.major, m_P.minor);

        // Open blocks: index of the opening instruction.
        std::vector<uint32_t> blocks;
        // Labels stand after the main program, so a call usually comes before its label. The
        // numbers are collected here and looked up after the loop.
        std::vector<uint32_t> calledLabels;
        bool inSubroutines = false;
        bool ended = false;
        while (m_R.ok && m_R.pos < m_R.n)
        {
            m_InstrStart = m_R.pos;
            uint32_t tok = m_R.Next();
            if (tok == kEndToken)
            {
                ended = true;
                break;
            }
            uint16_t op = uint16_t(tok & 0xFFFF);
            if (op == OP_COMMENT)
            {
                uint32_t len = (tok >> 16) & 0x7FFF;
                // The payload is skipped without Next, so its bound is tested here. Subtracting
                // from n avoids adding a length to pos, and pos is at most n at this point.
                if (m_R.n - m_R.pos < len)
                    return Fail("comment runs past the end");
                m_R.pos += len;
                continue;
            }
            if (tok & kParamBit)
                return Fail("parameter token where an instruction was expected");
            if (!Allowed(op, m_P.pixel, v))
                return Fail("instruction not available in this model");
            size_t start = m_R.pos;
            // Number of tokens after the instruction word. From 2.0 on it must equal what was
            // really read: a mad with plain operands takes 4 (one destination, three sources), and
            // one more for each relative operand or predicate. For 1.x the field is not consulted.
            uint32_t length = (tok >> 24) & 0xF;
            ShaderInstruction in;
            in.op = op;
            in.control = uint8_t((tok >> 16) & 0xFF);
            in.predicated = (tok & kPredicatedBit) != 0;
            in.coissue = (tok & kCoissueBit) != 0;
            // Index this instruction will have in code, not a position in the token stream.
            // Declarations, definitions and comments are not appended, so they do not advance it.
            in.line = uint32_t(m_P.code.size());
            if (in.coissue && !(m_P.pixel && m_P.major < 2))
                return Fail("co-issue outside pixel models 1.x");
            if (in.predicated && v < 0x201)
                return Fail("predication not available in this model");

            if (op == OP_DCL)
            {
                // The usage or texture kind comes first and the register after it. The register
                // goes through ReadDest without the write check, as inputs and samplers are
                // declared but cannot be written.
                uint32_t d = m_R.Next();
                ShaderDecl decl;
                ShaderDest dst;
                if (!m_R.ok || !(d & kParamBit) || !ReadDest(dst, false))
                    return Fail("broken declaration");
                decl.type = dst.type;
                decl.index = dst.index;
                decl.mask = dst.mask;
                if (dst.type == REG_SAMPLER)
                {
                    decl.texKind = uint8_t((d >> 27) & 0xF);
                    if (!Readable(REG_SAMPLER, dst.index) ||
                        (decl.texKind != TEX_2D && decl.texKind != TEX_CUBE && decl.texKind != TEX_VOLUME))
                        return Fail("bad sampler declaration");
                }
                else
                {
                    decl.usage = uint8_t(d & 0x1F);
                    decl.usageIndex = uint8_t((d >> 16) & 0xF);
                    // Which register types may carry a semantic depends on the model: inputs
                    // everywhere within their count, outputs only in vertex 3.0, texture registers
                    // only in pixel 2.x and the two miscellaneous inputs only in pixel 3.0.
                    bool okType = dst.type == REG_INPUT     ? dst.index < m_L.inputs
                                  : dst.type == REG_OUTPUT  ? (!m_P.pixel && m_P.major >= 3 && dst.index < 12)
                                  : dst.type == REG_TEXTURE ? (m_P.pixel && m_P.major == 2 && dst.index < 8)
                                  : dst.type == REG_MISCTYPE ? (m_P.pixel && m_P.major >= 3 && dst.index < 2)
                                                             : false;
                    if (!okType || decl.usage > 13)
                        return Fail("bad declaration");
                }
                m_P.decls.push_back(decl);
                if (v >= 0x200 && length != m_R.pos - start)
                    return Fail("instruction length does not match its operands");
                continue;
            }
            if (op == OP_DEF || op == OP_DEFI || op == OP_DEFB)
            {
                ShaderDest dst;
                if (!ReadDest(dst, false))
                    return false;
                uint8_t want = op == OP_DEF ? REG_CONST : op == OP_DEFI ? REG_CONSTINT : REG_CONSTBOOL;
                if (dst.type != want || !Readable(want, dst.index))
                    return Fail("definition of a register that cannot be defined");
                int n = op == OP_DEFB ? 1 : 4;
                std::array<uint32_t, 4> lit{};
                // A boolean definition has one literal, the others four. The reads are not tested
                // one by one because ok keeps a failure until the check below. The length check
                // then expects 2 tokens for defb and 5 for def and defi, the register included.
                for (int k = 0; k < n; ++k)
                    lit[size_t(k)] = m_R.Next();
                if (!m_R.ok)
                    return Fail("definition runs past the end");
                if (op == OP_DEF)
                    m_P.floatDefs.push_back({dst.index,
                                             {std::bit_cast<float>(lit[0]), std::bit_cast<float>(lit[1]),
                                              std::bit_cast<float>(lit[2]), std::bit_cast<float>(lit[3])}});
                else if (op == OP_DEFI)
                    m_P.intDefs.push_back(
                        {dst.index, {int32_t(lit[0]), int32_t(lit[1]), int32_t(lit[2]), int32_t(lit[3])}});
                else
                    m_P.boolDefs.push_back({dst.index, lit[0] != 0});
                if (v >= 0x200 && length != m_R.pos - start)
                    return Fail("instruction length does not match its operands");
                continue;
            }

            OperandShape shape;
            if (!OperandShapeOf(op, m_P.pixel, v, shape))
                return Fail("unknown instruction");
            in.hasDest = shape.hasDest;
            in.srcCount = shape.sources;
            const int sources = shape.sources;
            if (in.hasDest)
            {
                // Texkill tests the register in its destination slot and does not write it, so a
                // read-only register such as a pixel 2.0 texture coordinate must not be refused by
                // the write check.
                bool plainWrite = !(op == OP_TEXKILL);
                if (!ReadDest(in.dst, plainWrite && !(op == OP_TEXKILL)))
                    return false;
                if (op == OP_TEXKILL)
                {
                    bool ok = in.dst.type == REG_TEMP || (m_P.pixel && in.dst.type == REG_TEXTURE &&
                                                          in.dst.index < std::max(m_L.textures, 1u));
                    if (!ok)
                        return Fail("texkill of a register it cannot test");
                }
                if (op == OP_SETP && in.dst.type != REG_PREDICATE)
                    return Fail("setp writes the predicate register");
                if (op != OP_SETP && in.dst.type == REG_PREDICATE)
                    return Fail("only setp writes the predicate register");
                if (op == OP_MOVA && in.dst.type != REG_ADDR)
                    return Fail("mova writes the address register");
                // Vertex 1.x has no mova and loads a0 with a plain mov; from 2.0 on only mova may
                // write it. Pixel programs are left out because their texture registers share the
                // type number.
                if (in.dst.type == REG_ADDR && !m_P.pixel && op != OP_MOVA && !(v < 0x200 && op == OP_MOV))
                    return Fail("the address register is written by mova");
            }
            // The predicate token stands between the destination and the sources, so it has to be
            // read at exactly this point.
            if (in.predicated && !ReadSource(in.pred))
                return false;
            if (in.predicated && in.pred.type != REG_PREDICATE)
                return Fail("predicate operand is not the predicate register");
            for (int k = 0; k < sources; ++k)
                if (!ReadSource(in.src[k]))
                    return false;
            if (v >= 0x200 && length != m_R.pos - start)
                return Fail("instruction length does not match its operands");

            // Operand kinds of the special instructions.
            auto srcIs = [&](int k, uint8_t type) { return in.src[k].type == type; };
            switch (op)
            {
            case OP_TEX:
                if (v >= 0x200 && !srcIs(1, REG_SAMPLER))
                    return Fail("texld samples through a sampler register");
                // From 2.0 on the sampler is an operand. Before that the destination number
                // selects it: tex t1 reads sampler 1, and in 1.4 texld r2, t0 reads sampler 2.
                if (v >= 0x200)
                    m_P.samplerMask |= 1u << in.src[1].index;
                else
                    m_P.samplerMask |= 1u << in.dst.index;
                if (v >= 0x200 && in.control > TEXLD_BIAS)
                    return Fail("unknown texld form");
                // The level of detail comes from the coordinate differences between neighbouring
                // pixels, so the program has to run on all four lanes. Texldl and texldd do not
                // set this flag, as their operands supply the level or the gradients.
                m_P.needsQuad = true;
                break;
            case OP_TEXLDL:
                if (!srcIs(1, REG_SAMPLER))
                    return Fail("texldl samples through a sampler register");
                m_P.samplerMask |= 1u << in.src[1].index;
                break;
            case OP_TEXLDD:
                if (!srcIs(1, REG_SAMPLER))
                    return Fail("texldd samples through a sampler register");
                m_P.samplerMask |= 1u << in.src[1].index;
                break;
            case OP_DSX:
            case OP_DSY:
                m_P.needsQuad = true;
                break;
            case OP_TEXKILL:
                m_P.mayKill = true;
                break;
            case OP_TEXDEPTH:
            case OP_TEXM3x2DEPTH:
                m_P.writesDepth = true;
                break;
            case OP_IFC:
            case OP_BREAKC:
            case OP_SETP:
                // The control byte holds the comparison code. Values outside this range name no
                // comparison, so they are stopped before they reach the program.
                if (in.control < CMP_GT || in.control > CMP_LE)
                    return Fail("unknown comparison");
                break;
            case OP_LOOP:
                if (!srcIs(0, REG_LOOP) || !srcIs(1, REG_CONSTINT))
                    return Fail("loop takes aL and an integer constant");
                break;
            case OP_REP:
                if (!srcIs(0, REG_CONSTINT))
                    return Fail("rep takes an integer constant");
                break;
            case OP_IF:
                if (!srcIs(0, REG_CONSTBOOL) && !srcIs(0, REG_PREDICATE))
                    return Fail("if takes a boolean constant or the predicate");
                break;
            case OP_BREAKP:
                if (!srcIs(0, REG_PREDICATE))
                    return Fail("breakp takes the predicate");
                break;
            case OP_CALL:
            case OP_LABEL:
                if (!srcIs(0, REG_LABEL))
                    return Fail("label operand expected");
                break;
            case OP_CALLNZ:
                if (!srcIs(0, REG_LABEL) || !(srcIs(1, REG_CONSTBOOL) || srcIs(1, REG_PREDICATE)))
                    return Fail("callnz takes a label and a boolean constant or the predicate");
                break;
            default:
                // The opcode range of the 1.x texture-address instructions also contains cnd, def,
                // expp and logp, which are no texture operations and are excluded by name. As with
                // tex, the destination number selects the sampler.
                if (op >= OP_TEXBEM && op <= OP_TEXM3x3 && op != OP_CND && op != OP_DEF && op != OP_EXPP &&
                    op != OP_LOGP)
                {
                    if (in.dst.type != REG_TEXTURE || (sources > 0 && !srcIs(0, REG_TEXTURE)))
                        return Fail("texture-address instruction on a register that is not a texture");
                    m_P.samplerMask |= 1u << in.dst.index;
                    m_P.needsQuad = true;
                }
                for (int k = 0; k < sources; ++k)
                    if (in.src[k].type == REG_SAMPLER || in.src[k].type == REG_LABEL)
                        return Fail("sampler or label used as a value");
                break;
            }
            if (in.hasDest && in.dst.type == REG_DEPTHOUT)
                m_P.writesDepth = true;

            // The index the current instruction gets when it is appended at the end of this pass.
            // Until then code[here] does not exist, though blocks may already contain here.
            uint32_t here = uint32_t(m_P.code.size());
            switch (op)
            {
            case OP_IF:
            case OP_IFC:
            case OP_LOOP:
            case OP_REP:
                blocks.push_back(here);
                // The new block is already on the stack but not yet in code, so the size test
                // keeps the lambda from reading beyond the vector. What is counted is thus the
                // loops around the new block, not the block itself.
                if (std::count_if(blocks.begin(), blocks.end(),
                                  [&](uint32_t b) {
                                      return m_P.code.size() > b &&
                                             (m_P.code[b].op == OP_LOOP || m_P.code[b].op == OP_REP);
                                  }) > 4)
                    return Fail("loops nested too deeply");
                if (blocks.size() > 24)
                    return Fail("blocks nested too deeply");
                break;
            case OP_ELSE:
                if (blocks.empty() ||
                    (m_P.code[blocks.back()].op != OP_IF && m_P.code[blocks.back()].op != OP_IFC))
                    return Fail("else without if");
                // The if points to its else, and the else takes its place as the open block for
                // endif to patch. With if at 2, else at 5 and endif at 8, code[2].jump is 5 and
                // code[5].jump is 8; without the else, code[2].jump is 8.
                m_P.code[blocks.back()].jump = here;
                blocks.back() = here;
                break;
            case OP_ENDIF:
                if (blocks.empty() ||
                    (m_P.code[blocks.back()].op != OP_IF && m_P.code[blocks.back()].op != OP_IFC &&
                     m_P.code[blocks.back()].op != OP_ELSE))
                    return Fail("endif without if");
                m_P.code[blocks.back()].jump = here;
                blocks.pop_back();
                break;
            case OP_ENDLOOP:
            case OP_ENDREP:
            {
                uint16_t want = op == OP_ENDLOOP ? OP_LOOP : OP_REP;
                if (blocks.empty() || m_P.code[blocks.back()].op != want)
                    return Fail(op == OP_ENDLOOP ? "endloop without loop" : "endrep without rep");
                // Loop and end point at each other: the opening instruction gets the index of the
                // end, the end gets the index of the opening one. The latter is set on the local
                // copy, which is appended below.
                m_P.code[blocks.back()].jump = here;
                in.jump = blocks.back();
                blocks.pop_back();
                break;
            }
            case OP_BREAK:
            case OP_BREAKC:
            case OP_BREAKP:
                // The whole stack is searched, not just the innermost block, because a break often
                // stands inside an if within the loop.
                if (std::none_of(blocks.begin(), blocks.end(),
                                 [&](uint32_t b)
                                 { return m_P.code[b].op == OP_LOOP || m_P.code[b].op == OP_REP; }))
                    return Fail("break outside a loop");
                break;
            case OP_LABEL:
                if (!blocks.empty())
                    return Fail("label inside a block");
                // The main program ends at the first label; later labels must not move this mark,
                // hence the flag.
                if (!inSubroutines)
                    m_P.mainEnd = here;
                inSubroutines = true;
                for (const auto& l : m_P.labels)
                    if (l.first == in.src[0].index)
                        return Fail("label defined twice");
                // Stores the label number with the index of the first instruction after the label.
                // A label instruction at index 10 gives an entry of 11, and mainEnd is 10 if it is
                // the first.
                m_P.labels.push_back({in.src[0].index, here + 1});
                break;
            case OP_CALL:
            case OP_CALLNZ:
                calledLabels.push_back(in.src[0].index);
                break;
            case OP_RET:
                if (!blocks.empty())
                    return Fail("ret inside a block");
                break;
            default:
                break;
            }
            m_P.code.push_back(in);
        }
        // Errors from here on concern the whole program, so they are reported at the position
        // where reading stopped and not at the last instruction.
        m_InstrStart = m_R.pos;
        // The loop also leaves quietly when the tokens run out exactly between two instructions.
        // The reader is still ok then, and only the ended flag shows that the end token was not
        // met.
        if (!ended || !m_R.ok)
            return Fail("no end token");
        if (!blocks.empty())
            return Fail("block not closed");
        if (!inSubroutines)
            m_P.mainEnd = uint32_t(m_P.code.size());
        for (uint32_t l : calledLabels)
            if (std::none_of(m_P.labels.begin(), m_P.labels.end(),
                             [&](const auto& e) { return e.first == l; }))
                return Fail("call of a label that is not defined");
        if (m_P.major >= 3)
        {
            // Done after the loop, so a declaration counts wherever it stands in the stream.
            // Relative writes are exempt, as the register they reach is not known until the
            // program runs.
            for (const ShaderInstruction& in : m_P.code)
                if (in.hasDest && in.dst.type == REG_OUTPUT &&
                    std::none_of(m_P.decls.begin(), m_P.decls.end(),
                                 [&](const ShaderDecl& d)
                                 { return d.type == REG_OUTPUT && d.index == in.dst.index; }) &&
                    !in.dst.relative)
                    return Fail("output written without a declaration");
        }
        return true;
    }

    // Points at the caller's tokens without owning them, so they must stay alive during Run. The
    // program stores values and indices only and does not need them afterwards.
    Reader m_R;
    ShaderProgram m_P;
    // All zero until Decode has read the version token; operands checked before that would nearly
    // all be refused.
    ShaderLimits m_L{};
    std::string m_Error;
    size_t m_InstrStart = 0;
};

} // namespace

// Works out whether an opcode has a destination and how many sources follow it in the given
// version. It returns false and leaves shape untouched for an unknown opcode; whether the model
// offers the opcode at all is decided by Allowed.
bool OperandShapeOf(uint16_t op, bool pixel, uint32_t version, OperandShape& shape)
{
    const OpInfo info = Info(op);
    if (info.dest < 0)
        return false;
    int sources = info.sources;
    if (sources < 0)
    {
        // The same opcode changes its operands between models. Sincos reads a value and two
        // constants in 2.x but the value alone in 3.0. Tex has no source below 1.4, the
        // coordinates in 1.4, and coordinates plus sampler from 2.0 on.
        if (op == OP_SGN || op == OP_SINCOS)
            sources = version >= 0x300 ? 1 : (op == OP_SGN ? 3 : (pixel || version >= 0x200 ? 3 : 1));
        else if (op == OP_TEX)
            sources = version < 0x104 ? 0 : version == 0x104 ? 1 : 2;
        else // texcoord / texcrd
            sources = version < 0x104 ? 0 : 1;
    }
    shape = {info.dest == 1, uint8_t(sources)};
    return true;
}

// Entry point for decoding. Count is an upper bound, since decoding stops at the end token and
// ignores what follows, but the end token has to lie within it. A null error pointer is accepted,
// and a null result means failure.
std::shared_ptr<const ShaderProgram> DecodeShader(const uint32_t* tokens, size_t count, std::string* error)
{
    if (!tokens || count == 0)
    {
        if (error)
            *error = "empty stream";
        return nullptr;
    }
    Decoder d(tokens, count);
    return d.Run(error);
}

} // namespace Vesk::Gpu
