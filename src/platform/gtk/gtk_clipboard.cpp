#include "platform/secret_clipboard.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The clipboard for secrets on GTK: the text is offered with the password-manager hint (the MIME
// target x-kde-passwordManagerHint with the content "secret"), so clipboard managers leave it out of
// their history. It is never handed to a clipboard manager for keeping (no gtk_clipboard_store), and
// whatever this program still holds is taken back when it exits.

namespace ostley::platform::gtk {

namespace {

constexpr char password_hint_target[] = "x-kde-passwordManagerHint";
constexpr guint text_info = 1;
constexpr guint hint_info = 2;

// The text on offer; GTK calls clear_secret when it is replaced or taken back, on the main thread.
std::string* g_offered = nullptr;

void wipe(std::string& text)
{
    if (text.capacity() > 0)
        explicit_bzero(text.data(), text.capacity());
    text.clear();
}

// A copy of the secret travelling to the main thread; wiped however its trip ends.
struct SecretCopy {
    std::string text;
    explicit SecretCopy(std::string_view from)
        : text(from)
    {
    }
    SecretCopy(SecretCopy&& other) noexcept
        : text(std::move(other.text))
    {
        wipe(other.text);
    }
    SecretCopy(SecretCopy const&) = delete;
    ~SecretCopy() { wipe(text); }
};

void provide_secret(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner)
{
    auto* text = static_cast<std::string*>(owner);
    if (info == hint_info)
        gtk_selection_data_set(data, gdk_atom_intern_static_string(password_hint_target), 8, reinterpret_cast<guchar const*>("secret"), 6);
    else
        gtk_selection_data_set_text(data, text->c_str(), gint(text->size()));
}

void clear_secret(GtkClipboard*, gpointer owner)
{
    auto* text = static_cast<std::string*>(owner);
    if (g_offered == text)
        g_offered = nullptr;
    wipe(*text);
    delete text;
}

// Runs `work` on the main thread (at once when called there) and does not wait for it.
template<typename Work>
void on_main(Work work)
{
    auto* job = new Work(std::move(work));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
    },
        job, +[](gpointer data) { delete static_cast<Work*>(data); });
}

void take_back_if_holding(std::string const& text)
{
    if (g_offered && *g_offered == text)
        gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)); // calls clear_secret
}

class GtkSecretClipboard final : public SecretClipboard {
public:
    Result<void> set_secret(std::string_view text) override
    {
        on_main([copy = SecretCopy(text)]() mutable {
            auto* offered = new std::string(std::move(copy.text));
            GtkTargetList* list = gtk_target_list_new(nullptr, 0);
            gtk_target_list_add_text_targets(list, text_info);
            gtk_target_list_add(list, gdk_atom_intern_static_string(password_hint_target), 0, hint_info);
            int count = 0;
            GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            if (gtk_clipboard_set_with_data(clipboard, targets, guint(count), provide_secret, clear_secret, offered))
                g_offered = offered;
            else
                clear_secret(clipboard, offered);
            gtk_target_table_free(targets, count);
            gtk_target_list_unref(list);
        });
        return {};
    }

    void clear_if_holding(std::string_view text) override
    {
        on_main([copy = SecretCopy(text)] { take_back_if_holding(copy.text); });
    }
};

}

}

namespace ostley::platform {

void install_gtk_secret_clipboard()
{
    static gtk::GtkSecretClipboard clipboard;
    set_secret_clipboard(&clipboard);
    std::atexit(+[] {
        if (gtk::g_offered)
            gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    });
}

}
