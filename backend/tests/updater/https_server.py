#!/usr/bin/python3
"""Loopback HTTPS server for the updater tests.

Serves the routes described in a JSON file, re-read on every request so a test
can change them between calls:
  {"/path": {"status": 200, "body": "text" | "body_file": "/abs/path",
             "length": "exact" | "none" | "<header value>",
             "chunked": false, "chunks": [300, 300, 400], "delay": 0.15,
             "location": "https://...", "stall": 30}}
"stall" holds the answer back for that many seconds before anything is sent.
Every request is appended to a log file as one JSON line with its path and
its Accept and User-Agent headers. The chosen port is printed on stdout.
"""
import argparse
import http.server
import json
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path,
                                      "accept": self.headers.get("Accept"),
                                      "user_agent": self.headers.get("User-Agent")}) + "\n")
            with open(args.routes, encoding="utf-8") as f:
                route = json.load(f).get(self.path, {"status": 404, "body": "not found"})
            if "body_file" in route:
                with open(route["body_file"], "rb") as f:
                    body = f.read()
            else:
                body = route.get("body", "").encode()

            time.sleep(route.get("stall", 0))
            self.send_response(route.get("status", 200))
            if "location" in route:
                self.send_header("Location", route["location"])
            length = route.get("length", "exact")
            chunked = route.get("chunked", False)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            elif length == "exact":
                self.send_header("Content-Length", str(len(body)))
            elif length != "none":
                self.send_header("Content-Length", length)
            if length != "exact" and not chunked:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if route.get("status", 200) == 204:
                return

            if route.get("endless", False):
                # The body again and again, `delay` seconds apart, until the
                # client gives up.
                while True:
                    self.wfile.write(body)
                    self.wfile.flush()
                    time.sleep(route.get("delay", 0))

            sizes = route.get("chunks") or [len(body)]
            offset = 0
            for i, size in enumerate(sizes):
                part = body[offset:offset + size] if i + 1 < len(sizes) else body[offset:]
                offset += len(part)
                if i > 0:
                    time.sleep(route.get("delay", 0))
                if chunked:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                else:
                    self.wfile.write(part)
                self.wfile.flush()
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()

    class Server(http.server.ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            pass  # clients that give up (time-outs, size bounds) are expected here

    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
