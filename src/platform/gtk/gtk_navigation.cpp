/*
 * Answers WebKit's question of what to do with a new window, a navigation or a response. A new
 * window is always refused, its link going to open_url when the scheme fits. A navigation has to
 * pass the plugins before it loads; those that may belong to a frame are left to the response
 * step, where WebKit does tell the main frame apart. In both steps the first plugin to say no ends
 * the load.
 */
#include "platform/gtk/gtk_shell.h"

#include <string_view>

namespace ostley::platform::gtk {

namespace {

bool is_link_scheme(std::string_view uri)
{
    for (std::string_view prefix : { "http:", "https:", "mailto:", "tel:" })
        if (uri.starts_with(prefix))
            return true;
    return false;
}

}

gboolean GtkShell::decide_policy(ShellWindow& window, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Pages never open windows of their own; links meant for a new window go to the user's browser.
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && is_link_scheme(uri))
            (void)open_url(uri);
        // Refused whatever open_url returned, so a link that could not be opened leaves the page
        // as it was.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        char const* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string uri = raw ? raw : "";

        // A link clicked with Ctrl or Shift held would open elsewhere: it goes to the opener.
        guint modifiers = webkit_navigation_action_get_modifiers(action);
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
            && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) && is_link_scheme(uri)) {
            (void)open_url(uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }

        for (auto const& plugin : m_setup.plugins) {
            if (!plugin.on_main_frame_navigation)
                continue;
            // WebKitGTK does not say here whether the main frame or a framed page navigates; such a
            // navigation is judged again when its response arrives.
            if (plugin.may_be_frame_navigation && plugin.may_be_frame_navigation(window.label, uri))
                continue;
            if (!plugin.on_main_frame_navigation(*this, window.label, uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        webkit_policy_decision_use(decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Frames and subresources get WebKit's default handling. For the main frame every plugin
        // with a check is asked, also one that already agreed to the navigation, so a check can
        // run twice for one load.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
            return FALSE;
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
        char const* raw = webkit_uri_response_get_uri(response);
        std::string uri = raw ? raw : "";
        for (auto const& plugin : m_setup.plugins) {
            if (plugin.on_main_frame_navigation && !plugin.on_main_frame_navigation(*this, window.label, uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }
    return FALSE;
}

}
