// The model layer's demo data.
#include "MeshDemo.h"

#include "Core/VScriptSave.h"
#include "textures/DemoTextures.h"
#include "textures/ProceduralImages.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace Vesk::writers
{

namespace
{

constexpr float kPi = 3.14159265f;
constexpr int kCycleKeys = 9; // every 3 frames from 0 to 24

// The rotation as a skeleton file stores it: the engine turns a bone by the transposed matrix of
// the stored quaternion, so the quaternion of the opposite angle is written.
std::array<float, 4> StoredRotation(float ax, float ay, float az, float angle)
{
    const float h = -angle * 0.5f, s = std::sin(h);
    return {ax * s, ay * s, az * s, std::cos(h)};
}

// A bone's turn about one axis over a clip: its angle at phase p (0 .. 2 pi); no angle: none.
struct Turn
{
    char axis = 0;
    std::function<float(float)> angle;
};

// The clips of the figure's curves, in the order of their frames.
enum Clip
{
    kWalk,
    kWave,
    kIdle,
    kClips
};
constexpr float kClipFrame[kClips] = {0.0f, kDemoWaveFrame, kDemoIdleFrame};

struct BoneSpec
{
    const char* name;
    const char* parent;
    float x, y, z;
    Turn walk, wave, idle;
    const Turn& In(int clip) const { return clip == kWalk ? walk : (clip == kWave ? wave : idle); }
    bool Moves() const { return parent == nullptr || walk.angle || wave.angle || idle.angle; }
};

std::vector<BoneSpec> FigureBones()
{
    auto sin1 = [](float a) { return [a](float p) { return a * std::sin(p); }; };
    auto still = [](float a) { return [a](float) { return a; }; };
    // Standing, the forearms hang a little bent and the head nods with the breath.
    const Turn bentArm{'x', still(-0.15f)};
    std::vector<BoneSpec> bones = {
        {"root", nullptr, 0.0f, 1.0f, 0.0f, {}, {}, {}},
        {"pelvis", "root", 0.0f, 0.0f, 0.0f, {'y', sin1(0.06f)}, {}, {}},
        {"spine1", "pelvis", 0.0f, 0.12f, 0.0f, {'y', sin1(0.08f)}, {}, {}},
        {"spine2", "spine1", 0.0f, 0.14f, 0.0f, {}, {}, {}},
        {"chest", "spine2", 0.0f, 0.14f, 0.0f, {'y', sin1(-0.1f)}, {}, {}},
        {"neck", "chest", 0.0f, 0.16f, 0.0f, {}, {}, {}},
        {"head", "neck", 0.0f, 0.08f, 0.0f, {'x', [](float p) { return 0.05f * std::sin(2.0f * p); }},
         {'y', sin1(0.15f)}, {'x', sin1(0.03f)}},
        {"head_end", "head", 0.0f, 0.2f, 0.0f, {}, {}, {}},
        {"l_clavicle", "chest", 0.05f, 0.12f, 0.0f, {}, {}, {}},
        // The walk swings the arms against the legs.
        {"l_upperarm", "l_clavicle", 0.14f, 0.0f, 0.0f, {'x', sin1(0.35f)}, {}, {}},
        {"l_forearm", "l_upperarm", 0.0f, -0.28f, 0.0f, {'x', [](float p) { return -0.25f - 0.15f * std::sin(p); }},
         bentArm, bentArm},
        {"l_hand", "l_forearm", 0.0f, -0.25f, 0.0f, {}, {}, {}},
        {"l_finger", "l_hand", 0.0f, -0.08f, 0.0f, {}, {}, {}},
        {"l_thumb", "l_hand", 0.02f, -0.04f, 0.03f, {}, {}, {}},
        {"r_clavicle", "chest", -0.05f, 0.12f, 0.0f, {}, {}, {}},
        // The wave: the right arm raised, the forearm swinging twice a cycle.
        {"r_upperarm", "r_clavicle", -0.14f, 0.0f, 0.0f, {'x', sin1(-0.35f)}, {'z', still(-2.6f)}, {}},
        {"r_forearm", "r_upperarm", 0.0f, -0.28f, 0.0f, {'x', [](float p) { return -0.25f + 0.15f * std::sin(p); }},
         {'z', [](float p) { return 0.5f * std::sin(2.0f * p); }}, bentArm},
        {"r_hand", "r_forearm", 0.0f, -0.25f, 0.0f, {}, {}, {}},
        {"r_finger", "r_hand", 0.0f, -0.08f, 0.0f, {}, {}, {}},
        {"r_thumb", "r_hand", -0.02f, -0.04f, 0.03f, {}, {}, {}},
        // The walk: thighs swing against each other, knees bend on the back swing.
        {"l_thigh", "pelvis", 0.1f, -0.05f, 0.0f, {'x', sin1(0.45f)}, {}, {}},
        {"l_calf", "l_thigh", 0.0f, -0.45f, 0.0f, {'x', [](float p) { return 0.3f * (1.0f - std::cos(p)); }}, {}, {}},
        {"l_foot", "l_calf", 0.0f, -0.45f, 0.0f, {'x', sin1(-0.2f)}, {}, {}},
        {"l_toe", "l_foot", 0.0f, -0.05f, 0.12f, {}, {}, {}},
        {"l_toe_end", "l_toe", 0.0f, 0.0f, 0.06f, {}, {}, {}},
        {"r_thigh", "pelvis", -0.1f, -0.05f, 0.0f, {'x', sin1(-0.45f)}, {}, {}},
        {"r_calf", "r_thigh", 0.0f, -0.45f, 0.0f, {'x', [](float p) { return 0.3f * (1.0f + std::cos(p)); }}, {}, {}},
        {"r_foot", "r_calf", 0.0f, -0.45f, 0.0f, {'x', sin1(0.2f)}, {}, {}},
        {"r_toe", "r_foot", 0.0f, -0.05f, 0.12f, {}, {}, {}},
        {"r_toe_end", "r_toe", 0.0f, 0.0f, 0.06f, {}, {}, {}},
    };
    // The offsets above are in units of the demo's scale.
    for (BoneSpec& bone : bones)
    {
        bone.x *= kDemoScale;
        bone.y *= kDemoScale;
        bone.z *= kDemoScale;
    }
    return bones;
}

int32_t IndexOf(const std::vector<BoneSpec>& bones, const char* name)
{
    for (size_t i = 0; name != nullptr && i < bones.size(); ++i)
    {
        if (std::string(bones[i].name) == name)
            return int32_t(i);
    }
    return -1;
}

// The coat's cloth bones: each side's upper bone hangs from the pelvis (at the figure's origin
// plus the root's height of 1 up) onto row 1 of its column, the lower one below it on row 3.
std::vector<BoneSpec> CoatFigureBones()
{
    std::vector<BoneSpec> bones = FigureBones();
    const float step = kCoatLength / float(kCoatRows - 1), half = kCoatWidth * 0.5f;
    const float upper = kCoatTop - step - 1.0f * kDemoScale, lower = -2.0f * step;
    bones.push_back({"coat_l1", "pelvis", half, upper, kCoatDepth, {}, {}, {}});
    bones.push_back({"coat_l2", "coat_l1", 0.0f, lower, 0.0f, {}, {}, {}});
    bones.push_back({"coat_r1", "pelvis", -half, upper, kCoatDepth, {}, {}, {}});
    bones.push_back({"coat_r2", "coat_r1", 0.0f, lower, 0.0f, {}, {}, {}});
    return bones;
}

SkeletonDesc BuildFigure(const std::vector<BoneSpec>& specs, float scale, bool curves)
{
    SkeletonDesc figure;
    figure.hierarchical = true;
    for (const BoneSpec& spec : specs)
    {
        BoneDesc bone;
        bone.name = spec.name;
        bone.parent = IndexOf(specs, spec.parent);
        bone.position = {spec.x * scale, spec.y * scale, spec.z * scale};
        if (curves)
        {
            // Every bone has both curves: a bone posed by neither would lose its own offset. A bone
            // that never moves keeps one key; the others have the keys of every clip.
            for (int clip = 0; clip < (spec.Moves() ? int(kClips) : 1); ++clip)
            {
                const Turn& turn = spec.In(clip);
                for (int k = 0; k < kCycleKeys; ++k)
                {
                    const float frame = kClipFrame[clip] + kDemoCycleFrames * float(k) / float(kCycleKeys - 1);
                    const float phase = 2.0f * kPi * float(k) / float(kCycleKeys - 1);
                    float y = bone.position[1];
                    // The body bobs twice a cycle walking, gently with the breath standing.
                    if (spec.parent == nullptr)
                        y += (clip == kWalk ? 0.03f * std::cos(2.0f * phase) : 0.005f * std::cos(phase)) * kDemoScale;
                    bone.positionKeys.push_back({frame, bone.position[0], y, bone.position[2]});
                    const float a = turn.angle ? turn.angle(phase) : 0.0f;
                    const std::array<float, 4> q =
                        StoredRotation(turn.axis == 'x', turn.axis == 'y', turn.axis == 'z', a);
                    bone.rotationKeys.push_back({frame, q[0], q[1], q[2], q[3]});
                    if (!spec.Moves())
                        break;
                }
            }
        }
        figure.bones.push_back(bone);
    }
    return figure;
}

Bytes FigureParameters()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    for (const BoneSpec& spec : FigureBones())
    {
        const std::string name = spec.name;
        int level = 0;
        if (name.find("finger") != std::string::npos || name.find("thumb") != std::string::npos ||
            name.find("_end") != std::string::npos)
            level = 2;
        else if (name.find("hand") != std::string::npos || name.find("foot") != std::string::npos ||
                 name.find("toe") != std::string::npos || name == "head" || name == "neck")
            level = 1;
        root.NewKey(spec.name)->AddInt(level);
    }
    return VScriptFile(root);
}

Bytes SkeletonSet()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewBlock("skeleton", kDemoFigurePath)->NewKey("setname")->AddString("figure");
    VScriptSave::Block* echo = root.NewBlock("skeleton", kDemoEchoPath);
    echo->NewKey("setname")->AddString("figure_echo");
    echo->NewKey("setref")->AddString("figure");
    return VScriptFile(root);
}

