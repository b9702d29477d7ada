# Attribute and method loads made again and again must keep answering what
# the objects and classes hold now: native methods bound to the object they
# were loaded from, members of instances of every size, and class members
# after classes along the bases have been changed.


# Native methods: the same name on several native types, each loaded many
# times, stays bound to the object it was loaded from.
def native_methods():
    lists = [[i] for i in range(3)]
    for rnd in range(3):
        for lst in lists:
            lst.append(rnd)
    print(lists)
    d = {"a": 1, "b": 2}
    s = {5}
    lst = [7, 8]
    out = []
    for _ in range(2):
        out.append(lst.pop())
    out.append(d.pop("a"))
    out.append(s.pop())
    out.append(d.get("b"))
    print(out, d, s, lst)
    pieces = []
    for text in ("a b", b"c d", bytearray(b"e f"), "g h"):
        pieces.append(text.split())
    print(pieces)
    # A method loaded from the type is unbound, and checks its argument.
    app = list.append
    x = []
    app(x, 1)
    print(x)
    try:
        app({}, 1)
    except TypeError as e:
        print("TypeError")
    # Objects whose type answers attributes itself.
    def f():
        pass
    f2 = f
    print(f.__name__, f2.__name__)
    e = ValueError(1, 2)
    for _ in range(2):
        print(e.args)
    try:
        [].nosuch
    except AttributeError as e:
        print(e)
    try:
        "".nosuch
    except AttributeError as e:
        print(e)
    print(hasattr([], "append"), hasattr([], "nosuch"))


native_methods()


# A subclass of a native type: its own methods, overridden and inherited
# ones, through one and two levels of Python classes.
class Stack(list):
    def push(self, v):
        self.append(v)

    def pop(self):
        return ("popped", super().pop())


class Deeper(Stack):
    def append(self, v):
        super().append(v * 10)


def native_subclasses():
    for cls in (Stack, Deeper):
        st = cls()
        for i in range(3):
            st.push(i)
        print(cls.__name__, list(st), st.pop(), st.count(10), len(st))
    plain = []
    plain.append(1)
    print(plain.pop(), plain)


native_subclasses()


# Instances with 0 to 14 members: every member found, a missing one falling
# back to the class, and holes left by deleted members.
class Holder:
    fallback = "class"


def member_counts():
    names = ["m%d" % i for i in range(14)]
    for n in range(15):
        h = Holder()
        for i in range(n):
            setattr(h, names[i], i)
        got = [getattr(h, names[i]) for i in range(n)]
        assert got == list(range(n)), (n, got)
        print(n, h.fallback, hasattr(h, "m14"))
        if n > 2:
            delattr(h, names[1])
            print(hasattr(h, names[1]), getattr(h, names[n - 1]), h.fallback)
            h.fallback = "own"
            print(h.fallback, Holder.fallback)


member_counts()


# Class members along a line of bases, changed while they are being used.
class A:
    kind = "A"

    def who(self):
        return "A.who"

    def depth(self):
        return 1


class B(A):
    def depth(self):
        return 2


class C(B):
    pass


def changing_classes():
    c = C()
    rounds = []
    for step in range(7):
        if step == 1:
            B.kind = "B"
        elif step == 2:
            C.who = lambda self: "C.who"
        elif step == 3:
            del B.kind
        elif step == 4:
            del C.who
            A.who = lambda self: "new A.who"
        elif step == 5:
            del B.depth
        elif step == 6:
            c.kind = "instance"
        rounds.append((c.kind, c.who(), c.depth(), C.kind))
    for r in rounds:
        print(r)
    try:
        del A.depth
        c.depth()
    except AttributeError as e:
        print("AttributeError", e)


changing_classes()


# Several bases (an order every resolution agrees on), class and static
# methods, properties and plain values through the bases.
class Left:
    def side(self):
        return "left"

    @classmethod
    def made(cls):
        return cls.__name__

    @property
    def prop(self):
        return "prop of " + type(self).__name__


class Right:
    def side(self):
        return "right"

    def only_right(self):
        return "only right"

    @staticmethod
    def helper(v):
        return v + 1

    value = 42


class Both(Left, Right):
    pass


class Below(Both):
    pass


def several_bases():
    for obj in (Both(), Below()):
        print(obj.side(), obj.only_right(), obj.made(), obj.helper(1), obj.value, obj.prop)
    Right.value = 43
    Left.value = 41
    print(Below().value)
    del Left.value
    print(Below().value)


several_bases()
