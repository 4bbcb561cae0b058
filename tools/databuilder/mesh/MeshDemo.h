// The model layer's part of the demo data set: the demo figure's skeleton (30 bones in a body
// hierarchy, with built-in curves of a walk cycle, a wave and a standing idle), a second figure that borrows its
// animation through a skeleton set, the figure's bone parameters, the cube's animation file and
// the demo material with its animation program.
#pragma once

#include "MeshWriters.h"
#include "ModelWriters.h"
#include "game/DemoScale.h"

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace Vesk::writers
{

// The names under which the game finds the files.
inline constexpr const char* kDemoFigurePath = "models\\figure.skel";
inline constexpr const char* kDemoEchoPath = "models\\figure_echo.skel";
inline constexpr const char* kDemoFigureParamsPath = "models\\figure.veskvs";
inline constexpr const char* kDemoSkeletonSetPath = "models\\skeletons.veskvs";
inline constexpr const char* kDemoCubeAnimPath = "models\\cube.vanm";
inline constexpr const char* kDemoMaterialPath = "materials\\demo.veskvs";
inline constexpr const char* kDemoFigureModelPath = "models\\figure.vmf";
// The level's characters: the figure without its beacon (which would float beside their heads).
inline constexpr const char* kDemoCharacterModelPath = "models\\character.vmf";
inline constexpr const char* kDemoCrateModelPath = "models\\crate.vmf";
// The figure in a coat: the figure's bones and four cloth bones riding the coat's tails.
inline constexpr const char* kDemoCoatFigurePath = "models\\figure_coat.skel";
inline constexpr const char* kDemoCoatModelPath = "models\\figure_coat.vmf";
// The coat's tails as a cloth file (written with the world's cloth files).
inline constexpr const char* kDemoCoatClothPath = "models\\cloth\\coat.cloth";

// Frames of the walk cycle (25 frames a second): the curves' last key.
inline constexpr float kDemoCycleFrames = 24.0f;
// The figure's curves hold three clips of kDemoCycleFrames each: the walk from frame 0, the wave
// (the right arm raised, the legs still) from kDemoWaveFrame and the idle (standing, arms down,
// breathing) from kDemoIdleFrame. A few frames lie between them, which no animation plays.
inline constexpr float kDemoWaveFrame = 30.0f;
inline constexpr float kDemoIdleFrame = 60.0f;
// Frames of the cube's turn in its animation file.
inline constexpr float kDemoCubeFrames = 200.0f;

// The coat's tails: a cloth of kCoatColumns x kCoatRows particles hanging behind the legs from
// just below the pelvis, the same in the figure's model, in its cloth file and in the cloth's
// definition. The cloth bones stand on its side columns, two a side, rows 1 and 3.
inline constexpr uint32_t kCoatColumns = 3;
inline constexpr uint32_t kCoatRows = 4;
inline constexpr float kCoatWidth = 0.4f * kDemoScale;
inline constexpr float kCoatLength = 0.6f * kDemoScale;
inline constexpr float kCoatTop = 0.95f * kDemoScale;
inline constexpr float kCoatDepth = -0.15f * kDemoScale;
std::array<float, 3> DemoCoatPoint(uint32_t column, uint32_t row);
// The cloth bones in order: "coat_l1", "coat_l2", "coat_r1", "coat_r2".
std::vector<std::string> DemoCoatBones();

SkeletonDesc DemoFigure();
// The figure's bones (the same indices) and the coat's cloth bones after them.
SkeletonDesc DemoCoatFigure();
// The same bones, smaller, without curves of its own.
SkeletonDesc DemoEchoFigure();

// The figure's model: a skinned body of boxes along the bones (two bones per vertex), a prop in
// the right hand, a helper at the left hand, with the beacon a box moved by the cube's animation
// file above the head (mesh 3, with a collision shape of its own), bone collision shapes, a
// collision set with surface materials, an occluder, the boxes and two skins.
ModelDesc DemoFigureModelDesc(const VScriptSave::Block* skins, bool withBeacon);
Bytes DemoFigureModel();
// The level's characters' model: the same figure, skeleton, clips and body boxes without the beacon.
Bytes DemoCharacterModel();
// The characters' model on the coat's skeleton (no beacon), with the coat's tails drawn on both
// sides: the top row on the pelvis, the rest on the cloth bones of their rows (the middle column
// between them).
ModelDesc DemoCoatFigureModelDesc(const VScriptSave::Block* skins);
Bytes DemoCoatFigureModel();
// A static crate of one group, for batching.
ModelDesc DemoCrateModelDesc();
// The crate's model file: the crate with a skin of the demo material, so that it is drawn.
Bytes DemoCrateModel();
// A skin of one effect ("demo" unless named): one material of each name (the groups' material
// indices in that order), all of one colour and, where given, one picture (the "Diffuse" texture).
void AddDemoSkin(VScriptSave::Block& root, const char* id, std::initializer_list<const char*> materials, float r,
                 float g, float b, const char* effect = "demo", const char* texture = nullptr);
// The atlas column (of the figures' pictures) a box of the figure's body along a bone is mapped
// into: 0 skin (head, hands), 1 upper clothes, 2 lower clothes, 3 shoes.
uint32_t FigureAtlasColumnOf(const char* bone);

struct DemoFile
{
    std::string path;
    Bytes data;
};
std::vector<DemoFile> ModelDemoFiles();

} // namespace Vesk::writers