Bytes CubeAnimation()
{
    constexpr int kKeys = 9;
    const float axis[3] = {0.28f, 0.94f, 0.19f}; // about unit length
    TrackRecord rotation;
    rotation.mode = 1;
    rotation.type = 3;
    TrackRecord position;
    position.mode = 1;
    position.type = 2;
    for (int k = 0; k < kKeys; ++k)
    {
        const float frame = kDemoCubeFrames * float(k) / float(kKeys - 1);
        const float angle = 2.0f * kPi * float(k) / float(kKeys - 1);
        TrackKey r;
        r.time = frame;
        const float s = std::sin(angle * 0.5f);
        r.value = {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle * 0.5f)};
        rotation.keys.push_back(r);
        TrackKey p;
        p.time = frame;
        p.value = {0.0f, 0.15f * kDemoScale * std::sin(2.0f * angle), 0.0f, 0.0f};
        position.keys.push_back(p);
    }
    return AnimFileBytes({{"AROT", TrackRecordBytes(rotation, false)}, {"APOS", TrackRecordBytes(position, false)}});
}

Bytes DemoMaterial()
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* m = root.NewBlock("material", "demo");
    VScriptSave::Key* texture = m->NewKey("texture");
    texture->AddString("Diffuse");
    texture->AddString("textures\\demo.tga");
    m->NewKey("ShaderFX")->AddString("demo");
    auto constant = [m](int index, float x, float y, float z, float w)
    {
        VScriptSave::Key* key = m->NewKey("MatConstant");
        key->AddInt(index);
        for (float f : {x, y, z, w})
            key->AddFloat(f);
    };
    constant(0, 1.0f, 1.0f, 1.0f, 1.0f);
    // Rates of the three colour channels, in cycles per frame of 1/30 s: 2, 3 and 4 seconds.
    constant(1, 1.0f / 60.0f, 1.0f / 90.0f, 1.0f / 120.0f, 0.0f);
    constant(2, 1.0f, 2.0f, -1.0f, 0.5f);
    m->NewKey("SpecularStrength")->AddFloat(0.3f);
    VScriptSave::Block* animate = m->NewBlock("Animate");
    auto op = [animate](const char* mnemonic, std::initializer_list<const char*> operands)
    {
        VScriptSave::Key* key = animate->NewKey(mnemonic);
        for (const char* o : operands)
            key->AddString(o);
    };
    // c0.rgb = 0.5 + 0.5 x triangle(time x rate): each channel pulses between half and full.
    op("mul", {"r0", "dt.xxxx", "c1"});
    op("frm", {"r1", "r0", "c2.xxxx"});
    op("mad", {"r1", "r1", "c2.yyyy", "c2.zzzz"});
    op("abs", {"r1", "r1"});
    op("mad", {"c0.xyz", "r1", "c2.www", "c2.www"});
    return VScriptFile(root);
}

} // namespace

