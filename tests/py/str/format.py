# str.format and f-strings.
print("{} {} {}".format(1, "a", None), "{0}{1}{0}".format("x", "y"), "{a}-{b}".format(a=1, b="B"))
print("{{}} {{{}}} }}{{".format(7), "".format(), "plain".format(1, 2))
print("{!r} {!s} {!r:>6}|{!s:<4}|".format("q", "q", "q", 1))
print("{:5}|{:<5}|{:>5}|{:^5}|{:*^7}|{:->4}".format("ab", "ab", "ab", "ab", "ab", "x"))
print("{:5}|{:<5}|{:^5}|{:05}|{:=+6}|{:+}|{: }|{:-}".format(12, 12, 12, -3, 12, 3, 3, 3))
print("{:b} {:#b} {:o} {:#o} {:x} {:#X} {:c} {:d} {:n}".format(10, 10, 8, 8, 255, 255, 65, 7, 7))
print("{:,} {:_} {:,d} {:08,} {:_x} {:#_b}".format(1234567, 1234567, -1000, 1234, 0xABCDEF, 255))
print("{:.2f} {:.1%} {:e} {:.2e} {:E} {:.3g} {:G} {:f}".format(3.14159, 0.25, 1500.0, 0.5, 2.5, 1234.5, 1e-7, 1.5))
print("{:8.2f}|{:<8.1f}|{:^9.2f}|{:+.1f}|{:08.2f}|{:.0f}".format(2.5, 2.5, 2.5, 2.5, -2.5, 3.0))
print("{:.2f} {:e} {:%}".format(3, 4, 1))
print("{:.3}|{:5.2}|{:>6.3s}|".format("abcdef", "xyz", "hello"), "{:^7}|".format("\u00e9\u20ac"))
print("{:{}}|{:>{w}}|{:{fill}^{w}}".format("a", 3, "b", "c", w=4, fill="."))
print("{0:{1}}|{0:>{1}}".format("z", 3))
print("{:c}".format(0x20ac), "{:x}".format(True), "{:d}".format(False), "{}".format(True), "{:5}|".format(True))
n = 5
x = "\u00e9t\u00e9"
print(f"{n} {n:03} {x!r} {x:>5}| {n * 2} {'q'} {{n}}")
print(f"{3.5:.1f} {'ab':*<4} {[1, 2]} {n:{n}}|")

def err(f):
    try:
        f()
    except (TypeError, ValueError, KeyError, IndexError) as e:
        print(e.__class__.__name__)

err(lambda: "{".format())
err(lambda: "}".format())
err(lambda: "{0} {}".format(1, 2))
err(lambda: "{} {0}".format(1, 2))
err(lambda: "{2}".format(1))
err(lambda: "{}{}".format(1))
err(lambda: "{x}".format(y=1))
err(lambda: "{!x}".format(1))
err(lambda: "{:=5}".format("s"))
err(lambda: "{:d}".format("s"))
err(lambda: "{:s}".format(1))
err(lambda: "{:5q}".format(1))
err(lambda: "{:+s}".format("a"))
err(lambda: "{:+c}".format(65))
