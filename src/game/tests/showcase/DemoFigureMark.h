// The demo level's skinned model with a decal on it: the demo figure standing in the hall, facing
// the walk, with a mark on the front of its body. The mark is a decal on the figure's skinned mesh:
// the faces of the mesh that face the walk, with their own skin, so it follows the figure's bones
// and the world's decal pass draws it.
#pragma once

#include <cstdint>
#include <memory>

namespace Vesk
{
class TerrainWorld;
class Texture;
class VmfNode;
namespace TWorldUtility
{
class DecalSkinned;
}
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr const char* kDemoFigureMarkModel = "models\\figure.vmf";
inline constexpr const char* kDemoFigureMarkTexture = "textures\\figure_mark.dds";

class DemoFigureMark
{
public:
    // world may be null (no level): nothing is done then. Destroy it while the world still lives.
    explicit DemoFigureMark(TerrainWorld* world);
    ~DemoFigureMark();
    DemoFigureMark(const DemoFigureMark&) = delete;
    DemoFigureMark& operator=(const DemoFigureMark&) = delete;

    VmfNode* Figure() const { return m_Figure.get(); }
    const TWorldUtility::DecalSkinned* Mark() const { return m_Mark; }

private:
    TerrainWorld* m_World = nullptr;
    std::unique_ptr<VmfNode> m_Figure;
    Texture* m_Texture = nullptr;
    TWorldUtility::DecalSkinned* m_Mark = nullptr;
};

} // namespace Vesk::kavrel
