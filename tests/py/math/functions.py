# math results that single precision and doubles agree on when shown to
# five significant digits, and the exact results (integers, tuples,
# predicates, signs) that both give.
import math

def show(x):
    if isinstance(x, float):
        return "%.5g" % x
    if isinstance(x, tuple):
        return "(" + ", ".join(show(v) for v in x) + ")"
    return repr(x)

one_arg = [
    ("sqrt", [0.0, 2.0, 0.25, 1e6, 7, 1e-20]),
    ("exp", [0.0, 1.0, -2.5, 10.0, -80.0]),
    ("log", [1.0, 2.0, 0.001, 1e30, 10]),
    ("cos", [0.0, 1.0, -3.0, 100.0]),
    ("sin", [0.0, 0.5, -2.0, 100.0]),
    ("tan", [0.0, 0.7, -1.2, 3.0]),
    ("acos", [1.0, 0.5, -0.3, -1.0]),
    ("asin", [0.0, 0.5, -0.9, 1.0]),
    ("atan", [0.0, 1.0, -20.0, 1e10]),
    ("fabs", [-2.5, 0.0, 3, -7]),
    ("radians", [0.0, 90.0, -180.0, 45]),
    ("degrees", [0.0, 1.0, -0.5, 2]),
    ("ceil", [1.2, -1.2, 2.0, -0.5, 1e8, 7]),
    ("floor", [1.8, -1.2, 2.0, -0.5, -1e8, 7]),
    ("trunc", [1.8, -1.8, 0.4, -0.4, 4096.5, -7]),
    ("frexp", [8.0, 0.3, -5.0, 0.0, 1]),
    ("modf", [2.5, -2.25, 3.0, 0.0, -0.75]),
    ("isfinite", [1.0, float("inf"), float("nan"), 0]),
    ("isinf", [1.0, float("inf"), -float("inf"), float("nan")]),
    ("isnan", [1.0, float("inf"), float("nan"), 3]),
]
for name, xs in one_arg:
    f = getattr(math, name)
    print(name, " ".join(show(f(x)) for x in xs))

two_arg = [
    ("pow", [(2.0, 10.0), (2, 0.5), (10.0, -2.0), (-2.0, 3.0), (0.0, 0.0), (1.5, 2)]),
    ("atan2", [(1.0, 1.0), (-1.0, -1.0), (0.0, -1.0), (2, 0), (-3.0, 4.0)]),
    ("copysign", [(1.0, -0.0), (-2.5, 1.0), (3, -1), (0.0, -5.0)]),
    ("fmod", [(7.0, 3.0), (-7.0, 3.0), (7.0, -3.0), (5.5, 1.5), (1, 4)]),
    ("ldexp", [(1.0, 10), (0.75, -2), (-3.0, 4), (5, 0)]),
    ("log", [(8.0, 2.0), (100.0, 10.0), (2.0, 0.5), (1.0, 3.0), (9, 3)]),
]
for name, pairs in two_arg:
    f = getattr(math, name)
    print(name, " ".join(show(f(x, y)) for x, y in pairs))

# The types of the results.
print([type(r).__name__ for r in (math.ceil(1.5), math.floor(1.5), math.trunc(1.5), math.sqrt(4),
                                    math.pow(2, 2), math.fabs(-1), math.isnan(0.0), math.frexp(2.0)[1])])
# Signs of zeros and infinities pass through.
print(math.copysign(1.0, math.sqrt(-0.0)), math.copysign(1.0, math.modf(-0.0)[0]),
      math.copysign(1.0, math.fmod(-0.0, 2.0)), math.atan2(0.0, -0.0) > 3)
print(math.fabs(-float("inf")), math.modf(float("inf")),
      math.frexp(float("inf")), math.ldexp(float("-inf"), 3))
print(math.isnan(math.sqrt(float("nan"))), math.isnan(math.log(float("nan"))),
      math.log(float("inf")), math.exp(-float("inf")), math.atan(float("inf")) == math.pi / 2)
print(math.pow(1.0, float("nan")), math.pow(float("nan"), 0.0), math.pow(-1.0, float("inf")))

# The domain checks both have.
for fn, args in [(math.sqrt, (-1,)), (math.sqrt, (-0.5,)), (math.sqrt, (-float("inf"),)),
                 (math.log, (0,)), (math.log, (-0.0,)), (math.log, (-2.0,)), (math.log, (-float("inf"),)),
                 (math.log, (2.0, 0.0)), (math.log, (2.0, -3.0)), (math.log, (0.0, 2.0))]:
    try:
        print("no error", fn(*args))
    except ValueError as e:
        print("ValueError", e)
