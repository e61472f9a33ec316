#!/usr/bin/env python3
"""Writes old.txt and new.txt into a folder for the line-diff benchmarks.

Text-like lines from a small vocabulary, with blank lines and braces repeated
throughout; new.txt has RUNS changed runs of one to three lines (replaced,
deleted or inserted) at random places.

    text_edits.py FOLDER (--lines N | --megabytes MB) --runs RUNS --seed SEED
"""
import argparse
import random

p = argparse.ArgumentParser()
p.add_argument("folder")
size = p.add_mutually_exclusive_group(required=True)
size.add_argument("--lines", type=int)
size.add_argument("--megabytes", type=int)
p.add_argument("--runs", type=int, required=True)
p.add_argument("--seed", type=int, required=True)
a = p.parse_args()

rng = random.Random(a.seed)
vocab = ["w%d" % i for i in range(3000)]
common = ["", "}", "    }", "    return 0;", "{"]


def line():
    if rng.random() < 0.12:
        return rng.choice(common)
    return "    " * rng.randint(0, 3) + " ".join(rng.choice(vocab) for _ in range(rng.randint(3, 9)))


if a.lines is not None:
    old = [line() for _ in range(a.lines)]
else:
    old, size = [], 0
    while size < a.megabytes * 1000 * 1000:
        l = line()
        old.append(l)
        size += len(l) + 1
new = list(old)
for at in sorted(rng.sample(range(len(old) - 4), a.runs), reverse=True):
    k = rng.randint(1, 3)
    kind = rng.randrange(3)
    if kind == 0:
        new[at:at + k] = [line() for _ in range(rng.randint(1, 3))]
    elif kind == 1:
        del new[at:at + k]
    else:
        new[at:at] = [line() for _ in range(k)]
open(a.folder + "/old.txt", "w").write("\n".join(old) + "\n")
open(a.folder + "/new.txt", "w").write("\n".join(new) + "\n")
