# __getattr__ for missing names only, __setattr__ and __delattr__ hooks
# writing through object's accessors or super().
class Dyn:
    def __init__(self):
        self.real = 1
    def __getattr__(self, name):
        return 'dyn_' + name
d = Dyn()
print(d.real, d.other, getattr(d, 'x'), hasattr(d, 'anything'))

class Guard:
    def __init__(self):
        object.__setattr__(self, 'log', [])
    def __setattr__(self, name, value):
        self.log.append(('set', name, value))
        object.__setattr__(self, name, value * 2)
    def __delattr__(self, name):
        self.log.append(('del', name))
        object.__delattr__(self, name)
g = Guard()
g.a = 5
print(g.a)
del g.a
print(hasattr(g, 'a'), g.log)

class SuperSet:
    def __setattr__(self, name, value):
        super().__setattr__(name, value + 1)
ss = SuperSet()
ss.v = 1
print(ss.v)

# __getattr__ that refuses a name: getattr's default and hasattr see it as
# missing; names found normally never reach it.
class Picky:
    present = 'here'
    def __getattr__(self, name):
        if name.startswith('ok_'):
            return name[3:]
        raise AttributeError(name)
pk = Picky()
print(pk.present, pk.ok_fine, getattr(pk, 'nope', 'default'), hasattr(pk, 'nope'), hasattr(pk, 'ok_x'))
try:
    pk.nope
except AttributeError as e:
    print('AttributeError', e)

# Hooks are inherited; a subclass can extend them through super().
class Counting:
    def __init__(self):
        object.__setattr__(self, 'writes', 0)
    def __setattr__(self, name, value):
        object.__setattr__(self, 'writes', self.writes + 1)
        object.__setattr__(self, name, value)
class Doubling(Counting):
    def __setattr__(self, name, value):
        super().__setattr__(name, value * 2)
dbl = Doubling()
dbl.x = 4
dbl.y = 1
print(dbl.x, dbl.y, dbl.writes)
