// The page's glyphs as the window draws them under a virtual X server: the result tree's folder icons and the
// Chinese breadcrumb's full-width brackets come from fonts the machine must have; without them each is drawn as the
// replacement box. Each glyph's pixels in a screenshot are compared with those of a character no font holds. The
// screen may lag behind the page on a busy machine, so the screenshot is used once it shows a marker drawn together
// with the probes, never after a set time.
#include "app/window/window_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/app_context.h"
#include "support/temp_dir.h"

namespace quillmar::app {
namespace {

// One task whose tree is Scan Results > D: > {Deleted, Other}, with one deleted file in Deleted.
std::string answer_of(const commands::Call& call)
{
    const auto& parent = call.arguments.contains("parentId") ? call.arguments["parentId"] : core::Json();
    const auto folder = [](int id, const char* name, int deleted) {
        return nlohmann::json { { "id", id }, { "name", name }, { "isDirectory", true }, { "size", 0 },
            { "deleted", false }, { "hasDeletedChildren", deleted > 0 }, { "deletedFileCount", deleted },
            { "children", nlohmann::json::array() } };
    };
    if (call.name == "get_platform")
        return "\"windows\"";
    if (call.name == "list_tasks")
        return R"([{"id":"t1","name":"glyphs","mode":"quick","status":"completed","progress":1,"message":""}])";
    if (call.name == "list_tree_child_dirs" && parent.is_null())
        return nlohmann::json::array({ folder(1, "Scan Results", 2) }).dump();
    if (call.name == "list_tree_children" && parent == 1)
        return nlohmann::json::array({ folder(2, "D:", 2) }).dump();
    if (call.name == "list_tree_children" && parent == 2)
        return nlohmann::json::array({ folder(3, "Deleted", 1), folder(4, "Other", 1) }).dump();
    if (call.name == "list_files_in_folder_node")
        return R"({"files":[{"id":9,"taskId":"t1","path":"/D:/Deleted/a.txt","name":"a.txt","size":3,"mimeType":null,)"
               R"("category":"document","deleted":true,"recoverablePath":null,"inode":"5","modifiedAt":null}],)"
               R"("total":1,"offset":0,"limit":500})";
    if (call.name.starts_with("list_tree"))
        return "[]";
    return "null";
}

// Places, for each glyph to check, a probe holding U+10FFFD (a character no font holds) in the same font at the same
// sub-pixel offset, over an empty stretch of the window, and beside them a square of the colour `marker`. Once the
// fonts are ready and two frames after the probes were placed, window.glyphProbes holds their boxes as JSON. A glyph
// no font holds may have an empty box: that is a result (nothing drawn), not a state to wait out.
constexpr const char* place_probes = R"JS((function (kind, marker) {
    window.glyphProbes = '';
    const plain = (rect) => ({ left: rect.left, top: rect.top, width: rect.width, height: rect.height });
    const glyphs = () => {
        if (kind === 'icons') {
            return [...document.querySelectorAll('#dir-tree .tree-node[data-name]')].map((row) => {
                const icon = row.querySelector(':scope > .icon');
                return { name: row.dataset.name, rect: plain(icon.getBoundingClientRect()),
                    style: getComputedStyle(icon, '::before'), align: 'center' };
            });
        }
        const crumb = document.querySelector('#tree-breadcrumb');
        const text = crumb.firstChild;
        return ['（', '项', '）'].map((glyph) => {
            const range = document.createRange();
            const at = text.data.indexOf(glyph);
            range.setStart(text, at);
            range.setEnd(text, at + 1);
            return { name: glyph, rect: plain(range.getBoundingClientRect()), style: getComputedStyle(crumb),
                align: 'left' };
        });
    };
    const probe = (glyph, index) => {
        const rect = glyph.rect;
        const element = document.createElement('div');
        element.className = 'glyph-probe';
        element.textContent = String.fromCodePoint(0x10fffd);
        const left = 700 + (rect.left % 1);
        const top = 120 + 48 * index + (rect.top % 1);
        element.style.cssText = 'position:fixed;z-index:9;margin:0;padding:0;white-space:pre;overflow:hidden;' +
            'left:' + left + 'px;top:' + top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px;' +
            'text-align:' + glyph.align + ';background:' + getComputedStyle(document.body).backgroundColor;
        for (const key of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'lineHeight', 'color'])
            element.style[key] = glyph.style[key];
        document.body.append(element);
        return { name: glyph.name, glyph: rect, probe: plain(element.getBoundingClientRect()) };
    };
    const place = () => {
        const boxes = glyphs().map(probe);
        const square = document.createElement('div');
        square.className = 'glyph-probe';
        square.style.cssText = 'position:fixed;z-index:9;left:660px;top:120px;width:24px;height:24px;background:' +
            marker;
        document.body.append(square);
        // The first frame paints the probes; the second begins once it is done.
        requestAnimationFrame(() => requestAnimationFrame(() => { window.glyphProbes = JSON.stringify(boxes); }));
    };
    document.fonts.ready.then(place);
    return 'placing';
}))JS";

