"""Scripted switch CLI: one session on a pair of descriptors, run by the
console's telnet front (chassis.py) in a thread of its own, or as a program
on its standard input and output.

User mode "Switch>", privileged mode "Switch#" after "enable", the process
table behind a pager, and "start-shell" into a small system shell whose
working directory starts at /tmp/swos and whose /vlan_map.txt comes from the
scenario. Every command line is echoed; lines end in CR LF. A sick console's
"show process" may flood, page without end, or drip (switch/flood,
switch/endless, switch/drip).
"""
import itertools
import os
import select
import sys
import termios
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario  # noqa: E402

LOG = os.path.join(os.environ.get("SIM_LOG", "/run/sim/log"), "switch.log")
PAGER_PROMPTS = {
    "type": b"Type <CR> to continue, Q<CR> to stop:",
    "more": b"--More--",
}


def log(line):
    with open(LOG, "a", encoding="utf-8", errors="backslashreplace") as f:
        f.write(line + "\n")


def raw_mode(fd):
    """Keeps a terminal raw (no echo, no CR before LF) when the CLI runs on
    one; on pipes there is nothing to do."""
    try:
        if termios.tcgetattr(fd)[3] & termios.ICANON or termios.tcgetattr(fd)[1] & termios.OPOST:
            tty.setraw(fd, termios.TCSANOW)
    except termios.error:
        pass


class Output:
    def __init__(self, fd):
        self.fd = fd

    def __call__(self, data):
        raw_mode(self.fd)
        while data:
            data = data[os.write(self.fd, data):]


class Input:
    """Lines and single keys from the terminal; CR, LF, CR LF and CR NUL end a line."""

    def __init__(self, fd):
        self.fd = fd
        self.buf = bytearray()
        self.skip_lf = False

    def wait(self, seconds):
        """Sleeps, taking in what the client types meanwhile; EOFError once it
        has gone, so an endless answer ends with the session."""
        if select.select([self.fd], [], [], seconds)[0]:
            self._fill()

    def _fill(self):
        raw_mode(self.fd)
        data = os.read(self.fd, 1024)
        if not data:
            raise EOFError
        self.buf.extend(data)

    def _take(self):
        while not self.buf:
            self._fill()
        b = self.buf[0]
        del self.buf[0]
        return b

    def key(self):
        while True:
            b = self._take()
            if self.skip_lf and b in (0x0A, 0x00):
                self.skip_lf = False
                continue
            self.skip_lf = b == 0x0D
            return b

    def line(self):
        out = bytearray()
        while True:
            b = self.key()
            if b in (0x0D, 0x0A):
                return bytes(out)
            out.append(b)


def parse_flood(text):
    """'SIZE BYTE' (size with an optional K or M, byte as 0xNN) to (size, byte)."""
    size, byte = text.split()
    scale = {"K": 1 << 10, "M": 1 << 20}.get(size[-1:].upper(), 1)
    return int(size.rstrip("KMkm")) * scale, int(byte, 16)


def flood(write, text):
    size, byte = parse_flood(text)
    block = bytes([byte]) * 65536
    while size > 0:
        write(block[:size])
        size -= len(block)
    write(b"\r\n")


def drip(inp, write, lines, seconds):
    """The table one byte at a time, over and over, until the client goes."""
    data = b"".join(l + b"\r\n" for l in lines) or b"\r\n"
    for b in itertools.cycle(data):
        write(bytes([b]))
        inp.wait(seconds)


def show_process(inp, write):
    table = scenario.read_bytes("switch/processes", b"").replace(b"\r\n", b"\n")
    lines = table.rstrip(b"\n").split(b"\n") if table.strip() else []
    page = int(scenario.first_line("switch/page_lines", "24") or 0)
    prompt = PAGER_PROMPTS[scenario.first_line("switch/pager", "type")]
    if scenario.first_line("switch/flood", ""):
        flood(write, scenario.first_line("switch/flood", ""))
    if scenario.first_line("switch/drip", ""):
        drip(inp, write, lines, float(scenario.first_line("switch/drip", "")))
    if scenario.first_line("switch/endless", "no") == "yes" and lines:
        # The pages come again and again: the table never ends.
        page = page or 24
        lines = itertools.cycle(lines)
    else:
        page = page or len(lines)
        lines = iter(lines)
    chunk = list(itertools.islice(lines, page))
    while chunk:
        write(b"".join(l + b"\r\n" for l in chunk))
        chunk = list(itertools.islice(lines, page))
        if not chunk:
            break
        write(prompt)
        if prompt == PAGER_PROMPTS["more"]:
            answer = bytes([inp.key()])
            log(f"pager {scenario.escape(answer)}")
            write(b"\r" + b" " * len(prompt) + b"\r")
        else:
            answer = inp.line()
            log(f"pager {scenario.escape(answer)}")
            write(b"\r\n")
        if answer.strip().lower() == b"q":
            break


def shell(inp, write):
    cwd = "/tmp/swos"
    files = {"/vlan_map.txt": scenario.read_bytes("switch/vlan_map.txt", b"")}
    while True:
        write(b"bash-4.3# ")
        line = inp.line()
        write(line + b"\r\n")
        cmd = line.decode("latin-1").strip()
        log(f"shell> {cmd}")
        words = cmd.split()
        if not words:
            continue
        if words[0] in ("exit", "CLIexit"):
            return
        if words[0] == "pwd":
            write(cwd.encode() + b"\r\n")
        elif words[0] == "cd":
            target = words[1] if len(words) > 1 else "/"
            cwd = os.path.normpath(os.path.join(cwd, target))
        elif words[0] == "cat":
            for name in words[1:]:
                full = os.path.normpath(os.path.join(cwd, name))
                if full in files:
                    write(files[full].replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
                else:
                    write(f"cat: {name}: No such file or directory\r\n".encode())
        else:
            write(f"bash: {words[0]}: command not found\r\n".encode())


def session(in_fd, out_fd):
    name = scenario.first_line("switch/prompt", "Switch").encode()
    password = scenario.first_line("switch/password", "wemblonk")
    inp = Input(in_fd)
    write = Output(out_fd)
    privileged = False
    write(b"\r\n" + name + b">")
    while True:
        line = inp.line()
        write(line + b"\r\n")
        cmd = line.decode("latin-1").strip()
        log(f"cli> {cmd}")
        if cmd == "enable":
            privileged = True
        elif cmd == "disable":
            privileged = False
        elif cmd in ("", "end"):
            pass
        elif cmd == "exit":
            return
        elif cmd in ("show process", "show processes"):
            show_process(inp, write)
        elif cmd == "start-shell" and privileged:
            write(b"Password:")
            given = inp.line().decode("latin-1")
            write(b"\r\n")
            if given == password:
                log("start-shell: password accepted")
                shell(inp, write)
            else:
                log("start-shell: password rejected")
                write(b"% Authentication failed.\r\n")
        else:
            write(b"% Unknown command.\r\n")
        write(name + (b"#" if privileged else b">"))


def run(in_fd, out_fd):
    """One session until the client goes; closes both descriptors."""
    try:
        session(in_fd, out_fd)
    except (EOFError, OSError):
        pass
    finally:
        os.close(in_fd)
        os.close(out_fd)


if __name__ == "__main__":
    run(0, 1)
