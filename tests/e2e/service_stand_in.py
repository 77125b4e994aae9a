"""A loopback stand-in of the maker's service for the window tests of the service cards: each path
answers from a table the test can change, every request is recorded, and the page's own bug report
is answered with the headers a page of another origin needs. An architecture snapshot answers the
views of its levels by their query (`snapshot`)."""

import json
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class ServiceStandIn:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (method, path, body)
        self.answers = {}  # (method, path) -> (status, value) or a function of the body
        self.by_query = {}  # (method, path without query) -> a function of the query's values
        server = ThreadingHTTPServer(("127.0.0.1", 0), self._handler())
        self.server = server
        self.base = f"http://127.0.0.1:{server.server_address[1]}"
        threading.Thread(target=server.serve_forever, daemon=True).start()

    def answer(self, method, path, value, status=200):
        with self.lock:
            self.answers[(method, path)] = (status, value)

    def snapshot(self, views, drifts=()):
        """The architecture views of a snapshot, by (level, focus or None), and its confirmed drift.
        A level and focus the snapshot does not hold answer 404 as the service does."""
        def view(query):
            found = views.get((query.get("level"), query.get("focus")))
            if found is None:
                return 404, {"detail": {"code": "not_found", "message": "no such element in the snapshot"}}
            return 200, found
        with self.lock:
            self.by_query[("GET", "/v1/tessik/architecture")] = view
        self.answer("GET", "/v1/comprehension/drift", {"drifts": list(drifts)})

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
                    by_query = service.by_query.get((method, self.path.split("?")[0]))
                if by_query is not None:
                    query = {k: v[0] for k, v in urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).items()}
                    return self.reply(*by_query(query))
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
