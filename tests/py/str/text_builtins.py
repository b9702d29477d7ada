# chr, ord, hex, oct and bin.
for c in [0, 65, 0xe9, 0x20ac, 0x1f600, 0x10ffff]:
    s = chr(c)
    print(len(s), ord(s) == c, len(s.encode()))
print(ord("a"), ord("\u00e9"), ord(b"a"), ord(b"\xff"), chr(97) + chr(0x3b1))
print(hex(0), hex(255), hex(-1), hex(2**40), oct(0), oct(8), oct(-9), bin(0), bin(5), bin(-5), bin(2**33), hex(True))
for f in (lambda: chr(-1), lambda: chr(0x110000), lambda: ord("ab"), lambda: ord(""), lambda: ord(b"ab"),
          lambda: hex(1.5), lambda: oct("1")):
    try:
        f()
    except (TypeError, ValueError) as e:
        print(e.__class__.__name__)
