// The skinned decals' shader files compile in the compiler's subset and declare the registers
// the decal pass writes: the palette and the matrix of the vertex program, the fade colour of
// the pixel program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Platform/d3dx/D3DXShader.h"

namespace Vesk::test
{
namespace
{

std::string ShaderText(const char* name)
{
    std::ifstream f(std::string(VESK_SOURCE_DIR) + "/tools/databuilder/shaders/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(DecalShadersTest, CompileWithTheRegistersThePassWrites)
{
    struct Case
    {
        const char* file;
        const char* entry;
        const char* profile;
        std::vector<const char*> constants;
    } cases[] = {
        {"DecalProjectSkinned2.vsh", "VS", "vs_2_0", {"TBonesPalette", "TWorldViewProjection"}},
        {"DecalProject.psh", "PS", "ps_2_0", {"Color0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string text = ShaderText(c.file);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(std::string("<version: ") + c.profile + ">"), std::string::npos);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        ID3DXConstantTable* table = nullptr;
        const HRESULT hr = D3DXCompileShader(text.c_str(), uint32_t(text.size()), nullptr, nullptr, c.entry, c.profile,
                                             0, &code, &errors, &table);
        EXPECT_EQ(hr, D3D_OK) << (errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        ASSERT_NE(table, nullptr);
        for (const char* name : c.constants)
        {
            EXPECT_NE(table->RegisterOf(name), 0xFFFFu) << name;
        }
        for (IUnknown* u : {static_cast<IUnknown*>(code), static_cast<IUnknown*>(errors), static_cast<IUnknown*>(table)})
            if (u != nullptr)
                u->Release();
    }
}

} // namespace
} // namespace Vesk::test
