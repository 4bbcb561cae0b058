// <version: vs_2_0>
// Trees, bushes and grass drawn in batches: each copy of the batched mesh carries its copy number
// in BLENDINDICES, which picks that plant's world rows and its bend (x: the wind's sway, y: the
// bend scale, z: the colour variation). The top of the plant sways more than its foot.
float4x4 TCameraViewProj;
float4x3 TWorld[40];
float4 TDeformFactor1[40];
float4 TCameraWorldPos;
float4 TFogParameters; // start, end, 1 / (end - start), density

struct Input
{
    float4 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
    float4 copy : BLENDINDICES;
};

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float fog : FOG;
};

Output VS(Input i)
{
    Output o;
    int4 at = (int4)(i.copy * 255.001953);
    float4 bend = TDeformFactor1[at.x];
    float3 world = mul(i.position, TWorld[at.x]);
    world.x += bend.x * bend.y * i.position.y * 0.05;
    o.position = mul(float4(world, 1), TCameraViewProj);
    float3 n = normalize(mul(i.normal, (float3x3)TWorld[at.x]));
    float facing = dot(n, float3(0.25, 0.85, 0.45));
    float shade = 0.75 + 0.25 * facing + 0.1 * bend.z;
    o.diffuse = float4(0.28 * shade, 0.55 * shade, 0.2 * shade, 1.0);
    o.uv0 = i.uv;
    float eyeDistance = length(TCameraWorldPos.xyz - world);
    o.fog = saturate((TFogParameters.y - eyeDistance) * TFogParameters.z);
    return o;
}
