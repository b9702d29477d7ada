# MessagePack over an in-memory stream: a document of sensor records (about
# 20 KB packed; str keys, ints of several widths, text, byte strings, nested
# lists and maps) packed and unpacked again many times. No floats: the two
# sides choose different float widths. Checksum: the number of round trips
# that gave back an equal document, and the document's size in items.
import io
import msgpack


def make_document():
    x = 4321
    records = []
    for i in range(160):
        x = (x * 1021 + 24691) & 0xfffff
        records.append({
            "id": i,
            "name": "sensor-%03d" % i,
            "readings": [(x >> s) - 300 for s in range(0, 16, 2)],
            "big": x * 977,
            "status": "ok" if x & 1 else "degraded",
            "raw": bytes([x & 0xff, (x >> 8) & 0xff, (x >> 16) & 0xff]),
            "tags": {"room": "r%d" % (x % 17), "rack": x % 5, "on": bool(x & 2)},
        })
    return {"site": "north", "version": 3, "records": records}


def items(v):
    if isinstance(v, dict):
        return 1 + sum(items(k) + items(x) for k, x in v.items())
    if isinstance(v, list):
        return 1 + sum(items(x) for x in v)
    return 1


doc = make_document()
same = 0
size = 0
for _ in range(40):
    s = io.BytesIO()
    msgpack.pack(doc, s)
    size = s.tell()
    s.seek(0)
    if msgpack.unpack(s) == doc:
        same += 1
print(same, items(doc), 15000 < size < 25000)
