// A body's contacts with the world, on the physics thread: its collision object against the
// landscape cells, static world models, dynamic world models and scene nodes of its candidate
// set, stage by stage until the capacity is used up. Only the candidate set and the geometry are
// read; the main thread changes neither while the physics thread is busy.
#include <cmath>

#include "Collision/CollisionMesh.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsControllers.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldReport.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/INodePhysicsController.h"
#include "World/NodePhysicsController.h"
#include "World/SurfacePhysics.h"

namespace Vesk
{

namespace
{

// Tests one collision object against its candidate set and turns the hits into WorldContact
// records. CollideWithWorld runs five stages into one output array: landscape, vegetation, static
// models, dynamic models, scene nodes. A stage takes raw contacts into a local array, merges
// duplicates unless a model's own collision delivered them, clips them to the room left, copies
// them with Fill and adds the surface, material, node or body it knows of. MergeContacts works in
// place for both record types, reading their differently named fields through accessors and member
// pointers.
template <class Contact> void MergeContacts(float maxDist2, Contact* records, int32_t& count, void* (*body1)(const Contact&),
                                            void* (*body2)(const Contact&), Vector3 Contact::*position,
                                            Vector3 Contact::*normal, float Contact::*depth)
{
    // kept never exceeds i, so survivors can be moved down over records already read. The order of
    // the survivors stays that of the input.
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Contact& c = records[i];
        int32_t j = 0;
        for (; j < kept; ++j)
        {
            const Contact& r = records[j];
            // Contacts merge only when both bodies agree; two bodies touched at the same point
            // keep a record each.
            if (body1(r) != body1(c) || body2(r) != body2(c))
                continue;
            const Vector3 d = r.*position - c.*position;
            // The limit is a squared distance: 0.1 merges points less than about 0.316 apart. The
            // first kept record in reach takes the duplicate, even if a later one is nearer.
            if (d.Dot(d) < maxDist2)
                break;
        }
        if (j < kept)
        {
            // A duplicate takes the kept record's place when it is deeper by more than 0.001 or
            // lies more than 0.2 below it; both are measured against the kept record itself.
            Contact& r = records[j];
            // With a kept depth of 0.010, a duplicate of 0.0105 is dropped, while one of 0.012
            // replaces it. Only position, normal and depth are taken over; other fields, such as a
            // pair contact's face, stay those of the kept record. Later records are then measured
            // against the new position.
            if (c.*depth > r.*depth + 0.001f || (c.*position).y < (r.*position).y - 0.2f)
            {
                r.*position = c.*position;
                r.*normal = c.*normal;
                r.*depth = c.*depth;
            }
            continue;
        }
        if (kept != i)
            records[kept] = c;
        ++kept;
    }
    count = kept;
}

void* WorldBody1(const WorldContact& c) { return c.Body1; }
void* WorldBody2(const WorldContact& c) { return c.Body2; }
void* PairBody1(const CollisionContact& c) { return c.body1; }
void* PairBody2(const CollisionContact& c) { return c.body2; }

// The node's body, ragdoll, cloth or script controller, or null.
INodePhysicsController* SimulatedController(INodeController* c)
{
    if (!TerrainWorld::IsSimulatedController(c))
        return nullptr;
    return static_cast<INodePhysicsController*>(c);
}

// Only a rigid body controller (kind 5) yields a body. For other kinds the result is null, and
// callers must allow for that.
physics::Body* BodyOf(INodeController* c)
{
    if (c == nullptr || c->GetClassID() != int32_t(NODECTRL_CLASSID_PHYSICS_BODY))
        return nullptr;
    return static_cast<TWorldBodyController*>(c)->GetBody();
}

// A vector of length 1e-6 or less is left as it is, which avoids dividing by almost zero; the
// result is then not of unit length.
void Normalise(Vector3& n)
{
    const float len = n.GetLength();
    if (len > 1e-6f)
        n = n * (1.0f / len);
}

// Reports normals whose length is not strictly between 0.9 and 1.1 but changes nothing, so the
// stages have to normalise before their records get here.
void CheckNormals(const WorldContact* c, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        TWORLD_REPORT_UNLESS(std::fabs(c[i].Normal.GetLength() - 1.0f) < 0.1f, "fabsf(c->normal.GetLength() - 1.0f) < 0.1f");
}

// Copies pair contacts into world records.
void Fill(WorldContact* out, const CollisionContact* in, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
    {
        // The reset comes first so that fields a stage does not set hold their defaults. The
        // pair's bodies and face are not copied; a stage that needs them reads pair[k] itself.
        out[i] = WorldContact{};
        out[i].Position = in[i].position;
        out[i].Normal = in[i].normal;
        out[i].Depth = in[i].depth;
    }
}

// The game's surface descriptions name their physics material by text; the world binds the
// names to the manager's materials when it loads (BindSurfaceMaterials).
const PhysicsMaterialParams* MaterialOfSurface(const void* surface)
{
    return static_cast<const PhysicsMaterialParams*>(GetSurfacePhysicsMaterial(surface));
}

// The lookup handed to BindSurfacePhysicsMaterials. Without a manager it finds nothing, so the
// manager has to exist before the surfaces are bound. The cast to PhysicsMaterialParams fixes the
// type behind the void pointer, which MaterialOfSurface casts back to.
void* FindManagerMaterial(const char* name)
{
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    if (manager == nullptr || name == nullptr)
        return nullptr;
    return static_cast<PhysicsMaterialParams*>(manager->FindMaterial(name));
}

} // namespace

