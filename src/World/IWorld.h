// The world interface: the one object that owns everything placed in a level (scene nodes,
// lights, projectors, effects, decals, flares, area triggers, rooms and portals, world objects)
// and that the game, the AI and the physics reach through one interface. It keeps the queue of
// nodes waiting for a transform update, three pointers into the running level's data and the
// frame counter. Slots without a role keep their places and answer their defaults.
//
// Rooms, portals, lights and flares are opaque 32-bit handles (0 and VESK_INVALID are invalid);
// a world object's identifier is its node.
#pragma once

#include <cstdint>

#include "Core/ListClass.h"
#include "Core/Types.h"
#include "Math/Vector4.h"
#include "World/Area.h"

namespace Vesk
{

class INode;
class INodeController;
class ICustomLoad;
class Camera;
class ISave;
class ILoad;
class IEffect;
class VmfModelContext;
struct QTreeData;

// Parameter records of the light, projector, decal, trigger, query and portal slots: the
// terrain world defines them.
struct WorldLightParams;
struct WorldLightInfo;
struct WorldProjectorParams;
struct WorldDecalParams;
struct WorldPortalInfo;
class IPhysicsManager;
class IMessageListener;
class IAreaTrigger;
class ITraceCollision;

// The extra parameters of the 'GLAS' effect: the model that breaks (null: the node's), its mesh,
// how many times each triangle is split (below 8) and the pieces' colour (RGB; the alpha is the
// mesh material's).
struct WorldGlassParams
{
    VmfModelContext* Model = nullptr;
    int32_t Mesh = 0;
    int32_t Levels = 0;
    uint32_t Colour = 0xFFFFFFu;
};

// Rooms (areas), portals, lights and flares.
using WorldHandle = AreaHandle;
// A world object: its node, or VESK_INVALID_PTR.
using WorldObject = uintptr_t;

// The values of the 'EXCL' event the world sends its listener (as the sender): a breakable world
// object and the scene node of a moving object that struck it.
struct WorldStrike
{
    WorldObject Object = 0;
    INode* Node = nullptr;
};

class IWorld
{
public:
    IWorld() = default;
    IWorld(const IWorld&) = delete;
    IWorld& operator=(const IWorld&) = delete;

    // Life cycle and files.
    virtual bool Initialize() { return false; }
    virtual void Shutdown() = 0;
    // The world file, and the level's reader of the chunks the world does not know (or null).
    virtual bool Load(const char* fileName, ICustomLoad* listener)
    {
        (void)fileName;
        (void)listener;
        return false;
    }
    virtual void Render(float time, float frameTime, Camera* camera, uint32_t reserved) = 0;
    // Flag 1 hands the frame to the physics, flag 2 runs the node update queue, flag 4 advances
    // the objects' gust timers.
    virtual void Update(float time, float frameTime, uint32_t flags) = 0;
    virtual bool SaveState(ISave* save)
    {
        (void)save;
        return true;
    }
    virtual bool LoadState(ILoad* load)
    {
        (void)load;
        return true;
    }
    virtual void RestoreSkinnedDecals() {}
    virtual void RefreshRenderData() {}
    virtual void RebaseDecalTimes(float time) { (void)time; }
    virtual void KeepStatics();
    virtual void DropStatics();
    virtual void Unused0(uint32_t a, uint32_t b) = 0;
    virtual void Unused1(uint32_t a) = 0;
    virtual void Unused2() = 0;

    // Rendering options.
    virtual void SetCullOption(int32_t which, int32_t value) = 0;
    virtual int32_t GetCullOption(int32_t which) = 0;
    virtual int32_t Unsupported0(uint32_t a, uint32_t b) = 0;
    virtual void Unused3(uint32_t a) = 0;

    // Lights and projectors.
    virtual void UpdateLight(WorldHandle light, const WorldLightParams* params) = 0;
    virtual void GetLightInfo(WorldHandle light, WorldLightInfo* out) = 0;
    virtual WorldHandle FindLight(uint32_t id)
    {
        (void)id;
        return 0;
    }
    virtual WorldLightInfo* FindLightByKey(uint32_t key)
    {
        (void)key;
        return nullptr;
    }
    virtual void EnableLight(WorldHandle light, bool on) = 0;
    virtual float GetLightingAt(const Vector3& point, uint32_t flags) = 0;
    virtual WorldHandle CreateProjector(const char* name) = 0;
    virtual WorldHandle FindProjector(const char* name) = 0;
    virtual void DeleteProjector(WorldHandle projector) = 0;
    virtual void SetProjectorParams(WorldHandle projector, const WorldProjectorParams* params) = 0;
    virtual void GetProjectorParams(WorldHandle projector, WorldProjectorParams* params) = 0;

