// The floor of the shell bench: a bare WebKitGTK window, built from the same GTK and WebKit
// libraries as the program, that loads a one-line page from a scheme of its own and answers every
// message of a stand-in bridge at once. The bench starts it the way it starts the program (through
// WebKitWebDriver, with --automation) and times both from process start to the first paint.
//
// A message whose command is "hop" is answered the way the program answers every command: handed
// to a thread of its own, and settled back on the window's thread. Its round trip is the least the
// program's can take on this machine.
#include "platform/start_trace.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The program's own start-up marks (OSTLEY_TRACE_START), so that the bench can lay the two
// start-ups side by side step by step.
using ostley::platform::start_mark;

void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        return start_mark("load started");
    case WEBKIT_LOAD_REDIRECTED:
        return start_mark("load redirected");
    case WEBKIT_LOAD_COMMITTED:
        return start_mark("load committed");
    case WEBKIT_LOAD_FINISHED:
        return start_mark("load finished");
    }
}

constexpr char page[] = "<!doctype html><title>bare</title><p>A bare window.</p>";

// The same shape as the program's bridge: a function on the window that posts the command with a
// token, as one JSON text. Nothing checks the token here; the stand-in answers whatever comes.
constexpr char bridge[] = R"js((() => {
  const handler = window.webkit.messageHandlers.bare;
  const post = handler.postMessage.bind(handler);
  const hopHandler = window.webkit.messageHandlers.bare_hop;
  const hop = hopHandler.postMessage.bind(hopHandler);
  const token = "0123456789abcdef0123456789abcdef";
  Object.defineProperty(window, "__ostley_post", {
    value: (message) => {
      const cmd = message ? message.cmd : undefined;
      return (cmd === "hop" ? hop : post)(JSON.stringify({ cmd, args: message ? message.args : undefined, token }));
    },
  });
})();)js";

void serve_page(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

struct Answer {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

gboolean settle(gpointer data)
{
    auto* answer = static_cast<Answer*>(data);
    JSCValue* value = jsc_value_new_string(answer->context, "null");
    webkit_script_message_reply_return_value(answer->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(answer->reply);
    g_object_unref(answer->context);
    delete answer;
    return G_SOURCE_REMOVE;
}

// The thread the "hop" messages go through: a queue under a lock, as the program's command threads.
class Hop {
public:
    Hop() : m_thread([this] { work(); }) { }

    ~Hop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void post(Answer* answer)
    {
        {
            std::lock_guard lock(m_mutex);
            m_answers.push_back(answer);
        }
        m_wake.notify_one();
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_closed || !m_answers.empty(); });
            if (m_answers.empty())
                return;
            Answer* answer = m_answers.front();
            m_answers.pop_front();
            lock.unlock();
            g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, settle, answer, nullptr);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Answer*> m_answers;
    bool m_closed { false };
    std::thread m_thread;
};

gboolean answer_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "null");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

gboolean answer_through_a_thread(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer hop)
{
    static_cast<Hop*>(hop)->post(new Answer { webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))) });
    return TRUE;
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare window");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

void close_view(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}

int main(int argc, char** argv)
{
    start_mark("main");
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        automation = automation || std::strcmp(argv[i], "--automation") == 0;
    if (!gtk_init_check(&argc, &argv))
        return 1;

    start_mark("gtk ready");
    WebKitWebContext* context = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_web_context_register_uri_scheme(context, "bare", serve_page, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(answer_message), nullptr);
    Hop hop;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare_hop", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare_hop", G_CALLBACK(answer_through_a_thread), &hop);
    WebKitUserScript* script = webkit_user_script_new(bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
        "user-content-manager", content, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "close", G_CALLBACK(close_view), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // Only when traced, as in the program: a handler more is work more before the first paint.
    if (std::getenv("OSTLEY_TRACE_START"))
        g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    start_mark("view made");
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    start_mark("window shown");
    gtk_main();
    g_object_unref(context);
    return 0;
}