SkeletonDesc DemoFigure()
{
    return BuildFigure(FigureBones(), 1.0f, true);
}

SkeletonDesc DemoEchoFigure()
{
    return BuildFigure(FigureBones(), 0.8f, false);
}

SkeletonDesc DemoCoatFigure()
{
    return BuildFigure(CoatFigureBones(), 1.0f, true);
}

std::array<float, 3> DemoCoatPoint(uint32_t column, uint32_t row)
{
    // Column 0 on the side of the figure's left bones (+x); the tails hang behind the legs (the
    // toes point along +z).
    return {kCoatWidth * 0.5f - kCoatWidth * float(column) / float(kCoatColumns - 1),
            kCoatTop - kCoatLength * float(row) / float(kCoatRows - 1), kCoatDepth};
}

std::vector<std::string> DemoCoatBones()
{
    return {"coat_l1", "coat_l2", "coat_r1", "coat_r2"};
}

void AddDemoSkin(VScriptSave::Block& root, const char* id, std::initializer_list<const char*> materials, float r,
                 float g, float b, const char* effect, const char* texture)
{
    VScriptSave::Block* skin = root.NewBlock("skin", id);
    for (const char* name : materials)
    {
        VScriptSave::Block* m = skin->NewBlock("material", name);
        if (texture != nullptr)
        {
            VScriptSave::Key* key = m->NewKey("texture");
            key->AddString("Diffuse");
            key->AddString(textures::MaterialTextureName(texture).c_str());
        }
        m->NewKey("ShaderFX")->AddString(effect);
        VScriptSave::Key* constant = m->NewKey("MatConstant");
        constant->AddInt(0);
        for (float f : {r, g, b, 1.0f})
            constant->AddFloat(f);
    }
}

