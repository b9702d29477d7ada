# sys.exit raises SystemExit, which only BaseException catches.
import sys

for args in [(), (0,), (5,), ('bye',)]:
    try:
        sys.exit(*args)
    except SystemExit as e:
        print(e.args)

try:
    sys.exit(1)
except Exception:
    print('not an Exception')
except BaseException as e:
    print('BaseException', type(e) is SystemExit)


def leave():
    try:
        sys.exit(3)
    finally:
        print('finally runs')


print('before')
leave()
print('not reached')
