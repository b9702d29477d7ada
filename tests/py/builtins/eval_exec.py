# eval, exec and compile: name spaces, code objects and errors.
x = 10
print(eval("x + 1"), eval("x", {"x": 1}), eval("x", {"x": 1}, {"x": 2}), eval("x * 2", None, {"x": 4}))
print(eval("[i * i for i in range(4)]"), eval("(1, 'two', None)"), eval("{'k': [1]}"))

g = {"base": 5}
print(exec("y = base * 2\ndef f(n):\n    return n + y\nz = f(1)", g))
print(g["y"], g["z"], g["f"](100), "y" in globals())

# A code object runs against whichever globals it is given.
code = compile("w = y + 1", "f", "exec")
exec(code, g)
other = {"y": 100}
exec(code, other)
print(g["w"], other["w"])
expr = compile("y * 3", "<expr>", "eval")
print(eval(expr, g), eval(expr, other), eval(compile("1 + 1", "n", "eval", 0, False, -1)))

# Without name spaces: the current ones.
exec("made_here = 7")
print(made_here)

def inner():
    return eval("x + 5")

print(inner())

# Separate locals: stores go to the locals, loads look there first.
glob = {"a": 1}
loc = {"b": 2}
exec("c = a + b", glob, loc)
print(sorted(loc.items()), "c" in glob)

# The source may be bytes.
print(eval(b"40 + 2"), exec(b"q = 3", g), g["q"])

# Errors propagate; the caller's name spaces are intact afterwards.
for src in ("1 +", "def", "x x"):
    try:
        eval(src)
    except SyntaxError:
        print("SyntaxError for", repr(src))
try:
    exec("p = 1\nundefined_name", g)
except NameError:
    print("NameError, p =", g["p"])
try:
    exec("raise ValueError('inside')")
except ValueError as e:
    print("ValueError", e)
print(x, eval("x"))
try:
    compile("1", "f", "evil")
except ValueError:
    print("bad mode: ValueError")
for bad in ([], 3):
    try:
        eval("1", bad)
    except TypeError:
        print("globals", repr(bad), "TypeError")
try:
    eval("1", {}, 3)
except TypeError:
    print("locals 3 TypeError")
