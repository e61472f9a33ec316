#!/usr/bin/env python3
"""Writes a log-like text file for bench/search.sh: timestamped records of
services, levels and messages, a few of them errors with codes."""
import argparse
import random

WORDS = ("request served connection opened closed cache miss hit user session "
         "token refreshed queue drained worker started stopped retry scheduled "
         "payload parsed written flushed index rebuilt shard moved").split()
SERVICES = ["api", "auth", "billing", "cache", "db", "mailer", "search", "web"]

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("path")
    ap.add_argument("--megabytes", type=int, default=512)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    target = args.megabytes << 20
    # A pool of lines, written in random order: generating every line anew
    # would take minutes for 512 MiB.
    pool = []
    for n in range(50_000):
        level = rng.choices(["INFO", "DEBUG", "WARN", "ERROR"], [70, 20, 7, 3])[0]
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 9)))
        line = (f"2026-12-{rng.randint(1, 28):02d}T{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:"
                f"{rng.randint(0, 59):02d} {level:<5} {rng.choice(SERVICES)}-{rng.randint(1, 40)} {words}")
        r = rng.random()
        if r < 0.02:
            line += f" error {rng.randint(100, 599)}"
        elif r < 0.03:
            line += f" Error  {rng.randint(1, 99)} after timeout"
        elif r < 0.035:
            line += " TIMEOUT reached"
        if rng.random() < 0.05:
            line += f" Node{rng.randint(10, 99)}"
        pool.append(line + "\n")
    with open(args.path, "w") as out:
        written = 0
        block = []
        while written < target:
            line = pool[rng.randrange(len(pool))]
            block.append(line)
            written += len(line)
            if len(block) >= 100_000:
                out.write("".join(block))
                block = []
        out.write("".join(block))

if __name__ == "__main__":
    main()
