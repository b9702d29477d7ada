# JSON text of about 20 KB: a log of sensor records (ints, ASCII strings,
# booleans, nulls, nested lists and objects) written with json.dumps and
# read back with json.loads, many times over. The one import is the json
# module itself, whose work is what is timed.
# Checksum: the text's length and a 30-bit mix of everything read back.
import json

NAMES = ["temp", "humidity", "pressure", "light", "sound", "motion"]


def make_doc(n):
    records = []
    x = 4321
    for i in range(n):
        x = (x * 1021 + 24691) & 0xfffff
        readings = []
        y = x
        for _ in range(8):
            y = (y * 1021 + 24691) & 0xfffff
            readings.append((y >> 4) - 30000)
        records.append({
            "id": i,
            "name": NAMES[x % 6] + "-" + str(x & 0xff),
            "ok": (x & 1) == 0,
            "fault": None if x & 2 else "code " + str(x % 97),
            "readings": readings,
            "where": {"room": "r" + str(x % 13), "floor": x % 4, "tags": ["a", "bc", "def"][: x % 4]},
        })
    return {"device": "tm-board", "version": 3, "records": records}


def mix(v, acc):
    if isinstance(v, dict):
        # A sum over the entries: the order of a dict is not part of the result.
        s = 0
        for k in v:
            s += mix(v[k], len(k) * 131)
        return (acc + s) & 0x3fffffff
    if isinstance(v, list):
        for item in v:
            acc = mix(item, acc)
        return (acc + len(v)) & 0x3fffffff
    if isinstance(v, str):
        return (acc * 7 + len(v)) & 0x3fffffff
    if v is None:
        return (acc + 3) & 0x3fffffff
    if v is True:
        return (acc + 5) & 0x3fffffff
    if v is False:
        return (acc + 11) & 0x3fffffff
    return (acc * 3 + v) & 0x3fffffff


doc = make_doc(110)
total = 0
length = 0
for _ in range(400):
    text = json.dumps(doc)
    length = len(text)
    back = json.loads(text)
    total = mix(back, total)
    compact = json.dumps(back, separators=(",", ":"))
    total = (total + len(compact)) & 0x3fffffff
print(length, total)
