// The token layout of shader programs: a version token, instructions (an opcode token
// followed by destination and source parameter tokens), comment blocks and the end token.
// Shared by the assembler, the bytecode reader and the shader machine; programs are stored in
// cache files, so these values never change.
#pragma once

#include <cstdint>

namespace Vesk::Gpu::Sh
{

// Opcodes (bits 0..15 of an instruction token).
enum Op : uint16_t
{
    OP_NOP = 0,
    OP_MOV = 1,
    OP_ADD = 2,
    OP_SUB = 3,
    OP_MAD = 4,
    OP_MUL = 5,
    OP_RCP = 6,
    OP_RSQ = 7,
    OP_DP3 = 8,
    OP_DP4 = 9,
    OP_MIN = 10,
    OP_MAX = 11,
    OP_SLT = 12,
    OP_SGE = 13,
    OP_EXP = 14,
    OP_LOG = 15,
    OP_LIT = 16,
    OP_DST = 17,
    OP_LRP = 18,
    OP_FRC = 19,
    OP_M4x4 = 20,
    OP_M4x3 = 21,
    OP_M3x4 = 22,
    OP_M3x3 = 23,
    OP_M3x2 = 24,
    OP_CALL = 25,
    OP_CALLNZ = 26,
    OP_LOOP = 27,
    OP_RET = 28,
    OP_ENDLOOP = 29,
    OP_LABEL = 30,
    OP_DCL = 31,
    OP_POW = 32,
    OP_CRS = 33,
    OP_SGN = 34,
    OP_ABS = 35,
    OP_NRM = 36,
    OP_SINCOS = 37,
    OP_REP = 38,
    OP_ENDREP = 39,
    OP_IF = 40,
    OP_IFC = 41,
    OP_ELSE = 42,
    OP_ENDIF = 43,
    OP_BREAK = 44,
    OP_BREAKC = 45,
    OP_MOVA = 46,
    OP_DEFB = 47,
    OP_DEFI = 48,
    OP_TEXCOORD = 64,
    OP_TEXKILL = 65,
    OP_TEX = 66,
    OP_TEXBEM = 67,
    OP_TEXBEML = 68,
    OP_TEXREG2AR = 69,
    OP_TEXREG2GB = 70,
    OP_TEXM3x2PAD = 71,
    OP_TEXM3x2TEX = 72,
    OP_TEXM3x3PAD = 73,
    OP_TEXM3x3TEX = 74,
    OP_TEXM3x3SPEC = 76,
    OP_TEXM3x3VSPEC = 77,
    OP_EXPP = 78,
    OP_LOGP = 79,
    OP_CND = 80,
    OP_DEF = 81,
    OP_TEXREG2RGB = 82,
    OP_TEXDP3TEX = 83,
    OP_TEXM3x2DEPTH = 84,
    OP_TEXDP3 = 85,
    OP_TEXM3x3 = 86,
    OP_TEXDEPTH = 87,
    OP_CMP = 88,
    OP_BEM = 89,
    OP_DP2ADD = 90,
    OP_DSX = 91,
    OP_DSY = 92,
    OP_TEXLDD = 93,
    OP_SETP = 94,
    OP_TEXLDL = 95,
    OP_BREAKP = 96,
    OP_PHASE = 0xFFFD,
    OP_COMMENT = 0xFFFE,
    OP_END = 0xFFFF,
};

// Register types (bits 28..30 and, shifted, 11..12 of a parameter token).
enum RegType : uint8_t
{
    REG_TEMP = 0,
    REG_INPUT = 1,
    REG_CONST = 2,
    REG_ADDR = 3, // a0 in vertex programs, t# (texture) in pixel programs
    REG_TEXTURE = 3,
    REG_RASTOUT = 4,   // oPos, oFog, oPts
    REG_ATTROUT = 5,   // oD#
    REG_TEXCRDOUT = 6, // oT# before model 3.0, o# in 3.0
    REG_OUTPUT = 6,
    REG_CONSTINT = 7,
    REG_COLOROUT = 8,
    REG_DEPTHOUT = 9,
    REG_SAMPLER = 10,
    REG_CONST2 = 11,
    REG_CONST3 = 12,
    REG_CONST4 = 13,
    REG_CONSTBOOL = 14,
    REG_LOOP = 15,
    REG_TEMPFLOAT16 = 16,
    REG_MISCTYPE = 17, // vPos (0), vFace (1)
    REG_LABEL = 18,
    REG_PREDICATE = 19,
};

// Source modifiers (bits 24..27 of a source token).
enum SrcMod : uint8_t
{
    SRC_NONE = 0,
    SRC_NEG = 1,
    SRC_BIAS = 2,
    SRC_BIASNEG = 3,
    SRC_SIGN = 4,
    SRC_SIGNNEG = 5,
    SRC_COMP = 6,
    SRC_X2 = 7,
    SRC_X2NEG = 8,
    SRC_DZ = 9,
    SRC_DW = 10,
    SRC_ABS = 11,
    SRC_ABSNEG = 12,
    SRC_NOT = 13,
};

// Result modifiers (bits 20..23 of a destination token).
inline constexpr uint8_t DST_SATURATE = 1;
inline constexpr uint8_t DST_PARTIALPRECISION = 2;
inline constexpr uint8_t DST_CENTROID = 4;

// Comparisons (bits 16..18 of ifc, breakc and setp).
enum Compare : uint8_t
{
    CMP_GT = 1,
    CMP_EQ = 2,
    CMP_GE = 3,
    CMP_LT = 4,
    CMP_NE = 5,
    CMP_LE = 6,
};

// Texture kinds of a sampler declaration (bits 27..30).
enum TexKind : uint8_t
{
    TEX_UNKNOWN = 0,
    TEX_2D = 2,
    TEX_CUBE = 3,
    TEX_VOLUME = 4,
};

// Control bits of texld (bits 16..17): plain, projective, biased.
inline constexpr uint8_t TEXLD_PROJECT = 1;
inline constexpr uint8_t TEXLD_BIAS = 2;

inline constexpr uint32_t kEndToken = 0x0000FFFFu;
inline constexpr uint32_t kPredicatedBit = 1u << 28;
inline constexpr uint32_t kCoissueBit = 1u << 30;
inline constexpr uint32_t kParamBit = 1u << 31;
inline constexpr uint32_t kRelativeBit = 1u << 13;
inline constexpr uint8_t kSwizzleIdentity = 0xE4; // x y z w

inline constexpr uint32_t InstructionToken(uint16_t op, uint8_t control, uint32_t length)
{
    return uint32_t(op) | (uint32_t(control) << 16) | ((length & 0xF) << 24);
}
inline constexpr uint32_t CommentToken(uint32_t dwords)
{
    return uint32_t(OP_COMMENT) | ((dwords & 0x7FFF) << 16);
}
inline constexpr uint32_t RegisterBits(uint8_t type, uint32_t index)
{
    return kParamBit | ((uint32_t(type) & 7) << 28) | ((uint32_t(type) & 0x18) << 8) | (index & 0x7FF);
}
inline constexpr uint8_t TokenRegType(uint32_t t)
{
    return uint8_t(((t >> 28) & 7) | ((t >> 8) & 0x18));
}
inline constexpr uint32_t TokenRegIndex(uint32_t t)
{
    return t & 0x7FF;
}
inline constexpr uint32_t DestToken(uint8_t type, uint32_t index, uint8_t mask, uint8_t resultMod, int shift)
{
    return RegisterBits(type, index) | (uint32_t(mask & 0xF) << 16) | (uint32_t(resultMod & 0xF) << 20) |
           ((uint32_t(shift) & 0xF) << 24);
}
inline constexpr uint32_t SourceToken(uint8_t type, uint32_t index, uint8_t swizzle, uint8_t mod)
{
    return RegisterBits(type, index) | (uint32_t(swizzle) << 16) | (uint32_t(mod & 0xF) << 24);
}
// Declaration token of dcl: usage (bits 0..4) and usage index (16..19) for inputs and
// outputs, the texture kind (27..30) for samplers.
inline constexpr uint32_t DeclToken(uint8_t usage, uint8_t usageIndex)
{
    return kParamBit | (usage & 0x1F) | (uint32_t(usageIndex & 0xF) << 16);
}
inline constexpr uint32_t SamplerDeclToken(uint8_t kind)
{
    return kParamBit | (uint32_t(kind & 0xF) << 27);
}

} // namespace Vesk::Gpu::Sh
