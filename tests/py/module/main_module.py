# The __main__ module is the program's own name space.
import __main__

x = 1
print(__main__.x, __main__.__dict__ is globals(), __main__.__name__)
__main__.y = 2
print(y)
del __main__.y
print('y' in globals())
try:
    del __main__.nosuch
except (KeyError, AttributeError):
    print('no such name')


# A module-level __getattr__ answers for the names the module lacks.
def __getattr__(name):
    return name + '!'


print(__main__.missing, __main__.x)
print(getattr(__main__, '__getattr__') is __getattr__)
