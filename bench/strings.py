# String building and formatting: sensor log lines made with %-formatting,
# str.format and f-strings, joined into blocks, split back into lines and
# fields, searched, replaced, upper-cased, indexed and sliced; a string grown
# by repeated += and trimmed by slicing. Floats are formatted only as exact
# quarters, so single and double precision give the same text. The lines
# are made in batches so the live text stays within the board's RAM.
# Checksum: lengths, counts and character-code sums, masked to 30 bits.

NAMES = ["temp", "humidity", "pressure", "light", "battery", "rssi"]
UNITS = ["C", "%", "hPa", "lux", "mV", "dBm"]


def make_lines(start, n):
    lines = []
    for i in range(start, start + n):
        k = i % 6
        name = NAMES[k]
        value = (i * 37) % 1000
        if i % 3 == 0:
            line = "%05d %-8s %6d %s" % (i, name, value, UNITS[k])
        elif i % 3 == 1:
            line = "{} {}={:>5} [{}]".format(i, name, value, UNITS[k])
        else:
            line = f"{i:>6}|{name}|{value / 4:.2f}|{UNITS[k]}"
        lines.append(line)
    return lines


def process(lines):
    block = "\n".join(lines)
    total = len(block)
    fields = 0
    hits = 0
    h = 0
    for line in block.split("\n"):
        fields += len(line.split(" "))
        if line.find("pressure") >= 0:
            hits += 1
        h = (h * 31 + ord(line[0]) + ord(line[-1]) + len(line)) & 0x3fffffff
    shouted = block.replace("temp", "TEMPERATURE").upper()
    for ch in shouted[:400]:
        h = (h * 31 + ord(ch)) & 0x3fffffff
    return total, fields, hits, len(shouted), h


def grow(n):
    s = ""
    for i in range(n):
        s += str(i % 10)
        if len(s) > 200:
            s = s[50:] + "#"
    return len(s), s[:12]


sums = [0, 0, 0, 0, 0]
for batch in range(900):
    result = process(make_lines(batch * 250, 250))
    for k in range(5):
        sums[k] = (sums[k] * 7 + result[k]) & 0x3fffffff
print(*sums)
print(*grow(100000))
