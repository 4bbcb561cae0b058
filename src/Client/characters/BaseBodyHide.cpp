// Body hiding places and their templates.
#include "Client/characters/BaseBodyHide.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Client/characters/BaseActor.h"
#include "Client/app/LevelBodyHides.h"
#include "Client/app/LevelHud.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/VScript.h"

namespace Vesk::kavrel
{

namespace
{

// Keeps a table of templates for body hiding places and runs the places built on them.
// LoadTemplates fills the table from a script, and InitFromWorldObject ties a place to a world
// object, giving it a test box, a plane and a node from the matching template. CanHideBodyFrom
// then decides whether a character may use the place, and HideBody puts a body out of sight.
// Saving and loading cover a level's occupied places, with RestorePointers finding the hidden body
// once all objects exist. Places point straight into the shared table, so it has to outlive them.
BodyHideTemplate* g_BodyHideTemplates = nullptr;
int32_t g_NumBodyHideTemplates = 0;

constexpr uint32_t kPlaceBodySoundPreset = 5;

// The model file's name without its folder and extension, at most 63 characters.
void BaseName(const char* path, char out[64])
{
    // The start moves behind the last slash of either kind, and the last dot after it ends the
    // name: "props\old.set/crate.v2.vmf" gives "crate.v2". Dots in folder names don't count.
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/')
            start = p + 1;
    size_t n = std::strlen(start);
    if (const char* dot = std::strrchr(start, '.'))
        n = size_t(dot - start);
    n = std::min<size_t>(n, 63);
    std::memcpy(out, start, n);
    out[n] = '\0';
}

// Compares without regard to case. The cast to unsigned char is needed because tolower is
// undefined for negative char values. Text that is only a prefix of the other differs at the
// terminating zero.
bool SameText(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

} // namespace

// ---- templates ----

BodyHideTemplate::BodyHideTemplate() = default;

const ObjectClassID& BodyHideTemplate::GetClassID() const
{
    return BASEBODYHIDE_CLASS_ID;
}

// Missing keys leave the member at the value it had. The text keys are used only when they carry
// at least one value.
void BodyHideTemplate::Load(const VScriptBlock* block)
{
    if (block == nullptr)
        return;
    ReadVector3(block, "center", Center);
    ReadVector3(block, "plane", Plane);
    ReadVector3(block, "testbox", TestBox);
    ReadVector3(block, "actorpos", ActorPos);
    ReadFloat(block, "animStart", AnimStart);
    ReadFloat(block, "animEnd", AnimEnd);
    ReadFloat(block, "animFps", AnimFps);
    ReadFloat(block, "openFrame", OpenFrame);
    if (const VScriptKey* k = block->GetKey("TemplateId"); k != nullptr && k->GetNumValues() > 0)
        if (const char* text = k->GetText(0))
            TemplateId = StringToFourCC(text);
    if (const VScriptKey* k = block->GetKey("eventName"); k != nullptr && k->GetNumValues() > 0)
        if (const char* text = k->GetText(0))
        {
            // strncpy writes no terminator when the text fills the room, so the last byte is set
            // by hand and a longer name is cut.
            std::strncpy(EventName, text, kMaxEventName - 1);
            EventName[kMaxEventName - 1] = '\0';
        }
    // Kept squared as read: a negative distance counts by its size; only 0 (or no key) leaves
    // the distance untested.
    float dist = 0.0f;
    // A testdist of 3 is stored as 9, which CanHideBodyFrom compares with a squared distance and
    // so needs no root.
    if (ReadFloat(block, "testdist", dist))
        TestDist = dist * dist;
    if (const VScriptKey* k = block->GetKey("SoundPlaceBody"); k != nullptr && k->GetNumValues() > 0)
        if (const char* name = k->GetText(0); name != nullptr && g_sgSoundMgr != nullptr)
        {
            // The effect is asked for with the preset first and then without it, so a sound that
            // can't be had that way is still found by name.
            SoundEffectId id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), kPlaceBodySoundPreset);
            if (id == SoundEffectId(-1))
                id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
            PlaceBodySound = int32_t(id);
        }
}

