// The shader assembler: token output, preprocessing, error messages; constant tables; the
// HLSL entry point.
#include "Platform/d3dx/D3DXShader.h"
#include "Platform/gpu/ShaderProgram.h"
#include "Platform/gpu/ShaderTokens.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Vesk::Gpu::Sh;

// Feeds shader source to the assembler and the HLSL compiler and compares the tokens, messages and
// constant tables that come back with fixed values. Assemble turns the assembler's buffers into a
// Result, so a test can look at status, tokens and text without releasing anything. MapInclude
// answers #include from memory and counts the files still open. The constant-table test also
// builds a table by hand, since assembled code carries none. Some sources and tokens go through
// WriteSeed into a directory of fuzzing inputs.
struct Result
{
    HRESULT hr = 0;
    // Stays empty when no code buffer comes back, which the error test relies on.
    std::vector<uint32_t> tokens;
    // Message text with its line breaks, or empty when there was no error buffer.
    std::string errors;
};

// Both buffers are released here after their contents are copied, so a Result stays valid on its
// own. The length passed with the text leaves out the terminating zero.
Result Assemble(const std::string& text, ID3DXInclude* include = nullptr, const D3DXMACRO* macros = nullptr)
{
    Result r;
    // Both pointers must start as null: the checks after the call take a non-null pointer for a
    // returned buffer.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    r.hr = D3DXAssembleShader(text.c_str(), uint32_t(text.size()), macros, include, 0, &code, &errors);
    if (code)
    {
        // The buffer size is in bytes, so 96 bytes become 24 tokens.
        r.tokens.resize(code->GetBufferSize() / 4);
        std::memcpy(r.tokens.data(), code->GetBufferPointer(), r.tokens.size() * 4);
        // Comes after the copy, because the memory behind GetBufferPointer belongs to the buffer.
        code->Release();
    }
    if (errors)
    {
        // Read as a C string: the text ends at its first zero byte, whatever the buffer's size.
        r.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return r;
}

// Writes size bytes to VESK_FUZZ_SEED_DIR/target/name. Missing directories are created, and a file
// left by an earlier run is replaced, since opening for output truncates it.
void WriteSeed(const char* target, const char* name, const void* data, size_t size)
{
    std::filesystem::path dir = std::filesystem::path(VESK_FUZZ_SEED_DIR) / target;
    std::filesystem::create_directories(dir);
    // Binary mode matters for token data: a 0x0A byte inside a token must not be turned into a
    // longer line ending.
    std::ofstream(dir / name, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// In model 2.0 the instruction token carries the number of tokens that follow it. def counts its
// destination and four floats, 5; mad counts a destination, three sources and the extra address
// token of c[a0.y + 2], also 5.
TEST(D3DXShader, AssemblesTheTokenLayout)
{
    Result r = Assemble("vs_2_0\n"
                        "dcl_position v0\n"
                        "def c4, 1.0, 0.5, 0, -2\n"
                        "m4x4 oPos, v0, c0\n"
                        "mad r0.xy, -v0.yxzw, c4.x, c[a0.y + 2]\n"
                        "mov oT0.xy, r0\n");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    // A swizzle packs two bits per component, x lowest. The plain order xyzw gives 0xE4; .yxzw is
    // 1 + (0 << 2) + (2 << 4) + (3 << 6) = 0xE1; .x repeats 0 and gives 0x00, .y repeats 1 and
    // gives 0x55. Write masks have one bit per component, so .xy is 0x3.
    const std::vector<uint32_t> want = {
        0xFFFE0200u,
        // dcl_position v0
        InstructionToken(OP_DCL, 0, 2), DeclToken(0, 0), DestToken(REG_INPUT, 0, 0xF, 0, 0),
        // def c4
        InstructionToken(OP_DEF, 0, 5), DestToken(REG_CONST, 4, 0xF, 0, 0), std::bit_cast<uint32_t>(1.0f),
        std::bit_cast<uint32_t>(0.5f), 0u, std::bit_cast<uint32_t>(-2.0f),
        // m4x4
        InstructionToken(OP_M4x4, 0, 3), DestToken(REG_RASTOUT, 0, 0xF, 0, 0),
        SourceToken(REG_INPUT, 0, 0xE4, 0), SourceToken(REG_CONST, 0, 0xE4, 0),
        // mad with negation, swizzle, replicate and relative addressing
        InstructionToken(OP_MAD, 0, 5), DestToken(REG_TEMP, 0, 0x3, 0, 0),
        SourceToken(REG_INPUT, 0, 0xE1, SRC_NEG), SourceToken(REG_CONST, 4, 0x00, 0),
        SourceToken(REG_CONST, 2, 0xE4, 0) | kRelativeBit, SourceToken(REG_ADDR, 0, 0x55, 0),
        // mov oT0.xy
        InstructionToken(OP_MOV, 0, 2), DestToken(REG_TEXCRDOUT, 0, 0x3, 0, 0),
        SourceToken(REG_TEMP, 0, 0xE4, 0), kEndToken};
    EXPECT_EQ(r.tokens, want);
    WriteSeed("shader_asm", "vs20.txt", "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\n", 37);
    WriteSeed("shader_bytecode", "vs20.bin", r.tokens.data(), r.tokens.size() * 4);
}

// Model 1.1 is compared token by token, 1.4 and 2.0 by picked positions, and the long 3.0 program
// through what the decoder makes of it.
TEST(D3DXShader, PixelModelsOneToThree)
{
    // Models 1.x: no lengths, modifiers, co-issue, result shifts and texture instructions.
    Result p11 = Assemble("ps.1.1\n"
                          "tex t0\n"
                          "mul_x2 r0.rgb, t0_bx2, 1-v0\n"
                          "+mov_sat r0.a, -v1_bias\n");
    ASSERT_EQ(p11.hr, D3D_OK) << p11.errors;
    // The length field is 0 throughout. _x2 is a shift of 1 in the destination, 1-v0 becomes
    // SRC_COMP, and the minus sign and _bias of v1 merge into the single modifier SRC_BIASNEG. The
    // leading + sets kCoissueBit on the mov, which writes alpha (0x8) while the mul writes colour
    // (0x7).
    const std::vector<uint32_t> want11 = {0xFFFF0101u,
                                          InstructionToken(OP_TEX, 0, 0),
                                          DestToken(REG_TEXTURE, 0, 0xF, 0, 0),
                                          InstructionToken(OP_MUL, 0, 0),
                                          DestToken(REG_TEMP, 0, 0x7, 0, 1),
                                          SourceToken(REG_TEXTURE, 0, 0xE4, SRC_SIGN),
                                          SourceToken(REG_INPUT, 0, 0xE4, SRC_COMP),
                                          InstructionToken(OP_MOV, 0, 0) | kCoissueBit,
                                          DestToken(REG_TEMP, 0, 0x8, DST_SATURATE, 0),
                                          SourceToken(REG_INPUT, 1, 0xE4, SRC_BIASNEG),
                                          kEndToken};
    EXPECT_EQ(p11.tokens, want11);

    Result p14 = Assemble("ps_1_4\ntexld r0, t0_dz\ntexcrd r1.xyz, t1\nphase\ncnd_d2 r0, r1.a, r0, c0\n");
    ASSERT_EQ(p14.hr, D3D_OK) << p14.errors;
    // Token 0 is the version, 1 the texld, 2 its destination r0, so 3 is the source with its _dz
    // modifier.
    EXPECT_EQ(p14.tokens[3], SourceToken(REG_TEXTURE, 0, 0xE4, SRC_DZ));

    Result p20 = Assemble("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexldp r0, t0, s0\ntexldb_pp r1, t0, s0\n"
                          "dp2add r2.x, r0, r1, c0.w\nmov oC0, r0\n");
    ASSERT_EQ(p20.hr, D3D_OK) << p20.errors;
    // Positions follow from the lengths: the version at 0, two declarations of three tokens at 1
    // and 4, texldp with three operands at 7 to 10, texldb_pp from 11.
    EXPECT_EQ(p20.tokens[1], InstructionToken(OP_DCL, 0, 2));
    EXPECT_EQ(p20.tokens[5], SamplerDeclToken(TEX_2D));
    // texldp and texldb share the opcode OP_TEX and differ in the control field.
    EXPECT_EQ(p20.tokens[7], InstructionToken(OP_TEX, TEXLD_PROJECT, 3));
    EXPECT_EQ(p20.tokens[11], InstructionToken(OP_TEX, TEXLD_BIAS, 3));
    EXPECT_EQ(p20.tokens[12], DestToken(REG_TEMP, 1, 0xF, DST_PARTIALPRECISION, 0));

    // Model 3.0: semantics, flow control, predication, vPos.
    Result p30 = Assemble("ps_3_0\n"
                          "dcl_texcoord0 v0.xy\n"
                          "dcl_normal v1.xyz\n"
                          "dcl vPos.xy\n"
                          "dcl_cube s1\n"
                          "defi i0, 3, 0, 1, 0\n"
                          "defb b0, true\n"
                          "mov r0, c0\n"
                          "loop aL, i0\n"
                          "  add r0, r0, c1[aL]\n"
                          "  break_ge r0.x, c2.x\n"
                          "endloop\n"
                          "setp_lt p0.x, r0.x, c3.x\n"
                          "(!p0.x) mov r0.y, vPos.x\n"
                          "if b0\n"
                          "  texldl r1, v1, s1\n"
                          "else\n"
                          "  dsx r1, v0\n"
                          "endif\n"
                          "call l1\n"
                          "mov oC0, r0\n"
                          "ret\n"
                          "label l1\n"
                          "rep i0\n"
                          "  add r0.x, r0.x, c4.x\n"
                          "endrep\n"
                          "ret\n");
    ASSERT_EQ(p30.hr, D3D_OK) << p30.errors;
    auto prog = Vesk::Gpu::DecodeShader(p30.tokens.data(), p30.tokens.size(), nullptr);
    ASSERT_TRUE(prog);
    // The four dcl lines: v0, v1, vPos and s1. The defi and defb constants are not among them.
    EXPECT_EQ(prog->decls.size(), 4u);
    // The second declaration is dcl_normal v1, and 3 is Direct3D's usage number for a normal.
    EXPECT_EQ(prog->decls[1].usage, 3);
    // dsx takes a difference between neighbouring pixels, so this program cannot be run on one
    // pixel alone.
    EXPECT_TRUE(prog->needsQuad);
    EXPECT_EQ(prog->labels.size(), 1u);
    WriteSeed("shader_bytecode", "ps30.bin", p30.tokens.data(), p30.tokens.size() * 4);
    WriteSeed("shader_asm", "ps14.txt", "ps_1_4\ntexld r0, t0\nmov r0, r0_bx2\n", 33);
}

// Lends out the strings held in files without copying them, so the map must outlive the call and
// must not change while an include is open.
class MapInclude : public ID3DXInclude
{
public:
    std::map<std::string, std::string> files;
    // Successful Open calls minus Close calls; 0 after a run means that the two were paired, on
    // error paths too.
    int open = 0;
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data, uint32_t* bytes) override
    {
        // Looks up with find, since operator[] would add an empty file under an unknown name and
        // make the failure case succeed.
        auto it = files.find(name);
        if (it == files.end())
            return E_OUTOFMEMORY;
        // Counted after the lookup: a failed Open hands out nothing and so expects no Close.
        ++open;
        *data = it->second.data();
        *bytes = uint32_t(it->second.size());
        return D3D_OK;
    }
    HRESULT Close(const void*) override
    {
        --open;
        return D3D_OK;
    }
};

TEST(D3DXShader, PreprocessorIncludesDefinesAndComments)
{
    MapInclude inc;
    // SCALE is defined inside the include and used after it by the main text. UNUSED has no
    // definition, so the mul line is kept, and both comment styles must vanish.
    inc.files["common.inc"] =
        "#define SCALE c7\n// a comment\n#ifndef UNUSED\nmul r0, r0, SCALE ; trailing\n#endif\n";
    // The skipped branch holds words that are no instruction, so assembling it by mistake would
    // show up as an error.
    Result r = Assemble("vs_1_1 /* block\n comment */\n"
                        "#include \"common.inc\"\n"
                        "#define LIGHTS 1\n"
                        "#if LIGHTS > 0 && defined(SCALE)\n"
                        "mov oD0, SCALE\n"
                        "#else\n"
                        "this is skipped\n"
                        "#endif\n"
                        "mov oPos, r0\n",
                        &inc);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    EXPECT_EQ(inc.open, 0);
    // One version token, three instructions of 3, 4 and 3 tokens (mov, mul, mov), and the end
    // token: 1 + 4 + 3 + 3 + 1 = 12. The include's mul comes first.
    ASSERT_EQ(r.tokens.size(), 12u);
    EXPECT_EQ(r.tokens[1], InstructionToken(OP_MUL, 0, 0));
    EXPECT_EQ(r.tokens[4], SourceToken(REG_CONST, 7, 0xE4, 0));
    EXPECT_EQ(r.tokens[5], InstructionToken(OP_MOV, 0, 0));
    EXPECT_EQ(r.tokens[6], DestToken(REG_ATTROUT, 0, 0xF, 0, 0));

    // Macros from the caller.
    const D3DXMACRO macros[] = {{"TARGET", "oPos"}, {nullptr, nullptr}};
    // The macro array has no count; the entry with null pointers ends it.
    Result m = Assemble("vs_1_1\nmov TARGET, v0\n", nullptr, macros);
    ASSERT_EQ(m.hr, D3D_OK) << m.errors;
    EXPECT_EQ(m.tokens[2], DestToken(REG_RASTOUT, 0, 0xF, 0, 0));
}

TEST(D3DXShader, ErrorMessagesNameTheLine)
{
    MapInclude inc;
    inc.files["bad.inc"] = "\nfoo r0, r1\n";
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"mov r0, r1\n", "1: error: shader version expected (vs_1_1 to vs_3_0, ps_1_1 to ps_3_0)\n"},
        {"vs_2_0\n\nfrob r0, r1\n", "3: error: unknown instruction 'frob'\n"},
        {"vs_2_0\nadd r0, r1\n", "2: error: 'add' takes 3 operand(s), 2 given\n"},
        {"vs_2_0\nmov r0.yx, r1\n", "2: error: write mask components out of order 'r0.yx'\n"},
        {"vs_2_0\nmov r0, r1.q\n", "2: error: bad swizzle 'r1.q'\n"},
        {"vs_2_0\nmov r0, r1_huh\n", "2: error: unknown source modifier '_huh'\n"},
        {"vs_2_0\nmov_x2 r0, r1\n", "2: error: result shift '_x2' is only for pixel models 1.x\n"},
        {"vs_2_0\nmov r40, r1\n",
         "2: error: destination register out of range or not writable in this model\n"},
        {"vs_2_0\nmov r0, c300\n", "2: error: source register out of range or not readable in this model\n"},
        {"vs_2_0\nmov oPos, c0\nendif\n", "3: error: endif without if\n"},
        {"ps_2_0\ndsx r0, r1\n", "2: error: instruction not available in this model\n"},
        {"vs_2_0\ndef c0, 1, x, 2, 3\n", "2: error: bad number 'x'\n"},
        {"vs_2_0\nloop aL, i0\nmov r0, r1\n", "3: error: block not closed\n"},
        {"vs_2_0\ncall l3\nret\n", "3: error: call of a label that is not defined\n"},
        {"vs_2_0\n#include \"bad.inc\"\n", "2 (bad.inc): error: unknown instruction 'foo'\n"},
        {"vs_2_0\n#include \"none.inc\"\n", "2: error: cannot open include file \"none.inc\"\n"},
        {"vs_2_0\n#ifdef X\n", "2: error: #if without #endif\n"},
        {"vs_2_0\n#define F(x) x\nF(mov r0, r1)\n", "3: error: bad macro call\n"},
        {"vs_2_0\n#define F(x, x) x\n", "2: error: #define F: bad parameter 'x'\n"},
        {"vs_2_0\n#if 1 / 0\n#endif\n", "2: error: bad #if expression: division by zero\n"},
        {"vs_2_0\n#wibble\n", "2: error: unknown directive #wibble\n"},
        {"vs_2_0\nmov r0, r1\nmov r2, r3[\n", "3: error: missing ']'\n"},
    };
    for (const Case& c : cases)
    {
        // The same include handler serves the whole table, so the open count checked at the end
        // covers the failing includes as well.
        Result r = Assemble(c.text, &inc);
        EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.text;
        EXPECT_EQ(r.errors, c.error) << c.text;
        EXPECT_TRUE(r.tokens.empty());
    }
    // A macro that names itself stops expanding and gives an error, not a hang.
    Result self = Assemble("vs_2_0\n#define A A A\nA\n");
    EXPECT_EQ(self.hr, D3DXERR_INVALIDDATA);
    // rfind with position 0 tests for a prefix, which leaves the rest of the text open. The
    // message shows the name in lower case although the source has A.
    EXPECT_EQ(self.errors.rfind("3: error: unknown instruction 'a'", 0), 0u) << self.errors;
    // Several errors are all reported.
    Result many = Assemble("vs_2_0\nfoo\nbar\n");
    // An unknown instruction does not stop the assembler; it goes on with the next line.
    EXPECT_EQ(many.errors, "2: error: unknown instruction 'foo'\n3: error: unknown instruction 'bar'\n");
    EXPECT_EQ(inc.open, 0);
}