    // Effects and triggers.
    virtual void AddEffect(IEffect* effect, uint32_t flags)
    {
        (void)effect;
        (void)flags;
    }
    virtual void RemoveEffect(IEffect* effect) { (void)effect; }
    // params: the kind's extra parameters ('GLAS': a WorldGlassParams), or null.
    virtual IEffect* CreateEffect(const char* name, const Matrix4* transform, INode* node, uint32_t flags,
                                  const void* params)
    {
        (void)name;
        (void)transform;
        (void)node;
        (void)flags;
        (void)params;
        return nullptr;
    }
    virtual IEffect* FindEffect(uint32_t code)
    {
        (void)code;
        return nullptr;
    }
    virtual bool RegisterAreaTrigger(IAreaTrigger* trigger)
    {
        (void)trigger;
        return false;
    }
    virtual void RemoveAreaTrigger(IAreaTrigger* trigger) { (void)trigger; }
    virtual int32_t AddBoxArea(int32_t kind, const Box3& box)
    {
        (void)kind;
        (void)box;
        return -1;
    }
    virtual void Unsupported1(uint32_t a) { (void)a; }

    // Decals and flares.
    virtual int32_t CreateDecal(const WorldDecalParams* params, INode* target)
    {
        (void)params;
        (void)target;
        return -1;
    }
    virtual void Unused4(uint32_t a) { (void)a; }
    // A flare of the texture at the point: colour 0xAARRGGBB, half-width, flags, a user value.
    virtual WorldHandle CreateFlare(const char* texture, const Vector3& position, uint32_t color, float size,
                                    uint32_t flags, uint32_t userValue)
    {
        (void)texture;
        (void)position;
        (void)color;
        (void)size;
        (void)flags;
        (void)userValue;
        return VESK_INVALID;
    }
    virtual void DeleteFlare(WorldHandle flare) { (void)flare; }
    virtual void GetFlarePosition(WorldHandle flare, Vector3& out)
    {
        (void)flare;
        (void)out;
    }
    virtual void SetFlarePosition(WorldHandle flare, const Vector3& position)
    {
        (void)flare;
        (void)position;
    }
    virtual void EnableFlare(WorldHandle flare, bool on)
    {
        (void)flare;
        (void)on;
    }

    // Parameters.
    virtual void SetParam(int32_t number, float value)
    {
        (void)number;
        (void)value;
    }
    virtual void GetParam(int32_t number, float* out)
    {
        (void)number;
        (void)out;
    }
    // The parameters held behind a pointer: four floats (16 the tint colour), or a texture (4);
    // false for a number that is not of that form.
    virtual bool SetParamPointer(int32_t number, const void* value)
    {
        (void)number;
        (void)value;
        return false;
    }

    // Scene nodes.
    virtual void PlaceQNode(QTreeData* item, uint32_t flags)
    {
        (void)item;
        (void)flags;
    }
    virtual void RemoveQNode(QTreeData* item) { (void)item; }
    virtual void AddNode(INode* node, uint32_t flags)
    {
        (void)node;
        (void)flags;
    }
    virtual void RemoveNode(INode* node) { (void)node; }
    // Kind 1: the type mask changed; 2: update the node now; 256: its shadow switch changed.
    virtual void NodeChanged(INode* node, uint32_t kind)
    {
        (void)node;
        (void)kind;
    }

