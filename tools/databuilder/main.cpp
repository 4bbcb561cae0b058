// Writes the demo data set: a plain read-me beside a resource archive of the files the builder
// makes itself. Usage: vesk_databuilder <data folder>
#include "DemoEffects.h"
#include "app/AppWriters.h"
#include "SoundWriters.h"
#include "mesh/AnimatorWriters.h"
#include "mesh/StateMachineWriters.h"
#include "objects/ActorWriters.h"
#include "objects/EquipmentWriters.h"
#include "objects/BodyHideWriters.h"
#include "objects/SurfaceWriters.h"
#include "landscape/LandscapeDemo.h"
#include "level/LevelDemo.h"
#include "world/DemoLamps.h"
#include "world/DemoRendering.h"
#include "world/WorldDemo.h"
#include "mesh/MeshDemo.h"
#include "mesh/LockPickModels.h"
#include "ui/CheckBoxImages.h"
#include "ui/UIDemo.h"
#include "ImageWriter.h"
#include "effects/EffectDemo.h"
#include "effects/ParticleWriters.h"
#include "resvault/resvault.h"

#include "databuilder/AIDemoData.h"
#include "databuilder/WorldDemoData.h"
#include "databuilder/PhysicsConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
struct Entry
{
    const char* archivePath;
    std::string text;
    int level;
};

// A 64x64 32-bit TGA (top row first): a two-tone checker with a diagonal band, the demo's texture.
std::string DemoTexture()
{
    const int n = 64;
    std::string t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(n), 0, char(n), 0, 32, 0x28};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            bool band = std::abs(x - y) < 6 || std::abs(x + y - (n - 1)) < 6;
            bool check = ((x / 8) ^ (y / 8)) & 1;
            unsigned char r = band    ? 250
                              : check ? 230
                                      : 40,
                          g = band    ? 200
                              : check ? 120
                                      : 60,
                          b = band    ? 40
                              : check ? 30
                                      : 110;
            t += char(b);
            t += char(g);
            t += char(r);
            t += char(255);
        }
    return t;
}

// The demo's shader programs: HLSL text kept in the builder's shaders folder, each naming its
// target in a "<version: ...>" token near its start.
bool AddShaders(std::vector<Entry>& entries)
{
    const char* const names[] = {"Default.vsh",
                                 "PostProcessOffsets.vsh",
                                 "PostProcessBlur.psh",
                                 "BlurGauss.vsh",
                                 "BlurGauss.psh",
                                 "Downsample4x.vsh",
                                 "Downsample4x.psh",
                                 "Cube.vsh",
                                 "Cube.psh",
                                 "Glow.vsa",
                                 "Glow.psa",
                                 "CopyRHW.vsh",
                                 "DiffTexture.psh",
                                 "DiffColor.psh",
                                 "DiffAlpha.psh",
                                 "Particles.psh",
                                 "Particles.vsh",
                                 // the terrain world's post-processes
                                 "PostProcessSimple.vsh",
                                 "RadialBlur.psh",
                                 "RadialBlur.vsh",
                                 "Texture.psh",
                                 "TextureAdd.psh",
                                 "BloomColorBlur.psh",
                                 "SimpleMotion.psh",
                                 "Luminance.psh",
                                 "PostFilterTable.psh",
                                 "PostFilterTableLerp.psh",
                                 "DepthOfField.psh",
                                 "AmbientOcclusion.psh",
                                 "AmbientOcclusionBlur.psh",
                                 "AmbientOcclusion.vsh",
                                 // the open water
                                 "WaterSurface.vsh",
                                 "WaterSurface.psh",
                                 // the terrain world's decals on skinned models
                                 "DecalProject.psh",
                                 "DecalProjectSkinned2.vsh",
                                 // the demo level's walls and props
                                 "World.vsh",
                                 "WorldLightmap.vsh",
                                 "WorldLightmap.psh",
                                 // the sun's cascades: casters' depth and the receivers' light
                                 "CascadeCaster.vsh",
                                 "CascadeCaster.psh",
                                 // the plants' batches and their casters
                                 "Plants.vsh",
                                 "PlantsCaster.vsh",
                                 "CascadeReceiver.vsh",
                                 "CascadeReceiver.psh",
                                 // the lamps' cube shadows and light passes
                                 "LampCaster.vsh",
                                 "LampCaster.psh",
                                 "LampLight.vsh",
                                 "LampLight.psh",
                                 "LampLightOpen.psh",
                                 // the projectors' plain and shadowed passes
                                 "ProjectorLight.vsh",
                                 "ProjectorLight.psh",
                                 "ProjectorShadow.vsh",
                                 "ProjectorShadow.psh",
                                 // the highlight pass
                                 "Highlight.vsh",
                                 "Highlight.psh",
                                 // the HUD's multiply passes, menu background and radar marks
                                 "DiffMod.psh",
                                 "HudBack.psh",
                                 "ActorRadarClip.psh"};
    static std::vector<std::string> paths;
    for (const char* n : names)
    {
        std::ifstream f(std::filesystem::path(VESK_DEMO_SHADER_DIR) / n, std::ios::binary);
        if (!f)
        {
            std::fprintf(stderr, "vesk_databuilder: missing shader %s\n", n);
            return false;
        }
        std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        paths.push_back(std::string("Shaders\\") + n);
        entries.push_back({nullptr, std::move(text), 6});
    }
    for (size_t i = 0; i < paths.size(); ++i)
        entries[entries.size() - paths.size() + i].archivePath = paths[i].c_str();
    return true;
}

