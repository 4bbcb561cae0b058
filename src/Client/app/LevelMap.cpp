// The level map: reading "map.veskvs", the marks and tasks, the waypoint and the "MAPP" state.
#include "Client/app/LevelMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Client/app/BaseEntity.h"
#include "Client/app/Level.h"
#include "World/INode.h"
#include "Client/app/LevelCharacters.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Core/Rand.h"
#include "Core/VScript.h"
#include "RenderSystem/RenderServer.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::kavrel
{

namespace
{

constexpr float kPi = 3.14159265358979f;

// Block names are compared without regard to case, so "Floor" and "floor" are the same block. A
// null block matches nothing, which lets callers pass the result of a lookup straight in.
bool IsNamed(const VScriptBlock* block, const char* name)
{
    return block != nullptr && strcasecmp(block->GetName(), name) == 0;
}

// Value i of a key as a number, integer or float; false for other values (the file's mistake,
// never a reason to stop).
bool NumberOf(const VScriptKey* key, uint32_t i, float& out)
{
    // On every failing path out stays untouched, so a caller can put a default in it first and
    // ignore the result, as ReadVector does.
    if (key == nullptr || i >= key->GetNumValues())
        return false;
    const VScriptValue* v = key->GetValues()[i];
    if (v->Type == VScriptKey::T_FLOAT)
        out = v->Float;
    else if (v->Type == VScriptKey::T_INT)
        out = float(v->Int);
    else
        return false;
    return true;
}

// Integers pass unchanged and floats lose their fraction: 2.7 gives 2 and -0.5 gives 0. Like
// NumberOf, it leaves out alone when it returns false.
bool IntOf(const VScriptKey* key, uint32_t i, int32_t& out)
{
    if (key == nullptr || i >= key->GetNumValues())
        return false;
    // A float is clamped before the cast because converting one outside the int32_t range is
    // undefined: 5.0e9 becomes 2000000000. NaN would pass through the clamp, so isfinite refuses
    // it, and the infinities with it.
    const VScriptValue* v = key->GetValues()[i];
    if (v->Type == VScriptKey::T_INT)
        out = v->Int;
    else if (v->Type == VScriptKey::T_FLOAT && std::isfinite(v->Float))
        out = int32_t(std::clamp(v->Float, -2.0e9f, 2.0e9f));
    else
        return false;
    return true;
}

// OR of 1 << index (modulo 32) of the key's integers; all floors without the key.
uint32_t FloorsOf(const VScriptBlock* block)
{
    // Here the values themselves name the bits: a key holding 0 and 2 gives 0x5, and 33 wraps to
    // bit 1. A key that is present but holds no usable number gives 0, no floor at all, unlike a
    // missing key.
    const VScriptKey* key = block->GetKey("Floors");
    if (key == nullptr)
        return 0xFFFFFFFFu;
    uint32_t floors = 0;
    int32_t index = 0;
    for (uint32_t i = 0; i < key->GetNumValues(); ++i)
        if (IntOf(key, i, index))
            floors |= 1u << (uint32_t(index) & 31u);
    return floors;
}

// Value i not 0 sets bit i.
uint32_t PlayerMaskOf(const VScriptBlock* block)
{
    // Here the position of a value picks the bit, not the value: 1 0 1 gives 0x5. A missing key
    // gives an empty mask, the opposite of FloorsOf. The loop stops at 32 values since a shift by
    // 32 would be undefined.
    const VScriptKey* key = block->GetKey("PlayerMask");
    uint32_t mask = 0;
    int32_t value = 0;
    for (uint32_t i = 0; key != nullptr && i < key->GetNumValues() && i < 32; ++i)
        if (IntOf(key, i, value) && value != 0)
            mask |= 1u << i;
    return mask;
}

// It can only set a bit; a key that is absent or false leaves flags as they were. That is why the
// "Enabled" key, whose bit is on by default, is not read through here but by clearing the bit.
void FlagOf(const VScriptBlock* block, const char* name, uint32_t bit, uint32_t& flags)
{
    bool on = false;
    if (block->GetBool(name, on) && on)
        flags |= bit;
}

// The vector's incoming value is the default, component by component: a "BoxSize" holding the
// single number 5 over a default of (3, 2, 3) gives (5, 2, 3).
void ReadVector(const VScriptBlock* block, const char* name, Vector3& out)
{
    const VScriptKey* key = block->GetKey(name);
    float v[3] = {out.x, out.y, out.z};
    for (uint32_t i = 0; key != nullptr && i < 3; ++i)
        NumberOf(key, i, v[i]);
    out = Vector3(v[0], v[1], v[2]);
}

// Every backslash-n of a description becomes a carriage return and a line feed.
void ExpandNewLines(BufString<32, 0>& text)
{
    std::string s = text.Get();
    // Each search starts again from the beginning, and it ends because the inserted control
    // characters contain no backslash: every pass removes one match and cannot make a new one.
    for (size_t at = s.find("\\n"); at != std::string::npos; at = s.find("\\n"))
        s.replace(at, 2, "\r\n");
    text = s.c_str();
}

// The blocks of the path's last name inside the named block of the root.
template <class F> int32_t ForEachBlock(const VScriptBlock* root, const char* group, const char* name, F&& f)
{
    // The index passed to f counts only the blocks with the right name, so it runs from 0 to the
    // returned count minus 1 whatever else the group holds. Callers rely on this: a first pass
    // with an empty f gives the array's size and a second fills it. Both passes must use the same
    // group and name, or the second would write past the array. A missing group gives 0 and no
    // calls.
    const VScriptBlock* parent = root->GetChildBlock(group);
    int32_t n = 0;
    for (uint32_t i = 0; parent != nullptr && i < parent->GetNumBlocks(); ++i)
    {
        const VScriptBlock* b = parent->GetBlock(int32_t(i));
        if (IsNamed(b, name))
            f(b, n++);
    }
    return n;
}

// The identifier of a block: its id when it has one, else its name.
uint32_t IdOf(const VScriptBlock* block)
{
    // Blocks without an id that spell their name alike get the same identifier, and the Find
    // methods then return only the first of them. A mark that scripts, saved states or a linked
    // character must reach needs its own id.
    const char* id = block->GetId();
    return StringToFourCC(id != nullptr && id[0] != '\0' ? id : block->GetName());
}

} // namespace

// The square view that covers the larger side of the box: 100 by 60 with a MinZoom of 1 gives 100,
// and with a MinZoom of 1.5 gives 150. It depends on the current MinZoom, so its result changes
// once that key has been read.
float LevelMap::Floor::GetFullViewSize() const
{
    const float halfX = (VectorMap.BoxMax.x - VectorMap.BoxMin.x) * 0.5f;
    const float halfZ = (VectorMap.BoxMax.z - VectorMap.BoxMin.z) * 0.5f;
    return MinZoom * 2.0f * std::max(halfX, halfZ);
}

LevelMap::LevelMap(Level* level) : m_Level(level)
{
    // A top-down orthographic view: looking down y, x to the right, z up the screen.
    m_Camera.SetProjection(kPi / 2.0f, m_Camera.m_Aspect, m_Camera.m_Near, m_Camera.m_Far);
    m_Camera.SetProjectionMode(0);
    m_Camera.SetFreeAxes(true);
    m_Camera.m_Direction = Vector3(0.0f, -1.0f, 0.0f);
    m_Camera.m_Right = Vector3(1.0f, 0.0f, 0.0f);
    m_Camera.m_Up = Vector3(0.0f, 0.0f, 1.0f);
    // The axes above are written straight into the camera's members, so both dirty flags are set
    // by hand to mark the projection and the view as out of date.
    m_Camera.m_ProjectionDirty = m_Camera.m_ViewDirty = true;
}

LevelMap::~LevelMap()
{
    // The inscriptions of the marks are not freed: they point into m_Inscriptions or at text
    // obtained from the UI server. The photos are reference counted, so they are released one by
    // one before the array that holds their pointers goes.
    delete[] m_Floors;
    delete[] m_Marks;
    delete[] m_SenseMarks;
    for (int32_t i = 0; i < m_NumTasks; ++i)
        if (m_Tasks[i].Photo != nullptr)
            m_Tasks[i].Photo->Release();
    delete[] m_Tasks;
}

bool LevelMap::Load(const char* path)
{
    // The script lives only for this call, so whatever the map keeps from it has to be copied
    // while the tree is being read.
    VScript script;
    if (path == nullptr || !script.Load(path))
        return false;
    return Load(script.GetRootBlock());
}

bool LevelMap::Load(const VScriptBlock* root)
{
    if (root == nullptr)
        return false;
    // The arrays are plain owned pointers and the Read methods allocate without freeing what was
    // there. A second load would leak the first arrays and append its jump zones to the old ones.
    if (m_Floors != nullptr || m_Marks != nullptr || m_Tasks != nullptr || m_SenseMarks != nullptr)
    {
        LogWarning("WARNING: A level map is loaded only once (m_Floors==NULL)");
        return false;
    }
    // From here on nothing makes the load fail: a missing key or group leaves its part of the map
    // at the defaults, and bad values are at most reported.
    root->GetBufString("placeName", m_PlaceName);
    root->GetBufString("placeDate", m_PlaceDate);
    root->GetBufString("missionName", m_MissionName);
    ReadFloors(root);
    ReadMarks(root);
    ReadSenseMarks(root);
    ReadTasks(root);
    return true;
}

void LevelMap::ReadFloors(const VScriptBlock* root)
{
    // The floors are blocks of the root itself, not of a group, so they are counted and filled
    // with loops of their own. Both loops must use the same test, since the count sizes the array
    // that index walks through.
    int32_t count = 0;
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
        if (IsNamed(root->GetBlock(int32_t(i)), "floor"))
            ++count;
    if (count == 0)
        return;
    m_Floors = new Floor[size_t(count)];
    m_NumFloors = count;
    int32_t index = 0;
    for (uint32_t i = 0; i < root->GetNumBlocks(); ++i)
    {
        const VScriptBlock* b = root->GetBlock(int32_t(i));
        if (!IsNamed(b, "floor"))
            continue;
        Floor& floor = m_Floors[index];
        if (!b->GetBufString("desc", floor.Desc))
            floor.Desc = "?";
        if (const char* vmap = b->GetString("vmap"))
        {
            // MinZoom is read further down, so the full view size here is taken with its default
            // of 1. A box 1300 wide gives a close view of 100; up to 650 the default of 50 wins.
            if (floor.VectorMap.Load(vmap))
                floor.CloseViewSize = std::max(kDefaultCloseViewSize, floor.GetFullViewSize() / 13.0f);
            else
                LogWarning("WARNING: Failed to load vector map <%s>..", vmap);
        }
        // A factor on the close view size, so a smaller value lets the view come closer: 0.5 turns
        // 50 into 25. It has to follow the vector map, which replaces the size it multiplies.
        float maxZoom = 1.0f;
        if (b->GetFloat("MaxZoom", maxZoom))
            floor.CloseViewSize *= maxZoom;
        // The floor's own position in the file stands unless the key gives another number.
        floor.RealFloor = index;
        b->GetInt("RealFloor", floor.RealFloor);
        b->GetFloat("DefaultZoom", floor.DefaultZoom);
        b->GetFloat("MinZoom", floor.MinZoom);
        if (const VScriptBlock* zones = b->GetChildBlock("JumpZones"))
        {
            // The zones of all floors share one array, and a floor owns the run of NumJumpZones
            // entries from FirstJumpZone. The runs stay unbroken because each floor is read to its
            // end before the next, and a rejected zone is neither added nor counted. With three
            // zones on floor 0, floor 1 starts at 3.
            floor.FirstJumpZone = m_JumpZones.Size();
            for (uint32_t k = 0; k < zones->GetNumKeys(); ++k)
            {
                const VScriptKey* key = zones->GetKey(int32_t(k));
                // Every key is taken as a zone; another name is the file's mistake, not a reason
                // to stop.
                if (strcasecmp(key->GetName(), "zone") != 0)
                    LogWarning("WARNING: Jump zone key <%s> of the level map is not named \"zone\"",
                               key->GetName());
                Floor::JumpZone zone;
                if (!NumberOf(key, 0, zone.x1) || !NumberOf(key, 1, zone.z1) || !NumberOf(key, 2, zone.x2) ||
                    !NumberOf(key, 3, zone.z2) || !IntOf(key, 4, zone.target))
                {
                    LogWarning(
                        "WARNING: Jump zone of the level map's floor %d needs four numbers and a floor",
                        index + 1);
                    continue;
                }
                m_JumpZones.Add(zone);
                ++floor.NumJumpZones;
            }
        }
        ++index;
    }
    // The "?" stands in for a missing description. It is kept to mark an unnamed floor among
    // several, but a lone floor needs no name and gets an empty one.
    if (m_NumFloors == 1 && std::strcmp(m_Floors[0].Desc.Get(), "?") == 0)
        m_Floors[0].Desc = "";
    for (int32_t i = 0; i < m_NumFloors; ++i)
    {
        const LevelVectorMap& map = m_Floors[i].VectorMap;
        // Both limits only lead to a warning; the floor is kept with all its shapes. Lines of
        // width 1 have a lower limit of their own.
        int32_t thin = 0;
        for (int32_t k = 0; k < map.GetNumObjects(); ++k)
            if (map.GetObject(k).LineWidth == 1)
                ++thin;
        if (map.GetNumObjects() > kMaxShapes || thin > kMaxThinShapes)
            LogWarning("WARNING: Too many shapes in vector map floor <%d>..", i + 1);
    }
}

const char* LevelMap::CopyInscription(const char* text)
{
    // The result is either text of the UI server, an empty string when that text cannot be had, or
    // a pointer into the map's own buffer. The buffer is a member that never moves, and the map
    // cannot be copied, so the marks can hold such pointers for the map's whole life.
    if (text[0] == '$')
    {
        // A local string of the UI server, by the code of the rest of the text.
        const char* local =
            ui::g_sgUI != nullptr ? ui::g_sgUI->GetLocalString(StringToFourCC(text + 1)) : nullptr;
        return local != nullptr ? local : "";
    }
    // The buffer is shared by all marks, and each text takes its length plus a terminator. With
    // 120 bytes used, a text of 6 ends at 127 and fits, while one of 7 would reach 128 and is
    // refused. The mark then simply has no inscription; shorter texts after it can still fit.
    const int32_t length = int32_t(std::strlen(text));
    if (m_InscriptionsUsed + length + 1 >= kInscriptionsSize)
        return nullptr;
    char* at = m_Inscriptions + m_InscriptionsUsed;
    std::memcpy(at, text, size_t(length) + 1);
    m_InscriptionsUsed += length + 1;
    return at;
}

void LevelMap::ReadMarks(const VScriptBlock* root)
{
    const int32_t count = ForEachBlock(root, "Marks", "mark", [](const VScriptBlock*, int32_t) {});
    if (count == 0)
        return;
    m_Marks = new Mark[size_t(count)];
    m_NumMarks = count;
    ForEachBlock(root, "Marks", "mark",
                 [this](const VScriptBlock* b, int32_t i)
                 {
                     Mark& m = m_Marks[i];
                     m.Id = IdOf(b);
                     bool enabled = true;
                     if (b->GetBool("Enabled", enabled) && !enabled)
                         m.Flags &= ~Mark::FLAG_ENABLED;
                     ReadVector(b, "Position", m.Position);
                     m.Floors = FloorsOf(b);
                     FlagOf(b, "LinkTask", Mark::FLAG_LINK_TASK, m.Flags);
                     FlagOf(b, "LinkActor", Mark::FLAG_LINK_ACTOR, m.Flags);
                     FlagOf(b, "ShowOnCompass", Mark::FLAG_COMPASS, m.Flags);
                     b->GetInt("CompassFloor", m.CompassFloor);
                     FlagOf(b, "Weapon", Mark::FLAG_WEAPON, m.Flags);
                     if (const char* text = b->GetString("Inscription"))
                     {
                         // The alignment flag is read only together with an inscription, whether
                         // or not the text found room in the buffer.
                         m.Inscription = CopyInscription(text);
                         FlagOf(b, "RightAlign", Mark::FLAG_RIGHT_ALIGN, m.Flags);
                     }
                     m.PlayerMask = PlayerMaskOf(b);
                     m.Phase = float(Rand()) / 32767.0f;
                 });
}

void LevelMap::ReadSenseMarks(const VScriptBlock* root)
{
    const int32_t count = ForEachBlock(root, "SenseMarks", "sensemark", [](const VScriptBlock*, int32_t) {});
    if (count == 0)
        return;
    m_SenseMarks = new SenseMark[size_t(count)];
    m_NumSenseMarks = count;
    ForEachBlock(root, "SenseMarks", "sensemark",
                 [this](const VScriptBlock* b, int32_t i)
                 {
                     // Sense marks use the flag bits of Mark, which lets SaveState write both
                     // kinds with the same code.
                     SenseMark& m = m_SenseMarks[i];
                     m.Id = IdOf(b);
                     bool enabled = true;
                     if (b->GetBool("Enabled", enabled) && !enabled)
                         m.Flags &= ~Mark::FLAG_ENABLED;
                     ReadVector(b, "Position", m.Position);
                     // The file gives the full size of the box and the record keeps half of it, so
                     // the default becomes (1.5, 1, 1.5), the same as the member's initial value.
                     Vector3 size(3.0f, 2.0f, 3.0f);
                     ReadVector(b, "BoxSize", size);
                     m.HalfSize = Vector3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
                     float viewDist = 150.0f;
                     b->GetFloat("ViewDist", viewDist);
                     // The distance is kept squared, so 150 is stored as 22500 and has to be
                     // compared with a squared distance.
                     m.ViewDistSq = viewDist * viewDist;
                     b->GetFloat("Size", m.Size);
                     m.Floors = FloorsOf(b);
                     FlagOf(b, "LinkTask", Mark::FLAG_LINK_TASK, m.Flags);
                     m.PlayerMask = PlayerMaskOf(b);
                     b->GetBufString("Text", m.Text);
                     // A sense mark without text starts disabled even if its "Enabled" key is
                     // true, so this test must come after both keys.
                     if (m.Text.Empty())
                         m.Flags &= ~Mark::FLAG_ENABLED;
                 });
}

void LevelMap::ReadTasks(const VScriptBlock* root)
{
    const int32_t count = ForEachBlock(root, "Tasks", "Task", [](const VScriptBlock*, int32_t) {});
    if (count == 0)
        return;
    m_Tasks = new Task[size_t(count)];
    m_NumTasks = count;
    ForEachBlock(root, "Tasks", "Task",
                 [this](const VScriptBlock* b, int32_t i)
                 {
                     Task& t = m_Tasks[i];
                     t.Id = IdOf(b);
                     b->GetBufString("ShortDesc", t.ShortDesc);
                     b->GetBufString("LongDesc", t.LongDesc);
                     ExpandNewLines(t.ShortDesc);
                     ExpandNewLines(t.LongDesc);
                     if (const VScriptBlock* photo = b->GetChildBlock("Photo"))
                     {
                         // A sprite's texture needs the render server; without one the task has no photo.
                         if (g_pRenderSg != nullptr)
                         {
                             t.Photo = new ui::Sprite();
                             t.Photo->Load(photo);
                         }
                     }
                 });
}

LevelMap::Floor& LevelMap::GetFloor(int32_t i)
{
    // The assertion is the only check on the index. A number that comes from a script or a saved
    // state needs its own range test first, as in SetTarget and LoadState.
    VESK_ASSERT_TEXT(i >= 0 && i < m_NumFloors, "i>=0&&i<m_NumFloors");
    return m_Floors[i];
}

const LevelMap::Floor& LevelMap::GetFloor(int32_t i) const
{
    VESK_ASSERT_TEXT(i >= 0 && i < m_NumFloors, "i>=0&&i<m_NumFloors");
    return m_Floors[i];
}

// A linear search that returns the first match, or null. The pointer stays good as long as the map
// does, because the array is allocated once and never resized.
LevelMap::Mark* LevelMap::FindMark(uint32_t id)
{
    for (int32_t i = 0; i < m_NumMarks; ++i)
        if (m_Marks[i].Id == id)
            return &m_Marks[i];
    return nullptr;
}

LevelMap::SenseMark* LevelMap::FindSenseMark(uint32_t id)
{
    for (int32_t i = 0; i < m_NumSenseMarks; ++i)
        if (m_SenseMarks[i].Id == id)
            return &m_SenseMarks[i];
    return nullptr;
}

LevelMap::Task* LevelMap::FindTask(uint32_t id)
{
    for (int32_t i = 0; i < m_NumTasks; ++i)
        if (m_Tasks[i].Id == id)
            return &m_Tasks[i];
    return nullptr;
}

bool LevelMap::EnableMark(uint32_t id, bool on)
{
    Mark* m = FindMark(id);
    if (m == nullptr)
        return false;
    // The changed bit is set even when the mark already was in the requested state, and it brings
    // the mark into the saved state. Switching off a plain enabled mark turns 0x1 into 0x10000;
    // switching it on again gives 0x10001.
    m->Flags = (on ? m->Flags | Mark::FLAG_ENABLED : m->Flags & ~Mark::FLAG_ENABLED) | Mark::FLAG_CHANGED;
    return true;
}

bool LevelMap::EnableSenseMark(uint32_t id, bool on)
{
    SenseMark* m = FindSenseMark(id);
    if (m == nullptr)
        return false;
    m->Flags = (on ? m->Flags | Mark::FLAG_ENABLED : m->Flags & ~Mark::FLAG_ENABLED) | Mark::FLAG_CHANGED;
    return true;
}

bool LevelMap::SetTarget(const Vector3& position, int32_t floor)
{
    // A script can hand any number: a floor the map does not have is refused, not asserted.
    if (floor < -1 || floor >= m_NumFloors)
    {
        LogWarning("WARNING: The map has no floor %d for the waypoint (floor < m_NumFloors)", floor);
        return false;
    }
    // Only the floor says whether there is a waypoint. Removing it with -1 leaves the old position
    // behind, so m_TargetPos has a meaning only while m_TargetFloor is 0 or more.
    m_TargetFloor = floor;
    if (floor >= 0)
        m_TargetPos = position;
    return true;
}

// Moves a mark to its character, using LinkedObject as a small state: not looked up, not found, or
// an address. The mark's Id doubles as the character's identifier. FLAG_LINK_ACTOR is not tested
// here, so the caller has to pick the marks that follow a character.
void LevelMap::UpdateLinkedMark(int32_t index)
{
    if (index < 0 || index >= m_NumMarks)
        return;
    Mark& m = m_Marks[index];
    if (m.LinkedObject == Mark::kNotFound || m_Level == nullptr)
        return;
    if (m.LinkedObject == Mark::kNotLookedUp)
    {
        BaseActor* actor = m_Level->FindActorById(m.Id);
        if (actor == nullptr)
        {
            // A failed search is final: later calls return at once instead of searching the level
            // again. Only LoadState puts such a mark back to be looked up.
            m.LinkedObject = Mark::kNotFound;
            return;
        }
        // The address is kept as a number and serves only as a key for FindActor below. It must
        // not be dereferenced directly, since the character may be gone by the next call.
        m.LinkedObject = reinterpret_cast<intptr_t>(actor);
    }
    // The cached character is used only while the level still holds it.
    const BaseEntity* actor =
        EntityOfCharacter(m_Level->FindActor(reinterpret_cast<const void*>(m.LinkedObject)));
    if (actor == nullptr || actor->m_Node == nullptr)
    {
        // A character that was found once and then went away, or has no node now, is searched for
        // again on the next call. Until then the mark keeps its last position and floor.
        m.LinkedObject = Mark::kNotLookedUp;
        return;
    }
    m.Position = actor->m_Node->GetWorldMatrix().GetTranslation();
    // Without a world the character counts as being on floor 0. The mark is then shown on that
    // single floor, replacing the mask from the file: floor 2 gives 0x4.
    const int32_t floor =
        m_Level->GetWorld() != nullptr ? m_Level->GetWorld()->GetNodeFloor(actor->m_Node) : 0;
    m.CompassFloor = floor;
    m.Floors = 1u << (uint32_t(floor) & 31u);
}

// Only what differs from the map file counts: a waypoint that is set, or a mark touched by a
// script or an earlier restore. A removed waypoint needs no record, because a fresh map starts
// without one.
bool LevelMap::NeedsSave() const
{
    if (m_TargetFloor >= 0)
        return true;
    for (int32_t i = 0; i < m_NumMarks; ++i)
        if ((m_Marks[i].Flags & Mark::FLAG_CHANGED) != 0)
            return true;
    for (int32_t i = 0; i < m_NumSenseMarks; ++i)
        if ((m_SenseMarks[i].Flags & Mark::FLAG_CHANGED) != 0)
            return true;
    return false;
}

// The order written is version, waypoint floor, three floats only if that floor is 0 or more, then
// the changed marks and the changed sense marks, each list led by its count. LoadState reads
// exactly this sequence, so the two must change together, along with kStateVersion.
void LevelMap::SaveState(ISave* save) const
{
    save->WriteDword(kStateVersion);
    save->WriteInt(m_TargetFloor);
    if (m_TargetFloor >= 0)
    {
        save->WriteFloat(m_TargetPos.x);
        save->WriteFloat(m_TargetPos.y);
        save->WriteFloat(m_TargetPos.z);
    }
    auto writeChanged = [save](const auto* records, int32_t count)
    {
        // The count has to precede the records, so the list is walked twice with the same test. A
        // record is the identifier and the enabled bit, 8 bytes; positions and linked characters
        // are not saved.
        uint32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if ((records[i].Flags & Mark::FLAG_CHANGED) != 0)
                ++n;
        save->WriteDword(n);
        for (int32_t i = 0; i < count; ++i)
        {
            if ((records[i].Flags & Mark::FLAG_CHANGED) == 0)
                continue;
            save->WriteDword(records[i].Id);
            save->WriteDword((records[i].Flags & Mark::FLAG_ENABLED) != 0 ? 1u : 0u);
        }
    };
    writeChanged(m_Marks, m_NumMarks);
    writeChanged(m_SenseMarks, m_NumSenseMarks);
}

// A short or malformed state returns false, but whatever was applied up to that point stays.
// Records are matched by identifier rather than by index, so one whose mark is no longer in the
// map is read and skipped.
bool LevelMap::LoadState(ILoad* load)
{
    uint32_t version = 0;
    if (!load->ReadDword(version) || version != kStateVersion)
        return false;
    int32_t floor = -1;
    Vector3 pos(0.0f, 0.0f, 0.0f);
    if (!load->ReadInt(floor))
        return false;
    // The position is read whenever the saved floor is 0 or more, even if the floor is dropped
    // below; otherwise the counts would be read from the wrong place.
    if (floor >= 0 && (!load->ReadFloat(pos.x) || !load->ReadFloat(pos.y) || !load->ReadFloat(pos.z)))
        return false;
    // A waypoint on a floor this map no longer has is dropped.
    m_TargetFloor = floor >= 0 && floor < m_NumFloors ? floor : -1;
    if (m_TargetFloor >= 0)
        m_TargetPos = pos;
    uint32_t counts[2] = {0, 0};
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        // The count comes from the saved data, so it is held against the chunk's size before the
        // loop trusts it. The product is taken in 64 bits because in 32 bits a count of 0x20000000
        // times 8 would wrap to 0 and pass.
        uint32_t& n = counts[pass];
        if (!load->ReadDword(n))
            return false;
        // Each record is 8 bytes: a count beyond the chunk is a broken record.
        if (uint64_t(n) * 8 > load->GetChunkSize())
            return false;
        for (uint32_t i = 0; i < n; ++i)
        {
            uint32_t id = 0, enabled = 0;
            if (!load->ReadDword(id) || !load->ReadDword(enabled))
                return false;
            // The first pass restores the marks and the second the sense marks, in the order
            // SaveState wrote them.
            if (pass == 0)
            {
                if (Mark* m = FindMark(id))
                {
                    // The changed bit is set again, so a restored mark also goes into the next
                    // save; without it the script's change would be lost after one load and save.
                    m->Flags =
                        (enabled != 0 ? m->Flags | Mark::FLAG_ENABLED : m->Flags & ~Mark::FLAG_ENABLED) |
                        Mark::FLAG_CHANGED;
                    // An address or a failed search from before the restore no longer counts, so
                    // the character is looked up afresh.
                    m->LinkedObject = Mark::kNotLookedUp;
                }
            }
            else if (SenseMark* m = FindSenseMark(id))
                m->Flags = (enabled != 0 ? m->Flags | Mark::FLAG_ENABLED : m->Flags & ~Mark::FLAG_ENABLED) |
                           Mark::FLAG_CHANGED;
        }
    }
    LogPrintf("Level map: state restored (waypoint on floor %d, %u mark(s), %u sense mark(s))", m_TargetFloor,
              counts[0], counts[1]);
    return true;
}

