#include "preview/static_server.h"

#include "platform/folder.h"
#include "platform/known_folders.h"
#include "platform/this_process.h"

#include <fmt/format.h>

namespace ostley::preview {

namespace {

    constexpr std::string_view server_file = "static-server.py";

    constexpr std::string_view code = R"py(# Vemra Ostley's static preview server, written by the program; changes are overwritten.
# Serves the working folder on the loopback address. Refuses dot-files and dot-folders (.env, .git)
# however the path spells them, paths and links that lead out of the folder or to a dot-file inside
# it, folder listings, and requests whose Host is not the address and port it serves.
import http.server
import os
import sys
import urllib.parse

args = sys.argv[1:]
bind = "127.0.0.1"
if "--bind" in args:
    at = args.index("--bind")
    bind = args[at + 1]
    del args[at:at + 2]
port = int(args[0]) if args else 8000
hosts = {f"{bind}:{port}", f"localhost:{port}"}
root = os.path.realpath(os.getcwd())


def hidden(parts):
    return any(part.startswith(".") for part in parts)


class Handler(http.server.SimpleHTTPRequestHandler):
    def allowed(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if "\0" in path or hidden(path.replace("\\", "/").split("/")):
            return False
        real = os.path.realpath(self.translate_path(self.path))
        if real == root:
            return True
        if not real.startswith(root + os.sep):
            return False
        # A link inside the folder may still lead to one of its dot-files.
        return not hidden(os.path.relpath(real, root).split(os.sep))

    def send_head(self):
        if (self.headers.get("Host") or "").strip().lower() not in hosts:
            self.send_error(421, "Misdirected Request", "This server answers only for " + " and ".join(sorted(hosts)) + ".")
            return None
        if not self.allowed():
            self.send_error(404, "File not found")
            return None
        return super().send_head()

    def list_directory(self, path):
        self.send_error(404, "File not found")
        return None


with http.server.ThreadingHTTPServer((bind, port), Handler) as server:
    print(f"Serving {root} on http://{bind}:{port}/", flush=True)
    server.serve_forever()
)py";

    // Replaces `name` in `folder` in one step with a file only the user may read and write: a
    // temporary made beside it only if absent (never through a link), then renamed over it, so a
    // link planted at the name is replaced, not followed, and a reader sees the old file or the new.
    Result<void> write_private(platform::Folder const& folder, std::string_view name, std::string_view bytes)
    {
        auto temporary = fmt::format(".{}.{}.tmp", name, platform::this_process_id());
        auto file = folder.create_file(temporary, 0600);
        if (!file && file.error().failure == platform::FileFailure::Exists) {
            // Left by a run of this process id that was killed midway.
            (void)folder.remove_file(temporary);
            file = folder.create_file(temporary, 0600);
        }
        if (!file)
            return fail(platform::file_error_text(file.error()));
        auto written = platform::write_all(*file, bytes);
        if (written)
            written = folder.rename(temporary, folder, name, platform::Replace::Yes);
        if (!written) {
            (void)folder.remove_file(temporary);
            return fail(platform::file_error_text(written.error()));
        }
        return {};
    }

    std::string single_quoted(std::string_view text)
    {
        std::string quoted = "'";
        for (char c : text) {
            if (c == '\'')
                quoted += "'\\''";
            else
                quoted += c;
        }
        return quoted + "'";
    }

}

std::string_view static_server_code()
{
    return code;
}

Result<std::string> static_server_command(std::string_view python)
{
    auto home_path = TRY(platform::ostley_home());
    if (auto made = platform::make_folders(home_path); !made)
        return fail(platform::file_error_text(made.error()));
    auto home = platform::Folder::open(home_path);
    if (!home)
        return fail(platform::file_error_text(home.error()));
    // The program runs this file: it is private to the user, and a link planted at the folder or
    // the file is never followed (the folder is refused, the file replaced).
    if (auto bin = home->make_folder("bin", 0700); !bin && bin.error().failure != platform::FileFailure::Exists)
        return fail(platform::file_error_text(bin.error()));
    auto bin = home->open_folder("bin");
    if (!bin)
        return fail(platform::file_error_text(bin.error()));
    auto current = bin->read_file(server_file, code.size() + 1);
    auto status = bin->status(server_file);
    bool private_file = status && (status->permissions & 0077) == 0;
    if (!current || *current != code || !private_file)
        TRY(write_private(*bin, server_file, code));
    return fmt::format("{} {} {} --bind 127.0.0.1", python, single_quoted((home_path / "bin" / server_file).string()), static_server_port);
}

}
