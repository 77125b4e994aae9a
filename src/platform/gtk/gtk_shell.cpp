#include "platform/gtk/gtk_shell.h"

#include "json/writer.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/start_trace.h"

#include <fmt/format.h>
#include <glib-unix.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>
#include <unistd.h>

namespace ostley::platform::gtk {

namespace {

std::thread::id main_thread_id;

std::string executable_path()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return std::string(buffer, size_t(length));
}

}

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void run_on_main(std::function<void()> fn)
{
    if (on_main_thread()) {
        fn();
        return;
    }
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

template<typename T>
T call_on_main(std::function<T()> fn)
{
    if (on_main_thread())
        return fn();
    std::promise<T> promise;
    auto future = promise.get_future();
    run_on_main([&] { promise.set_value(fn()); });
    return future.get();
}

template Result<void> call_on_main(std::function<Result<void>()>);
template bool call_on_main(std::function<bool()>);
template std::vector<std::string> call_on_main(std::function<std::vector<std::string>()>);
template std::optional<WindowGeometry> call_on_main(std::function<std::optional<WindowGeometry>()>);
template std::optional<std::string> call_on_main(std::function<std::optional<std::string>()>);

std::string js_string(std::string_view text)
{
    std::string out;
    json::append_escaped(out, text);
    // A JSON string is also a JavaScript string literal. The scripts these go into are handed to
    // WebKit as scripts, never inside a page's markup, so a closing tag in the text cannot end them.
    return out;
}

GtkShell::GtkShell(ShellSetup setup)
    : m_setup(std::move(setup))
{
}

GtkShell::~GtkShell()
{
    if (m_flush_source != 0)
        g_source_remove(m_flush_source);
    if (m_loop)
        g_main_loop_unref(m_loop);
}

// The program's module for its web processes (web_process/page_memory.cpp) lies beside the
// executable. It gives each page its own garbage collection; a bench switches that off, or changes
// its pace, with OSTLEY_PAGE_COLLECT ("off", or the megabytes of batches between two collections).
void GtkShell::load_web_process_module()
{
    auto folder = resource_folder();
    if (!folder)
        return;
    webkit_web_context_set_web_extensions_directory(m_context.get(), (*folder + "/web-process").c_str());
    char const* pace = g_getenv("OSTLEY_PAGE_COLLECT");
    double const megabytes = !pace ? 0 : std::string_view(pace) == "off" ? -1 : g_ascii_strtod(pace, nullptr);
    webkit_web_context_set_web_extensions_initialization_user_data(m_context.get(), g_variant_new_double(megabytes));
}

std::string GtkShell::app_origin() const { return fmt::format("{}://localhost", m_setup.asset_scheme); }

Result<void> GtkShell::initialise()
{
    main_thread_id = std::this_thread::get_id();
    m_executable = executable_path();
    g_set_prgname(m_setup.identifier.c_str());
    g_set_application_name(m_setup.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display (is DISPLAY set?)");
    m_loop = g_main_loop_new(nullptr, FALSE);

    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefers_dark = FALSE;
    if (settings)
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, nullptr);
    m_system_prefers_dark = prefers_dark;

    if (char const* delivery = g_getenv("OSTLEY_EVENT_DELIVERY")) {
        std::string_view const name = delivery;
        m_delivery = name == "script" ? Delivery::Script : name == "function" ? Delivery::Function : Delivery::Answered;
    }
    m_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new());
    load_web_process_module();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, m_setup.asset_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, m_setup.asset_scheme.c_str());
    for (auto const& [scheme, handler] : m_setup.schemes) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    register_schemes();

    if (m_setup.automation) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started",
            as_callback([](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                auto* self = static_cast<GtkShell*>(data);
                WebKitApplicationInfo* info = webkit_application_info_new();
                webkit_application_info_set_name(info, self->m_setup.product_name.c_str());
                webkit_application_info_set_version(info, 0, 1, 0);
                webkit_automation_session_set_application_info(session, info);
                webkit_application_info_unref(info);
                g_signal_connect(session, "create-web-view",
                    as_callback([](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                        return static_cast<GtkShell*>(data)->automation_view();
                    }),
                    self);
            }),
            this);
    }
    return {};
}

WebKitWebView* GtkShell::automation_view()
{
    auto it = m_windows.find("main");
    return it == m_windows.end() ? nullptr : it->second->view;
}

