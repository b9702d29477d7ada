# The gc module: collect, the automatic-collection switch, and the free and
# used byte counts moving as objects are made and dropped.
import gc

print(gc.collect(), gc.isenabled())
print(gc.disable(), gc.isenabled())
print(gc.enable(), gc.isenabled())
# expect: None True
# expect: None False
# expect: None True

free, used = gc.mem_free(), gc.mem_alloc()
print(type(free) is int, type(used) is int, free > 0, used > 0)
# expect: True True True True

keep = [0] * 500
print(gc.mem_alloc() - used >= 2000, free - gc.mem_free() >= 2000)
# expect: True True


# With automatic collection off, garbage piles up (the heap grows instead
# of collecting); a collection gives it back. Stale copies of a pointer may
# keep one or two of the lists alive, so the figures leave room for that.
def churn():
    for i in range(20):
        x = [0] * 100


gc.collect()
base = gc.mem_alloc()
gc.disable()
churn()
peak = gc.mem_alloc()
gc.enable()
gc.collect()
print(peak - base >= 8000, peak - gc.mem_alloc() >= 6000)
# expect: True True
