# The %-operator on str and bytes.
print("%s|%r" % ("x", "x"))
print("%d %i %u" % (42, -7, 3), "%5d|%-5d|%05d|%+d|% d" % (42, 42, -3, 5, 5))
print("%.3d|%8.3d|%-8.3d|" % (7, -7, 7))
print("%x %X %o %#x %#X %#o" % (255, 255, 8, 255, 255, 8), "%#06x|%-#6x|" % (10, 10))
print("%x" % -255, "%#x" % -255, "%d" % 3.9, "%d" % -3.9, "%i" % True, "%d" % 123456789012345678901234567890)
print("%c%c%c" % ("a", 98, 0x20ac), "[%3c]" % "z", "[%-3c]" % 65)
print("%s %s" % ("\u00e9", b"b"), "%r" % "\u00e9'", "%.2s|" % "abcdef", "%5.1s|" % "xyz", "%-5s|" % "ab")
print("%.2f %.1f %e %.3e %g %G %E" % (3.14159, 2.3, 12345.0, 0.5, 0.0001, 1e-10, 1.5))
print("%5.1f|%-8.2f|%08.3f|%+.1f" % (2.5, 1.5, -1.25, 1.0))
print("%%|%s%%" % "x", "%s" % (1,), "%s" % [1, 2], "%s" % ((1, 2),), "no args" % ())
print("%(a)s-%(b)d" % {"a": "A", "b": 2}, "%(x)s %(x)r" % {"x": "y"}, "%s" % {"k": 1})
print("%*d|%-*d|%.*f|%*.*s|" % (5, 1, 4, 2, 2, 1.5, 6, 2, "abcdef"))
print(b"%s-%d-%x-%c" % (b"raw", 5, 255, 65), b"%5s|%-4s|" % (b"ab", b"c"), b"%%" % ())
print(repr("%s" % "") , "%s%s" % ("", ""))

def err(f):
    try:
        f()
    except (TypeError, ValueError, KeyError) as e:
        print(e.__class__.__name__)

err(lambda: "%s %s" % ("one",))
err(lambda: "%s" % ("one", "two"))
err(lambda: "%d" % "x")
err(lambda: "%(k)s" % {"j": 1})
err(lambda: "%c" % "ab")
err(lambda: "%y" % 1)
err(lambda: "%" % ())
err(lambda: "%(k" % {"k": 1})
err(lambda: "abc" % 5)
