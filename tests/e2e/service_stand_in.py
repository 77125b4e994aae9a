"""A loopback stand-in of the maker's service for the window tests of the service cards: each path
answers from a table the test can change, every request is recorded, and the page's own bug report
is answered with the headers a page of another origin needs."""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class ServiceStandIn:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (method, path, body)
        self.answers = {}  # (method, path) -> (status, value) or a function of the body
        server = ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        self.server = server
        self.base = f"http://127.0.0.1:{server.server_address[1]}"
        threading.Thread(target=server.serve_forever, daemon=True).start()

    def answer(self, method, path, value, status=200):
        with self.lock:
            self.answers[(method, path)] = (status, value)

    def asked(self, method, prefix):
        with self.lock:
            return [r for r in self.requests if r[0] == method and r[1].startswith(prefix)]

    def close(self):
        self.server.shutdown()

    def _handler(self):
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def cors(self):
                self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
                self.send_header("Access-Control-Allow-Headers", "Content-Type")
                self.send_header("Access-Control-Allow-Methods", "POST, GET, OPTIONS")

            def reply(self, status, value):
                data = (value if isinstance(value, str) else json.dumps(value)).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.cors()
                self.end_headers()
                self.wfile.write(data)

            def handle_any(self, method):
                length = int(self.headers.get("Content-Length") or 0)
                raw = self.rfile.read(length) if length else b""
                if self.headers.get("Content-Encoding") == "gzip":
                    import gzip
                    raw = gzip.decompress(raw)
                body = raw.decode(errors="replace")
                with service.lock:
                    service.requests.append((method, self.path, body))
                    found = service.answers.get((method, self.path)) or service.answers.get((method, self.path.split("?")[0]))
                if found is None:
                    return self.reply(404, {"detail": {"code": "not_found", "message": "no such path on the stand-in"}})
                status, value = found
                if callable(value):
                    status, value = value(body)
                return self.reply(status, value)

            def do_OPTIONS(self):
                self.send_response(204)
                self.cors()
                self.end_headers()

            def do_GET(self):
                self.handle_any("GET")

            def do_POST(self):
                self.handle_any("POST")

        return Handler
