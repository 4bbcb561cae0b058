#include "world/DemoRendering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "Core/VScriptSave.h"
#include "ImageWriter.h"
#include "TerrainWorld/VisibleArea.h"
#include "world/DemoUnits.h"
#include "mesh/MeshDemo.h"
#include "mesh/ModelWriters.h"

namespace Vesk::worldfile
{

namespace
{

using P3 = std::array<float, 3>;

P3 Cross(const P3& a, const P3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A rectangle from corner along du and dv, facing normal: its corners wound counter-clockwise
// seen from that side, as the box writer winds its faces.
void AddQuad(writers::ModelMeshDesc& mesh, const P3& corner, P3 du, P3 dv, const P3& normal)
{
    const P3 c = Cross(du, dv);
    if (c[0] * normal[0] + c[1] * normal[1] + c[2] * normal[2] < 0.0f)
        std::swap(du, dv);
    if (mesh.channels.size() < 2)
        mesh.channels.resize(2);
    const uint16_t base = uint16_t(mesh.vertices.size());
    const float lu = std::sqrt(du[0] * du[0] + du[1] * du[1] + du[2] * du[2]);
    const float lv = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
    static constexpr float kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& k : kCorner)
    {
        P3 p;
        for (size_t i = 0; i < 3; ++i)
            p[i] = corner[i] + du[i] * k[0] + dv[i] * k[1];
        mesh.vertices.push_back(p);
        mesh.normals.push_back(normal);
        mesh.channels[0].push_back({k[0] * lu / kDemoScale, k[1] * lv / kDemoScale});
        mesh.channels[1].push_back({k[0], k[1]});
    }
    mesh.faces.push_back({base, uint16_t(base + 1), uint16_t(base + 2)});
    mesh.faces.push_back({base, uint16_t(base + 2), uint16_t(base + 3)});
}

// The wall across z at z, from x0 to x1 and y0 to y1, facing along normalZ, with an opening.
void AddWallZ(writers::ModelMeshDesc& mesh, float z, float x0, float x1, float y0, float y1, float normalZ,
              const WallOpening* hole)
{
    const P3 n{0.0f, 0.0f, normalZ};
    auto piece = [&](float ax, float ay, float bx, float by)
    {
        if (bx - ax > 0.001f && by - ay > 0.001f)
            AddQuad(mesh, {ax, ay, z}, {bx - ax, 0.0f, 0.0f}, {0.0f, by - ay, 0.0f}, n);
    };
    if (hole == nullptr)
    {
        piece(x0, y0, x1, y1);
        return;
    }
    piece(x0, y0, hole->x0, y1);             // left of the opening
    piece(hole->x1, y0, x1, y1);             // right of it
    piece(hole->x0, y0, hole->x1, hole->y0); // below
    piece(hole->x0, hole->y1, hole->x1, y1); // above
}

// The model of the mesh in the skins, with the box around its vertices (the world culls the brush
// by it).
Bytes ModelWithSkin(writers::ModelMeshDesc mesh, const VScriptSave::Block& skins,
                    std::vector<writers::CollisionShapeDesc> collision = {})
{
    mesh.groups.push_back({0, int32_t(mesh.vertices.size()), int32_t(mesh.faces.size()), {0.0f, 0.0f, 0.0f}});
    writers::ModelDesc model;
    model.hasBox = !mesh.vertices.empty();
    for (size_t i = 0; i < 3 && model.hasBox; ++i)
    {
        model.box[i] = model.box[i + 3] = mesh.vertices[0][i];
        for (const P3& v : mesh.vertices)
        {
            model.box[i] = std::min(model.box[i], v[i]);
            model.box[i + 3] = std::max(model.box[i + 3], v[i]);
        }
    }
    model.meshes.push_back(std::move(mesh));
    if (!collision.empty())
        model.collisionSets.push_back(std::move(collision));
    model.config = &skins;
    return writers::ModelFile(model);
}

// A colour grade as a 16 x 16 x 16 volume (the texel at (r, g, b) holds the graded colour): the
// colour kept by saturation about its grey, each channel then scaled.
Bytes GradeTable(float saturation, const P3& scale)
{
    const std::string dds = imagewriter::Dds(
        imagewriter::MakeDds(imagewriter::DdsKind::Volume, imagewriter::DdsFormat::A8R8G8B8, 16, 16, 16, 1),
        [=](uint32_t slice, uint32_t, uint32_t x, uint32_t y)
        {
            const float c[3] = {float(x) / 15.0f, float(y) / 15.0f, float(slice) / 15.0f};
            const float grey = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            uint32_t out = 0xFF000000u;
            for (int32_t i = 0; i < 3; ++i)
            {
                const float v =
                    std::clamp((grey + (c[i] - grey) * saturation) * scale[size_t(i)], 0.0f, 1.0f);
                out |= uint32_t(v * 255.0f + 0.5f) << (16 - 8 * i);
            }
            return out;
        });
    return Bytes(dds.begin(), dds.end());
}

} // namespace

std::string DemoOcclusionTile()
{
    return imagewriter::Tga(4, 4,
                            [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                            {
                                const float angle = float((x * 4 + y) * 7 % 16) * (6.2831853f / 16.0f);
                                const uint32_t r = uint32_t((std::cos(angle) * 0.5f + 0.5f) * 255.0f + 0.5f);
                                const uint32_t g = uint32_t((std::sin(angle) * 0.5f + 0.5f) * 255.0f + 0.5f);
                                return 0xFF000000u | (r << 16) | (g << 8);
                            });
}

namespace
{

Bytes FigureMarkTexture()
{
    // A red ring, clear outside it and in its middle.
    const std::string dds = imagewriter::Dds(
        imagewriter::MakeDds(imagewriter::DdsKind::Texture, imagewriter::DdsFormat::A8R8G8B8, 16, 16, 1, 1),
        [](uint32_t, uint32_t, uint32_t x, uint32_t y)
        {
            const int32_t dx = int32_t(x) * 2 - 15, dy = int32_t(y) * 2 - 15;
            const int32_t r = dx * dx + dy * dy;
            const uint32_t alpha = r > 60 && r < 200 ? 0xFFu : 0u;
            return (alpha << 24) | 0x00D02020u;
        });
    return Bytes(dds.begin(), dds.end());
}

// The rooms as the world demo lays them out: the hall from z = -10 to 0, the store room from 0 to
// 10, both 10 wide and 4 high; the door between them and the store room's window to the open.
constexpr WallOpening kDoor{-1.0f * kDemoScale, 0.0f, 1.0f * kDemoScale, 2.5f * kDemoScale};
constexpr WallOpening kWindow{-1.5f * kDemoScale, 1.0f * kDemoScale, 1.5f * kDemoScale, 2.5f * kDemoScale};
constexpr float kRoomHalfWidth = 5.0f * kDemoScale, kRoomHeight = 4.0f * kDemoScale,
                kRoomDepth = 10.0f * kDemoScale;

} // namespace

writers::ModelMeshDesc RoomShellMesh(const Vec3& lo, const Vec3& hi, const WallOpening* nearZ, const WallOpening* farZ,
                                     float nearInset, const WallOpening* farX)
{
    writers::ModelMeshDesc mesh;
    mesh.name = "shell";
    mesh.flags = 1; // static
    const float w = hi[0] - lo[0], h = hi[1] - lo[1], d = hi[2] - lo[2];
    AddQuad(mesh, {lo[0], lo[1], lo[2]}, {0.0f, h, 0.0f}, {0.0f, 0.0f, d}, {1.0f, 0.0f, 0.0f});
    if (farX == nullptr)
        AddQuad(mesh, {hi[0], lo[1], lo[2]}, {0.0f, h, 0.0f}, {0.0f, 0.0f, d}, {-1.0f, 0.0f, 0.0f});
    else
    {
        // The wall round its opening: beside it on either side, below and above it.
        auto piece = [&](float az, float ay, float bz, float by)
        {
            if (bz - az > 0.001f && by - ay > 0.001f)
                AddQuad(mesh, {hi[0], ay, az}, {0.0f, by - ay, 0.0f}, {0.0f, 0.0f, bz - az}, {-1.0f, 0.0f, 0.0f});
        };
        piece(lo[2], lo[1], farX->x0, hi[1]);
        piece(farX->x1, lo[1], hi[2], hi[1]);
        piece(farX->x0, lo[1], farX->x1, farX->y0);
        piece(farX->x0, farX->y1, farX->x1, hi[1]);
    }
    AddQuad(mesh, {lo[0], hi[1], lo[2]}, {w, 0.0f, 0.0f}, {0.0f, 0.0f, d}, {0.0f, -1.0f, 0.0f});
    const float nearZAt = lo[2] + nearInset;
    AddWallZ(mesh, nearZAt, lo[0], hi[0], lo[1], hi[1], 1.0f, nearZ);
    AddWallZ(mesh, hi[2], lo[0], hi[0], lo[1], hi[1], -1.0f, farZ);
    if (nearZ != nullptr && nearInset > 0.0f)
    {
        // The opening's sides and top across the wall's depth, facing into the opening; its
        // bottom too where it does not start at the floor.
        const P3 across{0.0f, 0.0f, nearInset};
        const float ow = nearZ->x1 - nearZ->x0, oh = nearZ->y1 - nearZ->y0;
        AddQuad(mesh, {nearZ->x0, nearZ->y0, lo[2]}, {0.0f, oh, 0.0f}, across, {1.0f, 0.0f, 0.0f});
        AddQuad(mesh, {nearZ->x1, nearZ->y0, lo[2]}, {0.0f, oh, 0.0f}, across, {-1.0f, 0.0f, 0.0f});
        AddQuad(mesh, {nearZ->x0, nearZ->y1, lo[2]}, {ow, 0.0f, 0.0f}, across, {0.0f, -1.0f, 0.0f});
        if (nearZ->y0 > lo[1] + 0.001f)
            AddQuad(mesh, {nearZ->x0, nearZ->y0, lo[2]}, {ow, 0.0f, 0.0f}, across, {0.0f, 1.0f, 0.0f});
    }
    return mesh;
}

Bytes RoomShellModel(writers::ModelMeshDesc mesh, const std::array<float, 3>& colour, const char* picture)
{
    // The walls and the ceiling are solid from both sides, their openings left open: what is
    // thrown or walks in the room stays in it.
    std::vector<std::array<uint16_t, 3>> solid = mesh.faces;
    for (const auto& f : mesh.faces)
        solid.push_back({f[0], f[2], f[1]});
    std::vector<writers::CollisionShapeDesc> collision = {
        {"shell", 3, writers::CollisionMeshBytes(mesh.vertices, solid)}};
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, "plaster", {"shell"}, colour[0], colour[1], colour[2], "world", picture);
    return ModelWithSkin(std::move(mesh), skins, std::move(collision));
}

Bytes OutdoorBoxModel(const Vec3& lo, const Vec3& hi, const std::array<float, 3>& colour, const char* picture)
{
    writers::ModelMeshDesc mesh;
    mesh.name = "box";
    mesh.flags = 1; // static
    const float w = hi[0] - lo[0], h = hi[1] - lo[1], d = hi[2] - lo[2];
    AddQuad(mesh, {lo[0], lo[1], lo[2]}, {0.0f, h, 0.0f}, {0.0f, 0.0f, d}, {-1.0f, 0.0f, 0.0f});
    AddQuad(mesh, {hi[0], lo[1], lo[2]}, {0.0f, h, 0.0f}, {0.0f, 0.0f, d}, {1.0f, 0.0f, 0.0f});
    AddQuad(mesh, {lo[0], lo[1], lo[2]}, {w, 0.0f, 0.0f}, {0.0f, 0.0f, d}, {0.0f, -1.0f, 0.0f});
    AddQuad(mesh, {lo[0], hi[1], lo[2]}, {w, 0.0f, 0.0f}, {0.0f, 0.0f, d}, {0.0f, 1.0f, 0.0f});
    AddQuad(mesh, {lo[0], lo[1], lo[2]}, {w, 0.0f, 0.0f}, {0.0f, h, 0.0f}, {0.0f, 0.0f, -1.0f});
    AddQuad(mesh, {lo[0], lo[1], hi[2]}, {w, 0.0f, 0.0f}, {0.0f, h, 0.0f}, {0.0f, 0.0f, 1.0f});
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    writers::AddDemoSkin(skins, "stone", {"box"}, colour[0], colour[1], colour[2], "world", picture);
    return ModelWithSkin(std::move(mesh), skins);
}

Bytes GlassPaneModel(float width, float height)
{
    writers::ModelMeshDesc mesh;
    mesh.name = "pane";
    const P3 corner{-width * 0.5f, -height * 0.5f, 0.0f};
    AddQuad(mesh, corner, {width, 0.0f, 0.0f}, {0.0f, height, 0.0f}, {0.0f, 0.0f, -1.0f});
    AddQuad(mesh, corner, {width, 0.0f, 0.0f}, {0.0f, height, 0.0f}, {0.0f, 0.0f, 1.0f});
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    VScriptSave::Block* skin = skins.NewBlock("skin", "glass");
    VScriptSave::Block* m = skin->NewBlock("material", "pane");
    VScriptSave::Key* texture = m->NewKey("texture");
    texture->AddString("Diffuse");
    texture->AddString(textures::MaterialTextureName(kDemoPaneTexturePath).c_str());
    m->NewKey("ShaderFX")->AddString("world");
    m->NewKey("Blendmode")->AddString("AlphaBlend");
    VScriptSave::Key* constant = m->NewKey("MatConstant");
    constant->AddInt(0);
    for (float f : {0.62f, 0.82f, 0.8f, 0.45f})
        constant->AddFloat(f);
    // Solid to traces from both sides, so that a bullet meets the pane (and breaks it); no
    // shoot-through surface, which would let bullets pass without touching it.
    const float x = width * 0.5f, y = height * 0.5f;
    const std::vector<std::array<float, 3>> corners = {
        {-x, -y, 0.0f}, {x, -y, 0.0f}, {x, y, 0.0f}, {-x, y, 0.0f}};
    const std::vector<std::array<uint16_t, 3>> faces = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    return ModelWithSkin(std::move(mesh), skins, {{"pane", 3, writers::CollisionMeshBytes(corners, faces)}});
}

std::array<float, 24> DemoHallAmbientCube()
{
    // Warm from the lamp's side and the floor, cooler from the door and the ceiling.
    return {0.30f, 0.26f, 0.22f, 1.0f, 0.22f, 0.20f, 0.18f, 1.0f, 0.16f, 0.17f, 0.20f, 1.0f,
            0.34f, 0.28f, 0.20f, 1.0f, 0.20f, 0.22f, 0.26f, 1.0f, 0.28f, 0.24f, 0.20f, 1.0f};
}

void LightDemoRooms(std::vector<RoomDesc>& rooms)
{
    if (rooms.size() > 0)
        rooms[0].ambient = kDemoHallAmbient;
    if (rooms.size() > 1)
    {
        RoomDesc& store = rooms[1];
        store.ambient = kDemoStoreAmbient;
        store.volumeFog = true;
        store.fogDensity = kDemoStoreTableWeight;
        store.volumeTexture = kDemoStoreTableName;
        store.paramFirst = 1;
        store.paramCount = 1;
    }
}

std::string DemoStoreDepthOfField()
{
    char text[64];
    std::snprintf(text, sizeof text, "2 %g %g %g 0.8", double(1.0f * kDemoScale), double(6.0f * kDemoScale),
                  double(14.0f * kDemoScale));
    return text;
}

std::vector<RoomParamDesc> DemoRoomParams()
{
    return {{1, "indoor"}, {VisibleArea::ROOM_DOF_KEY, DemoStoreDepthOfField()}};
}

std::vector<BrushDesc> DemoRenderingBrushes()
{
    // Each shell sits on its room's floor, in the middle of it.
    const std::array<DemoRoomShell, 2> shells = DemoRoomShells();
    BrushDesc hall;
    hall.saveId = kDemoHallShellSaveId;
    hall.name = kDemoHallShellModelPath;
    hall.position = shells[0].position;
    hall.flags = 0x80; // carries its ambient cube
    hall.renderBlock = DemoHallAmbientCube();
    hall.lightmap = 0;
    hall.lightmapSub = 0;
    hall.colour = 0xFFE0D8C8u; // warm plaster
    hall.subChunks = {BrushVisAreaSub(0)};
    BrushDesc store;
    store.saveId = kDemoStoreShellSaveId;
    store.name = kDemoStoreShellModelPath;
    store.position = shells[1].position;
    store.lightmap = 1;
    store.colour = 0xFFD8D8D8u; // the brick's own colour
    store.subChunks = {BrushVisAreaSub(1)};
    BrushDesc pane;
    pane.saveId = kDemoPaneSaveId;
    pane.name = kDemoPaneModelPath;
    pane.position = {(kWindow.x0 + kWindow.x1) * 0.5f, (kWindow.y0 + kWindow.y1) * 0.5f,
                     kRoomDepth - 0.05f * kDemoScale};
    pane.flags = 0x10;            // blended: never a sun-shadow receiver
    pane.userValue = 0x474C4153u; // 'GLAS': a bullet that meets it breaks it
    pane.subChunks = {BrushVisAreaSub(1)};
    // Outdoors (no room): the yard receives the sun's shadows, the post casts one.
    BrushDesc yard;
    yard.saveId = kDemoYardSaveId;
    yard.name = kDemoYardModelPath;
    yard.position = {0.0f, 0.5f * kDemoScale, kRoomDepth + 14.0f * kDemoScale};
    yard.colour = 0xFFD8D4C8u;
    BrushDesc post;
    post.saveId = kDemoPostSaveId;
    post.name = kDemoPostModelPath;
    // Near the window and to the right of the view from it, so that its shadow falls into the
    // open to its left (the sun comes down along -x and +z) instead of hiding behind it.
    post.position = {2.5f * kDemoScale, 0.6f * kDemoScale, kRoomDepth + 10.0f * kDemoScale};
    post.flags = 0x8; // casts the sun's shadow
    post.colour = 0xFFC8C0B0u;
    return {hall, store, pane, yard, post};
}

std::array<DemoRoomShell, 2> DemoRoomShells()
{
    const Vec3 lo{-kRoomHalfWidth, 0.0f, -kRoomDepth * 0.5f}, hi{kRoomHalfWidth, kRoomHeight, kRoomDepth * 0.5f};
    // The hall's far wall (z = 0 in the world) has the door, its east wall the door out into the
    // yard (in the shell's coordinates, whose middle is the hall's); the store room's near wall,
    // the other side of the same wall, the same door, and its far wall the window.
    const WallOpening yardDoor{kDemoYardDoorZ0 * kDemoScale + kRoomDepth * 0.5f, 0.0f,
                               kDemoYardDoorZ1 * kDemoScale + kRoomDepth * 0.5f, kDemoYardDoorTop * kDemoScale};
    return {DemoRoomShell{RoomShellMesh(lo, hi, nullptr, &kDoor, 0.0f, &yardDoor), {0.0f, 0.0f, -kRoomDepth * 0.5f}},
            DemoRoomShell{RoomShellMesh(lo, hi, &kDoor, &kWindow, kDemoSharedWallThickness),
                          {0.0f, 0.0f, kRoomDepth * 0.5f}}};
}

void AppendDemoRenderingFiles(std::vector<WorldDemoFile>& files)
{
    std::array<DemoRoomShell, 2> shells = DemoRoomShells();
    // The hall is plastered, the store room bare brick.
    files.push_back({kDemoHallShellModelPath, RoomShellModel(std::move(shells[0].mesh), {0.78f, 0.72f, 0.62f},
                                                             textures::kPlasterTexturePath)});
    files.push_back({kDemoStoreShellModelPath, RoomShellModel(std::move(shells[1].mesh), {0.62f, 0.66f, 0.70f},
                                                              textures::kBrickTexturePath)});
    files.push_back({kDemoPaneModelPath, GlassPaneModel(kWindow.x1 - kWindow.x0, kWindow.y1 - kWindow.y0)});
    for (const textures::TextureFile& t : textures::WorldTextureFiles())
        files.push_back({t.path, Bytes(t.bytes.begin(), t.bytes.end())});
    files.push_back({kDemoFigureMarkTexturePath, FigureMarkTexture()});
    // The world's table warms the frame a little; the store room's cools and greys it.
    files.push_back({kDemoWorldTablePath, GradeTable(1.05f, {1.04f, 1.0f, 0.94f})});
    files.push_back({kDemoStoreTablePath, GradeTable(0.7f, {0.92f, 0.98f, 1.08f})});
    // The yard paved in concrete slabs, the post of wood.
    files.push_back({kDemoYardModelPath,
                     OutdoorBoxModel(DemoAt(-6.0f, -0.5f, -6.0f), DemoAt(6.0f, 0.1f, 6.0f), {0.70f, 0.68f, 0.60f},
                                     textures::kConcreteTexturePath)});
    files.push_back({kDemoPostModelPath,
                     OutdoorBoxModel(DemoAt(-0.5f, 0.0f, -0.75f), DemoAt(0.5f, 4.0f, 0.75f), {0.50f, 0.42f, 0.34f},
                                     textures::kWoodTexturePath)});
}

} // namespace Vesk::worldfile
