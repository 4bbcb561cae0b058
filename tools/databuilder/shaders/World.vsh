// <version: vs_2_0>
// The demo level's walls, floors and props: the object's ambient term (its room's ambient light
// tinted by its colour) shaded a little by the facing of the surface, and the distance fog.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 TCameraWorldPos;
float4 TFogParameters; // start, end, 1 / (end - start), density
float4 TAmbientColor;

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv0 : TEXCOORD0;
    float fog : FOG;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL, float2 uv0 : TEXCOORD0)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    float3 world = mul(position, TWorld);
    float3 n = normalize(mul(normal, (float3x3)TWorld));
    // Brighter facing up and toward the far end, darker facing down.
    float facing = dot(n, float3(0.25, 0.85, 0.45));
    // Alpha 0: the frame's alpha is the glow's mask, and these surfaces do not glow.
    o.diffuse = float4(TAmbientColor.rgb * (0.8 + 0.35 * facing), 0.0);
    o.uv0 = uv0;
    float eyeDistance = length(TCameraWorldPos.xyz - world);
    o.fog = saturate((TFogParameters.y - eyeDistance) * TFogParameters.z);
    return o;
}
