# __del__ runs when an instance is reclaimed, also when the class inherits
# it from a base class, and also for a class that derives from a native type
# as well. (The collector may still see the last few objects on the machine
# stack, so the count is checked against most of them.)
import gc

count = [0, 0, 0]


class Base:
    def __del__(self):
        count[0] += 1


class Child(Base):
    pass


class Grand(Child):
    pass


class Own:
    def __del__(self):
        count[1] += 1


class Listed(list, Child):
    def __del__(self):
        count[2] += 1
        super().__del__()


def make(n):
    for i in range(n):
        Grand()
        Own()
        Listed([i])


make(30)
gc.collect()
print(count[0] >= 40, count[1] >= 20, count[2] >= 20)
