# dumps and loads where both agree with the reference behaviour: scalars,
# nesting, separators, string escapes and round trips.
import io
import json

# dumps: one row per value.
for v in [None, True, False, 0, -17, 2**70, -2**65, 2.5, -0.25, 1e10, "", "plain", "q\"b\\s/",
          "tab\tnl\ncr\r", "\x00\x01\x1f", [], (), {}, [1, [2, [3, []]]],
          (1, "a", None), {"k": [True, {"n": None}]}, {"": ""}, [[], {}, ()]]:
    print(repr(v), json.dumps(v))

# Non-string keys are written as strings.
print(json.dumps({1: "one"}), json.dumps({-5: 0}), json.dumps({2.5: 1}))
print(json.dumps({True: 1}), json.dumps({None: 1}))

# Separators, compact and unusual.
v = [1, {"a": [2, 3]}, "x"]
for seps in [(",", ":"), (", ", ": "), (" , ", " : "), ("", ""), [";", "="]]:
    print(repr(seps), json.dumps(v, separators=seps))
print(json.dumps(v, separators=None))

# dump writes the same text to a stream.
for seps in [None, (",", ":")]:
    out = io.StringIO()
    print(json.dump(v, out, separators=seps), out.getvalue() == json.dumps(v, separators=seps))

# A closed stream refuses both ways.
closed = io.StringIO()
closed.close()
for f in [lambda: json.dump([1], closed), lambda: json.load(closed)]:
    try:
        f()
    except ValueError:
        print("ValueError")

# loads: one row per text.
for text in ['null', 'true', 'false', '0', '-0', '123', '-45', '12345678901234567890123',
             '2.5', '-0.125', '1e3', '1E3', '2.5e-1', '1.5E+2', '""', '"abc"', '"\\"\\\\\\/"',
             '"\\b\\f\\n\\r\\t"', '"\\u0041\\u00e9\\u20ac"', '"\\ud83d\\ude00"', '"é€😀"',
             '[]', '{}', '[1, 2, 3]', '{"a": 1}', '[[[]]]', '{"a": {"b": {"c": [null]}}}',
             ' \t\n\r [ 1 , 2 ] \n ', '[{"x": [1, {"y": []}]}, "z"]']:
    v = json.loads(text)
    print(repr(text), repr(v), type(v).__name__)

# loads takes bytes and bytearray alike.
print(json.loads(b'[1, "b"]'), json.loads(bytearray(b'{"k": "v"}')), json.loads('"\xe9"'.encode()))

# A dictionary with several keys: compared, not printed (its order is free).
d = json.loads('{"a": 1, "b": [2, 3], "c": {"d": null}, "e": "f", "a2": true}')
print(d == {"a": 1, "b": [2, 3], "c": {"d": None}, "e": "f", "a2": True}, sorted(d))
# A repeated key keeps the last value.
print(json.loads('{"a": 1, "a": 2}'))

# Round trips through dumps and loads, with both separator styles.
values = [[1, -2, 3.75, "s", None, True, False], {"k": {"j": [[], {}]}}, "\u0001\"\\\t",
          [[[[[["deep"]]]]]], {"1": [{"2": [{"3": 4}]}]}, 2**40, [-0.5, 1e-3 * 0 + 0.5]]
for v in values:
    for seps in [None, (",", ":")]:
        print(json.loads(json.dumps(v, separators=seps)) == v, end=" ")
print()
# Tuples come back as lists; integer keys as strings.
print(json.loads(json.dumps((1, (2, 3)))), json.loads(json.dumps({7: 8})))

# load from in-memory streams.
print(json.load(io.StringIO('{"s": [1, 2.5, "x"]}')), json.load(io.BytesIO(b'[true, null]')))

# Errors that both raise with the same type.
for text in ['', '   ', '[', '[1, 2', '{"a": 1', '"abc', 'tru', 'nul', 'True', 'None', "'a'",
             '[1] 2', '{} x', '-', '--1', '1.', '.5', '1e', '1e+', '"\\u12"', '"\\uzzzz"', '+1', '@']:
    try:
        json.loads(text)
        print(repr(text), 'no error')
    except ValueError:
        print(repr(text), 'ValueError')
for bad in [b'bytes', bytearray(b'x'), {1, 2}, object(), 1 + 2j, [1, b'x'], {"k": object()}]:
    try:
        json.dumps(bad)
        print('no error')
    except TypeError:
        print(type(bad).__name__, 'TypeError')
for bad in [None, 5, 1.5, [1], {}]:
    try:
        json.loads(bad)
        print('no error')
    except TypeError:
        print(type(bad).__name__, 'TypeError')
