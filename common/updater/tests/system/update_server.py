#!/usr/bin/env python3
"""A loopback HTTP server for the Updater's tests, serving the files of a folder.

Prefixes change how a file is sent:
  /nolength/<f>   no Content-Length (the connection's end ends the body)
  /short/<f>      a Content-Length one byte longer than the body, then the end
  /slow/<f>       the body one byte every 0.2 s
  /endless/<f>    no Content-Length, and 64 KiB blocks for up to 30 s
  /huge/<f>       a Content-Length of 1 TiB, and 64 KiB blocks for up to 30 s
  /redirect/<f>   302 to /<f>
  /ftp/<f>        302 to ftp://127.0.0.1/<f>
Anything missing answers 404. Prints the port on the first line of its output.
With a second argument, every request's path is appended to that file, one a line.
"""
import http.server
import os
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.server.log:
            with open(self.server.log, "a") as f:
                f.write(self.path + "\n")
        mode, _, rest = self.path.lstrip("/").partition("/")
        if mode not in ("nolength", "short", "slow", "redirect", "ftp", "endless", "huge"):
            mode, rest = "plain", self.path.lstrip("/")
        if mode == "redirect":
            return self.moved("/" + rest)
        if mode == "ftp":
            return self.moved("ftp://127.0.0.1/" + rest)
        path = os.path.join(self.server.root, rest)
        if not rest or not os.path.isfile(path):
            return self.send_error(404)
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        if mode in ("endless", "huge"):
            return self.stream(mode == "huge")
        if mode == "plain" or mode == "slow":
            self.send_header("Content-Length", str(len(body)))
        elif mode == "short":
            self.send_header("Content-Length", str(len(body) + 1))
        self.end_headers()
        if mode == "slow":
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(0.2)
        else:
            self.wfile.write(body)

    def stream(self, announce):
        if announce:
            self.send_header("Content-Length", str(1 << 40))
        self.end_headers()
        end = time.monotonic() + 30
        try:
            while time.monotonic() < end:
                self.wfile.write(b"\0" * 65536)
                time.sleep(0.01)
        except OSError:
            pass

    def moved(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = sys.argv[1]
    server.log = sys.argv[2] if len(sys.argv) > 2 else None
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