// The physics configuration: templates, materials and the demo props' parameters.
std::string PhysicsFile()
{
    Vesk::VScriptSave::Block root{Vesk::VScriptSave::Block::Root{}};
    Vesk::physicsconfig::BuildDemoConfig(root);
    Vesk::levelwriters::AddLevelPhysicsTemplates(root);
    const std::vector<uint8_t> bytes = Vesk::physicsconfig::FileBytes(root);
    return std::string(bytes.begin(), bytes.end());
}

// The AI's configuration, difficulty templates and initialisation script.
void AddAIData(std::vector<Entry>& entries)
{
    static const std::vector<Vesk::demo::AIDemoFile> files = Vesk::demo::MakeAIDemoFiles();
    for (const Vesk::demo::AIDemoFile& file : files)
        entries.push_back({file.name.c_str(), file.bytes, 6});
}

// The demo's textures in the kinds the texture cache loads, and the names the game asks for
// them by, with their loading options (one a line).
void AddTextures(std::vector<Entry>& entries)
{
    using imagewriter::DdsFormat;
    using imagewriter::DdsKind;
    const auto dds = imagewriter::MakeDds;
    // A warm checker whose mip levels darken, so that the chain shows in the distance.
    auto checker = [](uint32_t face, uint32_t level, uint32_t x, uint32_t y)
    {
        const uint32_t shade = 255 - level * 24;
        const bool on = ((x >> (3 - std::min(level, 3u))) ^ (y >> (3 - std::min(level, 3u)))) & 1;
        const uint32_t r = on ? shade : 40 + face * 30, g = on ? shade * 3 / 4 : 60,
                       b = on ? 40 : 110 - face * 10;
        return 0xFF000000u | (r << 16) | (g << 8) | b;
    };
    // A normal map of bumps: x and y of the normal in red and green.
    auto bumps = [](uint32_t, uint32_t, uint32_t x, uint32_t y)
    {
        const uint32_t nx = 128 + (((x / 4) & 1) ? 60 : -60), ny = 128 + (((y / 4) & 1) ? 60 : -60);
        return 0xFF000000u | (nx << 16) | (ny << 8) | 255;
    };
    static const std::string list = "textures:demo.dds<mips=full>\n"
                                    "textures:block.dds<mips=3>\n"
                                    "textures:sky.dds<cube=true,mips=full>\n"
                                    "textures:colors.dds<volume=true>\n"
                                    "textures:normal.bmp<mips=full>\n"
                                    "textures:flame%02d.tga<frames=4>\n"
                                    "textures:demo.tga<bit32=false>\n";
    entries.push_back({"textures\\demo.dds",
                       imagewriter::Dds(dds(DdsKind::Texture, DdsFormat::A8R8G8B8, 64, 64, 1, 7), checker),
                       6});
    entries.push_back({"textures\\block.dds",
                       imagewriter::Dds(dds(DdsKind::Texture, DdsFormat::DXT1, 32, 32, 1, 6), checker), 6});
    entries.push_back({"textures\\sky.dds",
                       imagewriter::Dds(dds(DdsKind::Cube, DdsFormat::A8R8G8B8, 16, 16, 1, 5), checker), 6});
    entries.push_back({"textures\\colors.dds",
                       imagewriter::Dds(dds(DdsKind::Volume, DdsFormat::A8R8G8B8, 8, 8, 8, 1), checker), 6});
    entries.push_back({"textures\\normal.bmp", imagewriter::Bmp(32, 32, bumps), 6});
    entries.push_back({"textures\\normal.3dc",
                       imagewriter::Dds(dds(DdsKind::Texture, DdsFormat::ATI2, 32, 32, 1, 6), bumps), 6});
    static const char* const flames[] = {"textures\\flame00.tga", "textures\\flame01.tga",
                                         "textures\\flame02.tga", "textures\\flame03.tga"};
    for (uint32_t i = 0; i < 4; ++i)
        entries.push_back({flames[i],
                           imagewriter::Tga(16, 16,
                                            [i](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                            {
                                                const uint32_t heat =
                                                    std::min(255u, (15 - y) * 16 + ((x + i) % 4) * 8);
                                                return 0xFF000000u | (255u << 16) | (heat << 8) | (heat / 4);
                                            }),
                           6});
    entries.push_back({"textures\\list.txt", list, 6});
    // The scoped rifle's overlay: clear inside the lens with a thin cross, black around it.
    auto scope = [](uint32_t, uint32_t, uint32_t x, uint32_t y)
    {
        const int32_t dx = int32_t(x) - 32, dy = int32_t(y) - 32;
        if (dx * dx + dy * dy > 30 * 30)
            return 0xFF000000u;
        return dx == 0 || dy == 0 ? 0xFF101010u : 0x00000000u;
    };
    entries.push_back({"UI\\SNP1_scope.dds",
                       imagewriter::Dds(dds(DdsKind::Texture, DdsFormat::A8R8G8B8, 64, 64, 1, 1), scope), 6});
}

// The terrain world's ambient-occlusion filter, the projector's picture and the hall lamp's glow.
void AddWorldTextures(std::vector<Entry>& entries)
{
    entries.push_back({Vesk::worldfile::kDemoOcclusionTilePath, Vesk::worldfile::DemoOcclusionTile(), 6});
    entries.push_back({Vesk::worldfile::kDemoProjectorPicturePath, Vesk::worldfile::DemoProjectorPicture(), 6});
    entries.push_back({Vesk::worldfile::kDemoLampGlowPicturePath, Vesk::worldfile::DemoLampGlowPicture(), 6});
}

// The demo effects: their text files, the shader list naming them and the arena holding them
// precompiled.
bool AddEffects(std::vector<Entry>& entries)
{
    for (const Vesk::demoeffects::DemoFile& f : Vesk::demoeffects::Files())
    {
        std::string text = Vesk::demoeffects::ReadSource(f.SourceName);
        if (text.empty())
        {
            std::fprintf(stderr, "vesk_databuilder: missing effect file %s\n", f.SourceName);
            return false;
        }
        entries.push_back({f.ArchivePath, std::move(text), 6});
    }
    std::string list = Vesk::demoeffects::ShaderListBytes();
    if (list.empty())
        return false;
    entries.push_back({"Shaders\\shaders.veskvs", std::move(list), 6});
    entries.push_back({"Shaders\\Shaders.vfxa", Vesk::demoeffects::ArenaBytes(), 6});
    return true;
}

bool WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(f);
}

