// The vision analyzer (component 13): how well the player can be seen at a spot. It holds the
// level's grass vision layers (byte grids over rectangles of the ground, from a "LVGS" file),
// the outdoor vision map (a square byte grid from the level's 'ODGL' chunk), the outdoor
// coefficients and the custom vision zones scripts set; ComputeVision combines the light there
// and the grass around it into one visibility (1 fully visible, 0 hidden). The maps do not
// change after the level has loaded, so the queries take no lock and run on the AI thread and,
// through ComputeVisionAsyncWorker, on the AI service thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/manager/AI_PlayerVisionJob.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_Object.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class WorldWrapper;

// Query flags of ComputeVision.
enum VisionFlags : uint32_t
{
    VISION_LIGHT = 1,             // include the light term
    VISION_GRASS = 2,             // include the grass term
    VISION_LIGHT_AT_POSITION = 4, // take the light at the position itself, not above it
};

// Weights of a query and an optional observer's eye.
struct VisionParams
{
    float coeff0 = 1.0f; // weight of the light term
    float coeff1 = 1.0f; // weight of the grass term
    const Vector3* eye = nullptr;
};

class VisionAnalyzer : public IComponent, public ILightProbe
{
public:
    static constexpr uint32_t ClassId = COMPONENT_VISION_ANALYZER;
    static constexpr uint32_t GRASS_MAGIC = 0x5347564C; // "LVGS"
    static constexpr uint32_t OUTDOOR_TAG = 0x4F44474C; // 'ODGL'
    static constexpr uint16_t SAVE_VERSION = 0x1000;

    struct GrassVisionLayer
    {
        uint8_t* data = nullptr; // width x height bytes, row z at data[z * width]
        int32_t width = 0;
        int32_t height = 0;
        Box3 box{};
    };

    struct CustomVisionZone
    {
        uint32_t active = 0;
        Box3 box{};
        float value = 0.0f;
        uint32_t id = 0;
    };

    explicit VisionAnalyzer(Manager* manager);
    ~VisionAnalyzer() override;
    VisionAnalyzer(const VisionAnalyzer&) = delete;
    VisionAnalyzer& operator=(const VisionAnalyzer&) = delete;

    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "vision analyzer"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The grass vision map file at the path (through the file system). False, and the layers
    // left as they were, when it cannot be opened or is not a whole, well-formed map.
    bool LoadGrassVisionMap(const char* path);
    // The same from bytes in memory.
    bool LoadGrassVisionMap(const uint8_t* bytes, size_t size);
    // The body of the level's 'ODGL' chunk. False, and the previous map kept, on a broken body.
    bool LoadOutdoorVisionMap(ILoad* stream);

    // One bilinear sample of the first layer holding the point; 1.0 outside every layer.
    float SampleGrass(const Vector3& point) const;
    // The nine-point smoothed sample of the layer holding the point; 1.0 outside every layer.
    float SampleGrassSmoothed(const Vector3& point) const;
    // The outdoor map's visibility at the point; 1.0 outside its box or without a map.
    float GetOutdoorVisibility(const Vector3& point) const;
    bool HasOutdoorMap() const { return m_OutdoorMap != nullptr; }

    void SetOutdoorVisionCoeff(float threshold, float scale, float exponent);
    float GetOutdoorThreshold() const { return m_OutdoorThreshold; }
    float GetOutdoorScale() const { return m_OutdoorScale; }
    float GetOutdoorExponent() const { return m_OutdoorExponent; }

    // Ids 0 and 0xFFFFFFFF never replace: any other first removes the zones with that id.
    void AddCustomVisionZone(uint32_t id, const Box3& box, float value);
    void RemoveCustomVisionZone(uint32_t id);
    uint32_t NumCustomZones() const { return uint32_t(m_CustomZones.size()); }
    const CustomVisionZone& GetCustomZone(uint32_t index) const { return m_CustomZones[index]; }
    uint32_t NumGrassLayers() const { return uint32_t(m_GrassLayers.size()); }
    const GrassVisionLayer& GetGrassLayer(uint32_t index) const { return m_GrassLayers[index]; }

    // The single entry point: the smaller of the light term (flag 1) and the grass term (flag 2),
    // each weighted by the parameters when given; 1.0 for flags 0.
    float ComputeVision(const Vector3& position, uint32_t flags, const VisionParams* params) const;
    float GetLightVisibility(const Vector3& position, bool atPosition) const;
    // How steeply and from how near the eye looks at the target: 1 within 5 horizontally.
    static float GetElevationVisibility(const Vector3& target, const Vector3& eye);
    // The grass between the target and the eye (four samples along the line).
    float GetGrassToEye(const Vector3& target, const Vector3& eye) const;

    // The light probe of dead bodies and the player: ComputeVision without parameters.
    float ProbeLight(const Vector3& point, uint32_t mode) override;

    // The vision analyzer of a manager, or null when its slot holds another component.
    static VisionAnalyzer* Of(const Manager* manager);

private:
    void FreeGrassLayers(std::vector<GrassVisionLayer>& layers);
    WorldWrapper* World() const;

    std::vector<GrassVisionLayer> m_GrassLayers;
    std::vector<CustomVisionZone> m_CustomZones;
    uint8_t* m_OutdoorMap = nullptr;
    uint32_t m_OutdoorVisionMapSize = 0;
    uint32_t m_OutdoorSide = 0;
    Box3 m_OutdoorBox{};
    float m_OutdoorThreshold = 0.0f;
    float m_OutdoorScale = 1.0f;
    float m_OutdoorExponent = 1.0f;
};

// The vision job of the service thread: ComputeVision at a copied position with copied
// parameters (the eye position copied too), reported as a float Variant to the receiver on the
// AI thread. The job is cut, never delivered, once its receiver's object goes away.
class ComputeVisionAsyncWorker : public PlayerVisionJob
{
public:
    static_assert(Probe().mode == VISION_LIGHT, "a player's probe takes the light term");

    // A job for the receiver (null for none) with its two identifying words.
    ComputeVisionAsyncWorker(Manager* manager, IAsyncCallback* receiver, uint32_t kind, uint32_t request,
                             const Vector3& position, uint32_t flags, const VisionParams* params);
    // A player's job of kind JOB_KIND from his probe (no eye).
    ComputeVisionAsyncWorker(Manager* manager, IAsyncCallback* receiver, uint32_t request, const Probe& probe);

    // 1 with the float visibility; 2 once the receiver is gone.
    uint32_t ServiceUpdate(utility::Variant* result) override;
    // An object-destroyed event naming the receiver's object cuts the job: answers true.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    const Probe& GetProbe() const override { return m_Probe; }
    bool HasEyeCopy() const { return (m_EyeFlags & 1u) != 0; }
    const Vector3& GetEyeCopy() const { return m_EyeCopy; }
    bool IsReceiverGone() const { return m_ReceiverGone.load(std::memory_order_acquire); }

private:
    Manager* m_Manager;
    IAsyncCallback* m_Receiver;
    const void* m_ReceiverObject; // the receiver's whole object, as events name it
    Probe m_Probe;
    const Vector3* m_Eye = nullptr;
    Vector3 m_EyeCopy{0.0f, 0.0f, 0.0f};
    uint32_t m_EyeFlags = 0;
    std::atomic<bool> m_ReceiverGone{false};
};

} // namespace Vesk::kavrel::ai
