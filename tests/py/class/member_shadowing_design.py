# object.__setattr__ writes the members map directly, also under a name the
# class handles otherwise; later stores by that name still go where the
# class says (CPython's object.__setattr__ would run the property itself).

# A property: stores reach its setter, loads find the member first.
class Prop:
    @property
    def v(self):
        return 'getter'

    @v.setter
    def v(self, value):
        print('setter', value)


p = Prop()
object.__setattr__(p, 'v', 'member')
p.v = 1
print(p.v)
# expect: setter 1
# expect: member


# The chaining fields of an exception live in its native part: the store
# goes there although a member of that name exists, and the traceback shows
# the cause stored last.
class Failure(Exception):
    pass


f = Failure('outer')
object.__setattr__(f, '__cause__', 'member')
f.__cause__ = ValueError('native cause')
print(f.__cause__)
# expect: member
raise f
# expect-stderr: ValueError: native cause
# expect-stderr:
# expect-stderr: The above exception was the direct cause of the following exception:
# expect-stderr:
# expect-stderr: Traceback (most recent call last):
# expect-stderr:   File "tests/py/class/member_shadowing_design.py", line 36, in <module>
# expect-stderr: Failure: outer
