# User exceptions: raised, caught by their bases, with and without
# super().__init__, their args and str, chaining with from, extra
# attributes.
class MyErr(Exception):
    pass
class CodeErr(ValueError):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code
class NoSuper(RuntimeError):
    def __init__(self, a, b):
        self.total = a + b
class WithStr(Exception):
    def __str__(self):
        return 'custom str'

for exc in (MyErr(), MyErr('one'), MyErr('a', 2), CodeErr(7, 'bad'), NoSuper(1, 2), WithStr('x')):
    try:
        raise exc
    except Exception as e:
        print(type(e).__name__, str(e), e.args, isinstance(e, Exception))
try:
    raise CodeErr(3, 'three')
except ValueError as e:
    print('ValueError handler', e.code, e)
try:
    raise MyErr
except MyErr as e:
    print('class raised', e.args)
try:
    try:
        raise MyErr('inner')
    except MyErr as e:
        raise CodeErr(1, 'outer') from e
except CodeErr as e:
    print(e.__cause__, type(e.__cause__).__name__)
print(issubclass(CodeErr, ValueError), issubclass(CodeErr, Exception), issubclass(MyErr, ValueError))
try:
    raise NoSuper(2, 3)
except RuntimeError as e:
    print(e.total, e.args)
e = MyErr('stored')
e.extra = 5
print(e.extra, e.args[0])
class Stop2(StopIteration): pass
def g():
    yield 1
    raise Stop2
try:
    print(list(g()))
except RuntimeError as e:
    print('RuntimeError')