void GtkShell::register_schemes()
{
    for (auto& [scheme, handler] : m_setup.schemes) {
        struct SchemeData {
            GtkShell* shell;
            SchemeHandler* handler;
        };
        auto* data = new SchemeData { this, &handler };
        webkit_web_context_register_uri_scheme(
            m_context.get(), scheme.c_str(),
            +[](WebKitURISchemeRequest* request, gpointer user_data) {
                auto* data = static_cast<SchemeData*>(user_data);
                SchemeRequest call;
                call.uri = webkit_uri_scheme_request_get_uri(request);
                call.path = webkit_uri_scheme_request_get_path(request);
                start_mark(fmt::format("asked {}", call.path));
                char const* method = webkit_uri_scheme_request_get_http_method(request);
                call.method = method ? method : "GET";
                WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
                for (auto const& [label, window] : data->shell->m_windows)
                    if (window->view == view)
                        call.window_label = label;
                g_object_ref(request);
                (*data->handler)(std::move(call), [request](SchemeResponse response) {
                    auto finish = [request, response = std::move(response)]() mutable {
                        auto* owned = new std::string(std::move(response.body));
                        GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                            +[](gpointer s) { delete static_cast<std::string*>(s); }, owned);
                        gsize size = g_bytes_get_size(bytes);
                        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
                        g_bytes_unref(bytes);
                        WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, gint64(size));
                        g_object_unref(stream);
                        webkit_uri_scheme_response_set_status(answer, guint(response.status), nullptr);
                        if (!response.content_type.empty())
                            webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
                        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
                        for (auto const& [name, value] : response.headers)
                            soup_message_headers_append(headers, name.c_str(), value.c_str());
                        if (!response.content_type.empty())
                            soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
                        webkit_uri_scheme_response_set_http_headers(answer, headers); // takes the headers
                        webkit_uri_scheme_request_finish_with_response(request, answer);
                        start_mark("answered");
                        g_object_unref(answer);
                        g_object_unref(request);
                    };
                    run_on_main(std::move(finish));
                });
            },
            data, +[](gpointer d) { delete static_cast<SchemeData*>(d); });
    }
}

namespace {

    // One event of a batch: its name and its payload, as a JSON pair, or a triple whose third part is
    // the payload's line as a JSON value. A byte that is not UTF-8 (a file name's, say) would void the
    // whole batch, which travels as a UTF-8 string; it is shown as a replacement character instead.
    // The entry is written in ASCII: a batch with a single other character would reach the page as a
    // text of two bytes a character, twice the copying for a busy agent's lines. Done once per event,
    // on the emitting thread.
    std::string batch_entry(std::string_view event, std::string const& payload_json, std::string_view line_json = {})
    {
        auto entry = line_json.empty() ? fmt::format("[{},{}]", js_string(event), payload_json)
                                       : fmt::format("[{},{},{}]", js_string(event), payload_json, line_json);
        if (!g_utf8_validate(entry.data(), gssize(entry.size()), nullptr)) {
            gchar* valid = g_utf8_make_valid(entry.data(), gssize(entry.size()));
            entry = valid;
            g_free(valid);
        }
        return json::ascii_only(entry);
    }

    // The page's side of a batch. The body never changes, so the page compiles it once; the events
    // come as one JSON text argument instead of as a fresh program per batch, which the page would
    // have to parse, compile and keep. A throwing listener must not cost the events after it.
    constexpr char const* dispatch_batch_body =
        "for (const [name, payload, line] of JSON.parse(events)) {"
        " try { window.__ostley_dispatch && window.__ostley_dispatch(name, payload, line); } catch (e) { console.error(e); }"
        " }";

    // The same, answered once the page has drawn the frame after the batch (see events.js); a page
    // without the entry point answers at once.
    constexpr char const* answered_batch_body =
        "const batch = JSON.parse(events);"
        " if (window.__ostley_dispatch_batch) return window.__ostley_dispatch_batch(batch, events.length);"
        " for (const [name, payload, line] of batch) {"
        " try { window.__ostley_dispatch && window.__ostley_dispatch(name, payload, line); } catch (e) { console.error(e); }"
        " }";

    // How long the next batch waits for a page that has not answered the last one: a page that is
    // loading, or hidden and drawing no frames, must not hold up the other windows for long.
    constexpr guint answer_wait_ms = 250;

    struct BatchCall {
        GtkShell* shell;
        guint64 number;
    };

}

void GtkShell::emit(std::string_view event, std::string payload_json)
{
    queue_event(std::nullopt, batch_entry(event, payload_json));
}

void GtkShell::emit_to(std::string_view label, std::string_view event, std::string payload_json)
{
    queue_event(std::string(label), batch_entry(event, payload_json));
}

