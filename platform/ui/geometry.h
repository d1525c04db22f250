// Points, sizes and rectangles, as the Windows API and the framework give
// them (pixels; a rectangle's right and bottom edges lie outside it).
#pragma once

#include "platform/win/types.h"

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// Adds constructors and equality without adding fields, so a CPoint still passes wherever a POINT
// is expected.
class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(LONG px, LONG py) { x = px; y = py; }
    CPoint(POINT p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(LONG w, LONG h) { cx = w; cy = h; }
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(LONG l, LONG t, LONG r, LONG b) { left = l; top = t; right = r; bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    // For example, CRect(10, 20, 30, 25) is 20 wide and 5 high.
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    // A zero or negative width or height counts as empty, which includes inverted rectangles.
    BOOL IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    // The right and bottom edges are excluded: for CRect(10, 20, 30, 25), the point (30, 22) is
    // outside.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(LONG l, LONG t, LONG r, LONG b) { left = l; top = t; right = r; bottom = b; }
    void OffsetRect(LONG dx, LONG dy) { left += dx; right += dx; top += dy; bottom += dy; }
    // These conversions let a CRect be handed straight to calls that take LPRECT or LPCRECT.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
