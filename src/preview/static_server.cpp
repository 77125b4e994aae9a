#include "preview/static_server.h"

#include "platform/atomic_write.h"
#include "platform/known_folders.h"
#include "platform/read_file.h"
#include "platform/system_error.h"

#include <fmt/format.h>

#include <filesystem>

namespace ostley::preview {

namespace {

    constexpr std::string_view code = R"py(# Vemra Ostley's static preview server, written by the program; changes are overwritten.
# Serves the working folder on the loopback address. Refuses dot-files and dot-folders (.env, .git),
# paths that lead out of the folder, and requests whose Host is not the address and port it serves.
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


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        if (self.headers.get("Host") or "").strip().lower() not in hosts:
            self.send_error(421, "Misdirected Request", "This server answers only for " + " and ".join(sorted(hosts)) + ".")
            return None
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).replace("\\", "/")
        if any(part.startswith(".") for part in path.split("/")):
            self.send_error(404, "File not found")
            return None
        real = os.path.realpath(self.translate_path(self.path))
        if real != root and not real.startswith(root + os.sep):
            self.send_error(404, "File not found")
            return None
        return super().send_head()


with http.server.ThreadingHTTPServer((bind, port), Handler) as server:
    print(f"Serving {root} on http://{bind}:{port}/", flush=True)
    server.serve_forever()
)py";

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
    auto folder = TRY(platform::ostley_home()) / "bin";
    auto file = folder / "static-server.py";
    if (platform::read_whole_file(file) != std::optional<std::string>(std::string(code))) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return fail(platform::system_error_text(error.value()));
        TRY(write_atomic(file, code));
    }
    return fmt::format("{} {} {} --bind 127.0.0.1", python, single_quoted(file.string()), static_server_port);
}

}
