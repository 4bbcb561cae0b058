// The world file's lights ('LITS') and projector lights ('PRJL'): the records, their place in the
// world quad tree, the flicker of blinking lights and the lights that hang on brushes.
#include "TerrainWorld/TWorldLights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/Rand.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/TWorldEffectData.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TerrainWorld.h"

namespace Vesk
{

namespace
{

// Loads lights and projector lights and keeps the lights changing at run time. LoadLights reads
// the records into one array, then makes a pass for flicker effects and another for links to
// brushes; both keep pointers into that array, which therefore stays put until FreeLights. A
// LightBlinkEffect rewrites its light's colour as time passes, and a LightLinkListener moves its
// light when the brush reports a change. Projectors with a texture are listed during the load and
// placed later. When freeing, whatever points to a light goes before the light.
constexpr uint32_t kLightsVersion = 265;
// The fixed fields of a light record: class id, name length, id, value A, flags, position, two
// colours, the specular multiplier, three shadow values, brightness, value C and fields 14 to 18.
constexpr uint32_t kMinLightRecord = 4 + 2 + 12 + 12 + 32 + 4 + 12 + 4 + 4 + 20;
// A projector record: the name's length, flags, colour, parameter, four floats, the texture
// name's length, two distances and the smallest camera.
constexpr uint32_t kMinProjectorRecord = 2 + 4 + 12 + 12 + 16 + 2 + 8 + 76;
constexpr uint32_t kNameBuffer = 512;

// Leaves out w, so alpha has no part in the brightness scaling of LoadLights.
float ColorLength(const TWorldFloat4& c)
{
    return std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
}

void Scale(TWorldFloat4& c, float s)
{
    c.x *= s;
    c.y *= s;
    c.z *= s;
    c.w *= s;
}

// The floats go through a local array, so a failed read leaves c as it was.
bool ReadColor(IFileStream* s, TWorldFloat4& c)
{
    float v[4];
    if (!TWorldRead::Floats(s, v, 4))
        return false;
    c = TWorldFloat4{v[0], v[1], v[2], v[3]};
    return true;
}

// Fields 1 to 13 of a light record.
bool ReadLightHead(IFileStream* s, TWorldLight& l, uint32_t& classId, char* name, float& specularMultiplier,
                   Vector3& boxMin, Vector3& boxMax)
{
    // The chain follows the file order and stops at the first failure. The flags must be known
    // before the test below, as they decide whether two box vectors (24 bytes) sit between the
    // brightness and value C.
    float shadow[3];
    if (!TWorldRead::U32(s, classId) || !TWorldRead::SizedString(s, name, kNameBuffer) ||
        !TWorldRead::U32(s, l.m_ID) || !TWorldRead::U32(s, l.m_ValueA) || !TWorldRead::U32(s, l.m_Flags) ||
        !TWorldRead::Vector(s, l.m_Position) || !ReadColor(s, l.m_Diffuse) || !ReadColor(s, l.m_Specular) ||
        !TWorldRead::Float(s, specularMultiplier) || !TWorldRead::Floats(s, shadow, 3) ||
        !TWorldRead::Float(s, l.m_Brightness))
        return false;
    l.m_ShadowSlopeBias = shadow[0];
    l.m_ShadowDepthBias = shadow[1];
    l.m_ShadowParam = shadow[2];
    if ((l.m_Flags & TWorldLight::F_BOX_OFFSETS) != 0 &&
        (!TWorldRead::Vector(s, boxMin) || !TWorldRead::Vector(s, boxMax)))
        return false;
    return TWorldRead::Float(s, l.m_ValueC);
}

} // namespace

// ---- LightBlinkEffect ----

void LightBlinkEffect::Init(TWorldLight* light)
{
    // A bare pointer: the light has to stay alive for as long as the effect is simulated.
    m_Light = light;
    m_Flags |= 0x19;
    if ((light->m_Flags & TWorldLight::F_VIEW_DISTANCE) != 0)
    {
        m_Flags |= 0x20;
        m_CullDistanceSq = light->m_ViewDistanceSq;
    }
    if ((light->m_Flags & TWorldLight::F_BLINK_EFFECT_FLAG) != 0)
        m_Flags |= 0x400;
    m_WorldBox = light->m_Box;
    m_Transform = Matrix4::IDENTITY;
    m_Transform.SetTranslationPart(light->m_Position);
}

// While the timer runs, nothing changes; once it drops below zero, a new hold time and a new
// brightness factor are drawn. The timer is assigned, not added to, so a long frame gives one
// change and the overshoot is dropped.
void TWorldStepBlink(TWorldLight& light, TWorldLight::BlinkEffect& b, float dt)
{
    b.Timer -= dt;
    if (b.Timer >= 0.0f)
        return;
    const float r1 = float(Rand()) / 32767.0f;
    // For a random value from 0 to 1 the hold time lies between P[1] and P[0] + P[1]: with P[0] =
    // 0.4, P[1] = 0.1 and r1 = 0.5 it is 0.3.
    b.Timer = r1 * b.P[0] + b.P[1];
    const float r2 = float(Rand()) / 32767.0f;
    const float r3 = float(Rand()) / 32767.0f;
    // P[2] brightens and P[3] dims around 1. With P[2] = 0.5, P[3] = 0.8, r2 = 0.5 and r3 = 1 the
    // factor is 0.25 + 1 - 0.8 = 0.45. The clamp keeps a large P[3] from producing a negative
    // colour.
    const float c = std::max(0.0f, r2 * b.P[2] + 1.0f - r3 * b.P[3]);
    // Scales the stored base colour, not the current one, so the factors do not pile up from step
    // to step.
    light.m_Diffuse.x = b.BaseColor.x * c;
    light.m_Diffuse.y = b.BaseColor.y * c;
    light.m_Diffuse.z = b.BaseColor.z * c;
    // ColorScale was fixed at load time from the base colour, so this vector flickers by the same
    // factor as m_Diffuse.
    light.m_NormalizedColor = Vector3(light.m_Diffuse.x, light.m_Diffuse.y, light.m_Diffuse.z) * b.ColorScale;
}

void LightBlinkEffect::Simulate(float dt)
{
    // A light that is switched off keeps its timer and colour. m_Blink is null for a blinking
    // light when the chunk declared no blink records.
    if (m_Light == nullptr || (m_Light->m_Flags & TWorldLight::F_ENABLED) == 0 || m_Light->m_Blink == nullptr)
        return;
    TWorldStepBlink(*m_Light, *m_Light->m_Blink, dt);
}

// ---- LightLinkListener ----

LightLinkListener::~LightLinkListener()
{
    // LoadLights may allocate more listeners than it links, and an unlinked one has no brush to
    // leave.
    if (m_Brush != nullptr)
        m_Brush->RemoveListener(0, this);
}

void LightLinkListener::Link(QuadTree* tree, TWorldLight* light, INode* brush)
{
    const Matrix4& m = brush->GetWorldMatrix();
    Matrix4 inverse;
    m.GetInverse(inverse);
    // The offset is kept in the brush's own space, so a turning brush swings the light around it.
    // An unrotated brush at (10, 0, 0) with its light at (12, 0, 0) gives (2, 0, 0).
    m_Offset = inverse.TransformVector(light->m_Position - m.GetTranslation());
    m_Tree = tree;
    m_Light = light;
    m_Brush = brush;
    // Registered last, so the fields are set before the brush can call back.
    brush->AddListener(0, this);
}

void LightLinkListener::OnTransformChanged(INode* node)
{
    // A disabled light stays where it is. Since the position is worked out afresh from m_Offset,
    // the first notification after it is enabled makes up for the moves it missed.
    if (m_Light == nullptr || node == nullptr || (m_Light->m_Flags & TWorldLight::F_ENABLED) == 0)
        return;
    const Vector3 position = node->GetWorldMatrix().TransformPoint(m_Offset);
    // Shifting both corners by the same delta keeps the box's size and any off-centre shape. If
    // the brush at x = 10 moves to 15, a light at 12 goes to 17 and its box moves by 5.
    const Vector3 delta = position - m_Light->m_Position;
    m_Light->m_Position = position;
    m_Light->m_Box.min = m_Light->m_Box.min + delta;
    m_Light->m_Box.max = m_Light->m_Box.max + delta;
    // A light that was not registered has no tree in its entry, so there is nothing to update.
    if (m_Tree != nullptr && m_Light->m_QTreeData.m_Tree != nullptr)
        m_Tree->UpdateData(&m_Light->m_QTreeData, true);
}

void LightLinkListener::OnNodeNotify(INode* node)
{
    OnTransformChanged(node);
}

// ---- ProjectorLight ----

ProjectorLight::~ProjectorLight()
{
    if (m_Texture != nullptr)
        m_Texture->Release();
}

void ProjectorLight::SetName(const char* name)
{
    // Null becomes an empty name and a long one is cut. strncpy writes no terminator when it cuts,
    // hence the next line.
    std::strncpy(m_Name, name != nullptr ? name : "", kNameSize - 1);
    m_Name[kNameSize - 1] = 0;
}

// The old texture is released first, so a failed load leaves none instead of the previous one.
// LoadProjectorLights passes a buffer, not null, so true there means that a texture exists.
bool ProjectorLight::SetTexture(const char* name)
{
    if (m_Texture != nullptr)
    {
        m_Texture->Release();
        m_Texture = nullptr;
    }
    // No name asks for no texture, which is not a failure.
    if (name == nullptr)
        return true;
    if (name[0] == 0 || g_pRenderSg == nullptr)
        return false;
    m_Texture = g_pRenderSg->CreateTexture(name);
    return m_Texture != nullptr;
}

void ProjectorLight::UpdateFrustumBox()
{
    // The corners, the light record's direction and the texture matrix; the box the rooms and
    // receivers are found by stays the cube of the camera's reach around its position.
    UpdateFrustum();
    const Vector3 p = m_Camera.GetPosition();
    // A negative far distance counts as zero, which shrinks the box to a point instead of turning
    // it inside out. At x = 5 with a reach of 10 the box runs from -5 to 15.
    const float r = std::max(m_Camera.m_Far, 0.0f);
    m_Box.min = Vector3(p.x - r, p.y - r, p.z - r);
    m_Box.max = Vector3(p.x + r, p.y + r, p.z + r);
}

// ---- The world's part ----

bool TerrainWorld::RegisterLight(TWorldLight* light)
{
    // The caller sets the kind, the box and the tree entry beforehand: other kinds are refused,
    // and the tree is handed just the entry.
    if (light == nullptr || m_QuadTree == nullptr || light->m_Kind != TWorldLight::KIND_POINT)
        return false;
    return m_QuadTree->AddData(&light->m_QTreeData, 1, true);
}

void TerrainWorld::LoadLights(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    (void)listener;
    uint32_t count = 0, version = 0, blinkCount = 0;
    if (m_Lights != nullptr || !TWorldRead::U32(stream, count) || count == 0)
        return;
    if (!TWorldRead::U32(stream, version))
        return;
    if (version != kLightsVersion)
    {
        LogPrintf("WARNING: Unsupported lights store version 0x%X", unsigned(version));
        return;
    }
    if (!TWorldRead::U32(stream, blinkCount))
        return;
    // The bound covers the fixed fields, 106 bytes; name characters, box offsets, blink values and
    // brush ids come on top.
    if (!TWorldRead::CountFitsOrWarn(stream, count, kMinLightRecord, "Lights", "lights", GetWorldFileName()))
        return;
    // A light uses at most one blink record, so a larger request is cut to the light count before
    // allocating.
    if (blinkCount > count)
    {
        LogPrintf("WARNING: Lights chunk of <%s> asks for %u blink records for %u lights", GetWorldFileName(),
                  unsigned(blinkCount), unsigned(count));
        blinkCount = count;
    }
    m_Lights = new TWorldLight[count];
    m_NumLights = int32_t(count);
    if (blinkCount > 0)
    {
        m_BlinkRecords = new TWorldLight::BlinkEffect[blinkCount];
        m_NumBlinkRecords = int32_t(blinkCount);
    }
    // The effect and link counts gathered in the first pass give the sizes of the arrays allocated
    // after it.
    int32_t blinkUsed = 0, numBlinkEffects = 0, numLinks = 0;
    bool sharedWarned = false;
    char name[kNameBuffer];
    for (uint32_t i = 0; i < count; ++i)
    {
        TWorldLight& l = m_Lights[i];
        uint32_t classId = 0;
        float specularMultiplier = 1.0f;
        Vector3 boxMin(0.0f, 0.0f, 0.0f), boxMax(0.0f, 0.0f, 0.0f);
        name[0] = 0;
        if (!ReadLightHead(stream, l, classId, name, specularMultiplier, boxMin, boxMax))
        {
            LogPrintf("WARNING: Broken light record %u in <%s>", unsigned(i), GetWorldFileName());
            // The head may be half read, so its flags are dropped altogether. The loop ends
            // because the start of the next record is unknown.
            l.m_Flags = 0;
            break;
        }
        l.m_Space = m_MemArena.GetSpace();
        const bool shadowCaster = (l.m_Flags & (TWorldLight::F_ENABLED | TWorldLight::F_CASTSHADOWS)) ==
                                  (TWorldLight::F_ENABLED | TWorldLight::F_CASTSHADOWS);
        l.m_QTreeData.m_VisChannel = shadowCaster ? TERRVIS_LIGHT_CHANNEL : 3;
        l.m_QTreeData.m_VisBits = shadowCaster ? 8 : 0x2000;
        l.m_QTreeData.m_Owner = &l;
        l.m_QTreeData.m_WorldAABB = &l.m_Box;
        l.m_Specular.x *= specularMultiplier;
        l.m_Specular.y *= specularMultiplier;
        l.m_Specular.z *= specularMultiplier;
        l.m_Diffuse.w = 0.0f;
        l.m_Specular.w = 0.0f;
        // The fields read below belong to class 1. For another class the end of the record is
        // unknown, so the loop stops rather than skips.
        if (classId != 1)
        {
            LogPrintf("WARNING: Unsupported light classID(%d)", int32_t(classId));
            l.m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
            // A null owner marks a light that is not in use; the flicker pass below tests for it.
            l.m_QTreeData.m_Owner = nullptr;
            break;
        }
        float radius = 0.0f, intensity = 0.0f, viewDistance = 0.0f;
        if (!TWorldRead::Float(stream, radius) || !TWorldRead::Float(stream, intensity) ||
            !TWorldRead::Float(stream, l.m_ShadowRange) || !TWorldRead::Float(stream, viewDistance) ||
            !TWorldRead::Float(stream, l.m_ValueB))
        {
            LogPrintf("WARNING: Broken light record %u in <%s>", unsigned(i), GetWorldFileName());
            l.m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
            l.m_QTreeData.m_Owner = nullptr;
            break;
        }
        // Kept squared: a distance of 50 is stored as 2500. Zero or less sets no limit here.
        if (viewDistance > 0.0f)
        {
            l.m_Flags |= TWorldLight::F_VIEW_DISTANCE;
            l.m_ViewDistanceSq = viewDistance * viewDistance;
        }
        bool broken = false;
        if ((l.m_Flags & TWorldLight::F_BLINKS) != 0)
        {
            float p[4];
            // Read even without blink records, because the floats are in the stream and the fields
            // behind them must line up.
            broken = !TWorldRead::Floats(stream, p, 4);
            if (!broken && m_NumBlinkRecords > 0)
            {
                if (blinkUsed >= m_NumBlinkRecords && !sharedWarned)
                {
                    LogPrintf(
                        "WARNING: More blinking lights than blink records in <%s>: the last record is shared",
                        GetWorldFileName());
                    sharedWarned = true;
                }
                // With two records, the first two blinking lights take 0 and 1, and a third is
                // pointed at 1 as well.
                TWorldLight::BlinkEffect* record =
                    &m_BlinkRecords[blinkUsed < m_NumBlinkRecords ? blinkUsed++ : m_NumBlinkRecords - 1];
                std::memcpy(record->P, p, sizeof(p));
                l.m_Blink = record;
            }
        }
        if (!broken && (l.m_Flags & TWorldLight::F_ON_BRUSH) != 0)
        {
            broken = !TWorldRead::U32(stream, l.m_LinkedBrushID);
            // An upper bound: an id of zero, or one that matches no brush, uses no listener.
            if (!broken)
                ++numLinks;
        }
        if (broken)
        {
            LogPrintf("WARNING: Broken light record %u in <%s>", unsigned(i), GetWorldFileName());
            l.m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
            l.m_QTreeData.m_Owner = nullptr;
            l.m_LinkedBrushID = 0;
            break;
        }
        // The record has been read in full by now, so the loop can go on to the next light.
        // Leaving here also keeps 1 / radius from dividing by zero.
        if (radius <= 0.0f)
        {
            l.m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
            l.m_QTreeData.m_Owner = nullptr;
            continue;
        }
        l.m_InvRadius = 1.0f / radius;
        // A stored intensity of 0.8 becomes 1.0, or 2.0 with the doubling flag.
        l.m_Intensity = intensity + 0.2f;
        if ((l.m_Flags & TWorldLight::F_DOUBLE_INTENSITY) != 0)
            l.m_Intensity *= 2.0f;
        l.m_Radius = radius;
        l.m_Kind = TWorldLight::KIND_POINT;
        // Offsets in the file are relative to the light. Without them the box is a cube: radius 10
        // at x = 3 spans -7 to 13.
        if ((l.m_Flags & TWorldLight::F_BOX_OFFSETS) != 0)
            l.m_Box = Box3{l.m_Position + boxMin, l.m_Position + boxMax};
        else
            l.m_Box = Box3{l.m_Position - Vector3(radius, radius, radius),
                           l.m_Position + Vector3(radius, radius, radius)};
        // Has to come before BaseColor is copied below, or a blinking light would lose its
        // intensity at the first flicker.
        Scale(l.m_Diffuse, l.m_Intensity);
        Scale(l.m_Specular, l.m_Intensity);
        if (!RegisterLight(&l))
        {
            LogPrintf("WARNING: Failed to register light <%s>", name);
            l.m_Flags &= ~uint32_t(TWorldLight::F_ENABLED);
            l.m_QTreeData.m_Owner = nullptr;
            continue;
        }
        // Counted after registration and with the same flag test as the pass below, so the array
        // has room for the effects made there.
        if ((l.m_Flags & TWorldLight::F_CASTSHADOWS) == 0 && (l.m_Flags & TWorldLight::F_BLINKS) != 0)
            ++numBlinkEffects;
        l.m_DiffuseAlpha = l.m_Diffuse.w;
        const float length = ColorLength(l.m_Diffuse);
        // Gives the normalized colour the length m_Brightness: (3, 0, 4) has length 5, so a
        // brightness of 10 makes the scale 2 and the result (6, 0, 8). Black gets 0 instead of a
        // division by zero.
        const float scale = length > 0.0f ? l.m_Brightness / length : 0.0f;
        l.m_NormalizedColor = Vector3(l.m_Diffuse.x, l.m_Diffuse.y, l.m_Diffuse.z) * scale;
        if (l.m_Blink != nullptr)
        {
            l.m_Blink->BaseColor = Vector3(l.m_Diffuse.x, l.m_Diffuse.y, l.m_Diffuse.z);
            // Zero drops below zero on the first step that takes time, so a flicker value is drawn
            // at once.
            l.m_Blink->Timer = 0.0f;
            l.m_Blink->ColorScale = scale;
        }
    }

    // The flicker of enabled blinking lights that cast no shadow: each effect joins the world's
    // global effects, which the world's effect pass steps every frame while it is in view.
    if (numBlinkEffects > 0)
    {
        m_LightBlinkEffects = new LightBlinkEffect[size_t(numBlinkEffects)];
        m_NumLightBlinkEffects = numBlinkEffects;
        int32_t made = 0;
        for (int32_t i = 0; i < m_NumLights && made < numBlinkEffects; ++i)
        {
            TWorldLight& l = m_Lights[i];
            // F_ENABLED is not tested: a light switched off in the file gets its effect too, and
            // Simulate skips it until it is enabled.
            if (l.m_QTreeData.m_Owner != nullptr && (l.m_Flags & TWorldLight::F_CASTSHADOWS) == 0 &&
                (l.m_Flags & TWorldLight::F_BLINKS) != 0)
            {
                m_LightBlinkEffects[made].Init(&l);
                AddEffect(&m_LightBlinkEffects[made++], EFFECT_GLOBAL);
            }
        }
    }

    // Lights that hang on brushes follow them.
    if (numLinks > 0)
    {
        m_LightLinks = new LightLinkListener[size_t(numLinks)];
        m_NumLightLinks = numLinks;
        int32_t used = 0;
        for (int32_t i = 0; i < m_NumLights && used < numLinks; ++i)
        {
            TWorldLight& l = m_Lights[i];
            const uint32_t id = l.m_LinkedBrushID;
            if (id == 0)
                continue;
            l.m_LinkedBrushID = 0;
            // Searches the brushes present at this moment, so they must be loaded before the
            // lights. A light whose brush is not found stays in place.
            for (int32_t b = 0; b < m_NumBrushes; ++b)
            {
                if (m_Brushes[b].m_SaveID == id)
                {
                    m_LightLinks[used++].Link(m_QuadTree, &l, &m_Brushes[b]);
                    break;
                }
            }
        }
    }
}

void TerrainWorld::LoadProjectorLights(IFileStream* stream, uint32_t size, ICustomLoad* listener)
{
    (void)size;
    (void)listener;
    uint32_t count = 0, version = 0;
    if (m_ProjectorLights != nullptr || !TWorldRead::U32(stream, count) || count == 0)
        return;
    if (!TWorldRead::U32(stream, version))
        return;
    // The two versions differ by an id at the end of the record, which 261 adds.
    if (version != 260 && version != 261)
    {
        LogPrintf("WARNING: Unsupported projector lights store version 0x%X", unsigned(version));
        return;
    }
    if (!TWorldRead::CountFitsOrWarn(stream, count, kMinProjectorRecord, "Projector lights", "projectors",
                                     GetWorldFileName()))
        return;
    m_ProjectorLights = new ProjectorLight[count];
    m_NumProjectorLights = int32_t(count);
    char name[kNameBuffer], texture[kNameBuffer];
    for (uint32_t i = 0; i < count; ++i)
    {
        ProjectorLight& p = m_ProjectorLights[i];
        p.m_Space = m_MemArena.GetSpace();
        p.m_QTreeData.m_WorldAABB = &p.m_Box;
        p.m_QTreeData.m_VisChannel = TERRVIS_PROJECTOR_CHANNEL;
        p.m_QTreeData.m_VisBits = TV_MASK_PROJECTOR;
        p.m_QTreeData.m_Owner = &p;
        float values[4], distances[2];
        if (!TWorldRead::SizedString(stream, name, kNameBuffer) || !TWorldRead::U32(stream, p.m_Flags) ||
            !TWorldRead::Vector(stream, p.m_Color) || !TWorldRead::Vector(stream, p.m_Parameter) ||
            !TWorldRead::Floats(stream, values, 4) ||
            !TWorldRead::SizedString(stream, texture, kNameBuffer) ||
            !TWorldRead::Floats(stream, distances, 2))
        {
            LogPrintf("WARNING: Broken projector light record %u in <%s>", unsigned(i), GetWorldFileName());
            break;
        }
        p.SetName(name);
        // FreeProjectorLights deletes projectors with this flag one by one. These are elements of
        // an array, so a flag set in the file must not survive.
        p.m_Flags &= ~uint32_t(ProjectorLight::F_MADE_BY_WORLD);
        // Depth bias precedes slope bias here; light records store them the other way round.
        p.m_ShadowDepthBias = values[0];
        p.m_ShadowSlopeBias = values[1];
        p.m_Intensity = values[2];
        p.m_ColorAlpha = values[3];
        const bool hasTexture = p.SetTexture(texture);
        p.m_ViewDistanceSq = distances[0] * distances[0];
        p.m_SecondDistanceSq = distances[1] * distances[1];
        if (!p.m_Camera.Load(stream))
            LogPrintf("WARNING: Failed to load camera for projector light <%s>", name);
        const float length = p.m_Color.GetLength();
        // The intensity becomes the length: colour (0, 3, 4) with intensity 10 gives (0, 6, 8).
        p.m_NormalizedColor =
            length > 0.0f ? p.m_Color * (p.m_Intensity / length) : Vector3(0.0f, 0.0f, 0.0f);
        p.m_ColorAlphaCopy = p.m_ColorAlpha;
        if (hasTexture)
        {
            // Placed in its room or the quad tree after the last chunk (PlaceProjectors).
            m_ProjectorList.AddTail(&p);
            // Must follow the camera's load, since the box is built from its position and far
            // distance.
            p.UpdateFrustumBox();
            p.m_RunValue = 0;
        }
        else
        {
            LogPrintf("WARNING: Texture not defined for projector light <%s>", name);
        }
        // Read for projectors without a texture too, otherwise the next record would be read from
        // four bytes too early.
        if (version == 261 && !TWorldRead::U32(stream, p.m_ID))
        {
            LogPrintf("WARNING: Broken projector light record %u in <%s>", unsigned(i), GetWorldFileName());
            break;
        }
    }
}

void TerrainWorld::FreeProjectorLights()
{
    // Every listed projector leaves its room and the tree; those the world made are deleted.
    for (ListClass* l = m_ProjectorList.m_Head; l != nullptr;)
    {
        auto* projector = static_cast<ProjectorLight*>(l);
        // Stepped on before the projector can be unlinked or deleted, while its m_Next can still
        // be read.
        l = l->m_Next;
        UnplaceProjector(*projector);
        SetProjectorBlink(*projector, TWorldFloat4{});
        if (projector->m_Flags & ProjectorLight::F_MADE_BY_WORLD)
        {
            m_ProjectorList.Remove(projector);
            m_ProjectorHandles.Remove(projector);
            delete projector;
        }
    }
    for (int32_t i = 0; i < m_NumProjectorLights; ++i)
    {
        ProjectorLight& p = m_ProjectorLights[i];
        // The sole element of a list has neither neighbour, hence the extra test against the head.
        // Projectors still listed must leave before the array goes.
        if (p.m_Next != nullptr || p.m_Prev != nullptr || m_ProjectorList.m_Head == &p)
            m_ProjectorList.Remove(&p);
    }
    delete[] m_ProjectorLights;
    m_ProjectorLights = nullptr;
    m_NumProjectorLights = 0;
}

void TerrainWorld::FreeLights()
{
    // The destructors call into the brushes, so the brushes must still exist at this point.
    delete[] m_LightLinks; // each leaves its brush's listeners
    m_LightLinks = nullptr;
    m_NumLightLinks = 0;
    // The effects point to lights and reach the blink records through them, so they go before
    // both.
    delete[] m_LightBlinkEffects;
    m_LightBlinkEffects = nullptr;
    m_NumLightBlinkEffects = 0;
    delete[] m_BlinkRecords;
    m_BlinkRecords = nullptr;
    m_NumBlinkRecords = 0;
    for (int32_t i = 0; i < m_NumLights; ++i)
    {
        // The entry is a member of the light, so it leaves the tree while its memory is still
        // valid. Lights that were not registered have no tree.
        if (m_Lights[i].m_QTreeData.m_Tree != nullptr)
            m_Lights[i].m_QTreeData.m_Tree->RemoveData(&m_Lights[i].m_QTreeData, true);
    }
    delete[] m_Lights;
    m_Lights = nullptr;
    m_NumLights = 0;
}

} // namespace Vesk
