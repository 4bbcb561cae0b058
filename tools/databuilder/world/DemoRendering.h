// What the demo level shows of the world renderer: the walls and ceilings of its two rooms (the
// hall's shell lightmapped, with an ambient cube; a door to the store room, a window from the
// store to the open), and a glass pane in that window which the game breaks. The world demo and
// the tests share them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/ModelWriters.h"
#include "textures/DemoTextures.h"
#include "world/BrushWriters.h"
#include "world/DemoUnits.h"
#include "world/VisAreaWriters.h"
#include "world/WorldDemo.h"

namespace Vesk::worldfile
{

inline constexpr const char* kDemoHallShellModelPath = "models\\hall_shell.vmf";
inline constexpr const char* kDemoStoreShellModelPath = "models\\store_shell.vmf";
inline constexpr const char* kDemoPaneModelPath = "models\\glass_pane.vmf";
inline constexpr const char* kDemoPaneTexturePath = textures::kGlassTexturePath;
inline constexpr uint32_t kDemoHallShellSaveId = 40;
inline constexpr uint32_t kDemoStoreShellSaveId = 41;
inline constexpr uint32_t kDemoPaneSaveId = 42;
// Outside the window, in the sun: a paved yard and a post casting its shadow on it.
inline constexpr const char* kDemoYardModelPath = "models\\yard.vmf";
inline constexpr const char* kDemoPostModelPath = "models\\yard_post.vmf";
inline constexpr uint32_t kDemoYardSaveId = 70;
// The mark the game puts on the demo figure in the hall (a skinned decal).
inline constexpr const char* kDemoFigureMarkTexturePath = "textures\\figure_mark.dds";
inline constexpr uint32_t kDemoPostSaveId = 71;

// A hole in a wall across z (x0..x1 wide, y0..y1 high, in the room's own coordinates); in a wall
// across x, x0..x1 are its z.
struct WallOpening
{
    float x0, y0, x1, y1;
};

// The inside of a room from lo to hi (floor left out): walls and ceiling facing inwards, an opening
// in the wall at the far z end and one in the wall at the near z end where asked. The near wall
// stands nearInset into the room (the thickness of a wall it shares with the room before it, whose
// own wall faces the other way at lo's z), its opening lined across that depth; the wall at hi's x
// has an opening where asked. Channel 0 holds the texture coordinates (one repeat a metre,
// kDemoScale units), channel 1 the lightmap's (0..1 across each face).
writers::ModelMeshDesc RoomShellMesh(const Vec3& lo, const Vec3& hi, const WallOpening* nearZ, const WallOpening* farZ,
                                     float nearInset, const WallOpening* farX = nullptr);
// The shell's model: solid from both sides, in a skin whose one material has the picture.
Bytes RoomShellModel(writers::ModelMeshDesc mesh, const std::array<float, 3>& colour, const char* picture);

// The wall between the hall and the store room: the hall's side at z = 0, the store room's that
// far into the store. The two sides must not lie in one plane: the world's draws show both sides
// of a shell (the store is seen from the yard by its walls' backs), and two faces in one plane
// would each win the depth test in a grid of scattered pixels, the lights of the room behind
// added where the other's depth ties.
inline constexpr float kDemoSharedWallThickness = 0.1f * kDemoScale;
// The hall's door out into the yard, in its east wall (x = 5): 2 wide from z = -6.5 to -4.5, as
// high as the door to the store; in the world's coordinates, in the demo's unit.
inline constexpr float kDemoYardDoorZ0 = -6.5f, kDemoYardDoorZ1 = -4.5f, kDemoYardDoorTop = 2.5f;
// The hall's shell and the store room's, each in its room's coordinates, and where the world
// places each (its brush's position).
struct DemoRoomShell
{
    writers::ModelMeshDesc mesh;
    Vec3 position;
};
std::array<DemoRoomShell, 2> DemoRoomShells();

// A box from lo to hi, its faces outwards, in a skin of the "world" effect with the picture.
Bytes OutdoorBoxModel(const Vec3& lo, const Vec3& hi, const std::array<float, 3>& colour, const char* picture);

// The glass pane: a quad of width x height across z, seen from both sides, in a blended material
// with the glass texture.
Bytes GlassPaneModel(float width, float height);

// The hall's ambient cube: six colours of four floats (+x, -x, +y, -y, +z, -z).
std::array<float, 24> DemoHallAmbientCube();

// The rooms' ambient light (the hall warm from its lamp, the store room cooler from its window):
// rooms[0] the hall, rooms[1] the store room. The store room also has a colour table of its own
// (a cool grade the frame cross-fades to from the world's at the door) and its own depth of
// field (parameter kDemoStoreDofParam of the rooms' parameters, which the caller writes).
void LightDemoRooms(std::vector<RoomDesc>& rooms);
inline constexpr uint32_t kDemoHallAmbient = 0xFF948C80u;
inline constexpr uint32_t kDemoStoreAmbient = 0xFF7C8898u;
// The world's colour table (a warm grade, the "Filters" block's) and the store room's.
inline constexpr const char* kDemoWorldTablePath = "textures\\world_table.dds";
inline constexpr const char* kDemoWorldTableName = "textures:world_table.dds";
inline constexpr const char* kDemoStoreTablePath = "textures\\store_table.dds";
inline constexpr const char* kDemoStoreTableName = "textures:store_table.dds";
inline constexpr float kDemoStoreTableWeight = 0.8f;
// The store room's depth of field: the far side blurred (type 2) from 6 units on, growing to 0.8
// over the next 8; "type x y z w" as the room parameter holds it ("2 1 6 14 0.8" at the demo's
// unit of 1: the three distances follow the unit).
std::string DemoStoreDepthOfField();
// The terrain world's ambient-occlusion filter: a 4 x 4 TGA tile of unit rotations (cosine and
// sine in red and green, mapped from -1..1 to 0..255) that turns the occlusion taps per texel.
inline constexpr const char* kDemoOcclusionTilePath = "textures\\ssaofilter.tga";
std::string DemoOcclusionTile();
// The rooms' parameters: the hall's word, then the store room's depth of field.
std::vector<RoomParamDesc> DemoRoomParams();

// The shells of the hall (lightmap 0, the ambient cube) and the store room, the pane, and the
// yard and its post outside (the post a sun caster).
std::vector<BrushDesc> DemoRenderingBrushes();
// The models, the world's surface pictures (the pane's glass among them) and the two colour
// tables.
void AppendDemoRenderingFiles(std::vector<WorldDemoFile>& files);

} // namespace Vesk::worldfile
