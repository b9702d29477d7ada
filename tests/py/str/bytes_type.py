# Constructing bytes, converting between bytes and str, hex and fromhex.
print(bytes(), bytes(0), bytes(3), bytes(b"ab"), bytes([1, 2, 255]), bytes((65, 66)), bytes(range(3)))
print(bytes("\u00e9", "utf-8"), bytes("abc", "ascii", "strict"), bytes(x for x in [97, 98]))
print("\u00e9\u20ac".encode(), "abc".encode("utf-8"), b"\xc3\xa9".decode(), b"abc".decode("utf-8"))
print(str(b"\xe2\x82\xac", "utf-8"), str(b"abc", "utf8", "strict"), str(), str(5), str(None), str([1, "a"]))
print(len(bytes(5)), bytes(2) == b"\x00\x00", b"a" * 3, 3 * b"ab", b"ab" + b"cd", b"" + b"x")
print(repr(b"".hex()), repr(b"\x00".hex(":")))
print(b"\x00\x0f\xf0\xff".hex(), b"ab".hex(), b"abc".hex("-"), b"\x01\x02".hex(":"))
print(bytes.fromhex("00ff10"), bytes.fromhex("de ad  be ef"), bytes.fromhex(""), bytes.fromhex(" 0A "))
print(b"".fromhex("41"), bytes.fromhex("41").__class__.__name__)

def err(f):
    try:
        f()
    except UnicodeError:
        print("UnicodeError")
    except (TypeError, ValueError) as e:
        print(e.__class__.__name__)

err(lambda: bytes([256]))
err(lambda: bytes([-1]))
err(lambda: bytes("abc"))
err(lambda: bytes.fromhex("0"))
err(lambda: bytes.fromhex("zz"))
err(lambda: bytes.fromhex("a b"))
err(lambda: str(b"\xff", "utf-8"))
err(lambda: str(b"\xc3", "utf-8"))
err(lambda: str(b"\xc0\x80", "utf-8"))
err(lambda: str(b"\xed\xa0\x80", "utf-8"))
err(lambda: bytes(-1))
