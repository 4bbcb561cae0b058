// <version: vs_2_0>
// The demo cube as its effect draws it: transformed, lit by the scene's light (which the effect
// feeds from the shader parameters into c8 to c10), textured.
float4x4 TWorldViewProjection : register(c0);
float4x3 TWorld : register(c4);
float4 LightDirection : register(c8); // towards the light, world space
float4 LightColor : register(c9);
float4 TAmbientColor : register(c10);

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
