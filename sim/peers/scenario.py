"""Reading the chassis's scenario files (see sim/README.md)."""
import os
import re

ROOT = os.environ.get("SIM_SCENARIO", "/run/sim/scenario")


def path(rel):
    return os.path.join(ROOT, rel)


def read_bytes(rel, default=None):
    try:
        with open(path(rel), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


def first_line(rel, default):
    data = read_bytes(rel)
    if data is None:
        return default
    lines = data.decode("utf-8", "replace").splitlines()
    return lines[0].strip() if lines else ""


def cards():
    d = path("cards")
    if not os.path.isdir(d):
        return []
    return sorted(p for p in os.listdir(d) if re.fullmatch(r"\d+_\d+", p))


def vip(pos):
    node, card = (int(x) for x in pos.split("_"))
    return f"5.5.13.{node * 5 + card + 95}"


def unescape(text):
    """Backslash escapes \\r \\n \\t \\\\ \\xNN to bytes; other text as UTF-8."""
    out = bytearray()
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt == "x" and i + 3 < len(text) + 1:
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out.extend({"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\",
                        "s": b" "}.get(nxt, b"\\" + nxt.encode()))
            i += 2
            continue
        out.extend(ch.encode("utf-8"))
        i += 1
    return bytes(out)


def escape(data):
    out = []
    for b in data:
        if b == 0x0D:
            out.append("\\r")
        elif b == 0x0A:
            out.append("\\n")
        elif b == 0x5C:
            out.append("\\\\")
        elif 32 <= b < 127:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02x}")
    return "".join(out)


def raw_script():
    """switch/raw as (op, argument) pairs."""
    data = read_bytes("switch/raw", b"").decode("utf-8")
    for line in data.splitlines():
        line = line.rstrip("\r")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        op, _, arg = line.partition(" ")
        if op in ("send", "expect"):
            yield op, unescape(arg)
        elif op == "sleep":
            yield op, arg
        elif op in ("close", "hold"):
            yield op, None
        else:
            raise ValueError(f"switch/raw: unknown step '{op}'")