// The middle of the marker square (24 pixels wide at 660, 120), in page pixels.
constexpr int marker_x = 672;
constexpr int marker_y = 132;

struct Box {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

Box pixel_box(const nlohmann::json& rect)
{
    const double left = rect["left"];
    const double top = rect["top"];
    const int x = static_cast<int>(left);
    const int y = static_cast<int>(top);
    return { x, y, static_cast<int>(left + double(rect["width"])) + 1 - x,
        static_cast<int>(top + double(rect["height"])) + 1 - y };
}

// The pixels of a box that differ from its corner (its background), trimmed to their bounding box.
struct Ink {
    int width { 0 };
    int height { 0 };
    std::vector<bool> mask;
    int count { 0 };
};

Ink ink_in(GdkPixbuf* shot, Box box)
{
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    box.width = std::min(box.width, gdk_pixbuf_get_width(shot) - box.x);
    box.height = std::min(box.height, gdk_pixbuf_get_height(shot) - box.y);
    const auto at = [&](int x, int y) { return pixels + (box.y + y) * stride + (box.x + x) * channels; };
    const guchar* background = at(0, 0);
    const auto is_ink = [&](int x, int y) {
        const guchar* p = at(x, y);
        int difference = 0;
        for (int c = 0; c < 3; ++c)
            difference = std::max(difference, std::abs(int(p[c]) - int(background[c])));
        return difference > 48;
    };
    int left = box.width, top = box.height, right = -1, bottom = -1;
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            if (!is_ink(x, y))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    Ink ink;
    if (right < 0)
        return ink;
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            ink.mask.push_back(is_ink(x, y));
            ink.count += ink.mask.back() ? 1 : 0;
        }
    }
    return ink;
}

// True when two inks have the same shape: the same size within a pixel and nine in ten of their pixels in common.
bool same_shape(const Ink& a, const Ink& b)
{
    if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1)
        return false;
    int common = 0;
    for (int y = 0; y < std::min(a.height, b.height); ++y) {
        for (int x = 0; x < std::min(a.width, b.width); ++x)
            common += a.mask[y * a.width + x] && b.mask[y * b.width + x] ? 1 : 0;
    }
    return common * 10 >= std::max(a.count, b.count) * 9;
}

struct Drawn {
    std::string name;
    int ink { 0 };
    bool replacement_box { false };
};

// Where the page's pixels begin in the window.
struct Point {
    int x { 0 };
    int y { 0 };
};

Point page_origin(GtkWindow* window)
{
    Point origin;
    gtk_widget_translate_coordinates(
        gtk_bin_get_child(GTK_BIN(window)), GTK_WIDGET(window), 0, 0, &origin.x, &origin.y);
    return origin;
}

// The window's pixels as the X server holds them: what the user sees, which may lag behind what the page has drawn.
GdkPixbuf* screenshot(GtkWindow* window)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
}

