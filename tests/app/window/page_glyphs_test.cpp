// The page's glyphs as the window draws them under a virtual X server: the result tree's folder icons and the
// Chinese breadcrumb's full-width brackets come from fonts the machine must have; without them each is drawn as the
// replacement box. Each glyph's pixels in a screenshot are compared with those of a character no font holds.
#include "app/window/window_shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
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

// Measures the glyphs to check and places, for each, a probe holding U+10FFFD (a character no font holds) in the
// same font at the same sub-pixel offset, over an empty stretch of the window. Answers the boxes as JSON.
constexpr const char* measure_glyphs = R"JS((function (kind) {
    const boxes = [];
    const probe = (name, rect, style, align) => {
        const index = boxes.length;
        const element = document.createElement('div');
        element.className = 'glyph-probe';
        element.textContent = String.fromCodePoint(0x10fffd);
        const left = 700 + (rect.left % 1);
        const top = 120 + 48 * index + (rect.top % 1);
        element.style.cssText = 'position:fixed;z-index:9;margin:0;padding:0;white-space:pre;overflow:hidden;' +
            'left:' + left + 'px;top:' + top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px;' +
            'text-align:' + align + ';background:' + getComputedStyle(document.body).backgroundColor;
        for (const key of ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'lineHeight', 'color'])
            element.style[key] = style[key];
        document.body.append(element);
        const at = element.getBoundingClientRect();
        boxes.push({ name, glyph: rect, probe: { left: at.left, top: at.top, width: at.width, height: at.height } });
    };
    const plain = (rect) => ({ left: rect.left, top: rect.top, width: rect.width, height: rect.height });
    if (kind === 'icons') {
        for (const row of document.querySelectorAll('#dir-tree .tree-node[data-name]')) {
            const icon = row.querySelector(':scope > .icon');
            probe(row.dataset.name, plain(icon.getBoundingClientRect()), getComputedStyle(icon, '::before'), 'center');
        }
    } else {
        const crumb = document.querySelector('#tree-breadcrumb');
        const text = crumb.firstChild;
        for (const glyph of ['（', '项', '）']) {
            const range = document.createRange();
            const at = text.data.indexOf(glyph);
            range.setStart(text, at);
            range.setEnd(text, at + 1);
            probe(glyph, plain(range.getBoundingClientRect()), getComputedStyle(crumb), 'left');
        }
    }
    return JSON.stringify(boxes);
}))JS";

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

std::vector<Drawn> compare_with_probes(GtkWindow* window, const std::string& boxes_json)
{
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    int view_x = 0, view_y = 0;
    gtk_widget_translate_coordinates(view, GTK_WIDGET(window), 0, 0, &view_x, &view_y);
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    GdkPixbuf* shot
        = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface), gdk_window_get_height(surface));
    std::vector<Drawn> drawn;
    if (shot == nullptr)
        return drawn;
    for (const auto& box : nlohmann::json::parse(boxes_json)) {
        Box glyph = pixel_box(box["glyph"]);
        Box probe = pixel_box(box["probe"]);
        for (Box* each : { &glyph, &probe }) {
            each->x += view_x;
            each->y += view_y;
        }
        const Ink shown = ink_in(shot, glyph);
        drawn.push_back({ box["name"], shown.count, same_shape(shown, ink_in(shot, probe)) });
    }
    g_object_unref(shot);
    return drawn;
}

// Steps run one after another on the main loop; an evaluation's answer arrives in `answer`.
struct Script {
    Shell* shell { nullptr };
    int step { 0 };
    int ticks { 0 };
    int settled_ticks { 0 };
    std::optional<std::string> answer {};
    std::vector<Drawn> icons {};
    std::vector<Drawn> breadcrumb {};
};

void evaluate(WebKitWebView* view, const std::string& script_text, Script& script)
{
    script.answer.reset();
    webkit_web_view_evaluate_javascript(
        view, script_text.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& owner = *static_cast<Script*>(data);
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            owner.answer = std::string();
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
    evaluate(view, question, script);
    return false;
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
    if (webkit_web_view_is_loading(view) || (script.step % 2 == 1 && !script.answer))
        return G_SOURCE_CONTINUE;
    switch (script.step) {
    case 0: // boot has listed the task: open its results
        if (!page_says_yes(view, script, "document.querySelector('#tasks-body tr[data-task-id]') ? 'yes' : 'no'"))
            return G_SOURCE_CONTINUE;
        evaluate(view, "openTaskResults('t1'); 'opened'", script);
        script.step = 1;
        return G_SOURCE_CONTINUE;
    case 1: // the tree has chosen Deleted and listed it: measure the icons
        script.answer = std::nullopt;
        script.step = 2;
        return G_SOURCE_CONTINUE;
    case 2:
        if (!page_says_yes(view, script,
                "/Deleted（/.test(document.querySelector('#tree-breadcrumb').textContent) && "
                "document.querySelectorAll('#dir-tree .tree-node').length === 4 ? 'yes' : 'no'"))
            return G_SOURCE_CONTINUE;
        evaluate(view, std::string(measure_glyphs) + "('icons')", script);
        script.step = 3;
        return G_SOURCE_CONTINUE;
    case 3: // a few frames for the probes to be painted
        if (script.settled_ticks++ < 5)
            return G_SOURCE_CONTINUE;
        script.settled_ticks = 0;
        script.icons = compare_with_probes(window, *script.answer);
        evaluate(view, "document.querySelectorAll('.glyph-probe').forEach((p) => p.remove()); setLanguage('cn'); 'cn'",
            script);
        script.step = 5;
        return G_SOURCE_CONTINUE;
    case 5: // the Chinese breadcrumb: measure its brackets
        if (!page_says_yes(
                view, script, "/项）$/.test(document.querySelector('#tree-breadcrumb').textContent) ? 'yes' : 'no'"))
            return G_SOURCE_CONTINUE;
        evaluate(view, std::string(measure_glyphs) + "('breadcrumb')", script);
        script.step = 7;
        return G_SOURCE_CONTINUE;
    case 7:
        if (script.settled_ticks++ < 5)
            return G_SOURCE_CONTINUE;
        script.breadcrumb = compare_with_probes(window, *script.answer);
        script.shell->request_exit(0);
        return G_SOURCE_REMOVE;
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
    ASSERT_EQ(code, 0) << "the page did not reach step " << script.step + 1;

    const auto names = [](const std::vector<Drawn>& drawn) {
        std::vector<std::string> found;
        for (const Drawn& each : drawn)
            found.push_back(each.name);
        return found;
    };
    EXPECT_EQ(names(script.icons), (std::vector<std::string> { "Scan Results", "D:", "Deleted", "Other" }));
    EXPECT_EQ(names(script.breadcrumb), (std::vector<std::string> { "（", "项", "）" }));
    for (const auto* drawn : { &script.icons, &script.breadcrumb }) {
        for (const Drawn& glyph : *drawn) {
            SCOPED_TRACE(glyph.name);
            EXPECT_GT(glyph.ink, 0) << "nothing drawn";
            EXPECT_FALSE(glyph.replacement_box) << "drawn as the replacement box";
        }
    }
}

} // namespace
} // namespace quillmar::app
