// <version: vs_2_0>
// The demo cube: transformed, lit by one directional light in world space, textured.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 LightDirection;  // towards the light, world space
float4 LightColor;
float4 TAmbientColor;

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    float3 n = normalize(mul(normal, (float3x3)TWorld));
    float light = saturate(dot(n, LightDirection.xyz));
    o.diffuse = float4(TAmbientColor.rgb + LightColor.rgb * light, 1);
    o.uv = uv;
    return o;
}