void PrintError(int code, const char* text, const char* detail)
{
    std::fprintf(stderr, "vesk_databuilder: archive error %d: %s (%s)\n", code, text ? text : "",
                 detail ? detail : "");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: vesk_databuilder <data folder>\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec)
    {
        std::fprintf(stderr, "vesk_databuilder: can't create %s\n", out.string().c_str());
        return 1;
    }

    const Vesk::databuilder::DemoFile music = Vesk::databuilder::DemoMusic();
    std::vector<Entry> entries = {
        {"about.txt",
         "Vesk demo data set.\n"
         "Made at build time by vesk_databuilder; nothing in it comes from outside the project.\n"
         "It holds only what the built parts of the engine can use: the file system library reads it\n"
         "and the graphics device draws its textures (textures\\: DDS 2D, block, cube, volume and\n"
         "two-channel normal maps, TGA frames, BMP) with its shader programs (Shaders\\, HLSL text and\n"
         "an assembled pair); textures\\list.txt names textures with their loading options.\n"
         "Levels, models, sounds and scripts will follow as their parts are built.\n",
         6},
        {"docs\\layout.txt",
         "demo.vfsr   resource archive (VFSR version 2, zlib-compressed entries)\n"
         "readme.txt  this data folder's read-me, on disk\n",
         9},
        {"docs\\stored.txt", "An entry kept without compression, read in place from the archive.\n", 0},
        {"textures\\demo.tga", DemoTexture(), 6},
        {"scripts\\Physics.veskvs", PhysicsFile(), 6},
        {"Music\\demo.ogg", std::string(music.bytes.begin(), music.bytes.end()), 0},
        // The demo level's two music moods stream the same track, each from a file of its own
        // (a file streams to one player at a time, and the demo's own music plays demo.ogg).
        {"Music\\mood_default.ogg", std::string(music.bytes.begin(), music.bytes.end()), 0},
        {"Music\\mood_attention.ogg", std::string(music.bytes.begin(), music.bytes.end()), 0},
    };
    if (!AddShaders(entries) || !AddEffects(entries))
        return 1;
    // The model layer's files: skeletons, bone parameters, the cube's animation, the material.
    const std::vector<Vesk::writers::DemoFile> modelFiles = Vesk::writers::ModelDemoFiles();
    for (const Vesk::writers::DemoFile& f : modelFiles)
        entries.push_back({f.path.c_str(), std::string(f.data.begin(), f.data.end()), 6});
    // The HUD's lock-picking and safe models.
    static const std::vector<Vesk::writers::DemoFile> lockPickModels = Vesk::writers::LockPickModelFiles();
    for (const Vesk::writers::DemoFile& f : lockPickModels)
        entries.push_back({f.path.c_str(), std::string(f.data.begin(), f.data.end()), 6});
    AddAIData(entries);
    // The scene graph's files: the prop, the wall, the block and the script that places the figure.
    static const std::vector<Vesk::demo::WorldDemoFile> worldFiles = Vesk::demo::MakeWorldDemoFiles();
    for (const Vesk::demo::WorldDemoFile& f : worldFiles)
        entries.push_back({f.path.c_str(), f.data, 6});
    AddTextures(entries);
    AddWorldTextures(entries);
    // The particle textures the demo effects draw with.
    static const std::vector<Vesk::effectwriters::ParticleTextureFile> particleTextures =
        Vesk::effectwriters::ParticleTextures();
    for (const Vesk::effectwriters::ParticleTextureFile& f : particleTextures)
        entries.push_back({f.archivePath.c_str(), f.bytes, 6});
    // The demo level's ground (landscape file) and its explosion definitions.
    const std::vector<Vesk::landscape::DemoFile> landFiles = Vesk::landscape::LandscapeDemoFiles();
    for (const Vesk::landscape::DemoFile& f : landFiles)
        entries.push_back({f.path.c_str(), std::string(f.bytes.begin(), f.bytes.end()), 6});
    // The demo level's world file and the explosion definitions beside it.
    static const std::vector<Vesk::worldfile::WorldDemoFile> worldFileFiles = Vesk::worldfile::WorldDemoFiles();
    for (const Vesk::worldfile::WorldDemoFile& f : worldFileFiles)
        entries.push_back({f.path.c_str(), std::string(f.bytes.begin(), f.bytes.end()), 6});
    // The levels under "Levels\": the demo level and the menu level.
    static const std::vector<Vesk::levelwriters::LevelDemoFile> levelFiles = Vesk::levelwriters::LevelDemoFiles();
    for (const Vesk::levelwriters::LevelDemoFile& f : levelFiles)
        entries.push_back({f.path.c_str(), std::string(f.bytes.begin(), f.bytes.end()), 6});
    // The UI's font (rasterised from DejaVu Sans), cursor, sprites, strings and window.
    const std::vector<Vesk::uiwriters::UIDemoFile> uiFiles = Vesk::uiwriters::UIDemoFiles();
    if (uiFiles.empty())
    {
        std::fprintf(stderr, "vesk_databuilder: the UI font could not be rasterised (DejaVu Sans)\n");
        return 1;
    }
    for (const Vesk::uiwriters::UIDemoFile& f : uiFiles)
        entries.push_back({f.path.c_str(), f.bytes, 6});
    // The debug overlay's check boxes.
    static const std::vector<Vesk::uiwriters::UIDemoFile> checkBoxes = Vesk::uiwriters::CheckBoxImages();
    for (const Vesk::uiwriters::UIDemoFile& f : checkBoxes)
        entries.push_back({f.path.c_str(), f.bytes, 6});
    // The figure's character configuration: its animator.
    const Vesk::writers::Bytes character = Vesk::writers::DemoCharacterConfig();
    entries.push_back({Vesk::writers::kDemoCharacterPath, std::string(character.begin(), character.end()), 6});
    // The figure's animation state machine and the sounds of its custom animations.
    const Vesk::writers::Bytes machine = Vesk::writers::StateMachineFile(Vesk::writers::DemoFigureMachineDesc());
    entries.push_back({Vesk::writers::kDemoFigureMachinePath, std::string(machine.begin(), machine.end()), 6});
    const Vesk::writers::Bytes animParams = Vesk::writers::DemoAnimationParamsFile();
    entries.push_back({"Scripts\\AnimationParams.veskvs", std::string(animParams.begin(), animParams.end()), 6});

    // The game objects' files: surface materials, the texture table and the equipment templates.
    static std::vector<Vesk::objwriters::ObjectDemoFile> objectFiles = Vesk::objwriters::SurfaceDemoFiles();
    for (Vesk::objwriters::ObjectDemoFile& f : Vesk::objwriters::EquipmentDemoFiles())
        objectFiles.push_back(std::move(f));
    // The actor and weapon templates and the player skeleton list.
    for (auto files : {Vesk::objwriters::ActorDemoFiles(), Vesk::objwriters::WeaponDemoFiles(),
                       Vesk::objwriters::SkeletonListDemoFiles(), Vesk::objwriters::BodyHideDemoFiles()})
        for (Vesk::objwriters::ObjectDemoFile& f : files)
            objectFiles.push_back(std::move(f));
    for (const Vesk::objwriters::ObjectDemoFile& f : objectFiles)
        entries.push_back({f.path.c_str(), std::string(f.bytes.begin(), f.bytes.end()), 6});

    // The archive is built from files staged on disk, the way archive tools add them.
    const std::filesystem::path stage = out / ".stage";
    std::filesystem::remove_all(stage, ec);
    const std::string archive = (out / "demo.vfsr").string();
    IResourceFile a;
    a.SetErrorHandler(PrintError);
    bool ok = a.CreateResource(archive.c_str()) && a.SetDescription("Vesk demo data");
    for (const Entry& e : entries)
    {
        if (!ok)
            break;
        std::string rel = e.archivePath;
        for (char& c : rel)
        {
            if (c == '\\')
                c = '/';
        }
        const std::filesystem::path disk = stage / rel;
        ok = WriteText(disk, e.text) && a.AddFile(disk.string().c_str(), e.archivePath, e.level);
    }
    if (!a.CloseResource())
        ok = false;
    std::filesystem::remove_all(stage, ec);

    for (const Vesk::databuilder::DemoFile& f : Vesk::databuilder::DemoSoundFiles())
        ok = ok && WriteText(out / f.path, std::string(f.bytes.begin(), f.bytes.end()));
    // The sound effects and their preset file, loose beside the archive as the sounds are.
    const std::vector<Vesk::databuilder::DemoFile> effects = Vesk::databuilder::DemoSoundEffectFiles();
    ok = ok && !effects.empty() && effects.back().path == "Sounds/basesoundsfx.veskvs";
    for (const Vesk::databuilder::DemoFile& f : effects)
        ok = ok && WriteText(out / f.path, std::string(f.bytes.begin(), f.bytes.end()));
    // The demo effects, loose in the folder the start-up loading scans, and their library.
    for (const Vesk::effectwriters::EffectDemoFile& f : Vesk::effectwriters::EffectDemoFiles())
    {
        std::string rel = f.path;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        ok = ok && WriteText(out / rel, std::string(f.bytes.begin(), f.bytes.end()));
    }
    // The engine configuration, the start-up script and the scripts archive.
    ok = ok && Vesk::appwriters::WriteAppDemoData(out);
    ok = ok && WriteText(out / "readme.txt",
                         "This folder is the game's data root. The game program adds it as a root path\n"
                         "and opens every resource archive (*.vfsr) it finds here.\n");
    if (!ok)
    {
        std::fprintf(stderr, "vesk_databuilder: building the demo data failed\n");
        return 1;
    }
    std::printf("vesk_databuilder: wrote %s and readme.txt\n", archive.c_str());
    return 0;
}