    // Rooms (areas) and portals.
    virtual WorldHandle GetNodeArea(INode* node)
    {
        (void)node;
        return VESK_INVALID;
    }
    // The storey the node stands on, as the level map numbers its floors; a world without
    // storeys has everything on floor 0.
    virtual int32_t GetNodeFloor(INode* node)
    {
        (void)node;
        return 0;
    }
    virtual bool AreAreasConnected(WorldHandle a, WorldHandle b)
    {
        (void)a;
        (void)b;
        return false;
    }
    virtual void GetAreaBox(WorldHandle area, Box3& out)
    {
        (void)area;
        (void)out;
    }
    virtual uint8_t GetAreaWordA(WorldHandle area)
    {
        (void)area;
        return 0;
    }
    virtual uint32_t GetNodeMapZone(INode* node)
    {
        (void)node;
        return 0;
    }
    virtual uint32_t GetAreaWordB(WorldHandle area)
    {
        (void)area;
        return 0;
    }
    virtual bool IsPointInArea(WorldHandle area, const Vector3& point) = 0;
    virtual WorldHandle GetPointArea(const Vector3& point)
    {
        (void)point;
        return VESK_INVALID;
    }
    virtual int32_t GetAreaAmbient(WorldHandle area)
    {
        (void)area;
        return -1;
    }
    virtual WorldHandle FindAreaByCode(uint32_t code)
    {
        (void)code;
        return VESK_INVALID;
    }
    virtual int32_t GetAreaIndex(WorldHandle area)
    {
        (void)area;
        return -1;
    }
    virtual int32_t GetAreaID(WorldHandle area)
    {
        (void)area;
        return -1;
    }
    virtual uint32_t GetAreaParam(WorldHandle area)
    {
        (void)area;
        return 0;
    }
    virtual WorldHandle FindAreaByID(int32_t id)
    {
        (void)id;
        return VESK_INVALID;
    }
    virtual bool IsAreaOpen(WorldHandle area)
    {
        (void)area;
        return true;
    }
    virtual const char* FindAreaLinkName(WorldHandle area, uint32_t key)
    {
        (void)area;
        (void)key;
        return "";
    }
    virtual bool GetRoomProperty(WorldHandle area, int32_t property, void* out)
    {
        (void)area;
        (void)property;
        (void)out;
        return false;
    }

    // Physics of objects.
    virtual void ApplyExplosion(const Vector3& position, float strength, float value)
    {
        (void)position;
        (void)strength;
        (void)value;
    }
    virtual int32_t AdvanceObjectTimer(WorldObject object, float time, const Vector3* point)
    {
        (void)object;
        (void)time;
        (void)point;
        return 0;
    }
    virtual void ApplyImpulse(WorldObject object, const Vector3& point, const Vector3& direction, float strength)
    {
        (void)object;
        (void)point;
        (void)direction;
        (void)strength;
    }
    virtual bool GetObjectStateBit(WorldObject object)
    {
        (void)object;
        return false;
    }
    // The open water's wave at the point's x and z at the time: out = (the surface's height
    // above the water's rest level, the waves' amplitude, the vertical speed). False, out
    // untouched, from a world without open water.
    virtual bool GetWaterWave(const Vector3& point, float time, Vector3* out)
    {
        (void)point;
        (void)time;
        (void)out;
        return false;
    }
    virtual void QueryBox(const Box3& box, uint32_t a, uint32_t b)
    {
        (void)box;
        (void)a;
        (void)b;
    }
    virtual void SetSurfaceTable(const void* table, uint32_t count)
    {
        (void)table;
        (void)count;
    }
    // The trace queries of a thread slot (0 the main thread, 1 the cull thread, 2 and 3 the AI's).
    virtual ITraceCollision* GetTraceContext(uint32_t threadSlot) = 0;
    // The process-wide physics manager (null in a world without physics).
    virtual IPhysicsManager* GetPhysicsManager() = 0;
    virtual void Unused5(uint32_t a) { (void)a; }

