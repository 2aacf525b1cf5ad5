// The text-to-screen effect, "[Shared]\Shaders\textoscreen.fx.prd": the device's
// picture-adjustment pass at the end of every frame. The pass draws a screen quad in
// clip space over the frame copied into TexMain and writes, per colour channel x:
//
//     x = (x - 0.5) * (1 + contrast) + 0.5      contrast 0: unchanged
//     x = clamp(x * brightness, 0, 1)            brightness = offset + 1; 1: unchanged
//     x = x ^ gamma                              gamma = 1 / the gamma setting; 1: unchanged
//
// Alpha is copied. The texel under each pixel is read exactly (point filtering, the
// texel centre), so neutral settings give the frame back unchanged.

texture TexMain;
float contrast = 0.0;
float brightness = 1.0;
float gamma = 1.0;

sampler sMain {
    Texture = TexMain;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

glsl vsScreen {
    out vec2 uv;
    void main()
    {
        uv = d3d_TexCoord0.xy;
        gl_Position = d3dPosition(vec4(d3d_Position.xyz, 1.0));
    }
}

glsl fsContrastBrightnessGamma {
    in vec2 uv;
    layout(location = 0) out vec4 colour;
    void main()
    {
        vec4 texel = texture(sMain, uv + 0.5 / vec2(textureSize(sMain, 0)));
        vec3 c = (texel.rgb - 0.5) * (1.0 + contrast) + 0.5;
        c = clamp(c * brightness, 0.0, 1.0);
        c = clamp(pow(max(c, vec3(1e-6)), vec3(gamma)), 0.0, 1.0);
        colour = vec4(c, texel.a);
        d3dAlphaTest(colour.a);
    }
}

technique ContrastBrightnessGamma {
    pass { vertex = vsScreen; fragment = fsContrastBrightnessGamma; }
}
