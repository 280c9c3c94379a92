"""The chassis's /proc/stat: a FIFO bound over it, fed one snapshot per reader.

Each time a reader opens /proc/stat it gets one whole snapshot in the kernel's
layout, then end of file. Between consecutive snapshots the aggregate counters
advance by 1000 jiffies, of which 10 * PCT are busy, PCT being the next value
of proc/cpu (the last one repeats), so a monitor that compares two reads sees
exactly the scenario's busy percent for that window. proc/cpu is read at every
read, and a changed one starts again at its first value with the read after
the change as the base. btime is proc/btime (the host's when there is none).

A reader must see a single snapshot and then end of file, however it reads.
A FIFO pairs every reader that opens it with the writer that has it open, and
keeps unread bytes while anyone has it open. So the writer waits until its
reader's open has returned, writes and closes at once; it opens again only
once no process has the FIFO open any more, and first throws away what a
reader that stopped early left (a shell's `read` takes one byte at a time and
stops at the newline). Readers that open at the same moment share one snapshot.
"""
import decimal
import os
import select
import threading
import time

import scenario

FIFO = "/run/sim/proc/stat"
WINDOW = 1000  # jiffies of the aggregate line per window
CPUS = 2
FIELDS = ("user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal",
          "guest", "guest_nice")


def percent(text):
    """A busy percent of proc/cpu as tenths (12.3 -> 123); ValueError if it is not one."""
    try:
        value = decimal.Decimal(text)
    except decimal.InvalidOperation:
        raise ValueError(f"proc/cpu: '{text}' is not a number") from None
    tenths = value * 10
    if not value.is_finite() or tenths != tenths.to_integral_value() or not 0 <= value <= 100:
        raise ValueError(f"proc/cpu: '{text}' is not a percent from 0 to 100 with at most one decimal")
    return int(tenths)


def cpu_sequence():
    data = scenario.read_bytes("proc/cpu", b"").decode("utf-8", "replace")
    values = [percent(line.strip()) for line in data.splitlines()
              if line.strip() and not line.lstrip().startswith("#")]
    return values or [0]


def boot_time():
    text = scenario.first_line("proc/btime", "")
    if text:
        if not text.isdigit():
            raise ValueError(f"proc/btime: '{text}' is not epoch seconds")
        return int(text)
    # No proc/btime: the host's boot time, read before the FIFO hides it.
    with open("/run/sim/proc/host-btime") as f:
        return int(f.read().strip())


def split_window(busy):
    """The increments of one window's ten fields, busy tenths of a percent of WINDOW."""
    idle = WINDOW - busy
    system = busy // 4
    softirq = busy // 20
    iowait = idle // 100
    return {"user": busy - system - softirq, "nice": 0, "system": system,
            "idle": idle - iowait, "iowait": iowait, "irq": 0, "softirq": softirq,
            "steal": 0, "guest": 0, "guest_nice": 0}