TEST(D3DXShader, ConstantTables)
{
    // Assembled code has an empty table: every lookup is absent.
    Result r = Assemble("vs_1_1\nmov oPos, v0\n");
    ASSERT_EQ(r.hr, D3D_OK);
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(r.tokens.data(), &table), D3D_OK);
    WriteSeed("shader_ctab", "assembled.bin", r.tokens.data(), r.tokens.size() * 4);
    D3DXCONSTANTTABLE_DESC desc{};
    table->GetDesc(&desc);
    EXPECT_EQ(desc.Constants, 0u);
    EXPECT_EQ(table->GetConstantByName(nullptr, "TWorldViewProjection"), nullptr);
    // 0xFFFF is the answer for a name that the table does not have.
    EXPECT_EQ(table->RegisterOf("TWorldViewProjection"), 0xFFFFu);
    table->Release();

    // A constant-table comment as compiled code carries it.
    std::vector<uint8_t> blob(28 + 2 * 20 + 16, 0);
    // Writes the lowest byte first whatever the host's byte order, as the loops that pack blob
    // into words expect.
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
    // Header fields: its own size, 28, at offset 0, the shader version at 8, the number of
    // constants, 2, at 12, and at 16 the offset of the first entry, right behind the header.
    put32(0, 28);
    put32(8, 0xFFFE0200);
    put32(12, 2);
    put32(16, 28);
    // Names start at 28 + 2 * 20 = 68. TWorld and its zero take 7 bytes, so Fog starts at names +
    // 7.
    size_t names = 28 + 40;
    std::memcpy(&blob[names], "TWorld\0Fog\0", 11);
    // An entry is 20 bytes: name offset, then register set, first register and register count in
    // two bytes each. TWorld at 28 gets registers 8 to 11, Fog at 48 gets register 12.
    put32(28, uint32_t(names));
    put16(32, D3DXRS_FLOAT4);
    put16(34, 8);
    put16(36, 4);
    put32(48, uint32_t(names + 7));
    put16(52, D3DXRS_FLOAT4);
    put16(54, 12);
    put16(56, 1);
    // The comment's length is in words and includes the tag word: blob has 84 bytes, so 1 + 21 =
    // 22.
    std::vector<uint32_t> code = {0xFFFE0200u, CommentToken(uint32_t(1 + blob.size() / 4)), 0x42415443u};
    for (size_t i = 0; i < blob.size(); i += 4)
        code.push_back(uint32_t(blob[i]) | (uint32_t(blob[i + 1]) << 8) | (uint32_t(blob[i + 2]) << 16) |
                       (uint32_t(blob[i + 3]) << 24));
    code.push_back(kEndToken);
    WriteSeed("shader_ctab", "ctab.bin", code.data(), code.size() * 4);
    ASSERT_EQ(D3DXGetShaderConstantTable(code.data(), &table), D3D_OK);
    EXPECT_EQ(table->RegisterOf("TWorld"), 8u);
    EXPECT_EQ(table->RegisterOf("Fog"), 12u);
    // TWorld is a prefix of this name, so a lookup that compared too few characters would find it.
    EXPECT_EQ(table->RegisterOf("TWorldView"), 0xFFFFu);
    D3DXCONSTANT_DESC cd{};
    // Goes in as the number of descriptors that cd has room for.
    uint32_t count = 1;
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "TWorld"), &cd, &count), D3D_OK);
    EXPECT_EQ(cd.RegisterCount, 4u);
    EXPECT_STREQ(cd.Name, "TWorld");
    table->Release();

    // A name offset past the block is refused.
    put32(28, 5000);
    // Overwrites the table's words in place, starting after the version, comment and tag words.
    // The block is 84 bytes long, so offset 5000 lies outside it.
    for (size_t i = 0; i < blob.size(); i += 4)
        code[3 + i / 4] = uint32_t(blob[i]) | (uint32_t(blob[i + 1]) << 8) | (uint32_t(blob[i + 2]) << 16) |
                          (uint32_t(blob[i + 3]) << 24);
    EXPECT_EQ(D3DXGetShaderConstantTable(code.data(), &table), D3DXERR_INVALIDDATA);
    // The pointer still held the table released above, so a failed call has to set it to null
    // itself.
    EXPECT_EQ(table, nullptr);
}

