#include "platform/gtk/gtk_shell.h"

#include "platform/shell_policy.h"

#include <fmt/format.h>

#include <atomic>

namespace ostley::platform::gtk {

namespace {

// Settles one page call. The last copy of an unsettled reply rejects the call, so a dropped command
// never leaves the page's promise pending.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(GObjectPtr<JSCContext>::ref(context))
    {
    }
    // The last copy often goes on the worker thread that ran the command. The engine's objects are
    // let go on the main thread all the same: the last reference to a script context disposes it,
    // which must not happen beside the main thread's own use of the engine. The answer hands them
    // over to the main thread with itself, so a settled call costs the main thread one wake, not two.
    ~PageReply()
    {
        if (!m_settled.exchange(true))
            settle_now(false, "The command ended without an answer.");
    }
    PageReply(PageReply const&) = delete;
    PageReply& operator=(PageReply const&) = delete;

    void settle(bool ok, std::string text)
    {
        if (m_settled.exchange(true))
            return;
        settle_now(ok, std::move(text));
    }

private:
    // Runs once, for whichever of `settle` and the destructor came first.
    void settle_now(bool ok, std::string text)
    {
        auto* reply = std::exchange(m_reply, nullptr);
        auto* context = m_context.release();
        run_on_main([reply, context, ok, text = std::move(text)] {
            if (ok) {
                JSCValue* value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, text.c_str());
            }
            webkit_script_message_reply_unref(reply);
            if (context)
                g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
    std::atomic<bool> m_settled { false };
};

std::optional<std::string> string_property(JSCValue* object, char const* name)
{
    if (!object || !jsc_value_is_object(object))
        return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    if (value)
        g_object_unref(value);
    return text;
}

}

void GtkShell::handle_script_message(ShellWindow& window, JSCValue* message, WebKitScriptMessageReply* reply)
{
    auto state = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
    auto answer = [state](bool ok, std::string text) { state->settle(ok, std::move(text)); };

    // Only the bridge of the app's own top-level page knows this window's token; framed pages and
    // pages of other origins reach the handler without it.
    char const* current = webkit_web_view_get_uri(window.view);
    bool own_page = current && g_str_has_prefix(current, (app_origin() + "/").c_str());
    if (string_property(message, "token") != window.token || !own_page) {
        fmt::print(stderr, "[shell] {}: refused a command call that did not come from the app's own page\n",
            window.label);
        answer(false, "Commands are accepted only from the app's own page.");
        return;
    }
    auto name = string_property(message, "cmd");
    if (!name || name->empty()) {
        answer(false, "A command call needs a command name.");
        return;
    }

    JSCValue* args = jsc_value_object_get_property(message, "args");
    std::string args_json = "{}";
    if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
        if (char* json = jsc_value_to_json(args, 0)) {
            args_json = json;
            g_free(json);
        }
    }
    g_object_unref(args);

    if (!m_setup.command_handler) {
        answer(false, fmt::format("Command {} not found", *name));
        return;
    }
    m_setup.command_handler(CommandCall { *name, std::move(args_json), window.label, answer });
}

}
