// The fixed description of the desktop program the shell needs before it starts: identity, the one window, the
// page's policy, the embedded page files, the injected scripts and the window icon. Built from constants only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_assets.h"

namespace quillmar::app {

struct WindowOptions {
    std::string_view label { "main" };
    std::string_view url { "index.html" };
    std::string_view title { "Quillmar" };
    int width { 1100 };
    int height { 720 };
    int min_width { 900 };
    int min_height { 600 };
    bool center { false };
    bool resizable { true };
    /// The web view keeps its storage (the page's language and theme) between runs.
    bool incognito { false };
};

/// A square RGBA image, row by row.
struct WindowIcon {
    int size { 16 };
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    std::string_view product_name { "Quillmar" };
    std::string_view version { "1.0.0" };
    std::string_view identifier { "com.tobenik.quillmar" };
    std::string_view short_name { "vesko" };
    WindowOptions window;
    std::string content_security_policy;
    std::span<const PageAsset> assets;
    std::array<std::string_view, 3> scripts;
    WindowIcon icon;
};

/// Called once per run, on the context thread.
[[nodiscard]] AppContext generate_app_context();

} // namespace quillmar::app
