#pragma once

// The clipboard for secrets: text offered with the password-manager hint, so clipboard managers keep
// it out of their history, and taken back once it is no longer wanted. The window layer provides the
// real one; without a window there is none.

#include "base/result.h"

#include <string_view>

namespace ostley::platform {

class SecretClipboard {
public:
    virtual ~SecretClipboard() = default;
    virtual Result<void> set_secret(std::string_view text) = 0;
    // Empties the clipboard when it still holds `text` as this program put it there; text that
    // anyone copied since is left alone.
    virtual void clear_if_holding(std::string_view text) = 0;
};

// The installed clipboard, or nullptr.
SecretClipboard* secret_clipboard();
void set_secret_clipboard(SecretClipboard* clipboard);

// Installs the window system's clipboard, which also takes a secret back when the program exits.
// Defined by the shell target (platform/gtk/gtk_clipboard.cpp).
void install_gtk_secret_clipboard();

}
