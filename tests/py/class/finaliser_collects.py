# A __del__ that calls gc.collect() runs while a collection is reclaiming
# its object: the call must not start a second collection inside the first
# (which would reclaim the objects whose __del__ is still to run). Every
# finaliser runs once, and the heap stays usable afterwards.
import gc

count = [0]


class Collector:
    def __init__(self, n):
        self.data = [n] * 4

    def __del__(self):
        gc.collect()
        count[0] += sum(self.data) > 0


def make(n):
    for i in range(n):
        Collector(i + 1)


make(40)
gc.collect()
print(count[0] >= 30)
kept = [Collector(i + 1) for i in range(5)]
rows = [list(range(i)) for i in range(60)]
print(sum(len(r) for r in rows), len(kept))
