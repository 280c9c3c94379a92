"""Peers of the simulated chassis, all in one process.

- switch console on 5.5.13.10:23: the system's telnetd per connection, with
  the scripted switch CLI as its login program (switch/console = cli), or a
  scripted raw byte stream (switch/console = raw), or nothing (closed);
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

def telnetd_session(conn):
    """Hands the accepted socket to telnetd as its standard input and output."""
    log("switch.log", "connect")
    cli = f"/usr/bin/python3 {SIM}/peers/switch_cli.py"
    proc = subprocess.Popen(
        [*os.environ.get("SIM_TELNETD_WRAP", "").split(), "telnetd", "-h", "-a", "none", "-E", cli],
        stdin=conn.fileno(), stdout=conn.fileno(),
        stderr=open(os.path.join(LOG, "telnetd.log"), "a"),
        close_fds=True, env={"PATH": os.environ["PATH"]})
    conn.close()
    proc.wait()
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
        serve(listen("5.5.13.10", 23), lambda c: telnetd_session(c))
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
