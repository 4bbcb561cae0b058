// Statements of every form the grammar knows.
float Scale = 2 * 3 + 1;
float4 Color = { 1, 2, 3, 4 };
string Label = name : "hello world";
technique = {
    pass P0 = {
        Blend = true;
    };
};
float Arr[4] = { 1, 2, 3, 4 };
float [4] Arr2 = { 5 };
texture Tex < string UIName = "Diffuse"; int Mip = 2; > = Default;
SetFlags A, B C;
