#!/usr/bin/env python3
"""Writes the hand-made NEC recordings next to this script, in the text formats IR tools
write: LIRC mode2 (microseconds), ir-ctl's compact form, Pronto hex.

Run it again after changing it: python3 testdata/own/generate.py
Output is deterministic (fixed random seeds), so the files only change when this script does.
The expected outputs (NAME.frames.txt) are written by hand, not by this script.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Nominal NEC timing, microseconds.
LEADER_MARK, START_SPACE = 9000, 4500
BIT_MARK, ZERO_SPACE, ONE_SPACE = 562, 563, 1688
REPEAT_SPACE = 2250
FRAME_PERIOD = 108000
# An idle gap of 256 ms to under 258 ms arrives as a data bit (length 0 or 1), which is what
# makes the decoder report the frame it holds.
REPORTING_GAP = 256500
# What a Linux receiver reports after 125 ms without an edge (rc-core's default timeout).
RC_TIMEOUT = 125000
# Pronto: a learned code counts in carrier periods of FREQ_WORD * 0.241246 us (006D: 38 kHz).
PRONTO_FREQ_WORD = 0x006D
PRONTO_UNIT = PRONTO_FREQ_WORD * 0.241246
BOM = "\ufeff"


def frame_bytes(address, command):
    """Four bytes as sent, LSB first each: 8-bit address with its complement, or a 16-bit
    address low byte first; then the command and its complement."""
    if address > 0xFF:
        first = [address & 0xFF, address >> 8]
    else:
        first = [address, address ^ 0xFF]
    return first + [command, command ^ 0xFF]


class Recording:
    def __init__(self, jitter=None):
        self.periods = []  # (word, microseconds)
        self.rng = jitter

    def _j(self, nominal, low, high):
        """The nominal duration, or with jitter a random one from low to high."""
        return self.rng.randint(low, high) if self.rng else nominal

    def mark(self, us):
        self.periods.append(("pulse", us))

    def space(self, us, word="space"):
        self.periods.append((word, us))

    def frame(self, address, command):
        start = len(self.periods)
        self.mark(self._j(LEADER_MARK, 8400, 9600))
        self.space(self._j(START_SPACE, 4100, 4900))
        for byte in frame_bytes(address, command):
            for bit in range(8):
                self.mark(self._j(BIT_MARK, 450, 700))
                if (byte >> bit) & 1:
                    self.space(self._j(ONE_SPACE, 1450, 1950))
                else:
                    self.space(self._j(ZERO_SPACE, 420, 900))
        self.mark(self._j(BIT_MARK, 450, 700))
        return sum(us for _, us in self.periods[start:])

    def key_press(self, address, command, repeats):
        used = self.frame(address, command)
        for _ in range(repeats):
            self.space(FRAME_PERIOD - used + self._j(0, -1500, 1500))
            used = self._j(LEADER_MARK, 8400, 9600)
            self.mark(used)
            rep = self._j(REPEAT_SPACE, 2050, 2450)
            self.space(rep)
            last = self._j(BIT_MARK, 450, 700)
            self.mark(last)
            used += rep + last

    def report_gap(self, word="space"):
        self.space(self._j(REPORTING_GAP, 256050, 257950), word)

    def timeout(self, us=RC_TIMEOUT):
        self.periods.append(("timeout", us))

    def write(self, name, comment, newline="\n", banner=(), bom=False):
        with open(os.path.join(HERE, name), "w", newline="", encoding="utf-8") as out:
            if bom:
                out.write(BOM)
            for line in comment:
                out.write("# " + line + newline)
            out.write(newline)
            for line in banner:
                out.write(line + newline)
            for word, us in self.periods:
                out.write(f"{word} {us}{newline}")

    def write_ir_ctl(self, name, comment, carrier=None, newline="\n"):
        """As `ir-ctl -r` prints: a burst to a line, "+N" marks and "-N" spaces, the space
        before a burst left out. Without a carrier, as v4l-utils 1.20 did: the burst closed by
        "# timeout N" after its last mark. With one (`-m`), as later versions do: the timeout
        as a space of its own, then "# carrier NHz, timeout N"."""
        with open(os.path.join(HERE, name), "w", newline="", encoding="utf-8") as out:
            for line in comment:
                out.write("# " + line + newline)
            words = []
            for word, us in self.periods:
                if word == "pulse":
                    words.append(f"+{us}")
                elif word == "space":
                    if words:
                        words.append(f"-{us}")
                elif carrier is None:
                    out.write(" ".join(words) + f" # timeout {us}" + newline)
                    words = []
                else:
                    out.write(" ".join(words) + f" -{us} # carrier {carrier}Hz, timeout {us}"
                              + newline)
                    words = []
            assert not words, "an ir-ctl burst always ends in a timeout"


def pronto_nec(address, command):
    """A Pronto learned code of one NEC key press at 38 kHz: the frame as the once sequence,
    one repeat code as the repeat sequence, each padded to the 108 ms frame period."""
    def units(us):
        return round(us / PRONTO_UNIT)

    period = units(FRAME_PERIOD)
    once = [units(LEADER_MARK), units(START_SPACE)]
    for byte in frame_bytes(address, command):
        for bit in range(8):
            once += [units(BIT_MARK), units(ONE_SPACE if (byte >> bit) & 1 else ZERO_SPACE)]
    once += [units(BIT_MARK)]
    once += [period - sum(once)]
    repeat = [units(LEADER_MARK), units(REPEAT_SPACE), units(BIT_MARK)]
    repeat += [period - sum(repeat)]
    words = [0x0000, PRONTO_FREQ_WORD, len(once) // 2, len(repeat) // 2] + once + repeat
    return [f"{w:04X}" for w in words]


def write_lines(name, lines, newline="\n"):
    with open(os.path.join(HERE, name), "w", newline="", encoding="utf-8") as out:
        for line in lines:
            out.write(line + newline)


def main():
    clean = Recording()
    clean.space(50000)
    clean.key_press(0x10, 0x5A, repeats=3)
    clean.report_gap(word="timeout")
    clean.write("clean-repeats.mode2", [
        "Key 10/5A at nominal timing, held for three repeat codes, then a 256.5 ms",
        "idle gap (as a timeout line) that reports the frame.",
    ])

    jitter = Recording(random.Random(2024))
    jitter.space(80000)
    jitter.key_press(0x00, 0x45, repeats=1)
    jitter.report_gap()
    jitter.key_press(0x02, 0x0F, repeats=1)
    jitter.report_gap()
    jitter.write("jitter.mode2", [
        "Keys 00/45 and 02/0F, one repeat code each, every duration drawn at random",
        "within the decoder's whole-millisecond windows. CRLF line ends.",
    ], newline="\r\n")

    ext = Recording()
    ext.space(30000)
    ext.key_press(0x00, 0x45, repeats=0)
    ext.report_gap()
    ext.key_press(0x1234, 0x5A, repeats=1)
    ext.report_gap()
    ext.write("ext-address.mode2", [
        "Key 00/45, reported; then extended NEC: 16-bit address 1234 (sent 34 12),",
        "command 5A, one repeat code; its report fails the address check.",
    ])

    # --- What other tools write ---------------------------------------------------------

    banner = Recording(random.Random(7))
    banner.space(16777215)  # LIRC's "no previous edge" space, printed first
    banner.key_press(0x04, 0x08, repeats=1)
    banner.report_gap()
    banner.key_press(0x04, 0x09, repeats=0)
    banner.report_gap()
    banner.write("mode2-banner.mode2", [
        "As `mode2 -d /dev/lirc0` prints it, its banner line before the periods. Keys",
        "04/08 (one repeat code) and 04/09, each followed by a reporting gap.",
    ], banner=["Using driver default on device /dev/lirc0"])

    carrier = Recording(random.Random(8))
    carrier.periods.append(("carrier", 38000))
    carrier.key_press(0x45, 0x1A, repeats=2)
    carrier.timeout()
    carrier.write("mode2-carrier.mode2", [
        "As `ir-ctl -r --mode2 -m` prints it: a carrier line, key 45/1A held for two",
        "repeat codes, then the receiver's timeout. Nothing reports the frame.",
    ])

    # Today's kernels end an idle gap's timeout word early and send the rest as a space of
    # its own: each gap below is a `timeout` line and a `space` line, and counts as one.
    split = Recording()
    split.space(16777215)
    split.key_press(0x04, 0x08, repeats=0)
    split.timeout()
    split.space(600)  # 125.6 ms in all: no data bit, so 04/08 is never reported
    split.key_press(0x05, 0x09, repeats=1)
    split.timeout()
    split.space(REPORTING_GAP - RC_TIMEOUT)  # 256.5 ms in all: reports 05/09
    split.mark(BIT_MARK)
    split.timeout()
    split.write("timeout-split.mode2", [
        "As `mode2 -d /dev/lirc0` prints it as root on a kernel since 2022: key 04/08, then",
        "key 05/09 with one repeat code, each idle gap a timeout line and a space line.",
    ], banner=["Warning: Running as root.", "Using driver default on device /dev/lirc0"])

    irctl = Recording(random.Random(9))
    irctl.key_press(0x00, 0x16, repeats=1)
    irctl.timeout()
    irctl.space(300000)
    irctl.key_press(0x00, 0x19, repeats=0)
    irctl.timeout()
    irctl.write_ir_ctl("ir-ctl.ir-ctl", [
        "As `ir-ctl -r` (v4l-utils 1.20) prints it: key 00/16 with one repeat code, then",
        "key 00/19; each burst closed by the receiver's timeout.",
    ])

    irctl_m = Recording(random.Random(10))
    irctl_m.key_press(0x80, 0x45, repeats=1)
    irctl_m.timeout()
    irctl_m.write_ir_ctl("ir-ctl-carrier.ir-ctl", [
        "As `ir-ctl -r -m` (v4l-utils 1.22) prints it: key 80/45 with one repeat code.",
    ], carrier=38000)

    write_lines("pronto-8bit.pronto", [" ".join(pronto_nec(0x04, 0x08)),
                                       " ".join(pronto_nec(0x04, 0x09))])
    write_lines("pronto-16bit.pronto", [" ".join(pronto_nec(0x7F01, 0x15))])

    bom = Recording()
    bom.space(20000)
    bom.key_press(0x20, 0xDF, repeats=0)
    bom.report_gap()
    bom.write("bom.mode2", [
        "Saved by a Windows editor: a UTF-8 byte-order mark first. Key 20/DF, reported.",
    ], bom=True)

    # Pronto codes as a Windows database hands them out: CRLF, words separated by tabs.
    write_lines("crlf.pronto", ["\t".join(pronto_nec(0x01, 0x40))], newline="\r\n")

    # --- Broken ones -----------------------------------------------------------------------

    words = pronto_nec(0x04, 0x08)
    del words[10:12]  # one burst pair less than the counts say
    write_lines("bad-pronto-count.pronto", [" ".join(words)])

    write_lines("bad-plus.ir-ctl", ["+9000 -4500 +562 -563 + -1688 +562 # timeout 125000"])

    switch = Recording()
    switch.key_press(0x04, 0x08, repeats=0)
    lines = [f"{word} {us}" for word, us in switch.periods]
    lines[20:] = ["+562 -563 +562 -1688 +562 -563"]
    write_lines("bad-switch.mode2", lines)


if __name__ == "__main__":
    main()
