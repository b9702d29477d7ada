# A module with blocks at many depths.
"""Module docstring."""

import sys


class Point:
    """A point."""

    def __init__(self, x, y):
        self.x = x
        self.y = y

    def norm(self):
        # comment at the body's level
        total = 0
        for v in (self.x,
                  self.y):
            if v < 0:
                v = -v
            elif v == 0:
                continue
            else:
                    pass  # deeper than needed
            total += v
    # comment at a shallower level
        return total


def nested():
    def inner():
        def innermost():
            return [
    1, 2,
        3]
        return innermost
    return inner


try:
    x = {
        'a': 1,
        'b': [2,
              3],
    }
except KeyError:
    pass

while True:
    if x:
        if y:
            if z:
                break
x = 1 + \
    2 + \
        3
if a: b = 1; c = 2

  
def tail():
    if a:
        if b:
            return c
