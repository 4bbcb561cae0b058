/*
 * Builds the demo's landscape in memory and returns it as pairs of path and bytes: the ground with
 * its height map, the explosion and world blocks, a camera flight, shader texts and pictures.
 * LandscapeDemoFiles gathers it all; Tree splits the ground into leaves, and HillLeaf shapes each
 * one. DemoHeight is the one source of heights for both the leaves and the height map, so the two
 * agree wherever they sample the same point. The files refer to each other by name, so a path
 * changed here must also change in the blocks, materials or effect text that use it. The functions
 * keep no state between calls.
 */
#include "landscape/LandscapeDemo.h"

#include <algorithm>
#include <cmath>

#include "Core/VScriptSave.h"
#include "ImageWriter.h"
#include "databuilder/PhysicsConfig.h"
#include "game/DemoScale.h"
#include "textures/ProceduralImages.h"
#include "textures/TextureEncoding.h"

namespace Vesk::landscape
{

namespace
{

// The ground, its sky and the fly-over are laid out in the engine's own units, not the demo's: the
// ground (8 x 8 leaves of 500) fits inside the landscape's collision grid of 9000 around the origin,
// and the sky box and its flare inside the camera's far plane of 4000.
constexpr int32_t kLeaves = 8;
constexpr float kLeafSize = 500.0f;

// Takes FlatLeaf's square and replaces the height of each vertex, then appends one normal for
// each, so leaf.Normals must start empty to stay in step with the positions. Height and normal
// depend on the vertex's x and z alone, so vertices that neighbouring leaves share on a border get
// the same values and the light shows no seam.
LeafRecord HillLeaf(float x0, float z0, int32_t n, bool rocky)
{
    LeafRecord leaf = FlatLeaf(x0, z0, x0 + kLeafSize, z0 + kLeafSize, 0.0f, n);
    // Positions are packed x, y, z. Testing v + 2 against the size stops before an incomplete
    // triple and, unlike size - 2, cannot wrap below zero on an empty leaf.
    for (size_t v = 0; v + 2 < leaf.Positions.size(); v += 3)
    {
        const float x = leaf.Positions[v], z = leaf.Positions[v + 2];
        leaf.Positions[v + 1] = DemoHeight(x, z);
        // The normal from the slope of the heights around the vertex.
        const float e = 4.0f;
        // Central differences over 8 units. The surface y = h(x, z) has the normal (-gx, 1, -gz)
        // before scaling; on level ground that is (0, 1, 0). The length is at least 1, so the
        // division holds.
        const float gx = (DemoHeight(x + e, z) - DemoHeight(x - e, z)) / (2.0f * e);
        const float gz = (DemoHeight(x, z + e) - DemoHeight(x, z - e)) / (2.0f * e);
        const float len = std::sqrt(gx * gx + 1.0f + gz * gz);
        leaf.Normals.insert(leaf.Normals.end(), {-gx / len, 1.0f / len, -gz / len});
    }
    if (rocky)
    {
        // The second half of the faces in the rock material.
        const int32_t faces = int32_t(leaf.Faces.size() / 3);
        // Each group is a first face, a count and an index into the materials of
        // LandscapeDemoFiles: 0 grass, 1 rock. Taking the second count as the remainder covers odd
        // totals: 9 faces split into 4 and 5.
        leaf.Groups = {{0, faces / 2, 0}, {faces / 2, faces - faces / 2, 1}};
    }
    return leaf;
}

// A square of 2^k × 2^k leaves from (x0, z0) as a quad tree.
NodeDesc Tree(int32_t ix, int32_t iz, int32_t count)
{
    // -0.5 * 8 * 500 = -2000, which centres the ground on the origin.
    const float origin = -0.5f * float(kLeaves) * kLeafSize;
    if (count == 1)
    {
        const float x0 = origin + float(ix) * kLeafSize, z0 = origin + float(iz) * kLeafSize;
        // Rocky leaves form diagonals: (1, 2) is rocky, as 3 % 3 is 0, while (3, 1) is not.
        const bool rocky = (ix + iz) % 3 == 0;
        // Two versions of the same square, the one built with 8 before the one built with 2. Their
        // number must match mesh.NumLODs.
        return LeafNode({HillLeaf(x0, z0, 8, rocky), HillLeaf(x0, z0, 2, rocky)});
    }
    // The count has to be a power of two: 8 goes to 4, 2 and 1. A count of 3 would halve to 1 and
    // lose its last row and column. The children go along x first, then z.
    const int32_t half = count / 2;
    return InnerNode({Tree(ix, iz, half), Tree(ix + half, iz, half), Tree(ix, iz + half, half),
                      Tree(ix + half, iz + half, half)});
}

// The crate's four planks each get a position and a weight; the barrel's parts leave those out,
// and its body names nothing but a model.
Bytes Explosions()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* crate = root.NewBlock("ExplosionObject", "Crate");
    crate->NewKey("ExplodeForce")->AddInt(24);
    crate->NewKey("UniqueId")->AddString("crat");
    for (int32_t i = 0; i < 4; ++i)
    {
        VScriptSave::Block* part = crate->NewBlock("Part");
        part->NewKey("Model")->AddString("crate_plank");
        VScriptSave::Key* pos = part->NewKey("Position");
        // Spreads the planks over the corners of a unit square at height 0.5: i % 2 picks the side
        // in x, i / 2 the side in z. The integer division must come before the cast: i = 3 gives
        // (0.5, 0.5, 0.5), i = 1 gives (0.5, 0.5, -0.5), each then scaled.
        for (float f : {float(i % 2) - 0.5f, 0.5f, float(i / 2) - 0.5f})
            pos->AddFloat(f * kDemoScale);
        part->NewKey("CanbeForced")->AddBool(true);
        part->NewKey("PhysicsWeight")->AddFloat(0.25f);
    }
    VScriptSave::Block* barrel = root.NewBlock("ExplosionObject", "Barrel");
    VScriptSave::Block* lid = barrel->NewBlock("Part");
    lid->NewKey("Model")->AddString("barrel_lid");
    lid->NewKey("PhysicsMaterial")->AddString("Metal");
    lid->NewKey("ExplosionEffect")->AddInt(3);
    barrel->NewBlock("Part")->NewKey("Model")->AddString("barrel_body");
    return physicsconfig::FileBytes(root);
}

// The terrain's keys use the same constants as the file list, so they follow a renamed path. The
// sky's pictures are spelled out here as "textures:sky\..." and in LandscapeDemoFiles as
// "textures\sky\...", and must be changed in both places.
Bytes WorldBlocks()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* terrain = root.NewBlock("Terrain");
    terrain->NewKey("Textures")->AddString(kDemoTextureFolder);
    terrain->NewKey("TerrainVLD")->AddString(kDemoLandscapePath);
    terrain->NewKey("ShaderDriver")->AddString(kDemoLandscapeEffect);
    VScriptSave::Block* sky = root.NewBlock("Sky");
    sky->NewKey("Size")->AddFloat(1500.0f);
    sky->NewKey("Fog")->AddFloat(0.3f);
    sky->NewKey("leftright_face")->AddString("textures:sky\\sky_sides.tga");
    sky->NewKey("frontback_face")->AddString("textures:sky\\sky_sides.tga");
    sky->NewKey("top_face")->AddString("textures:sky\\sky_top.tga");
    sky->NewKey("Flare")->AddString("textures:sky\\sun.tga");
    sky->NewKey("FlareSize")->AddFloat(160.0f);
    sky->NewKey("QuerySize")->AddFloat(40.0f);
    sky->NewKey("SubSurface")->AddFloat(0.2f);
    sky->NewKey("FlareSky")->AddInt(96);
    sky->NewKey("FlareAlpha")->AddFloat(0.8f);
    VScriptSave::Key* pos = sky->NewKey("FlarePos");
    // In the order x, y, z. The flare lies about 2131 units out, within the far plane of 4000.
    for (float f : {700.0f, 900.0f, 1800.0f})
        pos->AddFloat(f);
    return physicsconfig::FileBytes(root);
}