uint32_t FigureAtlasColumnOf(const char* bone)
{
    const std::string name = bone != nullptr ? bone : "";
    auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    // A box runs from the bone's parent to the bone: "head" is the neck, "l_finger" the hand,
    // "l_toe" the foot, "l_foot" the shin.
    if (has("head") || has("finger") || has("thumb"))
        return 0;
    if (has("toe"))
        return 3;
    if (has("pelvis") || has("thigh") || has("calf") || has("foot"))
        return 2;
    return 1;
}

namespace
{

std::array<float, 3> Origin(const std::vector<BoneSpec>& bones, int32_t i)
{
    std::array<float, 3> o{0.0f, 0.0f, 0.0f};
    for (; i >= 0; i = IndexOf(bones, bones[size_t(i)].parent))
    {
        o[0] += bones[size_t(i)].x;
        o[1] += bones[size_t(i)].y;
        o[2] += bones[size_t(i)].z;
    }
    return o;
}

// How far the body's box along a bone stands out from it on each axis. A box runs from the bone's
// parent to the bone: "spine1" to "neck" are the trunk, "head" the neck, "head_end" the head,
// "l_forearm" the upper arm, "l_hand" the forearm, "l_calf" the thigh, "l_foot" the shin.
std::array<float, 3> BodyMargin(const char* bone)
{
    const std::string name = bone;
    const auto is = [&](const char* part) { return name == part; };
    const auto side = [&](const char* part) { return name == std::string("l_") + part || name == std::string("r_") + part; };
    std::array<float, 3> m{0.035f, 0.035f, 0.035f};
    if (is("spine1") || is("spine2") || is("chest") || is("neck"))
        m = {0.13f, 0.02f, 0.08f};
    else if (is("head_end"))
        m = {0.08f, 0.01f, 0.09f};
    else if (is("head"))
        m = {0.04f, 0.01f, 0.04f};
    else if (side("calf"))
        m = {0.06f, 0.02f, 0.06f};
    else if (side("foot") || side("forearm"))
        m = {0.045f, 0.02f, 0.045f};
    for (float& v : m)
        v *= kDemoScale;
    return m;
}

ModelMeshDesc BoxMesh(const char* name, float half)
{
    ModelMeshDesc m;
    m.name = name;
    AppendBox(m, {-half, -half, -half}, {half, half, half});
    m.groups.push_back({0, int32_t(m.vertices.size()), int32_t(m.faces.size()), {0.0f, 0.0f, 0.0f}});
    return m;
}

std::vector<std::array<float, 3>> BoxCorners(float half)
{
    std::vector<std::array<float, 3>> v;
    for (int i = 0; i < 8; ++i)
        v.push_back({i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    return v;
}

std::vector<std::array<uint16_t, 3>> BoxFaces()
{
    return {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
            {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
}

} // namespace

ModelDesc DemoFigureModelDesc(const VScriptSave::Block* skins, bool withBeacon)
{
    const std::vector<BoneSpec> bones = FigureBones();
    ModelDesc model;
    ModelMeshDesc body;
    body.name = "body";
    body.skeleton = kDemoFigurePath;
    body.bonesPerVertex = 2;
    // One box along each bone from its parent: weighted to the parent, blending into the bone
    // towards its end. The box stands out from its bone by a margin of the body part's: the trunk
    // broad and deep, the head a block, the thighs thicker than the shins and the arms.
    for (size_t b = 1; b < bones.size(); ++b)
    {
        const int32_t parent = IndexOf(bones, bones[b].parent);
        const std::array<float, 3> from = Origin(bones, parent), to = Origin(bones, int32_t(b));
        const std::array<float, 3> margin = BodyMargin(bones[b].name);
        std::array<float, 3> lo, hi;
        for (int k = 0; k < 3; ++k)
        {
            lo[size_t(k)] = std::min(from[size_t(k)], to[size_t(k)]) - margin[size_t(k)];
            hi[size_t(k)] = std::max(from[size_t(k)], to[size_t(k)]) + margin[size_t(k)];
        }
        const size_t first = body.vertices.size();
        AppendBox(body, lo, hi);
        // The box's faces into its part's column of the figures' pictures.
        const float column = float(FigureAtlasColumnOf(bones[b].name));
        for (size_t v = first; v < body.vertices.size(); ++v)
            body.channels[0][v][0] = (column + 0.1f + 0.8f * body.channels[0][v][0]) /
                                     float(textures::kFigureAtlasColumns);
        float length2 = 0.0f;
        for (int k = 0; k < 3; ++k)
            length2 += (to[size_t(k)] - from[size_t(k)]) * (to[size_t(k)] - from[size_t(k)]);
        for (size_t v = first; v < body.vertices.size(); ++v)
        {
            float t = 0.0f;
            for (int k = 0; k < 3 && length2 > 0.0f; ++k)
                t += (body.vertices[v][size_t(k)] - from[size_t(k)]) * (to[size_t(k)] - from[size_t(k)]) / length2;
            t = std::clamp(t, 0.0f, 1.0f);
            body.weights.push_back({{uint16_t(parent), 1.0f - 0.5f * t}, {uint16_t(b), 0.5f * t}});
        }
    }
    body.groups.push_back(
        {0, int32_t(body.vertices.size()), int32_t(body.faces.size()), {0.0f, 1.0f * kDemoScale, 0.0f}});
    model.meshes.push_back(body);

    ModelMeshDesc prop = BoxMesh("prop", 0.06f * kDemoScale);
    prop.boneLink = "body:r_hand";
    prop.groups[0].material = 1;
    model.meshes.push_back(prop);

    ModelMeshDesc helper;
    helper.name = "l_hand_helper";
    helper.helper = true;
    helper.boneLink = "body:l_hand";
    model.meshes.push_back(helper);

    if (withBeacon)
    {
        ModelMeshDesc beacon = BoxMesh("beacon", 0.05f * kDemoScale);
        beacon.position = {0.0f, 2.1f * kDemoScale, 0.0f};
        beacon.animationFile = kDemoCubeAnimPath;
        beacon.groups[0].material = 2;
        model.meshes.push_back(beacon);
    }

    SkeletonCollisionDesc collision;
    collision.mesh = "body";
    for (auto [code, bone] : {std::pair{"NECK", "neck"}, std::pair{"HEAD", "head"}, std::pair{"LFOT", "l_foot"}})
        collision.shapes.push_back(
            {code, bone, 3, CollisionMeshBytes(BoxCorners(0.08f * kDemoScale), BoxFaces())});
    model.skeletonCollisions.push_back(collision);

    model.collisionMaterials = {"metal", "cloth"};
    model.collisionSets.push_back({{"prop", 3, CollisionMeshBytes(BoxCorners(0.06f * kDemoScale), BoxFaces(), 0)}});
    if (withBeacon)
        model.collisionSets.back().push_back(
            {"beacon", 3, CollisionMeshBytes(BoxCorners(0.05f * kDemoScale), BoxFaces(), 1)});
    auto at = [](float x, float y, float z) {
        return std::array<float, 3>{x * kDemoScale, y * kDemoScale, z * kDemoScale};
    };
    auto corner = [](float x, float y, float z) {
        return std::array<float, 4>{x * kDemoScale, y * kDemoScale, z * kDemoScale, 0.0f};
    };
    model.occluders.push_back(BoxOccluder(at(-0.2f, 0.0f, -0.1f), at(0.2f, 1.6f, 0.1f)));
    model.hasBox = true;
    const std::array<float, 3> boxLo = at(-0.6f, 0.0f, -0.3f), boxHi = at(0.6f, 2.2f, 0.3f);
    model.box = {boxLo[0], boxLo[1], boxLo[2], boxHi[0], boxHi[1], boxHi[2]};
    TrackRecord lo, hi;
    lo.type = hi.type = 2;
    lo.keys = {{0.0f, corner(-0.6f, 0.0f, -0.3f)}, {kDemoCycleFrames, corner(-0.7f, 0.0f, -0.4f)}};
    hi.keys = {{0.0f, corner(0.6f, 2.2f, 0.3f)}, {kDemoCycleFrames, corner(0.7f, 2.2f, 0.4f)}};
    model.animatedBox = {lo, hi};
    model.config = skins;
    return model;
}

ModelDesc DemoCoatFigureModelDesc(const VScriptSave::Block* skins)
{
    ModelDesc model = DemoFigureModelDesc(skins, false);
    ModelMeshDesc& body = model.meshes[0];
    body.skeleton = kDemoCoatFigurePath;
    const std::vector<BoneSpec> bones = CoatFigureBones();
    const uint16_t pelvis = uint16_t(IndexOf(bones, "pelvis"));
    auto bone = [&](const char* name) { return uint16_t(IndexOf(bones, name)); };
    // The cloth bone of a side for a row: the upper one down to row 2, the lower one on row 3.
    auto sideBone = [&](bool left, uint32_t row)
    { return bone(left ? (row < 3 ? "coat_l1" : "coat_l2") : (row < 3 ? "coat_r1" : "coat_r2")); };
    for (int side = 0; side < 2; ++side)
    {
        const float sign = side == 0 ? 1.0f : -1.0f;
        const uint16_t base = uint16_t(body.vertices.size());
        for (uint32_t row = 0; row < kCoatRows; ++row)
            for (uint32_t column = 0; column < kCoatColumns; ++column)
            {
                body.vertices.push_back(DemoCoatPoint(column, row));
                body.normals.push_back({0.0f, 0.0f, -sign});
                // The tails in the upper clothes' column of the figures' pictures.
                body.channels[0].push_back(
                    {(1.1f + 0.8f * float(column) / float(kCoatColumns - 1)) / float(textures::kFigureAtlasColumns),
                     float(row) / float(kCoatRows - 1)});
                if (row == 0)
                    body.weights.push_back({{pelvis, 1.0f}, {pelvis, 0.0f}});
                else if (column == 0 || column == kCoatColumns - 1)
                    body.weights.push_back({{sideBone(column == 0, row), 1.0f}, {pelvis, 0.0f}});
                else
                    body.weights.push_back({{sideBone(true, row), 0.5f}, {sideBone(false, row), 0.5f}});
            }
        for (uint32_t row = 0; row + 1 < kCoatRows; ++row)
            for (uint32_t column = 0; column + 1 < kCoatColumns; ++column)
            {
                const uint16_t a = uint16_t(base + row * kCoatColumns + column), b = uint16_t(a + 1),
                               c = uint16_t(a + kCoatColumns), d = uint16_t(c + 1);
                if (side == 0)
                {
                    body.faces.push_back({a, c, b});
                    body.faces.push_back({b, c, d});
                }
                else
                {
                    body.faces.push_back({a, b, c});
                    body.faces.push_back({b, d, c});
                }
            }
    }
    ModelGroupDesc& group = body.groups[0];
    group.vertices = int32_t(body.vertices.size());
    group.faces = int32_t(body.faces.size());
    return model;
}

namespace
{

// The figure's model file: the demo effect's skinning variant on the body, plain elsewhere; by
// day in civilian clothes, by night in the guards' uniform.
Bytes FigureModelFile(bool withBeacon)
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    if (withBeacon)
    {
        AddDemoSkin(skins, "day", {"body", "prop", "beacon"}, 0.9f, 0.8f, 0.6f, "demo",
                    textures::kFigureCivilianTexturePath);
        AddDemoSkin(skins, "night", {"body", "prop", "beacon"}, 0.3f, 0.4f, 0.8f, "demo",
                    textures::kFigureUniformTexturePath);
    }
    else
    {
        AddDemoSkin(skins, "day", {"body", "prop"}, 0.9f, 0.8f, 0.6f, "demo", textures::kFigureCivilianTexturePath);
        AddDemoSkin(skins, "night", {"body", "prop"}, 0.3f, 0.4f, 0.8f, "demo", textures::kFigureUniformTexturePath);
    }
    return ModelFile(DemoFigureModelDesc(&skins, withBeacon));
}

} // namespace

Bytes DemoFigureModel()
{
    return FigureModelFile(true);
}

Bytes DemoCharacterModel()
{
    return FigureModelFile(false);
}

Bytes DemoCoatFigureModel()
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    AddDemoSkin(skins, "day", {"body", "prop"}, 0.35f, 0.3f, 0.25f, "demo", textures::kFigureCivilianTexturePath);
    AddDemoSkin(skins, "night", {"body", "prop"}, 0.2f, 0.2f, 0.3f, "demo", textures::kFigureUniformTexturePath);
    return ModelFile(DemoCoatFigureModelDesc(&skins));
}

ModelDesc DemoCrateModelDesc()
{
    ModelDesc model;
    constexpr float kHalf = 0.25f * kDemoScale;
    ModelMeshDesc crate = BoxMesh("crate", kHalf);
    crate.flags = 1; // static
    model.meshes.push_back(crate);
    model.hasBox = true;
    model.box = {-kHalf, -kHalf, -kHalf, kHalf, kHalf, kHalf};
    return model;
}

Bytes DemoCrateModel()
{
    VScriptSave::Block skins{VScriptSave::Block::Root{}};
    AddDemoSkin(skins, "wood", {"crate"}, 0.72f, 0.55f, 0.34f, "world", textures::kWoodTexturePath);
    ModelDesc model = DemoCrateModelDesc();
    model.config = &skins;
    return ModelFile(model);
}

std::vector<DemoFile> ModelDemoFiles()
{
    std::vector<DemoFile> files = {
        {kDemoFigureModelPath, DemoFigureModel()},
        {kDemoCharacterModelPath, DemoCharacterModel()},
        {kDemoCrateModelPath, DemoCrateModel()},
        {kDemoCoatModelPath, DemoCoatFigureModel()},
        {kDemoFigurePath, SkeletonFile(DemoFigure())},
        {kDemoCoatFigurePath, SkeletonFile(DemoCoatFigure())},
        {kDemoEchoPath, SkeletonFile(DemoEchoFigure())},
        {kDemoFigureParamsPath, FigureParameters()},
        {kDemoSkeletonSetPath, SkeletonSet()},
        {kDemoCubeAnimPath, CubeAnimation()},
        {kDemoMaterialPath, DemoMaterial()},
    };
    // The pictures the models' materials name.
    for (const textures::TextureFile& t : textures::ModelTextureFiles())
        files.push_back({t.path, Bytes(t.bytes.begin(), t.bytes.end())});
    return files;
}

} // namespace Vesk::writers
