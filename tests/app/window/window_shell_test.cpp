// The window under a virtual X server: the real shell with the embedded page, checked from its own main loop.
#include "app/window/window_shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_context.h"
#include "support/temp_dir.h"

namespace quillmar::app {
namespace {

// What the timer steps saw of the window and page, filled in by advance while run blocks and
// checked only after it returns. A step that gives up waiting leaves its title empty, so the
// matching expectation fails and the later steps still get their turn.
struct Observed {
    bool page_loaded { false };
    std::string title;
    int width { 0 };
    int height { 0 };
    int shrunk_width { 0 };
    int shrunk_height { 0 };
    std::size_t colours { 0 };
    std::string answered_title;
    std::string event_title;
    std::vector<std::string> run_events;
};

// GTK also lists toplevels other than the shell's, so the window is picked by its widget name.
// Null means that no such window exists, which advance treats as a failed run.
GtkWindow* main_window()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (std::string_view(gtk_widget_get_name(GTK_WIDGET(item->data))) == "main")
            found = GTK_WINDOW(item->data);
    }
    // Frees only the list; the windows in it still belong to GTK.
    g_list_free(toplevels);
    return found;
}

WebKitWebView* web_view_of(GtkWindow* window)
{
    return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

// Tells a painted page from a blank one by counting the RGB values in a screenshot. Every fourth
// pixel in both directions is enough: a 1100 by 720 surface gives 275 * 180 = 49500 samples.
// Returns 0 when no screenshot could be taken, which the caller sees as not painted yet.
std::size_t distinct_colours(GtkWindow* window)
{
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    const int width = gdk_window_get_width(surface);
    const int height = gdk_window_get_height(surface);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
    if (shot == nullptr)
        return 0;
    std::set<std::uint32_t> colours;
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    for (int y = 0; y < height; y += 4) {
        for (int x = 0; x < width; x += 4) {
            // Rows may be padded, so the row offset comes from the stride and not from width *
            // channels.
            const guchar* p = pixels + y * stride + x * channels;
            colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    }
    g_object_unref(shot);
    return colours.size();
}

// Steps run one after another on the main loop, each when the one before says it is done.
struct Script {
    Shell* shell { nullptr };
    Observed* observed { nullptr };
    int step { 0 };
    // Counts timer calls over the whole run, never reset between steps, so the limits in advance
    // are points on one shared clock.
    int ticks { 0 };
};

// Runs every 100 ms and does at most one step per call, returning to the main loop so that GTK and
// the page can act on what was asked. Removing the source ends the script, and both ways of
// finishing request an exit first so that run returns.
gboolean advance(gpointer data)
{
    auto& script = *static_cast<Script*>(data);
    auto& seen = *script.observed;
    GtkWindow* window = main_window();
    // 700 ticks are about 70 seconds. The window is looked up anew on each tick, so one that has
    // closed ends the run with code 1.
    if (++script.ticks > 700 || window == nullptr) {
        script.shell->request_exit(1);
        return G_SOURCE_REMOVE;
    }
    WebKitWebView* view = web_view_of(window);
    switch (script.step) {
    case 0: // the page has loaded and painted
        if (webkit_web_view_is_loading(view) || webkit_web_view_get_title(view) == nullptr)
            return G_SOURCE_CONTINUE;
        seen.page_loaded = true;
        seen.title = gtk_window_get_title(window);
        gtk_window_get_size(window, &seen.width, &seen.height);
        webkit_web_view_evaluate_javascript(view,
            "window.quillmarShell.invoke('get_platform').then((v) => { document.title = 'answer ' + v; })", -1, nullptr,
            nullptr, nullptr, nullptr, nullptr);
        script.step = 1;
        return G_SOURCE_CONTINUE;
    case 1: // the call went through the message handler and came back
        // The title may be null, and a string_view must not be built from a null pointer.
        if (std::string_view(webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "")
                .starts_with("answer"))
            seen.answered_title = webkit_web_view_get_title(view);
        else if (script.ticks < 300)
            return G_SOURCE_CONTINUE;
        // An event naming a file whose name is no UTF-8, as a recovery job sends it.
        webkit_web_view_evaluate_javascript(view,
            "window.quillmarShell.listen('recover-progress', (e) => { document.title = 'event ' + "
            "e.payload.currentName; })",
            -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Emitted after the listening script has been handed to the page, since an event that came
        // before its listener would never change the title.
        script.shell->events()->emit_event("recover-progress", core::Json { { "currentName", "bad\xff.txt" } });
        script.step = 2;
        return G_SOURCE_CONTINUE;
    case 2: // the event came through as script
        if (std::string_view(webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "")
                .starts_with("event"))
            seen.event_title = webkit_web_view_get_title(view);
        else if (script.ticks < 400)
            return G_SOURCE_CONTINUE;
        script.step = 3;
        return G_SOURCE_CONTINUE;
    case 3: // the page has painted (the compositor may take a few frames)
        seen.colours = distinct_colours(window);
        if (seen.colours <= 8 && script.ticks < 500)
            return G_SOURCE_CONTINUE;
        // Asks for far less than the smallest size expected below; the result is read on the next
        // tick, once the main loop has handled the request.
        gtk_window_resize(window, 300, 200);
        script.step = 4;
        return G_SOURCE_CONTINUE;
    case 4:
        gtk_window_get_size(window, &seen.shrunk_width, &seen.shrunk_height);
        script.shell->request_exit(0);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_REMOVE;
}

TEST(WindowShell, OpensTheEmbeddedPageInAWindowThatKeepsItsSize)
{
    testing::TempDir data;
    // Set before the context and shell are made, so that they start with the temporary folder.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    ASSERT_TRUE(open_display()) << "no display: run under xvfb-run";
    const AppContext context = generate_app_context();
    auto shell = make_window_shell(context);
    ASSERT_TRUE(shell) << shell.error();

    Observed seen;
    // The timer keeps a raw pointer to this object, which stays valid because run does not return
    // before the script is over.
    Script script { shell->get(), &seen };
    const int code = (*shell)->run(ShellHooks {
        .setup = [&] { g_timeout_add(100, advance, &script); },
        .on_run_event = [&](RunEvent event) { seen.run_events.push_back(std::to_string(static_cast<int>(event))); },
        .handle_call =
            [](commands::Call call) {
                // Answers are JSON text: the quoted string reaches the page as windows and makes
                // the title "answer windows".
                if (call.name == "get_platform")
                    call.responder->resolve("\"windows\"");
                else
                    call.responder->resolve("null");
            },
    });

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(seen.page_loaded);
    EXPECT_EQ(seen.title, "Quillmar");
    EXPECT_EQ(seen.width, 1100);
    EXPECT_EQ(seen.height, 720);
    EXPECT_GE(seen.shrunk_width, 900);
    EXPECT_GE(seen.shrunk_height, 600);
    EXPECT_EQ(seen.answered_title, "answer windows");
    // The lone 0xFF byte arrives as one replacement character, with the rest of the name intact.
    EXPECT_EQ(seen.event_title, "event bad\uFFFD.txt");
    EXPECT_GT(seen.colours, 8u) << "the screenshot is blank";
    // Ready, exit requested, exit.
    EXPECT_EQ(seen.run_events, (std::vector<std::string> { "0", "1", "2" }));
}

} // namespace
} // namespace quillmar::app
