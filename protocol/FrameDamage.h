#pragma once

#include <algorithm>
#include <array>
#include <span>

// The parts of the frame painted since they were last taken: a few
// rectangles, each already cut to the frame, as half-open column and row
// ranges. A rectangle inside one already held adds nothing. Past
// kMaxRects the rectangles are merged into their bounding box, which from
// then on grows with every new one: a turn that paints many scattered areas
// repaints one box instead of asking the view for a long list.
struct TDamageRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(const TDamageRect& r) const { return x0 <= r.x0 && y0 <= r.y0 && r.x1 <= x1 && r.y1 <= y1; }
    bool operator==(const TDamageRect&) const = default;
};

class TFrameDamage {
  public:
    static constexpr int kMaxRects = 16;

    // r must not be empty.
    void Add(const TDamageRect& r) {
        if (FCount > 0 && FRects[size_t(FCount - 1)].Contains(r))
            return; // the common case: a fill inside the area painted just before
        if (FMerged) {
            TDamageRect& b = FRects[0];
            b = {std::min(b.x0, r.x0), std::min(b.y0, r.y0), std::max(b.x1, r.x1), std::max(b.y1, r.y1)};
            return;
        }
        for (int i = 0; i < FCount - 1; ++i)
            if (FRects[size_t(i)].Contains(r))
                return;
        if (FCount == kMaxRects) {
            TDamageRect b = r;
            for (const TDamageRect& o : Rects())
                b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
            FRects[0] = b;
            FCount = 1;
            FMerged = true;
            return;
        }
        FRects[size_t(FCount++)] = r;
    }

    bool Empty() const { return FCount == 0; }
    std::span<const TDamageRect> Rects() const { return {FRects.data(), size_t(FCount)}; }
    void Clear() {
        FCount = 0;
        FMerged = false;
    }

  private:
    std::array<TDamageRect, kMaxRects> FRects{};
    int FCount = 0;
    bool FMerged = false;
};