// The sky's programs: the box around the camera with its fog strip, and the flare's square
// placed in view space.
const char* const kSkyVertexProgram = R"(// <version: vs_2_0>
// The sky box: turned with the camera, never moved; the vertex colour's alpha marks the fog strip.
float4x4 TWorldViewProjection;

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.diffuse = color;
    o.uv = uv;
    return o;
}
)";

// The vertex colour's alpha is a blend weight here, not an opacity: 0 shows the texture, 1 the
// plain fog colour. The opacity comes from AmbientColor.
const char* const kSkyPixelProgram = R"(// <version: ps_2_0>
// The sky: its texture, into the fog colour over the lowest strip, at the sky's opacity.
sampler2D Sky : register(s0);
float4 FogColor;
float4 AmbientColor;

float4 PS(float4 diffuse : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    float3 c = tex2D(Sky, uv).rgb;
    return float4(lerp(c, FogColor.rgb, diffuse.a), AmbientColor.a);
}
)";

// The vertex gives an offset in x and y from the centre, and the depth is the centre's alone, so
// the square faces the camera whichever way it turns. The matrix must therefore take view space,
// not world space, to the screen.
const char* const kFlareVertexProgram = R"(// <version: vs_2_0>
// A square around the flare's position in view space, projected.
float4x4 TWorldViewProjection;
float4 TCameraWorldPos;

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = mul(float4(position.xy + TCameraWorldPos.xy, TCameraWorldPos.z, 1), TWorldViewProjection);
    o.diffuse = color;
    o.uv = uv;
    return o;
}
)";

