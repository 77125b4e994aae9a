#include "platform/gtk/gtk_shell.h"

#include "json/skim.h"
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

// What a page call carries: the bridge posts it as one JSON text with the command's name, its
// arguments and the window's token. Anything else (an object a framed page posts to the handler)
// carries nothing, and is refused for want of the token.
struct PageCall {
    std::optional<std::string> token;
    std::optional<std::string> cmd;
    std::string args_json { "{}" };
};

PageCall read_page_call(JSCValue* message)
{
    PageCall call;
    if (!message || !jsc_value_is_string(message))
        return call;
    char* text = jsc_value_to_string(message);
    json::SkimDocument document(1);
    if (text && document.parse(text) && document.root().is_object()) {
        json::Skim root = document.root();
        if (auto token = root.find("token"); token && token->is_string())
            call.token = token->string();
        if (auto cmd = root.find("cmd"); cmd && cmd->is_string())
            call.cmd = cmd->string();
        if (auto args = root.find("args"); args && args->kind() != json::SkimKind::Null)
            call.args_json = args->raw();
    }
    g_free(text);
    return call;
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
    PageCall call = read_page_call(message);
    if (call.token != window.token || !own_page) {
        fmt::print(stderr, "[shell] {}: refused a command call that did not come from the app's own page\n",
            window.label);
        answer(false, "Commands are accepted only from the app's own page.");
        return;
    }
    if (!call.cmd || call.cmd->empty()) {
        answer(false, "A command call needs a command name.");
        return;
    }
    if (!m_setup.command_handler) {
        answer(false, fmt::format("Command {} not found", *call.cmd));
        return;
    }
    m_setup.command_handler(CommandCall { std::move(*call.cmd), std::move(call.args_json), window.label, answer });
}

}
