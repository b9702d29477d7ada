# Dictionary lookups mixed with object creation: a table of 3,000 str keys
# looked up in loops that also create one instance, one small dict, or
# both, each step (the shape of a program that keeps a name table while it
# builds small records). Only counts and sums are printed, never a dict.
# Checksum: integers masked to 24 bits (so that h * 31 stays a small int).


class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y


class Tally:
    def __init__(self):
        self.hits = 0
        self.misses = 0

    def see(self, found):
        if found:
            self.hits += 1
        else:
            self.misses += 1


def make_table(n):
    # The names in the order they were made (a dict's own order is not
    # part of the result).
    table = {}
    names = []
    x = 4321
    for i in range(n):
        x = (x * 1021 + 24691) & 0xfffff
        name = "k" + str(x)
        if name not in table:
            names.append(name)
        table[name] = i
    return table, names


def probe_keys(names, n):
    # Present keys, and absent ones made the same way.
    keys = names
    out = []
    x = 777
    for _ in range(n):
        x = (x * 1021 + 24691) & 0xfffff
        if x & 3:
            out.append(keys[x % len(keys)])
        else:
            out.append("k" + str(x | 0x100000))
    return out


def lookups_only(table, keys, rounds):
    h = 0
    for _ in range(rounds):
        for k in keys:
            v = table.get(k, -1)
            h = (h * 31 + v) & 0xffffff
    return h


def lookups_with_instances(table, keys, rounds):
    h = 0
    for _ in range(rounds):
        for k in keys:
            p = Point(len(k), table.get(k, 0))
            h = (h * 31 + p.x + p.y) & 0xffffff
    return h


def lookups_with_dicts(table, keys, rounds):
    h = 0
    for _ in range(rounds):
        for k in keys:
            e = {"a": 1, "k": k}
            if k in table:
                e["a"] = table[k]
            h = (h * 31 + e["a"]) & 0xffffff
    return h


def mixed(table, keys, rounds):
    t = Tally()
    counts = {}
    h = 0
    for r in range(rounds):
        for k in keys:
            v = table.get(k)
            t.see(v is not None)
            rec = {"key": k, "round": r}
            p = Point(r, 0 if v is None else v)
            counts[len(k)] = counts.get(len(k), 0) + 1
            h = (h + p.y + rec["round"]) & 0x3fffffff
    return t.hits, t.misses, sorted(counts.items()), h


table, names = make_table(3000)
keys = probe_keys(names, 2000)
print(len(table), len(keys))
print(lookups_only(table, keys, 240))
print(lookups_with_instances(table, keys, 150))
print(lookups_with_dicts(table, keys, 150))
hits, misses, counts, h = mixed(table, keys, 72)
print(hits, misses, h)
print(counts)
