// A colour as four floats, 1.0 being full intensity.
#pragma once

struct Color {
    float r, g, b, a;

    constexpr Color() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    // out = all four components times f.
    Color& getScaledBy(float f, Color& out) const
    {
        out.r = r * f; out.g = g * f; out.b = b * f; out.a = a * f;
        return out;
    }
};

static_assert(sizeof(Color) == 16);