// A busy agent's lines are mostly JSON objects, a test run's long output among them. Inside the
// payload such a line is a string that the page would read twice: out of the batch, then as the
// agent's event. Handed over as a value, it is read once, and the page is spared the longest of
// its copies. Any other line goes inside the payload, as every other shell sends it.
void GtkShell::emit_line_event(std::string_view event, std::string payload_json, std::string_view line, bool object_line)
{
    if (object_line)
        queue_event(std::nullopt, batch_entry(event, payload_json, line));
    else
        emit(event, with_line(payload_json, line));
}

void GtkShell::queue_event(std::optional<std::string> label, std::string entry)
{
    std::lock_guard lock(m_events_mutex);
    auto const bytes = entry.size();
    m_pending_events.push(PendingEvent { std::move(label), std::move(entry) }, bytes);
    if (m_flush_source == 0 && m_unanswered == 0)
        schedule_flush();
}

// Always through the loop, also from the main thread: that is what lets events gather. Called under
// the events lock, which also guards the time of the last flush, since emitting threads get here.
void GtkShell::schedule_flush()
{
    constexpr gint64 frame_us = 16'000;
    gint64 const since = g_get_monotonic_time() - m_last_flush_us;
    auto flush = +[](gpointer data) -> gboolean {
        static_cast<GtkShell*>(data)->flush_events();
        return G_SOURCE_REMOVE;
    };
    if (since >= frame_us)
        m_flush_source = g_idle_add_full(G_PRIORITY_DEFAULT, flush, this, nullptr);
    else
        m_flush_source = g_timeout_add_full(G_PRIORITY_DEFAULT, guint((frame_us - since + 999) / 1000), flush, this, nullptr);
}