// Blocks are counted first because the table is one array of fixed size. The old table is released
// only once the script is known to hold a template, so a failed load leaves it in use. After a
// successful one, pointers into the old table are dead, and no place may still hold one.
bool BaseBodyHide::LoadTemplates(const char* path)
{
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    const VScriptBlock* root = script.GetRootBlock();
    if (root == nullptr)
        return false;
    int32_t count = 0;
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
        if (SameText(root->GetBlock(int32_t(i))->GetName(), "BodyHide"))
            ++count;
    if (count == 0)
        return false;
    ReleaseTemplates();
    g_BodyHideTemplates = new BodyHideTemplate[size_t(count)];
    g_NumBodyHideTemplates = count;
    int32_t next = 0;
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
    {
        const VScriptBlock* block = root->GetBlock(int32_t(i));
        if (!SameText(block->GetName(), "BodyHide"))
            continue;
        BodyHideTemplate& t = g_BodyHideTemplates[next++];
        t.Load(block);
        // The block's id becomes the template's name, which FindTemplate compares with the model's
        // file name.
        t.SetName(block->GetId());
    }
    LogPrintf("Body hides: %d templates from <%s>", count, path);
    return true;
}

void BaseBodyHide::ReleaseTemplates()
{
    delete[] g_BodyHideTemplates;
    g_BodyHideTemplates = nullptr;
    g_NumBodyHideTemplates = 0;
}

int32_t BaseBodyHide::GetNumTemplates()
{
    return g_NumBodyHideTemplates;
}

BodyHideTemplate* BaseBodyHide::GetTemplateAt(int32_t index)
{
    return index >= 0 && index < g_NumBodyHideTemplates ? &g_BodyHideTemplates[index] : nullptr;
}

// A template id other than 0 is tried first and wins over the name. If no template has it, the
// search goes on with the model's base name. The first match counts, so of two templates with the
// same id or name the later one is not reached.
BodyHideTemplate* BaseBodyHide::FindTemplate(uint32_t templateId, const char* modelPath)
{
    if (templateId != 0)
        for (int32_t i = 0; i < g_NumBodyHideTemplates; ++i)
            if (g_BodyHideTemplates[i].TemplateId == templateId)
                return &g_BodyHideTemplates[i];
    if (modelPath == nullptr)
        return nullptr;
    char name[64];
    BaseName(modelPath, name);
    for (int32_t i = 0; i < g_NumBodyHideTemplates; ++i)
        if (SameText(g_BodyHideTemplates[i].GetName(), name))
            return &g_BodyHideTemplates[i];
    return nullptr;
}

// ---- places ----

BaseBodyHide::BaseBodyHide()
{
    m_ClassID = BASEBODYHIDE_CLASS_ID;
    // The base class's node pointer leads to the member node, so the node lives exactly as long as
    // the place.
    m_Node = &m_PlaceNode;
}

BaseBodyHide::~BaseBodyHide()
{
    // The node is a member, so it must leave the world before its memory goes.
    Deinitialize();
}

// The world given at set-up comes first; the level's world is only the fallback.
IWorld* BaseBodyHide::World() const
{
    if (m_World != nullptr)
        return m_World;
    return m_Level != nullptr ? m_Level->GetWorld() : nullptr;
}

bool BaseBodyHide::Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl)
{
    (void)level;
    (void)params;
    (void)tmpl;
    return false; // places come from the world's objects only
}

void BaseBodyHide::Deinitialize()
{
    if (m_PlaceNode.m_World != nullptr)
        m_PlaceNode.m_World->RemoveNode(&m_PlaceNode);
}

bool BaseBodyHide::InitFromWorldObject(Level* level, WorldObject object, uint32_t templateId)
{
    return InitFromWorldObject(level, level != nullptr ? level->GetWorld() : nullptr, object, templateId);
}

