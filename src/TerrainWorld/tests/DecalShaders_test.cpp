// The skinned decals' shader files compile in the compiler's subset and declare the registers
// the decal pass writes: the palette and the matrix of the vertex program, the fade colour of
// the pixel program.
#include <gtest/gtest.h>

#include "TerrainWorld/tests/ShaderCompileCheck.h"

namespace Vesk::test
{
namespace
{

TEST(DecalShadersTest, CompileWithTheRegistersThePassWrites)
{
    const ShaderCompileCase cases[] = {
        {"DecalProjectSkinned2.vsh", "VS", "vs_2_0", {"TBonesPalette", "TWorldViewProjection"}},
        {"DecalProject.psh", "PS", "ps_2_0", {"Color0"}},
    };
    for (const ShaderCompileCase& c : cases)
        ExpectShaderCompiles(c);
}

} // namespace
} // namespace Vesk::test
