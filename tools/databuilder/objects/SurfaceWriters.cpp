/*
 * Builds the demo's surface materials as a block tree and its texture table as plain text, and
 * returns both as files in memory. SurfaceDemoFiles drives the rest: AddSurfaceMaterial adds the
 * blocks, TextureSurfaceLine makes the table's rows, and VScriptImage turns the finished tree into
 * bytes. The two files are tied by name, since the rows refer to materials by the names of their
 * blocks.
 */
#include "objects/SurfaceWriters.h"

#include "game/DemoScale.h"
#include "textures/DemoTextures.h"

#include <cstdio>
#include <initializer_list>

namespace Vesk::objwriters
{

// The tree writes itself to a C stream, so the image is made in a temporary file and read back. An
// empty result stands for failure of any step.
std::vector<uint8_t> VScriptImage(const VScriptSave::Block& root)
{
    std::vector<uint8_t> bytes;
    std::FILE* fp = std::tmpfile();
    if (fp == nullptr)
        return bytes;
    // Four separate characters, so no terminating zero gets into the file.
    const char magic[4] = {'V', 'D', 'V', 'S'};
    if (std::fwrite(magic, 1, 4, fp) == 4 && root.Write(fp))
    {
        // Nothing has moved the position since the last write, so it equals the file's length,
        // magic included.
        const long size = std::ftell(fp);
        if (size > 0)
        {
            bytes.resize(size_t(size));
            std::rewind(fp);
            // A short read drops everything, so a caller gets the whole image or none of it.
            if (std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size())
                bytes.clear();
        }
    }
    // Closing also deletes the temporary file; both the failed and the successful write come
    // through here.
    std::fclose(fp);
    return bytes;
}

// The name identifies the block and the surface type is a key inside it, so the two may differ:
// "Rock" below has the type "Stone". The returned block takes further keys.
VScriptSave::Block* AddSurfaceMaterial(VScriptSave::Block& root, const char* name, const char* surfaceType)
{
    VScriptSave::Block* b = root.NewBlock("SurfaceMaterial", name);
    if (surfaceType != nullptr)
        b->NewKey("SurfaceType")->AddString(surfaceType);
    return b;
}

// For block.dds with its options this gives "textures\block.dds - Metal <raypixel=3>" and a line
// feed. The dash fills the unused word and has to stay, as the material comes third.
std::string TextureSurfaceLine(const char* texture, const char* material, const char* options)
{
    std::string line = std::string(texture) + " - " + material;
    if (options != nullptr)
        line += std::string(" ") + options;
    return line + "\n";
}

std::vector<ObjectDemoFile> SurfaceDemoFiles()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    // The default surface (no type), then the demo's materials.
    VScriptSave::Block* def = AddSurfaceMaterial(root, "Default", nullptr);
    def->NewKey("PhysicsMaterial")->AddString("default");
    def->NewKey("BulletHitDecal")->AddString("textures\\demo.tga");
    // Sizes and distances are multiplied by kDemoScale; ratios and powers, such as the stone's
    // PenetrationPower, are written as they are.
    def->NewKey("BulletHitDecalSize")->AddFloat(0.1f * kDemoScale);
    // Every floor without a material of its own steps with the demo's steps.
    for (const char* walker : {"PlayerStepSound", "Male1StepSound", "Male2StepSound"})
        def->NewKey(walker)->AddString("Steps");
    def->NewKey("PlayerJumpSound")->AddString("Steps");

    VScriptSave::Block* stone = AddSurfaceMaterial(root, "Stone", "Stone");
    stone->NewKey("PhysicsMaterial")->AddString("stone");
    stone->NewKey("PenetrationPower")->AddFloat(40.0f);
    stone->NewKey("PenetrationDistance")->AddFloat(0.2f * kDemoScale);
    stone->NewKey("PlayerStepSound")->AddString("Steps");
    stone->NewKey("BulletHitSound")->AddString("Shot");
    stone->NewKey("PhysicsSoundTag")->AddString("stone");

    VScriptSave::Block* metal = AddSurfaceMaterial(root, "Metal", "Metal");
    metal->NewKey("PhysicsMaterial")->AddString("metal");
    metal->NewKey("PhysicsSlip")->AddFloat(0.3f);
    metal->NewKey("VehicleSlippery")->AddInt(1);

    VScriptSave::Block* glass = AddSurfaceMaterial(root, "Glass", "Glass");
    glass->NewKey("ShootThrough")->AddBool(true);
    glass->NewKey("PenetrationScale")->AddFloat(0.9f);

    VScriptSave::Block* grate = AddSurfaceMaterial(root, "Grate", "MetalGrate");
    grate->NewKey("ShootThrough")->AddBool(true);
    grate->NewKey("VisionThrough")->AddBool(false);
    grate->NewKey("Stair")->AddBool(true);

    // The demo landscape's two materials and the figure's clothes.
    AddSurfaceMaterial(root, "Grass", "Grass")->NewKey("PhysicsMaterial")->AddString("grass");
    AddSurfaceMaterial(root, "Rock", "Stone")->NewKey("PhysicsMaterial")->AddString("stone");
    AddSurfaceMaterial(root, "cloth", "Fabric")->NewKey("PhysicsMaterial")->AddString("cloth");

    std::string table;
    table += TextureSurfaceLine("textures\\demo.tga", "Stone");
    table += TextureSurfaceLine("textures\\demo.dds", "Stone");
    table += TextureSurfaceLine("textures\\block.dds", "Metal", "<raypixel=3>");
    table += TextureSurfaceLine("textures\\sky.dds", "Glass");
    // "Grate" is the block's name; its surface type, "MetalGrate", would match no block here.
    table += TextureSurfaceLine("textures\\normal.bmp", "Grate");
    // The demo level's surface pictures: what a bullet or a step meets on them.
    for (const char* stone : {textures::kPlasterTexturePath, textures::kBrickTexturePath, textures::kConcreteTexturePath})
        table += TextureSurfaceLine(stone, "Stone");
    // The paths are the constants the texture writers use, so a renamed picture keeps its row.
    table += TextureSurfaceLine(textures::kMetalTexturePath, "Metal");
    table += TextureSurfaceLine(textures::kGlassTexturePath, "Glass");
    table += TextureSurfaceLine(textures::kGrassTexturePath, "Grass");

    std::vector<ObjectDemoFile> files;
    files.push_back({"Scripts\\Surfaces.veskvs", VScriptImage(root)});
    // The text is copied without a terminating zero.
    files.push_back({"Scripts\\TextureSurfaces.vesk", std::vector<uint8_t>(table.begin(), table.end())});
    return files;
}

} // namespace Vesk::objwriters
