#!/usr/bin/env python3
"""Writes the hand-made NEC recordings next to this script (LIRC mode2, microseconds).

Run it again after changing it: python3 testdata/own/generate.py
Output is deterministic (fixed random seed), so the files only change when this script does.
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

    def write(self, name, comment, newline="\n"):
        with open(os.path.join(HERE, name), "w", newline="") as out:
            for line in comment:
                out.write("# " + line + newline)
            out.write(newline)
            for word, us in self.periods:
                out.write(f"{word} {us}{newline}")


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


if __name__ == "__main__":
    main()