class Counters:
    def __init__(self, btime):
        self.btime = btime
        # A machine up for a few days, nearly idle until now.
        self.cpu = [{"user": 61234 + 517 * n, "nice": 98 + n, "system": 20387 + 211 * n,
                     "idle": 1172839 - 733 * n, "iowait": 1730 + 19 * n, "irq": 0,
                     "softirq": 617 + 23 * n, "steal": 0, "guest": 0, "guest_nice": 0}
                    for n in range(CPUS)]
        self.intr = 41234567
        self.ctxt = 73456789
        self.processes = 123456
        self.softirq = [3456789, 12, 1234567, 345, 456789, 234567, 0, 678, 987654, 0, 2345]

    def advance(self, busy):
        step = split_window(busy)
        for name, amount in step.items():
            # The first CPU takes the odd jiffy, so the aggregate moves by the whole step.
            share = [amount - amount // 2, amount // 2]
            for n in range(CPUS):
                self.cpu[n][name] += share[n]
        self.intr += 2113
        self.ctxt += 3571
        self.processes += 3
        for i, amount in ((1, 500), (3, 7), (4, 61), (8, 311), (10, 97)):
            self.softirq[i] += amount

    def text(self):
        total = {name: sum(c[name] for c in self.cpu) for name in FIELDS}
        lines = ["cpu  " + " ".join(str(total[name]) for name in FIELDS)]
        for n, c in enumerate(self.cpu):
            lines.append(f"cpu{n} " + " ".join(str(c[name]) for name in FIELDS))
        irqs = [0, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 144, 0, 0, 0]
        lines.append(f"intr {self.intr} " + " ".join(map(str, irqs)))
        lines.append(f"ctxt {self.ctxt}")
        lines.append(f"btime {self.btime}")
        lines.append(f"processes {self.processes}")
        lines.append("procs_running 1")
        lines.append("procs_blocked 0")
        self.softirq[0] = sum(self.softirq[1:])
        lines.append("softirq " + " ".join(map(str, self.softirq)))
        return ("\n".join(lines) + "\n").encode()


def snapshots(btime, sequence):
    """Snapshot texts, one per read. The first read, and the first after
    `sequence()` has changed, gets the counters as they stand; each later read
    ends the next window of the sequence, the last value repeating."""
    counters = Counters(btime)
    values = None
    window = 0
    while True:
        current = sequence()
        if current != values:
            values, window = current, 0
        else:
            counters.advance(values[min(window, len(values) - 1)])
            window += 1
        yield counters.text()


def _discard():
    """Reads away bytes left in the FIFO; called while no writer has it open."""
    fd = os.open(FIFO, os.O_RDONLY | os.O_NONBLOCK)
    try:
        while os.read(fd, 65536):
            pass
    except BlockingIOError:
        pass
    finally:
        os.close(fd)


def _arrived(fd, ident):
    """The processes holding the FIFO once the reader's open has returned, so
    that no reader is between its open and its descriptor when the writer
    closes; [] when the reader has closed already (POLLERR: no reader left)."""
    poller = select.poll()
    poller.register(fd, select.POLLERR)
    end = time.monotonic() + 2
    while True:
        found = _holders(ident)
        if found or poller.poll(0) or time.monotonic() > end:
            return found
        time.sleep(0.0005)


def _holders(ident):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid == str(os.getpid()):
            continue
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                st = os.stat(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if (st.st_dev, st.st_ino) == ident:
                try:
                    with open(f"/proc/{pid}/comm") as f:
                        found.append(f"{pid}({f.read().strip()})")
                except OSError:
                    found.append(pid)
                break
    return found


def _wait(condition, limit):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.002)
    return True


def start(log):
    """Feeds the FIFO from a thread for ever; `log(line)` records each snapshot
    served. A scenario that is wrong from the start raises here, before any reader."""
    st = os.stat(FIFO)
    ident = (st.st_dev, st.st_ino)
    good = [cpu_sequence()]

    def sequence():
        # proc/cpu is read again for every window, so a check may change it
        # while the chassis runs; a broken edit keeps the values before it.
        try:
            good[0] = cpu_sequence()
        except ValueError as e:
            log(f"error {e}")
        return good[0]

    texts = snapshots(boot_time(), sequence)
    threading.Thread(target=_feed, args=(texts, ident, log), daemon=True).start()


def _priority(policy, level):
    try:
        os.sched_setscheduler(0, policy, os.sched_param(level))
    except PermissionError:  # without the right to, the close just comes later
        pass


def _feed(texts, ident, log):
    number = 0
    while True:
        _discard()
        fd = os.open(FIFO, os.O_WRONLY)
        readers = _arrived(fd, ident)
        # Made when a reader has come, so it follows proc/cpu as it is now.
        text = next(texts)
        log(f"snapshot {number} to " + (" ".join(readers) or "?"))
        # The write wakes the reader, and a pipe's wake-up lets it run at
        # once on this CPU; it must not stop early and reopen before the close.
        _priority(os.SCHED_FIFO, 1)
        try:
            os.write(fd, text)  # a few hundred bytes: one write into the empty pipe
        except BrokenPipeError:
            pass
        finally:
            os.close(fd)
            _priority(os.SCHED_OTHER, 0)
        if not _wait(lambda: not _holders(ident), 2):
            log(f"processes {' '.join(_holders(ident))} keep /proc/stat open")
        number += 1
