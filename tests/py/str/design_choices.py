# Behaviour this system defines differently from the desktop language:
# centring counts bytes and puts the odd space on the right, only a few
# code points are escaped by repr, rsplit without a maximum splits from the
# left, bytes operands accept any readable buffer, and the character-class
# tests and case conversions look at ASCII bytes only.
print(repr("ab".center(5)), repr("abc".center(6)), repr("\u00e9".center(4)))
print(repr("\ufffe\ue000"), repr("\u200b\u00ad"))
print("aaa".rsplit("aa"), "aaa".rsplit("aa", 1))
print("a" in b"cab", b"ab" + "cd")
print("\u00e9A".isupper(), "\u00e9".isalpha(), "\u00e9a".upper(), "\u00c9".lower())
# expect: ' ab  ' ' abc  ' ' é '
# expect: '￾' '\u200b\xad'
# expect: ['', 'a'] ['a', '']
# expect: True b'abcd'
# expect: True False éA É
