// The cloths' collision: the world triangles around a cloth (the faces of the landscape cells,
// collidable plants, model nodes and world models of the last collection that overlap the
// cloth's box), and the preparation of every cloth for the coming pass (wind, visibility,
// triangles, the shapes it collides with and the bodies it pushes).
#include <algorithm>
#include <cmath>

#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "MeshSystem/VmfModelRef.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INodePhysicsController.h"

namespace Vesk
{

// Finds the world geometry a cloth can touch in the coming pass and hands it over before the cloth
// is simulated. PrepareClothCollision walks the cloths, sets wind and visibility flags, and calls
// CollectClothSurroundings for those that do not skip collision. That step runs
// CollectForController first, because the triangle gathering and the shape and push loops then
// read its candidates from m_CollisionBuffers. Triangles go into the shared pool m_ClothTriangles,
// where m_NumClothTriangles marks the first free slot; they are gathered in world space and moved
// into the cloth's frame afterwards.
int32_t TerrainWorld::GatherMeshTriangles(const Box3& box, ClothTriangle* triangles, int32_t max,
                                          const CollisionGeomMesh* mesh, const Matrix4* transform, uint32_t* faceBuffer)
{
    TWORLD_REPORT_UNLESS(mesh != nullptr, "o != NULL");
    if (mesh == nullptr || triangles == nullptr || faceBuffer == nullptr || max <= 0)
        return 0;
    TWORLD_REPORT_UNLESS(mesh->ClassID == COLOBJ_CLASSID_MESH, "o->ClassID == COLOBJ_CLASSID_MESH");
    if (mesh->ClassID != COLOBJ_CLASSID_MESH || mesh->Faces == nullptr || mesh->Verts == nullptr)
        return 0;
    // The faces under the world box, the box taken into the mesh's frame by the collider through
    // the transform's full inverse (scaled plants and models have no rigid one).
    const float bounds[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    // A matrix without an inverse gives 0 here, and the box could not be taken into such a mesh's
    // frame. Without a transform the mesh counts as lying in world space already and the inverse
    // stays unused.
    Matrix4 inverse;
    if (transform != nullptr && transform->GetInverse(inverse) == 0.0f)
        return 0; // flattened: no volume to meet
    const CollisionObject object{const_cast<CollisionGeomMesh*>(mesh),
                                 transform != nullptr ? transform : &Matrix4::IDENTITY,
                                 transform != nullptr ? &inverse : nullptr, nullptr};
    // faceBuffer receives the indices of the faces found, so it needs room for the smaller of max
    // and MAX_CLOTH_FACEID entries. The same bound keeps the loop below inside the triangles
    // array.
    const int32_t n = CollideAABBMesh(bounds, &object, faceBuffer, std::min(max, MAX_CLOTH_FACEID));
    TWORLD_REPORT_UNLESS(n <= MAX_CLOTH_FACEID, "ns <= MAX_CLOTH_FACEID");
    for (int32_t i = 0; i < n; ++i)
    {
        // Faces holds three vertex indices per face: face 10 uses entries 30, 31 and 32.
        const uint16_t* f = mesh->Faces + 3 * faceBuffer[i];
        for (int32_t k = 0; k < 3; ++k)
        {
            const Vector3& v = mesh->Verts[f[k]];
            triangles[i].Vertices[k] = transform != nullptr ? transform->TransformPoint(v) : v;
        }
    }
    return n;
}

namespace
{

// The shapes of a model's first collision set that its context has enabled, each with its mesh's
// world matrix.
int32_t GatherModelShapes(VmfNode& node, const Box3& box, ClothTriangle* out, int32_t room, uint32_t* faces)
{
    const VmfModelRef* model = node.GetModel().GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return 0;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    int32_t n = 0;
    for (int32_t k = 0; k < set.m_NumMeshes && n < room; ++k)
    {
        // Without an index table, the shapes of the set share the enabled bit and the matrix of
        // mesh 0.
        const int32_t mesh = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
        // The enabled mask has one bit per mesh. The range tests must come before the shift, since
        // shifting a 32-bit value by 32 or more, or by a negative count, is undefined.
        if (mesh < 0 || mesh >= model->GetNumMeshes() || mesh >= 32 || !(node.GetModel().GetEnabledMask() & (1u << mesh)))
            continue;
        n += TerrainWorld::GatherMeshTriangles(box, out + n, room - n, &set.m_Meshes[k],
                                               &node.GetModel().GetWorldMatrix(mesh), faces);
    }
    return n;
}

} // namespace

int32_t TerrainWorld::GatherClothTriangles(const Box3& box, ClothTriangle* triangles, int32_t max,
                                           const PhysicsTemplateParams& clothTemplate)
{
    // One scratch buffer serves the calls below in turn: GatherMeshTriangles has turned the face
    // indices into triangles by the time it returns.
    uint32_t faces[MAX_CLOTH_FACEID];
    const TWorldCollisionBuffers& b = m_CollisionBuffers;
    int32_t n = 0;
    // Landscape vertices are taken as world positions, hence the null transform. The loops of this
    // method share one rule: n counts the triangles written, and a source is offered only the
    // slots left. With max 100 and 90 found, the next mesh can add at most 10.
    if (m_Terrain != nullptr)
        for (int32_t i = 0; i < b.NumLandscape && n < max; ++i)
            n += GatherMeshTriangles(box, triangles + n, max - n, b.Landscape[i], nullptr, faces);
    // The collidable plants: their meshes through the instances' matrices.
    for (int32_t i = 0; i < b.NumVegetation && n < max; ++i)
    {
        const VegetationCollisionInstance* v = b.Vegetation[i];
        TWORLD_REPORT_UNLESS(v != nullptr && v->ColliderShape != nullptr, "obj.ColliderShape");
        if (v == nullptr || v->ColliderShape == nullptr || v->Matrix == nullptr)
            continue;
        n += GatherMeshTriangles(box, triangles + n, max - n,
                                 static_cast<const CollisionGeomMesh*>(v->ColliderShape->Geom), v->Matrix,
                                 faces);
    }
    for (int32_t i = 0; i < b.NumCandidates && n < max; ++i)
    {
        QTreeData* item = b.Candidates[i];
        if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
        {
            auto* m = static_cast<TWorldModel*>(item->m_Owner);
            // A model without the physics flag is gathered whatever the template's masks say; the
            // masks apply to models with a physics block.
            if (m->m_TMFlags & TMF_PHYSICS)
            {
                const uint32_t id = GetModelTemplateID(m);
                if ((id & clothTemplate.BlockMask) == 0)
                    continue;
                // A simulated model gives triangles only when MeshCollideMask names it too.
                // Otherwise the cloth meets it just through its controller's shapes, which
                // CollectClothSurroundings adds.
                if (IsSimulatedController(m->m_PhysicsCtrl) && (id & clothTemplate.MeshCollideMask) == 0)
                    continue;
            }
            if (m->m_NumCollisionMeshes > 0)
                n += GatherModelShapes(*m, box, triangles + n, max - n, faces);
        }
        else
        {
            auto* node = static_cast<INode*>(item->m_Owner);
            const uint32_t id = GetNodeTemplateID(node);
            if ((id & clothTemplate.BlockMask) == 0 || !node->IsClassID(NODE_CLASSID_VMF))
                continue;
            auto* vmf = static_cast<VmfNode*>(node);
            // Either the node's own flag or the template's mask is enough for its meshes to count.
            // A simulated node that the mask leaves out can still be met through its controller's
            // shapes.
            if ((vmf->GetVmfFlags() & VmfNode::VMFNODE_MODEL_COLLISION) || (id & clothTemplate.MeshCollideMask))
                n += GatherModelShapes(*vmf, box, triangles + n, max - n, faces);
        }
    }
    TWORLD_REPORT_UNLESS(n <= max, "numTriangles <= MaxTriangles");
    return n;
}

namespace
{

constexpr int32_t kMaxClothShapes = 8;

// A candidate of the last collection as the cloths see it: a world model with a physics block or
// a scene node, with its template and its simulated controller (null for anything else).
struct ClothCandidate
{
    bool IsModel = false;
    uint32_t ID = 0;
    TWorldSimController* Sim = nullptr;

    static ClothCandidate Of(QTreeData* item)
    {
        ClothCandidate o;
        INode* node = nullptr;
        if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
        {
            auto* m = static_cast<TWorldModel*>(item->m_Owner);
            // The empty result has ID 0, which matches no mask, and a null Sim, so both loops in
            // CollectClothSurroundings pass over it.
            if ((m->m_TMFlags & TMF_PHYSICS) == 0)
                return o;
            o.IsModel = true;
            o.ID = TerrainWorld::GetModelTemplateID(m);
            node = m;
        }
        else if (item->m_VisChannel == COLLECT_KIND_SCENE_NODE)
        {
            node = static_cast<INode*>(item->m_Owner);
            o.ID = TerrainWorld::GetNodeTemplateID(node);
        }
        else
            return o;
        INodeController* pc = TerrainWorld::GetNodePhysicsController(node);
        if (TerrainWorld::IsSimulatedController(pc))
            o.Sim = TWorldSimController::From(pc);
        return o;
    }
};

// The wind strength factor of a cloth: 0 for a world model bound to its room while the camera
// is in another, fading to 0 at the wind radius around the camera.
float WindFactor(TerrainWorld& world, TWorldClothController& c, INode* node, const Vector3& camera)
{
    float f = 1.0f;
    if (node->IsClassID(NODE_CLASSID_WORLD))
    {
        auto* m = static_cast<TWorldModel*>(node);
        if ((m->m_PhysicsFlags & 0x2) != 0 && world.FindAreaOfPoint(camera) != m->m_VisArea)
            f = 0.0f;
    }
    const float r = c.GetWindRadius();
    if (r > 0.0f)
    {
        const Vector3 p = node->GetWorldPosition();
        // Only the horizontal distance counts: a camera high above the cloth gets the same factor
        // as one level with it.
        const float dx = p.x - camera.x, dz = p.z - camera.z;
        const float d2 = dx * dx + dz * dz, r2 = r * r;
        if (d2 > r2)
            f = 0.0f;
        else
        {
            // q is the squared distance ratio, so the fade is 1 - (d / r)^8, found without a
            // square root: almost flat near the camera, steep at the edge. With r = 20, d = 10
            // gives q = 0.25 and about 0.996; d = 18 gives q = 0.81 and about 0.57.
            const float q = d2 / r2;
            f *= 1.0f - q * q * q * q;
        }
    }
    return f;
}

} // namespace

void TerrainWorld::PrepareClothCollision(float h)
{
    // The pool is refilled from its start, so triangle slices handed out in the previous pass are
    // overwritten from here on.
    m_NumPreparedCloths = 0;
    m_NumClothTriangles = 0;
    const Vector3 camera = GetPhysicsCameraPosition();
    // A return inside the lambda ends only this cloth's turn; the walk goes on with the next one.
    ForEachSimController<TWorldClothController>(m_ControllerLists.Get(TWCL_CLOTH), [&](TWorldClothController& c) {
        INode* node = c.GetNode();
        VESK_ASSERT_TEXT(node != nullptr, "node != NULL");
        if (node == nullptr)
            return;
        TWorldModel* model = node->IsClassID(NODE_CLASSID_WORLD) ? static_cast<TWorldModel*>(node) : nullptr;
        // A cloth that sits out gets no wind, no collection and no PreparePass, and is not counted
        // as prepared.
        if (c.SkipStep(h))
        {
            if (model != nullptr)
                MarkNodeFramePhysics(node, INode::FRAME_PHYSICS_DEACTIVATE, 0xFFFF);
            return;
        }

        if ((c.GetClothFlags() & TWorldClothController::CLOTH_WIND) != 0)
        {
            const float f = WindFactor(*this, c, node, camera);
            Vector3 w(0.0f, 0.0f, 0.0f);
            if (TPhysicsManager* manager = TPhysicsManager::m_Sg)
                manager->GetWindPreset(c.GetWindMode(), WindPresetParams{c.GetWindWave(), nullptr, c.GetWindDirection()}, w);
            const float w2 = w.GetSquaredLength();
            // A wind weaker than about 0.32 (the root of 0.1) counts as calm, as does a missing
            // manager, which leaves w at zero. The cloth still gets a unit direction, and the
            // division by a tiny length is avoided.
            if (w2 <= 0.1f)
                c.SetWind(Vector3(1.0f, 0.0f, 0.0f), 0.0f);
            else
            {
                // Direction and strength are passed apart, and only the strength fades. For w =
                // (3, 0, 4) and f = 0.5 the direction is (0.6, 0, 0.8) and the strength 5 * 0.5 =
                // 2.5.
                const float len = std::sqrt(w2);
                c.SetWind(w * (1.0f / len), len * f);
            }
        }

        // Cloths of models whose physics runs only while they are drawn.
        const bool drawnOnly = model != nullptr && (model->m_TMState & TMS_PHYSICS_INIT) != 0;
        const bool drawn = drawnOnly && IsNodeDrawnThisFrame(node);
        if (drawnOnly && drawn)
        {
            c.SetClothFlags(c.GetClothFlags() & ~uint32_t(TWorldClothController::CLOTH_HIDDEN));
            if (c.IsDisabled() && c.MayWake())
                c.Enable(true);
        }
        else if (drawnOnly)
        {
            // This replaces the wind set above, so it has to come after the wind block.
            c.SetWind(Vector3(1.0f, 0.0f, 0.0f), 0.0f);
            // The level grows with the distance value and stops at 1: a value of 2 gives 0.5, and
            // 4 or more gives 1.
            c.SetLevelOfDetail(std::fmin(0.25f * c.GetDistanceValue(), 1.0f));
            if (c.WantsHidden())
                c.SetClothFlags(c.GetClothFlags() | TWorldClothController::CLOTH_HIDDEN);
        }

        // A cloth that skips collection still goes on to PreparePass, but this pass hands it no
        // new triangles, colliders or pushes.
        if (!c.SkipCollision(h))
            CollectClothSurroundings(c, node);

        if (drawnOnly && !drawn)
            c.SetClothFlags(c.GetClothFlags() | TWorldClothController::CLOTH_NO_SIMULATION);
        c.PreparePass(h);
        ++m_NumPreparedCloths;
    });
}

void TerrainWorld::CollectClothSurroundings(TWorldClothController& c, INode* node)
{
    // With no template of its own the cloth uses a default one, so t can be read below without
    // null tests.
    static const PhysicsTemplateParams kNoTemplate{};
    const PhysicsTemplateParams& t = c.GetTemplate() != nullptr ? *c.GetTemplate() : kNoTemplate;
    const bool withTriangles = (c.GetClothFlags() & TWorldClothController::CLOTH_WORLD_TRIANGLES) != 0;
    uint32_t kinds = c.GetCollisionKinds();
    // The landscape (bit 0) reaches a cloth only as triangles, so it is not collected for a cloth
    // that takes none: kinds 3 becomes 2.
    if (!withTriangles)
        kinds &= ~1u;
    Box3 box;
    c.GetBox(box);
    // One collection serves waking, pushing and blocking, hence the union of the three masks. The
    // loops below must therefore test their own mask again.
    CollectForController(kinds, node, box, t.EnableMask | t.PushMask | t.BlockMask, uint8_t(t.StaticBlock));

    if (withTriangles)
    {
        // The cloth's slice starts at the first free slot of the pool. Once the pool is full the
        // room is 0, and later cloths get a count of 0.
        ClothTriangle* out = m_ClothTriangles + m_NumClothTriangles;
        const int32_t n = GatherClothTriangles(box, out, MAX_CLOTH_NEAR_TRIANGLES - m_NumClothTriangles, t);
        TWORLD_REPORT_UNLESS(m_NumClothTriangles + n <= MAX_CLOTH_NEAR_TRIANGLES,
                             "(i + numClothTriangles) < MAX_CLOTH_NEAR_TRIANGLES");
        // The box test and the gathering work in world space, so the conversion to the cloth's
        // frame can only follow them.
        Matrix4 toLocal;
        c.GetWorldToLocal(toLocal);
        for (int32_t i = 0; i < n; ++i)
            for (Vector3& v : out[i].Vertices)
                v = toLocal.TransformPoint(v);
        m_NumClothTriangles += n;
        c.SetWorldTriangles(out, n);
    }
    if (c.GetSpreadRatio() > 1.0f)
        WakeObjectsNearBody(t.EnableMask);

    // The shapes of the simulated bodies the cloth's template blocks; then the bodies it pushes.
    c.ClearColliders();
    const TWorldCollisionBuffers& b = m_CollisionBuffers;
    const CollisionObject* shapes[kMaxClothShapes];
    for (int32_t i = 0; i < b.NumCandidates; ++i)
    {
        const ClothCandidate o = ClothCandidate::Of(b.Candidates[i]);
        // A simulated scene node named by MeshCollideMask is left to the triangle path, so its
        // shapes are not added here. A simulated world model adds its shapes in either case.
        if (o.Sim != nullptr && (o.ID & t.BlockMask) != 0 && (o.IsModel || (o.ID & t.MeshCollideMask) == 0))
        {
            const int32_t n = o.Sim->GetCollisionShapes(shapes, kMaxClothShapes);
            for (int32_t k = 0; k < n; ++k)
                c.AddCollider(shapes[k]);
        }
    }
    const int32_t vertices = c.GetNumVertices();
    // The vertex test guards the division below: a cloth without vertices pushes nothing.
    for (int32_t i = 0; i < b.NumCandidates && vertices > 0; ++i)
    {
        const ClothCandidate o = ClothCandidate::Of(b.Candidates[i]);
        if (o.Sim == nullptr || (o.ID & t.PushMask) == 0)
            continue;
        // The cloth's vertices share the push: each contact moves the body with its nearest
        // vertex's velocity, scaled by the body's mass over the vertex count.
        const float weight = o.Sim->GetMass() / float(vertices);
        // At most 8 shapes of a body take part. For the weight above, a mass of 50 over 100
        // vertices gives 0.5, so a vertex velocity of (2, 0, 0) becomes a push of (1, 0, 0) per
        // contact.
        const int32_t n = o.Sim->GetCollisionShapes(shapes, kMaxClothShapes);
        for (int32_t k = 0; k < n; ++k)
        {
            CollisionContact contacts[MAX_COLLISION_CONTACTS];
            const int32_t got = c.CollideShape(shapes[k], MAX_COLLISION_CONTACTS, contacts);
            for (int32_t j = 0; j < got; ++j)
            {
                const Vector3 v = c.GetNearestVertexVelocity(contacts[j].position) * weight;
                // PushFromContact, which also takes the contact normal, exists only on body
                // controllers, so the class ID must be tested before the cast.
                if (o.Sim->GetClassID() == int32_t(NODECTRL_CLASSID_PHYSICS_BODY))
                    static_cast<TWorldBodyController*>(o.Sim)->PushFromContact(v, contacts[j].position,
                                                                               contacts[j].normal, -1.0f, false);
                else
                    o.Sim->PushAtPoint(v, contacts[j].position, -1.0f, -1.0f);
            }
        }
    }
}

} // namespace Vesk
