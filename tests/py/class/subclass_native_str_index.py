# Indexing and slicing an instance of a Python subclass of str: the
# subscript reads the text inside the instance, by code point.
class S(str):
    def last(self):
        return self[-1]


s = S('héllo wörld')
print(s[0], s[1], s[-1], s[-4], s.last(), s[2:5], s[:3], s[-5:], s[3:3] == '', s[7:100])
print(s[:] == s, type(s[:]).__name__, type(s[1]).__name__, type(s[1:4]).__name__)
print(''.join(reversed(S('abc'))), [s[i] for i in range(3)], S('x')[0] * 3)
for bad in (11, -12):
    try:
        s[bad]
    except IndexError as e:
        print('IndexError', e)
try:
    s['1']
except TypeError:
    print('TypeError')
