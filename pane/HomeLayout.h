#pragma once

#include <QRect>
#include <vector>

// Where the home screen puts its captions and tiles for a given width: each
// section that has tiles gets a caption, then its tiles as a grid of 104 x 84
// tiles (8 points apart) or as full-width rows 24 high (2 apart).
namespace HomeLayout {

struct Section {
    int tiles = 0;
    bool list = false;
};

struct Placement {
    std::vector<QRect> captions;           // one per section; empty for a section without tiles
    std::vector<std::vector<QRect>> tiles; // per section, per tile
    int height = 14;                       // the content height
};

Placement place(const std::vector<Section>& sections, int width);

} // namespace HomeLayout