void TerrainWorld::BindSurfaceMaterials()
{
    BindSurfacePhysicsMaterials(&FindManagerMaterial);
}

// maxDist2 is a squared distance. count is read as the number of records and returns the number
// kept, which lie at the front of the array.
void MergeWorldContacts(float maxDist2, WorldContact* records, int32_t& count)
{
    MergeContacts<WorldContact>(maxDist2, records, count, WorldBody1, WorldBody2, &WorldContact::Position,
                                &WorldContact::Normal, &WorldContact::Depth);
}

// CollideWithWorld calls this on raw contacts before Fill, while the pair's bodies are still there
// to compare.
void MergeCollisionContacts(float maxDist2, CollisionContact* records, int32_t& count)
{
    MergeContacts<CollisionContact>(maxDist2, records, count, PairBody1, PairBody2, &CollisionContact::position,
                                    &CollisionContact::normal, &CollisionContact::depth);
}

const void* TerrainWorld::GetLandscapeSurface(const CollisionGeomMesh* mesh, int32_t face) const
{
    // The landscape keeps no surface table of its own yet: its cells' meshes carry it.
    if (mesh == nullptr || mesh->SurfaceMaterials == nullptr)
        return nullptr;
    TWORLD_REPORT_UNLESS(face >= 0 && face < mesh->NumFaces, "surfaceFaceID < mesh->NumFaces");
    if (face < 0 || face >= mesh->NumFaces)
        return nullptr;
    // A mesh with a table of IDs has one per face; otherwise its default ID holds for the whole
    // mesh.
    const int32_t id = mesh->FacesMatID != nullptr ? mesh->FacesMatID[face] : mesh->DefaultMatID;
    return mesh->SurfaceMaterials[id];
}

// With a model node the choice is left to that node; without one the mesh's own table is used, as
// for vegetation. A null result means that no surface was found.
const void* TerrainWorld::GetModelSurface(const CollisionGeomMesh* mesh, VmfNode* model, int32_t face)
{
    if (mesh == nullptr || face < 0)
        return nullptr;
    if (model != nullptr)
        return model->GetSurface(mesh, nullptr, uint32_t(face));
    if (mesh->SurfaceMaterials == nullptr)
        return nullptr;
    // The face number is not needed here, so it is not checked against NumFaces either.
    if (mesh->FacesMatID == nullptr)
        return mesh->SurfaceMaterials[mesh->DefaultMatID];
    if (face >= mesh->NumFaces)
        return nullptr;
    const uint8_t id = mesh->FacesMatID[face];
    // 0xFF marks a face without a surface and must not be used as an index into the table.
    TWORLD_REPORT_UNLESS(id != 0xFF, "matID!=0xFF");
    return id != 0xFF ? mesh->SurfaceMaterials[id] : nullptr;
}

