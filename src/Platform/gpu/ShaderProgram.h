// Shader programs decoded from their token stream and checked before they can run: the
// version, every instruction and operand against what its model allows, register limits,
// flow-control nesting and labels. A stream that fails any check is refused at creation.
#pragma once

#include "Platform/gpu/ShaderTokens.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::Gpu
{

struct ShaderSource
{
    uint8_t type = 0;
    uint16_t index = 0;
    uint8_t swizzle[4] = {0, 1, 2, 3};
    uint8_t mod = Sh::SRC_NONE;
    bool relative = false;
    uint8_t relType = Sh::REG_ADDR; // a0 or aL
    uint8_t relComponent = 0;
};

struct ShaderDest
{
    uint8_t type = 0;
    uint16_t index = 0;
    uint8_t mask = 0xF;
    bool saturate = false;
    int8_t shift = 0; // result scale 2^shift (pixel models 1.x)
    bool relative = false;
    uint8_t relType = Sh::REG_LOOP;
    uint8_t relComponent = 0;
};

struct ShaderInstruction
{
    uint16_t op = Sh::OP_NOP;
    uint8_t control = 0;
    bool predicated = false;
    bool coissue = false;
    bool hasDest = false;
    uint8_t srcCount = 0;
    ShaderDest dst;
    ShaderSource pred; // the predicate operand of a predicated instruction
    ShaderSource src[4];
    uint32_t jump = 0; // if/ifc: its else or endif; else: its endif; loop/rep: its end; end: its start
    std::array<uint32_t, 4> literal{}; // def, defi, defb values
    uint32_t line = 0;                 // index in the instruction list
};

// An input or output bound to a semantic (models 3.0, and vertex inputs of every model), or a
// sampler with its texture kind.
struct ShaderDecl
{
    uint8_t type = 0;
    uint16_t index = 0;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
    uint8_t mask = 0xF;
    uint8_t texKind = 0;
};

struct ShaderProgram
{
    bool pixel = false;
    uint8_t major = 0, minor = 0;
    std::vector<ShaderInstruction> code;
    std::vector<ShaderDecl> decls;
    // Literal constants the program defines (they override the device's constants).
    std::vector<std::pair<uint16_t, std::array<float, 4>>> floatDefs;
    std::vector<std::pair<uint16_t, std::array<int32_t, 4>>> intDefs;
    std::vector<std::pair<uint16_t, bool>> boolDefs;
    std::vector<std::pair<uint16_t, uint32_t>> labels; // label number -> instruction index
    uint32_t mainEnd = 0;                              // first instruction after the main routine
    bool needsQuad = false;                            // reads gradients (implicit or explicit)
    bool mayKill = false;                              // texkill
    bool writesDepth = false;                          // oDepth, texdepth, texm3x2depth
    uint32_t samplerMask = 0;                          // samplers read
    uint32_t Version() const { return (uint32_t(major) << 8) | minor; }
};

struct ShaderLimits
{
    uint32_t temps, inputs, consts, textures, outputs, colorOuts, samplers, ints, bools;
};
ShaderLimits LimitsFor(bool pixel, uint8_t major, uint8_t minor);

// Decodes and checks a token stream of `count` tokens (the end token included). On failure
// returns null and, when `error` is given, a description of the first problem in the form
// "token <offset of the instruction>: <what>".
std::shared_ptr<const ShaderProgram> DecodeShader(const uint32_t* tokens, size_t count, std::string* error);

// Number of tokens up to and including the end token, or 0 when none is found within `max`
// tokens or a comment runs past it. No word after the first end-token word is read, so the
// count is safe on a stream whose buffer size is not known (a comment whose body holds the
// end-token word counts as running past the end).
size_t ShaderTokenCount(const uint32_t* tokens, size_t max);

// The operands of an arithmetic, texture or flow-control instruction in a model (`version` as
// 0xMMmm): whether it writes a destination and how many sources it reads. False for an opcode
// without such a shape (declarations, definitions, comments, unknown codes). The assembler and
// the checker both read it, so that what one writes the other accepts.
struct OperandShape
{
    bool hasDest;
    uint8_t sources;
};
bool OperandShapeOf(uint16_t op, bool pixel, uint32_t version, OperandShape& shape);

} // namespace Vesk::Gpu
