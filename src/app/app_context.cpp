/*
 * Gathers the startup description from the page and script modules and paints the icon, while
 * identity and window values come from the defaults in the struct definitions.
 */
#include "app/app_context.h"

#include "app/shell_scripts.h"

namespace quillmar::app {

namespace {

// A 16x16 mark: a dark-blue tile with a light ring, drawn rather than stored.
WindowIcon default_window_icon()
{
    WindowIcon icon;
    icon.rgba.resize(static_cast<std::size_t>(icon.size * icon.size * 4));
    for (int y = 0; y < icon.size; ++y) {
        for (int x = 0; x < icon.size; ++x) {
            // Doubling keeps the centre, which lies between pixels 7 and 8, in whole numbers, so
            // the bounds 64 and 144 mean radii of 4 and 6 pixels. At y = 7, x = 2 gives 121 + 1 =
            // 122, ring; x = 1 gives 169 + 1 = 170, tile.
            const int dx = 2 * x + 1 - icon.size;
            const int dy = 2 * y + 1 - icon.size;
            const int distance = dx * dx + dy * dy;
            const bool ring = distance >= 64 && distance <= 144;
            auto* pixel = &icon.rgba[static_cast<std::size_t>((y * icon.size + x) * 4)];
            pixel[0] = ring ? 0xe8 : 0x1f;
            pixel[1] = ring ? 0xf0 : 0x3a;
            pixel[2] = ring ? 0xff : 0x6b;
            pixel[3] = 0xff;
        }
    }
    return icon;
}

} // namespace

AppContext generate_app_context()
{
    AppContext context;
    context.content_security_policy = page_content_security_policy();
    context.assets = page_assets();
    context.scripts = injected_scripts();
    context.icon = default_window_icon();
    return context;
}

} // namespace quillmar::app
