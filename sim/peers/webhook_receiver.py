"""webhook_receiver.py ADDRESS PORT FILE: a stand-in for a site's pager that records
every notification Alertmanager's webhook sends: one line of FILE per request, a JSON
object with the request's "path" and its "body" as sent. Answers 200 to each. Runs
until it is killed."""
import json
import sys
from http.server import BaseHTTPRequestHandler, HTTPServer


class Receiver(BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = json.loads(self.rfile.read(length) or b"null")
        with open(sys.argv[3], "a", encoding="utf-8") as out:
            out.write(json.dumps({"path": self.path, "body": body}) + "\n")
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


HTTPServer((sys.argv[1], int(sys.argv[2])), Receiver).serve_forever()