    // World objects.
    virtual WorldObject FindObjectByID(uint32_t id)
    {
        (void)id;
        return 0;
    }
    virtual void SetObjectOwner(WorldObject object, uintptr_t value)
    {
        (void)object;
        (void)value;
    }
    virtual uint32_t GetObjectID(WorldObject object)
    {
        (void)object;
        return 0;
    }
    virtual uint32_t GetObjectTag(WorldObject object)
    {
        (void)object;
        return 0;
    }
    virtual void SetObjectTag(WorldObject object, uint32_t value)
    {
        (void)object;
        (void)value;
    }
    virtual const char* GetObjectModelName(WorldObject object)
    {
        (void)object;
        return "";
    }
    virtual int32_t GetSaveID(WorldObject object)
    {
        (void)object;
        return -1;
    }
    virtual WorldObject FindBySaveID(int32_t id)
    {
        (void)id;
        return 0;
    }
    virtual INode* ObjectToNode(WorldObject object)
    {
        (void)object;
        return nullptr;
    }
    virtual WorldObject NodeToObject(INode* node)
    {
        (void)node;
        return VESK_INVALID_PTR;
    }
    virtual void TraceObject(WorldObject object, const Vector3& from, const Vector3& to, void* out)
    {
        (void)object;
        (void)from;
        (void)to;
        (void)out;
    }
    virtual void GetObjectMatrix(WorldObject object, Matrix4& out)
    {
        (void)object;
        (void)out;
    }
    virtual void GetObjectPlacement(WorldObject object, Vector3* position, Vector3* scale, Quaternion* rotation)
    {
        (void)object;
        (void)position;
        (void)scale;
        (void)rotation;
    }
    virtual void SetObjectMatrix(WorldObject object, const Matrix4& matrix)
    {
        (void)object;
        (void)matrix;
    }
    virtual void SetObjectPlacement(WorldObject object, const Vector3* position, const Vector3* scale,
                                    const Quaternion* rotation)
    {
        (void)object;
        (void)position;
        (void)scale;
        (void)rotation;
    }
    virtual void GetObjectVelocity(WorldObject object, Vector3* vel);
    virtual void SetObjectVelocity(WorldObject object, const Vector3& v)
    {
        (void)object;
        (void)v;
    }
    virtual void GetObjectExtraVelocity(WorldObject object, Vector3* vel);
    virtual void SetObjectExtraVelocity(WorldObject object, const Vector3& v)
    {
        (void)object;
        (void)v;
    }
    virtual void SetObjectMark(WorldObject object, uint8_t mark)
    {
        (void)object;
        (void)mark;
    }
    virtual bool GetObjectMark(WorldObject object)
    {
        (void)object;
        return false;
    }
    virtual void SetObjectOption(WorldObject object, int32_t option, int32_t value)
    {
        (void)object;
        (void)option;
        (void)value;
    }
    virtual bool QueryObjectState(WorldObject object, int32_t kind, uint32_t* out)
    {
        (void)object;
        (void)kind;
        (void)out;
        return false;
    }
    virtual void SetObjectPhysicsEnabled(WorldObject object, bool on)
    {
        (void)object;
        (void)on;
    }
    virtual void SetObjectPhysicsTemplate(WorldObject object, const char* name)
    {
        (void)object;
        (void)name;
    }
    virtual void GetObjectBodyVelocity(WorldObject object, Vector3& out)
    {
        (void)object;
        (void)out;
    }
    virtual void SetObjectBodyVelocity(WorldObject object, const Vector3& v)
    {
        (void)object;
        (void)v;
    }
    virtual void GetObjectController(WorldObject object, INodeController** ctrl);
    virtual void SetLevelData(void* pointer) { (void)pointer; }
    virtual void GetObjectBox(WorldObject object, Box3& out, uint32_t flags)
    {
        (void)object;
        (void)out;
        (void)flags;
    }
    virtual bool MoveObject(WorldObject object, int32_t mode, const Box3& box, float value)
    {
        (void)object;
        (void)mode;
        (void)box;
        (void)value;
        return false;
    }
    virtual void UpdateObjectModel(WorldObject object, uint32_t value)
    {
        (void)object;
        (void)value;
    }
    virtual void IgnoredObjectValue(WorldObject object, uint32_t value)
    {
        (void)object;
        (void)value;
    }
    virtual void SetObjectLightColor(WorldObject object, uint32_t colour)
    {
        (void)object;
        (void)colour;
    }
    virtual uint32_t GetObjectLightColor(WorldObject object)
    {
        (void)object;
        return 0;
    }
    virtual uint32_t GetObjectDrawFrame(WorldObject object)
    {
        (void)object;
        return VESK_INVALID;
    }
    virtual bool SetObjectExtra(WorldObject object, const float values[8])
    {
        (void)object;
        (void)values;
        return false;
    }
    virtual bool HasWorldAnimation(WorldObject object)
    {
        (void)object;
        return false;
    }
    virtual VmfModelContext* GetObjectModel(WorldObject object)
    {
        (void)object;
        return nullptr;
    }
    // Poses the object's model at the time. keyHints (optional): the key positions of the model's
    // tracks, used and written back; boxKeys (optional): the two cached key positions of the
    // model's animated box (0xFFFF for none), used and written back, and the object then takes
    // that box.
    virtual void SetObjectAnimFrame(WorldObject object, float time, uint16_t* keyHints, uint16_t* boxKeys)
    {
        (void)object;
        (void)time;
        (void)keyHints;
        (void)boxKeys;
    }
    virtual float GetObjectAnimationTime(WorldObject object)
    {
        (void)object;
        return 0.0f;
    }

