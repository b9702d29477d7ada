# A built-in name read over and over by a function (so that its absence
# from the globals is remembered), then bound in the globals in every way
# while the globals table keeps its size: by assignment, through globals(),
# into slots freed by deleting other names, and through exec; and unbound
# again. Each read must see the binding of that moment.


def absolute(x):
    return abs(x)


seen = []
for round_no in range(6):
    seen.append(absolute(-3))
    seen.append(absolute(-3))
    if round_no == 0:
        abs = lambda x: "global abs"
    elif round_no == 1:
        del abs
    elif round_no == 2:
        spare_a = spare_b = spare_c = 1
        del spare_a, spare_b
        globals()["abs"] = lambda x: "dict abs"
    elif round_no == 3:
        del globals()["abs"]
        del spare_c
    elif round_no == 4:
        exec("abs = lambda x: 'exec abs'")
    else:
        exec("del abs")
    seen.append(absolute(-3))
print(seen)


# The same through a second module's globals (exec with its own
# dictionary), holding a name the first one does not.
g = {}
exec("def size(s):\n    return len(s)\n", g)
out = [g["size"]("ab"), g["size"]("abc")]
g["len"] = lambda s: -1
out.append(g["size"]("ab"))
del g["len"]
out.append(g["size"]("ab"))
print(out)
