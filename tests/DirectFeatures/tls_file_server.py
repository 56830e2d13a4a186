"""Serves a folder over HTTPS on 127.0.0.1 for the updater's tests.

Usage: tls_file_server.py FOLDER CERT KEY. Prints the port, then serves until killed.
GET /redirect/NAME answers 302 with the plain-http address of NAME on the same port.
"""
import functools
import http.server
import ssl
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/redirect/"):
            self.send_response(302)
            port = self.server.server_address[1]
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (port, self.path[len("/redirect/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def main():
    folder, cert, key = sys.argv[1:4]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


main()