// True when the pixel at the page's point has the colour, give or take a little.
bool shows_colour(GdkPixbuf* shot, Point origin, Point at, const std::array<int, 3>& colour)
{
    const int x = origin.x + at.x;
    const int y = origin.y + at.y;
    if (x >= gdk_pixbuf_get_width(shot) || y >= gdk_pixbuf_get_height(shot))
        return false;
    const guchar* pixel
        = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(pixel[c]) - colour[c]) > 16)
            return false;
    }
    return true;
}

std::vector<Drawn> compare_with_probes(GdkPixbuf* shot, Point origin, const std::string& boxes_json)
{
    std::vector<Drawn> drawn;
    for (const auto& box : nlohmann::json::parse(boxes_json)) {
        Box glyph = pixel_box(box["glyph"]);
        Box probe = pixel_box(box["probe"]);
        for (Box* each : { &glyph, &probe }) {
            each->x += origin.x;
            each->y += origin.y;
        }
        const Ink shown = ink_in(shot, glyph);
        drawn.push_back({ box["name"], shown.count, same_shape(shown, ink_in(shot, probe)) });
    }
    return drawn;
}

// The two rounds of measuring: the English page's tree icons, then the Chinese breadcrumb. The second round's probes
// take the places of the first's, and its marker another colour, so a screen that still shows the first round is
// never taken for the second.
struct Round {
    const char* kind;
    const char* glyphs_shown; ///< a question the page answers "yes" once the round's glyphs are in it
    const char* marker_css;
    std::array<int, 3> marker;
};

constexpr Round rounds[] = {
    { "icons",
        "/Deleted（/.test(document.querySelector('#tree-breadcrumb').textContent) && "
        "document.querySelectorAll('#dir-tree .tree-node').length === 4 ? 'yes' : 'no'",
        "rgb(255, 0, 255)", { 255, 0, 255 } },
    { "breadcrumb", "/项）$/.test(document.querySelector('#tree-breadcrumb').textContent) ? 'yes' : 'no'",
        "rgb(0, 255, 255)", { 0, 255, 255 } },
};

// What the script waits for next, each a condition on the page or on the screen, never a time.
enum class Step {
    TaskListed,
    GlyphsShown,
    ProbesPlaced,
    ProbesOnScreen,
};

const char* description(Step step)
{
    switch (step) {
    case Step::TaskListed:
        return "the task listed";
    case Step::GlyphsShown:
        return "the glyphs shown";
    case Step::ProbesPlaced:
        return "the probes placed";
    case Step::ProbesOnScreen:
        return "the probes on the screen";
    }
    return "";
}

// Steps run one after another on the main loop; an evaluation's answer arrives in `answer`.
struct Script {
    Shell* shell { nullptr };
    Step step { Step::TaskListed };
    std::size_t round { 0 };
    int ticks { 0 };
    bool asking { false };
    std::string answer {};
    std::string boxes {};
    std::vector<std::vector<Drawn>> drawn {};
};

void ask(WebKitWebView* view, const std::string& script_text, Script& script)
{
    script.asking = true;
    script.answer.clear();
    webkit_web_view_evaluate_javascript(
        view, script_text.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& owner = *static_cast<Script*>(data);
            owner.asking = false;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value == nullptr)
                return;
            char* text = jsc_value_to_string(value);
            owner.answer = text ? text : "";
            g_free(text);
            g_object_unref(value);
        },
        &script);
}

GtkWindow* main_window()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (std::string_view(gtk_widget_get_name(GTK_WIDGET(item->data))) == "main")
            found = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return found;
}

// Asks the page a question until it answers "yes".
bool page_says_yes(WebKitWebView* view, Script& script, const char* question)
{
    if (script.answer == "yes")
        return true;
    ask(view, question, script);
    return false;
}

// Measures the glyphs once the screen shows the round's probes; false while it does not yet.
bool measure_when_on_screen(GtkWindow* window, Script& script)
{
    GdkPixbuf* shot = screenshot(window);
    if (shot == nullptr)
        return false;
    const Point origin = page_origin(window);
    const bool shown = shows_colour(shot, origin, { marker_x, marker_y }, rounds[script.round].marker);
    if (shown)
        script.drawn.push_back(compare_with_probes(shot, origin, script.boxes));
    g_object_unref(shot);
    return shown;
}

