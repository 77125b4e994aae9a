// Loaded by WebKit into each of the program's web processes. It gives the page of the main frame
// one function, window.__ostley_collect(quiet), with which the page hands back memory (see
// web/src/bridge/collect.js for when). A busy agent's lines leave the engine tens of megabytes of
// garbage a second, which it collects in full only now and then, and not at all once the page goes
// quiet; the freed memory then stays with the allocator.
// - While events keep coming, the page's heap is collected in full, at once.
// - Once they have stopped, the process does what WebKit does under memory pressure: it collects,
//   drops its caches and compiled code, and hands the allocator's free pages back to the system.

#include "platform/gtk/gobject_ptr.h"

#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <malloc.h>

namespace {

using ostley::platform::gtk::as_callback;
using ostley::platform::gtk::GObjectPtr;

// WebKit's public call only tells the engine that garbage was left, and lets it collect in its own
// time. What the page needs is exported by WebKit's libraries without a header: each is looked up
// by its name, which carries its parameter types, so that a WebKit without it (or with another
// form of it) falls back to the next best thing rather than to a wrong call.
struct Engine {
    using Collect = void (*)(JSContextRef);
    using ReleaseFree = void (*)();
    using Handler = void* (*)();
    using ReleaseMemory = void (*)(void* handler, bool critical, bool synchronous);

    Collect collect { &JSGarbageCollect };
    ReleaseFree release_free { nullptr };
    Handler pressure_handler { nullptr };
    ReleaseMemory release_memory { nullptr };

    template<typename T>
    static T find(char const* name) { return reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name)); }

    Engine()
    {
        if (auto found = find<Collect>("JSSynchronousGarbageCollectForDebugging"))
            collect = found;
        release_free = find<ReleaseFree>("_ZN3WTF27releaseFastMallocFreeMemoryEv"); // WTF::releaseFastMallocFreeMemory()
        // WTF::MemoryPressureHandler::singleton() and its releaseMemory(Critical, Synchronous)
        pressure_handler = find<Handler>("_ZN3WTF21MemoryPressureHandler9singletonEv");
        release_memory = find<ReleaseMemory>("_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE");
    }

    // What WebKit does under critical memory pressure. It deletes compiled code, which it must not
    // while a script runs, so it runs from the process's loop, never from the page's call.
    void release_all(JSGlobalContextRef context) const
    {
        if (pressure_handler && release_memory) {
            release_memory(pressure_handler(), true, true);
        } else {
            if (context)
                collect(context);
            if (release_free)
                release_free();
        }
        malloc_trim(0);
    }
};

struct Module {
    Engine engine;
    // Bytes of event batches between two collections while they keep coming; 0 leaves it to the page.
    double every_bytes { 0 };
};

// The page's main context as the engine's C interface takes it. WebKitGTK 2.50 marks both calls
// deprecated, and nothing newer in this interface gives that context.
JSGlobalContextRef main_frame_context(WebKitWebPage* page)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    return frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
}

struct PageCall {
    Module* module;
    WebKitWebPage* page;
};

// The function's body. A collection may run inside the page's call (the engine scans the stack it
// runs on); the release after a quiet spell waits for the loop. Answers the milliseconds the
// collection took, 0 for a release.
double collect_page(gboolean quiet, gpointer data)
{
    auto* call = static_cast<PageCall*>(data);
    if (quiet) {
        // The page is held until then: its window may close first.
        auto* later = new PageCall { call->module, WEBKIT_WEB_PAGE(g_object_ref(call->page)) };
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer data) -> gboolean {
            auto const& [module, page] = *static_cast<PageCall*>(data);
            module->engine.release_all(main_frame_context(page));
            return G_SOURCE_REMOVE;
        }, later, +[](gpointer data) {
            auto* call = static_cast<PageCall*>(data);
            g_object_unref(call->page);
            delete call;
        });
        return 0;
    }
    gint64 const started = g_get_monotonic_time();
    if (JSGlobalContextRef context = main_frame_context(call->page))
        call->module->engine.collect(context);
    return double(g_get_monotonic_time() - started) / 1000;
}

void give_collect_function(Module* module, WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    GObjectPtr<JSCValue> function(jsc_value_new_function(context.get(), "__ostley_collect", G_CALLBACK(collect_page),
        new PageCall { module, page }, +[](gpointer data) { delete static_cast<PageCall*>(data); }, G_TYPE_DOUBLE, 1, G_TYPE_BOOLEAN));
    if (module->every_bytes > 0) {
        GObjectPtr<JSCValue> every(jsc_value_new_number(context.get(), module->every_bytes));
        jsc_value_object_set_property(function.get(), "every", every.get());
    }
    GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
    // Neither writable, enumerable nor configurable: nothing else on the page takes its name.
    jsc_value_object_define_property_data(global.get(), "__ostley_collect", JSCValuePropertyFlags(0), function.get());
}

}

// `data` is the megabytes of batches between two collections: -1 when collections are off, 0 for
// the page's own pace.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*, GVariant const* data)
{
    auto* value = const_cast<GVariant*>(data);
    double const megabytes = value && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) ? g_variant_get_double(value) : 0;
    if (megabytes < 0)
        return;
    // Lives as long as the process: the world's signal can fire until it ends.
    auto* module = new Module { Engine(), megabytes * 1024 * 1024 };
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
        as_callback([](WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
            give_collect_function(static_cast<Module*>(data), world, page, frame);
        }),
        module);
}