TEST(D3DXShader, CompileGivesCodeAndItsConstantTable)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    const char* text = "float4 Tint;\nfloat4 PS() : COLOR { return Tint * 2; }";
    HRESULT hr = D3DXCompileShader(text, uint32_t(std::strlen(text)), nullptr, nullptr, "PS", "ps_2_0", 0, &code,
                                   &errors, &table);
    ASSERT_EQ(hr, D3D_OK);
    EXPECT_EQ(errors, nullptr);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(D3DXGetShaderVersion(static_cast<const uint32_t*>(code->GetBufferPointer())), 0xFFFF0200u);
    // The size found by walking the tokens to the end token must match the buffer, so nothing may
    // trail behind the code.
    EXPECT_EQ(D3DXGetShaderSize(static_cast<const uint32_t*>(code->GetBufferPointer())), code->GetBufferSize());
    // Tint is the one uniform the program reads, and it lands in the lowest register.
    EXPECT_EQ(table->RegisterOf("Tint"), 0u);
    table->Release();
    code->Release();
    // A missing text or code pointer is a wrong call.
    EXPECT_EQ(D3DXCompileShader(nullptr, 0, nullptr, nullptr, "PS", "ps_2_0", 0, &code, &errors, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCompileShader(text, 4, nullptr, nullptr, "PS", "ps_2_0", 0, nullptr, &errors, nullptr),
              D3DERR_INVALIDCALL);
}

} // namespace
