#pragma once

#include <algorithm>
#include <cstdint>

namespace pravelo {

struct Size {
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Size &, const Size &) = default;
};

struct Point {
    int x = 0;
    int y = 0;

    friend bool operator==(const Point &, const Point &) = default;
};

// A rectangle of whole pixels. right() and bottom() are the last column and row inside it (x + width - 1),
// as the monitor rule and the window frames of every system count them.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static Rect fromEdges(int left, int top, int exclusiveRight, int exclusiveBottom) {
        return {left, top, exclusiveRight - left, exclusiveBottom - top};
    }

    int left() const { return x; }
    int top() const { return y; }
    int right() const { return x + width - 1; }
    int bottom() const { return y + height - 1; }
    Point topLeft() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The middle pixel, rounded towards the top-left.
    Point center() const {
        return {int((std::int64_t(left()) + right()) / 2), int((std::int64_t(top()) + bottom()) / 2)};
    }
    bool contains(Point p) const {
        return p.x >= left() && p.x <= right() && p.y >= top() && p.y <= bottom();
    }
    // The common part; empty (0 x 0) when they do not overlap.
    Rect intersected(const Rect &other) const {
        if (isEmpty() || other.isEmpty())
            return {};
        const std::int64_t l = std::max<std::int64_t>(x, other.x);
        const std::int64_t t = std::max<std::int64_t>(y, other.y);
        const std::int64_t r =
            std::min<std::int64_t>(std::int64_t(x) + width, std::int64_t(other.x) + other.width);
        const std::int64_t b =
            std::min<std::int64_t>(std::int64_t(y) + height, std::int64_t(other.y) + other.height);
        if (r <= l || b <= t)
            return {};
        return {int(l), int(t), int(r - l), int(b - t)};
    }

    friend bool operator==(const Rect &, const Rect &) = default;
};

} // namespace pravelo
