/*
 * Joins string literals at compile time into one constant for each page and hands them out as
 * views. Both pages share a head and a card style through two macros, and each adds its own
 * background, rules and body. The pieces fit only in the order head, background, card, own rules,
 * because the head stops in the middle of a CSS rule. Nothing from the request is inserted, so the
 * pages need no escaping.
 */
#include "signin/loopback.h"

// The two pages the browser shows when it comes back to the loopback listener: complete documents on
// one line, styled inline, with no scripts, images or outside resources.

namespace ostley::signin {

namespace {

// A macro, since adjacent literals are joined only when they are literals, not named constants. It
// ends inside the open "body{" rule: whatever follows must add the background and the closing
// brace before another selector starts.
#define OSTLEY_PAGE_HEAD                                                                                                            \
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"                                                               \
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Vemra Ostley</title><style>"                     \
    ":root{color-scheme:dark light}"                                                                                                \
    "html,body{height:100%}"                                                                                                        \
    "body{margin:0;display:flex;align-items:center;justify-content:center;color:#f3f4f6;"                                          \
    "font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,sans-serif;"

// Complete rules, but still inside the style element, which each page closes itself. A page can
// override them by repeating a selector further on, as the later of two equally specific rules
// wins.
#define OSTLEY_PAGE_CARD                                                                                                            \
    ".card{background:rgba(22,22,28,0.78);border:1px solid rgba(255,255,255,0.12);box-shadow:0 24px 80px rgba(0,0,0,0.55);"         \
    "border-radius:18px;padding:44px 36px;max-width:420px;text-align:center;margin:20px}"                                           \
    ".icon{width:56px;height:56px;border-radius:50%;display:flex;align-items:center;justify-content:center;"                       \
    "margin:0 auto 20px;font-size:26px}"                                                                                            \
    "h1{font-size:22px;font-weight:650;margin:0 0 10px}"                                                                            \
    "p{font-size:14px;color:#9ca3af;line-height:1.5;margin:0}"

// The second ".card" rule replaces the shared box-shadow, so it repeats the outer shadow next to
// the inset one. The later "p" rule turns the shared zero bottom margin into 24px, which sets the
// text apart from the badge.
constexpr std::string_view success_page_text = OSTLEY_PAGE_HEAD
    "background:#0a0a0c radial-gradient(ellipse at top,rgba(56,189,248,0.18),transparent 60%),"
    "radial-gradient(ellipse at bottom,rgba(139,92,246,0.16),transparent 60%)}" OSTLEY_PAGE_CARD
    ".card{backdrop-filter:blur(32px) saturate(200%);-webkit-backdrop-filter:blur(32px) saturate(200%);"
    "box-shadow:0 24px 80px rgba(0,0,0,0.55),inset 0 1px 0 rgba(255,255,255,0.08)}"
    ".brand{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;font-size:14px;font-weight:700;color:#38bdf8;"
    "letter-spacing:0.05em;margin-bottom:24px}"
    ".icon{color:#4ade80;background:rgba(34,197,94,0.15);border:1px solid rgba(34,197,94,0.35);box-shadow:0 0 32px rgba(34,197,94,0.35)}"
    "h1{letter-spacing:-0.02em}"
    "p{margin-bottom:24px}"
    ".badge{display:inline-block;background:rgba(255,255,255,0.06);border:1px solid rgba(255,255,255,0.10);border-radius:999px;"
    "padding:6px 14px;font-size:12px;color:#d1d5db}"
    "</style></head><body><div class=\"card\"><div class=\"brand\">vemra&gt; ostley</div><div class=\"icon\">\u2713</div>"
    "<h1>You're signed in to Ostley.</h1><p>Authentication complete. You can close this tab and return to Vemra Ostley.</p>"
    "<div class=\"badge\">Session connected</div></div></body></html>";

constexpr std::string_view denied_page_text = OSTLEY_PAGE_HEAD "background:#0a0a0c}" OSTLEY_PAGE_CARD
    ".icon{color:#f87171;background:rgba(239,68,68,0.15);border:1px solid rgba(239,68,68,0.35)}"
    "</style></head><body><div class=\"card\"><div class=\"icon\">\u2715</div>"
    "<h1>Sign-in was denied.</h1><p>You can close this tab and try again in Ostley.</p></div></body></html>";

#undef OSTLEY_PAGE_HEAD
#undef OSTLEY_PAGE_CARD

}

// The view refers to a constant with static storage, so it stays valid for the whole run and the
// caller frees nothing.
std::string_view signed_in_page()
{
    return success_page_text;
}

std::string_view denied_page()
{
    return denied_page_text;
}

}
