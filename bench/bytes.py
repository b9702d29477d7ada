# Byte-buffer processing on immutable bytes: packets (sync byte, type,
# length, payload, CRC-16) built from lists of ints and joined into a
# stream, then parsed back: indexing, slicing, int.from_bytes, a
# table-driven CRC-16/CCITT over each payload, little-endian samples
# decoded from byte pairs, and a run-length encoding of each payload.
# Checksum: integers masked to 30 bits.


def crc16_table():
    table = []
    for i in range(256):
        crc = i << 8
        for _ in range(8):
            if crc & 0x8000:
                crc = ((crc << 1) ^ 0x1021) & 0xffff
            else:
                crc = (crc << 1) & 0xffff
        table.append(crc)
    return table


TABLE = crc16_table()


def crc16(data):
    crc = 0xffff
    for b in data:
        crc = ((crc << 8) & 0xffff) ^ TABLE[((crc >> 8) ^ b) & 0xff]
    return crc


def make_packet(kind, seed, length):
    payload = []
    x = seed
    for _ in range(length):
        x = (x * 1021 + 24691) & 0xfffff
        # Runs of repeated bytes give the run-length encoder work.
        payload.append((x >> 12) & 0x0f if x & 0x300 else 0)
    body = bytes(payload)
    crc = crc16(body)
    return bytes([0xAA, kind, length]) + body + crc.to_bytes(2, "big")


def rle(data):
    out = []
    i = 0
    n = len(data)
    while i < n:
        b = data[i]
        j = i + 1
        while j < n and data[j] == b and j - i < 255:
            j += 1
        out.append(j - i)
        out.append(b)
        i = j
    return bytes(out)


def parse(stream):
    pos = 0
    good = 0
    bad = 0
    samples = 0
    packed = 0
    n = len(stream)
    while pos < n:
        if stream[pos] != 0xAA:
            pos += 1
            continue
        kind = stream[pos + 1]
        length = stream[pos + 2]
        payload = stream[pos + 3:pos + 3 + length]
        crc = int.from_bytes(stream[pos + 3 + length:pos + 5 + length], "big")
        if crc16(payload) == crc:
            good += 1
        else:
            bad += 1
        for i in range(0, length - 1, 2):
            samples = (samples + (payload[i] | (payload[i + 1] << 8)) * kind) & 0x3fffffff
        packed += len(rle(payload))
        pos += 5 + length
    return good, bad, samples, packed


def run(rounds):
    h = 0
    for r in range(rounds):
        packets = []
        for k in range(60):
            packets.append(make_packet(k % 5 + 1, r * 1000 + k, 16 + (k * 7) % 48))
        stream = b"".join(packets)
        # One damaged byte: its packet must fail the CRC check.
        cut = len(stream) // 2
        stream = stream[:cut] + bytes([stream[cut] ^ 0x40]) + stream[cut + 1:]
        good, bad, samples, packed = parse(stream)
        h = (h * 31 + good * 1000 + bad * 100 + samples + packed) & 0x3fffffff
    return h


print(run(260))
