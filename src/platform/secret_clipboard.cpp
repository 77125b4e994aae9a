/*
 * Keeps one process-wide pointer in an atomic, null until set; nothing here deletes what it points
 * to.
 */
#include "platform/secret_clipboard.h"

#include <atomic>

namespace ostley::platform {

namespace {

std::atomic<SecretClipboard*> g_clipboard { nullptr };

}

SecretClipboard* secret_clipboard()
{
    return g_clipboard.load();
}

void set_secret_clipboard(SecretClipboard* clipboard)
{
    g_clipboard.store(clipboard);
}

}