bool BaseBodyHide::InitFromWorldObject(Level* level, IWorld* world, WorldObject object, uint32_t templateId)
{
    // Both 0 and the all-ones value mean "no object".
    if (world == nullptr || object == 0 || object == WorldObject(~uintptr_t(0)))
        return false;
    const char* model = world->GetObjectModelName(object);
    if (model == nullptr || model[0] == '\0')
        return false;
    BodyHideTemplate* t = FindTemplate(templateId, model);
    if (t == nullptr)
    {
        LogWarning("WARNING: Failed to find template for bodyhide object <%s>..", model);
        return false;
    }
    // Members are set only after the model and template have been found, so a failed call leaves
    // the place as it was.
    m_Level = level;
    m_World = world;
    m_Template = t;
    m_UniqueID = world->GetObjectID(object);
    m_WorldObjectId = object;
    Matrix4 M = Matrix4::IDENTITY;
    world->GetObjectMatrix(object, M);
    if (t->OpenFrame > 0.0f)
        world->SetObjectAnimFrame(object, t->OpenFrame, nullptr, nullptr);

    // The test box in world space, as the axis-aligned box of the transformed box.
    const Vector3 lo = t->Center - t->TestBox * 0.5f;
    Box3 box{M.TransformPoint(lo), M.TransformPoint(lo)};
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float size = axis == 0 ? t->TestBox.x : (axis == 1 ? t->TestBox.y : t->TestBox.z);
        const Vector3 extent = M.GetRow(axis) * size;
        for (int32_t c = 0; c < 3; ++c)
        {
            const float e = c == 0 ? extent.x : (c == 1 ? extent.y : extent.z);
            float& hi = c == 0 ? box.max.x : (c == 1 ? box.max.y : box.max.z);
            float& low = c == 0 ? box.min.x : (c == 1 ? box.min.y : box.min.z);
            if (e > 0.0f)
                hi += e;
            else
                low += e;
        }
    }
    const Vector3 P = M.TransformPoint(t->Center);
    const Vector3 n = M.TransformVector(t->Plane);
    // The last value is chosen so that the plane passes through the centre P. With normal (0, 0,
    // 1) and P.z = 5 it is -5: a point at z = 7 gives 2, in front, and one at z = 4 gives -1,
    // behind.
    m_Plane = BodyHidePlane{n.x, n.y, n.z, -n.Dot(P)};

    m_PlaceNode.m_Position = P;
    m_PlaceNode.m_LocalMatrix = Matrix4::IDENTITY;
    m_PlaceNode.m_LocalMatrix.m[3][0] = P.x;
    m_PlaceNode.m_LocalMatrix.m[3][1] = P.y;
    m_PlaceNode.m_LocalMatrix.m[3][2] = P.z;
    m_PlaceNode.m_WorldBox = box;
    m_PlaceNode.m_TypeMask = kNodeTypeMask;
    // Added last, when position, box and type mask are set, so the world receives a finished node.
    world->AddNode(&m_PlaceNode, 0);
    return true;
}

// The place must be tied to an object, empty and not in use. After that, side, facing, height and
// distance are tested in turn, and the first failure decides.
bool BaseBodyHide::CanHideBodyFrom(const BaseActor* actor) const
{
    if (actor == nullptr || m_Template == nullptr || m_WorldObjectId == WorldObject(~uintptr_t(0)) ||
        m_HiddenBody != nullptr || (m_Flags & BODYHIDE_INUSE) != 0)
        return false;
    const INode& node = const_cast<BaseActor*>(actor)->GetModelNode();
    const Vector3 p = node.m_Position;
    const Vector3 f = node.m_WorldMatrixPtr->GetRow(2);
    const Vector3 n(m_Plane.x, m_Plane.y, m_Plane.z);
    if (n.Dot(p) + m_Plane.w < 0.0f)
        return false; // behind the plane
    // The limit lies slightly below zero, so a character standing sideways still passes. With unit
    // vectors, -0.2 allows an angle of about 101 degrees between its forward axis and the plane's
    // normal.
    if (n.Dot(f) < -0.2f)
        return false; // facing away
    // Height is measured from the bottom of the world box, with the template's box height as the
    // tolerance upwards and downwards.
    if (std::fabs(m_PlaceNode.m_WorldBox.min.y - p.y) > m_Template->TestBox.y)
        return false;
    if (m_Template->TestDist <= 0.0f)
        return true;
    const float dx = m_PlaceNode.m_Position.x - p.x;
    const float dz = m_PlaceNode.m_Position.z - p.z;
    // Only the horizontal distance counts, and both sides are squared: a testdist of 1.5 is kept
    // as 2.25, so offsets of 1 and 1 pass with 2.
    return dx * dx + dz * dz <= m_Template->TestDist;
}

// Leaves both results untouched when there is no world or template, so the caller should set them
// beforehand.
void BaseBodyHide::GetActorPlace(Vector3& position, Vector3& direction) const
{
    IWorld* world = World();
    VESK_ASSERT_TEXT(world != nullptr, "m_Level");
    VESK_ASSERT_TEXT(m_WorldObjectId != WorldObject(~uintptr_t(0)), "m_WorldObjectId!=VESK_INVALID");
    if (world == nullptr || m_Template == nullptr)
        return;
    Matrix4 M = Matrix4::IDENTITY;
    world->GetObjectMatrix(m_WorldObjectId, M);
    const Vector3& a = m_Template->ActorPos;
    // The offset is subtracted along the object's own axes, so it turns with the object. An
    // unrotated object at (10, 0, 5) with actorpos (0, 0, 1) puts the character at (10, 0, 4),
    // looking along (0, 0, 1).
    position = M.GetTranslation() - M.GetRow(0) * a.x - M.GetRow(1) * a.y - M.GetRow(2) * a.z;
    direction = M.GetRow(2);
}

