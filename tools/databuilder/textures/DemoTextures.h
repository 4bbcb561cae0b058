// The demo data's surface textures: the procedural pictures as DDS files with every mip level,
// opaque ones in DXT1, those with graded alpha in DXT5. The world, level and model writers name
// them in their materials' "texture" keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::textures
{

inline constexpr const char* kPlasterTexturePath = "textures\\plaster.dds";
inline constexpr const char* kBrickTexturePath = "textures\\brick.dds";
inline constexpr const char* kConcreteTexturePath = "textures\\concrete.dds";
inline constexpr const char* kWoodTexturePath = "textures\\wood.dds";
inline constexpr const char* kMetalTexturePath = "textures\\metal.dds";
inline constexpr const char* kClothTexturePath = "textures\\cloth.dds";
inline constexpr const char* kGlassTexturePath = "textures\\glass.dds";
inline constexpr const char* kGrassTexturePath = "textures\\grass.dds";
inline constexpr const char* kSoilTexturePath = "textures\\soil.dds";
inline constexpr const char* kBarkTexturePath = "textures\\bark.dds";
inline constexpr const char* kLeavesTexturePath = "textures\\leaves.dds";
inline constexpr const char* kSkyTexturePath = "textures\\sky_clouds.dds";
inline constexpr const char* kFigureCivilianTexturePath = "textures\\figure_civilian.dds";
inline constexpr const char* kFigureUniformTexturePath = "textures\\figure_uniform.dds";
// The tree's picture: bark on the left half, leaves on the right (its model maps its trunk and
// its crown into them).
inline constexpr const char* kTreeTexturePath = "textures\\tree.dds";

// The name a material gives a picture: its file with the loading option that keeps every mip
// level of it (the renderer loads one level unless a texture's name asks for more).
inline std::string MaterialTextureName(const char* path)
{
    return std::string(path) + "<mips=full>";
}

struct TextureFile
{
    std::string path;
    std::string bytes;
};

// The textures of the models (the figures' clothes, the crates' and props' wood, metal, concrete
// and cloth), which the model files carry, and those of the world (walls, floors, the yard, the
// glass, the trees and the sky), which the world's files carry.
std::vector<TextureFile> ModelTextureFiles();
std::vector<TextureFile> WorldTextureFiles();

} // namespace Vesk::textures