// Alpha is multiplied like the colours: a texel alpha of 0.5, a vertex alpha of 1 and an ambient
// alpha of 0.8 give 0.4.
const char* const kTexColorProgram = R"(// <version: ps_2_0>
// The texture times the vertex colour and the ambient colour (the flare's strength in alpha).
sampler2D Diffuse : register(s0);
float4 AmbientColor;

float4 PS(float4 diffuse : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Diffuse, uv) * diffuse * AmbientColor;
}
)";

// The landscape effect: one pass of the programs below, the material's diffuse texture on stage 0.
const char* const kEffectText = R"(// The demo ground: lit by the sun, textured by its material, fogged with distance.
sampler TerrainDiffuse = {
    Texture = slot:Object, index:0;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = POINT;
    AddressU = WRAP;
    AddressV = WRAP;
};

renderstate Default = {
    pass P0 = {
        ZENABLE = TRUE;
        ZWRITEENABLE = TRUE;
        ZFUNC = LESSEQUAL;
        CULLMODE = NONE;
        VertexShader = "vs:Landscape.vsh", ver:2.0;
        PixelShader = "ps:Landscape.psh", ver:2.0;
        Texture[0] = TerrainDiffuse;
    };
};
)";

// The sun's direction has length 1, so level ground gets 0.3 + 0.7 * 0.8 = 0.86 of the light and
// slopes turned away keep 0.3. The fog is linear: with a start of 1000 and an end of 3000, z is
// 0.0005 and a distance of 2000 gives 0.5, times the factor in w.
const char* const kVertexProgram = R"(// <version: vs_2_0>
// The ground: lit by a fixed sun, tinted by the material colour, with the fog amount of its
// distance from the camera.
float4x4 TWorldViewProjection;
float4 TAmbientColor;
float4 TDiffuseColor;
float4 TFogParameters;   // start, end, 1 / (end - start), factor
float4 TCameraPosition;

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv : TEXCOORD0;
    float2 fog : TEXCOORD1;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL, float4 color : COLOR0, float2 uv0 : TEXCOORD0,
          float2 uv1 : TEXCOORD1)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    float light = saturate(dot(normal, float3(0.36, 0.8, -0.48)));
    o.diffuse = float4(TDiffuseColor.rgb * TAmbientColor.rgb * (0.3 + 0.7 * light), 1);
    float dist = length(position.xyz - TCameraPosition.xyz);
    o.fog = float2(saturate((dist - TFogParameters.x) * TFogParameters.z) * TFogParameters.w, 0);
    o.uv = uv0;
    return o;
}
)";

const char* const kPixelProgram = R"(// <version: ps_2_0>
// The ground: its texture times the light of the vertex program, towards the fog colour.
sampler2D Ground : register(s0);
float4 FogColor;

float4 PS(float4 diffuse : COLOR0, float2 uv : TEXCOORD0, float2 fog : TEXCOORD1) : COLOR
{
    float3 c = tex2D(Ground, uv).rgb * diffuse.rgb;
    return float4(lerp(c, FogColor.rgb, fog.x), 0); // the ground does not glow (alpha is the glow's mask)
}
)";