void GtkShell::flush_events()
{
    std::vector<PendingEvent> events;
    guint64 number = 0;
    {
        std::lock_guard lock(m_events_mutex);
        events = m_delivery == Delivery::Answered ? m_pending_events.take_answered_batch() : m_pending_events.take_batch();
        m_last_flush_us = g_get_monotonic_time();
        m_flush_source = 0;
        if (m_delivery == Delivery::Answered) {
            // Held while the batch goes out, so that no other flush starts meanwhile.
            m_unanswered = 1;
            number = ++m_batch_number;
        } else if (!m_pending_events.empty()) {
            schedule_flush();
        }
    }
    for (auto const& [label, window] : m_windows) {
        std::string batch;
        for (auto const& event : events) {
            if (event.label && *event.label != label)
                continue;
            batch.push_back(batch.empty() ? '[' : ',');
            batch += event.entry;
        }
        if (batch.empty())
            continue;
        batch.push_back(']');
        if (m_delivery == Delivery::Script) {
            auto script = fmt::format("for (const [name, payload, line] of {}) {{"
                                      " try {{ window.__ostley_dispatch && window.__ostley_dispatch(name, payload, line); }} catch (e) {{ console.error(e); }}"
                                      " }}",
                batch);
            webkit_web_view_evaluate_javascript(window->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "events", g_variant_new_string(batch.c_str()));
        if (m_delivery == Delivery::Function) {
            webkit_web_view_call_async_javascript_function(window->view, dispatch_batch_body, -1,
                g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        {
            std::lock_guard lock(m_events_mutex);
            ++m_unanswered;
        }
        webkit_web_view_call_async_javascript_function(window->view, answered_batch_body, -1,
            g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<BatchCall> call(static_cast<BatchCall*>(data));
                if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                    g_object_unref(value);
                call->shell->batch_answered(call->number);
            },
            new BatchCall { this, number });
    }
    if (m_delivery == Delivery::Answered)
        batch_answered(number);
}

// One page has taken batch `number` (or, for the flush itself, every page has it). The last answer
// lets the next batch go; a page that keeps the others waiting is given answer_wait_ms.
void GtkShell::batch_answered(guint64 number)
{
    std::lock_guard lock(m_events_mutex);
    if (number != m_batch_number || m_unanswered == 0)
        return;
    if (--m_unanswered > 0) {
        if (m_flush_source == 0) {
            m_flush_source = g_timeout_add_full(G_PRIORITY_DEFAULT, answer_wait_ms, +[](gpointer data) -> gboolean {
                auto* self = static_cast<GtkShell*>(data);
                std::lock_guard lock(self->m_events_mutex);
                self->m_flush_source = 0;
                self->m_unanswered = 0;
                ++self->m_batch_number; // the late answers count for nothing
                if (!self->m_pending_events.empty())
                    self->schedule_flush();
                return G_SOURCE_REMOVE;
            }, this, nullptr);
        }
        return;
    }
    if (m_flush_source != 0) {
        g_source_remove(m_flush_source);
        m_flush_source = 0;
    }
    if (!m_pending_events.empty())
        schedule_flush();
}

void GtkShell::notify_window_event(WindowEvent const& event)
{
    for (auto const& listener : m_setup.window_listeners)
        listener(*this, event);
}

void GtkShell::emit_run_event(RunEvent& event)
{
    if (m_on_run_event)
        m_on_run_event(*this, event);
}

int GtkShell::run(std::function<void(WebviewShell&, RunEvent&)> on_run_event)
{
    m_on_run_event = std::move(on_run_event);
    for (auto const& spec : m_setup.windows) {
        if (auto made = create_window_now(spec); !made) {
            fmt::print(stderr, "error while building {}: {}\n", m_setup.product_name, made.error().message);
            return 101;
        }
    }
    start_mark("windows made");
    if (m_setup.setup) {
        if (auto done = m_setup.setup(*this); !done) {
            fmt::print(stderr, "[ostley] setup failed: {}\n", done.error().message);
            return 101;
        }
    }
    // The session ending, or a `kill`, asks the application to exit like its last window closing does,
    // so the quit handling still records the windows and saves the task table.
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        g_unix_signal_add(signal, +[](gpointer data) -> gboolean {
            static_cast<GtkShell*>(data)->request_exit(0);
            return G_SOURCE_CONTINUE;
        }, this);
    }
    start_mark("setup done");
    RunEvent ready { RunEventKind::Ready };
    emit_run_event(ready);
    start_mark("loop");
    if (!m_exiting)
        g_main_loop_run(m_loop);
    RunEvent exit { RunEventKind::Exit, m_exit_code };
    emit_run_event(exit);
    return m_exit_code;
}

void GtkShell::request_exit(int code)
{
    run_on_main([this, code] {
        if (m_exiting)
            return;
        bool prevented = false;
        RunEvent event { RunEventKind::ExitRequested, code, [&prevented] { prevented = true; } };
        emit_run_event(event);
        if (!prevented)
            quit(code);
    });
}

void GtkShell::quit(int code)
{
    m_exiting = true;
    m_exit_code = code;
    std::vector<GtkWidget*> toplevels;
    for (auto const& [label, window] : m_windows)
        toplevels.push_back(window->window);
    for (GtkWidget* toplevel : toplevels)
        gtk_widget_destroy(toplevel);
    if (m_loop)
        g_main_loop_quit(m_loop);
}

void GtkShell::forget_window(ShellWindow* window)
{
    auto it = m_windows.find(window->label);
    if (it == m_windows.end() || it->second.get() != window)
        return;
    WindowEvent event { WindowEventKind::Destroyed, window->label, window->geometry };
    auto owned = std::move(it->second);
    m_windows.erase(it);
    notify_window_event(event);
    if (m_windows.empty() && !m_exiting)
        request_exit(0);
}

Result<void> GtkShell::restart()
{
    if (m_executable.empty())
        return fail("cannot restart: the program's own path is unknown");
    SpawnSpec spec;
    spec.program = m_executable;
    spec.args = m_setup.program_args;
    for (char** entry = environ; *entry; ++entry)
        spec.env.emplace_back(*entry);
    // The new copy waits for this one to end instead of handing its arguments to it.
    spec.env.push_back(fmt::format("{}={}", restart_variable, ::getpid()));
    spec.stdin_mode = Stdio::Null;
    spec.stdout_mode = Stdio::Inherit;
    spec.stderr_mode = Stdio::Inherit;
    TRY(spawn(spec));
    run_on_main([this] { quit(0); });
    return {};
}

std::optional<std::string> GtkShell::resource_folder()
{
    if (m_executable.empty())
        return std::nullopt;
    auto slash = m_executable.rfind('/');
    return m_executable.substr(0, slash == 0 ? 1 : slash);
}

Result<std::unique_ptr<ShellApp>> build_shell(ShellSetup setup)
{
    auto shell = std::make_unique<GtkShell>(std::move(setup));
    TRY(shell->initialise());
    return std::unique_ptr<ShellApp>(std::move(shell));
}

}

namespace ostley::platform {
Result<std::unique_ptr<ShellApp>> build_shell(ShellSetup setup) { return gtk::build_shell(std::move(setup)); }
}
