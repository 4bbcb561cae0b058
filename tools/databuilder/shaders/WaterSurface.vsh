// <version: vs_2_0>
// The open water's surface: the grid is lifted by the four waves of the ocean's block
// (OceanParams: 18 vectors, see the world's ocean) and faded into the horizon band.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 OceanParams[18];
float4 WaterTime; // x: the world's time

struct Output
{
    float4 position : POSITION;
    float4 tint : COLOR0;
    float2 uv : TEXCOORD0;
    float3 toEye : TEXCOORD1;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    float3 world = mul(position, TWorld);
    // OceanParams[1]: angular speeds, [2]: amplitudes, [3], [4]: the wave vectors' x and z.
    float4 phase = world.x * OceanParams[3] + world.z * OceanParams[4] - OceanParams[1] * WaterTime.x;
    float4 c = cos(phase);
    float4 s = sin(phase);
    float lift = dot(OceanParams[2], c) + dot(OceanParams[2], s);
    float4 lifted = float4(world.x, world.y + lift, world.z, 1);
    o.position = mul(lifted, TWorldViewProjection);
    // OceanParams[6]: the horizon band's near, far, inverse width and factor.
    float fade = saturate((o.position.w - OceanParams[6].x) * OceanParams[6].z) * OceanParams[6].w;
    o.tint = float4(OceanParams[10].xyz, 1 - fade);
    o.uv = uv + OceanParams[7].xy * WaterTime.x;
    o.toEye = -lifted.xyz;
    return o;
}