const char* BaseBodyHide::GetEventName() const
{
    return m_Template != nullptr ? m_Template->EventName : "";
}

int32_t BaseBodyHide::GetPlaceBodySound() const
{
    return m_Template != nullptr ? m_Template->PlaceBodySound : -1;
}

int32_t BaseBodyHide::PlayOpenAnimation()
{
    IWorld* world = World();
    if (world == nullptr || m_Template == nullptr || m_WorldObjectId == WorldObject(~uintptr_t(0)) ||
        m_Template->AnimFps < 0.001f)
        return 0;
    // Written as a negated "less than" so that equal frames, and values that are not numbers, are
    // refused too.
    if (!(m_Template->AnimStart < m_Template->AnimEnd))
    {
        LogWarning("WARNING: Body hide <%s>: its opening animation ends before it starts",
                   m_Template->GetName());
        return 0;
    }
    // Played once from the first frame to the last at the template's rate; the world runs it.
    const float play[8] = {
        1.0f, m_Template->AnimStart, m_Template->AnimEnd, m_Template->AnimFps, 0.0f, -1.0f, 0.0f, 0.0f};
    return world->SetObjectExtra(m_WorldObjectId, play) ? 1 : 0;
}

// Doesn't check whether the place is taken: a second body would simply replace the first in
// m_HiddenBody, so callers ask CanHideBodyFrom beforehand. RestorePointers uses it as well, to
// hide the body again after a load.
bool BaseBodyHide::HideBody(BaseActor* body)
{
    if (body == nullptr)
        return false;
    body->GetAnimContext().GetAnimatorContext().SetPaused(true);
    VmfNode& node = body->GetModelNode();
    node.SetHidden(true);
    // Hides the nodes attached directly to the body, such as anything linked to it as a child,
    // along with the body itself.
    for (ListClass* c = node.m_Children.m_Head; c != nullptr; c = c->m_Next)
        if (INode* child = static_cast<INodeLink*>(c)->m_Owner)
            child->SetHidden(true);
    m_HiddenBody = body;
    if ((m_Flags & BODYHIDE_HIGHLIGHT) != 0)
        SetHighlight(false);
    return true;
}

void BaseBodyHide::SetInUse(bool inUse)
{
    m_Flags = inUse ? (m_Flags | BODYHIDE_INUSE) : (m_Flags & ~BODYHIDE_INUSE);
}

// The flag records whether the flash object is registered, so repeated calls neither add it twice
// nor remove it twice. An occupied place refuses to light up but can still be switched off, which
// HideBody relies on after setting m_HiddenBody.
void BaseBodyHide::SetHighlight(bool on)
{
    IWorld* world = World();
    INode* node = world != nullptr ? world->ObjectToNode(m_WorldObjectId) : nullptr;
    if (node == nullptr)
    {
        LogWarning("WARNING: Body hide <%s> has no world node to highlight",
                   m_Template != nullptr ? m_Template->GetName() : "");
        return;
    }
    if (on)
    {
        if (m_HiddenBody != nullptr || (m_Flags & BODYHIDE_HIGHLIGHT) != 0)
            return;
        levelhud::AddFlashObject(node, kHighlightColour, 0.0f);
        m_Flags |= BODYHIDE_HIGHLIGHT;
    }
    else if ((m_Flags & BODYHIDE_HIGHLIGHT) != 0)
    {
        levelhud::RemoveFlashObject(node);
        m_Flags &= ~BODYHIDE_HIGHLIGHT;
    }
}

// Identifies the place across a save by its world object; LoadBodyHides compares this value to
// find the place again.
int32_t BaseBodyHide::GetWorldObjectSaveId() const
{
    IWorld* world = World();
    if (world == nullptr || m_WorldObjectId == WorldObject(~uintptr_t(0)))
        return -1;
    return world->GetSaveID(m_WorldObjectId);
}

bool BaseBodyHide::SaveState(ISave* save)
{
    if (save == nullptr)
        return false;
    // The place's own id comes first so that LoadState can register the new address under it, for
    // other objects that refer to this place, such as a character's busy object.
    save->WriteDword(SaveIdOf(save, this));
    save->WriteDword(m_Flags);
    save->WriteDword(SaveIdOf(save, m_HiddenBody));
    return !save->GetError(nullptr);
}