    // Portals.
    virtual WorldHandle FindPortalByID(uint32_t id)
    {
        (void)id;
        return 0;
    }
    virtual void SetPortalOpen(WorldHandle portal, bool open)
    {
        (void)portal;
        (void)open;
    }
    virtual bool IsPortalOpen(WorldHandle portal) = 0;
    virtual int32_t GetAreaPortals(WorldHandle area, WorldHandle* out, int32_t max) = 0;
    virtual bool GetPortalInfo(WorldHandle portal, WorldPortalInfo* out) = 0;
    virtual void SetDefaultMask(uint32_t mask) { (void)mask; }
    // The room's contents of a mode, at most `capacity`: mode 0 its portals to other rooms, mode 1
    // its portals to the outdoors; bit 0 of the flags keeps only the open ones. Another mode
    // stores nothing.
    virtual int32_t GetAreaObjects(WorldHandle area, WorldHandle* out, int32_t capacity, int32_t mode, uint32_t flags)
    {
        (void)area;
        (void)out;
        (void)capacity;
        (void)mode;
        (void)flags;
        return 0;
    }

    // Threads.
    virtual void SuspendThreads(uint32_t flags) { (void)flags; }
    virtual void ResumeThreads(uint32_t value) { (void)value; }
    virtual ~IWorld();
    // Kind 0: a physics controller, kind 1: an animation controller.
    virtual void AddPhysicsNode(int32_t kind, INode* node, INodeController* controller)
    {
        (void)kind;
        (void)node;
        (void)controller;
    }
    virtual void ResetFrameCounter() { m_FrameCounter = 1; }

    // The update queue: marks the node (and the ancestors up to a queued one or a root) and
    // links the topmost node marked.
    void QueueNodeUpdate(INode* node, uint32_t moved);
    // Takes a queued node off the list and clears its mark.
    void CancelNodeUpdate(INode* node);
    void AdvanceFrame();
    void SetLevelDataB(void* pointer) { m_LevelData[1] = pointer; }
    // The level's listener of the world's messages ('LHSW', 'WOAS'), the second level field;
    // null without one.
    void SetMessageListener(IMessageListener* listener) { m_LevelData[1] = listener; }
    IMessageListener* GetMessageListener() const { return static_cast<IMessageListener*>(m_LevelData[1]); }
    // The mask word of an area: its 32-bit property (0 for AREA_NONE and AREA_OUTSIDE).
    uint32_t GetAreaMask(AreaHandle area)
    {
        return area == AREA_NONE || area == AREA_OUTSIDE ? 0 : GetAreaWordB(area);
    }

    const ListClassContainer& GetUpdateList() const { return m_UpdateList; }
    uint32_t GetFrameCounter() const { return m_FrameCounter; }
    void SetFrameCounter(uint32_t value) { m_FrameCounter = value; }

    ListClassContainer m_UpdateList;
    void* m_LevelData[3] = {nullptr, nullptr, nullptr};
    uint32_t m_FrameCounter = 0;
};

// The factory of worlds. The application asks it once for the render globals every world shares
// (InitWorldGlobals at start-up, ReleaseWorldGlobals at exit) and each level for a new world.
class WorldCreator
{
public:
    // A new world, not yet initialised; null when none can be made.
    virtual IWorld* Create() = 0;
    virtual const char* GetName() const { return "World"; }
    virtual void ResetRenderSettings() {}
    virtual bool InitWorldGlobals() { return true; }
    virtual void ReleaseWorldGlobals() {}
    // Render switches 0, 1 and 2, the video settings' rendering options of the worlds it creates
    // (0 motion blur, 1 one more shadow-map cascade, 2 a third option); other kinds are ignored.
    virtual void SetRenderSwitch(int32_t kind, int32_t flag)
    {
        (void)kind;
        (void)flag;
    }
    virtual bool GetRenderSwitch(int32_t kind) const
    {
        (void)kind;
        return false;
    }
    virtual ~WorldCreator() = default;
    // The world settings a new level starts from; a creator without them keeps nothing.
    virtual void InitWorldSettings() {}
};

extern WorldCreator* g_DefaultWorldCreator;
WorldCreator* GetDefaultWorldCreator();
// A new world from the default creator; null (reported) without one.
IWorld* CreateWorld();

} // namespace Vesk
