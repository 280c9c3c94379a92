"""Peers of the simulated chassis, all in one process.

- switch console on 5.5.13.10:23: the scripted switch CLI behind a small
  telnet front per connection (switch/console = cli), or a scripted raw byte
  stream (switch/console = raw), or nothing (closed);
- the BMC's download service on 5.5.13.11:18080;
- a card agent on VIP:10302 for every reachable card whose agent runs;
- the BMC's /proc/stat, when the sandbox has bound a FIFO over it (proc_stat).

Writes /run/sim/state/peers.ready once every socket listens.
"""
import http.server
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proc_stat  # noqa: E402
import scenario  # noqa: E402
import switch_cli  # noqa: E402

SIM = os.environ["SIM_DIR"]
LOG = os.environ["SIM_LOG"]
_log_lock = threading.Lock()


def log(name, line):
    with _log_lock, open(os.path.join(LOG, name), "a", encoding="utf-8",
                         errors="backslashreplace") as f:
        f.write(line + "\n")


def listen(addr, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((addr, port))
    s.listen(16)
    return s


def serve(sock, handler):
    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=handler, args=(conn,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()


# ---- switch console -------------------------------------------------------

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
NEGOTIATION = {WILL: "WILL", WONT: "WONT", DO: "DO", DONT: "DONT"}


class TelnetInput:
    """Takes telnet commands out of what the client sends, also when a
    sequence is split across reads; logs the client's negotiation answers."""

    def __init__(self):
        self.state = "data"
        self.verb = None

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in NEGOTIATION:
                    self.verb, self.state = NEGOTIATION[b], "option"
                else:
                    self.state = "sb" if b == SB else "data"
            elif self.state == "option":
                log("switch.log", f"telnet {self.verb} {b}")
                self.state = "data"
            elif self.state == "sb":
                self.state = "sb-iac" if b == IAC else "sb"
            else:  # "sb-iac"
                self.state = "data" if b == SE else "sb"
        return bytes(out)


def cli_session(conn):
    """The scripted switch CLI behind a small telnet front, as a switch's
    console serves it: the CLI is up at once, the console proposes echo and
    suppress-go-ahead (and asks for the window size) without waiting for the
    answers, and byte 255 of the CLI's output goes out doubled."""
    log("switch.log", "connect")
    cli_in, to_cli = os.pipe()
    from_cli, cli_out = os.pipe()
    threading.Thread(target=switch_cli.run, args=(cli_in, cli_out), daemon=True).start()
    conn.sendall(bytes([IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31]))

    def client_to_cli():
        telnet = TelnetInput()
        try:
            while True:
                data = conn.recv(4096)
                if not data:
                    break
                data = telnet.feed(data)
                while data:
                    data = data[os.write(to_cli, data):]
        except OSError:
            pass
        os.close(to_cli)   # the CLI reads end of input and ends

    reader = threading.Thread(target=client_to_cli, daemon=True)
    reader.start()
    # A client that has gone (its goodbye lines may still wait unread) makes the
    # sends fail; the CLI still gets all of its input and ends at its end.
    client_there = True
    while True:
        data = os.read(from_cli, 65536)
        if not data:
            break
        if client_there:
            try:
                conn.sendall(data.replace(b"\xff", b"\xff\xff"))
            except OSError:
                client_there = False
    os.close(from_cli)
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    reader.join(5)
    conn.close()
    log("switch.log", "disconnect")


def raw_session(conn):
    """Plays switch/raw: send, sleep, expect, close, hold (see sim/README.md)."""
    log("switch.raw.log", "connect")
    received = bytearray()
    conn.settimeout(10)

    def recv_some():
        try:
            data = conn.recv(4096)
        except (socket.timeout, OSError):
            return None
        if data:
            received.extend(data)
            log("switch.raw.log", "recv " + scenario.escape(data))
        return data

    try:
        for op, arg in scenario.raw_script():
            if op == "send":
                conn.sendall(arg)
            elif op == "sleep":
                time.sleep(float(arg))
            elif op == "expect":
                while arg not in received:
                    if not recv_some():
                        break
                idx = received.find(arg)
                del received[:idx + len(arg) if idx >= 0 else len(received)]
            elif op == "close":
                break
        else:
            while recv_some():   # hold: until the peer closes
                pass
    except OSError as e:
        log("switch.raw.log", f"error {e}")
    conn.close()
    log("switch.raw.log", "disconnect")


# ---- download service ------------------------------------------------------

class Download(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "nginx"

    def _answer(self, body):
        log("download.log", f"{self.command} {self.path}")
        status = scenario.first_line("download/status", "200 OK")
        code, _, reason = status.partition(" ")
        if self.path.startswith("/download"):
            self.send_response(int(code), reason or None)
        else:
            self.send_response(404, "Not Found")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_HEAD(self):
        self._answer(False)

    def do_GET(self):
        self._answer(True)

    def log_message(self, *args):
        pass


# ---- card agent -------------------------------------------------------------

def agent_session(pos):
    def handle(conn):
        conn.settimeout(5)
        data = bytearray()
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data.extend(chunk)
        except OSError:
            pass
        conn.close()
        log(f"agent-{pos}.log", "connect " + scenario.escape(bytes(data)))
    return handle


def main():
    mode = scenario.first_line("switch/console", "cli")
    if mode == "cli":
        serve(listen("5.5.13.10", 23), cli_session)
    elif mode == "raw":
        serve(listen("5.5.13.10", 23), raw_session)
    elif mode != "closed":
        sys.exit(f"switch/console: '{mode}' is not cli, raw or closed")

    if scenario.first_line("download/state", "up") == "up":
        httpd = http.server.ThreadingHTTPServer(("5.5.13.11", 18080), Download)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()

    for pos in scenario.cards():
        if (scenario.first_line(f"cards/{pos}/reachable", "yes") == "yes"
                and scenario.first_line(f"cards/{pos}/agent", "yes") == "yes"):
            serve(listen(scenario.vip(pos), 10302), agent_session(pos))

    if os.path.exists(proc_stat.FIFO):
        try:
            proc_stat.start(lambda line: log("stat.log", line))
        except ValueError as e:
            sys.exit(str(e))

    open("/run/sim/state/peers.ready", "w").close()
    threading.Event().wait()


if __name__ == "__main__":
    main()
