# Where single-precision math differs from doubles: the constants and
# results carry a float handle's precision, and only sqrt and log check
# their domain, so the other functions answer what the float routine gives.
import math

# The constants and a few results, as the shortest text that reads back.
print(math.pi, math.e, math.pi == 3.1415927, math.e == 2.7182818)
print(math.sqrt(2), math.exp(1), math.log(10), math.sin(math.pi), math.cos(math.pi / 2))
# degrees and radians use the factor 57.295776 in single precision.
print(math.degrees(math.pi), math.radians(180), math.radians(90))
# expect: 3.141592 2.718282 True True
# expect: 1.4142132 2.718282 2.302585 1.509958e-07 7.54979e-08
# expect: 179.99998 3.141593 1.5707968

# Integers through single precision: 2**24 + 1 and 2**30 + 1 round, and
# 1e10 keeps only the handle's bits.
print(math.floor(16777217), math.ceil(2**30 + 1), math.trunc(1e10), math.isinf(1e39))
# expect: 16777216 1073741824 10000001024 True

# Outside the domain: no error, the float routine's answer.
cases = [
    ("acos(2)", lambda: math.acos(2)),
    ("asin(-1.5)", lambda: math.asin(-1.5)),
    ("exp(1000)", lambda: math.exp(1000)),
    ("exp(89)", lambda: math.exp(89)),
    ("pow(0.0, -1.0)", lambda: math.pow(0.0, -1.0)),
    ("pow(-8.0, 1/3)", lambda: math.pow(-8.0, 1 / 3)),
    ("pow(10, 39)", lambda: math.pow(10, 39)),
    ("fmod(1.0, 0.0)", lambda: math.fmod(1.0, 0.0)),
    ("fmod(inf, 1.0)", lambda: math.fmod(float("inf"), 1.0)),
    ("sin(inf)", lambda: math.sin(float("inf"))),
    ("cos(-inf)", lambda: math.cos(float("-inf"))),
    ("tan(inf)", lambda: math.tan(float("inf"))),
    ("ldexp(1.0, 200)", lambda: math.ldexp(1.0, 200)),
    ("ldexp(1.0, -200)", lambda: math.ldexp(1.0, -200)),
    ("sqrt(-1e-50)", lambda: math.sqrt(-1e-50)),
]
for text, fn in cases:
    print(text, fn())
# expect: acos(2) nan
# expect: asin(-1.5) nan
# expect: exp(1000) inf
# expect: exp(89) inf
# expect: pow(0.0, -1.0) inf
# expect: pow(-8.0, 1/3) nan
# expect: pow(10, 39) inf
# expect: fmod(1.0, 0.0) nan
# expect: fmod(inf, 1.0) nan
# expect: sin(inf) nan
# expect: cos(-inf) nan
# expect: tan(inf) nan
# expect: ldexp(1.0, 200) inf
# expect: ldexp(1.0, -200) 0.0
# expect: sqrt(-1e-50) -0.0

# Errors: a base of 1 is outside log's domain; the rounding functions
# convert through the float-to-integer conversion; arguments must convert
# to float.
errors = [
    ("log(2, 1)", lambda: math.log(2, 1)),
    ("log(1.0, 1.0)", lambda: math.log(1.0, 1.0)),
    ("log(nan, 1)", lambda: math.log(float("nan"), 1)),
    ("ceil(inf)", lambda: math.ceil(float("inf"))),
    ("floor(-inf)", lambda: math.floor(float("-inf"))),
    ("trunc(nan)", lambda: math.trunc(float("nan"))),
    ("sqrt('4')", lambda: math.sqrt("4")),
    ("atan2(1, None)", lambda: math.atan2(1, None)),
    ("log()", lambda: math.log()),
    ("log(1, 2, 3)", lambda: math.log(1, 2, 3)),
]
for text, fn in errors:
    try:
        print(text, "no error", fn())
    except Exception as e:
        print(text, type(e).__name__, e)
# expect: log(2, 1) ValueError math domain error
# expect: log(1.0, 1.0) ValueError math domain error
# expect: log(nan, 1) ValueError math domain error
# expect: ceil(inf) OverflowError can't convert inf to int
# expect: floor(-inf) OverflowError can't convert inf to int
# expect: trunc(nan) ValueError can't convert NaN to int
# expect: sqrt('4') TypeError can't convert str to float
# expect: atan2(1, None) TypeError can't convert NoneType to float
# expect: log() TypeError function missing 1 required positional arguments
# expect: log(1, 2, 3) TypeError function expected at most 2 arguments, got 3

# The module holds exactly these names.
print(sorted(n for n in dir(math) if not n.startswith("__")))
# expect: ['acos', 'asin', 'atan', 'atan2', 'ceil', 'copysign', 'cos', 'degrees', 'e', 'exp', 'fabs', 'floor', 'fmod', 'frexp', 'isfinite', 'isinf', 'isnan', 'ldexp', 'log', 'modf', 'pi', 'pow', 'radians', 'sin', 'sqrt', 'tan', 'trunc']
