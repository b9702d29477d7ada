# AES against the published vectors: the FIPS-197 example ciphers (appendix B
# and C, one block under each key size) and the SP 800-38A ECB, CBC and CTR
# examples (four blocks, each key size). Every vector is checked encrypting
# and decrypting, in one call and block by block across calls.
import aesio

FIPS197 = [
    ("fips197-B", "2b7e151628aed2a6abf7158809cf4f3c",
     "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"),
    ("fips197-C.1", "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"),
    ("fips197-C.2", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"),
    ("fips197-C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"),
]

PLAIN = ("6bc1bee22e409f96e93d7e117393172a" "ae2d8a571e03ac9c9eb76fac45af8e51"
         "30c81c46a35ce411e5fbc1191a0a52ef" "f69f2445df4f9b17ad2b417be66c3710")
K128 = "2b7e151628aed2a6abf7158809cf4f3c"
K192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"
K256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"
CBC_IV = "000102030405060708090a0b0c0d0e0f"
CTR_IV = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"
ECB, CBC, CTR = aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR

SP800_38A = [
    ("F.1.1 ECB-AES128", ECB, K128, None,
     "3ad77bb40d7a3660a89ecaf32466ef97" "f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688" "7b0c785e27e8ad3f8223207104725dd4"),
    ("F.1.3 ECB-AES192", ECB, K192, None,
     "bd334f1d6e45f25ff712a214571fa5cc" "974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e" "9a4b41ba738d6c72fb16691603c18e0e"),
    ("F.1.5 ECB-AES256", ECB, K256, None,
     "f3eed1bdb5d2a03c064b5a7e3db181f8" "591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d" "23304b7a39f9f3ff067d8d8f9e24ecc7"),
    ("F.2.1 CBC-AES128", CBC, K128, CBC_IV,
     "7649abac8119b246cee98e9b12e9197d" "5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516" "3ff1caa1681fac09120eca307586e1a7"),
    ("F.2.3 CBC-AES192", CBC, K192, CBC_IV,
     "4f021db243bc633d7178183a9fa071e8" "b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0" "08b0e27988598881d920a9e64f5615cd"),
    ("F.2.5 CBC-AES256", CBC, K256, CBC_IV,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6" "9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461" "b2eb05e2c39be9fcda6c19078c6a9d1b"),
    ("F.5.1 CTR-AES128", CTR, K128, CTR_IV,
     "874d6191b620e3261bef6864990db6ce" "9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab" "1e031dda2fbe03d1792170a0f3009cee"),
    ("F.5.3 CTR-AES192", CTR, K192, CTR_IV,
     "1abc932417521ca24f2b0459fe7e6e0b" "090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf7" "4f78a7f6d29809585a97daec58c6b050"),
    ("F.5.5 CTR-AES256", CTR, K256, CTR_IV,
     "601ec313775789a5b7a7f504bbf3d228" "f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988d" "dfc9c58db67aada613c2dd08457941a6"),
]


def cipher(mode, key, iv):
    if iv is None:
        return aesio.AES(bytes.fromhex(key), mode)
    return aesio.AES(bytes.fromhex(key), mode, bytes.fromhex(iv))


def run(mode, key, iv, data, encrypt, step):
    """data through a fresh cipher, step bytes per call."""
    c = cipher(mode, key, iv)
    out = bytearray(len(data))
    for i in range(0, len(data), step):
        part = bytearray(step)
        (c.encrypt_into if encrypt else c.decrypt_into)(data[i:i + step], part)
        out[i:i + step] = part
    return bytes(out)


for name, key, plain, want in FIPS197:
    p, w = bytes.fromhex(plain), bytes.fromhex(want)
    got = run(ECB, key, None, p, True, 16)
    back = run(ECB, key, None, w, False, 16)
    print(name, "ok" if got == w and back == p else "FAILED " + got.hex() + " " + back.hex())

plain = bytes.fromhex(PLAIN)
for name, mode, key, iv, want in SP800_38A:
    w = bytes.fromhex(want)
    problems = []
    steps = (16,) if mode == ECB else (64, 16, 32)
    for step in steps:
        got = run(mode, key, iv, plain, True, step)
        if got != w:
            problems.append("encrypt/%d %s" % (step, got.hex()))
        back = run(mode, key, iv, w, False, step)
        if back != plain:
            problems.append("decrypt/%d %s" % (step, back.hex()))
    print(name, "ok" if not problems else "FAILED " + " ".join(problems))

# expect: fips197-B ok
# expect: fips197-C.1 ok
# expect: fips197-C.2 ok
# expect: fips197-C.3 ok
# expect: F.1.1 ECB-AES128 ok
# expect: F.1.3 ECB-AES192 ok
# expect: F.1.5 ECB-AES256 ok
# expect: F.2.1 CBC-AES128 ok
# expect: F.2.3 CBC-AES192 ok
# expect: F.2.5 CBC-AES256 ok
# expect: F.5.1 CTR-AES128 ok
# expect: F.5.3 CTR-AES192 ok
# expect: F.5.5 CTR-AES256 ok
