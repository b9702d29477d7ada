# Code compiled for the prompt prints the value of each expression
# statement and keeps the last one as _ among the built-in names.
exec(compile("5", "<stdin>", "single"))
print(_)
exec(compile("None", "<stdin>", "single"))
print(_)
exec(compile("'text' * 2", "<stdin>", "single"))
exec(compile("[1, (2, 'x')]", "<stdin>", "single"))
print(_, _[1])
exec(compile("x = 3", "<stdin>", "single"))
print(_)
exec(compile("if True:\n    7\n    8\n", "<stdin>", "single"))
print(_)