// The result has no terminating zero; its size is the length of the text.
Bytes Text(const char* text)
{
    const std::string s(text);
    return Bytes(s.begin(), s.end());
}

// The string carries binary data, so it is copied by its range: zero bytes inside do not end it.
Bytes Image(const std::string& tga)
{
    return Bytes(tga.begin(), tga.end());
}

// A procedural picture as a TGA file, repeated `repeats` times down it.
Bytes Picture(const textures::Image& picture, uint32_t repeats = 1)
{
    // The remainder wraps y back to the picture's top for each repeat: at a height of 64, row 70
    // reads row 6.
    return Image(imagewriter::Tga(picture.width, picture.height * repeats,
                                  [&](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                  { return textures::PackArgb(picture.At(x, y % picture.height)); }));
}

// The ground's grass and rock.
Bytes GrassTexture()
{
    return Picture(textures::Grass(128));
}

Bytes RockTexture()
{
    return Picture(textures::Rock(128));
}

// Sky sides: pale at the horizon rising to blue, with clouds (the v range holds two faces, the
// same sky on each); the top the zenith's blue with clouds; the sun a soft disc.
Bytes SkySides()
{
    return Picture(textures::Sky(128, 64), 2);
}

Bytes SkyTop()
{
    return Picture(textures::SkyZenith(64));
}

Bytes Sun()
{
    return Image(imagewriter::Tga(32, 32, [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                                  {
                                      // The middle of 32 texels lies between 15 and 16, hence
                                      // 15.5.
                                      const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
                                      const float d = std::sqrt(dx * dx + dy * dy) / 16.0f;
                                      // Cut off at the rim before squaring, or the corners, where
                                      // d is about 1.37, would show again.
                                      const uint32_t a = d >= 1.0f ? 0u : uint32_t((1.0f - d) * (1.0f - d) * 255.0f);
                                      return (a << 24) | 0x00FFF0C0u;
                                  }));
}

// A sweep towards the middle of the ground, high first and lower at the end.
Bytes Flyover()
{
    // Position and target are separate tracks with keys at the same times, 0, 4 and 8, so each row
    // of the table sets where the camera is and what it looks at together.
    CameraFile cam;
    cam.LookAt = true;
    cam.Fov = 0.9f;
    writers::TrackRecord position, target;
    position.type = target.type = 2;
    const float keys[][7] = {
        // time, position, target
        {0.0f, -1600.0f, 700.0f, -1600.0f, 0.0f, 0.0f, 0.0f},
        {4.0f, -600.0f, 420.0f, -1300.0f, 100.0f, 0.0f, 200.0f},
        {8.0f, 200.0f, 260.0f, -900.0f, 300.0f, 60.0f, 400.0f},
    };
    for (const auto& k : keys)
    {
        writers::TrackKey p, t;
        p.time = t.time = k[0];
        p.value = {k[1], k[2], k[3], 0.0f};
        t.value = {k[4], k[5], k[6], 0.0f};
        position.keys.push_back(p);
        target.keys.push_back(t);
    }
    // The fixed pose is the first key's, so the camera starts at the same place whether or not the
    // tracks have been applied: (-1600, 700, -1600), looking at the origin.
    for (int32_t i = 0; i < 3; ++i)
        cam.Position[i] = keys[0][1 + i], cam.Target[i] = keys[0][4 + i];
    cam.Tracks[0] = position;
    cam.Tracks[2] = target;
    return CinematicCameraFile(cam);
}

} // namespace

// Takes and returns engine units. The flat grounds are given in demo units, so the point is
// divided by kDemoScale before it is compared with them.
float DemoHeight(float x, float z)
{
    // The two waves add up to 85 at most, up or down.
    const float hills = 60.0f * std::sin(x * 0.0021f) * std::cos(z * 0.0017f) + 25.0f * std::sin((x + z) * 0.0009f);
    // The share of the hills at the point: 0 on the flat grounds, easing (smoothstep) to 1 over
    // their ramps.
    float share = 1.0f;
    for (const DemoFlatGround& f : {kDemoApronGround, kDemoDoorstepGround})
    {
        const float px = x / kDemoScale, pz = z / kDemoScale;
        // The distance in x to the ground widened by its margin, 0 inside it. With x0 = 0, x1 = 10
        // and a margin of 2, px = 15 gives 3 and px = 5 gives 0.
        const float dx = std::max({f.x0 - f.margin - px, px - f.x1 - f.margin, 0.0f});
        const float dz = std::max({f.z0 - f.margin - pz, pz - f.z1 - f.margin, 0.0f});
        // The straight distance, so the ramps run round the corners. The ramp's width must be
        // above 0, as it divides.
        const float t = std::min(std::sqrt(dx * dx + dz * dz) / f.ramp, 1.0f);
        // The smaller share wins, so the hills beside one ground cannot lift the other. Halfway up
        // a ramp the share is 0.5, at a quarter about 0.16.
        share = std::min(share, t * t * (3.0f - 2.0f * t));
    }
    return kDemoFlatGround + (hills - kDemoFlatGround) * share;
}

std::vector<DemoFile> LandscapeDemoFiles()
{
    TerrainMesh mesh;
    // One for each leaf that Tree puts into a LeafNode.
    mesh.NumLODs = 2;
    mesh.NumTexChannels = 2;
    // A material's Diffuse is an index into this list, so the order ties in with the 0 and 1
    // below.
    mesh.Textures = {"ground_grass.tga", "ground_rock.tga"};
    mesh.NormalMaps = {"", ""};
    MaterialDesc grass;
    grass.Diffuse = 0;
    grass.Rgb[0] = 200;
    grass.Rgb[1] = 220;
    grass.Rgb[2] = 180;
    MaterialDesc rock;
    rock.Diffuse = 1;
    rock.Blend = 0;
    rock.Surface = "Rock";
    rock.Param = 0.5f;
    // The order gives the material numbers that HillLeaf writes into its groups.
    mesh.Materials = {grass, rock};
    mesh.Root = Tree(0, 0, kLeaves);

    const float half = 0.5f * float(kLeaves) * kLeafSize;
    HeightMapData map;
    // 65 samples make 64 steps, so the first and last fall exactly on the borders. The spacing is
    // 4000 / 64 = 62.5, eight steps to a leaf.
    map.Width = map.Height = 65;
    map.Min[0] = map.Min[1] = -half;
    map.Max[0] = map.Max[1] = half;
    // Row by row, x running fastest, Width * Height values in all.
    for (uint32_t z = 0; z < map.Height; ++z)
        for (uint32_t x = 0; x < map.Width; ++x)
            map.Heights.push_back(DemoHeight(-half + float(x) * 2.0f * half / 64.0f,
                                             -half + float(z) * 2.0f * half / 64.0f));
    // Both chunks share one file, the terrain first and the height map straight after it.
    Bytes file = TerrainChunk(mesh);
    const Bytes heights = HeightMapChunk(map);
    file.insert(file.end(), heights.begin(), heights.end());
    // The effect text names "Landscape.vsh" and "Landscape.psh", so those two entries must keep
    // their names. The last picture is one flat colour, (128, 128, 255), the usual encoding of a
    // normal that points straight out of the surface.
    return {{kDemoLandscapePath, file},
            {kDemoExplosionsPath, Explosions()},
            {kDemoWorldPath, WorldBlocks()},
            {kDemoFlyoverPath, Flyover()},
            {kDemoLandscapeEffect, Text(kEffectText)},
            {"Shaders\\Landscape.vsh", Text(kVertexProgram)},
            {"Shaders\\Landscape.psh", Text(kPixelProgram)},
            {"textures\\terrain\\ground_grass.tga", GrassTexture()},
            {"textures\\terrain\\ground_rock.tga", RockTexture()},
            {"Shaders\\SkyBox.vsh", Text(kSkyVertexProgram)},
            {"Shaders\\SkyBox.psh", Text(kSkyPixelProgram)},
            {"Shaders\\DefaultFlare.vsh", Text(kFlareVertexProgram)},
            {"Shaders\\TexColor.psh", Text(kTexColorProgram)},
            {"textures\\sky\\sky_sides.tga", SkySides()},
            {"textures\\sky\\sky_top.tga", SkyTop()},
            {"textures\\sky\\sun.tga", Sun()},
            {"textures\\defaultnormalmap.bmp",
             Image(imagewriter::Bmp(4, 4, [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0xFF8080FFu; }))}};
}

} // namespace Vesk::landscape
