# The errors of str.format, in this system's wording, and the presentations
# in which it differs by design: booleans format as integers under a
# format spec, and a float without a type letter prints as "g".
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(e.__class__.__name__, e.args)

show(lambda: "{".format())
show(lambda: "x}y".format())
show(lambda: "{0".format(1))
show(lambda: "{:5".format(1))
show(lambda: "{0} {}".format(1, 2))
show(lambda: "{} {0}".format(1, 2))
show(lambda: "{2}".format(1))
show(lambda: "{}{}".format(1))
show(lambda: "{x}".format(y=1))
show(lambda: "{!x}".format(1))
show(lambda: "{!rx}".format(1))
show(lambda: "{0.real}".format(1))
show(lambda: "{a[0]}".format(a=[1]))
show(lambda: "{:=5}".format("s"))
show(lambda: "{:d}".format("s"))
show(lambda: "{:s}".format(1))
show(lambda: "{:x}".format(1.5))
show(lambda: "{:5q}".format(1))
show(lambda: "{:+s}".format("a"))
show(lambda: "{:+c}".format(65))
show(lambda: "{:5}".format(None))
show(lambda: "{:05}".format(-3))
show(lambda: "{:05}".format("ab"))
show(lambda: "{:>5}".format(True))
show(lambda: "{:5}".format(1.0))
show(lambda: "{:}|{!r:}".format(1.0, "q"))
show(lambda: bin("1"))
# expect: ValueError ("unmatched '{' in format",)
# expect: ValueError ("unmatched '}' in format",)
# expect: ValueError ("unmatched '{' in format",)
# expect: ValueError ("unmatched '{' in format",)
# expect: ValueError ("can't switch from manual field specification to automatic field numbering",)
# expect: ValueError ("can't switch from automatic field numbering to manual field specification",)
# expect: IndexError ('tuple index out of range',)
# expect: IndexError ('tuple index out of range',)
# expect: KeyError ('x',)
# expect: ValueError ('bad conversion specifier',)
# expect: ValueError ("expected ':' after format specifier",)
# expect: NotImplementedError ('attributes not supported',)
# expect: NotImplementedError ('attributes not supported',)
# expect: ValueError ("'=' alignment not allowed in string format specifier",)
# expect: ValueError ("unknown format code 'd' for object of type 'str'",)
# expect: ValueError ("unknown format code 's' for object of type 'int'",)
# expect: ValueError ("unknown format code 'x' for object of type 'float'",)
# expect: ValueError ('invalid format specifier',)
# expect: ValueError ('sign not allowed in string format specifier',)
# expect: ValueError ("sign not allowed with integer format specifier 'c'",)
# expect: TypeError ("can't convert 'NoneType' object to str implicitly",)
# expect: '-0003'
# expect: 'ab000'
# expect: '    1'
# expect: '    1'
# expect: "1.0|'q'"
# expect: ValueError ("unknown format code 'b' for object of type 'str'",)