int32_t LevelMap::GetMissionTaskNumber(const Level* level, int32_t taskIndex)
{
    // With the tasks completed, open, open, the third one (index 2) gets number 2, since the
    // completed one is not counted. The numbers therefore move down as earlier tasks are
    // completed. A null level gives 1.
    int32_t number = 1;
    for (int32_t i = 0; level != nullptr && i < taskIndex && i < level->m_NumMissionTasks; ++i)
        if ((level->m_MissionTasks[i].flags & Level::MissionTask::FLAG_COMPLETED) == 0)
            ++number;
    return number;
}

// ---- the level's map ----

void Level::LoadLevelMap(const char* name)
{
    // The old map goes first, so after a failed load the level has no map rather than the previous
    // level's.
    ReleaseLevelMap();
    auto* map = new LevelMap(this);
    if (!map->Load(LevelFilePath(name, "map.veskvs").c_str()))
    {
        map->Release();
        return;
    }
    // The map is stored only once it has loaded, so the rest of the level sees either null or a
    // filled map.
    m_Map = map;
    int32_t shapes = 0;
    for (int32_t i = 0; i < map->m_NumFloors; ++i)
        shapes += map->m_Floors[i].VectorMap.GetNumObjects();
    LogPrintf("Level map: \"%s\", %d floor(s) of %d shape(s), %d mark(s), %d sense mark(s), %d task(s), %d "
              "jump zone(s)",
              map->m_MissionName.Get(), map->m_NumFloors, shapes, map->m_NumMarks, map->m_NumSenseMarks,
              map->m_NumTasks, map->m_JumpZones.Size());
}

void Level::ReleaseLevelMap()
{
    if (m_Map == nullptr)
        return;
    m_Map->Release();
    // Clearing the pointer makes a second call do nothing, which LoadLevelMap relies on when there
    // was no map yet.
    m_Map = nullptr;
}

const char* Level::MapTitle() const
{
    // The text belongs to the map, so the pointer must not be kept past ReleaseLevelMap. Callers
    // get null, never an empty string, when there is no title.
    return m_Map != nullptr && !m_Map->m_MissionName.Empty() ? m_Map->m_MissionName.Get() : nullptr;
}

} // namespace Vesk::kavrel
