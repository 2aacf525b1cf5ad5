float4 v = {1, 2, 3};
glsl a { }
technique t { pass { vertex = a; fragment = a; } }