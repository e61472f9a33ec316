# Two large generated trees under WORK/left and WORK/right (print.sh,
# coordinator.sh): 100 files a folder, three folder levels, sizes 0 to 8 KiB
# (source-tree like). The right tree is a real copy (no shared inodes) with 1%
# of the files changed in place, 0.5% removed, 0.5% added and one folder in
# 200 missing.
#   python3 bench/gen_trees.py WORK FILES
import os, random, sys
work, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
def folder(i):
    return "d%02d/e%02d/f%03d" % (i // 10000 % 100, i // 1000 % 10, i // 100)
for side in ("left", "right"):
    os.makedirs(os.path.join(work, side))
dropped = {folder(i) for i in range(0, n, 100) if rng.random() < 0.005}
for i in range(n):
    rel = os.path.join(folder(i), "file%06d.txt" % i)
    data = rng.randbytes(rng.randint(0, 8192))
    for side in ("left", "right"):
        p = os.path.join(work, side, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if side == "right":
            r = rng.random()
            if folder(i) in dropped or r < 0.005:
                continue
            if r < 0.015 and data:
                b = bytearray(data)
                b[rng.randrange(len(b))] ^= 0xFF
                data = bytes(b)
        open(p, "wb").write(data)
for i in range(n // 200):
    p = os.path.join(work, "right", folder(rng.randrange(n)), "added%06d.txt" % i)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write(rng.randbytes(rng.randint(0, 8192)))
