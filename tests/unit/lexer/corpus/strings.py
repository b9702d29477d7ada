a = 'single' "double" '''triple
quoted''' """and
"another" one"""
b = b'bytes' b"\x00\xff\n" rb'\d+' br"\w"
c = r'raw \n \t \\' u'unicode'
d = '\a\b\f\n\r\t\v\\\'\"\0\7\77\101\x41\u00e9\U0001F600'
e = "unknown \q \8 escapes \ stay"
g = ('joined'
     'across' # with a comment
     "lines"

     'and blank lines')
h = 'joined' \
    'by a backslash'
i = 'line\
continued'
j = '''triple with 'quotes' and "quotes" and \''' inside'''
k = "caf\u00e9 na\xefve \u20ac \xc3"
l = 'caf\xe9' 'é' "日本語"
m = b'a' b'b', 'c' 'd', b'e'
n = r'\'' r"\"" '\'' "\""
o = ''
p = """"""
q = 'a' 'b' 'c' 'd'