// Returns the number of records written, at most maxContacts. The stage order is also a priority:
// if the landscape fills a capacity of 4, models and nodes are not tested at all. blockMask
// selects the dynamic models and nodes that count, and meshMask those tested by their meshes.
int32_t TerrainWorld::CollideWithWorld(const CollisionObject* obj, const CollisionCandidates& set, WorldContact* contacts,
                                       int32_t maxContacts, bool (*filter)(INode* node, void* user), void* filterUser,
                                       uint32_t blockMask, uint32_t meshMask)
{
    TWORLD_REPORT_UNLESS(maxContacts <= MAX_COLLISION_CONTACTS, "MaxContacts <= MAX_COLLISION_CONTACTS");
    if (obj == nullptr || contacts == nullptr || maxContacts <= 0)
        return 0;
    // pair and surfaces below hold MAX_COLLISION_CONTACTS entries, and the model calls are given
    // up to maxContacts, so the capacity must not exceed that size.
    if (maxContacts > MAX_COLLISION_CONTACTS)
        maxContacts = MAX_COLLISION_CONTACTS;
    for (int32_t i = 0; i < maxContacts; ++i)
        contacts[i] = WorldContact{};

    CollisionContact pair[MAX_COLLISION_CONTACTS];
    void* surfaces[MAX_COLLISION_CONTACTS];
    // n is both the count so far and the first free record. Stages write at contacts + n and must
    // do so before keep moves n on.
    int32_t n = 0;
    // A stage's records are checked and kept; the call ends once the capacity is used up.
    auto keep = [&](int32_t got)
    {
        CheckNormals(contacts + n, got);
        n += got;
    };

    // Landscape cells first.
    for (int32_t i = 0; i < set.NumLandscape && n < maxContacts; ++i)
    {
        CollisionGeomMesh* mesh = set.Landscape[i];
        const CollisionObject cell{mesh, &Matrix4::IDENTITY, &Matrix4::IDENTITY, nullptr};
        // The full capacity is asked for, not just the room left, because merging comes before
        // clipping. With room for 2 and raw contacts A, A, B, clipping first would keep A twice
        // and lose B.
        int32_t got = Collide(obj, &cell, MAX_COLLISION_CONTACTS, pair, obj->Body, nullptr);
        if (got <= 0)
            continue;
        MergeCollisionContacts(0.1f, pair, got);
        if (got > maxContacts - n)
            got = maxContacts - n;
        Fill(contacts + n, pair, got);
        for (int32_t k = 0; k < got; ++k)
        {
            // pair[k] and contacts[n + k] describe the same hit, since merging and clipping were
            // finished before Fill copied them.
            contacts[n + k].Surface = GetLandscapeSurface(mesh, pair[k].face);
            contacts[n + k].Material = MaterialOfSurface(contacts[n + k].Surface);
        }
        keep(got);
    }
    if (n >= maxContacts)
        return n;

    // Then vegetation instances: the object's mesh through the instance's matrix.
    for (int32_t i = 0; i < set.NumVegetation && n < maxContacts; ++i)
    {
        const VegetationCollisionInstance* v = set.Vegetation[i];
        TWORLD_REPORT_UNLESS(v != nullptr && v->ColliderShape != nullptr, "obj.ColliderShape != NULL");
        if (v == nullptr || v->ColliderShape == nullptr || v->Matrix == nullptr)
            continue;
        Matrix4 computed;
        // computed is declared outside the call because the returned pointer may refer to it, and
        // it has to last until Collide is done. A plant without a usable inverse is skipped.
        const Matrix4* inverse = v->InverseOr(computed);
        if (inverse == nullptr)
            continue;
        const CollisionObject plant{v->ColliderShape->Geom, v->Matrix, inverse, nullptr};
        int32_t got = Collide(obj, &plant, MAX_COLLISION_CONTACTS, pair, obj->Body, nullptr);
        if (got <= 0)
            continue;
        // A plant's matrix may be scaled, which can change the length of the normals. They are
        // restored before the merge, which copies normals from one record to another.
        for (int32_t k = 0; k < got; ++k)
            Normalise(pair[k].normal);
        MergeCollisionContacts(0.1f, pair, got);
        if (got > maxContacts - n)
            got = maxContacts - n;
        Fill(contacts + n, pair, got);
        const auto* mesh = static_cast<const CollisionGeomMesh*>(v->ColliderShape->Geom);
        for (int32_t k = 0; k < got; ++k)
        {
            contacts[n + k].Surface = GetModelSurface(mesh, nullptr, int32_t(pair[k].face));
            contacts[n + k].Material = MaterialOfSurface(contacts[n + k].Surface);
        }
        keep(got);
    }
    if (n >= maxContacts)
        return n;

    // Then static world models.
    for (int32_t i = 0; i < set.NumStaticModels && n < maxContacts; ++i)
    {
        TWorldModel* m = set.StaticModels[i];
        // The model gets only the room left, so no clipping follows. It fills pair and surfaces
        // side by side: surfaces[k] belongs to pair[k].
        const int32_t got = m->CollideModel(obj, maxContacts - n, pair, surfaces);
        if (got <= 0)
            continue;
        Fill(contacts + n, pair, got);
        for (int32_t k = 0; k < got; ++k)
        {
            WorldContact& c = contacts[n + k];
            // Normals of a scaled model may not have unit length, so they are corrected before
            // keep checks them.
            if (m->m_TMState & TMS_SCALED)
                Normalise(c.Normal);
            c.TouchedNode = m;
            c.Surface = surfaces[k];
            c.Material = MaterialOfSurface(c.Surface);
        }
        keep(got);
    }
    if (n >= maxContacts)
        return n;

    // Then the dynamic world models the template blocks.
    TPhysicsManager* manager = TPhysicsManager::m_Sg;
    for (int32_t i = 0; i < set.NumDynamicModels && n < maxContacts; ++i)
    {
        TWorldModel* m = set.DynamicModels[i];
        const uint32_t id = GetModelTemplateID(m);
        if ((id & blockMask) == 0)
            continue;
        INodePhysicsController* ctrl = SimulatedController(m->m_PhysicsCtrl);
        physics::Body* body = BodyOf(m->m_PhysicsCtrl);
        int32_t got = 0;
        // The model's meshes are used when the template asks for them or when no simulated
        // controller could supply shapes. Otherwise the controller's shapes stand in for the
        // meshes.
        if ((id & meshMask) != 0 || ctrl == nullptr)
        {
            got = m->CollideModel(obj, maxContacts - n, pair, surfaces);
            if (got <= 0)
                continue;
            TWORLD_REPORT_UNLESS(m->m_PhysicsMaterial != 0xFF, "model->m_PhysicsMaterial != 0xFF");
            // One material applies to the whole model here, although Surface still varies by face.
            // An index outside the manager's list, or no manager, gives null.
            const PhysicsMaterialParams* material =
                (manager != nullptr && m->m_PhysicsMaterial < manager->GetNumMaterials())
                    ? manager->GetMaterial(m->m_PhysicsMaterial)
                    : nullptr;
            Fill(contacts + n, pair, got);
            for (int32_t k = 0; k < got; ++k)
            {
                WorldContact& c = contacts[n + k];
                if (m->m_TMState & TMS_SCALED)
                    Normalise(c.Normal);
                c.TouchedNode = m;
                c.Surface = surfaces[k];
                c.Material = material;
                // body is null when the model's controller is not a rigid body; the contact then
                // names only the node.
                c.Body2 = body;
                c.TouchedBody = body;
            }
        }
        else
        {
            got = ctrl->Collide(obj, MAX_COLLISION_CONTACTS, pair);
            if (got <= 0)
                continue;
            MergeCollisionContacts(0.1f, pair, got);
            if (got > maxContacts - n)
                got = maxContacts - n;
            Fill(contacts + n, pair, got);
            for (int32_t k = 0; k < got; ++k)
            {
                WorldContact& c = contacts[n + k];
                c.TouchedNode = m;
                // A controller with several bodies can name the one that was hit in body2; if it
                // names none, the model's own body is used.
                c.TouchedBody = pair[k].body2 != nullptr ? static_cast<physics::Body*>(pair[k].body2) : body;
                c.Body2 = c.TouchedBody;
                c.Material = ctrl->GetMaterial();
            }
        }
        // This covers both branches, so normals from a controller's shapes are of unit length too
        // before the check in keep.
        for (int32_t k = 0; k < got; ++k)
            Normalise(contacts[n + k].Normal);
        keep(got);
    }
    if (n >= maxContacts)
        return n;

    // Last, the scene nodes the template blocks and the filter accepts.
    for (int32_t i = 0; i < set.NumNodes && n < maxContacts; ++i)
    {
        INode* node = set.Nodes[i];
        const uint32_t id = GetNodeTemplateID(node);
        // The mask is tested first, so the filter is called only for nodes the template blocks. A
        // null filter accepts them all.
        if ((id & blockMask) == 0 || (filter != nullptr && !filter(node, filterUser)))
            continue;
        INodeController* pc = TerrainWorld::GetNodePhysicsController(node);
        INodePhysicsController* ctrl = SimulatedController(pc);
        physics::Body* body = BodyOf(pc);
        const bool modelCollision =
            node->IsClassID(NODE_CLASSID_VMF) && ((static_cast<VmfNode*>(node)->GetVmfFlags() & VmfNode::VMFNODE_MODEL_COLLISION) != 0);
        int32_t got = 0;
        const PhysicsMaterialParams* material = nullptr;
        bool fromSurfaces = false;
        // The node's own flag is enough to test its meshes, even when meshMask does not name it.
        if (modelCollision || (id & meshMask) != 0)
        {
            TWORLD_REPORT_UNLESS(node->IsClassID(NODE_CLASSID_VMF), "node->IsTypeOf(NODE_CLASSID_VMF)");
            // A node that meshMask names but that has no model is passed over entirely; it does
            // not fall back on its controller's shapes.
            if (!node->IsClassID(NODE_CLASSID_VMF))
                continue;
            got = static_cast<VmfNode*>(node)->CollideModel(obj, MAX_COLLISION_CONTACTS, pair, surfaces);
            fromSurfaces = true;
        }
        else if (pc != nullptr && pc->GetClassID() == NodePhysicsController::CLASS_ID)
        {
            got = static_cast<NodePhysicsController*>(pc)->Collide(obj, MAX_COLLISION_CONTACTS, pair);
        }
        else
        {
            // The node's own collision object is preferred, and the controller's Collide is used
            // only when there is none. The controller's material applies in both cases.
            const CollisionObject* other = GetNodeCollisionObject(node);
            if (ctrl != nullptr)
                material = ctrl->GetMaterial();
            if (other != nullptr)
                got = Collide(obj, other, MAX_COLLISION_CONTACTS, pair, obj->Body, body);
            else if (ctrl != nullptr)
                got = ctrl->Collide(obj, MAX_COLLISION_CONTACTS, pair);
        }
        if (got <= 0)
            continue;
        // A model's collision merges its meshes' contacts itself.
        if (!fromSurfaces)
            MergeCollisionContacts(0.1f, pair, got);
        if (got > maxContacts - n)
            got = maxContacts - n;
        Fill(contacts + n, pair, got);
        for (int32_t k = 0; k < got; ++k)
        {
            WorldContact& c = contacts[n + k];
            c.TouchedNode = node;
            c.Body2 = body;
            c.TouchedBody = body;
            // Mesh hits take the surface and material of the face hit. Other hits have no surface
            // and share the controller's material, which stays null without a simulated
            // controller.
            c.Surface = fromSurfaces ? surfaces[k] : nullptr;
            c.Material = fromSurfaces ? MaterialOfSurface(c.Surface) : material;
        }
        keep(got);
    }
    return n;
}

} // namespace Vesk
