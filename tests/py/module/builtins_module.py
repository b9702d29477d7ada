# The builtins module: a store into it changes a built-in name for every
# lookup; a module global of the same name still comes first.
import builtins

print(builtins.len is len, builtins.__name__)
saved = builtins.print


def shout(*args, **kwargs):
    saved('!', *args, **kwargs)


builtins.print = shout
print('hi', builtins.print is shout)


def in_function():
    print('in function', sep='-')


in_function()
exec("print('in exec')")
builtins.print = saved
print('back')

builtins.answer = 42
print(answer, builtins.answer)
answer = 1
print(answer)
del answer
print(answer)
del builtins.answer
try:
    answer
except NameError:
    print('NameError')