bool BaseBodyHide::LoadState(ILoad* load)
{
    if (load == nullptr)
        return false;
    uint32_t id = 0, flags = 0, body = 0;
    if (!load->ReadDword(id) || !load->ReadDword(flags) || !load->ReadDword(body))
        return false;
    // Registered as an ObjectClass pointer because the registry stores bare addresses, and a
    // reader has to assume one agreed type.
    ILoad::RegisterPointer(static_cast<ObjectClass*>(this), id);
    // The referenced mark concerns only the save being written, where a character sets it, so it
    // isn't carried into the running game.
    m_Flags = flags & ~BODYHIDE_REFERENCED;
    // The body may be read after the place: it is found once every object exists.
    m_LoadedBodyId = body;
    m_HiddenBody = nullptr;
    return !load->GetError(nullptr);
}

void BaseBodyHide::RestorePointers()
{
    if (m_LoadedBodyId == 0)
        return;
    // Only a live character registered under the id: a damaged record may name anything else.
    auto* body = dynamic_cast<BaseActor*>(BaseEntity::RegisteredEntity(m_LoadedBodyId));
    m_LoadedBodyId = 0;
    if (body == nullptr)
    {
        LogWarning("WARNING: Failed to find hidden body pointer for body hidder..");
        return;
    }
    // Hidden again: the body's own record does not keep it out of sight and frozen.
    HideBody(body);
}

void SaveBodyHides(ISave* save, BaseBodyHide* const* hides, int32_t count)
{
    // The count goes ahead of the records, and both loops use the same test so that it fits them.
    // Of three entries, one null, one free and one occupied, it is 1. Occupancy must not change
    // between the loops.
    uint32_t used = 0;
    for (int32_t i = 0; i < count; ++i)
        if (hides[i] != nullptr && hides[i]->IsOccupied())
            ++used;
    save->WriteDword(used);
    for (int32_t i = 0; i < count; ++i)
    {
        if (hides[i] == nullptr || !hides[i]->IsOccupied())
            continue;
        save->WriteInt(hides[i]->GetWorldObjectSaveId());
        hides[i]->SaveState(save);
    }
}

// Records are matched by the world object's save id and not by position, so the array may be in
// another order than when it was saved. Places without a record are left as they are.
bool LoadBodyHides(ILoad* load, BaseBodyHide* const* hides, int32_t count)
{
    uint32_t records = 0;
    if (!load->ReadDword(records))
        return false;
    for (uint32_t r = 0; r < records; ++r)
    {
        int32_t saveId = 0;
        if (!load->ReadInt(saveId))
            return false;
        BaseBodyHide* place = nullptr;
        for (int32_t i = 0; i < count && place == nullptr; ++i)
            if (hides[i] != nullptr && hides[i]->GetWorldObjectSaveId() == saveId)
                place = hides[i];
        if (place == nullptr)
        {
            LogWarning("WARNING: Failed to find body hidder with save id 0x%X", unsigned(saveId));
            BaseBodyHide temporary;
            if (!temporary.LoadState(load))
                return false;
            continue;
        }
        if (!place->LoadState(load))
        {
            LogWarning("WARNING: Failed to restore body hide object <%s>..",
                       place->GetHideTemplate() != nullptr ? place->GetHideTemplate()->GetName() : "");
            return false;
        }
    }
    return true;
}

// Second phase for the places, to be called once the level's characters have been loaded and
// registered; before that the bodies' ids lead nowhere.
void RestoreBodyHides(BaseBodyHide* const* hides, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (hides[i] != nullptr)
            hides[i]->RestorePointers();
}

namespace
{

// The places as the level reaches them.
class LevelBodyHides final : public ILevelBodyHides
{
public:
    // The caller owns the returned place and gives it back through Release. An object without a
    // model name or matching template gives null.
    BaseBodyHide* Make(Level* level, WorldObject object, uint32_t templateId) override
    {
        auto* place = new BaseBodyHide();
        if (place->InitFromWorldObject(level, object, templateId))
            return place;
        delete place;
        return nullptr;
    }
    void Release(BaseBodyHide* hide) override { delete hide; }
    bool IsOccupied(const BaseBodyHide& hide) const override { return hide.IsOccupied(); }
    void Save(ISave* save, BaseBodyHide* const* hides, int32_t count) override { SaveBodyHides(save, hides, count); }
    bool Load(ILoad* load, BaseBodyHide* const* hides, int32_t count) override
    {
        return LoadBodyHides(load, hides, count);
    }
    void Restore(BaseBodyHide* const* hides, int32_t count) override { RestoreBodyHides(hides, count); }
};

} // namespace

void RegisterLevelBodyHides()
{
    // A static object lasts until the program ends, so the address handed over stays valid for the
    // level.
    static LevelBodyHides hides;
    SetLevelBodyHides(&hides);
}

} // namespace Vesk::kavrel
