# A key whose __eq__ changes the dict or set being searched: the lookup
# starts again over the table as it is then, and never reads a stale one.
class K:
    def __init__(self, n, target):
        self.n = n
        self.target = target
    def __hash__(self):
        return 1
    def __eq__(self, other):
        self.target.clear()
        return False

d = {}
d[K(1, d)] = 'a'
d[K(2, d)] = 'b'
print(d.get(K(3, d)), len(d))

s = set()
s.add(K(1, s))
s.add(K(2, s))
print(K(3, s) in s, len(s))
# The comparison clears the container, so the repeated lookup finds it
# empty (CPython leaves such results undefined).
# expect: None 0
# expect: False 0
