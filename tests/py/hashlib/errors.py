# hashlib's refusals: only "sha1" and "sha256" are offered (by exactly those
# names), and data must be a buffer.
import hashlib


def attempt(label, f, *args, **kw):
    try:
        r = f(*args, **kw)
        print(label, "accepted", r.digest_size)
    except Exception as e:
        print(label, type(e).__name__, e)


for label, args, kw in [
    ("md5", ("md5",), {}),
    ("sha512", ("sha512", b"x"), {}),
    ("upper case", ("SHA256",), {}),
    ("empty", ("",), {}),
    ("prefix", ("sha",), {}),
    ("longer", ("sha2566",), {}),
    ("int name", (256,), {}),
    ("int data", ("sha1", 5), {}),
    ("list data", ("sha256",), {"data": [1, 2]}),
    ("None data", ("sha256", None), {}),
    ("no name", (), {}),
    ("too many", ("sha1", b"", b""), {}),
    ("keyword name", (), {"name": "sha1"}),
]:
    attempt(label, hashlib.new, *args, **kw)

h = hashlib.new("sha256", b"abc")
try:
    h.update(3)
except TypeError as e:
    print("update int", e)
print("unchanged", h.digest().hex())
try:
    h.digest_size = 5
except AttributeError as e:
    print("digest_size", e)

# expect: md5 ValueError Unsupported hash algorithm
# expect: sha512 ValueError Unsupported hash algorithm
# expect: upper case ValueError Unsupported hash algorithm
# expect: empty ValueError Unsupported hash algorithm
# expect: prefix ValueError Unsupported hash algorithm
# expect: longer ValueError Unsupported hash algorithm
# expect: int name TypeError can't convert 'int' object to str implicitly
# expect: int data TypeError object with buffer protocol required
# expect: list data TypeError object with buffer protocol required
# expect: None data accepted 32
# expect: no name TypeError 'name' argument required
# expect: too many TypeError function expected at most 2 arguments, got 3
# expect: keyword name accepted 20
# expect: update int object with buffer protocol required
# expect: unchanged ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
# expect: digest_size can't set attribute 'digest_size'
