# Global and built-in names seen from functions while the module's globals
# change under them: new globals shadowing built-ins and going again,
# deletion, growth of the globals dictionary, keys that are not strings,
# several global dictionaries with the same names (exec), the builtins
# module's own names, and names in class bodies. Every lookup must see the
# current binding.
import builtins


def use_len(seq):
    total = 0
    for _ in range(3):
        total += len(seq)
    return total


def read_counter():
    return counter


def bump():
    global counter
    counter += 1


def show(fn):
    try:
        print(fn())
    except NameError:
        print("NameError")


print(use_len([1, 2]))
len = lambda seq: 100
print(use_len([1, 2]))
del len
print(use_len([1, 2]))

show(read_counter)
counter = 5
for _ in range(4):
    bump()
show(read_counter)
globals()["counter"] = 20
show(read_counter)
del counter
show(read_counter)
counter = 7
show(read_counter)

# The globals dictionary grows (and moves its entries) while a function
# keeps reading the same names; the new names are identifiers, as
# assignments make them.
for i in range(200):
    exec("filler_%d = %d" % (i, i))
    if i % 50 == 0:
        print(read_counter(), use_len("abc"))
print(filler_0 + filler_199, read_counter())
for i in range(0, 200, 2):
    exec("del filler_%d" % i)
counter = 8
print(read_counter(), filler_1, use_len("ab"))

# Functions whose globals are other dictionaries, holding the same names.
g1 = {"y": 1}
g2 = {"y": 2}
exec("def get():\n    return y\n", g1)
exec("def get():\n    return y\n", g2)
out = []
for _ in range(3):
    out.append(g1["get"]())
    out.append(g2["get"]())
g2["y"] = 22
out.append(g2["get"]())
del g1["y"]
try:
    g1["get"]()
except NameError:
    out.append("NameError")
g1["len"] = "shadow"
exec("def size():\n    return len\n", g1)
out.append(g1["size"]())
print(out)


# Names added to the builtins module are seen after the module's globals.
def extra():
    return extra_name


show(extra)
builtins.extra_name = 3
show(extra)
extra_name = 4
show(extra)
del extra_name
show(extra)
del builtins.extra_name
show(extra)


# Class bodies look in their own namespace first.
size = 10


class Box:
    size = size + 1
    twice = size * 2
    n = len([size, size])


print(Box.size, Box.twice, Box.n, size)


# Stores at module level and in a class body, to names already bound there
# and in the other namespace.
total = 0
for i in range(10):
    total = total + i
    if i == 5:
        del total
        total = 100
print(total)


tally = 50
tally  # read at module level just before the class body stores to it


class Tally:
    total = 1000
    for i in range(4):
        total += i
    i = "class i"
    tally = tally + 1


print(Tally.total, Tally.i, Tally.tally, total, i, tally)


# Keys that are not strings in the globals dictionary (last: the
# dictionary is searched differently from then on).
globals()[42] = "answer"
globals()[(1, 2)] = "pair"
counter = 9
print(read_counter(), use_len([0]), globals()[42], globals()[(1, 2)])
del globals()[42]
for i in range(3):
    counter += i
print(read_counter(), counter, Tally.total)
