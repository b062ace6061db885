// Vector2f.h
// A plain pair of floats for 2D offsets and sizes in editor-facing data. No
// arithmetic: it only carries values across to whoever draws them.
#pragma once

namespace CommonCore
{
struct Vector2f
{
    float x = 0.0f;
    float y = 0.0f;

    Vector2f() = default;
    Vector2f(float xValue, float yValue) : x(xValue), y(yValue) {}

    bool operator==(const Vector2f& other) const = default;
};

} // namespace CommonCore
