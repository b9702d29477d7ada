# repr and str of text and bytes: quote choice and escapes.
for s in ["", "abc", "it's", 'say "hi"', "both ' and \"", "back\\slash", "tab\tnl\ncr\r",
          "\x00\x01\x1f\x7f", "\x80\x9f\xa0\xa1\xad\xae", "\u00e9\u20ac\U0001f600", "\u2000\u200f\u2028\u2029\u2010",
          "\uffff\U0001ffff"]:
    print(repr(s), str(s) == s, repr(repr(s)))
for b in [b"", b"abc", b"it's", b'"q"', b"'\"", b"\\", b"\t\n\r", b"\x00\x7f\x80\xff", bytes(range(30, 40))]:
    print(repr(b), str(b))
print(str(b"x"), "%s" % b"y", "{}".format(b"z"), [b"a", "b"], ("\u00e9",), {"k": b"\xff"})
print("a", "b", sep="\u00e9", end="!\n")
