// The model view: a 3D model shown inside a UI rectangle. Drawing interrupts the UI's 2D batch,
// renders the model (and the models attached to it) through the renderer's main render manager
// with a camera, lights and a viewport of its own, and resumes 2D drawing. The model turns about
// the vertical axis at a set speed, or under the left mouse button when mouse rotation is on.
// The view loads nothing: its owner hands it a model context (which the view then owns) and,
// optionally, an animator context and attached models (which stay the owner's).
#pragma once

#include "Animation/VmfAnimator.h"
#include "Core/Array.h"
#include "Math/Vector4.h"
#include "Platform/gpu/GpuTypes.h"
#include "RenderSystem/RenderManager.h"
#include "UI/UIWindow.h"
#include "Visibility/Camera.h"

namespace Vesk
{
class VmfModelContext;
}

namespace Vesk::ui
{

class ModelViewCtrl : public Window
{
public:
    static constexpr float kNearPlane = 1.0f;
    static constexpr float kFarPlane = 2000.0f;
    static constexpr float kFieldOfView = 0.5235988f; // 30 degrees
    static constexpr float kRadiansPerPixel = 0.01f;

    // A model carried by a node matrix of the main model.
    struct AttachTaged
    {
        VmfModelContext* m_Model;
        int32_t m_MatrixOffset; // bytes into the main model's world matrices
    };

    // The lights of a view: one directional light, its colour blocks and the ambient colour.
    struct LightSet
    {
        Light m_Light;
        ShaderVector m_Color;
        ShaderVector m_Attenuation;
        LightList m_List;
        float m_Ambient[3] = {0.0f, 0.0f, 0.0f};
    };

    ModelViewCtrl();
    ~ModelViewCtrl() override;
    int32_t GetClassKind() override { return UI_VMFVIEW; }
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    Window* CreateReference() override;

    // The default lights and camera, and an identity model matrix; the factory's views and
    // references get them.
    void SetDefaults();
    void SetupCamera();
    void SetModelRotation(float angle);
    // Places the camera at the eye, looking at the target.
    void LookFrom(const Vector3& eye, const Vector3& target);

    // The view takes the model context and deletes it with itself or with the next one.
    void SetModel(VmfModelContext* model);
    VmfModelContext* GetModel() const { return m_pModel; }
    void SetAnimator(VmfAnimator::Context* animator, float speed = 1.0f)
    {
        m_pAnimator = animator;
        m_AnimatorSpeed = speed;
    }
    // Carries a model (not owned) by the world matrix of one of the main model's meshes; false
    // for a null model or a mesh index outside the main model.
    bool Attach(VmfModelContext* model, int32_t meshIndex);
    void DetachAll() { m_Attached.Clear(); }
    int32_t GetNumAttached() const { return m_Attached.Size(); }
    void SetPivot(const Vector3& pivot) { m_Pivot = pivot; }
    void SetAngularSpeed(float radiansPerSecond) { m_AngularSpeed = radiansPerSecond; }
    void SetMouseRotate(bool on) { m_bMouseRotate = on; }
    void SetViewInsets(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        m_ViewInsets = {left, top, right, bottom};
    }
    void SetAmbient(float r, float g, float b);
    float GetAngle() const { return m_Angle; }
    Camera& GetCamera() { return m_Camera; }
    const LightSet& GetLights() const { return m_Lights; }
    const Matrix4& GetModelMatrix() const { return m_ModelMatrix; }
    // The viewport the view draws into, from its screen rectangle and insets.
    D3DVIEWPORT9 ViewportRect() const;

private:
    LightSet m_Lights;
    Camera m_Camera;
    Vector3 m_Pivot{0.0f, 0.0f, 0.0f};
    float m_Angle = 0.0f;
    float m_AngularSpeed = 1.0f;
    VmfModelContext* m_pModel = nullptr;
    VmfAnimator::Context* m_pAnimator = nullptr;
    float m_AnimatorSpeed = 1.0f;
    Matrix4 m_ModelMatrix;
    bool m_bMouseRotate = false;
    WindowPoint m_LastMouse = {0, 0};
    bool m_bRotating = false;
    WindowRect m_ViewInsets = {0, 0, 0, 0};
    Array<AttachTaged> m_Attached{16};
};

} // namespace Vesk::ui
