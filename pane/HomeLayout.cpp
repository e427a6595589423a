/*
 * Turns section sizes and a width into rectangles by moving one y position down the page; no
 * widget is involved. Captions and tiles keep the indexes of the input sections, and a section
 * without tiles takes no height.
 */
#include "pane/HomeLayout.h"

#include <algorithm>

namespace HomeLayout {

Placement place(const std::vector<Section>& sections, int w)
{
    Placement p;
    p.captions.resize(sections.size());
    p.tiles.resize(sections.size());
    int y = 14;
    for (size_t s = 0; s < sections.size(); ++s) {
        const Section& section = sections[s];
        if (section.tiles <= 0)
            continue;
        p.captions[s] = QRect(16, y, w - 32, 18);
        y += 24;
        if (section.list) {
            for (int i = 0; i < section.tiles; ++i) {
                p.tiles[s].push_back(QRect(16, y, std::max(w - 32, 200), 24));
                y += 26;
            }
            y += 18;
            continue;
        }
        int x = 16;
        int rowTop = y;
        for (int i = 0; i < section.tiles; ++i) {
            // The first tile of a row stays on it even when it does not fit.
            if (x > 16 && x + 104 > w - 16) {
                x = 16;
                rowTop += 92;
            }
            p.tiles[s].push_back(QRect(x, rowTop, 104, 84));
            x += 112;
        }
        y = rowTop + 84 + 18;
    }
    p.height = y;
    return p;
}

} // namespace HomeLayout
