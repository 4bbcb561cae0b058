// The std collision set: the world's triangles around a moving std node, gathered into the
// world's ellipsoid solver, and the dynamic collider through which the node meets other
// characters and simulated bodies (blocked, deflected, pushing light bodies, carried by moving
// ones, standing on them).
#include <algorithm>
#include <cmath>

#include "Collision/CollisionMesh.h"
#include "Collision/MeshCollider.h"
#include "Collision/SurfaceValues.h"
#include "Core/AssertText.h"
#include "MeshSystem/VmfModelRef.h"
#include "Platform/os/Os.h"
#include "TerrainWorld/TWorldModel.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TWorldStdMovement.h"
#include "TerrainWorld/TWorldVisAreas.h"
#include "TerrainWorld/TerrainWorld.h"
#include "UI/ConVar.h"
#include "World/INode.h"
#include "World/NodePhysicsController.h"
#include "World/VmfNode.h"

namespace Vesk
{

namespace
{

using F = NodePhysicsFlags;

// The limit is the solver's own, so the checks of n against it in the gatherers keep AddTriangle
// within the solver's room. It also sizes the index array that AppendMeshFaces puts on the stack.
constexpr int32_t kMaxFaces = EllipsoidCollisionSolver::MAX_TRIANGLES;
constexpr uint32_t kBrushCategory2Flag = 0x4000000; // brushes of collision category 2
// A body of this mass or more is not pushed by PushStdBodies: 149 is still pushed, 150 is not.
constexpr float kPushMassLimit = 150.0f;
constexpr float kPushStrength = 30.0f;
// The side lies in the plane of its own contact: its dot product with that normal is 0 but for
// rounding, which must not decide whether the motion may slide.
constexpr float kAgainstTolerance = 1e-5f;

// The masks a mover without a template collides with: everything blocks it and is met as
// triangles, nothing is pushed.
constexpr PhysicsTemplateParams kNoTemplate{0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, nullptr};

// The reference is either to the caller's template or to the constant above, so it may be kept for
// the length of a function without a null check.
const PhysicsTemplateParams& Masks(const PhysicsTemplateParams* t)
{
    return t != nullptr ? *t : kNoTemplate;
}

// A node without a template is in every mask.
uint32_t MaskID(const INode* node)
{
    const PhysicsTemplateParams* t = TerrainWorld::GetNodeTemplate(node);
    return t != nullptr ? t->TemplateMaskID : 0xFFFFFFFFu;
}

// Unlike MaskID, a missing template gives an empty mask here: such a node is met by everything,
// yet it carries nobody, since CarryStdByBodies asks for a common bit.
uint32_t PushMaskOf(const INode* node)
{
    const PhysicsTemplateParams* t = TerrainWorld::GetNodeTemplate(node);
    return t != nullptr ? t->PushMask : 0u;
}

// The cast rests on the class id, and only the controller in slot 0 is looked at. Null for a null
// node, a node without a controller and a controller of another class.
NodePhysicsController* StdOf(const INode* node)
{
    INodeController* c = node != nullptr ? node->GetController(0) : nullptr;
    return c != nullptr && c->GetClassID() == NodePhysicsController::CLASS_ID ? static_cast<NodePhysicsController*>(c)
                                                                              : nullptr;
}

// A controller of a simulated body that can push and carry: human ragdoll, body, cloth or
// scripted motion.
INodePhysicsController* BodyOf(const INode* node)
{
    INodeController* c = node != nullptr ? node->GetController(0) : nullptr;
    if (c == nullptr)
        return nullptr;
    // A std controller falls to the default as well, so a character is never taken for a body that
    // pushes or carries.
    switch (c->GetClassID())
    {
    case NODECTRL_CLASSID_PHYSICS_HUMAN_RAGDOLL:
    case NODECTRL_CLASSID_PHYSICS_BODY:
    case NODECTRL_CLASSID_PHYSICS_CLOTH:
    case NODECTRL_CLASSID_PHYSICS_SCRIPT:
        return static_cast<INodePhysicsController*>(c);
    default:
        return nullptr;
    }
}

// A candidate of the last collection: a world model or a scene node, with its kind; other kinds
// of quad-tree items give null.
INode* CandidateNode(const QTreeData* item, bool* sceneNode = nullptr)
{
    // On this way out sceneNode is left untouched, so a caller that reads it must set it to false
    // beforehand.
    if (item == nullptr || item->m_VisChannel > COLLECT_KIND_SCENE_NODE)
        return nullptr;
    if (sceneNode != nullptr)
        *sceneNode = item->m_VisChannel == COLLECT_KIND_SCENE_NODE;
    return static_cast<INode*>(item->m_Owner);
}

// The result is a bit, not a number: it is tested against StaticBlock or a trace mask, in which
// 0x4 stands for vegetation and 0x8 for terrain. A model without the flag gives 1, one with it
// gives 2.
uint32_t CollisionCategory(const TWorldModel& m)
{
    return (m.m_TMFlags & kBrushCategory2Flag) ? 2u : 1u;
}

bool HasPhysicsBlock(const TWorldModel& m)
{
    return (m.m_TMFlags & TMF_PHYSICS) != 0;
}

// The surface values of a mesh's faces (SurfaceValues.h), 0 for a face without a surface; the
// value of the last material asked for is kept, as neighbouring faces mostly share one.
class FaceSurfaces
{
public:
    // The mesh is held by reference, so it must outlive this object. AppendMeshFaces makes one
    // object per mesh, as the kept material id means nothing in another mesh's material list.
    explicit FaceSurfaces(const CollisionGeomMesh& mesh) : m_Mesh(mesh) {}
    uint32_t Of(uint32_t face)
    {
        if (m_Mesh.SurfaceMaterials == nullptr)
            return 0;
        // A mesh without ids per face uses its default id for every face. The id 0xFF marks a face
        // without a surface and must be caught before it indexes the material list.
        const int32_t id = m_Mesh.FacesMatID != nullptr ? m_Mesh.FacesMatID[face] : m_Mesh.DefaultMatID;
        if (id == 0xFF || id < 0)
            return 0;
        // The starting id of -1 cannot match here, because negative ids have returned above; the
        // first face with a material therefore looks its value up.
        if (id != m_LastId)
        {
            m_LastId = id;
            m_LastValue = SurfaceValueOf(m_Mesh.SurfaceMaterials[id]);
        }
        return m_LastValue;
    }

private:
    const CollisionGeomMesh& m_Mesh;
    int32_t m_LastId = -1;
    uint32_t m_LastValue = 0;
};

// The faces of a collision mesh inside the box, appended in world space (transform null: the mesh
// is in world space already, as the landscape's cells are).
void AppendMeshFaces(EllipsoidCollisionSolver& solver, const CollisionGeomMesh& mesh, const Matrix4* transform,
                     const Matrix4* inverse, const Box3& box, int32_t& n)
{
    if (n >= kMaxFaces || mesh.Faces == nullptr || mesh.Verts == nullptr)
        return;
    // The array is not cleared; only the first found entries, which CollideAABBMesh has written,
    // are read below.
    uint32_t touched[kMaxFaces];
    // A mesh already in world space gets the identity matrix, so the box test has a transform in
    // both cases, while the null transform still tells the loop below to leave the vertices as
    // they are.
    const CollisionObject object{const_cast<CollisionGeomMesh*>(&mesh), transform != nullptr ? transform : &Matrix4::IDENTITY,
                                 inverse, nullptr};
    const float q[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    // Faces beyond the solver's remaining room are dropped. With 10 places left and 25 faces
    // found, the first 10 are appended and n reaches kMaxFaces, which ends the callers' loops too.
    const int32_t found = std::min(CollideAABBMesh(q, &object, touched, kMaxFaces), kMaxFaces - n);
    FaceSurfaces surfaces(mesh);
    for (int32_t i = 0; i < found; ++i)
    {
        const uint32_t f = touched[i];
        // Three indices make a face, so face 4 reads the entries 12, 13 and 14.
        const uint16_t* idx = &mesh.Faces[f * 3];
        // The vertices are copied because they are transformed in place below; the mesh itself is
        // shared and must stay in its own space.
        Vector3 v[3] = {mesh.Verts[idx[0]], mesh.Verts[idx[1]], mesh.Verts[idx[2]]};
        if (transform != nullptr)
            for (Vector3& p : v)
                p = transform->TransformPoint(p);
        solver.AddTriangle(v[0], v[1], v[2], surfaces.Of(f));
        ++n;
    }
}

// The faces of a world model's collision meshes inside the box; a scaled model asks with a box
// grown by what the scale adds to the model.
void AppendModelFaces(EllipsoidCollisionSolver& solver, TWorldModel& model, const Box3& box, int32_t& n)
{
    const VmfModelRef* ref = model.GetModel().GetModel();
    if (ref == nullptr || ref->GetNumCollisionSets() <= 0)
        return;
    const VmfModelRef::CollisionSet& set = ref->GetCollisionSet(0);
    // The model's records and the set's meshes are walked by the same index, so the smaller count
    // bounds both.
    const int32_t meshes = std::min(model.m_NumCollisionMeshes, set.m_NumMeshes);
    for (int32_t k = 0; k < meshes && n < kMaxFaces; ++k)
    {
        const TWorldModel::CollisionMeshRecord& r = model.m_CollisionMeshes[k];
        // Only triangle meshes can be read through Faces and Verts; collision shapes of another
        // class are passed over.
        if (set.m_Meshes[k].ClassID != COLOBJ_CLASSID_MESH)
            continue;
        VESK_ASSERT_TEXT(r.Inverse != nullptr, "c.InverseTransform!=NULL");
        if (r.Matrix == nullptr || r.Inverse == nullptr)
            continue;
        Box3 query = box;
        if (model.m_TMState & TMS_SCALED)
        {
            const Vector3 size = model.m_WorldBox.max - model.m_WorldBox.min;
            const Vector3 scale = model.m_Scale;
            // The box grows on both sides by the size times the scale's excess over 1: a size of 4
            // at scale 1.5 adds 2 to each side. A scale of 1 or less adds nothing, as the negative
            // product is raised to 0.
            const Vector3 grow(std::max((scale.x - 1.0f) * size.x, 0.0f), std::max((scale.y - 1.0f) * size.y, 0.0f),
                               std::max((scale.z - 1.0f) * size.z, 0.0f));
            query.min = query.min - grow;
            query.max = query.max + grow;
        }
        AppendMeshFaces(solver, set.m_Meshes[k], r.Matrix, r.Inverse, query, n);
    }
}

// The faces of a model node's enabled collision meshes inside the box, each through its mesh's
// world matrix.
void AppendModelNodeFaces(EllipsoidCollisionSolver& solver, VmfNode& node, const Box3& box, int32_t& n)
{
    const VmfModelRef* model = node.GetModel().GetModel();
    if (model == nullptr || model->GetNumCollisionSets() <= 0)
        return;
    const VmfModelRef::CollisionSet& set = model->GetCollisionSet(0);
    for (int32_t k = 0; k < set.m_NumMeshes && n < kMaxFaces; ++k)
    {
        // The enabled mask has 32 bits, and a shift by 32 or more is undefined in C++, so the
        // range check has to stand before the mask test. Without an index table each collision
        // mesh is tied to mesh 0.
        const int32_t mesh = set.m_MeshIndex != nullptr ? set.m_MeshIndex[k] : 0;
        if (mesh < 0 || mesh >= model->GetNumMeshes() || mesh >= 32 ||
            !(node.GetModel().GetEnabledMask() & (1u << mesh)) || set.m_Meshes[k].ClassID != COLOBJ_CLASSID_MESH)
            continue;
        AppendMeshFaces(solver, set.m_Meshes[k], &node.GetModel().GetWorldMatrix(mesh), nullptr, box, n);
    }
}

// What tells the three gatherers apart: which parts of the collection they take and which world
// models and scene nodes they skip.
struct GatherRule
{
    bool Terrain = true;
    bool Vegetation = true;
    bool Items = true;
    // GatherStdTriangles: the mover's template (null: no filter).
    bool ByTemplate = false;
    const PhysicsTemplateParams* Templ = nullptr;
    // The volume checks: hidden world models are skipped outside the precise ground test, and
    // static ones by their category.
    bool HiddenSkipped = false;
    bool Ex = false;
    uint32_t Mask = 0;
    uint32_t Mask2 = 0;
};

// True if the model's triangles are to be left out. The template path serves the moving nodes and
// returns before the tests for hidden models and trace masks, which serve the volume checks only.
bool SkipsModel(const GatherRule& r, const TWorldModel& m, uint32_t worldFlags)
{
    const bool physics = HasPhysicsBlock(m);
    if (r.ByTemplate)
    {
        if (r.Templ == nullptr)
            return false;
        if (physics)
        {
            const uint32_t id = MaskID(&m);
            // A model with physics must be in both masks to be gathered as triangles.
            // CollectStdContacts makes the matching choice: what the mover meets as a mesh is
            // mostly left out of the dynamic contacts, so that it does not block twice.
            return !(r.Templ->BlockMask & id) || !(r.Templ->MeshCollideMask & id);
        }
        return !(CollisionCategory(m) & r.Templ->StaticBlock);
    }
    if (r.Ex && !(r.Mask & 0x2u) && (m.m_CollisionMode & 0x2u))
        return true;
    // PreciseGroundMotion sets the world flag around its sphere checks, which is how hidden models
    // come to count as ground there and nowhere else in these gatherers.
    if (r.HiddenSkipped && (m.m_TMFlags & TMF_NODRAW) && !(worldFlags & TWF_PRECISE_GROUND_TEST))
        return true;
    if (physics)
        return false;
    if (r.Ex)
        return r.Mask2 == 0;
    // Only the low byte of the mask holds static categories. A mask of 0x9 takes a model of
    // category 1 and skips one of category 2.
    return !(CollisionCategory(m) & (r.Mask & 0xFFu));
}

} // namespace

// ---- Triangles ----

namespace
{

// Works on the candidates of the last collection, so one must have been made around the box
// before. Terrain goes in first, then plants, then items, and when the solver is full the later
// kinds are cut off. The result tells whether the solver holds any triangle, those from before the
// call included.
bool GatherWorldTriangles(TerrainWorld& w, const Box3& box, const GatherRule& rule)
{
    // The solver, the candidate buffers and the list of touched nodes belong to the world and have
    // no lock here, so gathering stays on the base thread once that is known.
    VESK_ASSERT_TEXT(w.m_BaseThreadId == 0 || w.m_BaseThreadId == os::GetCurrentThreadId(),
                     "m_BaseThreadId == GetCurrentThreadId()");
    EllipsoidCollisionSolver& solver = w.m_EllipsoidSolver;
    const TWorldCollisionBuffers& b = w.m_CollisionBuffers;
    int32_t n = solver.GetNumTriangles();
    if (rule.Terrain && w.m_Terrain != nullptr)
        for (int32_t i = 0; i < b.NumLandscape && n < kMaxFaces; ++i)
            if (b.Landscape[i] != nullptr)
                AppendMeshFaces(solver, *b.Landscape[i], nullptr, nullptr, box, n);
    // The plants of the collection: each one's mesh through the instance's transform.
    if (rule.Vegetation && w.m_Vegetation != nullptr)
        for (int32_t i = 0; i < b.NumVegetation && n < kMaxFaces; ++i)
        {
            const VegetationCollisionInstance* v = b.Vegetation[i];
            VESK_ASSERT_TEXT(v != nullptr && v->ColliderShape != nullptr, "obj.ColliderShape != NULL");
            if (v == nullptr || v->ColliderShape == nullptr || v->Matrix == nullptr ||
                v->ColliderShape->Geom == nullptr || v->ColliderShape->Geom->ClassID != COLOBJ_CLASSID_MESH)
                continue;
            // InverseOr may hand back a pointer to this local, so it has to live until
            // AppendMeshFaces has returned.
            Matrix4 computed;
            const Matrix4* inverse = v->InverseOr(computed);
            if (inverse == nullptr)
                continue;
            AppendMeshFaces(solver, *static_cast<const CollisionGeomMesh*>(v->ColliderShape->Geom), v->Matrix,
                            inverse, box, n);
        }
    int32_t touched = 0;
    if (rule.Items)
    {
        for (int32_t i = 0; i < b.NumCandidates && n < kMaxFaces; ++i)
        {
            const QTreeData* item = b.Candidates[i];
            if (item->m_VisChannel == COLLECT_KIND_SCENE_NODE)
            {
                // A mover's own item is masked out while it gathers.
                auto* node = static_cast<INode*>(item->m_Owner);
                // Category 0 is the mark MoveStdEllipsoid puts on the mover's own item; without
                // this test a node could collide with its own mesh.
                if (node == nullptr || item->m_Category == 0)
                    continue;
                const uint32_t id = MaskID(node);
                if (rule.ByTemplate && rule.Templ != nullptr && !(rule.Templ->BlockMask & id))
                    continue;
                if (node->IsClassID(NODE_CLASSID_VMF))
                {
                    auto* vmf = static_cast<VmfNode*>(node);
                    // A model node becomes triangles either by its own flag or because the mover's
                    // template asks for it. Other nodes with a collision controller are only noted
                    // in the touched list, for the tracer.
                    const bool byTemplate = rule.ByTemplate && rule.Templ != nullptr && (rule.Templ->MeshCollideMask & id);
                    if ((vmf->GetVmfFlags() & VmfNode::VMFNODE_MODEL_COLLISION) || byTemplate)
                    {
                        AppendModelNodeFaces(solver, *vmf, box, n);
                        continue;
                    }
                }
                if (node->m_CollisionController != nullptr && touched < TerrainWorld::MAX_TOUCHED_NODES)
                    w.m_TouchedNodes[touched++] = node;
            }
            else if (item->m_VisChannel == COLLECT_KIND_WORLD_MODEL)
            {
                auto& model = *static_cast<TWorldModel*>(item->m_Owner);
                if (!SkipsModel(rule, model, w.GetFlags()))
                    AppendModelFaces(solver, model, box, n);
            }
        }
    }
    // The count is stored even when it is 0, so the tracer does not go on with the nodes of an
    // earlier gathering.
    w.m_Tracer[THREAD_ID_BASE].SetNumTouched(touched);
    return n > 0;
}

} // namespace

// StaticBlock decides by bit: 0x8 lets the terrain in, 0x4 the plants. A template with 0x9 thus
// meets terrain and models of category 1, but neither plants nor models of category 2.
bool TerrainWorld::GatherStdTriangles(const Box3& box, const PhysicsTemplateParams* templ)
{
    // A mover without a template (null) is blocked by everything: no filter.
    GatherRule rule;
    rule.Terrain = templ == nullptr || (templ->StaticBlock & 0x8u);
    rule.Vegetation = templ == nullptr || (templ->StaticBlock & 0x4u);
    rule.ByTemplate = true;
    rule.Templ = templ;
    return GatherWorldTriangles(*this, box, rule);
}

bool TerrainWorld::GatherTraceTriangles(const Box3& box, uint32_t mask)
{
    GatherRule rule;
    rule.Terrain = (mask & 0x8u) != 0;
    rule.Vegetation = (mask & 0x4u) != 0;
    rule.HiddenSkipped = true;
    rule.Mask = mask;
    return GatherWorldTriangles(*this, box, rule);
}

// The first mask picks the kinds of things, the second the static categories; terrain needs a bit
// in both. SkipsModel then treats a model without physics by whether the second mask is empty, not
// by its category.
bool TerrainWorld::GatherTraceTrianglesEx(const Box3& box, uint32_t mask, uint32_t mask2)
{
    GatherRule rule;
    rule.Terrain = (mask & 0x1u) && (mask2 & 0x8u);
    rule.Vegetation = (mask2 & 0x4u) != 0;
    rule.Items = (mask & 0x40u) != 0;
    rule.HiddenSkipped = true;
    rule.Ex = true;
    rule.Mask = mask;
    rule.Mask2 = mask2;
    return GatherWorldTriangles(*this, box, rule);
}
// ---- Dynamic collider ----

bool TerrainWorld::CollideStdDynamic(INode* node, Vector3 requested, Vector3& motion, Vector3& fall, int32_t& surface,
                                     float dt, uint32_t flags, const Vector3& offset)
{
    // True means that the motion may go on, which is also the answer when the collider is disabled
    // or nothing was collected; motion, fall and surface then stay as they came in.
    VESK_ASSERT_TEXT(node != nullptr, "node != NULL");
    NodePhysicsController* ctrl = StdOf(node);
    VESK_ASSERT_TEXT(ctrl != nullptr, "ctrl != NULL");
    if (ctrl == nullptr)
        return true;
    if ((ctrl->m_Flags & F::DisabledDynamicCollider) || m_CollisionBuffers.NumCandidates == 0)
        return true;
    const Vector3 f0 = fall;
    const bool result = StdDynamicCollider(ctrl, motion, requested, fall, dt, flags, offset);
    // A fall changed by more than 0.001 means that something dynamic held the node up. Surface 0
    // reports this, and StepStdControllers puts the last known surface in its place, so the node
    // counts as standing.
    if ((fall - f0).GetSquaredLength() > 1e-6f)
        surface = 0;
    return result;
}

// Takes the stages in a fixed order: other characters, blocking with a slide, pushing, blocking
// again, carrying and the fall. Each stage sees the motion as the ones before it left it. The
// result tells whether more than about 0.003 of motion remains.
bool TerrainWorld::StdDynamicCollider(NodePhysicsController* ctrl, Vector3& motion, Vector3 requested, Vector3& fall,
                                      float dt, uint32_t flags, const Vector3& offset)
{
    VESK_ASSERT_TEXT(ctrl != nullptr, "ctrl != NULL");
    VESK_ASSERT_TEXT(ctrl->GetNode() != nullptr, "ctrl->GetNode() != NULL");
    if (ctrl == nullptr || ctrl->GetNode() == nullptr)
        return false;
    CollisionObject current;
    Matrix4 currentMatrix;
    ctrl->GetDynamicCollisionObject(current, currentMatrix);
    VESK_ASSERT_TEXT(current.Transform != nullptr, "col->Transform != NULL");
    // The moved collider has a matrix of its own, and moveBy sets it from the starting matrix each
    // time. Successive calls therefore replace the displacement and do not add up.
    Matrix4 movedMatrix = currentMatrix;
    CollisionObject moved = current;
    moved.Transform = &movedMatrix;
    auto moveBy = [&](const Vector3& v) { movedMatrix.SetTranslationPart(currentMatrix.GetTranslation() + v); };
    const uint32_t mode = flags & PM_MODE_MASK;
    const PhysicsTemplateParams* templ = ctrl->m_Template;

    if ((flags & STD_COLLIDE_WITH_STD) && motion.GetSquaredLength() > 1e-5f)
    {
        moveBy(offset + motion);
        CollideStdWithStd(ctrl, moved, current, motion, mode);
    }
    if (flags & ~(STD_COLLIDE_WITH_STD | PM_MODE_MASK))
    {
        CollisionContact contacts[MAX_STD_CONTACTS];
        INode* nodes[MAX_STD_CONTACTS];
        moveBy(offset + motion);
        int32_t k = CollectStdContacts(moved, current, contacts, nodes, MAX_STD_CONTACTS, templ, 0.0f);
        VESK_ASSERT_TEXT(k < MAX_STD_CONTACTS && k >= 0, "numContacts < 32 && numContacts >= 0");
        if (flags & STD_COLLIDE_BLOCK)
            BlockStdMotion(ctrl, contacts, nodes, k, motion, (flags & STD_COLLIDE_SLIDE) != 0, true);
        // The push uses the motion first asked for, turned into a velocity, and not what blocking
        // has left of it: 0.1 asked for in 0.02 seconds pushes at 5 per second even if the node
        // itself was stopped. The contacts are those found before blocking.
        if (dt > 0.0f && (flags & STD_COLLIDE_PUSH))
            PushStdBodies(ctrl, requested * (1.0f / dt), contacts, nodes, k);
        if (flags & STD_COLLIDE_BLOCK)
        {
            // The slide may have led into something else, so the contacts are collected again at
            // the new place, now looking dt ahead. This round does not slide, so it can only take
            // motion back.
            moveBy(offset + motion);
            k = CollectStdContacts(moved, current, contacts, nodes, MAX_STD_CONTACTS, templ, dt);
            VESK_ASSERT_TEXT(k < MAX_STD_CONTACTS && k >= 0, "numContacts < 32 && numContacts >= 0");
            BlockStdMotion(ctrl, contacts, nodes, k, motion, false, true);
        }
        if ((flags & STD_COLLIDE_CARRY) && dt > 0.0f)
        {
            // The fall is part of the displacement here, so that a body under the node's feet is
            // touched and can carry it.
            moveBy(offset + motion + fall);
            k = CollectStdContacts(moved, current, contacts, nodes, MAX_STD_CONTACTS, templ, 0.0f);
            CarryStdByBodies(ctrl, contacts, nodes, k);
        }
        if (flags & STD_COLLIDE_FALL)
        {
            // Counts the candidates other than characters. With none of them the sweep below has
            // nothing to meet, as CollectStdContacts passes over std nodes.
            int32_t b = 0;
            for (int32_t i = 0; i < m_CollisionBuffers.NumCandidates; ++i)
            {
                bool sceneNode = false;
                INode* node = CandidateNode(m_CollisionBuffers.Candidates[i], &sceneNode);
                if (!(sceneNode && StdOf(node) != nullptr))
                    ++b;
            }
            const float l0 = fall.GetLength();
            if (l0 > 0.0f && b > 0)
            {
                const Vector3 u = fall * (1.0f / l0);
                // The fall is sampled at steps of one unit and at its very end: a fall of 2.5 is
                // tested at 0, 1, 2 and 2.5. One test at the end could miss a thin body on the
                // way.
                for (float l = 0.0f;; l = std::min(l + 1.0f, l0))
                {
                    moveBy(offset + u * l);
                    // Both colliders given are the moved one, so the sample is tested at its own
                    // place whatever DynamicCollideMask says. The time is the share of the step in
                    // which the fall gets this far.
                    k = CollectStdContacts(moved, moved, contacts, nodes, 8, templ, l * dt / l0);
                    VESK_ASSERT_TEXT(k <= 8 && k >= 0, "numContacts <= 8 && numContacts >= 0");
                    float w = l0;
                    for (int32_t i = 0; i < k; ++i)
                    {
                        if (contacts[i].normal.Dot(fall) >= 0.0f)
                            continue;
                        // The free length is the sample's distance less the contact's depth: at 2
                        // with a depth of 0.3 the fall may run 1.7. Zero or less means contact
                        // from the start, and the fall is dropped.
                        const float e = l - contacts[i].depth;
                        if (e <= 0.0f)
                        {
                            fall = Vector3(0.0f, 0.0f, 0.0f);
                            break;
                        }
                        w = std::min(w, e);
                    }
                    if (l0 > w && fall.GetSquaredLength() > 0.0f)
                        fall = u * w;
                    if (l >= l0)
                        break;
                }
            }
        }
    }
    return motion.GetSquaredLength() > 1e-5f;
}

// Fills two parallel arrays: nodes[i] is the node that gave contacts[i]. The count does not pass
// maxContacts, and a candidate reached with no room left adds nothing. A dt above 1e-6 asks the
// bodies for contacts ahead in time.
int32_t TerrainWorld::CollectStdContacts(const CollisionObject& moved, const CollisionObject& current,
                                         CollisionContact* contacts, INode** nodes, int32_t maxContacts,
                                         const PhysicsTemplateParams* templ, float dt)
{
    const PhysicsTemplateParams& t = Masks(templ);
    int32_t count = 0;
    CollisionContact fresh[MAX_STD_CONTACTS];
    for (int32_t i = 0; i < m_CollisionBuffers.NumCandidates; ++i)
    {
        const QTreeData* item = m_CollisionBuffers.Candidates[i];
        if (item->m_VisChannel > COLLECT_KIND_SCENE_NODE)
            continue;
        INode* n = CandidateNode(item);
        VESK_ASSERT_TEXT(n != nullptr, "near_node != NULL");
        if (n == nullptr)
            continue;
        INodeController* nc = n->GetController(0);
        // Characters are met in CollideStdWithStd, with rules of their own.
        if (nc != nullptr && nc->GetClassID() == NodePhysicsController::CLASS_ID)
            continue;
        const uint32_t id = MaskID(n);
        if (!(id & (t.BlockMask | t.PushMask)))
            continue;
        // A node met as triangles is the ellipsoid solver's concern. It still gives contacts here
        // if the mover may push it or if it may carry the mover, since both need a contact.
        if ((id & t.MeshCollideMask) && !(id & t.PushMask) && !(PushMaskOf(n) & t.TemplateMaskID))
            continue;
        // Nodes in DynamicCollideMask are tested at the place the mover wants to reach, the others
        // at the place where it stands.
        const CollisionObject& tested = (t.DynamicCollideMask & id) ? moved : current;
        const int32_t room = std::min(maxContacts - count, MAX_STD_CONTACTS);
        int32_t added = 0;
        INodePhysicsController* body = BodyOf(n);
        if (nc == nullptr)
        {
            if (n->IsClassID(NODE_CLASSID_VMF) && room > 0)
                added = static_cast<VmfNode*>(n)->CollideModel(&tested, room, fresh);
        }
        else if (body != nullptr && room > 0)
            added = dt > 1e-6f ? body->CollideAhead(&tested, room, fresh, dt) : body->Collide(&tested, room, fresh);
        VESK_ASSERT_TEXT(count + added <= maxContacts, "numContacts + newContacts <= MaxContacts");
        if (added <= 0)
            continue;
        // Merging is done per node, before the contacts join the list, so contacts of different
        // nodes are never made one and the nodes array stays in step.
        MergeStdContacts(fresh, added, 1.0f);
        for (int32_t j = 0; j < added && count < maxContacts; ++j)
        {
            contacts[count] = fresh[j];
            nodes[count] = n;
            ++count;
        }
    }
    return count;
}

// Works in place: the write index never passes the read index, so no unread contact is
// overwritten. Two contacts of the same bodies closer than the limit become one. With normals that
// agree, depths of 0.2 and 0.4 give 0.3; with opposed ones the deeper contact wins.
void TerrainWorld::MergeStdContacts(CollisionContact* contacts, int32_t& count, float maxDistanceSquared)
{
    int32_t reduced = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const CollisionContact c = contacts[i];
        bool absorbed = false;
        for (int32_t j = 0; j < reduced && !absorbed; ++j)
        {
            CollisionContact& e = contacts[j];
            if (e.body1 != c.body1 || e.body2 != c.body2 ||
                (e.position - c.position).GetSquaredLength() >= maxDistanceSquared)
                continue;
            absorbed = true;
            // The higher point is kept, whichever of the two normals is taken.
            e.position.y = std::max(e.position.y, c.position.y);
            if (e.normal.Dot(c.normal) > 0.0f)
            {
                Vector3 mean = (e.normal + c.normal) * 0.5f;
                if (mean.GetLength() >= 1e-6f)
                    mean.Normalize();
                e.normal = mean;
                e.depth = (e.depth + c.depth) * 0.5f;
            }
            else if (c.depth > e.depth)
            {
                e.normal = c.normal;
                e.depth = c.depth;
            }
        }
        if (!absorbed)
            contacts[reduced++] = c;
    }
    count = reduced;
}

// Takes back the largest amount that any blocking contact asks for, at most the whole motion, and
// can give the same length back sideways along one contact. A motion of 1 with 0.1 taken back ends
// as 0.9 ahead and 0.1 to the side.
void TerrainWorld::BlockStdMotion(NodePhysicsController* ctrl, const CollisionContact* contacts, INode* const* nodes,
                                  int32_t k, Vector3& motion, bool slide, bool byDepth)
{
    const PhysicsTemplateParams& t = Masks(ctrl->m_Template);
    const float m = motion.GetLength();
    const Vector3 u = m > 1e-6f ? motion * (1.0f / m) : motion;
    float back = 0.0f;
    bool haveSide = false;
    Vector3 side(0.0f, 0.0f, 0.0f);
    Vector3 sideNormal(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < k; ++i)
    {
        const Vector3& n = contacts[i].normal;
        const float nu = n.Dot(u);
        // A contact whose normal points along the motion is being left behind and does not block,
        // so a node can get out of what it touches.
        if (!(t.BlockMask & MaskID(nodes[i])) || nu > 0.0f)
            continue;
        // By depth, only the part of it that lies against the motion counts: a depth of 0.2 met at
        // a cosine of -0.5 takes back 0.1. Otherwise the whole motion goes.
        back = std::max(back, byDepth ? -contacts[i].depth * nu : m);
        if (!slide || haveSide)
            continue;
        Vector3 s = u - n * nu;
        // What is left of the unit direction is shorter than 0.1 here: the hit is almost head-on,
        // and normalizing so small a rest would give an arbitrary side.
        if (s.GetSquaredLength() < 0.01f)
            continue;
        bool against = false;
        // The side must not run into any of the contacts, the non-blocking ones included;
        // otherwise sliding off one would press the node into the next.
        for (int32_t j = 0; j < k && !against; ++j)
            against = contacts[j].normal.Dot(s) < -kAgainstTolerance;
        if (against)
            continue;
        s.Normalize();
        side = s;
        sideNormal = n;
        haveSide = true;
    }
    back = std::min(back, m);
    if (back <= 0.0f)
        return;
    motion = motion - u * back;
    // Hits with a cosine of -0.75 or below are too frontal to slide: the node is held back without
    // the sideways part.
    if (haveSide && sideNormal.Dot(u) > -0.75f)
        motion = motion + side * back;
}

void TerrainWorld::PushStdBodies(NodePhysicsController* ctrl, const Vector3& velocity, const CollisionContact* contacts,
                                 INode* const* nodes, int32_t k)
{
    const PhysicsTemplateParams& t = Masks(ctrl->m_Template);
    for (int32_t i = 0; i < k; ++i)
    {
        if (!(t.PushMask & MaskID(nodes[i])))
            continue;
        INodePhysicsController* body = BodyOf(nodes[i]);
        if (body == nullptr)
            continue;
        // The normal must oppose the velocity, so a body the node moves away from is not dragged
        // along.
        if (body->GetMass() < kPushMassLimit && velocity.Dot(contacts[i].normal) < 0.0f)
            body->Push(velocity, contacts[i].position, kPushStrength);
    }
}

void TerrainWorld::CarryStdByBodies(NodePhysicsController* ctrl, const CollisionContact* contacts, INode* const* nodes,
                                    int32_t k)
{
    const uint32_t id = Masks(ctrl->m_Template).TemplateMaskID;
    for (int32_t i = 0; i < k; ++i)
    {
        // The question is turned round here: the other node's push mask must contain the mover, as
        // it is the body that moves the character.
        if (!(PushMaskOf(nodes[i]) & id))
            continue;
        INodePhysicsController* body = BodyOf(nodes[i]);
        if (body == nullptr)
            continue;
        Vector3 v;
        body->GetPointVelocity(contacts[i].position, v);
        // A body whose contact point recedes from the node does not pull it along.
        if (v.Dot(contacts[i].normal) < 0.0f)
            continue;
        // Velocities are handed over per contact; StepStdControllers turns what has gathered into
        // a displacement and then clears it.
        ctrl->AddCarryVelocity(v);
    }
}

// Meets the other characters one by one, and the motion left by one is what the next works on.
// BlockByStd chooses between stopping and sliding: without it only the part of the motion towards
// the other is removed.
void TerrainWorld::CollideStdWithStd(NodePhysicsController* ctrl, const CollisionObject& moved,
                                     const CollisionObject& current, Vector3& motion, uint32_t mode)
{
    const PhysicsTemplateParams& t = Masks(ctrl->m_Template);
    const INode* self = ctrl->GetNode();
    const bool blockByStd = (ctrl->m_Flags & F::BlockByStd) != 0;
    const bool moverMoves = motion.GetSquaredLength() > 0.01f || (ctrl->m_Flags & F::Impulse);
    for (int32_t i = 0; i < m_CollisionBuffers.NumCandidates; ++i)
    {
        bool sceneNode = false;
        INode* node = CandidateNode(m_CollisionBuffers.Candidates[i], &sceneNode);
        NodePhysicsController* other = sceneNode ? StdOf(node) : nullptr;
        if (other == nullptr || node == self || (other->m_Flags & F::DisabledDynamicCollider))
            continue;
        if (node->IsClassID(NODE_CLASSID_VMF) && (node->GetFlags() & INode::HIDDEN))
            continue;
        const uint32_t id = MaskID(node);
        if (!(t.BlockMask & id))
            continue;
        CollisionObject o;
        Matrix4 scratch;
        other->GetDynamicCollisionObject(o, scratch);
        const bool otherStill = other->m_Motion.GetSquaredLength() <= 0.01f && !(other->m_Flags & F::Impulse);
        // A neighbour that stands still, may be pushed and is already shifted beyond its limit no
        // longer blocks a walking mover, so a character pushed as far as it will go cannot bar the
        // way.
        if (mode == PM_MODE_VELOCITY && otherStill && moverMoves && (other->m_Flags & F::Pushable) &&
            other->IsShiftBeyondLimit() && (t.PushMask & id))
            continue;
        CollisionContact contact;
        // An overlap at the starting place is judged first and by direction alone: motion towards
        // the other is removed, motion away from it is kept, so that two overlapping characters
        // can part.
        if (Collide(&o, &current, 1, &contact, o.Body, current.Body) > 0)
        {
            const Vector3& n = contact.normal;
            const float d = motion.Dot(n);
            if (d > 0.0f)
                motion = blockByStd ? Vector3(0.0f, 0.0f, 0.0f) : motion - n * d;
            continue;
        }
        if (Collide(&o, &moved, 1, &contact, o.Body, moved.Body) > 0)
        {
            const Vector3& n = contact.normal;
            const float d = contact.depth;
            if (!blockByStd)
                motion = motion - n * d;
            else if (d > 0.0f && motion.GetLength() > 0.0f)
                motion = motion - motion * (d / motion.GetLength());
        }
    }
}

} // namespace Vesk