gboolean advance(gpointer data)
{
    auto& script = *static_cast<Script*>(data);
    GtkWindow* window = main_window();
    if (++script.ticks > 600 || window == nullptr) {
        script.shell->request_exit(1);
        return G_SOURCE_REMOVE;
    }
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    if (webkit_web_view_is_loading(view) || script.asking)
        return G_SOURCE_CONTINUE;
    const Round& round = rounds[script.round];
    switch (script.step) {
    case Step::TaskListed: // boot has listed the task: open its results
        if (!page_says_yes(view, script, "document.querySelector('#tasks-body tr[data-task-id]') ? 'yes' : 'no'"))
            return G_SOURCE_CONTINUE;
        ask(view, "openTaskResults('t1'); 'opened'", script);
        script.step = Step::GlyphsShown;
        return G_SOURCE_CONTINUE;
    case Step::GlyphsShown:
        if (!page_says_yes(view, script, round.glyphs_shown))
            return G_SOURCE_CONTINUE;
        ask(view, std::string(place_probes) + "('" + round.kind + "', '" + round.marker_css + "')", script);
        script.step = Step::ProbesPlaced;
        return G_SOURCE_CONTINUE;
    case Step::ProbesPlaced:
        if (!script.answer.starts_with('[')) {
            ask(view, "window.glyphProbes", script);
            return G_SOURCE_CONTINUE;
        }
        script.boxes = script.answer;
        script.step = Step::ProbesOnScreen;
        return G_SOURCE_CONTINUE;
    case Step::ProbesOnScreen:
        if (!measure_when_on_screen(window, script)) {
            // The page is asked something while the screen catches up: a script context left unused for some
            // seconds is released, and that teardown inside the system's JavaScript library trips the
            // undefined-behaviour checker this build runs under.
            ask(view, "'waiting'", script);
            return G_SOURCE_CONTINUE;
        }
        if (++script.round == std::size(rounds)) {
            script.shell->request_exit(0);
            return G_SOURCE_REMOVE;
        }
        ask(view, "document.querySelectorAll('.glyph-probe').forEach((p) => p.remove()); setLanguage('cn'); 'cn'",
            script);
        script.step = Step::GlyphsShown;
        return G_SOURCE_CONTINUE;
    }
    return G_SOURCE_CONTINUE;
}

TEST(PageGlyphs, TreeIconsAndTheChineseBreadcrumbAreDrawnNotReplacementBoxes)
{
    testing::TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_TRUE(open_display()) << "no display: run under xvfb-run";
    const AppContext context = generate_app_context();
    auto shell = make_window_shell(context);
    ASSERT_TRUE(shell) << shell.error();

    Script script { shell->get() };
    const int code = (*shell)->run(ShellHooks {
        .setup = [&] { g_timeout_add(100, advance, &script); },
        .on_run_event = [](RunEvent) {},
        .handle_call = [](commands::Call call) { call.responder->resolve(answer_of(call)); },
    });
    ASSERT_EQ(code, 0) << "the window closed or a minute passed waiting for " << description(script.step)
                       << " in round " << rounds[std::min(script.round, std::size(rounds) - 1)].kind;
    ASSERT_EQ(script.drawn.size(), std::size(rounds));

    const auto names = [](const std::vector<Drawn>& drawn) {
        std::vector<std::string> found;
        for (const Drawn& each : drawn)
            found.push_back(each.name);
        return found;
    };
    EXPECT_EQ(names(script.drawn[0]), (std::vector<std::string> { "Scan Results", "D:", "Deleted", "Other" }));
    EXPECT_EQ(names(script.drawn[1]), (std::vector<std::string> { "（", "项", "）" }));
    for (const auto& drawn : script.drawn) {
        for (const Drawn& glyph : drawn) {
            SCOPED_TRACE(glyph.name);
            EXPECT_GT(glyph.ink, 0) << "nothing drawn";
            EXPECT_FALSE(glyph.replacement_box) << "drawn as the replacement box";
        }
    }
}

} // namespace
} // namespace quillmar::app
